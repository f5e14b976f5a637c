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
constexpr std::size_t kMaxDepth = 64;

[[noreturn]] void fail(const std::string& message) { throw TQJsonException(message); }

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

    OJson root;
    std::string error;

    bool null() { return put(OJson(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(OJson(v)) != nullptr; }
    bool number_integer(number_integer_t v) { return put(OJson(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) { return put(OJson(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t&) { return put(OJson(v)) != nullptr; }
    bool string(string_t& v) { return put(OJson(std::move(v))) != nullptr; }
    bool binary(binary_t&) {
        error = "Binary values are not JSON.";
        return false;
    }
    bool start_object(std::size_t) { return open(OJson::object()); }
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
        OJson* added = put(std::move(value));
        m_stack.push_back(added);
        return true;
    }

    OJson* put(OJson value) {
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
        auto& members = static_cast<OJson::object_t::Container&>(top->get_ref<OJson::object_t&>());
        members.emplace_back(m_key, std::move(value));
        return &members.back().second;
    }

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
        ok = OJson::sax_parse(begin, end, &builder, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception& ex) {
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

template <typename Int>
Int readInteger(const OJson& v, const std::string& path, const char* kind) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<OJson::number_unsigned_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) wrongKind(path, kind);
        return static_cast<Int>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<OJson::number_integer_t>();
        if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) wrongKind(path, kind);
        return static_cast<Int>(i);
    }
    wrongKind(path, kind);
}

int readInt(const OJson& v, const std::string& path) { return readInteger<int>(v, path, "Int32"); }
qint64 readInt64(const OJson& v, const std::string& path) { return readInteger<qint64>(v, path, "Int64"); }

std::optional<int> readOptionalInt(const OJson& v, const std::string& path) {
    if (v.is_null()) return std::nullopt;
    return readInt(v, path);
}

double readDouble(const OJson& v, const std::string& path) {
    if (!v.is_number()) wrongKind(path, "Double");
    return v.get<double>();
}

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

std::string at(const std::string& path, const std::string& key) { return path + "." + key; }
std::string at(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// Reads the members of an object through a table of setters, in text order; unknown
// keys are skipped.
template <typename Target>
using Setters = std::unordered_map<std::string, void (*)(Target&, const OJson&, const std::string&)>;

template <typename Target>
void applyMembers(Target& target, const OJson& v, const std::string& path, const Setters<Target>& setters) {
    for (const auto& [key, value] : members(v, path)) {
        const auto it = setters.find(key);
        if (it != setters.end()) it->second(target, value, at(path, key));
    }
}

std::shared_ptr<PromptSettings> readPromptSettings(const OJson& v, const std::string& path) {
    static const Setters<PromptSettings> setters{
        {"Enabled", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setEnabled(readBool(v, p)); }},
        {"AdvanceSeconds", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setAdvanceSeconds(readInt(v, p)); }},
        {"BlinkWnd", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setBlinkWnd(readBool(v, p)); }},
        {"BlinkWndSecond", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setBlinkWndSecond(readInt(v, p)); }},
        {"BlinkText", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setBlinkText(readBool(v, p)); }},
        {"ChangePromptFontColor", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setChangePromptFontColor(readBool(v, p)); }},
        {"PromptFontColor", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setPromptFontColor(readText(v, p)); }},
        {"BlinkBackground", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setBlinkBackground(readBool(v, p)); }},
        {"PlayMusic", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setPlayMusic(readBool(v, p)); }},
        {"PlayMusicSecond", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setPlayMusicSecond(readInt(v, p)); }},
        {"MusicFile", [](PromptSettings& t, const OJson& v, const std::string& p) { t.setMusicFile(readText(v, p)); }},
    };
    if (v.is_null()) return nullptr;
    auto record = std::make_shared<PromptSettings>();
    applyMembers(*record, v, path, setters);
    return record;
}

std::shared_ptr<WindowRect> readWindowRect(const OJson& v, const std::string& path) {
    static const Setters<WindowRect> setters{
        {"X", [](WindowRect& t, const OJson& v, const std::string& p) { t.setX(readInt(v, p)); }},
        {"Y", [](WindowRect& t, const OJson& v, const std::string& p) { t.setY(readInt(v, p)); }},
        {"Width", [](WindowRect& t, const OJson& v, const std::string& p) { t.setWidth(readInt(v, p)); }},
        {"Height", [](WindowRect& t, const OJson& v, const std::string& p) { t.setHeight(readInt(v, p)); }},
    };
    if (v.is_null()) return nullptr;
    auto record = std::make_shared<WindowRect>();
    applyMembers(*record, v, path, setters);
    return record;
}

