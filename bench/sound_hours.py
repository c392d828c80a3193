"""The music over a long run: the program plays through a PulseAudio server of its own for
20 minutes (by default) while aplay plays the module's rendering for as long through the
same server, each into a null sink of its own, side by side. Both sinks' monitors are
recorded and mapped onto the rendering (tests/e2e/sound_analysis.py): gaps and jumps of
each player, and the program's memory (resident set) over the run.

Usage: sound_hours.py <orvenne> <xm2wav> <res dir> [--minutes N] [--out DIR]
Needs DISPLAY (an X server; Xvfb will do), pulseaudio, pactl, parec, aplay and numpy.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from sound_analysis import RATE, Rendering, analyse, frames_of  # noqa: E402
from sound_server import Recorder, SoundServer, stop_by_pid  # noqa: E402

PEER_SINK = "orvenne_peer"
WAV_HEADER = 44
MEMORY_EVERY = 10.0


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("orvenne")
    parser.add_argument("xm2wav")
    parser.add_argument("res")
    parser.add_argument("--minutes", type=float, default=20)
    parser.add_argument("--out", default=None, help="keep the recordings here")
    args = parser.parse_args()
    seconds = args.minutes * 60
    with tempfile.TemporaryDirectory() as root:
        out = args.out or root
        os.makedirs(out, exist_ok=True)
        server = SoundServer(root, os.path.join(out, "sound_hours_pulseaudio.log"))
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=%s" % PEER_SINK, "rate=48000",
                        "format=s16le", "channels=2"], env=server.env, check=True, capture_output=True)
        wav = os.path.join(root, "music.wav")
        subprocess.run([args.xm2wav, os.path.join(args.res, "music.xm"), wav, "--seconds", str(int(seconds + 30))],
                       check=True, capture_output=True)
        ours_recorder = Recorder(server, os.path.join(out, "sound_hours_orvenne.raw"))
        peer_recorder = Recorder(server, os.path.join(out, "sound_hours_aplay.raw"), PEER_SINK)
        time.sleep(0.5)
        program = subprocess.Popen([args.orvenne], env=dict(server.env, ORVENNE_WAVE="alsa"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        peer = subprocess.Popen(["aplay", "-q", wav], env=dict(server.env, PULSE_SINK=PEER_SINK))
        memory = []
        try:
            start = time.monotonic()
            while time.monotonic() - start < seconds + 1:
                time.sleep(MEMORY_EVERY)
                if program.poll() is not None:
                    break
                memory.append((time.monotonic() - start, resident_kib(program.pid)))
        finally:
            recorded = {"orvenne": ours_recorder.stop(), "aplay": peer_recorder.stop()}
            stop_by_pid(program)
            stop_by_pid(peer)
            server.stop()
        said = program.stderr.read().decode(errors="replace")
        with open(wav, "rb") as f:
            rendering = Rendering(frames_of(f.read()[WAV_HEADER:]))
    print("%.0f minutes through PulseAudio, side by side" % args.minutes)
    print("%-8s %10s %6s %14s %10s %10s" % ("player", "heard s", "gaps", "longest gap ms", "jumps fwd", "jumps back"))
    for name, data in recorded.items():
        heard = analyse(frames_of(data), rendering)
        longest = max((e.gap for e in heard.gaps), default=0) * 1000 / RATE
        print("%-8s %10.1f %6d %14.1f %10d %10d" % (name, heard.heard / RATE, len(heard.gaps), longest,
                                                      len(heard.jumps_forward), len(heard.jumps_back)))
        print("  " + heard.summary().replace("\n", "\n  "))
    if memory:
        print("orvenne's resident memory: %d KiB after %.0f s, %d KiB at the end (%.0f s), at most %d KiB" %
              (memory[0][1], memory[0][0], memory[-1][1], memory[-1][0], max(m[1] for m in memory)))
    print("orvenne said: %r" % said)


if __name__ == "__main__":
    main()
