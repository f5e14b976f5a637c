/*
 * Shows one month's log in a read-only text box and keeps the UI thread free while the file is
 * read. The month list, the filter box and the delete action all lead to UpdateRunInfo, which
 * cancels the load in progress, gives the new one a generation number and runs the reader on a
 * pool thread. A watcher brings the result back to the UI thread, where a stale generation is
 * dropped and a current one fills the box, the state behind the note and the loaded() signal.
 */
#include "dialogs/RunInfoWnd.h"

#include "base/Localizer.h"
#include "base/Log.h"
#include "controls/DialogFrame.h"
#include "controls/MessageBox.h"
#include "dialogs/RunLogReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QtConcurrent>

RunInfoWnd::RunInfoWnd() {
    // close() deletes the window, so loads and message boxes still pending at that moment must not
    // rely on it.
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setWindowIcon(QIcon(QStringLiteral(":/Assets/setting.png")));
    tv::bindText(this, "windowTitle", QStringLiteral("Title_RunInfoWnd"));
    m_frame = new tv::DialogFrame(this, QChar(tv::GlyphInfo), [this] { CloseButton_Click(); },
                                  [this](QMouseEvent* e) { TitleBar_PointerPressed(e); });
    auto* grid = new QGridLayout(m_frame->content());
    grid->setContentsMargins(10, 10, 10, 10);

    RunInfos = new QPlainTextEdit(m_frame->content());
    RunInfos->setObjectName(QStringLiteral("RunInfos"));
    RunInfos->setReadOnly(true);
    RunInfos->setLineWrapMode(QPlainTextEdit::NoWrap);
    earlierLeftOut = new QLabel(m_frame->content());
    earlierLeftOut->setObjectName(QStringLiteral("EarlierLeftOut"));
    earlierLeftOut->setStyleSheet(QStringLiteral("color: #8C8C8C;"));
    earlierLeftOut->hide();
    // The translated text is ignored: the note depends on what the last load left out, so
    // showNotice() composes it from the stored fields.
    tv::bindText(earlierLeftOut, QStringLiteral("EarlierLinesLeftOut_RunInfoWnd"), [this](const QString&) { showNotice(); });
    earlierLeftOut->setWordWrap(true);
    grid->addWidget(earlierLeftOut, 0, 0);
    grid->addWidget(RunInfos, 1, 0);
    grid->setRowStretch(1, 1);

    auto* bar = new QWidget(m_frame->content());
    bar->setFixedHeight(50);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    Months = new QComboBox(bar);
    Months->setObjectName(QStringLiteral("Months"));
    Months->setFixedWidth(100);
    showStarStop = new QCheckBox(bar);
    showStarStop->setObjectName(QStringLiteral("showStarStop"));
    tv::bindText(showStarStop, "text", QStringLiteral("ShowStartStop_RunInfoWnd"));
    auto* del = new QPushButton(bar);
    del->setObjectName(QStringLiteral("DelButton"));
    tv::bindText(del, "text", QStringLiteral("Delete_RunInfoWnd"));
    auto* copy = new QPushButton(bar);
    copy->setObjectName(QStringLiteral("CopyButton"));
    tv::bindText(copy, "text", QStringLiteral("Copy_RunInfoWnd"));
    auto* close = new QPushButton(bar);
    close->setObjectName(QStringLiteral("CloseButton"));
    tv::bindText(close, "text", QStringLiteral("Close_RunInfoWnd"));
    // The casts give the braced list one element type; with mixed widget pointers the loop would
    // not compile.
    for (QWidget* w : {static_cast<QWidget*>(Months), static_cast<QWidget*>(showStarStop), static_cast<QWidget*>(del),
                       static_cast<QWidget*>(copy), static_cast<QWidget*>(close)})
        row->addWidget(w, 0, Qt::AlignVCenter);
    grid->addWidget(bar, 2, 0);

    connect(del, &QPushButton::clicked, this, &RunInfoWnd::DelButton_Click);
    connect(copy, &QPushButton::clicked, this, &RunInfoWnd::CopyButton_Click);
    connect(close, &QPushButton::clicked, this, &RunInfoWnd::CloseButton_Click);
    connect(showStarStop, &QCheckBox::toggled, this, &RunInfoWnd::showStarStop_CheckedChanged);

    resize(700, 500);
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());

    // The list is filled before its signal is connected, and the first load is then started
    // explicitly. The false matches the check box, which starts unchecked.
    refillMonths();
    connect(Months, &QComboBox::currentIndexChanged, this, &RunInfoWnd::Months_SelectionChanged);
    UpdateRunInfo(Months->currentText(), false);
}

