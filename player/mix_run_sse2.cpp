// The wide mix run with SSE2 alone: four frames a pass (player/mix_run_wide.h), for every
// x86-64 processor. SSE2 has only unsigned 64-bit products, which the template corrects,
// and no byte shuffle, so the near reads load one pair at a time as the far ones do.
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#include "player/mix_run_sse.h"

#define MOD_WIDE __attribute__((target("sse2")))

namespace {

struct ModSse2 : ModSseCommon {
  static constexpr bool UNSIGNED_PRODUCTS = true;
  MOD_WIDE static Vec MulEven(Vec a, Vec b) { return _mm_mul_epu32(a, b); }
  MOD_WIDE static Vec Select(Vec mask, Vec ones, Vec zeros) {
    return _mm_or_si128(_mm_and_si128(mask, ones), _mm_andnot_si128(mask, zeros));
  }
  MOD_WIDE static Vec BlendHighHalves(Vec low, Vec high) { return Select(_mm_set1_epi32(0xFFFF), low, high); }
  MOD_WIDE static Vec BlendOdd(Vec even, Vec odd) { return Select(_mm_set_epi32(0, -1, 0, -1), even, odd); }
  MOD_WIDE static Vec LaneSelect(uint32_t) { return _mm_setzero_si128(); }
  // Offsets 0 to 6 from `first`, small enough for the 16-bit extract.
  MOD_WIDE static Vec PickPairs(const int16_t* data, uint32_t first, Vec indices, Vec) {
    const int16_t* window = data + first;
    Vec offsets = _mm_sub_epi32(indices, _mm_set1_epi32((int32_t)first));
    return _mm_setr_epi32(PairAt(window, _mm_extract_epi16(offsets, 0)), PairAt(window, _mm_extract_epi16(offsets, 2)),
                          PairAt(window, _mm_extract_epi16(offsets, 4)), PairAt(window, _mm_extract_epi16(offsets, 6)));
  }
  MOD_WIDE static Vec Gather(const int16_t* values, Vec indices) {
    auto lane = [&](Vec moved) { return PairAt(values, (uint32_t)_mm_cvtsi128_si32(moved)); };
    return _mm_setr_epi32(lane(indices), lane(_mm_shuffle_epi32(indices, 1)), lane(_mm_shuffle_epi32(indices, 2)),
                          lane(_mm_shuffle_epi32(indices, 3)));
  }
};

}  // namespace

#include "player/mix_run_wide.h"

MOD_WIDE void ModMixRunSse2(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunWide<ModSse2>(data, run, out, frames);
}

#endif