// A clock rectangle of the settings; a null one in the text becomes the default rectangle.
std::shared_ptr<WindowRect> readConfigRect(const OJson& v, const std::string& path) {
    if (auto rect = readWindowRect(v, path)) return rect;
    auto rect = std::make_shared<WindowRect>();
    rect->setX(300);
    rect->setY(10);
    rect->setWidth(183);
    rect->setHeight(82);
    return rect;
}

std::shared_ptr<FontData> readFontData(const OJson& v, const std::string& path) {
    static const Setters<FontData> setters{
        {"FontFamily", [](FontData& t, const OJson& v, const std::string& p) { t.setFontFamily(readText(v, p)); }},
        {"FontSize", [](FontData& t, const OJson& v, const std::string& p) { t.setFontSize(readDouble(v, p)); }},
        {"FontWeight", [](FontData& t, const OJson& v, const std::string& p) { t.setFontWeight(readInt(v, p)); }},
        {"IsItalic", [](FontData& t, const OJson& v, const std::string& p) { t.setIsItalic(readBool(v, p)); }},
        {"IsUnderline", [](FontData& t, const OJson& v, const std::string& p) { t.setIsUnderline(readBool(v, p)); }},
    };
    if (v.is_null()) return nullptr;
    auto record = std::make_shared<FontData>();
    applyMembers(*record, v, path, setters);
    return record;
}

std::shared_ptr<TimingFilesCfg> readTimingFilesCfg(const OJson& v, const std::string& path) {
    static const Setters<TimingFilesCfg> setters{
        {"IsSelected", [](TimingFilesCfg& t, const OJson& v, const std::string& p) { t.setIsSelected(readBool(v, p)); }},
        {"FileTitle", [](TimingFilesCfg& t, const OJson& v, const std::string& p) { t.setFileTitle(readText(v, p)); }},
        {"Timing_Duration", [](TimingFilesCfg& t, const OJson& v, const std::string& p) { t.setTiming_Duration(readInt(v, p)); }},
        {"bTiming_Down", [](TimingFilesCfg& t, const OJson& v, const std::string& p) { t.setbTiming_Down(readBool(v, p)); }},
        {"bTiming_OnePage", [](TimingFilesCfg& t, const OJson& v, const std::string& p) { t.setbTiming_OnePage(readBool(v, p)); }},
        {"DocPath", [](TimingFilesCfg& t, const OJson& v, const std::string& p) { t.setDocPath(readText(v, p)); }},
    };
    if (v.is_null()) return nullptr;
    auto record = std::make_shared<TimingFilesCfg>();
    applyMembers(*record, v, path, setters);
    return record;
}

// The list of entries; null elements are left out (the list never holds a null entry).
std::shared_ptr<TimingFilesList> readTimingFiles(const OJson& v, const std::string& path) {
    if (v.is_null()) return nullptr;
    if (!v.is_array()) wrongKind(path, "a list");
    auto list = std::make_shared<TimingFilesList>();
    std::size_t index = 0;
    for (const auto& element : v) {
        if (auto entry = readTimingFilesCfg(element, at(path, index))) list->append(entry);
        ++index;
    }
    return list;
}

RECT readRECT(const OJson& v, const std::string& path) {
    static const Setters<RECT> setters{
        {"Left", [](RECT& t, const OJson& v, const std::string& p) { t.Left = readInt(v, p); }},
        {"Top", [](RECT& t, const OJson& v, const std::string& p) { t.Top = readInt(v, p); }},
        {"Right", [](RECT& t, const OJson& v, const std::string& p) { t.Right = readInt(v, p); }},
        {"Bottom", [](RECT& t, const OJson& v, const std::string& p) { t.Bottom = readInt(v, p); }},
    };
    RECT rect;
    applyMembers(rect, v, path, setters);
    return rect;
}

