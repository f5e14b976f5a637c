#pragma once
// The signal a second program instance gives the running one before it exits.

namespace tv {

// Presses left shift, right shift and F5, then releases left shift, right shift and F5,
// through the input simulator. The keys have reached the display server when it returns.
// Never throws; false when the chord could not be sent.
bool sendSecondInstanceSignal();

}  // namespace tv
