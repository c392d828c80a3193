// A stored block's bytes copied with x86 vector instructions (SSSE3, in PngKernelTable).
// The copy is bound by the caches' bandwidth, and two things cost it most: 16-byte loads
// that straddle two cache lines (a quarter of them when the input and the output do not
// share an alignment, which is most chunks), and a cold start at each chunk of a few
// kilobytes, where the processor's own prefetch begins again. So whole lines of the output
// are written from aligned loads joined in pairs (palignr), and the input is asked for
// ahead of the loads.
#include "png/pipeline.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// How far ahead of its loads the copy asks for the input: the best of 384 to 1536 here.
constexpr size_t PNG_STORED_PREFETCH = 768;
// The run's first and last bytes, copied unaligned around the whole lines: each edge is 16
// to 79 bytes long.
constexpr size_t PNG_STORED_EDGE = 80;

// `lines` whole 64-byte lines at `to` (line-aligned) from `from`, which lies `Shift` bytes
// past a 16-byte boundary. Reads the 16 bytes after the last line's, and none before
// `from - Shift`.
template <int Shift>
PNG_SSSE3 void CopyLines(BYTE* to, const BYTE* from, size_t lines) {
  const __m128i* in = (const __m128i*)(from - Shift);
  __m128i low = _mm_load_si128(in);
  for (; lines; lines--, in += 4, to += 64) {
    __builtin_prefetch((const BYTE*)in + PNG_STORED_PREFETCH);
    __m128i a = _mm_load_si128(in + 1), b = _mm_load_si128(in + 2);
    __m128i c = _mm_load_si128(in + 3), d = _mm_load_si128(in + 4);
    _mm_store_si128((__m128i*)to, _mm_alignr_epi8(a, low, Shift));
    _mm_store_si128((__m128i*)to + 1, _mm_alignr_epi8(b, a, Shift));
    _mm_store_si128((__m128i*)to + 2, _mm_alignr_epi8(c, b, Shift));
    _mm_store_si128((__m128i*)to + 3, _mm_alignr_epi8(d, c, Shift));
    low = d;
  }
}

using CopyLinesFn = void (*)(BYTE*, const BYTE*, size_t);

template <int... Shifts>
constexpr std::array<CopyLinesFn, 16> MakeCopyLines(std::integer_sequence<int, Shifts...>) {
  return {CopyLines<Shifts>...};
}

// palignr takes its shift as an immediate, so there is one loop for each.
constexpr std::array<CopyLinesFn, 16> PNG_COPY_LINES = MakeCopyLines(std::make_integer_sequence<int, 16>{});

}  // namespace

PNG_SSSE3 void PngCopyStoredSsse3(BYTE* to, const BYTE* from, size_t length) {
  if (length < 256) {
    memcpy(to, from, length);
    return;
  }
  // The first 16 to 79 bytes bring the output to a line's start; the loads after them
  // begin past `from`. The last 16 to 79 bytes keep the loads within the run.
  memcpy(to, from, PNG_STORED_EDGE);
  size_t head = 16 + (-(uintptr_t)(to + 16) & 63);
  size_t lines = (length - head - 16) / 64;
  const BYTE* linesFrom = from + head;
  PNG_COPY_LINES[(uintptr_t)linesFrom & 15](to + head, linesFrom, lines);
  memcpy(to + length - PNG_STORED_EDGE, from + length - PNG_STORED_EDGE, PNG_STORED_EDGE);
}

#endif
