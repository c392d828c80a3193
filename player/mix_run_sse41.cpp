// The wide mix run with SSE4.1: four frames a pass (player/mix_run_wide.h), for the x86-64
// processors without AVX2. SSE4.1 brings the signed 64-bit products; the pairs are picked
// with SSSE3's byte shuffle, chosen a pass by the lowest lane's fraction, and the far reads
// load one pair at a time.
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#include "player/mix_run_sse.h"

#define MOD_WIDE __attribute__((target("sse4.1")))

namespace {

struct ModSse41 : ModSseCommon {
  static constexpr bool UNSIGNED_PRODUCTS = false;
  MOD_WIDE static Vec MulEven(Vec a, Vec b) { return _mm_mul_epi32(a, b); }
  MOD_WIDE static Vec BlendHighHalves(Vec low, Vec high) { return _mm_blend_epi16(low, high, 0xAA); }
  MOD_WIDE static Vec BlendOdd(Vec even, Vec odd) { return _mm_blend_epi16(even, odd, 0xCC); }
  // The byte shuffle that copies lane `lane` into every lane.
  MOD_WIDE static Vec LaneSelect(uint32_t lane) { return _mm_set1_epi32((int32_t)(0x03020100u + 0x04040404u * lane)); }
  // The byte shuffle that picks each lane's pair out of the eight values at `first` when
  // the lanes lie at `indices`: bytes 2o to 2o + 3 for the lane at offset o (0 to 6).
  MOD_WIDE static Vec PickAt(const int16_t* data, uint32_t first, Vec indices) {
    Vec offsets = _mm_sub_epi32(indices, _mm_set1_epi32((int32_t)first));
    Vec spread = _mm_shuffle_epi8(offsets, _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    Vec bytes = _mm_add_epi8(_mm_add_epi8(spread, spread), _mm_set1_epi32(0x03020100));
    return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + first)), bytes);
  }
  // The near form of a run. A lane lies a span (32.32, fixed for the run: its frame's
  // distance from the lowest lane's times the step) above the lowest lane, so its offset
  // from it is the span's whole part, plus 1 when the lowest lane's fraction f reaches
  // 2^32 minus the span's fraction: each pass picks one of two byte shuffles by comparing
  // f with a threshold, instead of following carries. The passes keep f with its lowest bit
  // b cleared (b stays what the run began with), so the test is f - b >= 2^32 - fraction - b.
  struct Near {
    Vec shuffle, carried, below;  // below: the flipped f - b under it means no carry
  };
  MOD_WIDE static Near NearFrom(Vec, uint32_t, uint64_t delta, uint32_t lowestFraction) {
    const bool forward = (int64_t)delta >= 0;
    const uint64_t step = forward ? delta : 0 - delta;
    const uint32_t bit = lowestFraction & 1;
    uint32_t shuffle[LANES], carried[LANES], below[LANES];
    for (uint32_t lane = 0; lane < LANES; lane++) {
      // Lane k holds frame k: the lowest is frame 0 going forward, frame 3 going backward.
      const uint64_t span = (forward ? lane : LANES - 1 - lane) * step;
      const uint32_t whole = (uint32_t)(span >> 32), fraction = (uint32_t)span;
      shuffle[lane] = 0x03020100u + 0x02020202u * whole;
      carried[lane] = fraction == 0 ? shuffle[lane] : shuffle[lane] + 0x02020202u;
      // Without a fraction no carry: above every flipped even value.
      below[lane] = fraction == 0 ? 0x7FFFFFFFu : (0u - fraction - bit) ^ 0x80000000u;
    }
    return {Lanes(shuffle), Lanes(carried), Lanes(below)};
  }
  MOD_WIDE static Near NearStep(Near near, Vec, Vec) { return near; }
  MOD_WIDE static Vec NearPick(const int16_t* data, uint32_t first, const Near& near, Vec fracs, Vec select) {
    Vec uncarried = _mm_cmpgt_epi32(near.below, _mm_shuffle_epi8(fracs, select));
    Vec bytes = _mm_blendv_epi8(near.carried, near.shuffle, uncarried);
    return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + first)), bytes);
  }
  MOD_WIDE static Vec Gather(const int16_t* values, Vec indices) {
    auto lane = [&](int32_t index) { return PairAt(values, (uint32_t)index); };
    return _mm_setr_epi32(lane(_mm_cvtsi128_si32(indices)), lane(_mm_extract_epi32(indices, 1)),
                          lane(_mm_extract_epi32(indices, 2)), lane(_mm_extract_epi32(indices, 3)));
  }
};

}  // namespace

#include "player/mix_run_wide.h"

MOD_WIDE void ModMixRunSse41(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunWide<ModSse41>(data, run, out, frames);
}

#endif
