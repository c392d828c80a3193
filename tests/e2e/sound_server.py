"""Helpers of the end-to-end tests of sound: a user-space PulseAudio server with a null sink
of its own, a recorder of that sink's monitor, and stopping a process by its pid.
Needs pulseaudio, pactl and parec (Debian's pulseaudio and pulseaudio-utils)."""
import os
import signal
import subprocess
import time

from xdesktop import wait_for

SINK = "orvenne_test"


def server_env(root):
    """The environment of a server started in `root`, and of its clients."""
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(root, "run"), XDG_CONFIG_HOME=os.path.join(root, "cfg"),
               HOME=root)
    env.pop("PULSE_SERVER", None)
    return env


class SoundServer:
    """A PulseAudio server of our own, with its own runtime and configuration directories."""

    def __init__(self, root, log_path):
        """Started in `root`; a server started again in the same root is found by the same
        clients."""
        self.env = server_env(root)
        for name in ("run", "cfg"):
            os.makedirs(os.path.join(root, name), mode=0o700, exist_ok=True)
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr",
             "--log-level=info", "-L", "module-native-protocol-unix auth-anonymous=1",
             "-L", "module-null-sink sink_name=%s rate=48000 format=s16le channels=2" % SINK],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the sound server", self.answers, seconds=10)

    def answers(self):
        info = subprocess.run(["pactl", "info"], env=self.env, capture_output=True, text=True)
        return info.returncode == 0 and SINK in info.stdout

    def wait_for_stream(self, seconds):
        """Seconds until a client's playback stream is on the server (besides recorders), or None."""
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            inputs = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.env, capture_output=True,
                                    text=True).stdout
            if inputs.strip():
                return time.monotonic() - start
            time.sleep(0.02)
        return None

    def stop(self):
        stop_by_pid(self.process)
        self.log.close()

    def kill(self):
        """Ends the server at once, as a crash would: SIGKILL to its pid."""
        self.process.kill()
        self.process.wait()
        self.log.close()


class Recorder:
    """parec on the null sink's monitor, raw frames into a file."""

    def __init__(self, server, path):
        self.path = path
        self.file = open(path, "wb")
        self.process = subprocess.Popen(
            ["parec", "--raw", "--latency-msec=10", "--device=%s.monitor" % SINK, "--format=s16le", "--rate=48000",
             "--channels=2"], env=server.env, stdout=self.file)

    def stop(self):
        stop_by_pid(self.process)
        self.file.close()
        with open(self.path, "rb") as f:
            return f.read()


def stop_by_pid(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