WndInfo readWndInfo(const OJson& v, const std::string& path) {
    static const Setters<WndInfo> setters{
        {"WndH", [](WndInfo& t, const OJson& v, const std::string& p) { t.WndH = readInt64(v, p); }},
        {"ParentWndH", [](WndInfo& t, const OJson& v, const std::string& p) { t.ParentWndH = readInt64(v, p); }},
        {"PID", [](WndInfo& t, const OJson& v, const std::string& p) { t.PID = readInt(v, p); }},
        {"BundleID", [](WndInfo& t, const OJson& v, const std::string& p) { t.BundleID = readText(v, p); }},
        {"Layer", [](WndInfo& t, const OJson& v, const std::string& p) { t.Layer = readOptionalInt(v, p); }},
        {"AppName", [](WndInfo& t, const OJson& v, const std::string& p) { t.AppName = readText(v, p); }},
        {"AppPath", [](WndInfo& t, const OJson& v, const std::string& p) { t.AppPath = readText(v, p); }},
        {"DocPath", [](WndInfo& t, const OJson& v, const std::string& p) { t.DocPath = readText(v, p); }},
        {"WndTitle", [](WndInfo& t, const OJson& v, const std::string& p) { t.WndTitle = readText(v, p); }},
        {"WndTitleActual", [](WndInfo& t, const OJson& v, const std::string& p) { t.WndTitleActual = readText(v, p); }},
        {"IsFullScreen", [](WndInfo& t, const OJson& v, const std::string& p) { t.IsFullScreen = readBool(v, p); }},
        {"WndRect", [](WndInfo& t, const OJson& v, const std::string& p) { t.WndRect = readRECT(v, p); }},
        {"AddiInfos", [](WndInfo& t, const OJson& v, const std::string& p) { t.AddiInfos = readText(v, p); }},
    };
    WndInfo info;
    applyMembers(info, v, path, setters);
    return info;
}

PPTStatus readPPTStatus(const OJson& v, const std::string& path) {
    static const Setters<PPTStatus> setters{
        {"DocPath", [](PPTStatus& t, const OJson& v, const std::string& p) { t.DocPath = readText(v, p); }},
        {"IsPlaying", [](PPTStatus& t, const OJson& v, const std::string& p) { t.IsPlaying = readBool(v, p); }},
        {"CurrentPage", [](PPTStatus& t, const OJson& v, const std::string& p) { t.CurrentPage = readInt(v, p); }},
        {"TotalPage", [](PPTStatus& t, const OJson& v, const std::string& p) { t.TotalPage = readInt(v, p); }},
        {"IsRunning", [](PPTStatus& t, const OJson& v, const std::string& p) { t.IsRunning = readBool(v, p); }},
        {"ResultMessage", [](PPTStatus& t, const OJson& v, const std::string& p) { t.ResultMessage = readText(v, p); }},
    };
    PPTStatus status;
    applyMembers(status, v, path, setters);
    return status;
}

CmdClass_SlideChange readSlideChange(const OJson& v, const std::string& path) {
    static const Setters<CmdClass_SlideChange> setters{
        {"Cmd", [](CmdClass_SlideChange& t, const OJson& v, const std::string& p) { t.Cmd = readText(v, p); }},
        {"CurrentApp", [](CmdClass_SlideChange& t, const OJson& v, const std::string& p) { t.CurrentApp = readInt(v, p); }},
        {"CurrentPage", [](CmdClass_SlideChange& t, const OJson& v, const std::string& p) { t.CurrentPage = readInt(v, p); }},
        {"TotalPage", [](CmdClass_SlideChange& t, const OJson& v, const std::string& p) { t.TotalPage = readInt(v, p); }},
        {"DocPath", [](CmdClass_SlideChange& t, const OJson& v, const std::string& p) { t.DocPath = readText(v, p); }},
    };
    CmdClass_SlideChange change;
    applyMembers(change, v, path, setters);
    return change;
}

struct CmdObjValues {
    QString cmd;
    QString docPath;
};

CmdObj readCmdObj(const OJson& v, const std::string& path) {
    static const Setters<CmdObjValues> setters{
        {"Cmd", [](CmdObjValues& t, const OJson& v, const std::string& p) { t.cmd = readText(v, p); }},
        {"DocPath", [](CmdObjValues& t, const OJson& v, const std::string& p) { t.docPath = readText(v, p); }},
    };
    CmdObjValues values;
    applyMembers(values, v, path, setters);
    return CmdObj(values.cmd, values.docPath);
}

