#pragma once
// Every setting of Config and of its nested records, declared once. Each row gives:
//   accessor   the C++ name of the getter (the setter is set<accessor>)
//   stored     the JSON key in the settings file, also the change name raised
//   type       the value type (records and the list are shared pointers)
//   default    the value of a new instance
//   rule       what a value coming in must satisfy (tv::rule, RecordSupport.h)
//   copy       how CopyTo treats it: set (through the target's setter), ifNonNegative
//              (only a value of 0 or more), into (into the target's own record), list
//              (entries copied under the target's lock), skip (not copied)
//   access     gen (getter and setter generated), ownGet / ownSet / own (the getter,
//              the setter or both are written by hand in the record's .cpp)
// Row order is the order of the keys in the JSON text and of CopyTo.
// From the rows come the accessors and stored values, Key and its names, the JSON
// reader and writer, CopyTo and the settings window's bindings.

#include "settings/RecordSupport.h"

#include <QString>

#include <memory>
#include <optional>

class PromptSettings;
class FontData;
class WindowRect;
class TimingFilesCfg;
class TimingFilesList;

using OptBool = std::optional<bool>;
using PromptPtr = std::shared_ptr<PromptSettings>;
using FontPtr = std::shared_ptr<FontData>;
using RectPtr = std::shared_ptr<WindowRect>;
using FilesPtr = std::shared_ptr<TimingFilesList>;

// The longest duration the time picker offers: 99:59:59.
inline constexpr int kMaxDurationSeconds = 99 * 3600 + 59 * 60 + 59;

namespace tv {
// The font sizes the font dialog offers, in pixels. "08:00" at 2000 is about 6,600 pixels
// wide and 2,400 high, as much as an 8K screen holds; a larger font only cuts the time off,
// and far larger ones give glyphs no font engine draws (empty boxes).
inline constexpr int kMinClockFontSize = 8;
inline constexpr int kMaxClockFontSize = 2000;
}  // namespace tv

