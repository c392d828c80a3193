// The window system's records and the operations its files share: windows, classes,
// cursors, the message queue, timers, input routing, composition and the backends.
// Nothing outside platform/ includes this.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/handle_table.h"
#include "platform/win32_thread.h"
#include "platform/win32_window.h"

struct PlatCursor {
  LONG width;
  LONG height;
  LONG hotX;
  LONG hotY;
  std::vector<DWORD> argb;  // straight (not premultiplied) 0xAARRGGBB, rows top to bottom
  bool standard;            // a system cursor (the arrow), not loaded from a resource
  unsigned long backendCursor;  // the backend's own cursor, made on first use
};

struct PlatWindow {
  DWORD handle;
  std::string className;
  WNDPROC proc;
  UINT classStyle;
  HBRUSH classBrush;
  HCURSOR classCursor;
  HICON classIcon;
  HINSTANCE instance;
  DWORD style;
  DWORD exStyle;
  std::string text;
  DWORD parent;  // 0 for a top-level window
  std::vector<DWORD> children;  // bottom of the z-order first
  LONG id;
  LONG userData;
  std::vector<BYTE> extra;
  RECT rect;  // screen coordinates for a top-level window, parent client ones for a child
  bool minimized;     // iconified, as the desktop last said; then the window hears no mouse
  bool iconifyAsked;  // ShowWindow asked the desktop to iconify it (and no restore since)
  BYTE alpha;
  bool alphaSet;
  bool destroying;
  bool needsPaint;
  bool needsErase;

  // Dialog windows.
  DLGPROC dialogProc;
  bool dialogEnded;
  INT_PTR dialogResult;

  // STATIC windows in bitmap mode.
  HBITMAP image;

  // Top-level windows: what the desktop shows, 0x00RRGGBB, client size.
  std::vector<DWORD> surface;
  bool surfaceChanged;
  unsigned long backendWindow;  // the backend's window (an X window id)

  // A window of another process, found by FindWindowA on the desktop.
  bool foreign;
  unsigned long foreignId;
};

struct PlatBackend;

// ---- Window classes (window_class.cpp) -------------------------------------------------
struct PlatClass {
  std::string name;
  UINT style;
  WNDPROC proc;
  int windowExtra;
  HINSTANCE instance;
  HICON icon;
  HCURSOR cursor;
  HBRUSH brush;
  ATOM atom;
};
// The registered class of that name (names ignore case), or none.
const PlatClass* PlatClassFind(LPCSTR name);
// Registers the standard classes (STATIC, the dialog class) unless they are.
void PlatRegisterStandardClasses();
void PlatClassesReset();

// ---- Windows (window.cpp) --------------------------------------------------------------
PlatHandleTable<PlatWindow>& PlatWindows();
PlatWindow* PlatWindowGet(HWND window);
PlatWindow* PlatWindowGetNumber(DWORD number);
inline HWND PlatWindowHandle(const PlatWindow& window) { return PlatHandleFromNumber<HWND>(window.handle); }
// The top-level window that holds `window` (itself when it is one).
PlatWindow* PlatWindowTopLevel(PlatWindow* window);
// Tells the backend, through one of its hooks, about a change to a top-level window of ours.
void PlatWindowNotify(PlatWindow& window, void (*const PlatBackend::*hook)(PlatWindow&));
// The window's text into a buffer of `size` bytes, cut to fit and ended with 0; the count.
size_t PlatCopyText(const PlatWindow& window, char* buffer, size_t size);

// ---- Geometry and z-order (window_geometry.cpp) ----------------------------------------
// Top-left of the client area in screen coordinates.
POINT PlatWindowScreenOrigin(const PlatWindow& window);
// The desktop put the top-level window at `place` (screen coordinates): the record follows
// and the window hears WM_MOVE; nothing is asked of the desktop.
void PlatWindowPlacedByDesktop(PlatWindow& top, POINT place);
// Top-level windows of ours, bottom of the z-order first (top-most ones last).
std::vector<DWORD> PlatTopLevelWindows();

