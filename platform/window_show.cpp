// Showing top-level windows: visibility, minimize and restore (requests the desktop carries
// out or not; the window's state follows its answer), the foreground window, and the
// opacity of layered windows.
#include "platform/window_internal.h"

namespace {

// Handle number of the top-level window made foreground last, or 0 when there is none or it was
// removed.
DWORD gForeground = 0;

}  // namespace

void PlatShowStateChanged(PlatWindow& window) {
  PlatInvalidateTree(window);
  PlatWindowNotify(window, &PlatBackend::windowShowState);
}

// Walks up through the parents until it reaches a top-level window. If a parent record is missing,
// the window counts as not shown.
bool PlatWindowShown(const PlatWindow& window) {
  const PlatWindow* w = &window;
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!w->parent) return true;
    w = PlatWindowGetNumber(w->parent);
  }
  return false;
}

BOOL IsWindowVisible(HWND handle) {
  PlatWindow* window = PlatWindowGet(handle);
  return window && PlatWindowShown(*window);
}

// Follows the desktop's answer, not ShowWindow's request: right after SW_MINIMIZE this can still
// be false.
BOOL IsIconic(HWND handle) {
  PlatWindow* window = PlatWindowGet(handle);
  return window && window->minimized;
}

BOOL ShowWindow(HWND handle, int command) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window) return FALSE;
  BOOL wasVisible = (window->style & WS_VISIBLE) != 0;
  // For another process's window, any command but hide or minimize asks the backend to restore it.
  // The proxy's style never changes.
  if (window->foreign) {
    const PlatBackend& backend = PlatBackendGet();
    if (command != SW_HIDE && command != SW_MINIMIZE && backend.foreignRestore) backend.foreignRestore(window->foreignId);
    return wasVisible;
  }
  // Minimizing and restoring are requests to the desktop; the window's state follows the
  // desktop's answer (PlatWindowIconicChanged), which may never come.
  bool minimize = (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) && !window->parent;
  bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
  bool show = command != SW_HIDE;
  // Worked out before WM_SHOWWINDOW is sent. For example, SW_MINIMIZE on a visible window that is
  // not minimized counts as a change even though its visibility stays the same.
  bool changed = wasVisible != show || (minimize && !window->minimized) ||
                 (restore && (window->minimized || window->iconifyAsked));
  if (show != (bool)wasVisible) SendMessageA(handle, WM_SHOWWINDOW, show, 0);
  // The WM_SHOWWINDOW handler may destroy the window, so the record is looked up again before it
  // is written.
  if (!(window = PlatWindowGet(handle))) return wasVisible;
  window->style = show ? window->style | WS_VISIBLE : window->style & ~WS_VISIBLE;
  if (minimize) window->iconifyAsked = true;
  if (restore) window->iconifyAsked = false;
  if (changed) PlatShowStateChanged(*window);
  return wasVisible;
}

// iconifyAsked takes the desktop's answer even when `minimized` already matches it. Only a restore
// repaints.
void PlatWindowIconicChanged(PlatWindow& top, bool iconic) {
  top.iconifyAsked = iconic;
  if (top.minimized == iconic) return;
  top.minimized = iconic;
  top.style = iconic ? top.style | WS_MINIMIZE : top.style & ~WS_MINIMIZE;
  if (!iconic) PlatInvalidateTree(top);
}

BOOL SetForegroundWindow(HWND handle) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window) return FALSE;
  const PlatBackend& backend = PlatBackendGet();
  if (window->foreign) {
    if (backend.foreignActivate) backend.foreignActivate(window->foreignId);
    return TRUE;
  }
  // The foreground is always the top-level window that holds the one asked for.
  PlatWindow* top = PlatWindowTopLevel(window);
  gForeground = top->handle;
  PlatWindowNotify(*top, &PlatBackend::windowActivate);
  return TRUE;
}

HWND GetForegroundWindow(void) { return PlatHandleFromNumber<HWND>(gForeground); }

BOOL SetLayeredWindowAttributes(HWND handle, COLORREF, BYTE alpha, DWORD flags) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window || window->foreign || !(window->exStyle & WS_EX_LAYERED)) return FALSE;
  // Colour keys are not supported: no window of ours asks for one.
  if (flags & LWA_COLORKEY) return FALSE;
  // Without LWA_ALPHA nothing changes, yet the call still succeeds.
  if (flags & LWA_ALPHA) {
    window->alpha = alpha;
    window->alphaSet = true;
    PlatWindowNotify(*window, &PlatBackend::windowOpacity);
  }
  return TRUE;
}

void PlatForegroundRemoveWindow(DWORD window) {
  if (gForeground == window) gForeground = 0;
}
