#!/usr/bin/python3
"""Composes the player benchmark's own modules of 4, 22 and 32 channels and writes them to
bench/modules/.

They are arrangements of the program's music ("Quiet Bench", res/make_music.py): the same
synthesised instruments (looped and one-shot samples, 8- and 16-bit, forward and ping-pong
loops, volume and panning envelopes, fadeout, auto-vibrato) and the same score, with its
effects (arpeggio, portamento, vibrato, volume and panning slides, retrigger, note delay,
pattern loop and delay). The 4-channel module keeps the kick, the bass, one pad voice and
the lead. The wider ones keep all twelve channels and add doublings: parts an octave up or
down, echoes a few rows late, panned elsewhere and quieter, so that every channel plays
music and none is silence. Effects that act on the whole song (jumps, breaks, speed, global
volume, pattern loop and delay) stay on the original channels only.

The output is deterministic: the instruments and the score are made without randomness
beyond fixed seeds. Needs Debian's python3-numpy; run with /usr/bin/python3.

Usage: compose_bench_modules.py [output directory]   (default: bench/modules beside this file)
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MUSIC_SCRIPT = os.path.join(HERE, "..", "res", "make_music.py")


def load_music():
    found = importlib.util.spec_from_file_location("make_music", MUSIC_SCRIPT)
    music = importlib.util.module_from_spec(found)
    found.loader.exec_module(music)
    return music


M = load_music()

# Effects that change the song rather than the channel; a doubled part must not repeat them.
SONG_EFFECTS = {0x0B, 0x0D, 0x0F, 0x10, 0x11}
SONG_EXTENDED = {0x60, 0xE0}  # pattern loop, pattern delay


def part(source, shift=0, delay=0, scale=1.0, pan=None):
    """A channel of the arrangement: a source channel of the score, transposed by `shift`
    semitones, `delay` rows late, its volumes times `scale`, and panned to `pan`."""
    return dict(source=source, shift=shift, delay=delay, scale=scale, pan=pan)


def derived_cell(cell, p):
    note, ins, vol, fx, par = cell
    if 1 <= note <= 96:
        note = min(96, max(1, note + p["shift"]))
    if fx in SONG_EFFECTS or (fx == 0x0E and (par & 0xF0) in SONG_EXTENDED):
        fx, par = 0, 0
    if 0x10 <= vol <= 0x50:
        vol = 0x10 + int(round((vol - 0x10) * p["scale"]))
    elif 1 <= note <= 96 and vol == 0:
        vol = 0x10 + int(round(40 * p["scale"]))
    if p["pan"] is not None and 1 <= note <= 96 and (fx, par) in ((0, 0), (M.FX_PAN, par)):
        fx, par = M.FX_PAN, p["pan"]
    return [note, ins, vol, fx, par]


def arrange(patterns, parts):
    """Patterns of len(parts) channels made from the 12-channel score."""
    out = []
    for pat in patterns:
        rows = len(pat)
        new = [[[0, 0, 0, 0, 0] for _ in parts] for _ in range(rows)]
        for ch, p in enumerate(parts):
            original = p == part(p["source"])
            for r in range(rows - p["delay"]):
                cell = pat[r][p["source"]]
                new[r + p["delay"]][ch] = list(cell) if original else derived_cell(cell, p)
        out.append(new)
    return out


ORIGINAL = [part(c) for c in range(12)]

FOUR = [part(M.KICK), part(M.BASS), part(M.PAD1), part(M.LEAD)]

DOUBLINGS = [
    part(M.PAD1, shift=12, scale=0.5, pan=32),
    part(M.PAD2, shift=12, scale=0.5, pan=224),
    part(M.PAD3, shift=-12, scale=0.5, pan=96),
    part(M.AIR, shift=12, scale=0.6, pan=160),
    part(M.LEAD, shift=-12, delay=2, scale=0.5, pan=40),
    part(M.COMP, delay=3, scale=0.6, pan=210),
    part(M.GLASS, shift=-12, delay=4, scale=0.6, pan=70),
    part(M.BASS, shift=12, scale=0.4, pan=150),
    part(M.HAT, delay=1, scale=0.5, pan=200),
    part(M.ECHO, delay=6, scale=0.5, pan=120),
]

MORE_DOUBLINGS = [
    part(M.PAD1, shift=-12, delay=1, scale=0.4, pan=16),
    part(M.PAD2, shift=-12, delay=1, scale=0.4, pan=240),
    part(M.PAD3, shift=12, delay=2, scale=0.4, pan=140),
    part(M.AIR, shift=-12, delay=2, scale=0.5, pan=80),
    part(M.COMP, shift=12, delay=6, scale=0.4, pan=48),
    part(M.LEAD, shift=12, delay=4, scale=0.4, pan=180),
    part(M.GLASS, delay=8, scale=0.4, pan=230),
    part(M.SNARE, delay=3, scale=0.4, pan=100),
    part(M.KICK, shift=12, delay=2, scale=0.3, pan=128),
    part(M.ECHO, shift=-12, delay=9, scale=0.4, pan=20),
]

MODULES = {
    "bench4.xm": ("Bench 4 channels", FOUR),
    "bench22.xm": ("Bench 22 channels", ORIGINAL + DOUBLINGS),
    "bench32.xm": ("Bench 32 channels", ORIGINAL + DOUBLINGS + MORE_DOUBLINGS),
}


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "modules")
    os.makedirs(out_dir, exist_ok=True)
    instruments = M.make_instruments()
    patterns, orders, restart = M.compose()
    for name, (title, parts) in MODULES.items():
        M.NCH = len(parts)
        M.MODULE_NAME = title
        M.TRACKER_NAME = "compose_bench_modules"
        blob = M.write_xm(arrange(patterns, parts), orders, restart, instruments)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(blob)
        print("%s: %d channels, %d bytes" % (name, len(parts), len(blob)))


if __name__ == "__main__":
    main()