// ---- Showing (window_show.cpp) ---------------------------------------------------------
// Visible, and every ancestor visible (a minimized window still counts as visible).
bool PlatWindowShown(const PlatWindow& window);
// Repaints the window and lets the desktop know that it was shown, hidden or minimized.
void PlatShowStateChanged(PlatWindow& window);
// The desktop iconified (true) or restored the top-level window: the one way a window
// becomes minimized or stops being so.
void PlatWindowIconicChanged(PlatWindow& top, bool iconic);
void PlatForegroundRemoveWindow(DWORD window);

// ---- Other programs' windows (window_search.cpp) ---------------------------------------
// The owner of a proxy record for another process's window, by the backend's id.
HWND PlatForeignWindow(unsigned long foreignId, const char* title);

// ---- Messages (message.cpp) ------------------------------------------------------------
// Runs the window's procedure on the message, now.
LRESULT PlatCallProc(PlatWindow& window, UINT message, WPARAM wParam, LPARAM lParam);
void PlatQueueRemoveWindow(DWORD window);
// Forgets every posted message and the quit request.
void PlatQueueReset();
// Posted messages, quit, input, painting or a due timer are waiting.
bool PlatWorkPending();
// Reads the backend's input, posts nothing, and returns when there is work or the timeout ends.
void PlatMessageWait(DWORD timeoutMs);

// ---- Timers (timer.cpp) ----------------------------------------------------------------
// Milliseconds until the next timer is due (0 when one is due), or INFINITE.
DWORD PlatTimerNextDue(DWORD now);
// Takes the first due timer as a WM_TIMER message; false when none is due.
bool PlatTimerTakeDue(DWORD now, MSG* message);
void PlatTimerRemoveWindow(DWORD window);
void PlatTimerReset();

// ---- Input (input.cpp) -----------------------------------------------------------------
enum PlatMouseEventType { PLAT_MOUSE_MOVE, PLAT_MOUSE_DOWN, PLAT_MOUSE_UP };
enum PlatMouseButton { PLAT_BUTTON_NONE, PLAT_BUTTON_LEFT, PLAT_BUTTON_RIGHT, PLAT_BUTTON_MIDDLE };
struct PlatInputEvent {
  PlatMouseEventType type;
  PlatMouseButton button;
  POINT screen;
  DWORD window;  // top-level window the backend saw the event in, 0 to hit-test the desktop
  DWORD time;
  bool key;      // a key press instead of a mouse event
  WPARAM virtualKey;
};
// Backends hand over raw input here; GetMessageA turns it into messages one at a time.
void PlatInputPush(const PlatInputEvent& event);
bool PlatInputTakeMessage(MSG* message);
bool PlatInputPending();
void PlatInputRemoveWindow(DWORD window);
// The desktop took the pointer while the button was down (a window manager moving a window):
// its release will not come to us, so the button counts as up now.
void PlatInputButtonTaken(PlatMouseButton button);
bool PlatInputButtonDown(PlatMouseButton button);
POINT PlatInputPressPlace(PlatMouseButton button);
// Forgets pending input, capture, focus, buttons, the cursor and the last click.
void PlatInputReset();
void PlatCursorApply();

// ---- Moving by the mouse (window_drag.cpp) ------------------------------------------------
// Moves the top-level window that holds `window` with the mouse while the left button stays
// down: the desktop's window manager does it when it offers to, else the input loop does.
void PlatWindowDragBegin(PlatWindow& window);
// Takes a mouse event that belongs to a move under way; false when none is.
bool PlatWindowDragInput(const PlatInputEvent& event);
// A top-level window that holds the capture and moves itself while the left button is down
// is being dragged by its own code. Where the window manager offers to move windows with the
// pointer, the move goes to it instead; true when it took it (the window is then told of the
// release, which goes to the window manager).
bool PlatWindowDragHandOver(PlatWindow& window);
void PlatWindowDragReset();

