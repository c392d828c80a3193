// Windows, messages, timers, mouse input and painting on the headless backend.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/win32.h"
#include "platform/window_internal.h"

namespace {

// Picks the headless backend once for the suite and resets it around every test, so windows,
// classes, timers and the clock start fresh.
class Window : public testing::Test {
 protected:
  static void SetUpTestSuite() { PlatHeadlessUse(); }
  void SetUp() override { PlatHeadlessReset(); }
  void TearDown() override { PlatHeadlessReset(); }
};

// RecordingProc adds every mouse message and every WM_USER; tests clear it before the input they
// check.
std::vector<PlatHeadlessMessage> gSeen;
// Records, then hands every message to DefWindowProcA, so default handling such as painting and
// cursor setting still runs.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) gSeen.push_back({window, message, wParam, lParam});
  if (message == WM_USER) gSeen.push_back({window, message, wParam, lParam});
  return DefWindowProcA(window, message, wParam, lParam);
}

// Returns the class atom, or 0 when registration fails. Fields not set stay zero.
ATOM Register(const char* name, int extra = 0, UINT style = 0, WNDPROC proc = RecordingProc, HCURSOR cursor = nullptr,
              HICON icon = nullptr) {
  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  info.style = style;
  info.lpfnWndProc = proc;
  info.cbWndExtra = extra;
  info.hCursor = cursor;
  info.hIcon = icon;
  info.lpszClassName = name;
  return RegisterClassExA(&info);
}

// A parentless window titled "top", WS_POPUP | WS_VISIBLE by default. The tests below treat its
// client origin as its top-left corner.
HWND Top(const char* className, int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE) {
  return CreateWindowExA(0, className, "top", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

// The control id travels in the HMENU argument, which is where CreateWindowExA takes it for child
// windows.
HWND Child(HWND parent, const char* className, int x, int y, int w, int h, int id, DWORD style = 0) {
  return CreateWindowExA(0, className, nullptr, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         (HMENU)(UINT_PTR)id, nullptr, nullptr);
}

// A 32-bit top-down DIB section filled with one colour per pixel from `colour(x, y)`.
template <typename F>
HBITMAP Picture(LONG w, LONG h, F colour) {
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  DWORD* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, (void**)&bits, nullptr, 0);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) bits[y * w + x] = colour(x, y);
  return bitmap;
}

TEST_F(Window, ClassesRegisterOnceAndWindowMemoryHoldsFourSlots) {
  EXPECT_NE(Register("Slots", 16), 0);
  EXPECT_EQ(Register("Slots", 16), 0) << "the class exists";
  EXPECT_EQ(Register("slots", 16), 0) << "class names ignore case";
  EXPECT_EQ(Top("NoSuchClass", 0, 0, 10, 10), nullptr);

  HWND parent = Top("Slots", 0, 0, 50, 50);
  HWND window = Child(parent, "Slots", 0, 0, 10, 10, 7);
  ASSERT_NE(window, nullptr);
  // 16 extra bytes give slots at offsets 0, 4, 8 and 12. SetWindowLongA returns each slot's
  // previous value, 0 in fresh memory.
  for (int index : {0, 4, 8, 12}) EXPECT_EQ(SetWindowLongA(window, index, 0x1000 + index), 0);
  for (int index : {0, 4, 8, 12}) EXPECT_EQ(GetWindowLongA(window, index), 0x1000 + index);
  // Offset 13 would cover bytes 13 to 16, one past the 16. Both calls fail with 0, and slot 12
  // keeps 0x100C.
  EXPECT_EQ(SetWindowLongA(window, 13, 5), 0) << "a slot past the 16 bytes";
  EXPECT_EQ(GetWindowLongA(window, 13), 0);
  EXPECT_EQ(GetWindowLongA(window, 12), 0x100C) << "the last slot is untouched";

  EXPECT_EQ(GetDlgCtrlID(window), 7);
  EXPECT_EQ(GetParent(window), parent);
  EXPECT_EQ(GetParent(parent), nullptr);
  LONG ex = GetWindowLongA(parent, GWL_EXSTYLE);
  SetWindowLongA(parent, GWL_EXSTYLE, ex | WS_EX_LAYERED);
  EXPECT_EQ(GetWindowLongA(parent, GWL_EXSTYLE), (LONG)(ex | WS_EX_LAYERED));
  EXPECT_TRUE(GetWindowLongA(parent, GWL_STYLE) & WS_POPUP);
}