#define TV_CONFIG_SETTINGS(ROW)                                                                                    \
    ROW(Timing_Duration, "Timing_Duration", int, 480, orDefault(0, kMaxDurationSeconds), set, gen)                   \
    ROW(Timing_Down, "Timing_Down", bool, true, none, set, gen)                                                      \
    ROW(bTiming_OnePage, "bTiming_OnePage", bool, false, none, set, gen)                                             \
    ROW(Timing_Files, "Timing_Files", FilesPtr, std::make_shared<TimingFilesList>(), none, list, own)               \
    ROW(HideWndWhenNoDocOpen, "HideWndWhenNoDocOpen", bool, false, none, set, gen)                                   \
    ROW(ShowMachineTime, "ShowMachineTime", bool, false, none, set, gen)                                             \
    ROW(HideWhenZero, "HideWhenZero", bool, true, none, set, gen)                                                    \
    ROW(HideBeforePrompt, "HideBeforePrompt", bool, false, none, set, gen)                                           \
    ROW(NotShowPageTipInZeroTime, "NotShowPageTipInZeroTime", bool, true, none, set, gen)                            \
    ROW(PauseSilently, "PauseSilently", bool, false, none, set, gen)                                                 \
    ROW(NotQuitTimingSec, "NotQuitTimingSec", int, 0, atLeast(0), set, gen)                                          \
    ROW(Prompt1, "Prompt1", PromptPtr, std::make_shared<PromptSettings>(300), none, into, gen)                       \
    ROW(Prompt2, "Prompt2", PromptPtr, std::make_shared<PromptSettings>(), none, into, gen)                          \
    ROW(ExitPresentationWhenTimingUp, "ExitPresentationWhenTimingUp", bool, false, none, set, ownSet)                \
    ROW(BlackScreenWhenTimingUp, "BlackScreenWhenTimingUp", bool, false, none, set, ownSet)                          \
    ROW(BlinkPromptWhenTimingUp, "BlinkPromptWhenTimingUp", bool, false, none, set, gen)                             \
    ROW(BlinkWndTimingUp, "BlinkWndTimingUp", bool, false, none, set, gen)                                           \
    ROW(BlinkTextTimingUp, "BlinkTextTimingUp", bool, true, none, set, gen)                                          \
    ROW(PlayEndMusicWhenTimingUp, "PlayEndMusicWhenTimingUp", bool, false, none, set, gen)                           \
    ROW(EndMusicMusicFile, "EndMusicMusicFile", QString, QStringLiteral(""), none, set, gen)                         \
    ROW(ShowExClockWnd, "ShowExClockWnd", bool, true, none, set, gen)                                                \
    ROW(WndForeColor, "WndForeColor", QString, QStringLiteral("#FAFCFF"), color, set, gen)                           \
    ROW(WndBackColor, "WndBackColor", QString, QStringLiteral("#1A365D"), color, set, gen)                           \
    ROW(AlertForeColor, "AlertForeColor", QString, QStringLiteral("#FFF5F5"), color, set, gen)                       \
    ROW(AlertBackColor, "AlertBackColor", QString, QStringLiteral("#C0392B"), color, set, gen)                       \
    ROW(BlinkBackColor, "BlinkBackColor", QString, QStringLiteral("#FF9500"), color, set, gen)                       \
    ROW(WndRect, "WndRect", RectPtr, WindowRect::clockDefault(), none, into, own)                                    \
    ROW(WndExRect, "WndExRect", RectPtr, WindowRect::clockDefault(), none, into, ownSet)                             \
    ROW(BlinkShowMS, "BlinkShowMS", int, 500, atLeast(100), set, gen)                                                \
    ROW(BlinkHideMS, "BlinkHideMS", int, 500, atLeast(100), set, gen)                                                \
    ROW(FixedFont, "FixedFont", bool, false, none, set, gen)                                                         \
    ROW(FixedWnd, "FixedWnd", bool, true, none, set, gen)                                                            \
    ROW(bgOpacity, "bgOpacity", int, 80, clamp(0, 100), set, ownSet)                                                 \
    ROW(BlinkStyle, "BlinkStyle", int, 0, orDefault(0, 6), set, gen)                                                 \
    ROW(fgOpacity, "fgOpacity", int, 100, clamp(0, 100), set, ownSet)                                                \
    ROW(OverTimePrefix, "OverTimePrefix", QString, QStringLiteral("-"), none, set, gen)                              \
    ROW(BackgroundTransparent, "BackgroundTransparent", bool, false, none, set, gen)                                 \
    ROW(WndShowFont, "WndShowFont", FontPtr, std::make_shared<FontData>(), none, into, gen)                          \
    ROW(WndShape, "WndShape", int, 2, orDefault(0, 4), ifNonNegative, gen)                                           \
    ROW(PageShowStyle, "PageShowStyle", int, 0, orDefault(0, 8), ifNonNegative, gen)                                 \
    ROW(PageInfoFont, "PageInfoFont", FontPtr, std::make_shared<FontData>(14), none, into, gen)                      \
    ROW(PageInfoWidth, "PageInfoWidth", int, 60, atLeast(20), set, gen)                                              \
    ROW(PageInfoHeight, "PageInfoHeight", int, 20, atLeast(20), set, gen)                                            \
    ROW(PageShowWhere, "PageShowWhere", int, 0, orDefault(0, 2), ifNonNegative, gen)                                 \
    ROW(EnablePageInfo, "EnablePageInfo", bool, false, none, set, gen)                                               \
    ROW(PlayEndMusicSeconds, "PlayEndMusicSeconds", int, 0, clamp(0, kMaxDurationSeconds), set, gen)                 \
    ROW(EnabelManualCtrol, "EnabelManualCtrol", bool, false, none, set, gen)                                         \
    ROW(cleanManualCtrol, "cleanManualCtrol", bool, false, none, set, gen)                                           \
    ROW(EnableManualStartStop, "EnableManualStartStop", bool, false, none, set, gen)                                 \
    ROW(StartStopKey, "StartStopKey", QString, QStringLiteral("F2"), functionKey, set, gen)                          \
    ROW(EnablePauseToggle, "EnablePauseToggle", bool, true, none, set, gen)                                          \
    ROW(ToggleKey, "ToggleKey", QString, QStringLiteral("F3"), functionKey, set, gen)                                \
    ROW(EnableReset, "EnableReset", bool, true, none, set, gen)                                                      \
    ROW(ResetKey, "ResetKey", QString, QStringLiteral("F4"), functionKey, set, gen)                                  \
    ROW(EnableIntoMenu, "EnableIntoMenu", bool, false, none, set, gen)                                               \
    ROW(NetIP, "NetIP", QString, QStringLiteral("127.0.0.1"), none, set, gen)                                        \
    ROW(NetPort, "NetPort", int, 58717, orDefault(1, 65535), set, gen)                                               \
    ROW(UseVitualNet, "UseVitualNet", bool, false, none, set, gen)                                                   \
    ROW(AutoRunWebServer, "AutoRunWebServer", bool, false, none, set, gen)                                           \
    ROW(AddinState, "AddinState", bool, false, none, set, gen)                                                       \
    ROW(LanguageSel, "LanguageSel", QString, QStringLiteral(""), language, set, ownGet)                              \
    ROW(PPTAppSel, "PPTAppSel", QString, QStringLiteral("System-defined default"), none, set, ownGet)                \
    ROW(ShowIntroWnd, "ShowIntroWnd", bool, true, none, set, gen)                                                    \
    ROW(HelpImprove, "HelpImprove", OptBool, std::nullopt, none, skip, gen)