std::shared_ptr<Config> readConfig(const OJson& v, const std::string& path) {
    static const Setters<Config> setters{
        {"Timing_Duration", [](Config& c, const OJson& v, const std::string& p) { c.setTiming_Duration(readInt(v, p)); }},
        {"Timing_Down", [](Config& c, const OJson& v, const std::string& p) { c.setTiming_Down(readBool(v, p)); }},
        {"bTiming_OnePage", [](Config& c, const OJson& v, const std::string& p) { c.setbTiming_OnePage(readBool(v, p)); }},
        {"Timing_Files", [](Config& c, const OJson& v, const std::string& p) { c.setTiming_Files(readTimingFiles(v, p)); }},
        {"HideWndWhenNoDocOpen", [](Config& c, const OJson& v, const std::string& p) { c.setHideWndWhenNoDocOpen(readBool(v, p)); }},
        {"ShowMachineTime", [](Config& c, const OJson& v, const std::string& p) { c.setShowMachineTime(readBool(v, p)); }},
        {"HideWhenZero", [](Config& c, const OJson& v, const std::string& p) { c.setHideWhenZero(readBool(v, p)); }},
        {"HideBeforePrompt", [](Config& c, const OJson& v, const std::string& p) { c.setHideBeforePrompt(readBool(v, p)); }},
        {"NotShowPageTipInZeroTime", [](Config& c, const OJson& v, const std::string& p) { c.setNotShowPageTipInZeroTime(readBool(v, p)); }},
        {"PauseSilently", [](Config& c, const OJson& v, const std::string& p) { c.setPauseSilently(readBool(v, p)); }},
        {"NotQuitTimingSec", [](Config& c, const OJson& v, const std::string& p) { c.setNotQuitTimingSec(readInt(v, p)); }},
        {"Prompt1", [](Config& c, const OJson& v, const std::string& p) { c.setPrompt1(readPromptSettings(v, p)); }},
        {"Prompt2", [](Config& c, const OJson& v, const std::string& p) { c.setPrompt2(readPromptSettings(v, p)); }},
        {"ExitPresentationWhenTimingUp", [](Config& c, const OJson& v, const std::string& p) { c.setExitPresentationWhenTimingUp(readBool(v, p)); }},
        {"BlackScreenWhenTimingUp", [](Config& c, const OJson& v, const std::string& p) { c.setBlackScreenWhenTimingUp(readBool(v, p)); }},
        {"BlinkPromptWhenTimingUp", [](Config& c, const OJson& v, const std::string& p) { c.setBlinkPromptWhenTimingUp(readBool(v, p)); }},
        {"BlinkWndTimingUp", [](Config& c, const OJson& v, const std::string& p) { c.setBlinkWndTimingUp(readBool(v, p)); }},
        {"BlinkTextTimingUp", [](Config& c, const OJson& v, const std::string& p) { c.setBlinkTextTimingUp(readBool(v, p)); }},
        {"PlayEndMusicWhenTimingUp", [](Config& c, const OJson& v, const std::string& p) { c.setPlayEndMusicWhenTimingUp(readBool(v, p)); }},
        {"EndMusicMusicFile", [](Config& c, const OJson& v, const std::string& p) { c.setEndMusicMusicFile(readText(v, p)); }},
        {"ShowExClockWnd", [](Config& c, const OJson& v, const std::string& p) { c.setShowExClockWnd(readBool(v, p)); }},
        {"WndForeColor", [](Config& c, const OJson& v, const std::string& p) { c.setWndForeColor(readText(v, p)); }},
        {"WndBackColor", [](Config& c, const OJson& v, const std::string& p) { c.setWndBackColor(readText(v, p)); }},
        {"AlertForeColor", [](Config& c, const OJson& v, const std::string& p) { c.setAlertForeColor(readText(v, p)); }},
        {"AlertBackColor", [](Config& c, const OJson& v, const std::string& p) { c.setAlertBackColor(readText(v, p)); }},
        {"BlinkBackColor", [](Config& c, const OJson& v, const std::string& p) { c.setBlinkBackColor(readText(v, p)); }},
        {"WndRect", [](Config& c, const OJson& v, const std::string& p) { c.setWndRect(readConfigRect(v, p)); }},
        {"WndExRect", [](Config& c, const OJson& v, const std::string& p) { c.setWndExRect(readConfigRect(v, p)); }},
        {"BlinkShowMS", [](Config& c, const OJson& v, const std::string& p) { c.setBlinkShowMS(readInt(v, p)); }},
        {"BlinkHideMS", [](Config& c, const OJson& v, const std::string& p) { c.setBlinkHideMS(readInt(v, p)); }},
        {"FixedFont", [](Config& c, const OJson& v, const std::string& p) { c.setFixedFont(readBool(v, p)); }},
        {"FixedWnd", [](Config& c, const OJson& v, const std::string& p) { c.setFixedWnd(readBool(v, p)); }},
        {"bgOpacity", [](Config& c, const OJson& v, const std::string& p) { c.setbgOpacity(readInt(v, p)); }},
        {"BlinkStyle", [](Config& c, const OJson& v, const std::string& p) { c.setBlinkStyle(readInt(v, p)); }},
        {"fgOpacity", [](Config& c, const OJson& v, const std::string& p) { c.setfgOpacity(readInt(v, p)); }},
        {"OverTimePrefix", [](Config& c, const OJson& v, const std::string& p) { c.setOverTimePrefix(readText(v, p)); }},
        {"BackgroundTransparent", [](Config& c, const OJson& v, const std::string& p) { c.setBackgroundTransparent(readBool(v, p)); }},
        {"WndShowFont", [](Config& c, const OJson& v, const std::string& p) { c.setWndShowFont(readFontData(v, p)); }},
        {"WndShape", [](Config& c, const OJson& v, const std::string& p) { c.setWndShape(readInt(v, p)); }},
        {"PageShowStyle", [](Config& c, const OJson& v, const std::string& p) { c.setPageShowStyle(readInt(v, p)); }},
        {"PageInfoFont", [](Config& c, const OJson& v, const std::string& p) { c.setPageInfoFont(readFontData(v, p)); }},
        {"PageInfoWidth", [](Config& c, const OJson& v, const std::string& p) { c.setPageInfoWidth(readInt(v, p)); }},
        {"PageInfoHeight", [](Config& c, const OJson& v, const std::string& p) { c.setPageInfoHeight(readInt(v, p)); }},
        {"PageShowWhere", [](Config& c, const OJson& v, const std::string& p) { c.setPageShowWhere(readInt(v, p)); }},
        {"EnablePageInfo", [](Config& c, const OJson& v, const std::string& p) { c.setEnablePageInfo(readBool(v, p)); }},
        {"PlayEndMusicSeconds", [](Config& c, const OJson& v, const std::string& p) { c.setPlayEndMusicSeconds(readInt(v, p)); }},
        {"EnabelManualCtrol", [](Config& c, const OJson& v, const std::string& p) { c.setEnabelManualCtrol(readBool(v, p)); }},
        {"cleanManualCtrol", [](Config& c, const OJson& v, const std::string& p) { c.setcleanManualCtrol(readBool(v, p)); }},
        {"EnableManualStartStop", [](Config& c, const OJson& v, const std::string& p) { c.setEnableManualStartStop(readBool(v, p)); }},
        {"StartStopKey", [](Config& c, const OJson& v, const std::string& p) { c.setStartStopKey(readText(v, p)); }},
        {"EnablePauseToggle", [](Config& c, const OJson& v, const std::string& p) { c.setEnablePauseToggle(readBool(v, p)); }},
        {"ToggleKey", [](Config& c, const OJson& v, const std::string& p) { c.setToggleKey(readText(v, p)); }},
        {"EnableReset", [](Config& c, const OJson& v, const std::string& p) { c.setEnableReset(readBool(v, p)); }},
        {"ResetKey", [](Config& c, const OJson& v, const std::string& p) { c.setResetKey(readText(v, p)); }},
        {"EnableIntoMenu", [](Config& c, const OJson& v, const std::string& p) { c.setEnableIntoMenu(readBool(v, p)); }},
        {"NetIP", [](Config& c, const OJson& v, const std::string& p) { c.setNetIP(readText(v, p)); }},
        {"NetPort", [](Config& c, const OJson& v, const std::string& p) { c.setNetPort(readInt(v, p)); }},
        {"UseVitualNet", [](Config& c, const OJson& v, const std::string& p) { c.setUseVitualNet(readBool(v, p)); }},
        {"AutoRunWebServer", [](Config& c, const OJson& v, const std::string& p) { c.setAutoRunWebServer(readBool(v, p)); }},
        {"AddinState", [](Config& c, const OJson& v, const std::string& p) { c.setAddinState(readBool(v, p)); }},
        {"LanguageSel", [](Config& c, const OJson& v, const std::string& p) { c.setLanguageSel(readText(v, p)); }},
        {"PPTAppSel", [](Config& c, const OJson& v, const std::string& p) { c.setPPTAppSel(readText(v, p)); }},
        {"ShowIntroWnd", [](Config& c, const OJson& v, const std::string& p) { c.setShowIntroWnd(readBool(v, p)); }},
        {"HelpImprove", [](Config& c, const OJson& v, const std::string& p) { c.setHelpImprove(readOptionalBool(v, p)); }},
    };
    if (v.is_null()) return nullptr;
    members(v, path);  // the kind is checked before the instance is made
    auto config = std::make_shared<Config>();
    applyMembers(*config, v, path, setters);
    return config;
}