TEST_F(Window, SentMessagesRunAtOncePostedOnesInOrderFromTheLoop) {
  Register("Plain");
  HWND window = Top("Plain", 0, 0, 10, 10);
  gSeen.clear();
  PostMessageA(window, WM_USER, 1, 0);
  PostMessageA(window, WM_USER, 2, 0);
  // A sent message runs before SendMessageA returns, ahead of the two posted earlier. Those wait
  // until the pump delivers them in posting order.
  SendMessageA(window, WM_USER, 3, 0);
  ASSERT_EQ(gSeen.size(), 1u);
  PlatHeadlessPump();
  ASSERT_EQ(gSeen.size(), 3u);
  EXPECT_EQ(gSeen[1].wParam, 1u);
  EXPECT_EQ(gSeen[2].wParam, 2u);
  // PostMessageA fails for a handle that names no window.
  EXPECT_FALSE(PostMessageA(PlatHandleFromNumber<HWND>(0x06FFFFFF), WM_USER, 0, 0)) << "no such window";
}

// Counts ticks and keeps the times of the first 16. Counting goes on past 16 without writing.
int gTicks;
DWORD gTickTimes[16];
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD time) {
  if (gTicks < 16) gTickTimes[gTicks] = time;
  ++gTicks;
}

TEST_F(Window, TimersFireOnThePeriodAndSettingAgainRestartsIt) {
  Register("Plain");
  HWND window = Top("Plain", 0, 0, 10, 10);
  gTicks = 0;
  // 40 ms period from clock 0: running 100 ms fires at 40 and 80, the times handed to the
  // callback.
  SetTimer(window, 5, 40, CountTick);
  PlatHeadlessRun(100);
  EXPECT_EQ(gTicks, 2);
  EXPECT_EQ(gTickTimes[0], 40u);
  EXPECT_EQ(gTickTimes[1], 80u);
  // Setting the same id again restarts the period from now (100), so nothing fires by 130 and the
  // third tick comes at 140.
  SetTimer(window, 5, 40, CountTick);  // at 100: the next tick is at 140, not 120
  PlatHeadlessRun(30);
  EXPECT_EQ(gTicks, 2);
  PlatHeadlessRun(10);
  EXPECT_EQ(gTicks, 3);
  // KillTimer fails for an id already killed.
  EXPECT_TRUE(KillTimer(window, 5));
  EXPECT_FALSE(KillTimer(window, 5));
  PlatHeadlessRun(200);
  EXPECT_EQ(gTicks, 3);

  // Timer 6 is still set when its window is destroyed, yet the count must stay at 3.
  SetTimer(window, 6, 20, CountTick);
  DestroyWindow(window);
  PlatHeadlessRun(100);
  EXPECT_EQ(gTicks, 3) << "a window's timers end with it";
}

TEST_F(Window, MouseMessagesCarryClientCoordinatesPackedAsWindowsDoes) {
  Register("Plain");
  // Window at (100, 200); the child's client position (50, 10) puts it at screen (150, 210)–(190,
  // 230).
  HWND top = Top("Plain", 100, 200, 300, 100);
  HWND child = Child(top, "Plain", 50, 10, 40, 20, 9);
  gSeen.clear();
  // (160, 215) minus the child's origin (150, 210) is (10, 5).
  PlatHeadlessMouseMove(160, 215);  // inside the child at (10, 5)
  PlatHeadlessMouseMove(120, 250);  // on the top-level window at (20, 50)
  PlatHeadlessMouseMove(10, 10);    // outside every window: nobody hears it
  PlatHeadlessPump();
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].window, child);
  EXPECT_EQ(gSeen[0].lParam, MAKELPARAM(10, 5));
  EXPECT_EQ(gSeen[1].window, top);
  EXPECT_EQ(gSeen[1].lParam, MAKELPARAM(20, 50));

  // Under capture the window hears the mouse anywhere; left of and above it the low and
  // high words are negative 16-bit values.
  gSeen.clear();
  SetCapture(child);
  // (140, 200) minus (150, 210) is (-10, -10). Packed into 16 bits, the low word reads 65536 - 10
  // = 65526, and GET_X_LPARAM sign-extends it back.
  PlatHeadlessMouseMove(140, 200);
  PlatHeadlessMouseDown(1);
  PlatHeadlessMouseUp(1);
  PlatHeadlessPump();
  ASSERT_EQ(gSeen.size(), 3u);
  for (const auto& m : gSeen) EXPECT_EQ(m.window, child);
  EXPECT_EQ(GET_X_LPARAM(gSeen[0].lParam), -10);
  EXPECT_EQ(GET_Y_LPARAM(gSeen[0].lParam), -10);
  EXPECT_EQ(LOWORD(gSeen[0].lParam), 65526);
  EXPECT_EQ(gSeen[1].message, (UINT)WM_LBUTTONDOWN);
  // MK_LBUTTON is set while the button is down and clear in the release's wParam, since no button
  // is still held.
  EXPECT_EQ(gSeen[1].wParam, (WPARAM)MK_LBUTTON);
  EXPECT_EQ(gSeen[2].message, (UINT)WM_LBUTTONUP);
  EXPECT_EQ(gSeen[2].wParam, 0u);
  EXPECT_EQ(GetCapture(), child);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  // The cursor stays where the last move put it.
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 140);
  EXPECT_EQ(cursor.y, 200);
}

