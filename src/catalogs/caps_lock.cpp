#include "catalogs/caps_lock.h"

#include <mutex>

#include "data/catsat_readers.h"

#ifdef NORAVIK_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace noravik::catalogs {

bool xkbCapsLockOn() {
#ifdef NORAVIK_HAVE_X11
  // One connection for the run, opened on first use; the readers may ask from any thread.
  static std::mutex mutex;
  static Display* display = nullptr;
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (!tried) {
    tried = true;
    display = XOpenDisplay(nullptr);
  }
  if (!display) return false;
  XkbStateRec state{};
  return XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
#else
  return false;
#endif
}

void installCapsLockProbe() {
  data::setCapsLockProbe(&xkbCapsLockOn);
}

}  // namespace noravik::catalogs