#define TV_PROMPT_SETTINGS(ROW)                                                                \
    ROW(Enabled, "Enabled", bool, false, none, set, gen)                                       \
    ROW(AdvanceSeconds, "AdvanceSeconds", int, 180, clamp(0, kMaxDurationSeconds), set, gen)   \
    ROW(BlinkWnd, "BlinkWnd", bool, true, none, set, gen)                                      \
    ROW(BlinkWndSecond, "BlinkWndSecond", int, 10, clamp(0, kMaxDurationSeconds), set, gen)    \
    ROW(BlinkText, "BlinkText", bool, false, none, set, gen)                                   \
    ROW(ChangePromptFontColor, "ChangePromptFontColor", bool, false, none, set, gen)           \
    ROW(PromptFontColor, "PromptFontColor", QString, QStringLiteral("#ffffff"), color, set, gen) \
    ROW(BlinkBackground, "BlinkBackground", bool, true, none, set, gen)                        \
    ROW(PlayMusic, "PlayMusic", bool, false, none, set, gen)                                   \
    ROW(PlayMusicSecond, "PlayMusicSecond", int, 0, clamp(0, kMaxDurationSeconds), set, gen)   \
    ROW(MusicFile, "MusicFile", QString, QStringLiteral(""), none, set, gen)

#define TV_FONT_SETTINGS(ROW)                                                          \
    ROW(FontFamily, "FontFamily", QString, QStringLiteral("Arial"), none, set, gen)    \
    ROW(FontSize, "FontSize", double, 60.0, clamp(tv::kMinClockFontSize, tv::kMaxClockFontSize), set, ownSet) \
    ROW(FontWeight, "FontWeight", int, 700, clamp(100, 950), set, gen)                 \
    ROW(IsItalic, "IsItalic", bool, false, none, set, gen)                             \
    ROW(IsUnderline, "IsUnderline", bool, false, none, set, gen)

#define TV_RECT_SETTINGS(ROW)                                   \
    ROW(X, "X", int, 0, none, set, gen)                         \
    ROW(Y, "Y", int, 0, none, set, gen)                         \
    ROW(Width, "Width", int, 300, windowSide, set, gen)         \
    ROW(Height, "Height", int, 100, windowSide, set, gen)

#define TV_TIMING_FILE_SETTINGS(ROW)                                                            \
    ROW(IsSelected, "IsSelected", bool, false, none, set, gen)                                  \
    ROW(FileTitle, "FileTitle", QString, QStringLiteral(""), none, set, gen)                    \
    ROW(Timing_Duration, "Timing_Duration", int, 0, orDefault(0, kMaxDurationSeconds), set, ownSet) \
    ROW(bTiming_Down, "bTiming_Down", bool, false, none, set, gen)                              \
    ROW(bTiming_OnePage, "bTiming_OnePage", bool, false, none, set, gen)                        \
    ROW(DocPath, "DocPath", QString, QStringLiteral(""), none, set, gen)

