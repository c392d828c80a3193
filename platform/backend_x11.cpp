// The X11 backend: each top-level window is an X window on the desktop, its surface shown
// with XPutImage, its state told to the window manager through EWMH and ICCCM properties.
//
// Facts relied on: _MOTIF_WM_HINTS (flags, functions, decorations, input mode, status; bit 1
// of flags says decorations are given) removes the frame; _NET_WM_STATE_ABOVE keeps a window
// above others; _NET_WM_WINDOW_OPACITY is a CARDINAL where 0xFFFFFFFF is opaque, so alpha a
// is a * 0x01010101; _NET_WM_ICON is width, height, then ARGB CARDINALs; WM_STATE 3 means
// iconified; a window manager reports moves with synthetic ConfigureNotify events in root
// coordinates; _NET_ACTIVE_WINDOW with source 2 asks it to raise and focus any client's
// window, restoring it from iconified; _NET_WM_MOVERESIZE (root x, y, direction 8 for a
// move, button, source) hands it a move with the pointer, once our grab of the pointer is
// released. Format-32 properties are arrays of C longs in Xlib.
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/win32_resource.h"
#include "platform/window_internal.h"

namespace {

enum PlatAtom {
  ATOM_WM_PROTOCOLS,
  ATOM_WM_DELETE_WINDOW,
  ATOM_WM_STATE,
  ATOM_MOTIF_WM_HINTS,
  ATOM_NET_WM_STATE,
  ATOM_NET_WM_STATE_ABOVE,
  ATOM_NET_WM_WINDOW_OPACITY,
  ATOM_NET_WM_NAME,
  ATOM_NET_WM_ICON,
  ATOM_NET_WM_PID,
  ATOM_NET_ACTIVE_WINDOW,
  ATOM_NET_CLIENT_LIST,
  ATOM_NET_WORKAREA,
  ATOM_NET_CURRENT_DESKTOP,
  ATOM_UTF8_STRING,
  ATOM_NET_SUPPORTED,
  ATOM_NET_WM_MOVERESIZE,
  ATOM_COUNT
};
const char* const kAtomNames[ATOM_COUNT] = {
    "WM_PROTOCOLS",        "WM_DELETE_WINDOW",          "WM_STATE",     "_MOTIF_WM_HINTS",
    "_NET_WM_STATE",       "_NET_WM_STATE_ABOVE",       "_NET_WM_WINDOW_OPACITY",
    "_NET_WM_NAME",        "_NET_WM_ICON",              "_NET_WM_PID",  "_NET_ACTIVE_WINDOW",
    "_NET_CLIENT_LIST",    "_NET_WORKAREA",             "_NET_CURRENT_DESKTOP",         "UTF8_STRING",
    "_NET_SUPPORTED",      "_NET_WM_MOVERESIZE",
};

struct PlatX11Window {
  DWORD handle;
  bool mapped;
  bool reparented;
  POINT place;  // where the server last said the window is, in root coordinates
  Pixmap iconPixmap;  // the icon for WM_HINTS, and its 1-bit mask
  Pixmap iconMask;
};

struct PlatX11 {
  Display* display;
  int screen;
  Window root;
  Visual* visual;
  int depth;
  Colormap colormap;
  bool directPixels;  // the visual takes 0x00RRGGBB words as they are
  Atom atoms[ATOM_COUNT];
  int wakePipe[2];
  GC gc;
  std::map<Window, PlatX11Window> windows;
  Cursor cursor;
} gX;

// Another program's window may vanish between the moment we find it and the moment we ask
// something of it; Xlib's default handler would end the process for that. Such requests
// just have no effect.
int PlatX11IgnoreError(Display*, XErrorEvent*) { return 0; }

DWORD PlatX11Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (DWORD)((uint64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

SIZE PlatX11ScreenSize() { return SIZE{DisplayWidth(gX.display, gX.screen), DisplayHeight(gX.display, gX.screen)}; }

RECT PlatX11ScreenRect() {
  SIZE screen = PlatX11ScreenSize();
  return RECT{0, 0, screen.cx, screen.cy};
}

// Format-32 CARDINALs of a property, or none.
std::vector<long> PlatX11Cardinals(Window window, Atom property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(gX.display, window, property, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success && data && format == 32)
    values.assign((const long*)data, (const long*)data + count);
  if (data) XFree(data);
  return values;
}

// RandR 1.5 lists the monitors; the one marked primary, else the first. Without RandR (or
// with an older one) the screen is the monitor.
RECT PlatX11Monitor() {
  RECT monitor = PlatX11ScreenRect();
  int event, error, major = 0, minor = 0;
  if (!XRRQueryExtension(gX.display, &event, &error) || !XRRQueryVersion(gX.display, &major, &minor) ||
      major * 100 + minor < 105)
    return monitor;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(gX.display, gX.root, True, &count);
  XRRMonitorInfo* end = monitors + count;
  XRRMonitorInfo* m = std::find_if(monitors, end, [](const XRRMonitorInfo& i) { return i.primary; });
  if (m == end) m = count > 0 ? monitors : nullptr;
  if (m) monitor = RECT{m->x, m->y, m->x + m->width, m->y + m->height};
  if (monitors) XRRFreeMonitors(monitors);
  return monitor;
}

// _NET_WORKAREA holds x, y, width, height for each desktop; the current one's counts
// (_NET_CURRENT_DESKTOP, else the first). With no window manager to set it, the screen.
void PlatX11PrimaryMonitor(RECT* monitor, RECT* workArea) {
  *monitor = PlatX11Monitor();
  *workArea = PlatX11ScreenRect();
  std::vector<long> areas = PlatX11Cardinals(gX.root, gX.atoms[ATOM_NET_WORKAREA]);
  std::vector<long> current = PlatX11Cardinals(gX.root, gX.atoms[ATOM_NET_CURRENT_DESKTOP]);
  if (areas.size() < 4) return;
  // A desktop with no area in the property counts as the first; 0xFFFFFFFF, which Xlib
  // hands over sign-extended as -1, is one of those.
  unsigned long desktop = current.empty() ? 0 : (unsigned long)current[0];
  if (desktop >= areas.size() / 4) desktop = 0;
  const long* a = areas.data() + desktop * 4;
  *workArea = RECT{(LONG)a[0], (LONG)a[1], (LONG)(a[0] + a[2]), (LONG)(a[1] + a[3])};
}

POINT PlatX11CursorPos() {
  Window rootReturn, child;
  int rootX = 0, rootY = 0, x, y;
  unsigned int mask;
  XQueryPointer(gX.display, gX.root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
  return POINT{rootX, rootY};
}

PlatWindow* PlatX11Record(Window xid) {
  auto it = gX.windows.find(xid);
  return it == gX.windows.end() ? nullptr : PlatWindowGetNumber(it->second.handle);
}

void PlatX11SendClientMessage(Window window, Atom type, long a, long b, long c, long d = 0, long e = 0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = d;
  event.xclient.data.l[4] = e;
  XSendEvent(gX.display, gX.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Draws 0x00RRGGBB pixels into a drawable of the window's visual.
void PlatX11PutPixels(Drawable target, GC gc, const DWORD* pixels, LONG width, LONG height) {
  XImage* image = XCreateImage(gX.display, gX.visual, gX.depth, ZPixmap, 0, nullptr, width, height, 32, 0);
  if (!image) return;
  std::vector<char> converted;
  if (gX.directPixels) {
    image->data = (char*)pixels;
  } else {
    // Any other true-colour layout: place each channel under the visual's masks.
    converted.resize((size_t)image->bytes_per_line * height);
    image->data = converted.data();
    auto scale = [](DWORD channel, unsigned long mask) -> unsigned long {
      if (!mask) return 0;
      int shift = __builtin_ctzl(mask);
      unsigned long max = mask >> shift;
      return ((channel * max + 127) / 255) << shift;
    };
    for (LONG y = 0; y < height; ++y)
      for (LONG x = 0; x < width; ++x) {
        DWORD p = pixels[(size_t)y * width + x];
        XPutPixel(image, x, y,
                  scale(p >> 16 & 0xFF, gX.visual->red_mask) | scale(p >> 8 & 0xFF, gX.visual->green_mask) |
                      scale(p & 0xFF, gX.visual->blue_mask));
      }
  }
  XPutImage(gX.display, target, gc, image, 0, 0, 0, 0, width, height);
  image->data = nullptr;
  XDestroyImage(image);
}

void PlatX11SetCardinals(Window window, Atom property, const long* values, int count) {
  XChangeProperty(gX.display, window, property, XA_CARDINAL, 32, PropModeReplace, (const unsigned char*)values, count);
}

// The window's icon is its class's; a class without one shows the program's own icon, in
// every size the program has (the desktop picks). A desktop that reads WM_HINTS instead gets
// the one icon as a pixmap with a mask of its opaque pixels.
void PlatX11SetIcon(Window window, const PlatWindow& top) {
  HINSTANCE module = top.instance ? top.instance : GetModuleHandleA(nullptr);
  HICON icon = top.classIcon ? top.classIcon : PlatModuleIcon(module);
  const PlatCursor* image = PlatCursorGet(icon);
  if (!image) return;
  std::vector<HICON> sizes = top.classIcon ? std::vector<HICON>{icon} : PlatModuleIconSizes(module);
  std::vector<long> data;
  for (HICON each : sizes) {
    const PlatCursor* picture = PlatCursorGet(each);
    data.insert(data.end(), {(long)picture->width, (long)picture->height});
    data.insert(data.end(), picture->argb.begin(), picture->argb.end());
  }
  PlatX11SetCardinals(window, gX.atoms[ATOM_NET_WM_ICON], data.data(), (int)data.size());

  PlatX11Window& record = gX.windows[window];
  record.iconPixmap = XCreatePixmap(gX.display, window, image->width, image->height, gX.depth);
  PlatX11PutPixels(record.iconPixmap, gX.gc, image->argb.data(), image->width, image->height);
  int rowBytes = (image->width + 7) / 8;
  std::vector<char> mask((size_t)rowBytes * image->height, 0);
  for (LONG y = 0; y < image->height; ++y)
    for (LONG x = 0; x < image->width; ++x)
      if (image->argb[(size_t)y * image->width + x] >> 24 >= 0x80) mask[(size_t)y * rowBytes + x / 8] |= (char)(1 << (x % 8));
  record.iconMask = XCreateBitmapFromData(gX.display, window, mask.data(), image->width, image->height);
}

// WM_CLASS as desktops match it against a launcher's StartupWMClass: the program's name,
// and the same name with a capital as the class, the way toolkits name theirs. The machine
// goes with _NET_WM_PID, which means nothing without it.
void PlatX11SetIdentity(Window window) {
  std::string instance = program_invocation_short_name;
  std::string className = instance;
  if (!className.empty()) className[0] = (char)std::toupper((unsigned char)className[0]);
  XClassHint* names = XAllocClassHint();
  names->res_name = (char*)instance.c_str();
  names->res_class = (char*)className.c_str();
  XSetClassHint(gX.display, window, names);
  XFree(names);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    char* list[] = {host};
    XTextProperty text;
    if (XStringListToTextProperty(list, 1, &text)) {
      XSetWMClientMachine(gX.display, window, &text);
      XFree(text.value);
    }
  }
  long pid = (long)getpid();
  PlatX11SetCardinals(window, gX.atoms[ATOM_NET_WM_PID], &pid, 1);
}

// WM_HINTS: the window takes keyboard input, shows the program's icon where a desktop
// wants a pixmap, and starts in `state` (NormalState or IconicState).
void PlatX11SetWmHints(Window window, int state) {
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = True;
  hints->initial_state = state;
  auto it = gX.windows.find(window);
  if (it != gX.windows.end() && it->second.iconPixmap) {
    hints->flags |= IconPixmapHint | IconMaskHint;
    hints->icon_pixmap = it->second.iconPixmap;
    hints->icon_mask = it->second.iconMask;
  }
  XSetWMHints(gX.display, window, hints);
  XFree(hints);
}

// The window manager places the window where we say and lets nobody resize it.
void PlatX11SetSizeHints(Window window, LONG x, LONG y, LONG width, LONG height) {
  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
  size->x = x;
  size->y = y;
  size->width = size->min_width = size->max_width = width;
  size->height = size->min_height = size->max_height = height;
  XSetWMNormalHints(gX.display, window, size);
  XFree(size);
}

void PlatX11WindowCreated(PlatWindow& top) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(gX.display, gX.screen);
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          KeyPressMask | PropertyChangeMask;
  LONG width = std::max<LONG>(1, top.rect.right - top.rect.left);
  LONG height = std::max<LONG>(1, top.rect.bottom - top.rect.top);
  attributes.border_pixel = 0;
  attributes.colormap = gX.colormap;
  Window xid = XCreateWindow(gX.display, gX.root, top.rect.left, top.rect.top, width, height, 0, gX.depth,
                             InputOutput, gX.visual, CWBackPixel | CWBorderPixel | CWColormap | CWEventMask,
                             &attributes);
  top.backendWindow = xid;
  gX.windows[xid] = PlatX11Window{top.handle, false, false, POINT{top.rect.left, top.rect.top}, None, None};
  if (!gX.gc) gX.gc = XCreateGC(gX.display, xid, 0, nullptr);

  Atom protocols[] = {gX.atoms[ATOM_WM_DELETE_WINDOW]};
  XSetWMProtocols(gX.display, xid, protocols, 1);
  PlatX11SetSizeHints(xid, top.rect.left, top.rect.top, width, height);
  PlatX11SetIdentity(xid);
  if (!(top.style & WS_CAPTION)) {
    long hints[5] = {2, 0, 0, 0, 0};  // decorations given: none
    XChangeProperty(gX.display, xid, gX.atoms[ATOM_MOTIF_WM_HINTS], gX.atoms[ATOM_MOTIF_WM_HINTS], 32,
                    PropModeReplace, (const unsigned char*)hints, 5);
  }
  PlatX11SetIcon(xid, top);
  PlatX11SetWmHints(xid, NormalState);
  if (gX.cursor) XDefineCursor(gX.display, xid, gX.cursor);
}

void PlatX11WindowDestroyed(PlatWindow& top) {
  if (!top.backendWindow) return;
  XDestroyWindow(gX.display, top.backendWindow);
  auto it = gX.windows.find(top.backendWindow);
  if (it != gX.windows.end()) {
    if (it->second.iconPixmap) XFreePixmap(gX.display, it->second.iconPixmap);
    if (it->second.iconMask) XFreePixmap(gX.display, it->second.iconMask);
    gX.windows.erase(it);
  }
  top.backendWindow = 0;
  XFlush(gX.display);
}

// Only asks: the window manager may refuse or adjust the move, so until the server reports
// a new place (ConfigureNotify) the window stays where the server last put it.
void PlatX11WindowMoved(PlatWindow& top) {
  auto it = gX.windows.find(top.backendWindow);
  if (it == gX.windows.end()) return;
  LONG width = std::max<LONG>(1, top.rect.right - top.rect.left);
  LONG height = std::max<LONG>(1, top.rect.bottom - top.rect.top);
  PlatX11SetSizeHints(top.backendWindow, top.rect.left, top.rect.top, width, height);
  XMoveResizeWindow(gX.display, top.backendWindow, top.rect.left, top.rect.top, width, height);
  XFlush(gX.display);
  if (!it->second.mapped) return;  // placed where asked when mapped; MapNotify tells
  POINT place = it->second.place;
  top.rect = RECT{place.x, place.y, place.x + (top.rect.right - top.rect.left), place.y + (top.rect.bottom - top.rect.top)};
}

// A move with the pointer goes to a window manager that lists _NET_WM_MOVERESIZE: it takes
// the pointer over (so our implicit grab from the press must go) and reports the new place.
bool PlatX11MoveByPointer(PlatWindow& top, POINT cursor) {
  if (!top.backendWindow) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool offered = false;
  if (XGetWindowProperty(gX.display, gX.root, gX.atoms[ATOM_NET_SUPPORTED], 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success && data && format == 32) {
    const long* atoms = (const long*)data;
    offered = std::find(atoms, atoms + count, (long)gX.atoms[ATOM_NET_WM_MOVERESIZE]) != atoms + count;
  }
  if (data) XFree(data);
  if (!offered) return false;
  const long kMove = 8, kLeftButton = 1, kFromApplication = 1;
  XUngrabPointer(gX.display, CurrentTime);
  PlatX11SendClientMessage(top.backendWindow, gX.atoms[ATOM_NET_WM_MOVERESIZE], cursor.x, cursor.y, kMove,
                           kLeftButton, kFromApplication);
  XFlush(gX.display);
  return true;
}

void PlatX11StateAbove(PlatWindow& top, bool mapped) {
  bool above = (top.exStyle & WS_EX_TOPMOST) != 0;
  if (mapped) {
    PlatX11SendClientMessage(top.backendWindow, gX.atoms[ATOM_NET_WM_STATE], above ? 1 : 0,
                             (long)gX.atoms[ATOM_NET_WM_STATE_ABOVE], 0);
    return;
  }
  // Before mapping, the initial state is the property itself.
  if (above) {
    long state = (long)gX.atoms[ATOM_NET_WM_STATE_ABOVE];
    XChangeProperty(gX.display, top.backendWindow, gX.atoms[ATOM_NET_WM_STATE], XA_ATOM, 32, PropModeReplace,
                    (const unsigned char*)&state, 1);
  } else {
    XDeleteProperty(gX.display, top.backendWindow, gX.atoms[ATOM_NET_WM_STATE]);
  }
}

void PlatX11WindowShowState(PlatWindow& top) {
  auto it = gX.windows.find(top.backendWindow);
  if (it == gX.windows.end()) return;
  bool visible = (top.style & WS_VISIBLE) != 0;
  if (!visible) {
    if (it->second.mapped) XWithdrawWindow(gX.display, top.backendWindow, gX.screen);
    it->second.mapped = false;
  } else if (top.iconifyAsked) {
    if (!it->second.mapped) {
      PlatX11SetWmHints(top.backendWindow, IconicState);
      XMapWindow(gX.display, top.backendWindow);
      it->second.mapped = true;
    } else {
      XIconifyWindow(gX.display, top.backendWindow, gX.screen);
    }
  } else {
    if (!it->second.mapped) PlatX11StateAbove(top, false);
    XMapRaised(gX.display, top.backendWindow);
    it->second.mapped = true;
  }
  XFlush(gX.display);
}

void PlatX11WindowTitle(PlatWindow& top) {
  if (!top.backendWindow) return;
  XStoreName(gX.display, top.backendWindow, top.text.c_str());
  XChangeProperty(gX.display, top.backendWindow, gX.atoms[ATOM_NET_WM_NAME], gX.atoms[ATOM_UTF8_STRING], 8,
                  PropModeReplace, (const unsigned char*)top.text.data(), (int)top.text.size());
}

void PlatX11WindowOpacity(PlatWindow& top) {
  if (!top.backendWindow) return;
  if (!(top.exStyle & WS_EX_LAYERED) || top.alpha == 255) {
    XDeleteProperty(gX.display, top.backendWindow, gX.atoms[ATOM_NET_WM_WINDOW_OPACITY]);
  } else {
    long opacity = (long)((unsigned long)top.alpha * 0x01010101ul);
    PlatX11SetCardinals(top.backendWindow, gX.atoms[ATOM_NET_WM_WINDOW_OPACITY], &opacity, 1);
  }
  XFlush(gX.display);
}

void PlatX11WindowTopmost(PlatWindow& top) {
  auto it = gX.windows.find(top.backendWindow);
  if (it != gX.windows.end()) PlatX11StateAbove(top, it->second.mapped);
}

void PlatX11Activate(Window xid) {
  PlatX11SendClientMessage(xid, gX.atoms[ATOM_NET_ACTIVE_WINDOW], 2, CurrentTime, 0);
  XRaiseWindow(gX.display, xid);
  XFlush(gX.display);
}

void PlatX11WindowActivate(PlatWindow& top) {
  if (top.backendWindow) PlatX11Activate(top.backendWindow);
}

void PlatX11Present(PlatWindow& top) {
  if (!top.backendWindow || top.surface.empty()) return;
  PlatX11PutPixels(top.backendWindow, gX.gc, top.surface.data(), top.rect.right - top.rect.left,
                   top.rect.bottom - top.rect.top);
  XFlush(gX.display);
}

Cursor PlatX11MakeCursor(PlatCursor* cursor) {
  if (!cursor) return None;
  if (cursor->backendCursor) return (Cursor)cursor->backendCursor;
  Cursor made = None;
  if (cursor->standard) {
    made = XCreateFontCursor(gX.display, XC_left_ptr);
  } else if (XcursorImage* image = XcursorImageCreate(cursor->width, cursor->height)) {
    image->xhot = cursor->hotX;
    image->yhot = cursor->hotY;
    for (size_t i = 0; i < cursor->argb.size(); ++i) {
      DWORD p = cursor->argb[i];
      DWORD a = p >> 24;
      auto pre = [a](DWORD c) { return (c * a + 127) / 255; };
      image->pixels[i] = a << 24 | pre(p >> 16 & 0xFF) << 16 | pre(p >> 8 & 0xFF) << 8 | pre(p & 0xFF);
    }
    made = XcursorImageLoadCursor(gX.display, image);
    XcursorImageDestroy(image);
  }
  cursor->backendCursor = made;
  return made;
}

// The current cursor shows over every window of ours.
void PlatX11SetCursor(PlatCursor* cursor) {
  gX.cursor = PlatX11MakeCursor(cursor);
  for (auto& entry : gX.windows) {
    if (gX.cursor) XDefineCursor(gX.display, entry.first, gX.cursor);
    else XUndefineCursor(gX.display, entry.first);
  }
  XFlush(gX.display);
}

std::string PlatX11Title(Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(gX.display, window, gX.atoms[ATOM_NET_WM_NAME], 0, 1024, False, gX.atoms[ATOM_UTF8_STRING],
                         &type, &format, &count, &after, &data) == Success && data && format == 8) {
    title.assign((const char*)data, count);
    XFree(data);
    return title;
  }
  if (data) XFree(data);
  char* name = nullptr;
  if (XFetchName(gX.display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

std::vector<Window> PlatX11ClientList() {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<Window> list;
  if (XGetWindowProperty(gX.display, gX.root, gX.atoms[ATOM_NET_CLIENT_LIST], 0, 65536, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success && data && format == 32) {
    const long* ids = (const long*)data;
    list.assign(ids, ids + count);
  }
  if (data) XFree(data);
  if (!list.empty()) return list;
  // No window manager list: the root's children, and their children for reparented ones.
  Window rootReturn, parent, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(gX.display, gX.root, &rootReturn, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      list.push_back(children[i]);
      Window r2, p2, *inner = nullptr;
      unsigned int m = 0;
      if (XQueryTree(gX.display, children[i], &r2, &p2, &inner, &m)) {
        list.insert(list.end(), inner, inner + m);
        if (inner) XFree(inner);
      }
    }
    if (children) XFree(children);
  }
  return list;
}

unsigned long PlatX11FindForeign(const char* title) {
  for (Window window : PlatX11ClientList())
    if (!gX.windows.count(window) && PlatX11Title(window) == title) return window;
  return 0;
}

// Requests about another program's window usually come just before this process ends, and
// a connection closed with data unread may be reset before the server reads what we sent:
// wait until the server has handled them.
void PlatX11ForeignRestore(unsigned long id) {
  XMapWindow(gX.display, (Window)id);
  PlatX11Activate((Window)id);
  XSync(gX.display, False);
}

void PlatX11ForeignActivate(unsigned long id) {
  PlatX11Activate((Window)id);
  XSync(gX.display, False);
}

void PlatX11Mouse(PlatMouseEventType type, int xButton, Window window, int rootX, int rootY) {
  // X numbers the buttons left 1, middle 2, right 3.
  static const PlatMouseButton PLAT_X11_BUTTONS[] = {PLAT_BUTTON_NONE, PLAT_BUTTON_LEFT, PLAT_BUTTON_MIDDLE,
                                                     PLAT_BUTTON_RIGHT};
  PlatInputEvent event{};
  event.type = type;
  if (type != PLAT_MOUSE_MOVE) {
    if (xButton < 1 || xButton > 3) return;  // wheel and extra buttons
    event.button = PLAT_X11_BUTTONS[xButton];
  }
  auto it = gX.windows.find(window);
  event.window = it == gX.windows.end() ? 0 : it->second.handle;
  event.screen = POINT{rootX, rootY};
  event.time = PlatX11Now();
  PlatInputPush(event);
}

// Where the window's top-left is on the root: one round trip to the server.
POINT PlatX11RootPlace(Window window) {
  Window child;
  int x = 0, y = 0;
  XTranslateCoordinates(gX.display, window, gX.root, 0, 0, &x, &y, &child);
  return POINT{x, y};
}

// The server says where the window is; that is where the window is, whatever was asked.
void PlatX11Placed(Window window, POINT place) {
  auto it = gX.windows.find(window);
  PlatWindow* top = PlatX11Record(window);
  if (it == gX.windows.end() || !top) return;
  it->second.place = place;
  PlatWindowPlacedByDesktop(*top, place);
}

// A window manager's synthetic event and a real one for a window straight on the root give
// root coordinates; a real one inside a frame gives the place in the frame.
void PlatX11Configure(const XConfigureEvent& e) {
  auto it = gX.windows.find(e.window);
  if (it == gX.windows.end()) return;
  bool rootPlace = e.send_event || !it->second.reparented;
  PlatX11Placed(e.window, rootPlace ? POINT{e.x, e.y} : PlatX11RootPlace(e.window));
}

void PlatX11WmState(Window window) {
  PlatWindow* top = PlatX11Record(window);
  if (!top) return;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(gX.display, window, gX.atoms[ATOM_WM_STATE], 0, 2, False, gX.atoms[ATOM_WM_STATE], &type,
                         &format, &count, &after, &data) != Success || !data) {
    if (data) XFree(data);
    return;
  }
  bool iconic = count >= 1 && format == 32 && ((const long*)data)[0] == IconicState;
  XFree(data);
  // The window manager iconified or restored the window: at our request, or from its
  // taskbar, or for another copy of us.
  PlatWindowIconicChanged(*top, iconic);
}

void PlatX11Event(XEvent& e) {
  switch (e.type) {
    case Expose:
      if (e.xexpose.count == 0)
        if (PlatWindow* top = PlatX11Record(e.xexpose.window)) top->surfaceChanged = true;
      break;
    case ConfigureNotify:
      PlatX11Configure(e.xconfigure);
      break;
    case MapNotify:
      if (gX.windows.count(e.xmap.window)) PlatX11Placed(e.xmap.window, PlatX11RootPlace(e.xmap.window));
      break;
    case ReparentNotify: {
      auto it = gX.windows.find(e.xreparent.window);
      if (it != gX.windows.end()) it->second.reparented = e.xreparent.parent != gX.root;
      break;
    }
    case PropertyNotify:
      if (e.xproperty.atom == gX.atoms[ATOM_WM_STATE]) PlatX11WmState(e.xproperty.window);
      break;
    case ButtonPress:
      PlatX11Mouse(PLAT_MOUSE_DOWN, (int)e.xbutton.button, e.xbutton.window, e.xbutton.x_root, e.xbutton.y_root);
      break;
    case ButtonRelease:
      PlatX11Mouse(PLAT_MOUSE_UP, (int)e.xbutton.button, e.xbutton.window, e.xbutton.x_root, e.xbutton.y_root);
      break;
    case MotionNotify:
      PlatX11Mouse(PLAT_MOUSE_MOVE, 0, e.xmotion.window, e.xmotion.x_root, e.xmotion.y_root);
      break;
    case KeyPress: {
      KeySym key = XLookupKeysym(&e.xkey, 0);
      WPARAM virtualKey = key == XK_Return || key == XK_KP_Enter ? VK_RETURN : key == XK_Escape ? VK_ESCAPE : 0;
      if (!virtualKey) break;
      PlatInputEvent event{};
      event.key = true;
      event.virtualKey = virtualKey;
      event.time = PlatX11Now();
      PlatInputPush(event);
      break;
    }
    case ClientMessage:
      // The desktop's close (a taskbar, the window manager) arrives as WM_DELETE_WINDOW.
      if (e.xclient.message_type == gX.atoms[ATOM_WM_PROTOCOLS] &&
          (Atom)e.xclient.data.l[0] == gX.atoms[ATOM_WM_DELETE_WINDOW])
        if (PlatWindow* top = PlatX11Record(e.xclient.window)) PostMessageA(PlatWindowHandle(*top), WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

void PlatX11Drain() {
  while (XPending(gX.display)) {
    XEvent e;
    XNextEvent(gX.display, &e);
    PlatX11Event(e);
  }
}

void PlatX11Wait(DWORD timeoutMs) {
  XFlush(gX.display);
  PlatX11Drain();
  if (PlatWorkPending()) return;
  pollfd fds[2] = {{ConnectionNumber(gX.display), POLLIN, 0}, {gX.wakePipe[0], POLLIN, 0}};
  poll(fds, 2, timeoutMs == INFINITE ? -1 : (int)std::min<DWORD>(timeoutMs, 0x7FFFFFFF));
  if (fds[1].revents & POLLIN) {
    char buffer[64];
    while (read(gX.wakePipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  PlatX11Drain();
}

void PlatX11Wake() {
  char byte = 1;
  ssize_t written = write(gX.wakePipe[1], &byte, 1);
  (void)written;  // a full pipe already holds a wake-up
}

const PlatBackend kX11 = {
    "x11",
    PlatX11Now,
    PlatX11ScreenSize,
    PlatX11PrimaryMonitor,
    PlatX11CursorPos,
    PlatX11Wait,
    PlatX11Wake,
    PlatX11WindowCreated,
    PlatX11WindowDestroyed,
    PlatX11WindowMoved,
    PlatX11MoveByPointer,
    PlatX11WindowShowState,
    PlatX11WindowTitle,
    PlatX11WindowOpacity,
    PlatX11WindowTopmost,
    PlatX11WindowActivate,
    PlatX11Present,
    PlatX11SetCursor,
    PlatX11FindForeign,
    PlatX11ForeignRestore,
    PlatX11ForeignActivate,
    nullptr,  // messageDelivered
    nullptr,  // reset: the desktop is not reset
};

}  // namespace

namespace {

// "PseudoColor 8-bit, TrueColor 8-bit": each kind of visual the screen has, once.
std::string PlatX11VisualsOffered(Display* display, int screen) {
  static const char* const kClasses[] = {"StaticGray", "GrayScale", "StaticColor",
                                         "PseudoColor", "TrueColor", "DirectColor"};
  XVisualInfo wanted{};
  wanted.screen = screen;
  int count = 0;
  XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask, &wanted, &count);
  std::vector<std::string> kinds;
  for (int i = 0; i < count; ++i) {
    int kind = visuals[i].c_class;
    std::string name = std::string(kind >= 0 && kind < 6 ? kClasses[kind] : "unknown") + " " +
                       std::to_string(visuals[i].depth) + "-bit";
    if (std::find(kinds.begin(), kinds.end(), name) == kinds.end()) kinds.push_back(name);
  }
  if (visuals) XFree(visuals);
  std::string list;
  for (const std::string& kind : kinds) list += (list.empty() ? "" : ", ") + kind;
  return list.empty() ? "none" : list;
}

// The screen's own visual when it is true colour; else a true-colour one of 24 or 32 bits,
// the depths whose pixels the window's 8-bit channels fit.
bool PlatX11ChooseVisual(Display* display, int screen) {
  Visual* standard = DefaultVisual(display, screen);
  if (standard->c_class == TrueColor && DefaultDepth(display, screen) >= 15) {
    gX.visual = standard;
    gX.depth = DefaultDepth(display, screen);
    gX.colormap = DefaultColormap(display, screen);
    return true;
  }
  for (int depth : {24, 32}) {
    XVisualInfo info;
    if (XMatchVisualInfo(display, screen, depth, TrueColor, &info)) {
      gX.visual = info.visual;
      gX.depth = depth;
      gX.colormap = XCreateColormap(display, RootWindow(display, screen), info.visual, AllocNone);
      return true;
    }
  }
  return false;
}

// A lost connection ends the program: without the display there is no window to run.
int PlatX11ConnectionLost(Display* display) {
  std::fprintf(stderr, "orvenne: the connection to the X display \"%s\" was lost; the window is gone\n",
               DisplayString(display));
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

const PlatBackend* PlatBackendX11Open(std::string* why) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  gX.display = display;
  gX.screen = DefaultScreen(display);
  gX.root = RootWindow(display, gX.screen);
  if (!PlatX11ChooseVisual(display, gX.screen)) {
    *why = std::string("the X display \"") + DisplayString(display) +
           "\" has no TrueColor visual of depth 24 or 32 to show the window with (it offers " +
           PlatX11VisualsOffered(display, gX.screen) + ")";
    XCloseDisplay(display);
    gX.display = nullptr;
    return nullptr;
  }
  XImage* probe = XCreateImage(display, gX.visual, gX.depth, ZPixmap, 0, nullptr, 1, 1, 32, 0);
  gX.directPixels = probe && probe->bits_per_pixel == 32 && probe->byte_order == LSBFirst &&
                    gX.visual->red_mask == 0xFF0000 && gX.visual->green_mask == 0xFF00 && gX.visual->blue_mask == 0xFF;
  if (probe) XDestroyImage(probe);
  XInternAtoms(display, (char**)kAtomNames, ATOM_COUNT, False, gX.atoms);
  XSetErrorHandler(PlatX11IgnoreError);
  XSetIOErrorHandler(PlatX11ConnectionLost);
  if (pipe(gX.wakePipe) != 0) {
    XCloseDisplay(display);
    gX.display = nullptr;
    return nullptr;
  }
  for (int fd : gX.wakePipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  return &kX11;
}
