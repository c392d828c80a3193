"""The music as a user hears it: the real program plays through ALSA's default device into
a user-space PulseAudio server with a null sink, and what reaches the sink's monitor is the
module's offline rendering, frame for frame, with no dropout, on an idle machine and while
compiler-like processes keep every core busy (tests/e2e/sound_analysis.py maps the recording
onto the rendering).

Usage: sound_server_e2e.py <orvenne> <x_close> <xm2wav> <res dir> <output dir> [unittest options]
Needs DISPLAY (the test script's Xvfb and window manager), pulseaudio, pactl and parec,
Debian's ALSA configuration (libasound2-plugins) and numpy.
ORVENNE_SOUND_SECONDS sets how long each case records (60 by default).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from sound_analysis import RATE, Rendering, analyse, frames_of
from sound_server import CompilerLoad, Recorder, SoundServer
from xdesktop import run, wait_for, windows_titled

ORVENNE, X_CLOSE, XM2WAV, RES, OUT = sys.argv[1:6]
SECONDS = float(os.environ.get("ORVENNE_SOUND_SECONDS", "60"))
WAV_HEADER = 44
# The server drops the first few tens of milliseconds of a new stream before its monitor
# sees them, and the stream starts well within a second and a half of the program.
ONSET_SEARCH_FRAMES = 2 * RATE


def rendering(seconds):
    path = os.path.join(OUT, "sound_server_rendered.wav")
    run(XM2WAV, os.path.join(RES, "music.xm"), path, "--seconds", str(int(seconds) + 1))
    with open(path, "rb") as f:
        return Rendering(frames_of(f.read()[WAV_HEADER:]))


class SoundServerPlayback(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        assert not windows_titled(), "an Orvenne Labs window is already open"
        cls.temp = tempfile.TemporaryDirectory()
        cls.server = SoundServer(cls.temp.name, os.path.join(OUT, "pulseaudio.log"))
        cls.rendered = rendering(SECONDS + 5)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.temp.cleanup()

    def play_and_record(self, name):
        path = os.path.join(OUT, "sound_server_%s.raw" % name)
        recorder = Recorder(self.server, path)
        time.sleep(0.5)  # the recorder is connected before the stream opens
        env = dict(self.server.env, ORVENNE_WAVE="alsa")
        program = subprocess.Popen([ORVENNE], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wait_for("the window", windows_titled)
            time.sleep(SECONDS + 1.5)
            recorded = frames_of(recorder.stop())
            self.assertIsNone(program.poll(), "the program still runs")
            window = windows_titled()[0]
            asked = time.monotonic()
            run(X_CLOSE, str(window))
            _, err = program.communicate(timeout=10)
            closed = time.monotonic() - asked
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            recorder.stop()
        print("%s: the process ended %.0f ms after the close request" % (name, closed * 1000), file=sys.stderr)
        self.assertEqual(program.returncode, 0, err.decode(errors="replace"))
        return recorded

    def check_heard(self, name, recorded):
        heard = analyse(recorded, self.rendered)
        print("%s: %s" % (name, heard.summary()), file=sys.stderr)
        self.assertTrue(heard.runs, "%s: the recording holds no piece of the rendering" % name)
        self.assertLess(heard.runs[0].source, ONSET_SEARCH_FRAMES, "%s: the music starts at the song's start" % name)
        self.assertEqual(heard.events, [], "%s: every frame after the onset in one run" % name)
        self.assertEqual(heard.tail_differing, 0, "%s: frames after the last run" % name)
        self.assertGreater(heard.heard, (SECONDS - 1.5) * RATE, "%s: the stream was heard for the whole recording" % name)

    def test_idle_machine(self):
        self.check_heard("idle", self.play_and_record("idle"))

    def test_busy_machine(self):
        load = CompilerLoad(self.temp.name)
        try:
            recorded = self.play_and_record("busy")
        finally:
            load.stop()
        self.check_heard("busy", recorded)


if __name__ == "__main__":
    if not shutil.which("pulseaudio"):
        sys.exit("pulseaudio is not installed")
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
