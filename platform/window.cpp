// Windows: the table of window records, creation and destruction of a window and its
// children, the tree (parent, children, control ids), window memory and text.
//
// A child lies in its parent's client coordinates and is drawn over it; siblings are kept
// bottom first. Window memory holds 32-bit slots at byte offsets from 0; the negative
// indices name the window's own fields (GWL_STYLE, GWL_EXSTYLE, GWL_ID, GWL_USERDATA).
#include <algorithm>
#include <cstring>

#include "platform/window_internal.h"

namespace {

// The table of every window record, looked up by the number inside an HWND; foreign records also
// live here.
PlatHandleTable<PlatWindow> gWindows{PLAT_KIND_WINDOW, {}, {}, {}};

// Tears down a window and its whole subtree. The destroying flag is set first, so a nested call
// for the same window returns at once and IsWindow already reports FALSE while WM_DESTROY runs. A
// visible window is hidden and its change reported before any procedure runs.
void PlatDestroyTree(DWORD number) {
  PlatWindow* window = PlatWindowGetNumber(number);
  if (!window || window->destroying) return;
  window->destroying = true;
  if (window->style & WS_VISIBLE) {
    window->style &= ~WS_VISIBLE;
    PlatShowStateChanged(*window);
  }
  // The parent gets WM_DESTROY before its children, and WM_NCDESTROY only after all of them are
  // gone.
  PlatCallProc(*window, WM_DESTROY, 0, 0);
  // Iterates over a copy, because each child's teardown erases it from this list.
  std::vector<DWORD> children = window->children;
  for (DWORD child : children) PlatDestroyTree(child);
  // The record is looked up again by number rather than relying on the pointer taken before the
  // children's procedures ran.
  window = PlatWindowGetNumber(number);
  PlatCallProc(*window, WM_NCDESTROY, 0, 0);

  // Timers, queued messages, input state and foreground references to the window are dropped
  // before its number leaves the table.
  PlatTimerRemoveWindow(number);
  PlatQueueRemoveWindow(number);
  PlatInputRemoveWindow(number);
  PlatForegroundRemoveWindow(number);
  // A child drew over its parent, so the parent is unlinked from it and repainted; only a
  // top-level window is reported to the backend.
  if (window->parent) {
    if (PlatWindow* parent = PlatWindowGetNumber(window->parent)) {
      auto& list = parent->children;
      list.erase(std::remove(list.begin(), list.end(), number), list.end());
      PlatInvalidateTree(*parent);
    }
  } else {
    PlatWindowNotify(*window, &PlatBackend::windowDestroyed);
  }
  PlatHandleTake(gWindows, number);
}

}  // namespace

PlatHandleTable<PlatWindow>& PlatWindows() { return gWindows; }

PlatWindow* PlatWindowGetNumber(DWORD number) {
  PlatWindow* window = PlatHandleGet(gWindows, number);
  return window;
}

PlatWindow* PlatWindowGet(HWND window) { return PlatWindowGetNumber(PlatHandleNumber(window)); }

// Follows parent links up to the root. A parent number that no longer resolves ends the walk with
// null.
PlatWindow* PlatWindowTopLevel(PlatWindow* window) {
  while (window && window->parent) window = PlatWindowGetNumber(window->parent);
  return window;
}

void PlatWindowNotify(PlatWindow& window, void (*const PlatBackend::*hook)(PlatWindow&)) {
  // Children and foreign windows never reach the backend, and a hook the backend leaves null is
  // skipped.
  if (window.parent || window.foreign) return;
  const PlatBackend& backend = PlatBackendGet();
  if (backend.*hook) (backend.*hook)(window);
}

// The window's text into a buffer of `size` bytes, cut to fit and ended with 0; the count.
size_t PlatCopyText(const PlatWindow& window, char* buffer, size_t size) {
  // A zero size writes nothing. For text "hello" and size 4, count is 3 and the buffer holds "hel"
  // and 0.
  if (size == 0 || !buffer) return 0;
  size_t count = std::min(window.text.size(), size - 1);
  std::memcpy(buffer, window.text.data(), count);
  buffer[count] = 0;
  return count;
}

