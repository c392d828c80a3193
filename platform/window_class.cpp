// Window classes: registration, lookup by name (names ignore case, as Windows compares
// them), the standard classes every program finds registered (from one table), and
// InitCommonControls. A window copies what it needs of its class (procedure, style, brush,
// cursor, icon) when it is created.
#include <strings.h>

#include "platform/window_internal.h"

namespace {

std::vector<PlatClass> gClasses;
ATOM gNextAtom = 0xC000;
bool gStandardRegistered = false;

struct PlatStandardClass {
  const char* name;
  UINT style;
  WNDPROC proc;
  bool arrow;  // the class cursor is the standard arrow
};
const PlatStandardClass kStandardClasses[] = {
    {"STATIC", 0, PlatStaticProc, false},
    {kPlatDialogClass, CS_DBLCLKS | CS_SAVEBITS, PlatDialogWindowProc, true},
};

}  // namespace

void PlatRegisterStandardClasses() {
  if (gStandardRegistered) return;
  gStandardRegistered = true;
  for (const PlatStandardClass& c : kStandardClasses) {
    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    info.style = c.style;
    info.lpfnWndProc = c.proc;
    info.lpszClassName = c.name;
    info.hCursor = c.arrow ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
    RegisterClassExA(&info);
  }
}

// The standard controls are always there; nothing to load.
void InitCommonControls(void) { PlatRegisterStandardClasses(); }

const PlatClass* PlatClassFind(LPCSTR name) {
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  for (const PlatClass& c : gClasses)
    if (strcasecmp(c.name.c_str(), name) == 0) return &c;
  return nullptr;
}

void PlatClassesReset() {
  gClasses.clear();
  gStandardRegistered = false;
}

ATOM RegisterClassExA(const WNDCLASSEXA* info) {
  if (!info || info->cbSize != sizeof(WNDCLASSEXA) || !info->lpfnWndProc || !info->lpszClassName ||
      IS_INTRESOURCE(info->lpszClassName) || info->cbWndExtra < 0 || info->cbWndExtra > 40 || info->cbClsExtra < 0)
    return 0;
  PlatRegisterStandardClasses();
  if (PlatClassFind(info->lpszClassName)) return 0;  // the class exists
  PlatClass c;
  c.name = info->lpszClassName;
  c.style = info->style;
  c.proc = info->lpfnWndProc;
  c.windowExtra = info->cbWndExtra;
  c.instance = info->hInstance;
  c.icon = info->hIcon;
  c.cursor = info->hCursor;
  c.brush = info->hbrBackground;
  c.atom = gNextAtom++;
  gClasses.push_back(c);
  return c.atom;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  const PlatClass* c = PlatClassFind(name);
  if (!c) return FALSE;
  bool used = false;
  PlatHandleForEach(PlatWindows(), [&](DWORD, PlatWindow& w) { used |= strcasecmp(w.className.c_str(), name) == 0; });
  if (used) return FALSE;
  gClasses.erase(gClasses.begin() + (c - gClasses.data()));
  return TRUE;
}
