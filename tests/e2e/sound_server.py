"""Helpers of the end-to-end tests of sound: a user-space PulseAudio server with a null sink
of its own, the same through PipeWire (with WirePlumber and pipewire-pulse, and ALSA's
pipewire PCM), a recorder of that sink's monitor, and stopping a process by its pid.
Needs pulseaudio, pactl and parec (Debian's pulseaudio and pulseaudio-utils); for PipeWire,
pipewire, pipewire-bin, wireplumber, pipewire-pulse and dbus-daemon, and apt-get to fetch
pipewire-alsa's ALSA plugin, which cannot be installed beside pulseaudio."""
import glob
import os
import signal
import subprocess
import time

from xdesktop import wait_for

SINK = "orvenne_test"
PEER_SINK = "orvenne_peer"  # PipeWire's: where a peer player plays beside the program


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

    def stop(self):
        stop_by_pid(self.process)
        self.log.close()

    def kill(self):
        """Ends the server at once, as a crash would: SIGKILL to its pid."""
        self.process.kill()
        self.process.wait()
        self.log.close()


def wait_for_stream(env, seconds):
    """Seconds until a client's playback stream is on the server (besides recorders), or None."""
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        inputs = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=env, capture_output=True,
                                text=True).stdout
        if inputs.strip():
            return time.monotonic() - start
        time.sleep(0.02)
    return None


def pipewire_alsa_plugin(cache):
    """The files of Debian's pipewire-alsa, unpacked into `cache` once: its ALSA plugins
    and its configuration of the "pipewire" PCM."""
    root = os.path.abspath(os.path.join(cache, "pipewire-alsa"))
    if not glob.glob(os.path.join(root, "usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so")):
        os.makedirs(cache, exist_ok=True)
        subprocess.run(["apt-get", "download", "pipewire-alsa"], cwd=cache, check=True, capture_output=True)
        package = sorted(glob.glob(os.path.join(cache, "pipewire-alsa_*.deb")))[-1]
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
    return root


def pipewire_env(root, plugin_root):
    """The environment of a PipeWire server started in `root`, and of its clients, whether
    or not one runs: ALSA's "pipewire" PCM is there for them either way."""
    env = server_env(root)
    env["XDG_STATE_HOME"] = os.path.join(root, "state")
    for name in ("run", "cfg", "state", "cfg/alsa"):
        os.makedirs(os.path.join(root, name), mode=0o700, exist_ok=True)
    lib = glob.glob(os.path.join(plugin_root, "usr/lib/*/alsa-lib"))[0]
    with open(os.path.join(root, "cfg/alsa/asoundrc"), "w") as f:
        f.write('pcm_type.pipewire { lib "%s/libasound_module_pcm_pipewire.so" }\n'
                'ctl_type.pipewire { lib "%s/libasound_module_ctl_pipewire.so" }\n'
                '<%s>\n' % (lib, lib, os.path.join(plugin_root, "usr/share/alsa/alsa.conf.d/50-pipewire.conf")))
    return env


class PipeWireServer:
    """PipeWire, WirePlumber and pipewire-pulse of our own, on a session bus of our own, with
    null sinks loaded through pactl; ALSA's "pipewire" PCM reaches it through an asoundrc in
    the server's XDG_CONFIG_HOME that names pipewire-alsa's unpacked plugin."""

    def __init__(self, root, log_path, plugin_root):
        """Started in `root`; a server started again in the same root is found by the same
        clients."""
        self.env = pipewire_env(root, plugin_root)
        self.log = open(log_path, "w")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], env=self.env,
                               stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.processes = [bus]
        try:
            self.start_programs(root)
            self.start_sink()
        except BaseException:
            self.stop()
            raise

    def start_programs(self, root):
        """PipeWire first: WirePlumber and pipewire-pulse give up at once when its socket is not
        there yet, and without WirePlumber nothing links a stream to the sink."""
        self.start("pipewire")
        wait_for("PipeWire's socket", lambda: os.path.exists(os.path.join(root, "run", "pipewire-0")), seconds=10)
        self.start("wireplumber")
        self.start("pipewire-pulse")

    def start(self, program):
        self.processes.append(subprocess.Popen([program], env=self.env, stdout=self.log, stderr=subprocess.STDOUT))

    def start_sink(self):
        """Our sink, the default, and the peer's beside it, driven by the same graph."""
        wait_for("the PipeWire server", self.answers, seconds=10)
        for sink in (SINK, PEER_SINK):
            subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=%s" % sink, "rate=48000",
                            "format=s16le", "channels=2"], env=self.env, check=True, capture_output=True)
        wait_for("the null sinks", lambda: self.sinks() >= {SINK, PEER_SINK}, seconds=10)
        # WirePlumber may not yet hold the default-node metadata when the sink appears, and
        # then refuses the choice: ask until the server names our sink as its default.
        wait_for("the null sink as the default", self.sink_is_default, seconds=10)

    def sinks(self):
        listing = subprocess.run(["pactl", "list", "short", "sinks"], env=self.env, capture_output=True, text=True)
        return {line.split("\t")[1] for line in listing.stdout.splitlines() if "\t" in line}

    def sink_is_default(self):
        subprocess.run(["pactl", "set-default-sink", SINK], env=self.env, capture_output=True)
        return subprocess.run(["pactl", "get-default-sink"], env=self.env, capture_output=True,
                              text=True).stdout.strip() == SINK

    def answers(self):
        return subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0

    def stop(self):
        for process in reversed(self.processes):
            stop_by_pid(process)
            if process.stdout:
                process.stdout.close()
        self.log.close()


class Recorder:
    """parec on the null sink's monitor, raw frames into a file."""

    def __init__(self, server, path, sink=SINK):
        self.path = path
        self.file = open(path, "wb")
        self.process = subprocess.Popen(
            ["parec", "--raw", "--latency-msec=10", "--device=%s.monitor" % sink, "--format=s16le", "--rate=48000",
             "--channels=2"], env=server.env, stdout=self.file)

    def stop(self):
        stop_by_pid(self.process)
        self.file.close()
        with open(self.path, "rb") as f:
            return f.read()


def signal_background(sig):
    """Stops or continues the session named by ORVENNE_TEST_BACKGROUND_SESSION: the test
    command's builds of other trees, which run at the lowest priority beside these tests
    (a session, since a build runs each compiler in a process group of its own)."""
    session = os.environ.get("ORVENNE_TEST_BACKGROUND_SESSION")
    if session:
        subprocess.run(["pkill", "-" + signal.Signals(sig).name[3:], "-s", session], check=False)


class CompilerLoad:
    """Parallel loops of real compilations: processes that fork, exec, read and write, on
    every core and one more. Background builds of the test command stop meanwhile: even at
    the lowest priority they fill the moments the load leaves idle, and the machine is to be
    exactly as busy as this load makes it."""

    def __init__(self, root):
        signal_background(signal.SIGSTOP)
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
        signal_background(signal.SIGCONT)


def stop_by_pid(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
