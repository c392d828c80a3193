// The AVX-512 mix run: the AVX2 run's method (player/mix_run_avx2.cpp) sixteen frames a
// pass, compiled for AVX-512F whatever the build's baseline and only called where the
// processor has it. Where the step is at most 2 the sixteen positions lie within 33 values
// and two loads with two permutes fetch their pairs; elsewhere a gather does. The volumes
// scale in 32-bit products while they stay below 2^24, else the plain kernel runs.
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics pass an undefined vector as the merge source of their unmasked
// forms, which its own flow analysis then reports as maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace {

// The frame each lane carries: in this order the unpacks below give frames 0-7 and 8-15 as
// left-right pairs without crossing the 128-bit quarters.
constexpr uint32_t MOD_LANE_FRAME[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};

// Adds the shares of eight frames, given as (vh, vl) pairs, into eight interleaved frames.
__attribute__((target("avx512f"))) inline void ModAddShares(int32_t* out, __m512i vh, __m512i vl, __m512i c) {
  __m512i low = _mm512_mullo_epi32(vl, c);
  __m512i negative = _mm512_and_si512(_mm512_srai_epi32(_mm512_xor_si512(vh, c), 31), _mm512_set1_epi32(32));
  __m512i share = _mm512_add_epi32(_mm512_mullo_epi32(vh, c),
                                   _mm512_srai_epi32(_mm512_add_epi32(low, negative), 6));
  _mm512_storeu_si512(out, _mm512_add_epi32(_mm512_loadu_si512(out), share));
}

// Left-right volume pairs of frames `from` to `from` + 7.
__attribute__((target("avx512f"))) __m512i ModVolumePairs(const ModMixRun* run, uint32_t from) {
  alignas(64) int32_t pairs[16];
  for (uint32_t k = 0; k < 8; k++) {
    pairs[2 * k] = ModMixRunVolumeAt(run->left, run->leftStep, from + k);
    pairs[2 * k + 1] = ModMixRunVolumeAt(run->right, run->rightStep, from + k);
  }
  return _mm512_load_si512(pairs);
}

__attribute__((target("avx512f"))) void ModMixRunAvx512Pass(const int16_t* data, ModMixRun* run, int32_t* out,
                                                              uint32_t frames) {
  uint32_t passes = frames / 16;
  if (passes == 0 || !ModMixRunNarrow(run, frames)) {
    ModMixRunPlain(data, run, out, frames);
    return;
  }
  alignas(64) uint32_t low[16], high[16];
  for (int lane = 0; lane < 16; lane++) {
    uint64_t p = run->position + MOD_LANE_FRAME[lane] * run->delta;
    low[lane] = (uint32_t)p;
    high[lane] = (uint32_t)(p >> 32);
  }
  __m512i fracs = _mm512_load_si512(low);
  __m512i indices = _mm512_load_si512(high);
  const uint64_t advance = 16 * run->delta;
  const __m512i advanceLow = _mm512_set1_epi32((int)(uint32_t)advance);
  const __m512i advanceHigh = _mm512_set1_epi32((int)(uint32_t)(advance >> 32));
  const __m512i one = _mm512_set1_epi32(1);

  __m512i firstPairs = ModVolumePairs(run, 0);
  __m512i secondPairs = ModVolumePairs(run, 8);
  // One left-right pair of 16 frames' volume steps, in every 64-bit lane.
  const uint32_t leftAdvance = (uint32_t)ModMixRunVolumeAt(0, run->leftStep, 16);
  const uint32_t rightAdvance = (uint32_t)ModMixRunVolumeAt(0, run->rightStep, 16);
  const __m512i volumeStep = _mm512_set1_epi64((long long)((uint64_t)rightAdvance << 32 | leftAdvance));
  const __m512i sixtyThree = _mm512_set1_epi32(63);
  // With a step of at most 2, the sixteen positions of a pass span at most 31 values from
  // the lowest: frame 0's going forward, frame 15's going backward.
  const bool forward = (int64_t)run->delta >= 0;
  const uint64_t span = forward ? run->delta : 0 - run->delta;
  const bool nearSteps = span <= (2ull << 32);
  uint64_t frame0 = run->position;

  for (uint32_t pass = 0; pass < passes; pass++) {
    __m512i pairs;
    uint32_t first = (uint32_t)((forward ? frame0 : frame0 + 15 * run->delta) >> 32);
    if (nearSteps && first + 33 <= run->readable) {
      // Pairs starting at even offsets from `first`, and at odd ones.
      __m512i evens = _mm512_loadu_si512(data + first);
      __m512i odds = _mm512_loadu_si512(data + first + 1);
      __m512i offsets = _mm512_sub_epi32(indices, _mm512_set1_epi32((int)first));
      __m512i halves = _mm512_srli_epi32(offsets, 1);
      __mmask16 oddOffsets = _mm512_test_epi32_mask(offsets, one);
      pairs = _mm512_mask_blend_epi32(oddOffsets, _mm512_permutexvar_epi32(halves, evens),
                                      _mm512_permutexvar_epi32(halves, odds));
    } else {
      pairs = _mm512_i32gather_epi32(indices, data, 2);
    }
    __m512i s0 = _mm512_srai_epi32(_mm512_slli_epi32(pairs, 16), 16);
    __m512i s1 = _mm512_srai_epi32(pairs, 16);
    __m512i difference = _mm512_sub_epi32(s1, s0);
    __m512i half = _mm512_srli_epi32(fracs, 1);
    // (difference * half) >> 26 for the even lanes, then the odd ones, whose bits 26-57
    // land in the upper half of each 64-bit product.
    __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(difference, half), 26);
    __m512i odd = _mm512_slli_epi64(
        _mm512_mul_epi32(_mm512_srli_epi64(difference, 32), _mm512_srli_epi64(half, 32)), 6);
    __m512i v = _mm512_add_epi32(_mm512_slli_epi32(s0, 5), _mm512_mask_blend_epi32(0xAAAA, even, odd));
    __m512i vh = _mm512_srai_epi32(v, 6);
    __m512i vl = _mm512_and_si512(v, sixtyThree);
    ModAddShares(out, _mm512_unpacklo_epi32(vh, vh), _mm512_unpacklo_epi32(vl, vl), firstPairs);
    ModAddShares(out + 16, _mm512_unpackhi_epi32(vh, vh), _mm512_unpackhi_epi32(vl, vl), secondPairs);
    out += 32;

    __m512i nextFracs = _mm512_add_epi32(fracs, advanceLow);
    __mmask16 carry = _mm512_cmplt_epu32_mask(nextFracs, fracs);
    indices = _mm512_mask_add_epi32(_mm512_add_epi32(indices, advanceHigh), carry,
                                    _mm512_add_epi32(indices, advanceHigh), one);
    fracs = nextFracs;
    frame0 += advance;
    firstPairs = _mm512_add_epi32(firstPairs, volumeStep);
    secondPairs = _mm512_add_epi32(secondPairs, volumeStep);
  }
  uint32_t done = passes * 16;
  ModMixRunSkip(run, done);
  ModMixRunPlain(data, run, out, frames - done);
}

}  // namespace

void ModMixRunAvx512(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunAvx512Pass(data, run, out, frames);
}

#endif
