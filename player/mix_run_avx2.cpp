// The wide mix run with AVX2: eight frames a pass (player/mix_run_wide.h).
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define MOD_WIDE __attribute__((target("avx2")))

#include "player/mix_run_wide.h"

namespace {

struct ModAvx2 : ModWideNearByIndex<ModAvx2> {
  using Vec = __m256i;
  static constexpr uint32_t LANES = 8;
  // The lanes of an array just filled, set from the values (see ModSseCommon::Lanes).
  MOD_WIDE static Vec Lanes(const uint32_t* v) {
    return _mm256_setr_epi32((int)v[0], (int)v[1], (int)v[2], (int)v[3], (int)v[4], (int)v[5], (int)v[6], (int)v[7]);
  }
  MOD_WIDE static Vec LoadU(const void* p) { return _mm256_loadu_si256((const __m256i*)p); }
  MOD_WIDE static void StoreU(void* p, Vec a) { _mm256_storeu_si256((__m256i*)p, a); }
  MOD_WIDE static Vec Set1(int32_t x) { return _mm256_set1_epi32(x); }
  MOD_WIDE static Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  MOD_WIDE static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  MOD_WIDE static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  MOD_WIDE static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  MOD_WIDE static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  MOD_WIDE static Vec MulAdd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
  static constexpr bool UNSIGNED_PRODUCTS = false;
  // Signed 64-bit products of the even lanes.
  MOD_WIDE static Vec MulEven(Vec a, Vec b) { return _mm256_mul_epi32(a, b); }
  template <int N> MOD_WIDE static Vec SllI(Vec a) { return _mm256_slli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SrlI(Vec a) { return _mm256_srli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SraI(Vec a) { return _mm256_srai_epi32(a, N); }
  template <int N> MOD_WIDE static Vec Sll64(Vec a) { return _mm256_slli_epi64(a, N); }
  template <int N> MOD_WIDE static Vec Srl64(Vec a) { return _mm256_srli_epi64(a, N); }
  MOD_WIDE static Vec UnpackLo(Vec a, Vec b) { return _mm256_unpacklo_epi32(a, b); }
  MOD_WIDE static Vec UnpackHi(Vec a, Vec b) { return _mm256_unpackhi_epi32(a, b); }
  MOD_WIDE static Vec OddToEven(Vec a) { return _mm256_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1)); }
  // The low 16 bits of each lane from `low`, the high ones from `high`.
  MOD_WIDE static Vec BlendHighHalves(Vec low, Vec high) { return _mm256_blend_epi16(low, high, 0xAA); }
  // Even lanes of `even`, odd lanes of `odd`.
  MOD_WIDE static Vec BlendOdd(Vec even, Vec odd) { return _mm256_blend_epi32(even, odd, 0xAA); }
  // -1 where a > b (signed), else 0.
  MOD_WIDE static Vec Greater(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
  MOD_WIDE static Vec LaneSelect(uint32_t) { return _mm256_setzero_si256(); }
  using Near = Vec;  // see ModWideNearByIndex
  MOD_WIDE static Vec PickAt(const int16_t* data, uint32_t first, Vec indices) {
    const int16_t* window = data + first;
    Vec offsets = Sub(indices, Set1((int32_t)first));
    Vec evens = LoadU(window), odds = LoadU(window + 1);
    Vec halves = _mm256_srli_epi32(offsets, 1);
    __m256 picked = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(evens, halves)),
                                     _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odds, halves)),
                                     _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 31)));
    return _mm256_castps_si256(picked);
  }
  // Lane i: the 32-bit pair at values[indices[i]].
  MOD_WIDE static Vec Gather(const int16_t* values, Vec indices) {
    return _mm256_i32gather_epi32((const int*)values, indices, 2);
  }
};

}  // namespace

MOD_WIDE void ModMixRunAvx2(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunWide<ModAvx2>(data, run, out, frames);
}

#endif