// Positions GetCursorPos reported during the first four WM_MOUSEMOVEs.
POINT gCursorAtMessage[4];
int gCursorMessages;
LRESULT CALLBACK CursorAskingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE && gCursorMessages < 4) GetCursorPos(&gCursorAtMessage[gCursorMessages++]);
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Window, CursorPositionIsThatOfTheInputBeingHandled) {
  Register("Asking", 0, 0, CursorAskingProc);
  Top("Asking", 0, 0, 100, 100);
  gCursorMessages = 0;
  PlatHeadlessMouseMove(10, 20);
  PlatHeadlessMouseMove(30, 40);  // already there while the first move is handled
  PlatHeadlessPump();
  // Both moves are queued before the pump, yet each handler sees its own message's position, not
  // the latest one.
  ASSERT_EQ(gCursorMessages, 2);
  EXPECT_EQ(gCursorAtMessage[0].x, 10);
  EXPECT_EQ(gCursorAtMessage[0].y, 20);
  EXPECT_EQ(gCursorAtMessage[1].x, 30);
  EXPECT_EQ(gCursorAtMessage[1].y, 40);
}

TEST_F(Window, DoubleClicksOnlyForClassesThatAskForThem) {
  Register("Plain");
  Register("Double", 0, CS_DBLCLKS);
  HWND plain = Top("Plain", 0, 0, 50, 50);
  HWND twice = Top("Double", 100, 0, 50, 50);
  gSeen.clear();
  // Two presses at one point on each window. Only the CS_DBLCLKS class turns the second press into
  // WM_LBUTTONDBLCLK; its release stays a plain WM_LBUTTONUP.
  for (LONG x : {10, 110}) {
    PlatHeadlessMouseMove(x, 10);
    for (int i = 0; i < 2; ++i) {
      PlatHeadlessMouseDown(1);
      PlatHeadlessMouseUp(1);
    }
  }
  PlatHeadlessPump();
  std::vector<UINT> plainKinds, doubleKinds;
  // Everything not addressed to `plain` goes to doubleKinds; these two windows are the only ones
  // under the pointer.
  for (const auto& m : gSeen) (m.window == plain ? plainKinds : doubleKinds).push_back(m.message);
  EXPECT_EQ(plainKinds, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(doubleKinds, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  (void)twice;
}

TEST_F(Window, BitmapStaticTakesItsBitmapsSizePaintsItAndLetsTheMouseThrough) {
  Register("Plain");
  HWND top = Top("Plain", 0, 0, 100, 100);
  HWND button = Child(top, "Plain", 30, 40, 100, 100, 5);
  // Created with a zero size inside `button`; SS_BITMAP sizes it from the bitmap set below.
  HWND picture = Child(button, "STATIC", 0, 0, 0, 0, 5, SS_BITMAP);
  ASSERT_NE(picture, nullptr);
  HBITMAP red = Picture(20, 10, [](LONG, LONG) { return 0xFF0000u; });
  // The first STM_SETIMAGE returns 0, as there is no previous image, and resizes the static to the
  // bitmap's 20 x 10 at screen (30, 40).
  EXPECT_EQ(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)red), 0);
  RECT rect;
  GetWindowRect(picture, &rect);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right - rect.left, 20);
  EXPECT_EQ(rect.bottom - rect.top, 10);
  EXPECT_EQ(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0), (LRESULT)red) << "the previous image comes back";
  GetWindowRect(picture, &rect);
  EXPECT_EQ(rect.right - rect.left, 20) << "no bitmap leaves the size alone";
  // Puts the bitmap back so the pump paints it.
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)red);

  PlatHeadlessPump();
  // The red area covers top's client (30, 40) to (49, 49); (50, 40) is one past its right edge.
  EXPECT_EQ(PlatHeadlessPixel(top, 30, 40), 0xFF0000u);
  EXPECT_EQ(PlatHeadlessPixel(top, 49, 49), 0xFF0000u);
  EXPECT_NE(PlatHeadlessPixel(top, 50, 40), 0xFF0000u);

  gSeen.clear();
  // (35, 45) lies over the picture, yet the message goes to `button`, at (35 - 30, 45 - 40) = (5,
  // 5).
  PlatHeadlessMouseMove(35, 45);
  PlatHeadlessPump();
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].window, button) << "the picture is transparent to the mouse";
  EXPECT_EQ(gSeen[0].lParam, MAKELPARAM(5, 5));
  DeleteObject(red);
}

