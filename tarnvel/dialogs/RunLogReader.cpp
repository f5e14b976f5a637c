/*
 * Finds the monthly log files and turns one into bounded text for display. readMonth pulls the
 * file in chunks, splits the bytes into lines, and passes each finished line through decoding,
 * escaping, cutting and the optional filter into NewestLines, which drops the oldest ones as soon
 * as a bound is exceeded. Memory use thus depends on the bounds and the chunk size, not on the
 * file size. All state is local to the call, so several reads can run at once.
 */
#include "dialogs/RunLogReader.h"

#include "base/CommonFuns.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <deque>
#include <utility>

namespace tv::runlog {

QString folder() { return commonFuns::DataFolder() + QStringLiteral("/runlog"); }

QString monthPath(const QString& month) {
    return folder() + QStringLiteral("/runinfo") + month + QStringLiteral(".txt");
}

QStringList months() {
    const QDir dir(folder());
    if (!dir.exists()) return {};
    QStringList keys;
    // The name is taken by value because it is shortened in place to the month key, the part
    // monthPath() puts back between prefix and extension.
    for (QString name : dir.entryList({QStringLiteral("runinfo*.txt")}, QDir::Files | QDir::Hidden, QDir::NoSort)) {
        name.chop(4);
        keys << name.remove(QStringLiteral("runinfo"));
    }
    // Compares as text, which equals newest first only while keys have a fixed width with the year
    // in front: "202402" comes before "202401".
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) > 0; });
    return keys;
}

bool hiddenRecord(const QString& line) {
    return line.trimmed().isEmpty() || line.contains(QLatin1String("]Program started")) ||
           line.contains(QLatin1String("]Program closed"));
}

namespace {

// Keeps the newest lines within the bounds.
class NewestLines {
public:
    NewestLines(int maxLines, qsizetype maxChars) : m_maxLines(maxLines), m_maxChars(maxChars) {}

    // m_chars counts each line plus the newline that join() adds. The bound ignores the final
    // newline, hence the + 1: with maxChars 10, "abcd" and "efghi" count 5 + 6 = 11 and both stay;
    // adding "x" makes 13, so "abcd" goes and 8 remain.
    void add(QString line, bool cut) {
        m_chars += line.size() + 1;
        m_cut += cut;
        m_lines.push_back({std::move(line), cut});
        while (!m_lines.empty() && (int(m_lines.size()) > m_maxLines || m_chars > m_maxChars + 1)) {
            // Tested before the line is removed, and never reset: one drop for the line count is
            // enough for the result to name that bound.
            if (int(m_lines.size()) > m_maxLines) m_byLineCount = true;
            m_chars -= m_lines.front().first.size() + 1;
            // Only cut lines that are still kept count, so dropping one lowers the number again.
            m_cut -= m_lines.front().second;
            m_lines.pop_front();
            m_leftOut = true;
        }
    }
    bool byLineCount() const { return m_byLineCount; }
    int cutLines() const { return m_cut; }
    bool leftOut() const { return m_leftOut; }
    QString join() const {
        QString text;
        text.reserve(m_chars);
        for (const auto& [l, cut] : m_lines) {
            text += l;
            text += QLatin1Char('\n');
        }
        return text;
    }

private:
    int m_maxLines;
    qsizetype m_maxChars;
    qsizetype m_chars = 0;
    bool m_leftOut = false;
    bool m_byLineCount = false;
    int m_cut = 0;
    std::deque<std::pair<QString, bool>> m_lines;  // a line, and whether it was cut
};

}  // namespace

MonthText readMonth(const QString& path, bool filter, const std::atomic<bool>* cancelled, int maxLines, qsizetype maxChars,
                    qsizetype maxLineChars) {
    MonthText result;
    QFile file(path);
    // The timing log keeps the current month open for appending; reading beside it is fine.
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    NewestLines kept(maxLines, maxChars);
    QStringDecoder utf8(QStringDecoder::Utf8);  // invalid sequences become U+FFFD
    QByteArray line;
    bool lineTooLong = false;
    bool first = true;
    bool afterCr = false;
    // A line's bytes are kept up to its bound (4 bytes per character at most).
    const qsizetype lineBound = std::min(maxLineChars, maxChars);
    // With the default 4000 characters this is 16,000 bytes. Valid UTF-8 of that length decodes to
    // at least 5333 UTF-16 units, so a sequence split at the byte bound lies beyond the cut and
    // never shows.
    const qsizetype maxLineBytes = lineBound * 4;
    const QString mark = QString::fromUtf16(kCutMark);
    auto endLine = [&] {
        // Lines written before names were escaped may hold bidirectional formatting
        // characters: shown escaped, a name cannot turn the rest of its record around.
        QString text = Log::EscapedBidi(utf8.decode(line));
        // An incomplete sequence at the end of one line must not spill into the next.
        utf8.resetState();
        const bool cut = lineTooLong || text.size() > lineBound;
        if (cut) text.truncate(lineBound);
        // The mark is added after the test, so an overlong line of blanks still counts as blank
        // and is hidden.
        if (!filter || !hiddenRecord(text)) {
            if (cut) text += mark;
            kept.add(std::move(text), cut);
        }
        line.clear();
        lineTooLong = false;
    };
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk;
    for (;;) {
        // Checked once per chunk, so a cancelled read stops after at most another 1 MiB.
        if (cancelled && cancelled->load()) break;
        chunk = file.read(kChunk);
        // An empty chunk means either the end or a failure, and only error() tells them apart. On
        // failure the lines kept so far are discarded and read stays false.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                result.error = file.errorString();
                return result;
            }
            break;
        }
        qsizetype start = 0;
        if (first) {
            first = false;
            if (chunk.startsWith("\xEF\xBB\xBF")) start = 3;
        }
        const char* data = chunk.constData();
        const char* end = data + chunk.size();
        for (const char* p = data + start; p < end;) {
            // For "a\r\nb" the CR has already ended "a", so the LF is only skipped; ending a line
            // again would insert a blank one. afterCr outlives the chunk, so a pair split between
            // two chunks is handled alike.
            if (*p == '\n') {
                if (!afterCr) endLine();  // else the LF of a CRLF
                afterCr = false;
                ++p;
                continue;
            }
            if (*p == '\r') {
                endLine();
                afterCr = true;
                ++p;
                continue;
            }
            afterCr = false;
            const char* stop = std::find_if(p, end, [](char c) { return c == '\n' || c == '\r'; });
            const qsizetype room = std::max<qsizetype>(0, maxLineBytes - line.size());
            const qsizetype n = stop - p;
            line.append(p, std::min(n, room));
            if (n > room) lineTooLong = true;
            p = stop;
        }
    }
    // A last line without a terminator still counts; after a final newline there is nothing left
    // and no blank line is added.
    if (!line.isEmpty() || lineTooLong) endLine();
    result.read = true;
    result.text = kept.join();
    result.earlierLeftOut = kept.leftOut();
    result.byLineCount = kept.byLineCount();
    result.linesCut = kept.cutLines();
    return result;
}

}  // namespace tv::runlog
