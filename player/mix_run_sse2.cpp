// The wide mix run with SSE2 alone: four frames a pass (player/mix_run_wide.h), for every
// x86-64 processor. SSE2 has only unsigned 64-bit products, which the template corrects,
// and no byte shuffle, so the near reads load one pair at a time as the far ones do.
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#define MOD_WIDE __attribute__((target("sse2")))

namespace {

struct ModSse2 {
  using Vec = __m128i;
  static constexpr uint32_t LANES = 4;
  MOD_WIDE static Vec Load(const void* p) { return _mm_load_si128((const __m128i*)p); }
  MOD_WIDE static Vec LoadU(const void* p) { return _mm_loadu_si128((const __m128i*)p); }
  MOD_WIDE static void StoreU(void* p, Vec a) { _mm_storeu_si128((__m128i*)p, a); }
  MOD_WIDE static Vec Set1(int32_t x) { return _mm_set1_epi32(x); }
  MOD_WIDE static Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  MOD_WIDE static Vec Sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  MOD_WIDE static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  MOD_WIDE static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  MOD_WIDE static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  MOD_WIDE static Vec MulAdd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  static constexpr bool UNSIGNED_PRODUCTS = true;
  MOD_WIDE static Vec MulEven(Vec a, Vec b) { return _mm_mul_epu32(a, b); }
  template <int N> MOD_WIDE static Vec SllI(Vec a) { return _mm_slli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SrlI(Vec a) { return _mm_srli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SraI(Vec a) { return _mm_srai_epi32(a, N); }
  template <int N> MOD_WIDE static Vec Sll64(Vec a) { return _mm_slli_epi64(a, N); }
  template <int N> MOD_WIDE static Vec Srl64(Vec a) { return _mm_srli_epi64(a, N); }
  MOD_WIDE static Vec UnpackLo(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
  MOD_WIDE static Vec UnpackHi(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
  MOD_WIDE static Vec OddToEven(Vec a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1)); }
  MOD_WIDE static Vec Select(Vec mask, Vec ones, Vec zeros) {
    return _mm_or_si128(_mm_and_si128(mask, ones), _mm_andnot_si128(mask, zeros));
  }
  MOD_WIDE static Vec BlendHighHalves(Vec low, Vec high) { return Select(_mm_set1_epi32(0xFFFF), low, high); }
  MOD_WIDE static Vec BlendOdd(Vec even, Vec odd) { return Select(_mm_set_epi32(0, -1, 0, -1), even, odd); }
  MOD_WIDE static Vec Greater(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
  MOD_WIDE static int32_t PairAt(const int16_t* values, uint32_t index) {
    int32_t pair;
    std::memcpy(&pair, values + index, sizeof pair);
    return pair;
  }
  // Offsets 0 to 6, small enough for the 16-bit extract.
  MOD_WIDE static Vec PickPairs(const int16_t* window, Vec offsets) {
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
