// The headless backend: the desktop kept in memory for tests. It has a virtual clock that
// moves only when a test or an idle modal loop moves it, a cursor position that only
// injected input changes, and copies of what each window last presented.
#include <cstdio>
#include <map>

#include "platform/headless.h"
#include "platform/window_internal.h"

namespace {

// What a window last presented. `width` turns a pixel's x and y into an index into `pixels`,
// `presents` counts the presents, and `opacity` collects every alpha set on a layered window, in
// order.
struct PlatHeadlessShown {
  LONG width = 0;
  std::vector<DWORD> pixels;
  int presents = 0;
  std::vector<BYTE> opacity;
};

// Another program's window that a test added. Its id is its index plus one.
struct PlatHeadlessForeignWindow {
  std::string title;
  PlatHeadlessForeignState state;
};

// Virtual milliseconds. It moves only by Wait's timeout, Run, AdvanceClock or the idle hook, and
// it wraps like a DWORD.
DWORD gClock = 0;
SIZE gScreen{1280, 1024};
// While false, both the monitor and the work area are the whole screen. With the default screen,
// both are {0, 0, 1280, 1024}.
bool gMonitorSet = false;
RECT gMonitor{}, gWorkArea{};
bool gRefuseIconify = false;
POINT gPointer{0, 0};
HCURSOR gShownCursor = nullptr;
std::map<DWORD, PlatHeadlessShown> gShown;
std::vector<PlatHeadlessForeignWindow> gForeign;
std::function<void()> gIdle;
bool gRecording = false;
std::vector<PlatHeadlessMessage> gLog;

DWORD PlatHeadlessClock() { return gClock; }
SIZE PlatHeadlessScreen() { return gScreen; }
POINT PlatHeadlessCursor() { return gPointer; }

void PlatHeadlessPrimaryMonitor(RECT* monitor, RECT* workArea) {
  RECT screen{0, 0, gScreen.cx, gScreen.cy};
  *monitor = gMonitorSet ? gMonitor : screen;
  *workArea = gMonitorSet ? gWorkArea : screen;
}

void PlatHeadlessWait(DWORD timeoutMs) {
  if (gIdle) {
    DWORD before = gClock;
    gIdle();
    // The hook advanced time or queued work, so the loop returns to handle it instead of also
    // skipping the timeout.
    if (gClock != before || PlatWorkPending()) return;
  }
  if (timeoutMs != INFINITE) {
    // The wait is simulated as having lasted its whole timeout.
    gClock += timeoutMs;
    return;
  }
  std::fprintf(stderr, "headless: the message loop waits with no timer and no input left; ending it\n");
  // An infinite wait with nothing left would never end, so the loop is ended instead.
  PostQuitMessage(0);
}

void PlatHeadlessPresent(PlatWindow& top) {
  // operator[] creates the record at a window's first present.
  PlatHeadlessShown& shown = gShown[top.handle];
  shown.width = top.rect.right - top.rect.left;
  // Copies the surface, so drawing after this present does not change what PlatHeadlessPixel
  // reports until the next present.
  shown.pixels = top.surface;
  ++shown.presents;
}

void PlatHeadlessOpacity(PlatWindow& top) {
  if (top.alphaSet) gShown[top.handle].opacity.push_back(top.alpha);
}

// Dropping the record also forgets the window's present count and opacity history.
void PlatHeadlessDestroyed(PlatWindow& top) { gShown.erase(top.handle); }

// The desktop's window manager carries out iconify and restore requests at once, unless
// the test made it refuse to iconify.
void PlatHeadlessShowState(PlatWindow& top) {
  // A hidden window changes nothing. A refused iconify leaves the window as it is, while a restore
  // is always carried out.
  if (!(top.style & WS_VISIBLE) || (top.iconifyAsked && gRefuseIconify)) return;
  PlatWindowIconicChanged(top, top.iconifyAsked);
}

// Records GetCursor's current handle and ignores the argument.
void PlatHeadlessSetCursor(PlatCursor*) { gShownCursor = GetCursor(); }

// Returns the first window with that title. Ids start at 1, so 0 means none was found.
unsigned long PlatHeadlessFind(const char* title) {
  for (size_t i = 0; i < gForeign.size(); ++i)
    if (gForeign[i].title == title) return i + 1;
  return 0;
}

void PlatHeadlessForeignRestore(unsigned long id) {
  // Ids outside 1 to size are ignored.
  if (id == 0 || id > gForeign.size()) return;
  gForeign[id - 1].state.minimized = false;
  ++gForeign[id - 1].state.restores;
}

void PlatHeadlessForeignActivate(unsigned long id) {
  if (id == 0 || id > gForeign.size()) return;
  ++gForeign[id - 1].state.activations;
}

void PlatHeadlessRecord(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (gRecording) gLog.push_back(PlatHeadlessMessage{window, message, wParam, lParam});
}

// The desktop as a new test finds it.
void PlatHeadlessForget() {
  gIdle = nullptr;
  gClock = 0;
  gPointer = POINT{0, 0};
  gShownCursor = nullptr;
  gShown.clear();
  gForeign.clear();
  gLog.clear();
  gRecording = false;
  gScreen = SIZE{1280, 1024};
  gRefuseIconify = false;
  gMonitorSet = false;
}

// Entries fill PlatBackend's members in order, and the comments name the ones left null.
const PlatBackend kHeadless = {
    "headless",
    PlatHeadlessClock,
    PlatHeadlessScreen,
    PlatHeadlessPrimaryMonitor,
    PlatHeadlessCursor,
    PlatHeadlessWait,
    nullptr,                 // wake: everything runs on the test's thread
    nullptr,                 // windowCreated
    PlatHeadlessDestroyed,
    nullptr,                 // windowMoved: the record is the truth
    nullptr,                 // windowMoveByPointer: no window manager to offer it
    PlatHeadlessShowState,
    nullptr,                 // windowTitle
    PlatHeadlessOpacity,
    nullptr,                 // windowTopmost
    nullptr,                 // windowActivate
    PlatHeadlessPresent,
    PlatHeadlessSetCursor,
    PlatHeadlessFind,
    PlatHeadlessForeignRestore,
    PlatHeadlessForeignActivate,
    PlatHeadlessRecord,
    PlatHeadlessForget,
};

void PlatHeadlessInput(PlatMouseEventType type, int button) {
  PlatInputEvent event{};
  event.type = type;
  // Buttons outside 1 to 3 become 0. The event takes the pointer where the last MouseMove left it.
  event.button = (PlatMouseButton)(button >= 1 && button <= 3 ? button : 0);
  event.screen = gPointer;
  event.time = gClock;
  PlatInputPush(event);
}

}  // namespace

