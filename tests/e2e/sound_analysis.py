"""What a recording of the music holds, measured against the module's offline rendering.

The recording is cut into runs: each run is a stretch of frames that is bit-identical to a
stretch of the rendering. Between two runs there may be a gap (frames of the recording that
are no part of the rendering: silence where music should be, or anything else) and a jump
(the music goes on elsewhere than where the run before it stopped: forward, or back to music
heard before). The analysis follows the music across every gap and jump to the end of the
recording; it does not stop at the first difference.

Runs are found through a table of every window of WINDOW frames in the rendering, by hash.
Where a window of the recording occurs more than once in the rendering (a repeated phrase),
the place nearest to where the music would be is taken: where it stopped, or that plus the
length of the gap.

Needs numpy."""
import numpy

RATE = 48000
WINDOW = 32
CHUNK = RATE


def frames_of(data):
    """Raw s16le stereo bytes as an (n, 2) array of frames."""
    data = data[:len(data) - len(data) % 4]
    return numpy.frombuffer(data, dtype="<i2").reshape(-1, 2)


def window_hashes(frames):
    """A 64-bit hash of each window of WINDOW frames, by its first frame, and whether the
    window is all silence (such windows say nothing of where the music is)."""
    packed = numpy.ascontiguousarray(frames).view("<u4").reshape(-1).astype(numpy.uint64)
    count = max(len(packed) - WINDOW + 1, 0)
    hashes = numpy.zeros(count, dtype=numpy.uint64)
    loud = numpy.zeros(count, dtype=bool)
    for k in range(WINDOW):
        hashes = hashes * numpy.uint64(0x100000001B3) + packed[k:k + count] + numpy.uint64(1)
        loud |= packed[k:k + count] != 0
    return hashes, ~loud


class Run:
    def __init__(self, at, source, length):
        self.at, self.source, self.length = at, source, length  # recording frame, rendering frame, frames

    @property
    def end(self):
        return self.at + self.length

    @property
    def source_end(self):
        return self.source + self.length

    def __repr__(self):
        return "Run(at=%d, source=%d, length=%d)" % (self.at, self.source, self.length)


class Event:
    """Between two runs: `gap` frames of the recording that are no part of the rendering
    (`silent` when they are all silence) and a `jump` of the music in frames (> 0 forward,
    < 0 back), at recording frame `at`."""

    def __init__(self, at, gap, silent, jump):
        self.at, self.gap, self.silent, self.jump = at, gap, silent, jump

    def __repr__(self):
        kind = []
        if self.gap:
            kind.append("%s gap of %.1f ms" % ("silent" if self.silent else "differing", self.gap * 1000 / RATE))
        if self.jump:
            kind.append("jump %s by %.1f ms" % ("forward" if self.jump > 0 else "BACK", abs(self.jump) * 1000 / RATE))
        return "at %.3f s: %s" % (self.at / RATE, ", ".join(kind))


class Analysis:
    def __init__(self, recorded, runs):
        self.runs = runs
        self.recorded_frames = len(recorded)
        self.events = []
        for before, after in zip(runs, runs[1:]):
            gap = after.at - before.end
            silent = not recorded[before.end:after.at].any()
            self.events.append(Event(before.end, gap, silent, after.source - before.source_end))
        self.events = [e for e in self.events if e.gap or e.jump]
        self.heard = sum(run.length for run in runs)
        self.start = runs[0].at if runs else None
        self.end = runs[-1].end if runs else 0
        # After the last run: frames that are not silence and no part of the rendering.
        self.tail_differing = int(recorded[self.end:].any(axis=1).sum()) if runs else 0

    @property
    def gaps(self):
        return [e for e in self.events if e.gap]

    @property
    def jumps_back(self):
        return [e for e in self.events if e.jump < 0]

    @property
    def jumps_forward(self):
        return [e for e in self.events if e.jump > 0]

    def summary(self):
        if not self.runs:
            return "nothing of the rendering in %.1f s of recording" % (self.recorded_frames / RATE)
        first = self.runs[0]
        return ("%d runs; music from %.3f s of the recording (%.1f ms into the song) for %.1f s; %d gaps "
                "(%.1f ms in all), %d jumps forward, %d back; %d differing frames after the last run%s" %
                (len(self.runs), first.at / RATE, first.source * 1000 / RATE, self.heard / RATE, len(self.gaps),
                 sum(e.gap for e in self.gaps) * 1000 / RATE, len(self.jumps_forward), len(self.jumps_back),
                 self.tail_differing, "".join("\n  " + repr(e) for e in self.events[:40])))


class Rendering:
    """The offline rendering, with its windows indexed by hash."""

    def __init__(self, frames):
        self.frames = numpy.ascontiguousarray(frames)
        hashes, silent = window_hashes(self.frames)
        places = numpy.flatnonzero(~silent)
        order = numpy.argsort(hashes[places], kind="stable")
        self.sorted_hashes = hashes[places][order]
        self.places = places[order]

    def candidates(self, hashes):
        """For each hash: the range of self.places that holds it."""
        return (numpy.searchsorted(self.sorted_hashes, hashes, "left"),
                numpy.searchsorted(self.sorted_hashes, hashes, "right"))


def _matching_length(a, b):
    """Frames from the start on which a and b agree."""
    length = min(len(a), len(b))
    done = 0
    while done < length:
        piece = min(CHUNK, length - done)
        differ = numpy.flatnonzero((a[done:done + piece] != b[done:done + piece]).any(axis=1))
        if len(differ):
            return done + int(differ[0])
        done += piece
    return length


def _matching_back(recorded, rendered, at, source, floor):
    """How many frames before (at, source) also agree, not going below recording frame floor."""
    n = min(at - floor, source)
    return _matching_length(recorded[at - n:at][::-1], rendered[source - n:source][::-1]) if n > 0 else 0


def analyse(recorded, rendering):
    """Maps every bit-identical run of `recorded` (frames) onto `rendering` (a Rendering)."""
    recorded = numpy.ascontiguousarray(recorded)
    rendered = rendering.frames
    hashes, silent = window_hashes(recorded)
    low, high = rendering.candidates(hashes)
    findable = numpy.flatnonzero((high > low) & ~silent)
    runs = []
    at = 0
    while True:
        nexts = findable[numpy.searchsorted(findable, at):]
        placed = False
        for j in nexts[:4 * WINDOW]:  # a window that only collides is passed over
            j = int(j)
            piece = recorded[j:j + WINDOW]
            sources = [int(p) for p in rendering.places[low[j]:high[j]]
                       if numpy.array_equal(rendered[int(p):int(p) + WINDOW], piece)]
            if not sources:
                continue
            if runs:
                stopped, gap = runs[-1].source_end, j - runs[-1].end
                source = min(sources, key=lambda p: 0 if stopped <= p <= stopped + gap else
                             min(abs(p - stopped), abs(p - stopped - gap)))
            else:
                source = min(sources)
            back = _matching_back(recorded, rendered, j, source, runs[-1].end if runs else 0)
            start, source = j - back, source - back
            length = _matching_length(recorded[start:], rendered[source:])
            runs.append(Run(start, source, length))
            at = start + length
            placed = True
            break
        if not placed:
            if len(nexts) <= 4 * WINDOW:
                break
            at = int(nexts[4 * WINDOW])
    return Analysis(recorded, runs)
