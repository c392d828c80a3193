"""Helpers of the end-to-end tests: the program's windows on the X display, their
properties and geometry, screenshots, and waiting for a condition.
Needs xdotool, xprop, xwininfo and ImageMagick (import, convert)."""
import os
import re
import subprocess
import time

TITLE = "Orvenne Labs"
OPAQUE_230 = 230 * 0x01010101  # _NET_WM_WINDOW_OPACITY for alpha 230
# The buttons' places on the face (client pixels); their pictures are <name>_<state>.png in
# the resources, for the states normal, hover and pressed.
BUTTONS = {"link": (113, 168), "minimize": (391, 7), "close": (419, 7)}


def run(*args, check=True):
    return subprocess.run(args, capture_output=True, text=True, check=check).stdout


def wait_for(what, condition, seconds=5.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def windows_titled():
    out = subprocess.run(["xdotool", "search", "--name", "^" + TITLE + "$"], capture_output=True, text=True).stdout
    return [int(w) for w in out.split()]


def prop(window, name):
    return run("xprop", "-id", str(window), name, check=False)


def geometry(window):
    info = run("xwininfo", "-id", str(window))
    field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def opacity(window):
    match = re.search(r"= (\d+)", prop(window, "_NET_WM_WINDOW_OPACITY"))
    return int(match.group(1)) if match else None


def wm_state(window):
    match = re.search(r"window state: (\w+)", prop(window, "WM_STATE"))
    return match.group(1) if match else None


def screenshot(x, y, width, height, path):
    """The screen's pixels in a rectangle, as rows of (r, g, b); also saved as PNG."""
    run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", path)
    return image_pixels(path)


def image_pixels(path):
    """A picture file's pixels as rows of (r, g, b)."""
    size = run("identify", "-format", "%w %h", path)
    width, height = map(int, size.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [[tuple(data[(row * width + col) * 3:(row * width + col) * 3 + 3]) for col in range(width)]
            for row in range(height)]


def face_pixels(res):
    """What the window's face shows, as rows of (r, g, b): the skin with the three buttons'
    normal pictures in place (the black frame not drawn in)."""
    face = image_pixels(os.path.join(res, "skin.png"))[:211]
    for name, (x, y) in BUTTONS.items():
        for row, line in enumerate(image_pixels(os.path.join(res, name + "_normal.png"))):
            face[y + row][x:x + len(line)] = line
    return face


class PrivateDisplay:
    """An Xvfb display of the test's own, 1280 x 1024 (24 bits deep unless asked otherwise),
    with openbox and xcompmgr if asked for; `server` is the Xvfb process. DISPLAY names it
    while it is open. Everything started is ended on leaving."""

    def __init__(self, window_manager=False, compositor=False, depth=24):
        self.window_manager = window_manager
        self.compositor = compositor
        self.depth = depth
        self.processes = []

    def start(self, *args):
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def __enter__(self):
        self.saved = os.environ.get("DISPLAY")
        for n in range(160, 200):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            # -noreset: the root keeps the properties a test sets while no client is connected.
            server = self.start("Xvfb", ":%d" % n, "-screen", "0", "1280x1024x%d" % self.depth, "-nolisten", "tcp",
                                "-noreset")
            self.server = server
            os.environ["DISPLAY"] = ":%d" % n
            up = lambda: subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0
            try:
                wait_for("Xvfb :%d" % n, lambda: server.poll() is None and up())
                break
            except AssertionError:
                server.kill()
                server.wait()
                self.processes.remove(server)
        else:
            raise AssertionError("no free display for Xvfb")
        if self.window_manager:
            self.start("openbox")
            wait_for("openbox", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run("xprop", "-root", check=False))
        if self.compositor:
            self.start("xcompmgr")
            # It names the window that holds its selection after itself.
            wait_for("xcompmgr", lambda: '"xcompmgr"' in run("xwininfo", "-root", "-tree", check=False))
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.saved is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.saved
        return False