const PlatBackend& PlatBackendHeadless() { return kHeadless; }

void PlatHeadlessUse(void) { PlatBackendChooseHeadless(); }

void PlatHeadlessReset(void) { PlatWindowSystemReset(); }

DWORD PlatHeadlessNow(void) { return gClock; }

void PlatHeadlessAdvanceClock(DWORD milliseconds) { gClock += milliseconds; }

DWORD PlatHeadlessNextTimer(void) { return PlatTimerNextDue(gClock); }

bool PlatHeadlessNothingToDo(void) { return !PlatWorkPending(); }

void PlatHeadlessPump(void) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The loop stops at WM_QUIT and posts it again, so an outer message loop still sees it.
      PostQuitMessage((int)message.wParam);  // left for whoever runs a loop
      return;
    }
    DispatchMessageA(&message);
  }
}

void PlatHeadlessRun(DWORD milliseconds) {
  DWORD end = gClock + milliseconds;
  PlatHeadlessPump();
  for (;;) {
    DWORD next = PlatTimerNextDue(gClock);
    // The signed difference holds across a wrap. For example, with the clock at 120 and end 150,
    // 30 < 40 stops the loop. A timer due exactly at `end` still fires.
    if (next == INFINITE || (LONG)(end - gClock) < (LONG)next) break;
    // `next` is the delay until the earliest timer. The clock jumps to it, and the pump delivers
    // it.
    gClock += next;
    PlatHeadlessPump();
  }
  // For example, Run(50) from 100 ends at 150 even when no timer fell in between. The last pump
  // handles what the final step posted.
  gClock = end;
  PlatHeadlessPump();
}

