// Moving a top-level window with the mouse, as a press on its caption does: the window
// manager moves it when it offers to (it may refuse or adjust any move, and on a compositor
// only it knows where the window really is); otherwise this file moves it until the left
// button is released. A window that drags itself (capture held, moving itself while the
// button is down) has its move handed to the window manager the same way.
//
// Each step places the window at its place at the press plus the pointer's movement since
// then, so a step the desktop carries out late or not at all is never added twice.
#include "platform/window_internal.h"

namespace {

struct PlatDrag {
  DWORD window;  // 0 while no move is under way
  POINT pressCursor;
  POINT pressPlace;
} gDrag{};

void PlatWindowDragEnd() {
  gDrag = PlatDrag{};
  ReleaseCapture();
}

}  // namespace

void PlatWindowDragBegin(PlatWindow& window) {
  PlatWindow* top = PlatWindowTopLevel(&window);
  if (!top || top->foreign) return;
  POINT cursor;
  GetCursorPos(&cursor);
  const PlatBackend& backend = PlatBackendGet();
  if (backend.windowMoveByPointer && backend.windowMoveByPointer(*top, cursor)) {
    PlatInputButtonTaken(PLAT_BUTTON_LEFT);
    return;
  }
  gDrag = PlatDrag{top->handle, cursor, POINT{top->rect.left, top->rect.top}};
  SetCapture(PlatWindowHandle(*top));
}

bool PlatWindowDragInput(const PlatInputEvent& event) {
  if (!gDrag.window || event.key) return false;
  PlatWindow* top = PlatWindowGetNumber(gDrag.window);
  if (!top || top->destroying || GetCapture() != PlatWindowHandle(*top)) {
    gDrag = PlatDrag{};
    return false;
  }
  if (event.type == PLAT_MOUSE_UP && event.button == PLAT_BUTTON_LEFT) {
    PlatWindowDragEnd();
    return true;
  }
  if (event.type != PLAT_MOUSE_MOVE) return true;
  LONG width = top->rect.right - top->rect.left, height = top->rect.bottom - top->rect.top;
  MoveWindow(PlatWindowHandle(*top), gDrag.pressPlace.x + event.screen.x - gDrag.pressCursor.x,
             gDrag.pressPlace.y + event.screen.y - gDrag.pressCursor.y, width, height, TRUE);
  return true;
}

bool PlatWindowDragHandOver(PlatWindow& window) {
  HWND handle = PlatWindowHandle(window);
  if (window.parent || window.foreign || gDrag.window) return false;
  if (GetCapture() != handle || !PlatInputButtonDown(PLAT_BUTTON_LEFT)) return false;
  const PlatBackend& backend = PlatBackendGet();
  // The window manager moves the window by the pointer's way from the press, so the steps
  // the window took itself are not lost.
  POINT press = PlatInputPressPlace(PLAT_BUTTON_LEFT);
  if (!backend.windowMoveByPointer || !backend.windowMoveByPointer(window, press)) return false;
  PlatInputButtonTaken(PLAT_BUTTON_LEFT);
  POINT client;
  GetCursorPos(&client);
  ScreenToClient(handle, &client);
  PostMessageA(handle, WM_LBUTTONUP, 0, MAKELPARAM((WORD)client.x, (WORD)client.y));
  return true;
}

void PlatWindowDragReset() { gDrag = PlatDrag{}; }
