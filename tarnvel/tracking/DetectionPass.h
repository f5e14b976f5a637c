#pragma once
// One pass of the detection loop as a pure function: from the previous and the current
// window list (front-most first) and the run's first-run flag, the document message to
// send, if any, and the reason of the window dump written before it.

#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "settings/JsonTypes.h"

namespace tv {

struct DocMessage {
    QString message;  // "M_Doc_FullScreen", ...
    QString title;    // WndTitle of the record ("" when absent)
    QString docName;  // WndTitleActual of the record ("" when absent)
    qint64 wndId = 0;
};

struct PassResult {
    std::optional<DocMessage> message;
    QString dumpReason;  // empty: no dump before the message
};

// Index of the first full-screen record, or -1.
int firstFullScreen(const QList<WndInfo>& list);

// The rules of one pass. firstRun is cleared when "Mess_NoDocOpenWhenStart" is decided.
PassResult detectionPass(const QList<WndInfo>& previous, const QList<WndInfo>& current, bool& firstRun);

// The presentation program's path and bundle identifier to record, when the first
// record whose DocPath names a ".ppt"/".key" document (any case; on Linux also ".odp" in
// LibreOffice and ".dps" in WPS) has an AppPath other than currentAppPath.
std::optional<std::pair<QString, QString>> programPathUpdate(const QList<WndInfo>& current, const QString& currentAppPath);

}  // namespace tv