TEST_F(Window, PatternBrushTilesFromTheClientOriginAndOutlivesItsBitmap) {
  Register("Plain");
  HWND top = Top("Plain", 0, 0, 64, 64);
  HWND child = Child(top, "Plain", 3, 5, 20, 20, 1);
  // Tile pixel (x, y) holds y * 4 + x, so a painted value names the tile position it came from.
  HBITMAP tile = Picture(4, 4, [](LONG x, LONG y) { return (DWORD)(y * 4 + x); });
  HBRUSH brush = CreatePatternBrush(tile);
  ASSERT_NE(brush, nullptr);
  // The bitmap is deleted before the brush is used. The fill below still shows the tile, so the
  // brush keeps pixels of its own.
  EXPECT_TRUE(DeleteObject(tile));
  PlatHeadlessPump();
  HDC dc = GetDC(child);
  RECT all{0, 0, 20, 20};
  FillRect(dc, &all, brush);
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  // Draws a one-pixel black border over the fill, so every edge point tested below reads 0.
  FrameRect(dc, &all, black);
  ReleaseDC(child, dc);
  PlatHeadlessPump();
  // Child client (1, 1) is screen (4, 6). The tile repeats from the child's origin, so it shows
  // tile (1, 1) = 1 * 4 + 1 = 5; client (6, 2) wraps to tile (2, 2) = 10.
  EXPECT_EQ(PlatHeadlessPixel(top, 3 + 1, 5 + 1), 5u) << "child client (1, 1) shows tile (1, 1)";
  EXPECT_EQ(PlatHeadlessPixel(top, 3 + 6, 5 + 2), (DWORD)(2 * 4 + 2));
  for (POINT p : {POINT{0, 0}, POINT{19, 0}, POINT{0, 19}, POINT{19, 19}, POINT{10, 0}, POINT{0, 10}})
    EXPECT_EQ(PlatHeadlessPixel(top, 3 + p.x, 5 + p.y), 0u) << p.x << "," << p.y;
  EXPECT_EQ(PlatHeadlessPixel(top, 3 + 20, 5 + 1), 0u) << "nothing drawn outside the child";
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(black));
}

TEST_F(Window, PlacementShowingAndZOrder) {
  Register("Plain");
  HWND top = Top("Plain", 10, 20, 30, 40, WS_POPUP);
  // Without WS_VISIBLE the window starts hidden, and ShowWindow returns FALSE because it was not
  // visible before.
  EXPECT_FALSE(IsWindowVisible(top));
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(top));
  SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  PlatHeadlessWindowState state = PlatHeadlessWindow(top);
  EXPECT_TRUE(state.topmost);
  // HWND_TOPMOST with SWP_NOMOVE | SWP_NOSIZE changes only the z-order, so the rect stays (10,
  // 20)–(40, 60).
  EXPECT_EQ(state.rect.left, 10);
  EXPECT_EQ(state.rect.right, 40);
  MoveWindow(top, 100, 200, 30, 40, TRUE);
  RECT rect;
  GetWindowRect(top, &rect);
  EXPECT_EQ(rect.left, 100);
  // MoveWindow to (100, 200) with height 40 puts the bottom at 240.
  EXPECT_EQ(rect.bottom, 240);
  // SWP_NOMOVE keeps the position while the size becomes 50 x 60, and the client rect follows.
  SetWindowPos(top, HWND_TOP, 0, 0, 50, 60, SWP_NOMOVE);
  GetClientRect(top, &rect);
  EXPECT_EQ(rect.right, 50);
  EXPECT_EQ(rect.bottom, 60);

  ShowWindow(top, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(top));
  // Minimized, but still shown.
  EXPECT_TRUE(PlatHeadlessWindow(top).visible);
  ShowWindow(top, SW_RESTORE);
  EXPECT_FALSE(IsIconic(top));

  // A later sibling lies over an earlier one; HWND_TOP raises one over the rest.
  HWND below = Child(top, "Plain", 0, 0, 10, 10, 1);
  HWND above = Child(top, "Plain", 0, 0, 10, 10, 2);
  gSeen.clear();
  // The move is queued before the raise but handled after it, so it reaches `below`, which the
  // raise has put on top.
  PlatHeadlessMouseMove(105, 205);
  SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  PlatHeadlessPump();
  PlatHeadlessMouseMove(106, 205);
  PlatHeadlessPump();
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].window, below) << "input is read after the raise";
  (void)above;
}

