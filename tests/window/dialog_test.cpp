// The dialog manager: templates, dialog units, styles, WM_INITDIALOG, the background brush
// and the modal loop, on the headless backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/win32.h"
#include "platform/window_internal.h"

namespace {

// Builds an extended dialog template, byte by byte, as the resource compiler lays it out.
struct Template {
  std::vector<BYTE> bytes;
  // Appends the low byte first, because the template is little-endian: 0xFFFF becomes FF FF and 1
  // becomes 01 00.
  void Word(WORD w) {
    bytes.push_back(w & 0xFF);
    bytes.push_back(w >> 8);
  }
  // Writes the low word first, so a DWORD takes four bytes in rising significance.
  void Dword(DWORD d) {
    Word(d & 0xFFFF);
    Word(d >> 16);
  }
  // Each character becomes one 16-bit unit through a BYTE cast, so only single-byte text survives.
  // The zero word ends the string, and an empty string is just that terminator.
  void Text(const std::string& s) {
    for (char c : s) Word((BYTE)c);
    Word(0);
  }
  // Pads to a four-byte boundary, where every item of an extended template starts.
  void Align() {
    while (bytes.size() % 4) bytes.push_back(0);
  }
  // Lays out the extended header: version 1, the 0xFFFF signature, a zero help id, the styles, the
  // item count, a zero x and y, and the size in dialog units. Then come an empty menu, class and
  // title. The font block (point size, weight 0, italic 0, a character-set byte of 1, the face)
  // follows only under DS_SETFONT; without it the dialog takes the system font. `items` is written
  // as given and need not match the Item calls that follow.
  Template(DWORD style, DWORD exStyle, SHORT cx, SHORT cy, WORD items, const char* face = "MS Sans Serif",
           WORD points = 8) {
    Word(1);
    Word(0xFFFF);
    Dword(0);
    Dword(exStyle);
    Dword(style);
    Word(items);
    Word(0);
    Word(0);
    Word(cx);
    Word(cy);
    Word(0);  // menu
    Word(0);  // class
    Text("");  // title
    if (style & DS_SETFONT) {
      Word(points);
      Word(0);
      bytes.push_back(0);
      bytes.push_back(1);
      Text(face);
    }
  }
  // Appends one item after aligning: zero help id and extended style, the style, position and size
  // in dialog units, and a DWORD id. Then the class as 0xFFFF plus an ordinal, an empty title and
  // no extra data.
  void Item(DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy, DWORD id, WORD classOrdinal) {
    Align();
    Dword(0);
    Dword(0);
    Dword(style);
    Word(x);
    Word(y);
    Word(cx);
    Word(cy);
    Dword(id);
    Word(0xFFFF);
    Word(classOrdinal);
    Word(0);  // title
    Word(0);  // extra
  }
  // Makes the byte vector dialog resource `id` of the running module. ASSERT_TRUE here returns
  // only from Install, so on failure the caller keeps going.
  void Install(WORD id) { ASSERT_TRUE(PlatAddResource(RT_DIALOG, MAKEINTRESOURCEA(id), bytes.data(), (DWORD)bytes.size())); }
};

// Picks the headless backend once per suite and resets it around every test. TearDown also drops
// the added resources, so a later test can install a template under the same id.
class Dialog : public testing::Test {
 protected:
  static void SetUpTestSuite() { PlatHeadlessUse(); }
  void SetUp() override { PlatHeadlessReset(); }
  void TearDown() override {
    PlatHeadlessReset();
    PlatRemoveAddedResources();
  }
};

// WS_CAPTION is set beside DS_CONTROL so that the first test can check the caption is stripped.
constexpr DWORD kMainStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_CENTER | DS_CONTROL | DS_SETFONT;

// Shared by RecordingDialog and the idle hooks. Each test clears it with `gSeen = {}` before
// running a dialog, which also zeroes focusAfterInit so the hook records only the first idle.
struct Seen {
  HWND dialog;
  RECT rect;
  DWORD style;
  WPARAM initFocus;
  int initFocusId;  // the control id of initFocus, read while it lives
  LPARAM initParam;
  HWND focusAfterInit;
  INT_PTR initResult = FALSE;
  HBRUSH background;
  std::vector<UINT> commands;
} gSeen;

// Returns initResult from WM_INITDIALOG, so a test picks whether the dialog manager sets the
// default focus. Returns `background` from WM_CTLCOLORDLG; null gives the system face colour.
// Command 42 ends the dialog with 1234, the value RunDialog's callers expect back.
INT_PTR CALLBACK RecordingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      gSeen.dialog = dialog;
      GetWindowRect(dialog, &gSeen.rect);
      gSeen.style = GetWindowLongA(dialog, GWL_STYLE);
      gSeen.initFocus = wParam;
      // Read now because the control is destroyed with the dialog, and its id reads 0 afterwards.
      gSeen.initFocusId = GetDlgCtrlID((HWND)wParam);
      gSeen.initParam = lParam;
      return gSeen.initResult;
    case WM_CTLCOLORDLG:
      return (INT_PTR)gSeen.background;
    case WM_COMMAND:
      gSeen.commands.push_back(LOWORD(wParam));
      if (LOWORD(wParam) == 42) EndDialog(dialog, 1234);
      return 0;
    default:
      return 0;
  }
}

