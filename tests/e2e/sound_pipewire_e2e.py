"""The music through PipeWire, the sound server of current desktops: the real program plays
through ALSA's "pipewire" PCM (pipewire-alsa's plugin) into a null sink of a PipeWire server
of our own, idle and while compiler-like processes keep every core busy, while PipeWire's
own player (pw-play) plays the same rendering into a second null sink of the same server at
the same time. Each sink's monitor is recorded and mapped onto the rendering
(tests/e2e/sound_analysis.py): the program's music is the rendering's with no gap and no
jump but the null sink's own drops of 5.3 ms now and then (at times two or three together),
which pw-play's recordings show too (their counts are printed side by side).

A busy host now and then makes the server itself lose more, for every player alike, and
both players meet those moments together. So a case that heard more than the sink's own
drops passes if the program lost no more than twice what pw-play lost beside it, and is
otherwise played again, up to ATTEMPTS times. A writer of ours that is late loses a period
(3200 frames) again and again, and fails every attempt.

Usage: sound_pipewire_e2e.py <orvenne> <x_close> <xm2wav> <res dir> <output dir> [unittest options]
Needs DISPLAY (the test script's Xvfb and window manager), pipewire, pipewire-bin,
wireplumber, pipewire-pulse, dbus-daemon, pactl and parec, and apt-get to fetch
pipewire-alsa. ORVENNE_SOUND_SECONDS sets how long each case records (10 by default).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from sound_analysis import RATE, Rendering, analyse, frames_of
from sound_server import PEER_SINK, SINK, CompilerLoad, PipeWireServer, Recorder, pipewire_alsa_plugin, stop_by_pid
from xdesktop import run, wait_for, windows_titled

ORVENNE, X_CLOSE, XM2WAV, RES, OUT = sys.argv[1:6]
SECONDS = float(os.environ.get("ORVENNE_SOUND_SECONDS", "10"))
WAV_HEADER = 44
ONSET_SEARCH_FRAMES = 2 * RATE
# The headless null sink now and then drops a piece of a quantum, for every player alike:
# 256 frames, heard as a silent gap or a jump forward of 5.3 ms. The drops come in bursts
# at times (pw-play's recordings show four within 50 ms), and two or three in a row read
# as one gap or jump of that many quanta; a late writer of ours would lose a period or
# more (3200 frames).
SINK_DROP = 256
SINK_BURST = 3 * SINK_DROP
ATTEMPTS = 3


def beyond_sink_drops(heard):
    """The gaps and jumps that are more than the null sink's own drops."""
    return [e for e in heard.events if e.gap > SINK_BURST or abs(e.jump) > SINK_BURST or not e.silent]


def frames_lost(events):
    return sum(e.gap + abs(e.jump) for e in events)


class PipeWirePlayback(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        assert not windows_titled(), "an Orvenne Labs window is already open"
        cls.temp = tempfile.TemporaryDirectory()
        plugin = pipewire_alsa_plugin(os.path.join(OUT, "packages"))
        cls.server = PipeWireServer(cls.temp.name, os.path.join(OUT, "pipewire.log"), plugin)
        cls.wav = os.path.join(OUT, "sound_pipewire_rendered.wav")
        run(XM2WAV, os.path.join(RES, "music.xm"), cls.wav, "--seconds", str(int(SECONDS) + 6))
        with open(cls.wav, "rb") as f:
            cls.rendered = Rendering(frames_of(f.read()[WAV_HEADER:]))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.temp.cleanup()

    def recorders(self, name):
        """Recorders of both sinks' monitors, connected before the streams open."""
        recorders = {who: Recorder(self.server, os.path.join(OUT, "sound_pipewire_%s_%s.raw" % (name, who)), sink)
                     for who, sink in (("program", SINK), ("pw_play", PEER_SINK))}
        time.sleep(0.5)
        return recorders

    def heard(self, name, recorder):
        heard = analyse(frames_of(recorder.stop()), self.rendered)
        print("%s: %s" % (name, heard.summary()), file=sys.stderr)
        self.assertTrue(heard.runs, "%s: the recording holds no piece of the rendering" % name)
        self.assertLess(heard.runs[0].source, ONSET_SEARCH_FRAMES, "%s: the music starts at the song's start" % name)
        return heard

    def play_both(self, name):
        """The program and pw-play, each into its own sink at the same time."""
        recorders = self.recorders(name)
        peer = subprocess.Popen(["pw-play", "--target", PEER_SINK, self.wav], env=self.server.env)
        try:
            self.play_program()
        finally:
            stop_by_pid(peer)
            heard = {who: self.heard("%s_%s" % (name, who), recorder) for who, recorder in recorders.items()}
        return heard["program"], heard["pw_play"]

    def play_program(self):
        env = dict(self.server.env, ORVENNE_WAVE="alsa", ORVENNE_ALSA_PCM="pipewire")
        program = subprocess.Popen([ORVENNE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            wait_for("the window", windows_titled)
            time.sleep(SECONDS + 1)
            self.assertIsNone(program.poll(), "the program still runs")
            asked = time.monotonic()
            run(X_CLOSE, str(windows_titled()[0]))
            _, err = program.communicate(timeout=10)
            print("the process ended %.0f ms after the close request" % ((time.monotonic() - asked) * 1000),
                  file=sys.stderr)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        self.assertEqual(program.returncode, 0, err.decode(errors="replace"))
        self.assertEqual(err, b"", "nothing said while the server runs: %s" % err.decode(errors="replace"))

    def compare(self, condition):
        verdicts = []
        for attempt in range(1, ATTEMPTS + 1):
            ours, peer = self.play_both("%s_%d" % (condition, attempt))
            self.assertEqual(ours.jumps_back, [], "%s: no music from before" % condition)
            self.assertEqual(ours.tail_differing, 0, "%s: frames after the last run" % condition)
            self.assertGreater(ours.heard, (SECONDS - 1.5) * RATE, "%s: heard for the whole recording" % condition)
            ours_beyond, peer_beyond = beyond_sink_drops(ours), beyond_sink_drops(peer)
            lost = frames_lost(ours_beyond), frames_lost(peer_beyond)
            verdicts.append("attempt %d: the sink's drops: %d for the program, %d for pw-play; beyond them: "
                            "%d for the program (%.1f ms), %d for pw-play (%.1f ms)" %
                            (attempt, len(ours.events) - len(ours_beyond), len(peer.events) - len(peer_beyond),
                             len(ours_beyond), lost[0] * 1000 / RATE, len(peer_beyond), lost[1] * 1000 / RATE))
            print("%s, %s" % (condition, verdicts[-1]), file=sys.stderr)
            if lost[0] <= 2 * lost[1]:
                return
        self.fail("%s: in none of %d attempts did the program lose only the null sink's own drops, or no more "
                  "than twice what pw-play lost beside it:\n%s" % (condition, ATTEMPTS, "\n".join(verdicts)))

    def test_idle_machine(self):
        self.compare("idle")

    def test_busy_machine(self):
        load = CompilerLoad(self.temp.name)
        try:
            self.compare("busy")
        finally:
            load.stop()


if __name__ == "__main__":
    if not shutil.which("pipewire") or not shutil.which("pw-play"):
        sys.exit("pipewire is not installed")
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