// ---- Cursors (cursor.cpp) --------------------------------------------------------------
PlatCursor* PlatCursorGet(HCURSOR cursor);
// The module's own icon, as the desktop shows a program: its first icon group. None when
// it has none.
HICON PlatModuleIcon(HINSTANCE instance);
// Every image of the module's icon groups, one per size (the first group's where two have
// the same size), smallest first: what a desktop picks its sizes from.
std::vector<HICON> PlatModuleIconSizes(HINSTANCE instance);

// ---- Dialogs (dialog.cpp) --------------------------------------------------------------
// Where a DS_CENTER dialog of `size` goes: centred on the part of the work area that lies
// on the monitor, or on the whole monitor when they do not meet; never left of or above
// that area.
POINT PlatCentreInWorkArea(SIZE size, const RECT& monitor, const RECT& workArea);
LRESULT CALLBACK PlatDialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
extern const char kPlatDialogClass[];

// ---- Standard controls (static_control.cpp) ---------------------------------------------
LRESULT CALLBACK PlatStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Composition (compose.cpp) ---------------------------------------------------------
// Where a device context draws: the top-level surface, the DC's origin on it and the clip.
struct PlatDrawTarget {
  DWORD* pixels;
  LONG surfaceWidth;
  POINT origin;
  RECT clip;  // surface coordinates
  PlatWindow* top;
};
bool PlatDcTarget(HDC dc, PlatDrawTarget* target);
// Paints every top-level window that needs it and presents changed surfaces; true if any
// WM_PAINT went out.
bool PlatComposeAll();
bool PlatComposePending();
// Repaints the window and all its children before the next present.
void PlatInvalidateTree(PlatWindow& window);
void PlatSurfaceResize(PlatWindow& top);
void PlatDrawBitmap(HDC dc, LONG x, LONG y, HBITMAP bitmap);

// ---- Backends (backend.cpp, backend_x11.cpp, backend_headless.cpp) ----------------------
// A backend shows top-level windows and gathers input; every hook is optional but `now`.
struct PlatBackend {
  const char* name;
  DWORD (*now)();
  SIZE (*screenSize)();
  // The primary monitor and the desktop's work area (what panels leave to windows, which may
  // span every monitor), in screen coordinates.
  void (*primaryMonitor)(RECT* monitor, RECT* workArea);
  POINT (*cursorPos)();
  // Blocks until input arrives or `timeoutMs` passes; input goes to PlatInputPush.
  void (*wait)(DWORD timeoutMs);
  void (*wake)();
  void (*windowCreated)(PlatWindow& top);
  void (*windowDestroyed)(PlatWindow& top);
  void (*windowMoved)(PlatWindow& top);
  // Hands a move with the pointer's left button to the window manager; false when it
  // offers none.
  bool (*windowMoveByPointer)(PlatWindow& top, POINT cursor);
  void (*windowShowState)(PlatWindow& top);
  void (*windowTitle)(PlatWindow& top);
  void (*windowOpacity)(PlatWindow& top);
  void (*windowTopmost)(PlatWindow& top);
  void (*windowActivate)(PlatWindow& top);
  void (*present)(PlatWindow& top);
  void (*setCursor)(PlatCursor* cursor);
  // Another process's top-level window titled `title`: its id, or 0.
  unsigned long (*findForeign)(const char* title);
  void (*foreignRestore)(unsigned long id);
  void (*foreignActivate)(unsigned long id);
  // A window procedure or a timer callback is about to get this message.
  void (*messageDelivered)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Forgets the backend's own state (between tests), after every window is gone.
  void (*reset)();
};
// The backend in use, opened on first call: the headless one when a test chose it, else X11.
// With no display to show windows on, the process ends with a message and a non-zero code.
const PlatBackend& PlatBackendGet();
// The X11 backend, or none: then `why` says what the display lacks (empty when it would not
// open at all).
const PlatBackend* PlatBackendX11Open(std::string* why);
const PlatBackend& PlatBackendHeadless();
DWORD PlatNow();
void PlatBackendChooseHeadless();
// Destroys every window of ours and forgets the records of other processes' windows.
void PlatWindowsReset();
// Forgets the whole window system, in the one order that works: windows first (their
// destruction still sends messages), then what they left behind, then the backend's own state.
void PlatWindowSystemReset();