// Tells a running read to stop at its next chunk. The flag is shared with the worker, so it
// outlives this window for as long as the worker needs it.
RunInfoWnd::~RunInfoWnd() {
    if (m_cancel) m_cancel->store(true);
}

QStringList RunInfoWnd::GetRunInfoMonth() { return tv::runlog::months(); }

// Signals are blocked because clearing, filling and selecting would otherwise start loads of their
// own; callers follow up with a single UpdateRunInfo. The selection always returns to the first
// entry, whatever was chosen before.
void RunInfoWnd::refillMonths() {
    const QSignalBlocker block(Months);
    Months->clear();
    Months->addItems(GetRunInfoMonth());
    if (Months->count() > 0) Months->setCurrentIndex(0);
}

void RunInfoWnd::UpdateRunInfo(const QString& month, std::optional<bool> showStartStop) {
    if (month.isEmpty()) return;
    const QString path = tv::runlog::monthPath(month);
    if (!QFile::exists(path)) return;
    // Only an explicit false filters; no value and true both show every line.
    const bool filter = showStartStop.has_value() && !*showStartStop;
    // The newer load wins: the older one stops reading and its result is dropped.
    if (m_cancel) m_cancel->store(true);
    // Each load gets its own flag. Resetting a shared one would revive the older read that has
    // just been told to stop.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    // Cancelling alone is not enough, since a cancelled read still finishes and reports its
    // partial text as read. If load 1 is running when load 2 starts, m_generation becomes 2, and
    // the finish of load 1 compares 1 with 2 and returns.
    const quint64 generation = ++m_generation;
    m_loading = true;
    auto* watcher = new QFutureWatcher<tv::runlog::MonthText>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, path] {
        // Done before the generation check so that watchers of superseded loads are released too,
        // and deferred because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        if (generation != m_generation) return;
        // Reached by the newest load only, so isLoading() stays true while a superseded one
        // finishes.
        m_loading = false;
        const tv::runlog::MonthText r = watcher->result();
        if (!r.read) {
            // A month that could not be read shows no records, not "none", nor the month shown
            // before: the box is emptied and the note says why. A warning (never an error,
            // which would offer a problem report at the next start) logs it.
            Log::Warning(QStringLiteral("[RunInfoWnd] cannot read %1: %2").arg(path, r.error));
            RunInfos->clear();
            m_leftOut = m_byLineCount = false;
            m_linesCut = 0;
            // A non-empty m_readError is what showNotice() takes as failure, so a placeholder
            // stands in when no reason was given.
            m_readError = r.error.isEmpty() ? QStringLiteral("?") : r.error;
        } else {
            RunInfos->setPlainText(r.text);
            m_leftOut = r.earlierLeftOut;
            m_byLineCount = r.byLineCount;
            m_linesCut = r.linesCut;
            m_readError.clear();
        }
        showNotice();
        emit loaded();
    });
    // The future is set after the connection, so a very quick read cannot finish unnoticed. The
    // worker's lambda captures copies and not this, and may therefore run on after the window is
    // gone.
    watcher->setFuture(QtConcurrent::run([path, filter, cancel] { return tv::runlog::readMonth(path, filter, cancel.get()); }));
}