// ---- writers ----

OJson text(const QString& s) {
    if (s.isNull()) return OJson(nullptr);
    return OJson(s.toStdString());
}

OJson optionalBool(std::optional<bool> v) { return v ? OJson(*v) : OJson(nullptr); }

OJson number(double v, const char* key) {
    if (!std::isfinite(v)) fail(std::string(key) + ": a value that is not a finite number cannot be written.");
    return OJson(v);
}

OJson toJson(const PromptSettings& r) {
    OJson j = OJson::object();
    j["Enabled"] = r.Enabled();
    j["AdvanceSeconds"] = r.AdvanceSeconds();
    j["BlinkWnd"] = r.BlinkWnd();
    j["BlinkWndSecond"] = r.BlinkWndSecond();
    j["BlinkText"] = r.BlinkText();
    j["ChangePromptFontColor"] = r.ChangePromptFontColor();
    j["PromptFontColor"] = text(r.PromptFontColor());
    j["BlinkBackground"] = r.BlinkBackground();
    j["PlayMusic"] = r.PlayMusic();
    j["PlayMusicSecond"] = r.PlayMusicSecond();
    j["MusicFile"] = text(r.MusicFile());
    return j;
}

OJson toJson(const WindowRect& r) {
    OJson j = OJson::object();
    j["X"] = r.X();
    j["Y"] = r.Y();
    j["Width"] = r.Width();
    j["Height"] = r.Height();
    return j;
}

