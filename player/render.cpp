// The song clock and the block conversion.
//
// A block is 1024 frames. It is cut at tick boundaries: a tick starts when tickSamplesLeft
// is 0, runs the row step on a row's first tick and the tick step on the others, then lasts
// samplesPerTick frames, which may span several blocks. After a row's step the next
// position is chosen: the next row, the next order's row 0, or at the song's end the restart
// position. Mixed values are 32-bit mix units, MOD_MIX_DIVISOR of them per 16-bit unit.
#include "player/render.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "player/format.h"
#include "player/mixer.h"
#include "player/model.h"
#include "player/sequencer.h"

int16_t ModConvertSample(int32_t mix) {
  uint32_t m = mix < 0 ? 0u - (uint32_t)mix : (uint32_t)mix;
  uint32_t q = m / MOD_MIX_DIVISOR;
  if (m % MOD_MIX_DIVISOR >= MOD_MIX_DIVISOR / 2) q++;
  if (q > 32767) q = 32767;
  return (int16_t)(mix < 0 ? -(int32_t)q : (int32_t)q);
}

// Applies the position chosen after the previous row. Going back to an earlier order, or to
// the same one, is the song looping.
static void ModEnterRow(void) {
  if (modSong.nextOrder >= 0) {
    if (modSong.rowsPlayed > 0 && modSong.nextOrder <= modSong.orderPos) modSong.songLoops++;
    modSong.orderPos = modSong.nextOrder;
  }
  if (modSong.nextRow >= 0) modSong.row = modSong.nextRow;
  modSong.nextOrder = -1;
  modSong.nextRow = -1;
  modSong.rowsPlayed++;
}

// The position after the current row, unless the row's effects chose one.
static void ModChooseNextRow(void) {
  if (modSong.nextRow != -1) return;
  const ModPattern* pattern = &modSong.patterns[modSong.orders[modSong.orderPos]];
  if (modSong.row + 1 < (int32_t)pattern->rows) {
    modSong.nextRow = modSong.row + 1;
  } else if (modSong.orderPos + 1 < (int32_t)modSong.songLength) {
    modSong.nextOrder = modSong.orderPos + 1;
    modSong.nextRow = 0;
  } else {
    modSong.nextOrder = modSong.restartPos < modSong.songLength ? modSong.restartPos : 0;
    modSong.nextRow = 0;
  }
}

static void ModStartTick(void) {
  if (modSong.tick == 0) {
    ModEnterRow();
    ModProcessRow();
    ModChooseNextRow();
  } else {
    ModProcessTick();
  }
  modSong.tick++;
  if (modSong.tick >= modSong.speed + modSong.rowExtraTicks) {
    modSong.tick = 0;
    modSong.rowExtraTicks = 0;
  }
  modSong.tickSamplesLeft = modSong.samplesPerTick;
}

namespace {

// ModConvertSample's rule for a whole block, in a form the compiler turns into vector code
// of 32-bit lanes: the magnitude m rounded half up, (m + 4080) / 8160, is y / 255 with
// y = (m + 4080) >> 5; y / 255 reaches 32767 at MOD_CONVERT_TOP, where y is clamped, and up
// to there it is (w + (w >> 16) + 1) >> 16 with w = 257 * y, below 2^31 (checked for every
// such y).
// The sign goes back on with the all-ones mask of a negative value. The output is
// little-endian: big-endian hosts store byte by byte.
constexpr uint32_t MOD_CONVERT_TOP = 32767 * (MOD_MIX_DIVISOR >> 5);

__attribute__((always_inline)) inline int16_t ModConvertValue(int32_t s) {
  uint32_t negative = (uint32_t)(s >> 31);
  uint32_t m = ((uint32_t)s ^ negative) - negative;
  // Below 2^27, so a signed minimum clamps it: SSE2 has no unsigned compare.
  int32_t y = (int32_t)((m + MOD_MIX_DIVISOR / 2) >> 5);
  y = y < (int32_t)MOD_CONVERT_TOP ? y : (int32_t)MOD_CONVERT_TOP;
  uint32_t w = 257 * (uint32_t)y;
  uint32_t q = (w + (w >> 16) + 1) >> 16;
  return (int16_t)((q ^ negative) - negative);
}

__attribute__((always_inline)) inline void ModConvertValues(const int32_t* mix, uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t* samples = reinterpret_cast<int16_t*>(out);
    for (uint32_t i = 0; i < MOD_BLOCK_FRAMES * 2; i++) samples[i] = ModConvertValue(mix[i]);
  } else {
    for (uint32_t i = 0; i < MOD_BLOCK_FRAMES * 2; i++) {
      uint16_t sample = (uint16_t)ModConvertValue(mix[i]);
      out[2 * i] = (uint8_t)sample;
      out[2 * i + 1] = (uint8_t)(sample >> 8);
    }
  }
}

