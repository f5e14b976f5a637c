#pragma once
// Translation between X keysyms and the hook's key codes (keysyms as unsigned long,
// so that this header does not pull the X headers into Qt code).

#include <QtGlobal>

namespace tv::x11 {

// The hook code of a keysym (as found at the first level of a key); 0 for keys without one.
quint16 codeForKeysym(unsigned long keysym);

// The keysyms that produce a hook code, best first (e.g. Super_L before Meta_L); empty list ends with NoSymbol.
// Returns the number of entries written to out (at most 2).
int keysymsForCode(quint16 code, unsigned long out[2]);

}  // namespace tv::x11
