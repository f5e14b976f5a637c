#include "tracking/DetectionPass.h"

namespace tv {

namespace {

DocMessage messageFor(const QString& name, const WndInfo& r) {
    return {name, r.WndTitle.isNull() ? QStringLiteral("") : r.WndTitle,
            r.WndTitleActual.isNull() ? QStringLiteral("") : r.WndTitleActual, r.WndH};
}

DocMessage emptyMessage(const QString& name) { return {name, QStringLiteral(""), QStringLiteral(""), 0}; }

// The same show: the same full-screen window, retitled or not, as long as it
// shows the same document. Viewers that put the page into their title (mupdf)
// retitle on every page turn, which must not start the show again.
bool sameShow(const WndInfo& now, const WndInfo& before) {
    if (now.Equals(before)) return true;
    return now.WndH == before.WndH && now.IsFullScreen == before.IsFullScreen && !now.WndTitleActual.isEmpty() &&
           now.WndTitleActual == before.WndTitleActual;
}

}  // namespace

int firstFullScreen(const QList<WndInfo>& list) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].IsFullScreen) return static_cast<int>(i);
    return -1;
}

PassResult detectionPass(const QList<WndInfo>& previous, const QList<WndInfo>& current, bool& firstRun) {
    PassResult r;
    if (current.isEmpty()) {
        if (!previous.isEmpty()) {
            r.message = emptyMessage(QStringLiteral("M_Doc_CloseAllDoc"));
        } else if (firstRun) {
            firstRun = false;
            r.message = emptyMessage(QStringLiteral("Mess_NoDocOpenWhenStart"));
        }
        return r;
    }
    const int b = firstFullScreen(current);
    const int c = firstFullScreen(previous);
    if (b < 0) {
        if (previous.isEmpty()) {
            r.message = messageFor(QStringLiteral("M_Doc_OpenDoc"), current.first());
        } else if (c < 0) {
            if (!current.first().Equals(previous.first())) {
                r.dumpReason = QStringLiteral("SwitchDoc");
                if (!current.first().WndTitle.trimmed().isEmpty())
                    r.message = messageFor(QStringLiteral("M_Doc_SwitchDoc"), current.first());
            }
        } else {
            r.dumpReason = QStringLiteral("ExitFullScreen");
            r.message = messageFor(QStringLiteral("M_Doc_ExitFullScreen"), previous[c]);
        }
        return r;
    }
    if (previous.isEmpty()) {
        r.dumpReason = QStringLiteral("FullScreen2");
        r.message = messageFor(QStringLiteral("M_Doc_FullScreen"), current[b]);
    } else if (c < 0 || !sameShow(current[b], previous[c])) {
        r.dumpReason = QStringLiteral("FullScreen1");
        r.message = messageFor(QStringLiteral("M_Doc_FullScreen"), current[b]);
    }
    return r;
}

namespace {

// A document whose program can start its show by its keys: PowerPoint's and Keynote's
// formats, and on Linux the own format of LibreOffice (.odp) and WPS (.dps) in that program.
bool showDocument(const WndInfo& w) {
    auto names = [&](const char* ext) { return w.DocPath.contains(QLatin1String(ext), Qt::CaseInsensitive); };
    if (names(".ppt") || names(".key")) return true;
#ifdef Q_OS_LINUX
    if (w.BundleID == QLatin1String("org.libreoffice.script")) return names(".odp");
    if (w.BundleID.startsWith(QLatin1String("com.kingsoft.wpsoffice.mac"))) return names(".dps");
#endif
    return false;
}

}  // namespace

std::optional<std::pair<QString, QString>> programPathUpdate(const QList<WndInfo>& current, const QString& currentAppPath) {
    for (const WndInfo& w : current) {
        if (showDocument(w)) {
            if (w.AppPath == currentAppPath) return std::nullopt;
            return std::make_pair(w.AppPath, w.BundleID.isNull() ? QStringLiteral("") : w.BundleID);
        }
    }
    return std::nullopt;
}

}  // namespace tv
