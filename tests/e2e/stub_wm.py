"""A window manager of the tests' own, small enough to make a desktop's choices plain. It
frames every window it maps (a frame window the client is put into, as real ones do) and
answers a client's move request in one of three ways:
  refuse      ignore it, and send nothing back (as a compositor that places windows itself)
  shift       carry it out 40 pixels right and 30 down of where it was asked for
  moveresize  ignore it, but list _NET_WM_MOVERESIZE in _NET_SUPPORTED and, on that message,
              move the window with the pointer until its button is released
It tells the client where its window went with a synthetic ConfigureNotify, as ICCCM asks.

Usage: stub_wm.py <mode>   (on DISPLAY; says "ready" once it manages the screen; ends with the
display or on SIGTERM)
"""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

SHIFT = (40, 30)


class StubWm:
    def __init__(self, mode):
        self.mode = mode
        self.d = display.Display()
        self.root = self.d.screen().root
        self.frames = {}  # client id -> frame window
        self.move = None  # (client, frame, pointer at start, frame place at start)
        self.root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.sync()
        if mode == "moveresize":
            supported = [self.atom("_NET_SUPPORTED"), self.atom("_NET_WM_MOVERESIZE")]
            self.root.change_property(self.atom("_NET_SUPPORTED"), Xatom.ATOM, 32, supported)
        self.d.sync()
        print("ready", flush=True)

    def atom(self, name):
        return self.d.intern_atom(name)

    def tell_place(self, client, frame):
        """The synthetic ConfigureNotify: the client's place in root coordinates."""
        g = frame.get_geometry()
        c = client.get_geometry()
        client.send_event(event.ConfigureNotify(window=client, event=client, x=g.x, y=g.y, width=c.width,
                                                height=c.height, border_width=0, above_sibling=X.NONE,
                                                override=0), event_mask=X.StructureNotifyMask)

    def map_request(self, e):
        client = e.window
        if client.id not in self.frames:
            g = client.get_geometry()
            frame = self.root.create_window(g.x, g.y, g.width, g.height, 0, X.CopyFromParent,
                                            event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
            client.change_save_set(X.SetModeInsert)
            client.reparent(frame, 0, 0)
            self.frames[client.id] = frame
        frame = self.frames[client.id]
        client.map()
        frame.map()
        client.change_property(self.atom("WM_STATE"), self.atom("WM_STATE"), 32, [1, 0])
        self.tell_place(client, frame)

    def configure_request(self, e):
        client = e.window
        frame = self.frames.get(client.id)
        if frame is None:  # not mapped yet: placed as asked
            client.configure(x=e.x, y=e.y, width=e.width, height=e.height)
            return
        if self.mode == "shift":
            frame.configure(x=e.x + SHIFT[0], y=e.y + SHIFT[1])
            self.tell_place(client, frame)

    def client_message(self, e):
        if self.mode != "moveresize" or e.client_type != self.atom("_NET_WM_MOVERESIZE"):
            return
        frame = self.frames.get(e.window.id)
        if frame is None:
            return
        x, y, direction = e.data[1][0:3]
        if direction != 8:
            return
        g = frame.get_geometry()
        self.root.grab_pointer(False, X.PointerMotionMask | X.ButtonReleaseMask, X.GrabModeAsync, X.GrabModeAsync,
                               X.NONE, X.NONE, X.CurrentTime)
        self.move = (e.window, frame, (x, y), (g.x, g.y))

    def motion(self, e):
        if self.move:
            client, frame, start, place = self.move
            frame.configure(x=place[0] + e.root_x - start[0], y=place[1] + e.root_y - start[1])
            self.tell_place(client, frame)

    def release(self, e):
        if self.move:
            self.motion(e)
            self.d.ungrab_pointer(X.CurrentTime)
            self.move = None

    def destroyed(self, e):
        frame = self.frames.pop(e.window.id, None)
        if frame is not None:
            frame.destroy()

    def unmapped(self, e):
        frame = self.frames.get(e.window.id)
        if frame is not None and e.event.id == frame.id:
            frame.unmap()

    def run(self):
        handlers = {X.MapRequest: self.map_request, X.ConfigureRequest: self.configure_request,
                    X.ClientMessage: self.client_message, X.MotionNotify: self.motion,
                    X.ButtonRelease: self.release, X.DestroyNotify: self.destroyed, X.UnmapNotify: self.unmapped}
        while True:
            e = self.d.next_event()
            handler = handlers.get(e.type)
            if handler:
                handler(e)
                self.d.flush()


if __name__ == "__main__":
    StubWm(sys.argv[1]).run()