// Ends the dialog from the idle hook once the loop has painted it.
INT_PTR RunDialog(WORD id, LPARAM param) {
  // The hook runs when the modal loop goes idle, after WM_INITDIALOG has stored the dialog handle.
  // It records the focus once and sends command 42, so DialogBoxParamA returns 1234 when the
  // dialog was made.
  PlatHeadlessSetIdleHook([] {
    if (!gSeen.focusAfterInit) gSeen.focusAfterInit = GetFocus();
    SendMessageA(gSeen.dialog, WM_COMMAND, 42, 0);
  });
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), nullptr, RecordingDialog, param);
}

// 300 x 130 dialog units in the 8-point face (6 x 13 pixels per character): width 300 * 6 / 4 =
// 450, height 130 * 13 / 8 = 211.25, rounded to 211. Centred on the 1280 x 1024 screen that puts
// the corner at (415, 406).
TEST_F(Dialog, MainTemplateIs450By211CentredWithoutCaption) {
  gSeen = {};
  Template(kMainStyle, WS_EX_TOPMOST, 300, 130, 0).Install(100);
  EXPECT_EQ(RunDialog(100, 77), 1234);
  EXPECT_EQ(gSeen.rect.right - gSeen.rect.left, 450);
  EXPECT_EQ(gSeen.rect.bottom - gSeen.rect.top, 211);
  EXPECT_EQ(gSeen.rect.left, (1280 - 450) / 2);
  EXPECT_EQ(gSeen.rect.top, (1024 - 211) / 2);
  EXPECT_EQ(gSeen.style & WS_CAPTION, 0u) << "DS_CONTROL removes the caption";
  EXPECT_EQ(gSeen.style & WS_VISIBLE, 0u) << "shown only after WM_INITDIALOG";
  EXPECT_EQ(gSeen.initParam, 77);
  EXPECT_FALSE(IsWindow(gSeen.dialog)) << "the dialog is gone when DialogBoxParamA returns";
}

// DS_CENTER centres on the work area of the primary monitor: the monitor less the panels
// the desktop reserves (its work area spans every monitor), or the whole monitor when the
// two do not meet. A window larger than the area starts at its top-left corner.
TEST(DialogCentre, OnTheWorkAreaOfThePrimaryMonitor) {
  struct Case {
    const char* what;
    RECT monitor, workArea;
    POINT expected;
  } cases[] = {
      {"one monitor, no panel", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}, {415, 406}},
      {"primary on the left of two, panel at the top", {0, 0, 1920, 1080}, {0, 30, 3200, 1080}, {735, 449}},
      {"primary on the right of two", {1920, 0, 3200, 1024}, {0, 0, 3200, 1080}, {1920 + 415, 406}},
      {"panel at the left of the primary", {0, 0, 1280, 1024}, {200, 0, 1280, 1024}, {200 + 315, 406}},
      {"work area off the monitor", {0, 0, 1280, 1024}, {2000, 0, 2400, 1024}, {415, 406}},
      {"no work area", {0, 0, 1280, 1024}, {0, 0, 0, 0}, {415, 406}},
      {"area smaller than the window", {0, 0, 400, 200}, {10, 20, 400, 200}, {10, 20}},
  };
  // Second row: the monitor and the work area meet in (0, 30)–(1920, 1080), 1920 x 1050. So x =
  // (1920 - 450) / 2 = 735 and y = 30 + (1050 - 211) / 2 = 449. Rows with no overlap fall back to
  // the whole monitor, giving (415, 406).
  for (const Case& c : cases) {
    POINT at = PlatCentreInWorkArea(SIZE{450, 211}, c.monitor, c.workArea);
    EXPECT_EQ(at.x, c.expected.x) << c.what;
    EXPECT_EQ(at.y, c.expected.y) << c.what;
  }
}

// The primary monitor (1920, 0)–(3200, 1024) meets the work area in (1920, 30)–(3200, 1024), 994
// pixels high, so the top is 30 + 391 = 421.
TEST_F(Dialog, CentredOnThePrimaryMonitorsWorkArea) {
  gSeen = {};
  PlatHeadlessSetScreen(3200, 1080);
  PlatHeadlessSetPrimaryMonitor(RECT{1920, 0, 3200, 1024}, RECT{0, 30, 3200, 1080});
  Template(kMainStyle, WS_EX_TOPMOST, 300, 130, 0).Install(100);
  EXPECT_EQ(RunDialog(100, 0), 1234);
  EXPECT_EQ(gSeen.rect.left, 1920 + (1280 - 450) / 2);
  EXPECT_EQ(gSeen.rect.top, 30 + (994 - 211) / 2);
}

