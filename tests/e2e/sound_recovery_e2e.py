"""The music through a sound server of our own when things go wrong, with PulseAudio (ALSA's
default device, through Debian's pulse plugin) and with PipeWire (ALSA's "pipewire" PCM,
pipewire-alsa's plugin): the program stopped (SIGSTOP) for 1 s and for 3 s, started while
no server runs, and its server ended and started again (PulseAudio killed, as a crash
would; PipeWire stopped, as a restart of the user's session services would). Recorded
from the null sink's monitor and mapped onto the module's offline rendering
(tests/e2e/sound_analysis.py).

- After a stall the music goes on where it stopped or further on, after silence: every
  frame heard is the rendering's, never music from before (no jump back).
- With no server, and after the server has gone, the program says so in one line and keeps
  its window; once a server is there again the program's stream is on it within 2 s and the
  music is heard (the monitor's recorder itself takes longer than that to deliver its first
  frames, so the time is taken from the server's list of streams), said in one line; the
  window still closes on request.

Usage: sound_recovery_e2e.py <orvenne> <x_close> <xm2wav> <res dir> <output dir> [unittest options]
Needs DISPLAY (the test script's Xvfb and window manager), pulseaudio, pactl and parec,
Debian's ALSA configuration (libasound2-plugins) and numpy; for the PipeWire cases what
tests/e2e/sound_pipewire_e2e.py needs (they are skipped without pipewire).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from sound_analysis import RATE, Rendering, analyse, frames_of
from sound_server import (PipeWireServer, Recorder, SoundServer, pipewire_alsa_plugin, pipewire_env, server_env,
                          wait_for_stream)
from xdesktop import run, wait_for, windows_titled

ORVENNE, X_CLOSE, XM2WAV, RES, OUT = sys.argv[1:6]
WAV_HEADER = 44
BACK_WITHIN_SECONDS = 2.0


class Program:
    """The real program on the server's ALSA default device, its stderr lines kept with the
    time each came."""

    def __init__(self, env):
        self.lines = []
        self.process = subprocess.Popen([ORVENNE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        wait_for("the window", windows_titled)

    def read(self):
        for line in self.process.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def said(self):
        return [line for _, line in self.lines]

    def close(self, test):
        """Closes the window as a user would; the process must end with 0 within seconds."""
        test.assertIsNone(self.process.poll(), "the program still runs")
        run(X_CLOSE, str(windows_titled()[0]))
        try:
            self.process.wait(timeout=10)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.reader.join(timeout=5)
            self.process.stderr.close()
        test.assertEqual(self.process.returncode, 0, self.said())


class Recovery:
    """The cases, for each server below; a server's class says how to start one, the
    program's environment with and without one, and how it ends."""

    @classmethod
    def setUpClass(cls):
        assert not windows_titled(), "an Orvenne Labs window is already open"
        path = os.path.join(OUT, "sound_recovery_rendered.wav")
        run(XM2WAV, os.path.join(RES, "music.xm"), path, "--seconds", "40")
        with open(path, "rb") as f:
            cls.rendered = Rendering(frames_of(f.read()[WAV_HEADER:]))

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.stop()
        self.temp.cleanup()

    def start_server(self):
        server = self.new_server(os.path.join(OUT, "sound_recovery_%s%d.log" % (self.NAME, len(self.servers))))
        self.servers.append(server)
        return server

    def program(self, env):
        return Program(dict(env, ORVENNE_WAVE="alsa", **self.PROGRAM_ENV))

    def heard(self, name, recorder):
        heard = analyse(frames_of(recorder.stop()), self.rendered)
        print("%s: %s" % (name, heard.summary()), file=sys.stderr)
        self.assertTrue(heard.runs, "%s: music was heard" % name)
        self.assertEqual(heard.jumps_back, [], "%s: no music from before" % name)
        self.assertEqual([e for e in heard.gaps if not e.silent], [], "%s: nothing but the rendering and silence" % name)
        self.assertEqual(heard.tail_differing, 0, "%s: frames after the last run" % name)
        return heard

    def test_stalls_go_on_forward(self):
        server = self.start_server()
        recorder = Recorder(server, os.path.join(OUT, "sound_recovery_%s_stalls.raw" % self.NAME))
        time.sleep(0.5)
        program = self.program(server.env)
        try:
            time.sleep(3)
            for stall in (1, 3):
                program.process.send_signal(signal.SIGSTOP)
                time.sleep(stall)
                program.process.send_signal(signal.SIGCONT)
                time.sleep(3)
        finally:
            program.process.send_signal(signal.SIGCONT)
            heard = self.heard("stalls", recorder)
            program.close(self)
        self.assertGreater(heard.heard, 7 * RATE, "the music plays on after the stalls")

    def test_server_gone_and_back(self):
        program = self.program(self.env_without_server())
        try:
            time.sleep(1.5)
            said = program.said()
            self.assertEqual(len(said), 1, said)
            self.assertIn("no sound: ALSA's \"%s\" device" % self.DEVICE, said[0])

            for turn in ("first server", "second server"):
                server = self.start_server()
                answered = time.monotonic()
                recorder = Recorder(server, os.path.join(OUT, "sound_recovery_%s_%s.raw" % (self.NAME,
                                                                                       turn.replace(" ", "_"))))
                back = wait_for_stream(server.env, 5)
                said_back = [t - answered for t, line in program.lines if t > answered]
                print("%s: the program's stream %s s after the server answered, said so after %s s" %
                      (turn, back, said_back), file=sys.stderr)
                time.sleep(3.5)
                self.heard(turn, recorder)
                self.assertIsNotNone(back, "%s: music again" % turn)
                self.assertLess(back, BACK_WITHIN_SECONDS, "%s: music again within 2 s" % turn)
                self.end(server)
                time.sleep(1.5)
            said = program.said()
            print("said: %s" % said, file=sys.stderr)
            self.assertEqual(len(said), 5, said)
            self.assertEqual([line.split(": ")[1] for line in said],
                             ["no sound", "sound is back", "sound lost", "sound is back", "sound lost"], said)
        finally:
            program.close(self)


class PulseAudioRecovery(Recovery, unittest.TestCase):
    NAME = "pulseaudio"
    DEVICE = "default"
    PROGRAM_ENV = {}

    def new_server(self, log_path):
        return SoundServer(self.temp.name, log_path)

    def env_without_server(self):
        return server_env(self.temp.name)

    def end(self, server):
        server.kill()


@unittest.skipUnless(shutil.which("pipewire"), "pipewire is not installed")
class PipeWireRecovery(Recovery, unittest.TestCase):
    NAME = "pipewire"
    DEVICE = "pipewire"
    PROGRAM_ENV = {"ORVENNE_ALSA_PCM": "pipewire"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.plugin = pipewire_alsa_plugin(os.path.join(OUT, "packages"))

    def new_server(self, log_path):
        return PipeWireServer(self.temp.name, log_path, self.plugin)

    def env_without_server(self):
        return pipewire_env(self.temp.name, self.plugin)

    def end(self, server):
        server.stop()


if __name__ == "__main__":
    if not shutil.which("pulseaudio"):
        sys.exit("pulseaudio is not installed")
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
