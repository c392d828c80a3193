// The default window procedure: what a window does with a message its own procedure passes
// on (creation text, close, erasing with the class brush, painting nothing, the cursor,
// hit-testing, text, a move by the caption), and CallWindowProcA.
#include "platform/window_internal.h"

namespace {

// The parent is asked first and decides for the child when it answers TRUE. A window's
// class cursor goes only over the window itself (wParam names the window under the
// pointer): a parent asked on behalf of a child whose class has no cursor leaves the cursor
// as it is, so whatever the program last set stays.
LRESULT PlatDefSetCursor(PlatWindow& window, WPARAM wParam, LPARAM lParam) {
  if (window.parent) {
    if (SendMessageA(PlatHandleFromNumber<HWND>(window.parent), WM_SETCURSOR, wParam, lParam)) return TRUE;
  }
  if ((HWND)wParam != PlatWindowHandle(window)) return FALSE;
  if ((SHORT)LOWORD(lParam) == HTCLIENT && window.classCursor) {
    SetCursor(window.classCursor);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const CREATESTRUCTA* create = (const CREATESTRUCTA*)lParam;
      if (create && create->lpszName && !IS_INTRESOURCE(create->lpszName)) window->text = create->lpszName;
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_NCLBUTTONDOWN:
      // A press on a caption moves the window; lParam is the press's screen point.
      if (wParam == HTCAPTION) SendMessageA(handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(handle, WM_CLOSE, 0, 0);
      if ((wParam & 0xFFF0) == SC_MOVE) PlatWindowDragBegin(*window);
      return 0;
    case WM_ERASEBKGND: {
      if (!window->classBrush) return 0;
      RECT client;
      GetClientRect(handle, &client);
      FillRect((HDC)wParam, &client, window->classBrush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(handle, &paint);
      EndPaint(handle, &paint);
      return 0;
    }
    case WM_SETCURSOR:
      return PlatDefSetCursor(*window, wParam, lParam);
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SETTEXT:
      window->text = lParam ? (const char*)lParam : "";
      PlatWindowNotify(*window, &PlatBackend::windowTitle);
      return TRUE;
    case WM_GETTEXTLENGTH:
      return (LRESULT)window->text.size();
    case WM_GETTEXT:
      return PlatCopyText(*window, (char*)lParam, wParam);
    default:
      return 0;
  }
}
