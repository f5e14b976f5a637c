#pragma once
// The one JSON contract of the program: for each type it serves, which keys exist, their
// order when written and the kind of each value.
//
// Writing: indented (two blanks per level, "key": value), every property written (null
// for a null text, record or list), non-ASCII and HTML-sensitive characters as \u escapes.
// Reading: keys matched exactly (case-sensitive); for each key in text order the matching
// setter runs (a key given twice is set twice); unknown keys are skipped; numbers only as
// JSON numbers (an integer must have no fraction and fit its range); a null for a number
// or flag is an error; no comments, no trailing commas, nesting at most 64 levels.
// A text that is the JSON literal null reads as an empty result (nullptr / std::nullopt).
// Malformed text or a value of the wrong kind throws TQJsonException.

#include "settings/JsonTypes.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class Config;
class PromptSettings;
class WindowRect;
class FontData;
class TimingFilesCfg;
class TimingFilesList;

class TQJsonException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TQJsonContext {
public:
    // The shared context; safe to use from any thread.
    static const TQJsonContext& Default();

    // Writing (the text is ASCII; never throws for the types below except a font size
    // that is not finite, which cannot be stored).
    QString Serialize(const Config& value) const;
    QString Serialize(const PromptSettings& value) const;
    QString Serialize(const WindowRect& value) const;
    QString Serialize(const FontData& value) const;
    QString Serialize(const TimingFilesCfg& value) const;
    QString Serialize(const TimingFilesList& value) const;  // ObservableCollectionTimingFilesCfg
    QString Serialize(const QHash<QString, QString>& value) const;  // DictionaryStringString, keys sorted
    QString Serialize(const QList<WndInfo>& value) const;  // ListWndInfo
    QString Serialize(const WndInfo& value) const;
    QString Serialize(const RECT& value) const;
    QString Serialize(const PPTStatus& value) const;
    QString Serialize(const CmdObj& value) const;
    QString Serialize(const CmdClass_SlideChange& value) const;

    // Reading UTF-8 text (a leading byte-order mark is skipped).
    std::shared_ptr<Config> DeserializeConfig(QByteArrayView utf8) const;
    // Whether the text is an object that names at least one setting of the settings table
    // at its top: every settings file this program wrote does, another program's JSON does not.
    bool NamesAnySetting(QByteArrayView utf8) const;
    std::shared_ptr<PromptSettings> DeserializePromptSettings(QByteArrayView utf8) const;
    std::shared_ptr<WindowRect> DeserializeWindowRect(QByteArrayView utf8) const;
    std::shared_ptr<FontData> DeserializeFontData(QByteArrayView utf8) const;
    std::shared_ptr<TimingFilesCfg> DeserializeTimingFilesCfg(QByteArrayView utf8) const;
    std::shared_ptr<TimingFilesList> DeserializeTimingFiles(QByteArrayView utf8) const;
    std::optional<QHash<QString, QString>> DeserializeDictionary(QByteArrayView utf8) const;
    std::optional<QList<WndInfo>> DeserializeWndInfoList(QByteArrayView utf8) const;
    std::optional<WndInfo> DeserializeWndInfo(QByteArrayView utf8) const;
    std::optional<RECT> DeserializeRECT(QByteArrayView utf8) const;
    std::optional<PPTStatus> DeserializePPTStatus(QByteArrayView utf8) const;
    std::optional<CmdObj> DeserializeCmdObj(QByteArrayView utf8) const;
    std::optional<CmdClass_SlideChange> DeserializeSlideChange(QByteArrayView utf8) const;

private:
    TQJsonContext() = default;
};
