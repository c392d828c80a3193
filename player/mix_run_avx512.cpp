// The wide mix run with AVX-512 (F and BW): sixteen frames a pass (player/mix_run_wide.h).
#include "player/mix_run.h"

#if defined(__x86_64__) || defined(__i386__)

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics pass an undefined vector as the merge source of their unmasked
// forms, which its own flow analysis then reports as maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

// The target attribute lets this file use AVX-512F and BW intrinsics in an ordinary build, so
// these functions may run only on a processor that has both; the kernel table pairs them with
// CPU_AVX512.
#define MOD_WIDE __attribute__((target("avx512f,avx512bw")))

#include "player/mix_run_wide.h"

namespace {

// The operation record ModMixRunWide is built on here: sixteen 32-bit lanes per vector, so sixteen
// frames a pass.
struct ModAvx512 : ModWideNearByIndex<ModAvx512> {
  using Vec = __m512i;
  static constexpr uint32_t LANES = 16;
  // An aligned load, unlike the AVX2 record, which sets its lanes from the values: the array
  // passed must sit on a 64-byte boundary.
  MOD_WIDE static Vec Lanes(const uint32_t* v) { return _mm512_load_si512(v); }
  MOD_WIDE static Vec LoadU(const void* p) { return _mm512_loadu_si512(p); }
  MOD_WIDE static void StoreU(void* p, Vec a) { _mm512_storeu_si512(p, a); }
  MOD_WIDE static Vec Set1(int32_t x) { return _mm512_set1_epi32(x); }
  MOD_WIDE static Vec Add(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
  MOD_WIDE static Vec Sub(Vec a, Vec b) { return _mm512_sub_epi32(a, b); }
  MOD_WIDE static Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  MOD_WIDE static Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
  MOD_WIDE static Vec Xor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
  MOD_WIDE static Vec MulAdd16(Vec a, Vec b) { return _mm512_madd_epi16(a, b); }
  static constexpr bool UNSIGNED_PRODUCTS = false;
  MOD_WIDE static Vec MulEven(Vec a, Vec b) { return _mm512_mul_epi32(a, b); }
  template <int N> MOD_WIDE static Vec SllI(Vec a) { return _mm512_slli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SrlI(Vec a) { return _mm512_srli_epi32(a, N); }
  template <int N> MOD_WIDE static Vec SraI(Vec a) { return _mm512_srai_epi32(a, N); }
  template <int N> MOD_WIDE static Vec Sll64(Vec a) { return _mm512_slli_epi64(a, N); }
  template <int N> MOD_WIDE static Vec Srl64(Vec a) { return _mm512_srli_epi64(a, N); }
  MOD_WIDE static Vec UnpackLo(Vec a, Vec b) { return _mm512_unpacklo_epi32(a, b); }
  MOD_WIDE static Vec UnpackHi(Vec a, Vec b) { return _mm512_unpackhi_epi32(a, b); }
  MOD_WIDE static Vec OddToEven(Vec a) { return _mm512_shuffle_epi32(a, _MM_PERM_DDBB); }
  // Mask bits pick odd 16-bit elements, which are the high halves of each 32-bit lane.
  MOD_WIDE static Vec BlendHighHalves(Vec low, Vec high) { return _mm512_mask_blend_epi16(0xAAAAAAAA, low, high); }
  MOD_WIDE static Vec BlendOdd(Vec even, Vec odd) { return _mm512_mask_blend_epi32(0xAAAA, even, odd); }
  MOD_WIDE static Vec Greater(Vec a, Vec b) {
    // AVX-512 compares yield a bit mask; it is widened to -1 or 0 per lane to match the other
    // records.
    return _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(a, b), _mm512_set1_epi32(-1));
  }
  MOD_WIDE static Vec LaneSelect(uint32_t) { return _mm512_setzero_si512(); }
  using Near = Vec;  // see ModWideNearByIndex
  // Lane i gets the pair at data[indices[i]], for offsets from first in 0 to 31. Lane k of evens
  // holds window[2k] and window[2k+1], and lane k of odds holds window[2k+1] and window[2k+2].
  // Offset 5 has half 2 and is odd, so it takes lane 2 of odds: window[5] and window[6].
  MOD_WIDE static Vec PickAt(const int16_t* data, uint32_t first, Vec indices) {
    const int16_t* window = data + first;
    Vec offsets = Sub(indices, Set1((int32_t)first));
    Vec evens = LoadU(window), odds = LoadU(window + 1);
    Vec halves = _mm512_srli_epi32(offsets, 1);
    __mmask16 oddOffsets = _mm512_test_epi32_mask(offsets, _mm512_set1_epi32(1));
    return _mm512_mask_blend_epi32(oddOffsets, _mm512_permutexvar_epi32(halves, evens),
                                   _mm512_permutexvar_epi32(halves, odds));
  }
  // Scale 2 turns value indices into byte offsets, and each lane reads 32 bits: the value and the
  // one after it.
  MOD_WIDE static Vec Gather(const int16_t* values, Vec indices) { return _mm512_i32gather_epi32(indices, values, 2); }
};

}  // namespace

MOD_WIDE void ModMixRunAvx512(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  ModMixRunWide<ModAvx512>(data, run, out, frames);
}

#endif