TEST_F(Window, FindWindowByTitleAmongOursAndOtherPrograms) {
  Register("Plain");
  HWND mine = Top("Plain", 0, 0, 10, 10);
  SetWindowTextA(mine, "Mine");
  char title[16];
  // GetWindowTextA returns the length without the terminator.
  EXPECT_EQ(GetWindowTextA(mine, title, sizeof title), 4);
  EXPECT_STREQ(title, "Mine");
  EXPECT_EQ(FindWindowA(nullptr, "Mine"), mine);
  // Class names match whatever their case, while a wrong class with the right title finds nothing.
  EXPECT_EQ(FindWindowA("plain", "Mine"), mine);
  EXPECT_EQ(FindWindowA("Other", "Mine"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Theirs"), nullptr);

  // Adds a window of another program, reported by id. FindWindowA returns the same handle for it
  // each time, and the ShowWindow and SetForegroundWindow calls on it are each counted once in its
  // state.
  int id = PlatHeadlessAddForeignWindow("Theirs", true);
  HWND theirs = FindWindowA(nullptr, "Theirs");
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Theirs"), theirs) << "the same window gives the same handle";
  ShowWindow(theirs, SW_RESTORE);
  SetForegroundWindow(theirs);
  PlatHeadlessForeignState state = PlatHeadlessForeign(id);
  EXPECT_FALSE(state.minimized);
  EXPECT_EQ(state.restores, 1);
  EXPECT_EQ(state.activations, 1);
}

TEST_F(Window, FocusAndCaptureChangesAreAnnounced) {
  Register("Plain");
  HWND top = Top("Plain", 0, 0, 50, 50);
  HWND a = Child(top, "Plain", 0, 0, 10, 10, 1);
  HWND b = Child(top, "Plain", 20, 0, 10, 10, 2);
  // Recording starts only after the windows exist, so the log holds just the focus and capture
  // traffic below.
  PlatHeadlessRecordMessages(true);
  // SetFocus returns the window that had the focus: none the first time, then `a`.
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  SetCapture(a);
  // Capture moving from `a` to `b` sends WM_CAPTURECHANGED to `a` alone; the first SetCapture had
  // no holder to tell.
  SetCapture(b);
  auto log = PlatHeadlessMessages();
  std::vector<std::pair<HWND, UINT>> seen;
  for (const auto& m : log) seen.push_back({m.window, m.message});
  EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{
                      {a, WM_SETFOCUS}, {a, WM_KILLFOCUS}, {b, WM_SETFOCUS}, {a, WM_CAPTURECHANGED}}));
  // Destroying the window that holds both focus and capture clears both.
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Window, LayeredOpacityNeedsTheLayeredStyle) {
  Register("Plain");
  HWND top = Top("Plain", 0, 0, 10, 10);
  // Without WS_EX_LAYERED the call fails and records nothing, so the history holds only the two
  // accepted values.
  EXPECT_FALSE(SetLayeredWindowAttributes(top, 0, 10, LWA_ALPHA));
  SetWindowLongA(top, GWL_EXSTYLE, GetWindowLongA(top, GWL_EXSTYLE) | WS_EX_LAYERED);
  EXPECT_TRUE(SetLayeredWindowAttributes(top, 0, 10, LWA_ALPHA));
  EXPECT_TRUE(SetLayeredWindowAttributes(top, 0, 20, LWA_ALPHA));
  EXPECT_EQ(PlatHeadlessOpacityHistory(top), (std::vector<BYTE>{10, 20}));
  EXPECT_EQ(PlatHeadlessWindow(top).alpha, 20);
}

