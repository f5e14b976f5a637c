/*
 * Turns the settings records and the messages into indented JSON text and back. Reading starts in
 * parse(), which builds a tree from the text; readRecord or readMessage then makes an object with
 * its initial values and passes each known member to a function from a map built out of the type's
 * row table. Writing walks the same tables through the toJson overloads and ends in write(), so
 * one row serves both directions. Text that is malformed or holds a value of the wrong kind ends
 * in a TQJsonException, while deserializing a null document gives a null pointer or an empty
 * optional.
 */
#include "settings/TQJsonContext.h"

#include "settings/Config.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using OJson = nlohmann::ordered_json;
// Counts open objects and arrays together: 64 may be open at once, and opening a 65th stops the
// parse.
constexpr std::size_t kMaxDepth = 64;

// Being noreturn, this and wrongKind let readInteger end in a call to wrongKind without a return
// value.
[[noreturn]] void fail(const std::string& message) { throw TQJsonException(message); }

// The path starts at "$" for the whole document, so a text in place of a number gives "The JSON
// value at $.Prompt1.AdvanceSeconds could not be converted to Int32."
[[noreturn]] void wrongKind(const std::string& path, const char* kind) {
    fail("The JSON value at " + path + " could not be converted to " + kind + ".");
}

// Builds the document from the parser's events. Unlike the library's own builder it keeps
// every key of an object in text order, duplicates included, so that reading applies
// the setters exactly in the order of the text; it also limits the nesting depth.
class DocumentBuilder {
public:
    using number_integer_t = OJson::number_integer_t;
    using number_unsigned_t = OJson::number_unsigned_t;
    using number_float_t = OJson::number_float_t;
    using string_t = OJson::string_t;
    using binary_t = OJson::binary_t;

    // The addresses in m_stack point into this tree, so it must stay where it is until the parse
    // has ended.
    OJson root;
    // Filled by the events that refuse the input; parse() falls back to a general message when it
    // is empty.
    std::string error;

