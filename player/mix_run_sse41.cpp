// The wide mix run with SSE4.1: four frames a pass (player/mix_run_wide.h), for the x86-64
// processors without AVX2. SSE4.1 brings the signed 64-bit products; the pairs are picked
// with SSSE3's byte shuffle, and the far reads load one pair at a time.
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#define MOD_WIDE __attribute__((target("sse4.1")))

namespace {

struct ModSse41 {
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
  static constexpr bool UNSIGNED_PRODUCTS = false;
  MOD_WIDE static Vec MulEven(Vec a, Vec b) { return _mm_mul_epi32(a, b); }
  template <int N> MOD_WIDE static Vec SllI(Vec a) { return _mm_slli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SrlI(Vec a) { return _mm_srli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SraI(Vec a) { return _mm_srai_epi32(a, N); }
  template <int N> MOD_WIDE static Vec Sll64(Vec a) { return _mm_slli_epi64(a, N); }
  template <int N> MOD_WIDE static Vec Srl64(Vec a) { return _mm_srli_epi64(a, N); }
  MOD_WIDE static Vec UnpackLo(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
  MOD_WIDE static Vec UnpackHi(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
  MOD_WIDE static Vec OddToEven(Vec a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1)); }
  MOD_WIDE static Vec BlendHighHalves(Vec low, Vec high) { return _mm_blend_epi16(low, high, 0xAA); }
  MOD_WIDE static Vec BlendOdd(Vec even, Vec odd) { return _mm_blend_epi16(even, odd, 0xCC); }
  MOD_WIDE static Vec Greater(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
  // Offsets 0 to 6: one load of eight values, and the byte shuffle takes bytes 2o to 2o + 3
  // of them for offset o.
  MOD_WIDE static Vec PickPairs(const int16_t* window, Vec offsets) {
    Vec spread = _mm_shuffle_epi8(offsets, _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    Vec bytes = _mm_add_epi8(_mm_add_epi8(spread, spread), _mm_set1_epi32(0x03020100));
    return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)window), bytes);
  }
  MOD_WIDE static int32_t PairAt(const int16_t* values, int32_t index) {
    int32_t pair;
    std::memcpy(&pair, values + (uint32_t)index, sizeof pair);
    return pair;
  }
  MOD_WIDE static Vec Gather(const int16_t* values, Vec indices) {
    return _mm_setr_epi32(PairAt(values, _mm_cvtsi128_si32(indices)), PairAt(values, _mm_extract_epi32(indices, 1)),
                          PairAt(values, _mm_extract_epi32(indices, 2)), PairAt(values, _mm_extract_epi32(indices, 3)));
  }
};

}  // namespace

#include "player/mix_run_wide.h"

MOD_WIDE void ModMixRunSse41(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunWide<ModSse41>(data, run, out, frames);
}

#endif
