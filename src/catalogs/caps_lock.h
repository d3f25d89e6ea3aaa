#pragma once

namespace noravik::catalogs {

// Whether Caps Lock is on, read from the X keyboard extension's indicators; false where the program
// does not run on X11 (Wayland, offscreen).
bool xkbCapsLockOn();

// Makes the catalog readers follow the keyboard's Caps Lock (their capitals rule).
void installCapsLockProbe();

}  // namespace noravik::catalogs