    // put() returns the address of the stored value, which is never null, so these scalar events
    // always let the parser go on; only binary, open and parse_error can stop it.
    bool null() { return put(OJson(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(OJson(v)) != nullptr; }
    bool number_integer(number_integer_t v) { return put(OJson(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) { return put(OJson(v)) != nullptr; }
    // An integer too large for 64 bits also arrives here as a floating-point number, so the
    // integer readers refuse it later on.
    bool number_float(number_float_t v, const string_t&) { return put(OJson(v)) != nullptr; }
    bool string(string_t& v) { return put(OJson(std::move(v))) != nullptr; }
    bool binary(binary_t&) {
        error = "Binary values are not JSON.";
        return false;
    }
    bool start_object(std::size_t) { return open(OJson::object()); }
    // One pending key is enough at any depth: a nested container is stored under its key before
    // the first key inside it arrives and overwrites this one.
    bool key(string_t& k) {
        m_key = std::move(k);
        return true;
    }
    bool end_object() {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(OJson::array()); }
    bool end_array() {
        m_stack.pop_back();
        return true;
    }
    // Keeps the parser's own message, which says what was wrong with the text; false ends the
    // parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = ex.what();
        return false;
    }

private:
    bool open(OJson value) {
        if (m_stack.size() >= kMaxDepth) {
            error = "The JSON text is nested deeper than " + std::to_string(kMaxDepth) + " levels.";
            return false;
        }
        // The container is stored first and its address pushed afterwards, so that the following
        // events fill the copy inside the tree and not the local value.
        OJson* added = put(std::move(value));
        m_stack.push_back(added);
        return true;
    }

    OJson* put(OJson value) {
        // An empty stack means the value is the document itself. The strict parse allows just one
        // such value, so root is not overwritten by a second.
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        OJson* top = m_stack.back();
        if (top->is_array()) {
            auto& items = top->get_ref<OJson::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        // Appending through the vector beneath the ordered object skips its search for an existing
        // key. With {"FontSize":20,"FontSize":30} both members are kept, whereas the object's own
        // emplace would keep the first and drop the second.
        auto& members = static_cast<OJson::object_t::Container&>(top->get_ref<OJson::object_t&>());
        members.emplace_back(m_key, std::move(value));
        return &members.back().second;
    }

    // The open containers, innermost last. The addresses stay valid although vectors move their
    // items when they grow: an open container is the last item of its parent, and the parent gets
    // another item only after the inner one has been popped.
    std::vector<OJson*> m_stack;
    std::string m_key;
};

OJson parse(QByteArrayView utf8) {
    if (utf8.startsWith("\xEF\xBB\xBF")) utf8 = utf8.sliced(3);
    DocumentBuilder builder;
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    bool ok = false;
    try {
        // The two flags make the parse strict: anything but white space after the first value is
        // an error, and so are comments. Empty input is an error as well, not a null document.
        ok = OJson::sax_parse(begin, end, &builder, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception& ex) {
        // Exceptions of the library leave as TQJsonException too, so callers have one type to
        // catch.
        fail(ex.what());
    }
    if (!ok) fail(builder.error.empty() ? std::string("The JSON text is not valid.") : builder.error);
    return std::move(builder.root);
}

// ---- value readers ----

const OJson::object_t& members(const OJson& v, const std::string& path) {
    if (!v.is_object()) wrongKind(path, "an object");
    return v.get_ref<const OJson::object_t&>();
}

// Reads a whole number and refuses what does not fit Int instead of cutting it. Numbers written
// with a fraction or an exponent, such as 5.0, are floating-point to the parser and are refused
// too.
template <typename Int>
Int readInteger(const OJson& v, const std::string& path, const char* kind) {
    // This test must come first, because is_number_integer() is also true for unsigned values, and
    // one above the signed 64-bit range would turn negative when read as signed. For Int32,
    // 2147483647 passes and 2147483648 is refused.
    if (v.is_number_unsigned()) {
        const auto u = v.get<OJson::number_unsigned_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) wrongKind(path, kind);
        return static_cast<Int>(u);
    }
    // The parser reports numbers without a minus sign as unsigned, so from parsed text only
    // negative ones get here; for Int32, -2147483648 is the lowest accepted.
    if (v.is_number_integer()) {
        const auto i = v.get<OJson::number_integer_t>();
        if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) wrongKind(path, kind);
        return static_cast<Int>(i);
    }
    wrongKind(path, kind);
}

int readInt(const OJson& v, const std::string& path) { return readInteger<int>(v, path, "Int32"); }
qint64 readInt64(const OJson& v, const std::string& path) { return readInteger<qint64>(v, path, "Int64"); }

// Null is accepted only in this variant; readInt refuses it as the wrong kind.
std::optional<int> readOptionalInt(const OJson& v, const std::string& path) {
    if (v.is_null()) return std::nullopt;
    return readInt(v, path);
}

// Whole numbers are accepted too, so a font size written as 60 reads as 60.0.
double readDouble(const OJson& v, const std::string& path) {
    if (!v.is_number()) wrongKind(path, "Double");
    return v.get<double>();
}

// Neither 0 and 1 nor the text "true" counts as a flag.
bool readBool(const OJson& v, const std::string& path) {
    if (!v.is_boolean()) wrongKind(path, "Boolean");
    return v.get<bool>();
}

std::optional<bool> readOptionalBool(const OJson& v, const std::string& path) {
    if (v.is_null()) return std::nullopt;
    return readBool(v, path);
}

QString readText(const OJson& v, const std::string& path) {
    if (v.is_null()) return QString();
    if (!v.is_string()) wrongKind(path, "String");
    const auto& s = v.get_ref<const std::string&>();
    QString text = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    if (text.isNull()) text = QStringLiteral("");  // "" stays an empty, not a null, text
    return text;
}

// The two forms combine into paths such as $.Timing_Files[2].FileTitle, which name the place of a
// value in an error message.
std::string at(const std::string& path, const std::string& key) { return path + "." + key; }
std::string at(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// Reads the members of an object through a table of setters, in text order; unknown
// keys are skipped.
template <typename Target>
using Setters = std::unordered_map<std::string, void (*)(Target&, const OJson&, const std::string&)>;

// Keys are matched exactly, case included. A repeated key calls its setter once for each
// occurrence, so the later value is applied over the earlier one. A value of the wrong kind throws
// halfway and leaves the target partly filled; the callers here pass a new object, which is then
// discarded.
template <typename Target>
void applyMembers(Target& target, const OJson& v, const std::string& path, const Setters<Target>& setters) {
    for (const auto& [key, value] : members(v, path)) {
        const auto it = setters.find(key);
        if (it != setters.end()) it->second(target, value, at(path, key));
    }
}

// ---- the settings records, read through the rows of their tables ----

template <typename T>
T readAs(const OJson& v, const std::string& path);
// The general readAs is only declared, so a row whose type has no specialization fails the build
// instead of being read in some default way. Each specialization has to stand before the first
// table that uses it.
template <>
int readAs<int>(const OJson& v, const std::string& path) { return readInt(v, path); }
template <>
bool readAs<bool>(const OJson& v, const std::string& path) { return readBool(v, path); }
template <>
double readAs<double>(const OJson& v, const std::string& path) { return readDouble(v, path); }
template <>
QString readAs<QString>(const OJson& v, const std::string& path) { return readText(v, path); }
template <>
OptBool readAs<OptBool>(const OJson& v, const std::string& path) { return readOptionalBool(v, path); }
template <>
qint64 readAs<qint64>(const OJson& v, const std::string& path) { return readInt64(v, path); }
template <>
std::optional<int> readAs<std::optional<int>>(const OJson& v, const std::string& path) { return readOptionalInt(v, path); }

// Each record's setters by stored name, made from its table.
#define TV_JSON_READ(name, stored, T, def, chk, copy, access) \
    {stored, [](Record& t, const OJson& v, const std::string& p) { t.set##name(readAs<T>(v, p)); }},

// Each map is built on the first call for its type and shared by all later reads. The functions in
// it capture nothing, which is what lets them be stored as plain pointers.
template <typename Record>
const Setters<Record>& settersOf();

// The setters of one type, made from its table and the macro that turns a row into a setter.
#define TV_JSON_SETTERS_OF(Type, TABLE, ENTRY)              \
    template <>                                             \
    const Setters<Type>& settersOf() {                      \
        using Record = Type;                                \
        static const Setters<Record> setters{TABLE(ENTRY)}; \
        return setters;                                     \
    }

// These rows call set<name> and do not touch the stored value, so AdvanceSeconds from a file meets
// its rule clamp(0, 359999) just like a value from elsewhere.
TV_JSON_SETTERS_OF(PromptSettings, TV_PROMPT_SETTINGS, TV_JSON_READ)
TV_JSON_SETTERS_OF(FontData, TV_FONT_SETTINGS, TV_JSON_READ)
TV_JSON_SETTERS_OF(WindowRect, TV_RECT_SETTINGS, TV_JSON_READ)
TV_JSON_SETTERS_OF(TimingFilesCfg, TV_TIMING_FILE_SETTINGS, TV_JSON_READ)

// A record object: a new default record, then the setters in text order; null gives null.
template <typename Record>
std::shared_ptr<Record> readRecord(const OJson& v, const std::string& path) {
    if (v.is_null()) return nullptr;
    // Keys absent from the text keep the defaults: {"FontSize":20} gives a FontData that is still
    // Arial with weight 700.
    auto record = std::make_shared<Record>();
    applyMembers(*record, v, path, settersOf<Record>());
    return record;
}

template <>
PromptPtr readAs<PromptPtr>(const OJson& v, const std::string& path) { return readRecord<PromptSettings>(v, path); }
template <>
FontPtr readAs<FontPtr>(const OJson& v, const std::string& path) { return readRecord<FontData>(v, path); }
// A clock rectangle of the settings; a null one in the text becomes the default rectangle.
template <>
RectPtr readAs<RectPtr>(const OJson& v, const std::string& path) {
    // Only null leads to clockDefault(). An empty object {} is not null and gives a WindowRect as
    // its default constructor makes it, and a value of another kind throws.
    if (auto rect = readRecord<WindowRect>(v, path)) return rect;
    return WindowRect::clockDefault();
}

// One entry: its title first, whatever the order of the text, so that a value out of range
// is named by its entry.
std::shared_ptr<TimingFilesCfg> readEntry(const OJson& v, const std::string& path) {
    // readRecord handles the rest: null gives null, an object without a title keeps the default
    // one, and any other kind throws.
    if (!v.is_object() || !v.contains("FileTitle")) return readRecord<TimingFilesCfg>(v, path);
    auto entry = std::make_shared<TimingFilesCfg>();
    // With {"Timing_Duration":-1,"FileTitle":"A"} the entry already bears the title A when the
    // duration is checked.
    entry->setFileTitle(readText(v.at("FileTitle"), at(path, "FileTitle")));
    // Goes through all members, the title included; setting the same title again stores nothing
    // new. If the title is repeated in the text, the lookup above took the first one and the last
    // one wins here.
    applyMembers(*entry, v, path, settersOf<TimingFilesCfg>());
    return entry;
}

// The list of entries; null elements are left out (the list never holds a null entry).
std::shared_ptr<TimingFilesList> readTimingFiles(const OJson& v, const std::string& path) {
    // A null list and an empty one stay different: null gives a null pointer, [] gives a list
    // without entries.
    if (v.is_null()) return nullptr;
    if (!v.is_array()) wrongKind(path, "a list");
    auto list = std::make_shared<TimingFilesList>();
    std::size_t index = 0;
    for (const auto& element : v) {
        if (auto entry = readEntry(element, at(path, index))) list->append(entry);
        // Null elements are counted although they are left out, so the path matches the text: in
        // [null, {"FileTitle":5}] the error names index 1.
        ++index;
    }
    return list;
}

template <>
FilesPtr readAs<FilesPtr>(const OJson& v, const std::string& path) { return readTimingFiles(v, path); }

// ---- the messages, read and written through one row per field: its key and its member ----

#define TV_RECT_FIELDS(FIELD) \
    FIELD("Left", Left)       \
    FIELD("Top", Top)         \
    FIELD("Right", Right)     \
    FIELD("Bottom", Bottom)

// The order of the rows is the order of the keys in the written text. A field added here is both
// read and written, provided readAs and writeAs know its type.
#define TV_WND_INFO_FIELDS(FIELD)           \
    FIELD("WndH", WndH)                     \
    FIELD("ParentWndH", ParentWndH)         \
    FIELD("PID", PID)                       \
    FIELD("BundleID", BundleID)             \
    FIELD("Layer", Layer)                   \
    FIELD("AppName", AppName)               \
    FIELD("AppPath", AppPath)               \
    FIELD("DocPath", DocPath)               \
    FIELD("WndTitle", WndTitle)             \
    FIELD("WndTitleActual", WndTitleActual) \
    FIELD("IsFullScreen", IsFullScreen)     \
    FIELD("WndRect", WndRect)               \
    FIELD("AddiInfos", AddiInfos)

#define TV_PPT_STATUS_FIELDS(FIELD)       \
    FIELD("DocPath", DocPath)             \
    FIELD("IsPlaying", IsPlaying)         \
    FIELD("CurrentPage", CurrentPage)     \
    FIELD("TotalPage", TotalPage)         \
    FIELD("IsRunning", IsRunning)         \
    FIELD("ResultMessage", ResultMessage)

#define TV_SLIDE_CHANGE_FIELDS(FIELD) \
    FIELD("Cmd", Cmd)                 \
    FIELD("CurrentApp", CurrentApp)   \
    FIELD("CurrentPage", CurrentPage) \
    FIELD("TotalPage", TotalPage)     \
    FIELD("DocPath", DocPath)

// CmdObj takes its values only through its constructor: they are gathered here first.
struct CmdObjValues {
    // Starts as a null text, so a command without the key gets null, while PPTStatus and
    // CmdClass_SlideChange start with empty texts and keep those.
    QString Cmd;
    QString DocPath;
};

#define TV_CMD_OBJ_FIELDS(FIELD) \
    FIELD("Cmd", Cmd)            \
    FIELD("DocPath", DocPath)

// A message object: the type's initial value, then the setters in text order.
template <typename Message>
Message readMessage(const OJson& v, const std::string& path) {
    // A missing key and an explicit null differ for texts: {} read as PPTStatus leaves DocPath
    // empty and IsEmpty() true, while {"DocPath":null} makes it null and IsEmpty() false.
    Message message;
    applyMembers(message, v, path, settersOf<Message>());
    return message;
}

// One message field: its key, and the member it is read into as the member's type.
#define TV_JSON_FIELD_READ(key, member) \
    {key, [](Record& t, const OJson& v, const std::string& p) { t.member = readAs<decltype(Record::member)>(v, p); }},

// Message fields are assigned directly, without a rule, so any Int32 is taken as it is, even a
// Right smaller than Left. A null WndRect is refused as not an object, unlike the rectangles of
// the settings.
TV_JSON_SETTERS_OF(RECT, TV_RECT_FIELDS, TV_JSON_FIELD_READ)
template <>
RECT readAs<RECT>(const OJson& v, const std::string& path) { return readMessage<RECT>(v, path); }
// Has to follow readAs<RECT>, which the WndRect row calls.
TV_JSON_SETTERS_OF(WndInfo, TV_WND_INFO_FIELDS, TV_JSON_FIELD_READ)
TV_JSON_SETTERS_OF(PPTStatus, TV_PPT_STATUS_FIELDS, TV_JSON_FIELD_READ)
TV_JSON_SETTERS_OF(CmdClass_SlideChange, TV_SLIDE_CHANGE_FIELDS, TV_JSON_FIELD_READ)
TV_JSON_SETTERS_OF(CmdObjValues, TV_CMD_OBJ_FIELDS, TV_JSON_FIELD_READ)

CmdObj readCmdObj(const OJson& v, const std::string& path) {
    const auto values = readMessage<CmdObjValues>(v, path);
    return CmdObj(values.Cmd, values.DocPath);
}

// Stands after the readers of the prompt, font, rectangle and list pointers, since its rows use
// all of them.
TV_JSON_SETTERS_OF(Config, TV_CONFIG_SETTINGS, TV_JSON_READ)

std::shared_ptr<Config> readConfig(const OJson& v, const std::string& path) {
    if (v.is_null()) return nullptr;
    members(v, path);  // the kind is checked before the instance is made
    auto config = std::make_shared<Config>();
    applyMembers(*config, v, path, settersOf<Config>());
    return config;
}

// ---- writers ----

OJson text(const QString& s) {
    // Mirrors readText: a null text is written as null and an empty one as "", so the difference
    // survives saving and loading.
    if (s.isNull()) return OJson(nullptr);
    return OJson(s.toStdString());
}

OJson optionalBool(std::optional<bool> v) { return v ? OJson(*v) : OJson(nullptr); }

OJson number(double v, const char* key) {
    // JSON has no form for NaN or infinity, and the library would write null in its place, which
    // readDouble refuses on the next load. Failing here keeps such a text from being produced and
    // names the key.
    if (!std::isfinite(v)) fail(std::string(key) + ": a value that is not a finite number cannot be written.");
    return OJson(v);
}

// The type of the getter or member picks the overload. The key is there for the sake of double,
// whose error message names it.
OJson writeAs(int v, const char*) { return OJson(v); }
OJson writeAs(qint64 v, const char*) { return OJson(v); }
OJson writeAs(const std::optional<int>& v, const char*) { return v ? OJson(*v) : OJson(nullptr); }
// Without this overload a flag would be promoted to int and written as 0 or 1, which readBool does
// not accept.
OJson writeAs(bool v, const char*) { return OJson(v); }
OJson writeAs(double v, const char* key) { return number(v, key); }
OJson writeAs(const QString& v, const char*) { return text(v); }
OJson writeAs(OptBool v, const char*) { return optionalBool(v); }

#define TV_JSON_WRITE(name, stored, T, def, chk, copy, access) j[stored] = writeAs(r.name(), stored);

// The writer of one type: every row of its table in order.
#define TV_JSON_WRITER_OF(Type, TABLE, ENTRY) \
    OJson toJson(const Type& r) {             \
        OJson j = OJson::object();            \
        TABLE(ENTRY)                          \
        return j;                             \
    }

// Each row reads through the getter and adds its key at the end of an ordered object, so the text
// follows the order of the table.
TV_JSON_WRITER_OF(PromptSettings, TV_PROMPT_SETTINGS, TV_JSON_WRITE)

TV_JSON_WRITER_OF(WindowRect, TV_RECT_SETTINGS, TV_JSON_WRITE)

TV_JSON_WRITER_OF(FontData, TV_FONT_SETTINGS, TV_JSON_WRITE)

TV_JSON_WRITER_OF(TimingFilesCfg, TV_TIMING_FILE_SETTINGS, TV_JSON_WRITE)

OJson toJson(const QList<TimingFilesCfgPtr>& entries) {
    // Starting from an array makes an empty list come out as [] and not as null.
    OJson j = OJson::array();
    // Each entry is dereferenced without a test, which relies on the list holding no null entry.
    for (const auto& entry : entries) j.push_back(toJson(*entry));
    return j;
}

OJson toJson(const TimingFilesList& list) { return toJson(list.snapshot()); }

// The toJson overloads of the records must be declared above this template: its call sees those
// visible here, and argument-dependent lookup does not find functions in an unnamed namespace.
template <typename R>
OJson writeAs(const std::shared_ptr<R>& record, const char*) {
    // A null record is written as null. On reading, a null rectangle comes back as the default
    // one, and the other records come back as null.
    return record ? toJson(*record) : OJson(nullptr);
}

OJson toJson(const Config& r) {
    // The list is taken under its lock so that no change is half seen.
    std::lock_guard lock(r.Timing_FilesLock);
    OJson j = OJson::object();
    // What is written is what the getters return, and for LanguageSel and PPTAppSel those are
    // written by hand.
    TV_CONFIG_SETTINGS(TV_JSON_WRITE)
    return j;
}

#define TV_JSON_FIELD_WRITE(key, member) j[key] = writeAs(r.member, key);

TV_JSON_WRITER_OF(RECT, TV_RECT_FIELDS, TV_JSON_FIELD_WRITE)

OJson writeAs(const RECT& v, const char*) { return toJson(v); }

// The WndRect row needs the writeAs overload for RECT, so that one has to come first.
TV_JSON_WRITER_OF(WndInfo, TV_WND_INFO_FIELDS, TV_JSON_FIELD_WRITE)

TV_JSON_WRITER_OF(PPTStatus, TV_PPT_STATUS_FIELDS, TV_JSON_FIELD_WRITE)

OJson toJson(const CmdObj& c) {
    // The copy gives the values the member names that the rows expect, and it must be called r
    // because TV_JSON_FIELD_WRITE reads from that name.
    const CmdObjValues r{c.Cmd(), c.DocPath()};
    OJson j = OJson::object();
    TV_CMD_OBJ_FIELDS(TV_JSON_FIELD_WRITE)
    return j;
}

TV_JSON_WRITER_OF(CmdClass_SlideChange, TV_SLIDE_CHANGE_FIELDS, TV_JSON_FIELD_WRITE)

// Indented text; besides the non-ASCII characters, the characters that are sensitive in
// HTML are written as \u escapes inside strings, so a text can be embedded in a page.
QString write(const OJson& j) {
    // The third argument escapes all non-ASCII characters, so the loop below can go byte by byte
    // without splitting a character. With the replace handler, invalid UTF-8 is written as a
    // replacement character instead of throwing.
    const std::string dumped = j.dump(2, ' ', true, OJson::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size() + 16);
    // Tracks whether the current byte lies inside a string, because only there may a character be
    // written as an escape. Outside, the plus sign of a number such as 1e+20 has to stay as it is,
    // or the text would no longer be JSON.
    bool inString = false;
    bool escaped = false;
    for (const char ch : dumped) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                inString = false;
            } else if (ch == '<' || ch == '>' || ch == '&' || ch == '\'' || ch == '+' || ch == '`') {
                static const char hex[] = "0123456789ABCDEF";
                out += "\\u00";
                out += hex[(ch >> 4) & 0xF];
                out += hex[ch & 0xF];
                continue;
            }
        } else if (ch == '"') {
            inString = true;
        }
        out += ch;
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// Serves the results that have no null state of their own: a null document gives nullopt.
// Malformed text or a wrong kind still throws, so nullopt does not stand for a failed read.
template <typename T, typename Read>
std::optional<T> readValue(QByteArrayView utf8, Read read) {
    const OJson doc = parse(utf8);
    if (doc.is_null()) return std::nullopt;
    return read(doc, std::string("$"));
}

}  // namespace

const TQJsonContext& TQJsonContext::Default() {
    // Made on the first call and shared from then on; the language guarantees that calls from
    // several threads create it once.
    static const TQJsonContext context;
    return context;
}

// The overloads below work alike: toJson builds the tree for the type and write() formats it. A
// double that is not finite makes the call throw before there is any text.
QString TQJsonContext::Serialize(const Config& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const PromptSettings& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const WindowRect& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const FontData& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const TimingFilesCfg& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const TimingFilesList& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const QList<WndInfo>& value) const {
    OJson j = OJson::array();
    for (const auto& info : value) j.push_back(toJson(info));
    return write(j);
}
QString TQJsonContext::Serialize(const QHash<QString, QString>& value) const {
    QStringList keys = value.keys();
    // A QHash has no fixed order, so sorting the keys makes equal tables give the same text each
    // time.
    keys.sort();
    OJson j = OJson::object();
    // A null value is written as null and so stays distinct from an empty one.
    for (const auto& key : keys) j[key.toStdString()] = text(value.value(key));
    return write(j);
}
QString TQJsonContext::Serialize(const WndInfo& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const RECT& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const PPTStatus& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const CmdObj& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const CmdClass_SlideChange& value) const { return write(toJson(value)); }

std::shared_ptr<Config> TQJsonContext::DeserializeConfig(QByteArrayView utf8) const { return readConfig(parse(utf8), "$"); }
// Looks at the names of the outermost object only and does not check the values, so
// {"NetPort":"x"} counts as naming a setting although reading it as a Config would throw. An
// array, a plain value or null gives false, but text that is not JSON throws.
bool TQJsonContext::NamesAnySetting(QByteArrayView utf8) const {
    const OJson doc = parse(utf8);
    if (!doc.is_object()) return false;
    const auto& known = settersOf<Config>();  // keyed by the table's stored names
    // A single known key is enough; unknown ones beside it do not matter.
    for (const auto& [key, value] : doc.get_ref<const OJson::object_t&>())
        if (known.count(key)) return true;
    return false;
}
std::shared_ptr<PromptSettings> TQJsonContext::DeserializePromptSettings(QByteArrayView utf8) const {
    return readRecord<PromptSettings>(parse(utf8), "$");
}
std::shared_ptr<WindowRect> TQJsonContext::DeserializeWindowRect(QByteArrayView utf8) const {
    return readRecord<WindowRect>(parse(utf8), "$");
}
std::shared_ptr<FontData> TQJsonContext::DeserializeFontData(QByteArrayView utf8) const { return readRecord<FontData>(parse(utf8), "$"); }
std::shared_ptr<TimingFilesCfg> TQJsonContext::DeserializeTimingFilesCfg(QByteArrayView utf8) const {
    // Uses readEntry and not readRecord, so a lone entry also gets its title before its other
    // values.
    return readEntry(parse(utf8), "$");
}
std::shared_ptr<TimingFilesList> TQJsonContext::DeserializeTimingFiles(QByteArrayView utf8) const {
    // The document itself has to be the array here, so the path of its first entry is $[0].
    return readTimingFiles(parse(utf8), "$");
}

std::optional<QHash<QString, QString>> TQJsonContext::DeserializeDictionary(QByteArrayView utf8) const {
    return readValue<QHash<QString, QString>>(utf8, [](const OJson& doc, const std::string& path) {
        QHash<QString, QString> table;
        // The tree keeps repeated keys and insert() replaces an existing entry, so the last value
        // of a repeated key wins. Null values are stored as null texts, and numbers, flags or
        // nested values throw.
        for (const auto& [key, value] : members(doc, path))
            table.insert(QString::fromStdString(key), readText(value, at(path, key)));
        return table;
    });
}

std::optional<QList<WndInfo>> TQJsonContext::DeserializeWndInfoList(QByteArrayView utf8) const {
    return readValue<QList<WndInfo>>(utf8, [](const OJson& doc, const std::string& path) {
        if (!doc.is_array()) wrongKind(path, "a list");
        QList<WndInfo> list;
        std::size_t index = 0;
        for (const auto& element : doc) {
            // Null elements are skipped but still counted, as in readTimingFiles, so error paths
            // keep matching the text.
            if (!element.is_null()) list.append(readMessage<WndInfo>(element, at(path, index)));
            ++index;
        }
        return list;
    });
}

std::optional<WndInfo> TQJsonContext::DeserializeWndInfo(QByteArrayView utf8) const {
    return readValue<WndInfo>(utf8, readMessage<WndInfo>);
}
std::optional<RECT> TQJsonContext::DeserializeRECT(QByteArrayView utf8) const { return readValue<RECT>(utf8, readMessage<RECT>); }
std::optional<PPTStatus> TQJsonContext::DeserializePPTStatus(QByteArrayView utf8) const {
    return readValue<PPTStatus>(utf8, readMessage<PPTStatus>);
}
// CmdObj has no default constructor, so readMessage cannot make one; readCmdObj gathers both texts
// first.
std::optional<CmdObj> TQJsonContext::DeserializeCmdObj(QByteArrayView utf8) const { return readValue<CmdObj>(utf8, readCmdObj); }
std::optional<CmdClass_SlideChange> TQJsonContext::DeserializeSlideChange(QByteArrayView utf8) const {
    return readValue<CmdClass_SlideChange>(utf8, readMessage<CmdClass_SlideChange>);
}
