// The wide mix run with SSE4.1: four frames a pass (player/mix_run_wide.h), for the x86-64
// processors without AVX2. SSE4.1 brings the signed 64-bit products; the pairs are picked
// with SSSE3's byte shuffle, kept from pass to pass, and the far reads load one pair at a time.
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
  // The near form: the byte shuffle that picks each lane's pair out of the eight values at
  // `first`, bytes 2o to 2o + 3 for the lane at offset o (0 to 6).
  MOD_WIDE static Vec NearFrom(Vec indices, uint32_t first) {
    Vec offsets = _mm_sub_epi32(indices, _mm_set1_epi32((int32_t)first));
    Vec spread = _mm_shuffle_epi8(offsets, _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    return _mm_add_epi8(_mm_add_epi8(spread, spread), _mm_set1_epi32(0x03020100));
  }
  // A pass on, a lane's offset from the lowest lane (`select`) changes by the difference of
  // their carries (-1 where carried, in every byte): twice that in each byte of the shuffle.
  MOD_WIDE static Vec NearStep(Vec near, Vec carries, Vec select, Vec) {
    Vec change = _mm_sub_epi8(_mm_shuffle_epi8(carries, select), carries);
    return _mm_add_epi8(near, _mm_add_epi8(change, change));
  }
  MOD_WIDE static Vec NearPick(const int16_t* data, uint32_t first, Vec near) {
    return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + first)), near);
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
