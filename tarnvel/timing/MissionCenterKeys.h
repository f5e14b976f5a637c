#pragma once
// Wiring of the global hot-key hook to the timing engine, and the choice a hot key makes.

#include "platform/HookService.h"

#include <QtGlobal>

#include <functional>
#include <vector>

class Config;
class MissionCenter;

namespace tv {

// What a key press does under the settings (after the second instance's chord).
enum class HotKeyAction { None, StartStop, Pause, Reset };

// The first of the start/stop (fully manual only), pause and reset keys that the key
// matches; None when manual control is off. An unknown name matches no key and logs
// nothing here (this runs for every key typed).
HotKeyAction hotKeyActionFor(const Config& config, quint16 keyCode);

// Checks the three hot-key names of the settings (when they are read or changed): each
// unknown name ("F13") is logged as a Warning once per process. The count of unknown names.
int checkHotKeyNames(const Config& config);

// The codes of the hot keys that act under the settings (none with manual control off),
// each once.
std::vector<quint16> hotKeysInUse(const Config& config);

// While a show is timed, the hot keys that act are the program's alone: `take` hands them
// to the hook service (HookService::setExclusiveKeys), so the window in front (the slide
// show) does not receive them; outside a show it hands an empty list and they are only
// watched. Follows the engine's timing state and the key settings, on the UI thread.
void takeHotKeysDuringShows(MissionCenter& engine, std::function<void(std::vector<quint16>)> take);

// The handlers the application gives its HookService: key presses go to
// MissionCenter::OnKeyPressed, key releases remove the key from the engine's held keys.
// Both do nothing while no engine exists.
HookService::Handlers missionCenterHookHandlers();

}  // namespace tv
