/*
 * Finds the monthly log files in the data folder's runlog directory and reads one as bounded text.
 * months() yields keys that monthPath() turns back into file paths, and readMonth() takes such a
 * path. It cuts the file's bytes into lines, decodes each, optionally drops those hiddenRecord()
 * matches, and passes the others to NewestLines, which discards from the front once a limit is
 * exceeded.
 */
#include "windows/RunLogReader.h"

#include "base/CommonFuns.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <deque>

namespace tv::runlog {

QString folder() { return commonFuns::DataFolder() + QStringLiteral("/runlog"); }

QString monthPath(const QString& month) {
    return folder() + QStringLiteral("/runinfo") + month + QStringLiteral(".txt");
}

QStringList months() {
    const QDir dir(folder());
    if (!dir.exists()) return {};
    QStringList keys;
    for (QString name : dir.entryList({QStringLiteral("runinfo*.txt")}, QDir::Files | QDir::Hidden, QDir::NoSort)) {
        name.chop(4);
        keys << name.remove(QStringLiteral("runinfo"));
    }
    // Descending by plain string comparison, so a key 202402 comes before 202401.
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

    void add(QString line) {
        if (line.size() > m_maxChars) {
            line.truncate(m_maxChars);
            m_leftOut = true;
        }
        // The extra 1 is the newline join() adds, so m_chars is the exact length of the joined
        // text.
        m_chars += line.size() + 1;
        m_lines.push_back(std::move(line));
        // The limit's own + 1 leaves out the final newline. With maxChars 10, lines of 4 and 5
        // characters count 5 + 6 = 11 and both stay; one more line pushes out the oldest.
        while (!m_lines.empty() && (int(m_lines.size()) > m_maxLines || m_chars > m_maxChars + 1)) {
            m_chars -= m_lines.front().size() + 1;
            m_lines.pop_front();
            m_leftOut = true;
        }
    }
    bool leftOut() const { return m_leftOut; }
    QString join() const {
        QString text;
        text.reserve(m_chars);
        for (const QString& l : m_lines) {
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
    std::deque<QString> m_lines;
};

}  // namespace

MonthText readMonth(const QString& path, bool filter, const std::atomic<bool>* cancelled, int maxLines, qsizetype maxChars) {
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
    // Kept across chunks, so a CRLF split between two reads still ends just one line.
    bool afterCr = false;
    // A line's bytes are kept up to the bound (4 bytes per character at most).
    const qsizetype maxLineBytes = maxChars * 4;
    auto endLine = [&] {
        QString text = utf8.decode(line);
        // Otherwise an unfinished UTF-8 sequence at the end of this line would spill into the
        // next.
        utf8.resetState();
        if (lineTooLong) text.truncate(maxChars);
        // Filtering comes first, so hidden records use up none of the line or character limits.
        if (!filter || !hiddenRecord(text)) kept.add(std::move(text));
        line.clear();
        lineTooLong = false;
    };
    constexpr qint64 kChunk = 1 << 20;
    QByteArray chunk;
    for (;;) {
        // Checked once per chunk. A cancelled read still returns the text gathered so far with
        // read set, so the caller has to consult its own flag.
        if (cancelled && cancelled->load()) break;
        chunk = file.read(kChunk);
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
            // Bytes beyond the room are skipped, not stored, so a huge line cannot grow the
            // buffer, yet p still moves on to its line ending.
            const qsizetype room = std::max<qsizetype>(0, maxLineBytes - line.size());
            const qsizetype n = stop - p;
            line.append(p, std::min(n, room));
            if (n > room) lineTooLong = true;
            p = stop;
        }
    }
    // The last line may lack a line ending. With maxChars 0 the buffer stays empty, and only
    // lineTooLong shows there was a line.
    if (!line.isEmpty() || lineTooLong) endLine();
    result.read = true;
    result.text = kept.join();
    result.earlierLeftOut = kept.leftOut();
    return result;
}

}  // namespace tv::runlog
