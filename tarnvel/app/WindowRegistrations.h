#pragma once
// Registers the opener of every window that other areas open by name (controls/WindowRegistry.h).

namespace tv {
void registerProgramWindows();
}
