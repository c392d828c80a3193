"""The music as a user hears it: the real program plays through ALSA's default device into
a user-space PulseAudio server with a null sink, and what reaches the sink's monitor is the
module's offline rendering, frame for frame, with no dropout, on an idle machine and while
compiler-like processes keep every core busy.

Usage: sound_server_e2e.py <orvenne> <x_close> <xm2wav> <res dir> <output dir> [unittest options]
Needs DISPLAY (the test script's Xvfb and window manager), pulseaudio, pactl and parec,
Debian's ALSA configuration (libasound2-plugins) and numpy.
ORVENNE_SOUND_SECONDS sets how long each case records (60 by default).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy

from sound_server import Recorder, SoundServer
from xdesktop import run, wait_for, windows_titled

ORVENNE, X_CLOSE, XM2WAV, RES, OUT = sys.argv[1:6]
SECONDS = float(os.environ.get("ORVENNE_SOUND_SECONDS", "60"))
RATE = 48000
WAV_HEADER = 44
# The server drops the first few tens of milliseconds of a new stream before its monitor
# sees them, and the stream starts well within a second and a half of the program.
ONSET_SEARCH_FRAMES = 2 * RATE
MATCH_FRAMES = 4096
LINE_UP_FRAMES = RATE // 2


class CompilerLoad:
    """Parallel loops of real compilations: processes that fork, exec, read and write, on
    every core and one more."""

    def __init__(self, root):
        source = os.path.join(root, "load.cpp")
        with open(source, "w") as f:
            f.write("#include <map>\n#include <string>\n#include <vector>\n#include <algorithm>\n"
                    "int f(std::vector<std::string>& v) { std::map<std::string, int> m;"
                    " for (auto& s : v) m[s]++; std::sort(v.begin(), v.end()); return (int)m.size(); }\n")
        loop = "while :; do g++ -O2 -c %s -o /dev/null; done" % source
        self.processes = [subprocess.Popen(["sh", "-c", loop], start_new_session=True)
                          for _ in range((os.cpu_count() or 1) + 1)]

    def stop(self):
        for process in self.processes:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def frames_of(data):
    data = data[:len(data) - len(data) % 4]
    return numpy.frombuffer(data, dtype="<i2").reshape(-1, 2)


def rendering(seconds):
    path = os.path.join(OUT, "sound_server_rendered.wav")
    run(XM2WAV, os.path.join(RES, "music.xm"), path, "--seconds", str(int(seconds) + 1))
    with open(path, "rb") as f:
        return frames_of(f.read()[WAV_HEADER:])


def onset(recorded, rendered):
    """Where the recording starts hearing the stream, and the offset of the rendering it hears
    there. Found by content, since the server drops the stream's first frames; the piece that
    lines the two up is taken half a second in, so that a fault right at the start shows as
    differing frames rather than as no match."""
    heard = numpy.flatnonzero(recorded.any(axis=1))
    if len(heard) == 0:
        return None
    start = int(heard[0])
    piece = recorded[start + LINE_UP_FRAMES:start + LINE_UP_FRAMES + MATCH_FRAMES]
    for offset in range(min(ONSET_SEARCH_FRAMES, len(rendered) - LINE_UP_FRAMES - len(piece))):
        at = offset + LINE_UP_FRAMES
        if numpy.array_equal(rendered[at:at + len(piece)], piece):
            return start, offset
    return None


def compare(recorded, rendered, start, offset):
    """Differing frames and dropouts (runs of silence where the rendering sounds) after the
    onset, with the recording lined up on the rendering at one offset."""
    heard = recorded[start:]
    wanted = rendered[offset:offset + len(heard)]
    heard = heard[:len(wanted)]
    differing = numpy.flatnonzero((heard != wanted).any(axis=1))
    silent = ~heard.any(axis=1) & wanted.any(axis=1)
    edges = numpy.diff(numpy.concatenate(([0], silent.astype(numpy.int8), [0])))
    dropouts = [(int(a), int(b - a)) for a, b in zip(numpy.flatnonzero(edges == 1), numpy.flatnonzero(edges == -1))
                if b - a >= RATE // 1000]
    return len(heard), differing, dropouts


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
        found = onset(recorded, self.rendered)
        self.assertIsNotNone(found, "%s: the recording holds no piece of the rendering" % name)
        start, offset = found
        heard, differing, dropouts = compare(recorded, self.rendered, start, offset)
        print("%s: onset at %.3f s of the recording, %.1f ms into the song; %.1f s heard, %d differing frames, "
              "dropouts (frame, length) %s" % (name, start / RATE, offset * 1000 / RATE, heard / RATE, len(differing),
                                               dropouts[:10]), file=sys.stderr)
        self.assertGreater(heard, (SECONDS - 1.5) * RATE, "%s: the stream was heard for the whole recording" % name)
        self.assertEqual(dropouts, [], "%s: dropouts (frame after the onset, length in frames)" % name)
        self.assertEqual(len(differing), 0, "%s: first differing frame %s after the onset" %
                         (name, differing[:1].tolist()))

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
