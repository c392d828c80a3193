// Messages: the synchronous call of a window procedure (SendMessageA), the posted queue,
// and the retrieval order of GetMessageA / PeekMessageA.
//
// Retrieval order, as the desktop's message loop has it: posted messages, the quit request,
// input (one raw event turned into one message), painting (sent at once, not returned), and
// timers. Window and message-range filters apply to posted messages only; input, painting and
// timers come only to a loop that asks for every message.
#include <mutex>

#include "platform/window_internal.h"

namespace {

// gQueueLock guards gPosted, gQuit and gQuitCode, because posting may happen on any thread while
// the loop takes messages.
std::mutex gQueueLock;
std::deque<MSG> gPosted;
// The quit request is a flag, not a queued message. A second PostQuitMessage before retrieval
// leaves one WM_QUIT carrying the later exit code.
bool gQuit = false;
int gQuitCode = 0;

bool PlatMatches(const MSG& m, HWND window, UINT first, UINT last) {
  if (window && m.hwnd != window) return false;
  // A range of 0 to 0 takes every message. Otherwise the range is inclusive, so first 0x100 and
  // last 0x108 take 0x100 through 0x108.
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

bool PlatTakePosted(MSG* out, HWND window, UINT first, UINT last, bool remove) {
  std::lock_guard<std::mutex> guard(gQueueLock);
  // The earliest matching message wins. When remove is false it stays queued, and the next call
  // returns it again.
  for (auto it = gPosted.begin(); it != gPosted.end(); ++it) {
    if (!PlatMatches(*it, window, first, last)) continue;
    *out = *it;
    if (remove) gPosted.erase(it);
    return true;
  }
  return false;
}

bool PlatPostedPending() {
  std::lock_guard<std::mutex> guard(gQueueLock);
  return !gPosted.empty() || gQuit;
}

// One retrieval step; false when nothing is there now.
bool PlatTakeMessage(MSG* out, HWND window, UINT first, UINT last, bool remove) {
  // Posted messages come before the quit request, so a WM_QUIT waits behind every posted message
  // that matches the filters.
  if (PlatTakePosted(out, window, first, last, remove)) return true;
  bool everything = !window && first == 0 && last == 0;
  {
    std::lock_guard<std::mutex> guard(gQueueLock);
    // The quit request ignores the window and range filters; it is returned with a null window and
    // the exit code in wParam.
    if (gQuit) {
      *out = MSG{nullptr, WM_QUIT, (WPARAM)gQuitCode, 0, PlatNow(), {0, 0}};
      if (remove) gQuit = false;
      return true;
    }
  }
  if (!everything) return false;
  if (remove) {
    // One raw event may yield no message, so events are taken until one gives a message or none
    // are left.
    while (PlatInputPending())
      if (PlatInputTakeMessage(out)) return true;
  }
  // Painting is sent to the procedures here even by a peek that doesn't remove, and it never
  // yields a message.
  PlatComposeAll();
  if (!remove) return false;
  return PlatTimerTakeDue(PlatNow(), out);
}

void PlatMessageDelivered(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const PlatBackend& backend = PlatBackendGet();
  if (backend.messageDelivered) backend.messageDelivered(window, message, wParam, lParam);
}

}  // namespace

bool PlatWorkPending() {
  // A next-due time of zero counts as a timer due now.
  return PlatPostedPending() || PlatInputPending() || PlatComposePending() || PlatTimerNextDue(PlatNow()) == 0;
}

void PlatMessageWait(DWORD timeoutMs) { PlatBackendGet().wait(timeoutMs); }

void PlatQueueRemoveWindow(DWORD window) {
  std::lock_guard<std::mutex> guard(gQueueLock);
  HWND handle = PlatHandleFromNumber<HWND>(window);
  // Drops every posted message addressed to that window; the quit request is kept.
  std::erase_if(gPosted, [&](const MSG& m) { return m.hwnd == handle; });
}

void PlatQueueReset() {
  std::lock_guard<std::mutex> guard(gQueueLock);
  gPosted.clear();
  gQuit = false;
}

LRESULT PlatCallProc(PlatWindow& window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND handle = PlatWindowHandle(window);
  PlatMessageDelivered(handle, message, wParam, lParam);
  return window.proc ? window.proc(handle, message, wParam, lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window is accepted and posts a message with no window. A non-null one must name a live
  // window.
  if (window && !IsWindow(window)) return FALSE;
  {
    std::lock_guard<std::mutex> guard(gQueueLock);
    gPosted.push_back(MSG{window, message, wParam, lParam, PlatNow(), {0, 0}});
  }
  const PlatBackend& backend = PlatBackendGet();
  // The wake lets a loop blocked in PlatMessageWait retry at once.
  if (backend.wake) backend.wake();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> guard(gQueueLock);
  gQuit = true;
  gQuitCode = exitCode;
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
  PlatBackendGet();
  MSG taken;
  if (!PlatTakeMessage(&taken, window, first, last, (remove & PM_REMOVE) != 0)) return FALSE;
  if (message) *message = taken;
  return TRUE;
}

BOOL GetMessageA(LPMSG message, HWND window, UINT first, UINT last) {
  PlatBackendGet();
  MSG taken;
  while (!PlatTakeMessage(&taken, window, first, last, true)) PlatMessageWait(PlatTimerNextDue(PlatNow()));
  if (message) *message = taken;
  // On WM_QUIT the message is still copied out; only the return value is FALSE.
  return taken.message != WM_QUIT;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (!message) return 0;
  // A WM_TIMER with a callback in lParam calls that callback with the message's time and skips the
  // window procedure.
  if (message->message == WM_TIMER && message->lParam) {
    PlatMessageDelivered(message->hwnd, WM_TIMER, message->wParam, message->lParam);
    ((TIMERPROC)message->lParam)(message->hwnd, WM_TIMER, message->wParam, message->time);
    return 0;
  }
  PlatWindow* window = PlatWindowGet(message->hwnd);
  // Foreign windows have no procedure here, so they get 0.
  if (!window || window->foreign) return 0;
  return PlatCallProc(*window, message->message, message->wParam, message->lParam);
}

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  PlatWindow* window = PlatWindowGet(handle);
  // A send to an unknown or foreign window returns 0 without calling anything.
  if (!window || window->foreign) return 0;
  return PlatCallProc(*window, message, wParam, lParam);
}