// Builds the note from up to two or three independent sentences: a month with 10,001 lines, some
// of them cut, gets the line-bound sentence and the long-line one, joined by a space. With nothing
// to say the label is hidden.
void RunInfoWnd::showNotice() {
    // Worded by what happened: many lines, much text in few lines, or single long lines.
    const Localizer& l = Localizer::Instance();
    QStringList parts;
    if (!m_readError.isEmpty()) parts << l[QStringLiteral("MonthNotRead_RunInfoWnd")].arg(m_readError);
    if (m_leftOut && m_byLineCount)
        parts << l[QStringLiteral("EarlierLinesLeftOut_RunInfoWnd")].arg(tv::runlog::kMaxShownLines);
    else if (m_leftOut)
        parts << l[QStringLiteral("EarlierTextLeftOut_RunInfoWnd")].arg(tv::runlog::kMaxShownChars);
    // The number of cut lines only decides whether the sentence appears; the sentence itself is
    // given the length bound and the mark, without its leading space.
    if (m_linesCut > 0)
        parts << l[QStringLiteral("LongLinesCut_RunInfoWnd")].arg(tv::runlog::kMaxLineChars).arg(QString::fromUtf16(tv::runlog::kCutMark).trimmed());
    earlierLeftOut->setText(parts.join(QLatin1Char(' ')));
    earlierLeftOut->setVisible(!parts.isEmpty());
}

void RunInfoWnd::Months_SelectionChanged() { UpdateRunInfo(Months->currentText(), showStarStop->isChecked()); }

void RunInfoWnd::showStarStop_CheckedChanged() { UpdateRunInfo(Months->currentText(), showStarStop->isChecked()); }

void RunInfoWnd::CopyButton_Click() {
    try {
        // The whole handler is guarded so that a failure ends in the log and not in Qt's event
        // loop, which must not see exceptions.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard");
        // What is shown: with a long month, the newest lines only.
        clipboard->setText(RunInfos->toPlainText());
        MessageBox::ShowModalAsync(Localizer::Instance().Item(QStringLiteral("CopiedToClipboard_RunInfoWndStr")), 1);
    } catch (const std::exception& ex) {
        Log::Error(QStringLiteral("复制日志失败: ") + QString::fromUtf8(ex.what()));
    }
}

void RunInfoWnd::DelButton_Click() {
    // The path is fixed at the click, so choosing another month while the question is open does
    // not change which file is emptied.
    const QString path = tv::runlog::monthPath(Months->currentText());
    // The answer comes later, when the window may already have deleted itself; refresh checks this
    // pointer before touching any widget.
    QPointer<RunInfoWnd> self(this);
    auto refresh = [self] {
        if (!self) return;
        self->refillMonths();
        self->UpdateRunInfo(self->Months->currentText(), self->showStarStop->isChecked());
    };
    // The file went away after the list was filled: there is nothing to confirm, only the list to
    // bring up to date.
    if (!QFile::exists(path)) {
        refresh();
        return;
    }
    MessageBox::ShowModalAsync(Localizer::Instance().Item(QStringLiteral("ConfirmDeleteRecord_RunInfoWndStr")), 1)
        .then(this, [path, refresh](MessageBoxResult result) {
            // Any other answer, or none, leaves the file untouched.
            if (result && *result == QLatin1String("OK")) {
                try {
                    // Emptied, not removed: the timing log keeps appending to the same file.
                    QFile f(path);
                    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error(f.errorString().toStdString());
                    f.close();
                } catch (const std::exception& ex) {
                    Log::Error(QStringLiteral("清空日志文件失败: ") + QString::fromUtf8(ex.what()));
                }
            }
            // Runs after a refusal or a failure too. An emptied file still exists, so its month
            // stays in the list, but the view moves to the newest month.
            refresh();
        });
}

void RunInfoWnd::CloseButton_Click() { close(); }

void RunInfoWnd::TitleBar_PointerPressed(QMouseEvent* e) { tv::beginMoveDrag(this, e, tv::DragVariant::Common); }
