#include "SecondInstance.h"

#include "platform/InputSimulator.h"
#include "platform/KeyCodes.h"

namespace tv {

bool sendSecondInstanceSignal() {
    try {
        auto sim = createInputSimulator();
        sim->keyPress(keys::LeftShift);
        sim->keyPress(keys::RightShift);
        sim->keyPress(keys::F5);
        sim->keyRelease(keys::LeftShift);
        sim->keyRelease(keys::RightShift);
        sim->keyRelease(keys::F5);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tv