void ModConvertPlain(const int32_t* mix, uint8_t* out) { ModConvertValues(mix, out); }

#if defined(__x86_64__) || defined(__i386__)
// The same rule, which the compiler vectorizes with AVX2's unsigned minimum.
__attribute__((target("avx2"))) void ModConvertAvx2(const int32_t* mix, uint8_t* out) {
  ModConvertValues(mix, out);
}

// The same steps with SSE4.1 written out, where the compiler's form of the above costs
// about half as much again: SSSE3's absolute value and sign copy take the magnitude off and
// put the sign back on, and the signed pack to 16 bits is exact, as every result is within
// +-32767.
__attribute__((target("sse4.1"))) inline __m128i ModConvertFour(__m128i s) {
  __m128i m = _mm_abs_epi32(s);  // the most negative value gives 2^31, its magnitude
  __m128i y = _mm_srli_epi32(_mm_add_epi32(m, _mm_set1_epi32(MOD_MIX_DIVISOR / 2)), 5);
  y = _mm_min_epu32(y, _mm_set1_epi32(MOD_CONVERT_TOP));
  __m128i w = _mm_add_epi32(_mm_slli_epi32(y, 8), y);
  __m128i q = _mm_add_epi32(_mm_add_epi32(w, _mm_srli_epi32(w, 16)), _mm_set1_epi32(1));
  return _mm_sign_epi32(_mm_srli_epi32(q, 16), s);
}

__attribute__((target("sse4.1"))) void ModConvertSse41(const int32_t* mix, uint8_t* out) {
  for (uint32_t i = 0; i < MOD_BLOCK_FRAMES * 2; i += 8) {
    __m128i low = ModConvertFour(_mm_loadu_si128((const __m128i*)(mix + i)));
    __m128i high = ModConvertFour(_mm_loadu_si128((const __m128i*)(mix + i + 4)));
    _mm_storeu_si128((__m128i*)(out + 2 * i), _mm_packs_epi32(low, high));
  }
}
#endif

constexpr ModConvertKernel MOD_CONVERT_KERNELS[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"avx2", CPU_AVX2, ModConvertAvx2},
    {"sse4.1", CPU_SSE41, ModConvertSse41},
#endif
    {"plain", 0, ModConvertPlain},
};

}  // namespace

std::span<const ModConvertKernel> ModConvertKernels(void) { return MOD_CONVERT_KERNELS; }

namespace {
CpuKernelSlot<ModConvertFn> modConvertKernel{ModConvertKernels};
}  // namespace

ModConvertFn ModConvertKernelInUse(void) { return CpuKernelInUse(&modConvertKernel).use; }

void ModUseConvertKernel(const ModConvertKernel* kernel) { CpuUseKernel(&modConvertKernel, kernel); }

void ModConvertBlock(const int32_t* mix, uint8_t* out) { ModConvertKernelInUse()(mix, out); }

void ModRenderMix(int32_t* mix) {
  std::memset(mix, 0, MOD_BLOCK_FRAMES * 2 * sizeof(int32_t));
  uint32_t position = 0;
  uint32_t framesLeft = MOD_BLOCK_FRAMES;
  while (framesLeft > 0) {
    if (modSong.tickSamplesLeft == 0) ModStartTick();
    uint32_t count = modSong.tickSamplesLeft < framesLeft ? modSong.tickSamplesLeft : framesLeft;
    ModMixVoices(modSong.voices, 2 * (uint32_t)modSong.channelCount, mix + 2 * position, count);
    position += count;
    framesLeft -= count;
    modSong.tickSamplesLeft -= count;
  }
}
