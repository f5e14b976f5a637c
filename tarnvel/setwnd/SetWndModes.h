#pragma once
// The two choices the settings window offers as radio-button pairs.

#include <QMetaType>
#include <QObject>

namespace SetWndModes {
Q_NAMESPACE
// Manual control: semi-manual (the detection still starts shows) or fully manual.
enum class CleanMode { SemiManual, FullManual };
Q_ENUM_NS(CleanMode)
// Count direction of the default timing.
enum class TimingDir { Down, up };
Q_ENUM_NS(TimingDir)
}  // namespace SetWndModes

using SetWndModes::CleanMode;
using SetWndModes::TimingDir;