OJson toJson(const FontData& r) {
    OJson j = OJson::object();
    j["FontFamily"] = text(r.FontFamily());
    j["FontSize"] = number(r.FontSize(), "FontSize");
    j["FontWeight"] = r.FontWeight();
    j["IsItalic"] = r.IsItalic();
    j["IsUnderline"] = r.IsUnderline();
    return j;
}

OJson toJson(const TimingFilesCfg& r) {
    OJson j = OJson::object();
    j["IsSelected"] = r.IsSelected();
    j["FileTitle"] = text(r.FileTitle());
    j["Timing_Duration"] = r.Timing_Duration();
    j["bTiming_Down"] = r.bTiming_Down();
    j["bTiming_OnePage"] = r.bTiming_OnePage();
    j["DocPath"] = text(r.DocPath());
    return j;
}

OJson toJson(const QList<TimingFilesCfgPtr>& entries) {
    OJson j = OJson::array();
    for (const auto& entry : entries) j.push_back(toJson(*entry));
    return j;
}

OJson toJson(const TimingFilesList& list) { return toJson(list.snapshot()); }

// The list of a Config, taken under its lock so that no change is half seen.
QList<TimingFilesCfgPtr> listOf(const Config& c) {
    std::lock_guard lock(c.Timing_FilesLock);
    return c.Timing_Files()->snapshot();
}

