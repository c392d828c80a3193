// FindWindowA: the search by class and title among our top-level windows, then by title
// among other programs' windows on the desktop. Another program's window is known here by
// a proxy record (foreign) that holds only its title and the backend's id for it; ShowWindow
// and SetForegroundWindow on it ask the backend to restore and activate it.
#include <strings.h>

#include "platform/window_internal.h"

HWND PlatForeignWindow(unsigned long foreignId, const char* title) {
  DWORD found = 0;
  PlatHandleForEach(PlatWindows(), [&](DWORD number, PlatWindow& w) {
    if (w.foreign && w.foreignId == foreignId) found = number;
  });
  if (found) return PlatHandleFromNumber<HWND>(found);
  auto window = std::make_unique<PlatWindow>();
  window->foreign = true;
  window->foreignId = foreignId;
  window->text = title ? title : "";
  window->style = WS_VISIBLE;
  PlatWindow* record = window.get();
  DWORD number = PlatHandleAdd(PlatWindows(), std::move(window));
  record->handle = number;
  return PlatHandleFromNumber<HWND>(number);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  const PlatBackend& backend = PlatBackendGet();
  for (DWORD number : PlatTopLevelWindows()) {
    PlatWindow* w = PlatWindowGetNumber(number);
    if (className && strcasecmp(w->className.c_str(), className) != 0) continue;
    if (windowName && w->text != windowName) continue;
    return PlatHandleFromNumber<HWND>(number);
  }
  // Another process's window: only a title is known of it.
  if (!windowName || !backend.findForeign) return nullptr;
  unsigned long id = backend.findForeign(windowName);
  return id ? PlatForeignWindow(id, windowName) : nullptr;
}