// Adds cursor group 300: one 2 x 2 cursor, 24 bits, hot spot (1, 0), group directory then
// the image.
void AddTestCursor() {
  // Height 4 is twice the 2 rows: colour rows followed by mask rows.
  BITMAPINFOHEADER header{sizeof header, 2, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // Each 24-bit row of 2 pixels is 6 bytes padded to 8, stored blue, green, red, bottom row first.
  const BYTE colours[] = {0, 0, 255, 0, 255, 0, 0, 0,     // bottom row: red, green
                          255, 0, 0, 255, 255, 255, 0, 0}; // top row: blue, white
  // One-bit mask rows are padded to 4 bytes; 0x40 is the second pixel of the bottom row.
  const BYTE mask[] = {0x40, 0, 0, 0, 0x00, 0, 0, 0};  // bottom row's right pixel see-through
  // The image starts with the hot spot as two little-endian WORDs, x = 1 and y = 0, then the
  // header, colours and mask.
  BYTE image[4 + sizeof header + sizeof colours + sizeof mask] = {1, 0, 0, 0};
  std::memcpy(image + 4, &header, sizeof header);
  std::memcpy(image + 4 + sizeof header, colours, sizeof colours);
  std::memcpy(image + 4 + sizeof header + sizeof colours, mask, sizeof mask);
  // Group directory: reserved 0, type 2 for cursors, one entry of width 2, height 4, 1 plane, 24
  // bits, a zero byte count and image id 7.
  const BYTE group[] = {0, 0, 2, 0, 1, 0, 2, 0, 4, 0, 1, 0, 24, 0, 0, 0, 0, 0, 7, 0};
  ASSERT_TRUE(PlatAddResource(RT_CURSOR, MAKEINTRESOURCEA(7), image, sizeof image));
  ASSERT_TRUE(PlatAddResource(RT_GROUP_CURSOR, MAKEINTRESOURCEA(300), group, sizeof group));
}

TEST_F(Window, CursorFromTheCursorGroupResource) {
  AddTestCursor();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HCURSOR cursor = LoadCursorA(instance, MAKEINTRESOURCEA(300));
  ASSERT_NE(cursor, nullptr);
  // The second load returns the same handle. Id 301 has no group, and a null instance loads the
  // system arrow.
  EXPECT_EQ(LoadCursorA(instance, MAKEINTRESOURCEA(300)), cursor) << "loaded once, shared";
  EXPECT_EQ(LoadCursorA(instance, MAKEINTRESOURCEA(301)), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  const PlatCursor* record = PlatCursorGet(cursor);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->width, 2);
  EXPECT_EQ(record->height, 2);
  EXPECT_EQ(record->hotX, 1);
  EXPECT_EQ(record->hotY, 0);
  // Top row first: blue and white, opaque. Then the bottom row: red, and green with alpha 0
  // because of its mask bit.
  EXPECT_EQ(record->argb, (std::vector<DWORD>{0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0x0000FF00}))
      << "rows top first, the masked pixel see-through";
  SetCursor(cursor);
  EXPECT_EQ(GetCursor(), cursor);
  EXPECT_EQ(PlatHeadlessShownCursor(), cursor);
  // Removed here because the Window fixture's TearDown does not remove resources.
  PlatRemoveAddedResources();
}

// The cursor FaceProc shows, set by the test before any Face window exists.
HCURSOR gFaceCursor;
// Shows its own cursor on every mouse move, as the program's face does.
LRESULT CALLBACK FaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) SetCursor(gFaceCursor);
  return DefWindowProcA(window, message, wParam, lParam);
}

// The parent's class has the arrow; a child with no class cursor keeps whatever cursor is
// shown, one with a class cursor shows its own, and the parent's own face shows its class
// cursor until its procedure sets another.
TEST_F(Window, AParentsClassCursorIsNotForcedOntoItsChildren) {
  AddTestCursor();
  gFaceCursor = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(300));
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  // Face's class cursor is the arrow, but FaceProc replaces it on each move.
  ASSERT_NE(Register("Face", 0, 0, FaceProc, arrow), 0);
  Register("Plain");
  ASSERT_NE(Register("Pointed", 0, 0, DefWindowProcA, arrow), 0);
  HWND top = Top("Face", 0, 0, 200, 100);
  Child(top, "Plain", 10, 10, 20, 20, 1);
  Child(top, "Pointed", 50, 10, 20, 20, 2);
  Top("Pointed", 300, 0, 50, 50);

  struct Step {
    LONG x, y;
    HCURSOR shown;
    const char* what;
  } steps[] = {
      {100, 80, gFaceCursor, "the face sets its own cursor"},
      {15, 15, gFaceCursor, "a child with no class cursor keeps it"},
      {55, 15, arrow, "a child with a class cursor shows that one"},
      {16, 15, arrow, "and the one without keeps that in turn"},
      {100, 81, gFaceCursor, "back on the face"},
      {320, 20, arrow, "a top-level window that sets none shows its class cursor"},
  };
  // Each step moves, pumps and reads the shown cursor. The Plain child keeps whatever was shown
  // before it: the face cursor first, then the arrow after a visit to the Pointed child.
  for (const Step& s : steps) {
    PlatHeadlessMouseMove(s.x, s.y);
    PlatHeadlessPump();
    EXPECT_EQ(PlatHeadlessShownCursor(), s.shown) << s.what;
  }
  PlatRemoveAddedResources();
}

// ShowWindow(SW_MINIMIZE) only asks; the window is minimized, and deaf to the mouse, once
// the desktop has iconified it. A desktop that refuses leaves it on show and answering.
TEST_F(Window, MinimizedOnlyOnceTheDesktopSaysSo) {
  Register("Plain");
  HWND top = Top("Plain", 0, 0, 50, 50);
  struct Case {
    bool refused;
    bool minimized;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused ? "refused" : "carried out");
    // Each case sets refusal itself, so it stays in force only for that case.
    PlatHeadlessRefuseIconify(c.refused);
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_EQ(IsIconic(top), c.minimized);
    EXPECT_EQ((GetWindowLongA(top, GWL_STYLE) & WS_MINIMIZE) != 0, c.minimized);
    EXPECT_EQ(PlatHeadlessWindow(top).minimized, c.minimized);
    EXPECT_TRUE(IsWindowVisible(top));
    gSeen.clear();
    // Move, press and release: three messages when the window is on show, none when it is
    // minimized.
    PlatHeadlessMouseMove(10, 10);
    PlatHeadlessMouseDown(1);
    PlatHeadlessMouseUp(1);
    PlatHeadlessPump();
    EXPECT_EQ(gSeen.size(), c.minimized ? 0u : 3u) << "mouse input reaches only a window on show";
    // Restoring between cases lets the second case start from a shown window.
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top));
  }
}