OJson toJson(const Config& c) {
    OJson j = OJson::object();
    j["Timing_Duration"] = c.Timing_Duration();
    j["Timing_Down"] = c.Timing_Down();
    j["bTiming_OnePage"] = c.bTiming_OnePage();
    j["Timing_Files"] = toJson(listOf(c));
    j["HideWndWhenNoDocOpen"] = c.HideWndWhenNoDocOpen();
    j["ShowMachineTime"] = c.ShowMachineTime();
    j["HideWhenZero"] = c.HideWhenZero();
    j["HideBeforePrompt"] = c.HideBeforePrompt();
    j["NotShowPageTipInZeroTime"] = c.NotShowPageTipInZeroTime();
    j["PauseSilently"] = c.PauseSilently();
    j["NotQuitTimingSec"] = c.NotQuitTimingSec();
    j["Prompt1"] = toJson(*c.Prompt1());
    j["Prompt2"] = toJson(*c.Prompt2());
    j["ExitPresentationWhenTimingUp"] = c.ExitPresentationWhenTimingUp();
    j["BlackScreenWhenTimingUp"] = c.BlackScreenWhenTimingUp();
    j["BlinkPromptWhenTimingUp"] = c.BlinkPromptWhenTimingUp();
    j["BlinkWndTimingUp"] = c.BlinkWndTimingUp();
    j["BlinkTextTimingUp"] = c.BlinkTextTimingUp();
    j["PlayEndMusicWhenTimingUp"] = c.PlayEndMusicWhenTimingUp();
    j["EndMusicMusicFile"] = text(c.EndMusicMusicFile());
    j["ShowExClockWnd"] = c.ShowExClockWnd();
    j["WndForeColor"] = text(c.WndForeColor());
    j["WndBackColor"] = text(c.WndBackColor());
    j["AlertForeColor"] = text(c.AlertForeColor());
    j["AlertBackColor"] = text(c.AlertBackColor());
    j["BlinkBackColor"] = text(c.BlinkBackColor());
    j["WndRect"] = toJson(*c.WndRect());
    j["WndExRect"] = toJson(*c.WndExRect());
    j["BlinkShowMS"] = c.BlinkShowMS();
    j["BlinkHideMS"] = c.BlinkHideMS();
    j["FixedFont"] = c.FixedFont();
    j["FixedWnd"] = c.FixedWnd();
    j["bgOpacity"] = c.bgOpacity();
    j["BlinkStyle"] = c.BlinkStyle();
    j["fgOpacity"] = c.fgOpacity();
    j["OverTimePrefix"] = text(c.OverTimePrefix());
    j["BackgroundTransparent"] = c.BackgroundTransparent();
    j["WndShowFont"] = toJson(*c.WndShowFont());
    j["WndShape"] = c.WndShape();
    j["PageShowStyle"] = c.PageShowStyle();
    j["PageInfoFont"] = toJson(*c.PageInfoFont());
    j["PageInfoWidth"] = c.PageInfoWidth();
    j["PageInfoHeight"] = c.PageInfoHeight();
    j["PageShowWhere"] = c.PageShowWhere();
    j["EnablePageInfo"] = c.EnablePageInfo();
    j["PlayEndMusicSeconds"] = c.PlayEndMusicSeconds();
    j["EnabelManualCtrol"] = c.EnabelManualCtrol();
    j["cleanManualCtrol"] = c.cleanManualCtrol();
    j["EnableManualStartStop"] = c.EnableManualStartStop();
    j["StartStopKey"] = text(c.StartStopKey());
    j["EnablePauseToggle"] = c.EnablePauseToggle();
    j["ToggleKey"] = text(c.ToggleKey());
    j["EnableReset"] = c.EnableReset();
    j["ResetKey"] = text(c.ResetKey());
    j["EnableIntoMenu"] = c.EnableIntoMenu();
    j["NetIP"] = text(c.NetIP());
    j["NetPort"] = c.NetPort();
    j["UseVitualNet"] = c.UseVitualNet();
    j["AutoRunWebServer"] = c.AutoRunWebServer();
    j["AddinState"] = c.AddinState();
    j["LanguageSel"] = text(c.LanguageSel());
    j["PPTAppSel"] = text(c.PPTAppSel());
    j["ShowIntroWnd"] = c.ShowIntroWnd();
    j["HelpImprove"] = optionalBool(c.HelpImprove());
    return j;
}

OJson toJson(const RECT& r) {
    OJson j = OJson::object();
    j["Left"] = r.Left;
    j["Top"] = r.Top;
    j["Right"] = r.Right;
    j["Bottom"] = r.Bottom;
    return j;
}

OJson toJson(const WndInfo& w) {
    OJson j = OJson::object();
    j["WndH"] = w.WndH;
    j["ParentWndH"] = w.ParentWndH;
    j["PID"] = w.PID;
    j["BundleID"] = text(w.BundleID);
    j["Layer"] = w.Layer ? OJson(*w.Layer) : OJson(nullptr);
    j["AppName"] = text(w.AppName);
    j["AppPath"] = text(w.AppPath);
    j["DocPath"] = text(w.DocPath);
    j["WndTitle"] = text(w.WndTitle);
    j["WndTitleActual"] = text(w.WndTitleActual);
    j["IsFullScreen"] = w.IsFullScreen;
    j["WndRect"] = toJson(w.WndRect);
    j["AddiInfos"] = text(w.AddiInfos);
    return j;
}

