// Geometry and z-order: a window's rectangle (its client area: no frame is drawn here) in
// screen or parent coordinates, placement with its WM_MOVE / WM_SIZE, the stacking of
// siblings and of top-level windows (top-most ones above the rest), and screen metrics.
#include <algorithm>

#include "platform/window_internal.h"

namespace {

// Compares all four edges, so placing a window exactly where it already is sends no message and
// repaints nothing.
bool PlatRectSame(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Moves and sizes, sends WM_MOVE / WM_SIZE for what changed and lets the desktop know.
void PlatWindowPlace(PlatWindow& window, const RECT& rect) {
  // The old rectangle is kept so that WM_MOVE and WM_SIZE go out only for what changed: moving a
  // 100 by 50 window 10 pixels right leaves `sized` false and sends WM_MOVE alone.
  RECT old = window.rect;
  if (PlatRectSame(old, rect)) return;
  window.rect = rect;
  bool sized = old.right - old.left != rect.right - rect.left || old.bottom - old.top != rect.bottom - rect.top;
  // Only a top-level window has a surface and a backend window; a child is only repainted. The
  // surface is resized before the backend hears of the move, so the backend sees the new size.
  if (!window.parent) {
    if (sized) PlatSurfaceResize(window);
    PlatWindowNotify(window, &PlatBackend::windowMoved);
  }
  PlatInvalidateTree(window);
  HWND handle = PlatWindowHandle(window);
  // The desktop may keep a top-level window where it was until it reports the move.
  POINT at{window.rect.left, window.rect.top};
  // The casts to WORD keep the low 16 bits, so a coordinate of -5 arrives as 0xFFFB in its half of
  // the lParam.
  if (old.left != at.x || old.top != at.y) SendMessageA(handle, WM_MOVE, 0, MAKELPARAM((WORD)at.x, (WORD)at.y));
  // The WM_MOVE handler may destroy the window, so WM_SIZE goes out only while the handle still
  // names a window.
  if (sized && IsWindow(handle))
    SendMessageA(handle, WM_SIZE, 0, MAKELPARAM((WORD)(rect.right - rect.left), (WORD)(rect.bottom - rect.top)));
}

// Children are listed bottom first, so moving the handle to the end raises it to the top. The
// erase comes first so the handle is never listed twice. A top-level window, or one whose parent
// record is gone, is left as it is.
void PlatRaiseAmongSiblings(PlatWindow& window) {
  if (!window.parent) return;
  PlatWindow* parent = PlatWindowGetNumber(window.parent);
  if (!parent) return;
  auto& list = parent->children;
  list.erase(std::remove(list.begin(), list.end(), window.handle), list.end());
  list.push_back(window.handle);
  PlatInvalidateTree(*parent);
}

}  // namespace

// Adds the top-left of each ancestor: a child at (5, 5) in a top-level window at (100, 50) starts
// at (105, 55). A missing parent record ends the walk with the sum so far.
POINT PlatWindowScreenOrigin(const PlatWindow& window) {
  POINT origin{window.rect.left, window.rect.top};
  const PlatWindow* w = &window;
  while (w->parent) {
    w = PlatWindowGetNumber(w->parent);
    if (!w) break;
    origin.x += w->rect.left;
    origin.y += w->rect.top;
  }
  return origin;
}

void PlatWindowPlacedByDesktop(PlatWindow& top, POINT place) {
  if (top.rect.left == place.x && top.rect.top == place.y) return;
  top.rect = RECT{place.x, place.y, place.x + (top.rect.right - top.rect.left), place.y + (top.rect.bottom - top.rect.top)};
  SendMessageA(PlatWindowHandle(top), WM_MOVE, 0, MAKELPARAM((WORD)place.x, (WORD)place.y));
}

// Children, proxies of other processes' windows and windows being destroyed are skipped. Top-most
// windows are appended after the rest, each group in the handle table's order.
std::vector<DWORD> PlatTopLevelWindows() {
  std::vector<DWORD> normal, topmost;
  PlatHandleForEach(PlatWindows(), [&](DWORD number, PlatWindow& w) {
    if (w.parent || w.foreign || w.destroying) return;
    (w.exStyle & WS_EX_TOPMOST ? topmost : normal).push_back(number);
  });
  normal.insert(normal.end(), topmost.begin(), topmost.end());
  return normal;
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window || window->foreign) return FALSE;
  // HWND_TOPMOST and HWND_NOTOPMOST change only a top-level window's flag, and the backend hears
  // only of a real change. HWND_TOP raises the window among its siblings. Any other insertAfter
  // leaves the z-order alone.
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      bool topmost = insertAfter == HWND_TOPMOST;
      if (!window->parent && topmost != ((window->exStyle & WS_EX_TOPMOST) != 0)) {
        window->exStyle = topmost ? window->exStyle | WS_EX_TOPMOST : window->exStyle & ~WS_EX_TOPMOST;
        PlatWindowNotify(*window, &PlatBackend::windowTopmost);
      }
    } else if (insertAfter == HWND_TOP) {
      PlatRaiseAmongSiblings(*window);
    }
  }
  RECT rect = window->rect;
  bool moves = !(flags & SWP_NOMOVE) && (x != rect.left || y != rect.top);
  // When the window manager takes the move, the rectangle keeps its place and only the size below
  // still applies.
  if (moves && PlatWindowDragHandOver(*window)) flags |= SWP_NOMOVE;
  if (!(flags & SWP_NOMOVE)) {
    // Right and bottom shift by the same offset, which keeps the size: 10,10,110,60 moved to x =
    // 30 becomes 30,10,130,60.
    rect.right += x - rect.left;
    rect.bottom += y - rect.top;
    rect.left = x;
    rect.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    // A negative width or height becomes 0.
    rect.right = rect.left + std::max(width, 0);
    rect.bottom = rect.top + std::max(height, 0);
  }
  PlatWindowPlace(*window, rect);
  // Both flags together show the window and then hide it.
  if (flags & SWP_SHOWWINDOW) ShowWindow(handle, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(handle, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  if (!SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER)) return FALSE;
  if (repaint) InvalidateRect(handle, nullptr, TRUE);
  return TRUE;
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window || !rect || window->foreign) return FALSE;
  // With no frame, the window rectangle is the client area placed on the screen.
  POINT origin = PlatWindowScreenOrigin(*window);
  *rect = RECT{origin.x, origin.y, origin.x + window->rect.right - window->rect.left,
               origin.y + window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window || !rect || window->foreign) return FALSE;
  *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND handle, LPPOINT point) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window || !point) return FALSE;
  POINT origin = PlatWindowScreenOrigin(*window);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window || !point) return FALSE;
  POINT origin = PlatWindowScreenOrigin(*window);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

// Only the screen's width and height are known here; every other index gives 0.
int GetSystemMetrics(int index) {
  SIZE screen = PlatBackendGet().screenSize();
  switch (index) {
    case SM_CXSCREEN: return screen.cx;
    case SM_CYSCREEN: return screen.cy;
    default: return 0;
  }
}
