"""What playing the music costs the machine: the program's CPU time and wake-ups per second
while it plays through a sound server, against the server's usual players playing the same
rendering through the same server, side by side in one run: aplay through PulseAudio;
pw-play and aplay -D pipewire through PipeWire (the program then on ALSA's pipewire PCM).

Usage: playback_cost.py <orvenne> <xm2wav> <res dir> [--seconds N] [--runs N] [--device alsa|virtual]
                        [--server pulseaudio|pipewire]
Needs DISPLAY (an X server; Xvfb will do), pactl and aplay, and pulseaudio or PipeWire's
packages (tests/e2e/sound_server.py says which). Starts a user-space server with a null
sink of its own. Each run measures over N seconds (20 by
default) after a settling time of 3 seconds (the program's fade-in takes about 1.2 s); the
figures are the best of the runs: CPU time from each thread's schedstat, and wake-ups as
the voluntary and involuntary context switches of every thread.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from sound_server import PipeWireServer, SoundServer, pipewire_alsa_plugin, stop_by_pid  # noqa: E402

SETTLE = 3.0

# Per server: how to start it in a root directory, the program's extra environment, and the
# peers ({wav} is the rendering).
SERVERS = {
    "pulseaudio": (lambda root: SoundServer(root, os.path.join(root, "server.log")), {},
                   [("aplay", ["aplay", "-q", "{wav}"])]),
    "pipewire": (lambda root: PipeWireServer(root, os.path.join(root, "server.log"),
                                             pipewire_alsa_plugin(os.path.join(root, "packages"))),
                 {"ORVENNE_ALSA_PCM": "pipewire"},
                 [("pw-play", ["pw-play", "{wav}"]), ("aplay -D pipewire", ["aplay", "-q", "-D", "pipewire", "{wav}"])]),
}


def thread_figures(pid):
    """Per thread (by kernel id and name): CPU nanoseconds and context switches so far."""
    figures = {}
    for task in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, task)
        try:
            cpu = int(open(base + "schedstat").read().split()[0])
            woken = sum(int(line.split()[1]) for line in open(base + "status")
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            figures[task] = (open(base + "comm").read().strip(), cpu, woken)
        except FileNotFoundError:
            pass
    return figures


def measure(command, env, seconds):
    """Percent of a core and wake-ups per second, in all and per thread."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE)
        before, t0 = thread_figures(process.pid), time.monotonic()
        time.sleep(seconds)
        after, t1 = thread_figures(process.pid), time.monotonic()
    finally:
        stop_by_pid(process)
    span = t1 - t0
    per_thread = []
    for task, (name, cpu, woken) in sorted(after.items(), key=lambda item: int(item[0])):
        _, cpu0, woken0 = before.get(task, (name, 0, 0))
        label = "main" if int(task) == process.pid else name
        per_thread.append((label, (cpu - cpu0) / span / 1e7, (woken - woken0) / span))
    return sum(t[1] for t in per_thread), sum(t[2] for t in per_thread), per_thread


def describe(figures):
    total, woken, per_thread = figures
    return "%.3f %% of a core, %.0f wake-ups/s (%s)" % (
        total, woken, ", ".join("%s %.3f %% %.0f/s" % thread for thread in per_thread))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("orvenne")
    parser.add_argument("xm2wav")
    parser.add_argument("res")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--device", default="alsa")
    parser.add_argument("--server", default="pulseaudio", choices=sorted(SERVERS))
    args = parser.parse_args()
    start, extra_env, peers = SERVERS[args.server]
    with tempfile.TemporaryDirectory() as root:
        server = start(root)
        try:
            wav = os.path.join(root, "music.wav")
            subprocess.run([args.xm2wav, os.path.join(args.res, "music.xm"), wav, "--seconds",
                            str(int(args.seconds + SETTLE + 5))], check=True, capture_output=True)
            env = dict(server.env, ORVENNE_WAVE=args.device, **extra_env)
            players = [("orvenne", [args.orvenne], env)] + [
                (name, [part.format(wav=wav) for part in command], server.env) for name, command in peers]
            results = {name: [] for name, _, _ in players}
            for run in range(args.runs):
                print("run %d:" % (run + 1))
                for name, command, player_env in players:
                    results[name].append(measure(command, player_env, args.seconds))
                    print("  %-18s %s" % (name, describe(results[name][-1])))
            best = {name: (min(r[0] for r in runs), min(r[1] for r in runs)) for name, runs in results.items()}
            ours = best["orvenne"]
            print("best of %d runs through %s:" % (args.runs, args.server))
            print("  %-18s %8s %12s %10s %12s" % ("player", "CPU %", "wake-ups/s", "CPU ratio", "wake ratio"))
            for name, (cpu, woken) in best.items():
                print("  %-18s %8.3f %12.0f %10.2f %12.2f" % (name, cpu, woken, ours[0] / cpu, ours[1] / woken))
        finally:
            server.stop()


if __name__ == "__main__":
    main()