OJson toJson(const PPTStatus& s) {
    OJson j = OJson::object();
    j["DocPath"] = text(s.DocPath);
    j["IsPlaying"] = s.IsPlaying;
    j["CurrentPage"] = s.CurrentPage;
    j["TotalPage"] = s.TotalPage;
    j["IsRunning"] = s.IsRunning;
    j["ResultMessage"] = text(s.ResultMessage);
    return j;
}

OJson toJson(const CmdObj& c) {
    OJson j = OJson::object();
    j["Cmd"] = text(c.Cmd());
    j["DocPath"] = text(c.DocPath());
    return j;
}

OJson toJson(const CmdClass_SlideChange& c) {
    OJson j = OJson::object();
    j["Cmd"] = text(c.Cmd);
    j["CurrentApp"] = c.CurrentApp;
    j["CurrentPage"] = c.CurrentPage;
    j["TotalPage"] = c.TotalPage;
    j["DocPath"] = text(c.DocPath);
    return j;
}

// Indented text; besides the non-ASCII characters, the characters that are sensitive in
// HTML are written as \u escapes inside strings, so a text can be embedded in a page.
QString write(const OJson& j) {
    const std::string dumped = j.dump(2, ' ', true, OJson::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size() + 16);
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

template <typename T, typename Read>
std::optional<T> readValue(QByteArrayView utf8, Read read) {
    const OJson doc = parse(utf8);
    if (doc.is_null()) return std::nullopt;
    return read(doc, std::string("$"));
}

}  // namespace

const TQJsonContext& TQJsonContext::Default() {
    static const TQJsonContext context;
    return context;
}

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
    keys.sort();
    OJson j = OJson::object();
    for (const auto& key : keys) j[key.toStdString()] = text(value.value(key));
    return write(j);
}
QString TQJsonContext::Serialize(const WndInfo& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const RECT& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const PPTStatus& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const CmdObj& value) const { return write(toJson(value)); }
QString TQJsonContext::Serialize(const CmdClass_SlideChange& value) const { return write(toJson(value)); }

std::shared_ptr<Config> TQJsonContext::DeserializeConfig(QByteArrayView utf8) const { return readConfig(parse(utf8), "$"); }
std::shared_ptr<PromptSettings> TQJsonContext::DeserializePromptSettings(QByteArrayView utf8) const {
    return readPromptSettings(parse(utf8), "$");
}
std::shared_ptr<WindowRect> TQJsonContext::DeserializeWindowRect(QByteArrayView utf8) const {
    return readWindowRect(parse(utf8), "$");
}
std::shared_ptr<FontData> TQJsonContext::DeserializeFontData(QByteArrayView utf8) const { return readFontData(parse(utf8), "$"); }
std::shared_ptr<TimingFilesCfg> TQJsonContext::DeserializeTimingFilesCfg(QByteArrayView utf8) const {
    return readTimingFilesCfg(parse(utf8), "$");
}
std::shared_ptr<TimingFilesList> TQJsonContext::DeserializeTimingFiles(QByteArrayView utf8) const {
    return readTimingFiles(parse(utf8), "$");
}

std::optional<QHash<QString, QString>> TQJsonContext::DeserializeDictionary(QByteArrayView utf8) const {
    return readValue<QHash<QString, QString>>(utf8, [](const OJson& doc, const std::string& path) {
        QHash<QString, QString> table;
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
            if (!element.is_null()) list.append(readWndInfo(element, at(path, index)));
            ++index;
        }
        return list;
    });
}

std::optional<WndInfo> TQJsonContext::DeserializeWndInfo(QByteArrayView utf8) const {
    return readValue<WndInfo>(utf8, readWndInfo);
}
std::optional<RECT> TQJsonContext::DeserializeRECT(QByteArrayView utf8) const { return readValue<RECT>(utf8, readRECT); }
std::optional<PPTStatus> TQJsonContext::DeserializePPTStatus(QByteArrayView utf8) const {
    return readValue<PPTStatus>(utf8, readPPTStatus);
}
std::optional<CmdObj> TQJsonContext::DeserializeCmdObj(QByteArrayView utf8) const { return readValue<CmdObj>(utf8, readCmdObj); }
std::optional<CmdClass_SlideChange> TQJsonContext::DeserializeSlideChange(QByteArrayView utf8) const {
    return readValue<CmdClass_SlideChange>(utf8, readSlideChange);
}
