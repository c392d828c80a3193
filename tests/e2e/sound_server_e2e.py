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

from xdesktop import run, wait_for, windows_titled

ORVENNE, X_CLOSE, XM2WAV, RES, OUT = sys.argv[1:6]
SECONDS = float(os.environ.get("ORVENNE_SOUND_SECONDS", "60"))
RATE = 48000
WAV_HEADER = 44
# The server drops the first few tens of milliseconds of a new stream before its monitor
# sees them, and the stream starts well within a second and a half of the program.
ONSET_SEARCH_FRAMES = 2 * RATE
MATCH_FRAMES = 4096


class SoundServer:
    """A PulseAudio server of our own, with its own runtime and configuration directories."""

    def __init__(self, root):
        self.env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(root, "run"), XDG_CONFIG_HOME=os.path.join(root, "cfg"),
                        HOME=root)
        self.env.pop("PULSE_SERVER", None)
        for name in ("run", "cfg"):
            os.makedirs(os.path.join(root, name), mode=0o700, exist_ok=True)
        self.log = open(os.path.join(OUT, "pulseaudio.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr", "--log-level=info",
             "-L", "module-native-protocol-unix auth-anonymous=1",
             "-L", "module-null-sink sink_name=orvenne_test rate=48000 format=s16le channels=2"],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the sound server", self.answers, seconds=10)

    def answers(self):
        info = subprocess.run(["pactl", "info"], env=self.env, capture_output=True, text=True)
        return info.returncode == 0 and "orvenne_test" in info.stdout

    def stop(self):
        stop_by_pid(self.process)
        self.log.close()


class Recorder:
    """parec on the null sink's monitor, raw frames into a file."""

    def __init__(self, server, path):
        self.path = path
        self.file = open(path, "wb")
        self.process = subprocess.Popen(
            ["parec", "--raw", "--latency-msec=10", "--device=orvenne_test.monitor", "--format=s16le", "--rate=48000",
             "--channels=2"], env=server.env, stdout=self.file)

    def stop(self):
        stop_by_pid(self.process)
        self.file.close()
        return frames_of(open(self.path, "rb").read())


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


def stop_by_pid(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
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
    there; found by content, since the server drops the stream's first frames."""
    heard = numpy.flatnonzero(recorded.any(axis=1))
    if len(heard) == 0:
        return None
    start = int(heard[0])
    piece = recorded[start:start + MATCH_FRAMES]
    for offset in range(min(ONSET_SEARCH_FRAMES, len(rendered) - len(piece))):
        if numpy.array_equal(rendered[offset:offset + len(piece)], piece):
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
        cls.server = SoundServer(cls.temp.name)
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
            recorded = recorder.stop()
            self.assertIsNone(program.poll(), "the program still runs")
            window = windows_titled()[0]
            asked = time.monotonic()
            run(X_CLOSE, str(window))
            out, err = program.communicate(timeout=10)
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