void PlatWindowsReset() {
  // Children go with their top-level trees. Foreign records run no procedures, so they are
  // gathered first and then only removed from the table.
  for (DWORD number : PlatTopLevelWindows()) PlatDestroyTree(number);
  std::vector<DWORD> foreign;
  PlatHandleForEach(gWindows, [&](DWORD number, PlatWindow& w) {
    if (w.foreign) foreign.push_back(number);
  });
  for (DWORD number : foreign) PlatHandleTake(gWindows, number);
}

void PlatWindowSystemReset() {
  // Windows are destroyed first, while timers, queue, input and classes still exist for their
  // teardown; the backend resets last.
  static void (*const kSteps[])() = {
      PlatWindowsReset, PlatWindowDragReset, PlatQueueReset, PlatTimerReset, PlatInputReset, PlatClassesReset,
  };
  for (auto step : kSteps) step();
  const PlatBackend& backend = PlatBackendGet();
  if (backend.reset) backend.reset();
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  PlatBackendGet();
  PlatRegisterStandardClasses();
  const PlatClass* c = PlatClassFind(className);
  if (!c) return nullptr;
  PlatWindow* parentRecord = parent ? PlatWindowGet(parent) : nullptr;
  // An unknown or foreign parent fails even without WS_CHILD.
  if (parent && (!parentRecord || parentRecord->foreign)) return nullptr;
  // Without WS_CHILD a given parent is not recorded: the window is top-level.
  bool child = (style & WS_CHILD) != 0;
  if (child && !parentRecord) return nullptr;

  auto window = std::make_unique<PlatWindow>();
  window->className = c->name;
  window->proc = c->proc;
  window->classStyle = c->style;
  window->classBrush = c->brush;
  window->classCursor = c->cursor;
  window->classIcon = c->icon;
  window->instance = instance;
  window->style = style;
  window->exStyle = exStyle;
  window->parent = child ? parentRecord->handle : 0;
  // For a child, the menu argument is its control id.
  window->id = child ? (LONG)(UINT_PTR)menu : 0;
  window->extra.assign(c->windowExtra, 0);
  // Negative sizes become 0, e.g. x 10 and width -5 give left = right = 10.
  window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  window->alpha = 255;
  window->needsPaint = window->needsErase = true;
  PlatWindow* record = window.get();
  DWORD number = PlatHandleAdd(gWindows, std::move(window));
  if (!number) return nullptr;
  record->handle = number;
  HWND handle = PlatHandleFromNumber<HWND>(number);
  if (child) {
    parentRecord->children.push_back(number);
  } else {
    // Only top-level windows get a surface and a backend window.
    PlatSurfaceResize(*record);
    PlatWindowNotify(*record, &PlatBackend::windowCreated);
  }

  CREATESTRUCTA create{param, instance, menu, parent, height, width, y, x, (LONG)style, windowName, className, exStyle};
  // A zero from WM_NCCREATE or -1 from WM_CREATE destroys the new window, and the call returns
  // null.
  if (!PlatCallProc(*record, WM_NCCREATE, 0, (LPARAM)&create) ||
      PlatCallProc(*PlatWindowGet(handle), WM_CREATE, 0, (LPARAM)&create) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // A window created visible is reported only once WM_CREATE has run. The last check catches a
  // procedure that destroyed its own window during creation.
  if (PlatWindow* w = PlatWindowGet(handle); w && (w->style & WS_VISIBLE)) PlatShowStateChanged(*w);
  return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND handle) {
  PlatWindow* window = PlatWindowGet(handle);
  // Foreign windows cannot be destroyed from here.
  if (!window || window->foreign) return FALSE;
  PlatDestroyTree(window->handle);
  return TRUE;
}

BOOL IsWindow(HWND handle) {
  PlatWindow* window = PlatWindowGet(handle);
  return window && !window->destroying;
}

HWND GetParent(HWND handle) {
  PlatWindow* window = PlatWindowGet(handle);
  return window && window->parent ? PlatHandleFromNumber<HWND>(window->parent) : nullptr;
}

int GetDlgCtrlID(HWND handle) {
  PlatWindow* window = PlatWindowGet(handle);
  // A top-level window reports id 0 whatever its field holds.
  return window && window->parent ? window->id : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
  PlatWindow* window = PlatWindowGet(dialog);
  if (!window) return nullptr;
  // Only direct children are searched, and the first with a matching id wins.
  for (DWORD child : window->children)
    if (PlatWindow* c = PlatWindowGetNumber(child); c && c->id == id) return PlatHandleFromNumber<HWND>(child);
  return nullptr;
}

LONG GetWindowLongA(HWND handle, int index) {
  PlatWindow* window = PlatWindowGet(handle);
  if (!window) return 0;
  switch (index) {
    case GWL_STYLE: return (LONG)window->style;
    case GWL_EXSTYLE: return (LONG)window->exStyle;
    case GWL_ID: return window->id;
    case GWL_USERDATA: return window->userData;
    case GWL_HWNDPARENT: return (LONG)window->parent;
    case GWL_HINSTANCE: return (LONG)PlatHandleNumber(window->instance);
    default: break;
  }
  // Extra memory is read at any byte offset that fits four bytes: with 8 bytes, 0 to 4 are valid
  // and 5 gives 0.
  if (index < 0 || (size_t)index + 4 > window->extra.size()) return 0;
  LONG value;
  std::memcpy(&value, window->extra.data() + index, 4);
  return value;
}

LONG SetWindowLongA(HWND handle, int index, LONG value) {
  PlatWindow* window = PlatWindowGet(handle);
  // Foreign windows are read-only.
  if (!window || window->foreign) return 0;
  // GWL_HWNDPARENT and GWL_HINSTANCE are readable, but setting them reaches the offset check
  // below, where a negative index gives 0.
  LONG old = GetWindowLongA(handle, index);
  switch (index) {
    case GWL_STYLE:
      window->style = (DWORD)value;
      return old;
    case GWL_EXSTYLE: {
      // The top-most bit belongs to SetWindowPos; a new layered window starts fully opaque.
      DWORD keep = window->exStyle & WS_EX_TOPMOST;
      window->exStyle = ((DWORD)value & ~WS_EX_TOPMOST) | keep;
      // Only turning WS_EX_LAYERED on or off resets the opacity and notifies the backend.
      if ((window->exStyle ^ (DWORD)old) & WS_EX_LAYERED) {
        window->alpha = 255;
        window->alphaSet = false;
        PlatWindowNotify(*window, &PlatBackend::windowOpacity);
      }
      return old;
    }
    case GWL_ID: window->id = value; return old;
    case GWL_USERDATA: window->userData = value; return old;
    default: break;
  }
  if (index < 0 || (size_t)index + 4 > window->extra.size()) return 0;
  std::memcpy(window->extra.data() + index, &value, 4);
  return old;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) return FALSE;
  // The text is set through WM_SETTEXT, so the window procedure decides what is stored.
  return (BOOL)SendMessageA(window, WM_SETTEXT, 0, (LPARAM)text);
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (size <= 0 || !buffer) return 0;
  // The buffer is emptied first, so an unknown window leaves an empty string.
  buffer[0] = 0;
  PlatWindow* record = PlatWindowGet(window);
  if (!record) return 0;
  // Foreign windows have no procedure here; their stored text is copied directly.
  if (record->foreign) return (int)PlatCopyText(*record, buffer, size);
  return (int)SendMessageA(window, WM_GETTEXT, size, (LPARAM)buffer);
}
