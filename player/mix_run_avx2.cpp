// The AVX2 mix run: eight frames per pass, compiled for AVX2 whatever the build's baseline
// and only called where the processor has it (ModMixKernels).
//
// Each pass fetches the sample pairs (s0, s1) of eight positions: where the step is at most
// 2 and the data lasts, the eight lie within 17 values, read with two loads and picked with
// two permutes; elsewhere one 32-bit gather reads them. It then
// interpolates in 64-bit products (the difference times the 31-bit fraction needs them) and
// scales in 32-bit ones: with v = 64 * vh + vl (0 <= vl < 64), the share of a side at volume
// c is vh * c + ((vl * c + (32 if v * c < 0)) >> 6), which equals the plain kernel's
// ((v * c >> 5) + 1 if negative) >> 1 as long as |c| < 2^24; beyond that the plain kernel
// runs instead. Sums wrap in 32 bits in both.
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

// The frame each lane carries: in this order the unpacks below give frames 0-3 and 4-7 as
// left-right pairs without crossing the 128-bit halves.
constexpr uint32_t MOD_LANE_FRAME[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// Adds the shares of four frames, given as (vh, vl) pairs, into four interleaved frames.
__attribute__((target("avx2"))) inline void ModAddShares(int32_t* out, __m256i vh, __m256i vl, __m256i c) {
  __m256i low = _mm256_mullo_epi32(vl, c);
  __m256i negative = _mm256_and_si256(_mm256_srai_epi32(_mm256_xor_si256(vh, c), 31), _mm256_set1_epi32(32));
  __m256i share = _mm256_add_epi32(_mm256_mullo_epi32(vh, c),
                                   _mm256_srai_epi32(_mm256_add_epi32(low, negative), 6));
  __m256i sum = _mm256_add_epi32(_mm256_loadu_si256((const __m256i*)out), share);
  _mm256_storeu_si256((__m256i*)out, sum);
}

__attribute__((target("avx2"))) void ModMixRunAvx2Pass(const int16_t* data, ModMixRun* run, int32_t* out,
                                                          uint32_t frames) {
  uint32_t passes = frames / 8;
  if (passes == 0 || !ModMixRunNarrow(run, frames)) {
    ModMixRunPlain(data, run, out, frames);
    return;
  }
  // Positions: the fraction kept with its top bit flipped, so that a signed compare tells
  // the carry of an unsigned add.
  alignas(32) uint32_t low[8], high[8];
  for (int lane = 0; lane < 8; lane++) {
    uint64_t p = run->position + MOD_LANE_FRAME[lane] * run->delta;
    low[lane] = (uint32_t)p ^ 0x80000000u;
    high[lane] = (uint32_t)(p >> 32);
  }
  const __m256i bias = _mm256_set1_epi32((int)0x80000000u);
  __m256i fracs = _mm256_load_si256((const __m256i*)low);
  __m256i indices = _mm256_load_si256((const __m256i*)high);
  const uint64_t advance = 8 * run->delta;
  const __m256i advanceLow = _mm256_set1_epi32((int)(uint32_t)advance);
  const __m256i advanceHigh = _mm256_set1_epi32((int)(uint32_t)(advance >> 32));

  // Volumes as left-right pairs of frames 0-3 and of frames 4-7, stepped 8 frames a pass.
  constexpr auto at = ModMixRunVolumeAt;
  const int32_t l = run->left, r = run->right, ls = run->leftStep, rs = run->rightStep;
  __m256i firstPair = _mm256_setr_epi32(at(l, ls, 0), at(r, rs, 0), at(l, ls, 1), at(r, rs, 1), at(l, ls, 2),
                                    at(r, rs, 2), at(l, ls, 3), at(r, rs, 3));
  __m256i secondPair = _mm256_setr_epi32(at(l, ls, 4), at(r, rs, 4), at(l, ls, 5), at(r, rs, 5), at(l, ls, 6),
                                     at(r, rs, 6), at(l, ls, 7), at(r, rs, 7));
  const __m256i volumeStep = _mm256_setr_epi32(at(0, ls, 8), at(0, rs, 8), at(0, ls, 8), at(0, rs, 8),
                                               at(0, ls, 8), at(0, rs, 8), at(0, ls, 8), at(0, rs, 8));
  const int* base = (const int*)data;
  const __m256i sixtyThree = _mm256_set1_epi32(63);
  // With a step of at most 2, the eight positions of a pass span at most 15 values from
  // the lowest: frame 0's going forward, frame 7's going backward.
  const bool forward = (int64_t)run->delta >= 0;
  const uint64_t span = forward ? run->delta : 0 - run->delta;
  const bool nearSteps = span <= (2ull << 32);
  uint64_t frame0 = run->position;

  for (uint32_t pass = 0; pass < passes; pass++) {
    __m256i pairs;
    uint32_t first = (uint32_t)((forward ? frame0 : frame0 + 7 * run->delta) >> 32);
    if (nearSteps && first + 17 <= run->readable) {
      // Pairs starting at even offsets from `first`, and at odd ones.
      __m256i evens = _mm256_loadu_si256((const __m256i*)(data + first));
      __m256i odds = _mm256_loadu_si256((const __m256i*)(data + first + 1));
      __m256i offsets = _mm256_sub_epi32(indices, _mm256_set1_epi32((int)first));
      __m256i halves = _mm256_srli_epi32(offsets, 1);
      __m256 picked = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(evens, halves)),
                                       _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odds, halves)),
                                       _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 31)));
      pairs = _mm256_castps_si256(picked);
    } else {
      pairs = _mm256_i32gather_epi32(base, indices, 2);
    }
    __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    __m256i s1 = _mm256_srai_epi32(pairs, 16);
    __m256i difference = _mm256_sub_epi32(s1, s0);
    __m256i half = _mm256_srli_epi32(_mm256_xor_si256(fracs, bias), 1);
    // (difference * half) >> 26 for the even lanes, then the odd ones, whose bits 26-57
    // land in the upper half of each 64-bit product.
    __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(difference, half), 26);
    __m256i odd = _mm256_slli_epi64(
        _mm256_mul_epi32(_mm256_srli_epi64(difference, 32), _mm256_srli_epi64(half, 32)), 6);
    __m256i v = _mm256_add_epi32(_mm256_slli_epi32(s0, 5), _mm256_blend_epi32(even, odd, 0xAA));
    __m256i vh = _mm256_srai_epi32(v, 6);
    __m256i vl = _mm256_and_si256(v, sixtyThree);
    ModAddShares(out, _mm256_unpacklo_epi32(vh, vh), _mm256_unpacklo_epi32(vl, vl), firstPair);
    ModAddShares(out + 8, _mm256_unpackhi_epi32(vh, vh), _mm256_unpackhi_epi32(vl, vl), secondPair);
    out += 16;

    __m256i nextFracs = _mm256_add_epi32(fracs, advanceLow);
    __m256i carry = _mm256_cmpgt_epi32(fracs, nextFracs);
    indices = _mm256_sub_epi32(_mm256_add_epi32(indices, advanceHigh), carry);
    fracs = nextFracs;
    frame0 += advance;
    firstPair = _mm256_add_epi32(firstPair, volumeStep);
    secondPair = _mm256_add_epi32(secondPair, volumeStep);
  }
  uint32_t done = passes * 8;
  ModMixRunSkip(run, done);
  ModMixRunPlain(data, run, out, frames - done);
}

}  // namespace

void ModMixRunAvx2(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunAvx2Pass(data, run, out, frames);
}

#endif
