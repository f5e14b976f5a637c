#pragma once
// Reading the monthly timing-log files for the viewer, off the UI thread. A month may
// legally grow to 1 GiB, so a month is read line by line and only the newest lines within
// a bound are kept. Any thread; no state.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

namespace tv::runlog {

// The newest lines a load keeps, and the characters they may hold together. A line longer
// than kMaxLineChars is cut there and ends in kCutMark, so one huge line cannot push out
// every other line.
inline constexpr int kMaxShownLines = 10000;
inline constexpr qsizetype kMaxShownChars = 2 * 1024 * 1024;
inline constexpr qsizetype kMaxLineChars = 4000;
inline constexpr const char16_t* kCutMark = u" [\u2026]";

struct MonthText {
    bool read = false;      // false: the file could not be opened or read (error says why)
    QString error;
    QString text;           // the kept lines, each followed by "\n"
    bool earlierLeftOut = false;  // older lines were dropped to stay within the bounds
    bool byLineCount = false;     // ... and the line bound was what dropped them
    int linesCut = 0;             // kept lines cut at the line bound
};

// The month files' folder: the data folder's "runlog".
QString folder();
// Path of a month's file ("runinfo" + month + ".txt" in folder()).
QString monthPath(const QString& month);
// The month keys of folder(): every "runinfo*.txt" file's name without ".txt" and with each
// "runinfo" removed, newest first (ordinal, descending). Empty without the folder.
QStringList months();
// True when the line is hidden while start and stop records are hidden: blank, or holding
// "]Program started" or "]Program closed".
bool hiddenRecord(const QString& line);
// Reads one month file. UTF-8 with a byte-order mark honoured; invalid bytes become
// U+FFFD; LF, CRLF and a lone CR end a line. With filter, hidden records are dropped.
// cancelled is checked between chunks: a cancelled read returns what it has, marked read.
MonthText readMonth(const QString& path, bool filter, const std::atomic<bool>* cancelled = nullptr,
                    int maxLines = kMaxShownLines, qsizetype maxChars = kMaxShownChars,
                    qsizetype maxLineChars = kMaxLineChars);

}  // namespace tv::runlog