// The window's icon comes from its class; the X backend shows it as _NET_WM_ICON, and a
// class without one shows the program's first icon group.
TEST_F(Window, IconsFromIconGroupsForClassesAndTheProgram) {
  // Two 1 x 1 32-bit images with alpha; groups 7 (48 pixels wide) and 3 (16), image ids 1 and 2.
  BITMAPINFOHEADER header{sizeof header, 1, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // Each image holds the header, one BGRA pixel and one 4-byte mask row, left zero. Height 2
  // covers the colour row and the mask row.
  BYTE red[sizeof header + 4 + 4] = {}, blue[sizeof header + 4 + 4] = {};
  std::memcpy(red, &header, sizeof header);
  std::memcpy(blue, &header, sizeof header);
  // Stored blue, green, red, alpha: the first reads as 0x80FF0000 with alpha 0x80, the second as
  // 0xFF0000FF.
  const BYTE redPixel[] = {0, 0, 255, 128}, bluePixel[] = {255, 0, 0, 255};
  std::memcpy(red + sizeof header, redPixel, 4);
  std::memcpy(blue + sizeof header, bluePixel, 4);
  // Icon groups: reserved 0, type 1, one entry of width and height 48 (16 in the second), no
  // colour count, 1 plane, 32 bits, a zero byte count, and image id 1 (2 in the second).
  const BYTE group48[] = {0, 0, 1, 0, 1, 0, 48, 48, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 1, 0};
  const BYTE group16[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 2, 0};
  ASSERT_TRUE(PlatAddResource(RT_ICON, MAKEINTRESOURCEA(1), red, sizeof red));
  ASSERT_TRUE(PlatAddResource(RT_ICON, MAKEINTRESOURCEA(2), blue, sizeof blue));
  ASSERT_TRUE(PlatAddResource(RT_GROUP_ICON, MAKEINTRESOURCEA(7), group48, sizeof group48));
  ASSERT_TRUE(PlatAddResource(RT_GROUP_ICON, MAKEINTRESOURCEA(3), group16, sizeof group16));
  HINSTANCE instance = GetModuleHandleA(nullptr);

  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(7));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(7)), icon) << "loaded once, shared";
  EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(8)), nullptr);
  AddTestCursor();
  // Adds an icon group 300 beside cursor group 300; each resource type keeps its own numbering.
  ASSERT_TRUE(PlatAddResource(RT_GROUP_ICON, MAKEINTRESOURCEA(300), group48, sizeof group48));
  HCURSOR cursor300 = LoadCursorA(instance, MAKEINTRESOURCEA(300));
  HICON icon300 = LoadIconA(instance, MAKEINTRESOURCEA(300));
  ASSERT_NE(icon300, nullptr);
  EXPECT_NE(icon300, cursor300) << "an icon group and a cursor group of one number are apart";
  EXPECT_EQ(PlatCursorGet(icon300)->argb, (std::vector<DWORD>{0x80FF0000}));
  const PlatCursor* image = PlatCursorGet(icon);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->argb, (std::vector<DWORD>{0x80FF0000}));
  // PlatModuleIcon takes the lowest-numbered group, 3, whose image 2 is blue, rather than group 7
  // loaded above.
  const PlatCursor* first = PlatCursorGet(PlatModuleIcon(instance));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->argb, (std::vector<DWORD>{0xFF0000FF})) << "the lowest-numbered group";

  ASSERT_NE(Register("WithIcon", 0, 0, DefWindowProcA, nullptr, icon), 0);
  HWND top = Top("WithIcon", 0, 0, 10, 10);
  // The class keeps the icon handle it was registered with.
  EXPECT_EQ(PlatWindowGet(top)->classIcon, icon);
  PlatRemoveAddedResources();
}

