/*
 * Translates between X keysyms and hook key codes, in both directions and without state. Function
 * keys, letters and digits are moved by their offset in a run, which relies on the codes in keys::
 * being consecutive there; the rest go through a switch. The directions are not exact mirrors,
 * since several keysyms can share one hook code. A new key needs an entry in both functions to be
 * both recognised and simulated.
 */
#include "X11Keys.h"

#include "platform/KeyCodes.h"

#include <X11/keysym.h>

namespace tv::x11 {

quint16 codeForKeysym(unsigned long sym) {
    // XK_F3 is 2 above XK_F1, so it becomes keys::F1 + 2.
    if (sym >= XK_F1 && sym <= XK_F12) return quint16(keys::F1 + (sym - XK_F1));
    if (sym >= XK_a && sym <= XK_z) return quint16(keys::A + (sym - XK_a));
    // Both cases name the same key: XK_c and XK_C each give keys::A + 2.
    if (sym >= XK_A && sym <= XK_Z) return quint16(keys::A + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return quint16(keys::Digit0 + (sym - XK_0));
    switch (sym) {
    case XK_BackSpace: return keys::Backspace;
    case XK_Tab: return keys::Tab;
    case XK_Return: return keys::Enter;
    // The keypad's Enter merges with the main one, so the way back yields only XK_Return.
    case XK_KP_Enter: return keys::Enter;
    case XK_Escape: return keys::Escape;
    case XK_space: return keys::Space;
    case XK_Shift_L: return keys::LeftShift;
    case XK_Shift_R: return keys::RightShift;
    case XK_Control_L: return keys::LeftControl;
    case XK_Control_R: return keys::RightControl;
    case XK_Alt_L: return keys::LeftAlt;
    case XK_Alt_R: return keys::RightAlt;
    case XK_Super_L: return keys::LeftMeta;
    case XK_Meta_L: return keys::LeftMeta;
    case XK_Super_R: return keys::RightMeta;
    case XK_Meta_R: return keys::RightMeta;
    default: return keys::Undefined;
    }
}

// Returns how many entries of out were filled, in order of preference; the others are left
// untouched, and 0 means the code is unknown.
int keysymsForCode(quint16 code, unsigned long out[2]) {
    if (code >= keys::F1 && code <= keys::F12) {
        out[0] = XK_F1 + (code - keys::F1);
        return 1;
    }
    if (code >= keys::A && code <= keys::Z) {
        // The lower-case keysym is the one a letter key carries without Shift.
        out[0] = XK_a + (code - keys::A);
        return 1;
    }
    if (code >= keys::Digit0 && code <= keys::Digit0 + 9) {
        out[0] = XK_0 + (code - keys::Digit0);
        return 1;
    }
    switch (code) {
    case keys::Backspace: out[0] = XK_BackSpace; return 1;
    case keys::Tab: out[0] = XK_Tab; return 1;
    case keys::Enter: out[0] = XK_Return; return 1;
    case keys::Escape: out[0] = XK_Escape; return 1;
    case keys::Space: out[0] = XK_space; return 1;
    case keys::LeftShift: out[0] = XK_Shift_L; return 1;
    case keys::RightShift: out[0] = XK_Shift_R; return 1;
    case keys::LeftControl: out[0] = XK_Control_L; return 1;
    case keys::RightControl: out[0] = XK_Control_R; return 1;
    case keys::LeftAlt: out[0] = XK_Alt_L; return 1;
    case keys::RightAlt: out[0] = XK_Alt_R; return 1;
    // Left Meta may be mapped as Super or as Meta, so both are offered, Super first.
    case keys::LeftMeta: out[0] = XK_Super_L; out[1] = XK_Meta_L; return 2;
    case keys::RightMeta: out[0] = XK_Super_R; out[1] = XK_Meta_R; return 2;
    default: return 0;
    }
}

}  // namespace tv::x11