// Width is units * character width / 4 and height is units * character height / 8, rounded. So 65
// * 13 / 8 = 105.6 gives 106, and 65 * 26 / 8 = 211.25 gives 211.
TEST_F(Dialog, DialogUnitsFollowTheTemplateFont) {
  struct Case {
    const char* face;
    WORD points;
    DWORD style;
    LONG width, height;
  };
  const Case cases[] = {
      {"MS Sans Serif", 8, DS_SETFONT, 150, 106},   // 6 x 13 pixels per character
      {"MS Sans Serif", 16, DS_SETFONT, 300, 211},  // scaled from the 8-point font: 12 x 26
      {"", 0, 0, 200, 130},                         // no font: the system font, 8 x 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    // Clears the previous case's windows before the template is installed again under the same id.
    PlatHeadlessReset();
    gSeen = {};
    Template(WS_POPUP | c.style, 0, 100, 65, 0, c.face, c.points).Install(101);
    RunDialog(101, 0);
    EXPECT_EQ(gSeen.rect.right - gSeen.rect.left, c.width);
    EXPECT_EQ(gSeen.rect.bottom - gSeen.rect.top, c.height);
  }
}

TEST_F(Dialog, InitDialogFocusRule) {
  Template t(WS_POPUP | DS_SETFONT, 0, 100, 100, 2);
  // Class ordinal 0x0082 is the predefined static class. This first control has no WS_TABSTOP, so
  // wParam must name the second one, id 12.
  t.Item(WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 10, 10, 11, 0x0082);
  t.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | SS_NOTIFY, 20, 0, 10, 10, 12, 0x0082);
  t.Install(102);
  for (INT_PTR answer : {TRUE, FALSE}) {
    SCOPED_TRACE(answer);
    PlatHeadlessReset();
    gSeen = {};
    gSeen.initResult = answer;
    RunDialog(102, 0);
    HWND second = (HWND)gSeen.initFocus;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gSeen.initFocusId, 12) << "wParam names the first tab stop, not the first control";
    EXPECT_EQ(GetDlgCtrlID(second), 0) << "destroyed with the dialog";
    if (answer) EXPECT_EQ(gSeen.focusAfterInit, second);
    else EXPECT_EQ(gSeen.focusAfterInit, nullptr) << "FALSE leaves the focus where the procedure put it";
  }
}

// painted[i] is read from the idle hook, after the loop has painted the dialog. Pixels read as
// 0xRRGGBB, so RGB(1, 2, 3) gives 0x010203.
TEST_F(Dialog, BackgroundComesFromWmCtlColorDlgOrTheSystemFace) {
  Template(WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 20, 16, 0).Install(103);
  DWORD painted[2];
  for (int i = 0; i < 2; ++i) {
    PlatHeadlessReset();
    gSeen = {};
    gSeen.background = i == 0 ? CreateSolidBrush(RGB(1, 2, 3)) : nullptr;
    PlatHeadlessSetIdleHook([&painted, i] {
      painted[i] = PlatHeadlessPixel(gSeen.dialog, 5, 5);
      EndDialog(gSeen.dialog, 0);
    });
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(103), nullptr, RecordingDialog, 0);
    // The brush is deleted only after DialogBoxParamA returns, since the dialog may paint with it
    // until then.
    if (gSeen.background) DeleteObject(gSeen.background);
  }
  EXPECT_EQ(painted[0], 0x010203u);
  EXPECT_EQ(painted[1], 0xF0F0F0u) << "the system's dialog face";
}

// The first idle presses Return then Escape. The dialog ends only at the next idle, after both
// keys have become WM_COMMAND with IDOK and then IDCANCEL.
TEST_F(Dialog, EnterAndEscapeBecomeCommandsOneAndTwo) {
  gSeen = {};
  Template(WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 20, 16, 0).Install(104);
  int step = 0;
  PlatHeadlessSetIdleHook([&step] {
    if (step == 0) {
      PlatHeadlessKey(VK_RETURN);
      PlatHeadlessKey(VK_ESCAPE);
    } else {
      EndDialog(gSeen.dialog, 5);
    }
    ++step;
  });
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(104), nullptr, RecordingDialog, 0), 5);
  EXPECT_EQ(gSeen.commands, (std::vector<UINT>{IDOK, IDCANCEL}));
}

// Id 999 was never installed. The second template claims one item but has none, and cutting three
// bytes removes the face name's zero terminator and its last character. Each must return -1 and
// leave no window titled "" behind.
TEST_F(Dialog, MissingOrDamagedTemplatesFail) {
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, RecordingDialog, 0), -1);
  Template t(kMainStyle, 0, 300, 130, 1);
  t.bytes.erase(t.bytes.end() - 3, t.bytes.end());  // the face name cut short, and the item missing
  t.Install(105);
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(105), nullptr, RecordingDialog, 0), -1);
  EXPECT_TRUE(PlatHeadlessWindow(FindWindowA(nullptr, "")).exists == false);
}

// After the reset no idle hook is set, so nothing ends this dialog. The loop returns -1, and a
// WM_QUIT is left in the queue for the caller.
TEST_F(Dialog, AModalLoopWithNothingLeftToHappenEnds) {
  Template(WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 20, 16, 0).Install(106);
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(106), nullptr, RecordingDialog, 0), -1);
  MSG quit;
  EXPECT_TRUE(PeekMessageA(&quit, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(quit.message, (UINT)WM_QUIT) << "the quit is left for the caller's loop";
}

}  // namespace