// ---- what the rows generate inside a record's class ----

// The Key enumeration and its stored names.
#define TV_SETTING_KEY(name, stored, T, def, chk, copy, access) name,
#define TV_SETTING_STORED(name, stored, T, def, chk, copy, access) stored,

// Accessors: a getter returning the whole value, a setter that checks, compares, stores
// and raises the stored name (through the class's tvAssign).
#define TV_SETTING_ACCESSORS(name, stored, T, def, chk, copy, access) \
    TV_SETTING_GET_##access(name, T) TV_SETTING_SET_##access(name, stored, T, def, chk)
#define TV_SETTING_GET_gen(name, T) \
    T name() const { return tvGet(m_##name); }
#define TV_SETTING_GET_ownSet(name, T) TV_SETTING_GET_gen(name, T)
#define TV_SETTING_GET_ownGet(name, T) T name() const;
#define TV_SETTING_GET_own(name, T) TV_SETTING_GET_ownGet(name, T)
#define TV_SETTING_SET_gen(name, stored, T, def, chk) \
    void set##name(tv::Arg<T> value) { tvSet_##name(value); }
#define TV_SETTING_SET_ownGet(name, stored, T, def, chk) TV_SETTING_SET_gen(name, stored, T, def, chk)
#define TV_SETTING_SET_ownSet(name, stored, T, def, chk) void set##name(tv::Arg<T> value);
#define TV_SETTING_SET_own(name, stored, T, def, chk) TV_SETTING_SET_ownSet(name, stored, T, def, chk)

// The plain store of each setting (private): checks the value by the row's rule, compares,
// stores and raises. Hand-written setters add their own steps around it.
#define TV_SETTING_STORE(name, stored, T, def, chk, copy, access) \
    void tvSet_##name(tv::Arg<T> value) { tvAssign(m_##name, value, tv::rule::chk, [] { return T(def); }, stored); }

// The stored value of each setting.
#define TV_SETTING_SLOT(name, stored, T, def, chk, copy, access) \
    TV_SETTING_STORE(name, stored, T, def, chk, copy, access) tv::Slot<T> m_##name{def};

// One line of CopyTo (this -> target).
#define TV_SETTING_COPY(name, stored, T, def, chk, copy, access) TV_SETTING_COPY_##copy(name)
#define TV_SETTING_COPY_set(name) target->set##name(name());
#define TV_SETTING_COPY_ifNonNegative(name) \
    if (name() >= 0) target->set##name(name());
#define TV_SETTING_COPY_into(name) name()->CopyTo(target->name().get());
#define TV_SETTING_COPY_list(name) copyListTo(*target);
#define TV_SETTING_COPY_skip(name)

// What a record class adds to its body: Key, storedName, and the plain-value helpers.
#define TV_RECORD_SUPPORT(TABLE)                                                                            \
public:                                                                                                     \
    enum class Key { TABLE(TV_SETTING_KEY) };                                                               \
    static const char* storedName(Key key) {                                                                \
        static constexpr const char* names[] = {TABLE(TV_SETTING_STORED)};                                  \
        return names[static_cast<int>(key)];                                                                \
    }                                                                                                       \
                                                                                                            \
private:                                                                                                    \
    template <typename V>                                                                                   \
    static V tvGet(const tv::Field<V>& field) {                                                             \
        return field.get();                                                                                 \
    }                                                                                                       \
    template <typename V, typename Default>                                                                 \
    void tvAssign(tv::Field<V>& field, tv::Arg<V> value, const tv::Rule& rule, Default def, const char* key) { \
        if (field.set(tv::checked(rule, key, V(value), def()))) tvChanged(key);                            \
    }

namespace tv {
// How a setting is stored: plain values in a Field, records and the list as a shared pointer.
template <typename T>
struct SlotOf {
    using type = Field<T>;
};
template <typename R>
struct SlotOf<std::shared_ptr<R>> {
    using type = std::shared_ptr<R>;
};
template <typename T>
using Slot = typename SlotOf<T>::type;
}  // namespace tv
