// The wide mix run with SSE2 alone: four frames a pass (player/mix_run_wide.h), for every
// x86-64 processor. SSE2 has only unsigned 64-bit products, which the template biases,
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
  // Without a byte shuffle the near reads are the far ones: the near form is the indices.
  using Near = Vec;
  MOD_WIDE static Near NearFrom(Vec indices, uint32_t, uint64_t, uint32_t) { return indices; }
  MOD_WIDE static Near NearStep(Near indices, Vec carries, Vec advanceHigh) {
    return _mm_sub_epi32(_mm_add_epi32(indices, advanceHigh), carries);
  }
  MOD_WIDE static Vec NearPick(const int16_t* data, uint32_t, Near indices, Vec, Vec) { return Gather(data, indices); }
  MOD_WIDE static Vec PickAt(const int16_t* data, uint32_t, Vec indices) { return Gather(data, indices); }
  // SSE2 moves lanes out one at a time, at a cost each; the indices are stored and read
  // back as numbers instead, which the processor forwards from the store.
  MOD_WIDE static Vec Gather(const int16_t* values, Vec indices) {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128((__m128i*)lanes, indices);
    return _mm_setr_epi32(PairAt(values, lanes[0]), PairAt(values, lanes[1]), PairAt(values, lanes[2]),
                          PairAt(values, lanes[3]));
  }
};

}  // namespace

#include "player/mix_run_wide.h"

MOD_WIDE void ModMixRunSse2(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunWide<ModSse2>(data, run, out, frames);
}

#endif