// A square 32-bit icon image of one colour: header, pixels, a zero AND mask.
std::vector<BYTE> IconImage(LONG size, DWORD argb) {
  // Height is doubled for the colour and mask halves. Each 1-bit mask row takes 4 bytes, enough
  // for sizes up to 32, all zero.
  BITMAPINFOHEADER header{sizeof header, size, size * 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<BYTE> image(sizeof header + size * size * 4 + size * 4, 0);
  std::memcpy(image.data(), &header, sizeof header);
  // Copies the DWORD into each pixel in host byte order.
  for (LONG i = 0; i < size * size; ++i) std::memcpy(image.data() + sizeof header + i * 4, &argb, 4);
  return image;
}

// A group directory naming images of the given widths and ids.
std::vector<BYTE> IconGroup(std::vector<std::pair<BYTE, WORD>> entries) {
  // Type 1 header with a one-byte count. Each entry has width and height both `width`, 1 plane, 32
  // bits, a zero byte count and the image id low byte first.
  std::vector<BYTE> group{0, 0, 1, 0, (BYTE)entries.size(), 0};
  for (auto [width, id] : entries)
    group.insert(group.end(), {width, width, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, (BYTE)id, (BYTE)(id >> 8)});
  return group;
}

TEST_F(Window, TheProgramsIconSizesComeFromEveryGroupOncePerSize) {
  const struct {
    WORD id;
    LONG size;
    DWORD argb;
  } images[] = {{11, 2, 0xFFFF0000}, {12, 1, 0xFF0000FF}, {13, 2, 0xFF00FF00}, {14, 3, 0xFF000000}};
  for (const auto& i : images) {
    std::vector<BYTE> image = IconImage(i.size, i.argb);
    ASSERT_TRUE(PlatAddResource(RT_ICON, MAKEINTRESOURCEA(i.id), image.data(), (DWORD)image.size()));
  }
  // Group 21 comes first and wins the size both hold; image 14 is labelled wider than it is.
  const std::vector<BYTE> first = IconGroup({{2, 11}}), second = IconGroup({{1, 12}, {2, 13}, {4, 14}});
  ASSERT_TRUE(PlatAddResource(RT_GROUP_ICON, MAKEINTRESOURCEA(22), second.data(), (DWORD)second.size()));
  ASSERT_TRUE(PlatAddResource(RT_GROUP_ICON, MAKEINTRESOURCEA(21), first.data(), (DWORD)first.size()));
  std::vector<std::pair<LONG, DWORD>> found;
  for (HICON icon : PlatModuleIconSizes(GetModuleHandleA(nullptr)))
    found.emplace_back(PlatCursorGet(icon)->width, PlatCursorGet(icon)->argb[0]);
  // Sizes come out smallest first, one entry per width.
  EXPECT_EQ(found, (std::vector<std::pair<LONG, DWORD>>{{1, 0xFF0000FF}, {2, 0xFFFF0000}}));
  PlatRemoveAddedResources();
}

// A press on a caption moves the window with the pointer until the left button goes up:
// each step puts it at its place at the press plus the pointer's movement, the window holds
// the capture meanwhile, and the moves are the loop's, not messages to the window.
TEST_F(Window, ACaptionPressMovesTheWindowWithThePointerUntilTheRelease) {
  Register("Plain");
  HWND top = Top("Plain", 100, 200, 300, 100);
  // The pointer is at (150, 220) before the press, 50 right of and 20 below the window's corner
  // (100, 200).
  PlatHeadlessMouseMove(150, 220);
  PlatHeadlessPump();
  // SendMessageA returns with the window holding the capture; the moving happens as the pump
  // handles each pointer event.
  SendMessageA(top, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(150, 220));
  EXPECT_EQ(GetCapture(), top);
  gSeen.clear();
  const struct {
    LONG x, y;
    RECT expected;
  } steps[] = {{170, 230, {120, 210, 420, 310}}, {10, 5, {-40, -15, 260, 85}}, {150, 220, {100, 200, 400, 300}}};
  for (const auto& step : steps) {
    PlatHeadlessMouseMove(step.x, step.y);
    PlatHeadlessPump();
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, step.expected.left);
    EXPECT_EQ(r.top, step.expected.top);
    EXPECT_EQ(r.right, step.expected.right);
    EXPECT_EQ(r.bottom, step.expected.bottom);
  }
  PlatHeadlessMouseMove(160, 230);
  PlatHeadlessMouseDown(3);
  PlatHeadlessMouseUp(3);  // another button's release does not end it
  // Only the left button's release ends the move, at the last position (160, 230), 10 right of and
  // 10 below the press.
  PlatHeadlessMouseUp(1);
  PlatHeadlessPump();
  EXPECT_TRUE(gSeen.empty()) << "the window heard the moving pointer";
  EXPECT_EQ(GetCapture(), nullptr);
  // After the release, a move reaches the window as an ordinary WM_MOUSEMOVE and the window stays
  // put.
  PlatHeadlessMouseMove(200, 260);
  PlatHeadlessPump();
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 110) << "moved with the last step before the release, not after";
  EXPECT_EQ(r.top, 210);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].message, (UINT)WM_MOUSEMOVE);
}

}  // namespace