void PlatHeadlessSetIdleHook(std::function<void()> hook) { gIdle = std::move(hook); }

void PlatHeadlessSetScreen(LONG width, LONG height) { gScreen = SIZE{width, height}; }

void PlatHeadlessRefuseIconify(bool refuse) { gRefuseIconify = refuse; }

void PlatHeadlessSetPrimaryMonitor(RECT monitor, RECT workArea) {
  gMonitorSet = true;
  gMonitor = monitor;
  gWorkArea = workArea;
}

void PlatHeadlessMouseMove(LONG x, LONG y) {
  // The pointer is set before the event is pushed, so the event carries the new position.
  gPointer = POINT{x, y};
  PlatHeadlessInput(PLAT_MOUSE_MOVE, 0);
}

void PlatHeadlessMouseDown(int button) { PlatHeadlessInput(PLAT_MOUSE_DOWN, button); }

void PlatHeadlessMouseUp(int button) { PlatHeadlessInput(PLAT_MOUSE_UP, button); }

void PlatHeadlessKey(WPARAM virtualKey) {
  PlatInputEvent event{};
  event.key = true;
  event.virtualKey = virtualKey;
  event.time = gClock;
  PlatInputPush(event);
}

PlatHeadlessWindowState PlatHeadlessWindow(HWND handle) {
  PlatHeadlessWindowState state{};
  // A child's handle resolves to its top-level window. Other programs' windows report the zeroed
  // state.
  PlatWindow* window = PlatWindowTopLevel(PlatWindowGet(handle));
  if (!window || window->foreign) return state;
  // False while the window is being destroyed.
  state.exists = !window->destroying;
  state.visible = (window->style & WS_VISIBLE) != 0;
  state.minimized = window->minimized;
  state.topmost = (window->exStyle & WS_EX_TOPMOST) != 0;
  state.layered = (window->exStyle & WS_EX_LAYERED) != 0;
  state.alpha = window->alpha;
  state.rect = window->rect;
  state.title = window->text;
  state.foreground = GetForegroundWindow() == PlatWindowHandle(*window);
  auto shown = gShown.find(window->handle);
  state.presents = shown == gShown.end() ? 0 : shown->second.presents;
  return state;
}

DWORD PlatHeadlessPixel(HWND handle, LONG x, LONG y) {
  PlatWindow* window = PlatWindowTopLevel(PlatWindowGet(handle));
  if (!window) return 0xFFFFFFFF;
  auto shown = gShown.find(window->handle);
  // For a window 100 wide, (5, 2) reads index 205. A y past the last row fails the size check
  // below.
  if (shown == gShown.end() || x < 0 || y < 0 || x >= shown->second.width) return 0xFFFFFFFF;
  size_t at = (size_t)y * shown->second.width + x;
  return at < shown->second.pixels.size() ? shown->second.pixels[at] : 0xFFFFFFFF;
}

std::vector<BYTE> PlatHeadlessOpacityHistory(HWND handle) {
  PlatWindow* window = PlatWindowTopLevel(PlatWindowGet(handle));
  if (!window) return {};
  auto shown = gShown.find(window->handle);
  return shown == gShown.end() ? std::vector<BYTE>{} : shown->second.opacity;
}

HCURSOR PlatHeadlessShownCursor(void) { return gShownCursor; }

int PlatHeadlessAddForeignWindow(const char* title, bool minimized) {
  // A null title is stored as empty. The returned id is the new size, so it matches what
  // PlatHeadlessFind returns.
  gForeign.push_back(PlatHeadlessForeignWindow{title ? title : "", {minimized, 0, 0}});
  return (int)gForeign.size();
}

PlatHeadlessForeignState PlatHeadlessForeign(int id) {
  // An unknown id gives the zeroed state.
  if (id <= 0 || (size_t)id > gForeign.size()) return {};
  return gForeign[id - 1].state;
}

void PlatHeadlessRecordMessages(bool on) {
  // Clears the log whether recording is turned on or off.
  gRecording = on;
  gLog.clear();
}

std::vector<PlatHeadlessMessage> PlatHeadlessMessages(void) { return gLog; }

