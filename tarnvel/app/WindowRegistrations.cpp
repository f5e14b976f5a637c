#include "app/WindowRegistrations.h"

#include "controls/WindowRegistry.h"

namespace tv {

// Each window's area adds its line here: windows::registerWindow("Name", opener).
void registerProgramWindows() {}

}  // namespace tv
