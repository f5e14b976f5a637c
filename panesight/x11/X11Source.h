// The X11 window source beyond the portable interface, for tests and tools.
#pragma once

#include <chrono>
#include <memory>

#include "WindowSource.h"

namespace panesight::x11 {

// A source that reads the whole desktop afresh on every call, as a full pass
// without the kept window list would (the list the library keeps is compared
// against it).
std::unique_ptr<WindowSource> makeUncachedSource();

// How long the library keeps listening to the X server's events with no call
// coming (3 s unless set).
void setIdleLimit(std::chrono::milliseconds limit);

} // namespace panesight::x11
