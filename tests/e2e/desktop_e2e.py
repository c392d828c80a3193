"""The real orvenne on desktops other than the usual one, each an Xvfb display of the
test's own: one without a window manager, where nobody carries out a minimize; one whose
work areas, one for each of two desktops, are smaller than the screen; one with openbox
and the xcompmgr compositing manager, where the fade shows on the screen; three with the
tests' own window manager (stub_wm.py), which refuses moves, shifts them, or moves the
window itself; an 8-bit one; one that goes away under the running program.

Usage: desktop_e2e.py <orvenne> <res dir> <output dir>
Needs Xvfb, openbox, xcompmgr, python3-xlib and the tools of xdesktop.py; ignores DISPLAY.
"""
import os
import subprocess
import sys
import time
import unittest

from xdesktop import (BUTTONS, OPAQUE_230, PrivateDisplay, face_pixels, geometry, image_pixels, opacity, run, screenshot,
                      wait_for, windows_titled)

ORVENNE, RES, OUT = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = (1280, 1024)
SIZE = (450, 211)


def start():
    """The program, without sound, and its window once the fade-in has begun."""
    process = subprocess.Popen([ORVENNE], env=dict(os.environ, ORVENNE_WAVE="none"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window = wait_for("the window", lambda: (windows_titled() or [None])[0])
    return process, window


def end(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def click(window, button):
    """A click in the middle of one of the 20 x 20 buttons."""
    x, y, _, _ = geometry(window)
    bx, by = BUTTONS[button]
    run("xdotool", "mousemove", str(x + bx + 10), str(y + by + 10), "click", "1")


class NoWindowManager(unittest.TestCase):
    def test_a_minimize_nobody_carries_out_leaves_the_window_answering(self):
        with PrivateDisplay():
            process, window = start()
            try:
                wait_for("opacity 230", lambda: opacity(window) == OPAQUE_230)
                click(window, "minimize")
                time.sleep(0.5)
                self.assertIn("IsViewable", run("xwininfo", "-id", str(window)), "still on the screen")
                second = subprocess.run([ORVENNE], capture_output=True, text=True, timeout=20)
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertEqual(windows_titled(), [window])
                click(window, "close")
                self.assertEqual(process.wait(timeout=10), 0, "the close button still works")
            finally:
                end(process)

    def test_centred_on_the_work_area_of_the_current_desktop(self):
        # Two desktops; on the first, panels at the left (200 pixels) and the top (30) leave
        # this area to windows, on the second one at the right (100).
        first, second = (200, 30, 1080, 994), (0, 0, 1180, 1024)
        # A current desktop with no area (0xFFFFFFFF among them) counts as the first.
        for current, area in ((1, second), (0, first), (2, first), (0xFFFFFFFF, first)):
            with self.subTest(current=current), PrivateDisplay():
                run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    ", ".join(map(str, first + second)))
                run("xprop", "-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", str(current))
                process, window = start()
                try:
                    expected = (area[0] + (area[2] - SIZE[0]) // 2, area[1] + (area[3] - SIZE[1]) // 2)
                    self.assertEqual(geometry(window)[:2], expected)
                    self.assertIsNone(process.poll(), "the program runs")
                finally:
                    end(process)


class WindowManagerMoves(unittest.TestCase):
    """No window manager, and window managers that refuse a move, carry it out elsewhere, or
    move the window with the pointer themselves (stub_wm.py): after a drag, the pointer over
    each button lights that button and only that one, and the close button closes."""

    DRAG = (-60, 25)

    def start_wm(self, display, mode):
        wm = subprocess.Popen([sys.executable, os.path.join(HERE, "stub_wm.py"), mode], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
        display.processes.append(wm)
        self.assertEqual(wm.stdout.readline().strip(), "ready")

    def drag(self, window):
        x, y, _, _ = geometry(window)
        start = (x + 200, y + 100)  # on the face, clear of the buttons
        run("xdotool", "mousemove", str(start[0]), str(start[1]))
        time.sleep(0.2)
        run("xdotool", "mousedown", "1")
        time.sleep(0.2)
        for step in range(1, 7):
            run("xdotool", "mousemove", str(start[0] + self.DRAG[0] * step // 6), str(start[1] + self.DRAG[1] * step // 6))
            time.sleep(0.1)
        run("xdotool", "mouseup", "1")
        time.sleep(0.5)

    def assertLit(self, window, hovered, pictures):
        x, y, w, h = geometry(window)
        shot = screenshot(x, y, w, h, os.path.join(OUT, "hover_%s.png" % hovered))
        for name, (bx, by) in BUTTONS.items():
            expected = pictures[name]["hover" if name == hovered else "normal"]
            wrong = sum(1 for row, line in enumerate(expected) for col, pixel in enumerate(line)
                        if shot[by + row][bx + col] != pixel)
            self.assertEqual(wrong, 0, "pointer over %s: %s shows %s pixels off its %s picture" %
                             (hovered, name, wrong, "hover" if name == hovered else "normal"))

    def test_after_a_drag_each_button_lights_under_the_pointer_and_close_closes(self):
        pictures = {name: {state: image_pixels(os.path.join(RES, "%s_%s.png" % (name, state)))
                           for state in ("normal", "hover")} for name in BUTTONS}
        dx, dy = self.DRAG
        # With no window manager at all, the program's own loop moves the window. The shifting
        # one moves it 40, 30 past each place asked, and each step of the loop asks from where
        # the window is: k steps leave it k shifts past the drag.
        expected = {"none": (dx, dy), "refuse": (0, 0), "shift": None, "moveresize": (dx, dy)}
        for mode, moved in expected.items():
            with self.subTest(mode=mode), PrivateDisplay() as display:
                if mode != "none":
                    self.start_wm(display, mode)
                process, window = start()
                try:
                    wait_for("opacity 230", lambda: opacity(window) == OPAQUE_230)
                    x, y, _, _ = geometry(window)
                    self.drag(window)
                    nx, ny, _, _ = geometry(window)
                    if moved is None:
                        steps = (nx - x - dx) // 40
                        self.assertGreaterEqual(steps, 1, "the desktop shifted the window")
                        moved = (dx + 40 * steps, dy + 30 * steps)
                    self.assertEqual((nx, ny), (x + moved[0], y + moved[1]), "where the desktop put it")
                    for name in BUTTONS:
                        x, y, _, _ = geometry(window)
                        bx, by = BUTTONS[name]
                        size = pictures[name]["normal"]
                        # Two steps, as a hand moves: the button the pointer leaves sees the first.
                        for step in (0, 1):
                            run("xdotool", "mousemove", str(x + bx + len(size[0]) // 2 + step),
                                str(y + by + len(size) // 2 + step))
                            time.sleep(0.2)
                        self.assertLit(window, name, pictures)
                    x, y, _, _ = geometry(window)
                    bx, by = BUTTONS["close"]
                    run("xdotool", "mousemove", str(x + bx + 10), str(y + by + 10), "click", "1")
                    self.assertEqual(process.wait(timeout=10), 0, "the close button closes")
                finally:
                    end(process)


class Messages(unittest.TestCase):
    """What the program says, in one line of its own, when the display can't carry it."""

    def assertOneLine(self, stderr, *parts):
        lines = stderr.splitlines()
        self.assertEqual(len(lines), 1, stderr)
        self.assertTrue(lines[0].startswith("orvenne: "), stderr)
        for part in parts:
            self.assertIn(part, lines[0])

    def test_a_display_without_true_colour_is_named_with_what_it_offers(self):
        with PrivateDisplay(depth=8):
            result = subprocess.run([ORVENNE], capture_output=True, text=True, timeout=20,
                                    env=dict(os.environ, ORVENNE_WAVE="none"))
            self.assertEqual(result.returncode, 1)
            self.assertOneLine(result.stderr, '"%s"' % os.environ["DISPLAY"], "no TrueColor visual of depth 24 or 32",
                               "PseudoColor 8-bit")

    def test_losing_the_display_ends_with_our_message_and_code_1(self):
        with PrivateDisplay() as display:
            process, window = start()
            try:
                wait_for("opacity 230", lambda: opacity(window) == OPAQUE_230)
                name = os.environ["DISPLAY"]
                display.server.kill()
                display.server.wait()
                self.assertEqual(process.wait(timeout=10), 1)
                self.assertOneLine(process.stderr.read().decode(), '"%s"' % name, "lost")
            finally:
                end(process)
                # A killed server leaves its lock and socket behind.
                for path in ("/tmp/.X%s-lock", "/tmp/.X11-unix/X%s"):
                    if os.path.exists(path % name[1:]):
                        os.remove(path % name[1:])


def blend(alpha, over, under):
    return tuple((alpha * o + (255 - alpha) * u + 127) // 255 for o, u in zip(over, under))


def shown_alpha(shown, face, background):
    """The opacity a screenshot shows: the median over channels where face and background
    differ enough to tell."""
    estimates = sorted(255 * (s - b) / (f - b)
                       for srow, frow, brow in zip(shown, face, background)
                       for sp, fp, bp in zip(srow, frow, brow)
                       for s, f, b in zip(sp, fp, bp) if abs(f - b) >= 48)
    return round(estimates[len(estimates) // 2])


class Compositor(unittest.TestCase):
    def assertBlend(self, shown, face, background, alpha, what):
        wrong = [(col, row) for row in range(1, SIZE[1] - 1) for col in range(1, SIZE[0] - 1)
                 if max(abs(s - e) for s, e in zip(shown[row][col], blend(alpha, face[row][col], background[row][col])))
                 > 2]
        self.assertEqual(wrong[:10], [], "%s: %d pixels are not the blend at %d/255" % (what, len(wrong), alpha))

    def test_the_fade_in_shows_on_the_screen_and_ends_at_230(self):
        face = face_pixels(RES)
        at = ((SCREEN[0] - SIZE[0]) // 2, (SCREEN[1] - SIZE[1]) // 2)
        with PrivateDisplay(window_manager=True, compositor=True):
            run("xdotool", "mousemove", "0", "0")
            background = screenshot(at[0], at[1], SIZE[0], SIZE[1], os.path.join(OUT, "background.png"))
            process, window = start()
            try:
                during = []
                deadline = time.monotonic() + 5
                while opacity(window) != OPAQUE_230 and time.monotonic() < deadline:
                    shot = screenshot(at[0], at[1], SIZE[0], SIZE[1], os.path.join(OUT, "fading.png"))
                    alpha = shown_alpha(shot, face, background)
                    if 0 < alpha < 225:
                        during.append((alpha, shot))
                    self.assertIsNone(process.poll(), "the program runs")
                self.assertTrue(during, "a screenshot during the fade-in shows the window see-through")
                alpha, shot = during[-1]
                self.assertBlend(shot, face, background, alpha, "during the fade-in")
                time.sleep(0.3)
                shot = screenshot(at[0], at[1], SIZE[0], SIZE[1], os.path.join(OUT, "faded_in.png"))
                self.assertEqual(geometry(window)[:2], at)
                self.assertBlend(shot, face, background, 230, "after the fade-in")
            finally:
                end(process)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
