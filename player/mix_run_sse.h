// The operations on 128-bit vectors of four 32-bit lanes that every x86-64 processor has
// (SSE2), shared by the SSE2 and the SSE4.1 records of the wide mix run
// (player/mix_run_wide.h); each adds its products, blends, picks and gathers. Marked SSE2
// (the baseline of x86-64, not of 32-bit x86), they inline into either file's target.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define MOD_SSE2 __attribute__((target("sse2")))

namespace {

struct ModSseCommon {
  using Vec = __m128i;
  static constexpr uint32_t LANES = 4;
  // The lanes of an array just filled: set from the values, which the compiler keeps in
  // registers, rather than loaded over the stores, which would wait for them.
  MOD_SSE2 static Vec Lanes(const uint32_t* v) { return _mm_setr_epi32((int)v[0], (int)v[1], (int)v[2], (int)v[3]); }
  MOD_SSE2 static Vec LoadU(const void* p) { return _mm_loadu_si128((const __m128i*)p); }
  MOD_SSE2 static void StoreU(void* p, Vec a) { _mm_storeu_si128((__m128i*)p, a); }
  MOD_SSE2 static Vec Set1(int32_t x) { return _mm_set1_epi32(x); }
  MOD_SSE2 static Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  MOD_SSE2 static Vec Sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  MOD_SSE2 static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  MOD_SSE2 static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  MOD_SSE2 static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  MOD_SSE2 static Vec MulAdd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  template <int N> MOD_SSE2 static Vec SllI(Vec a) { return _mm_slli_epi32(a, N); }
  template <int N> MOD_SSE2 static Vec SrlI(Vec a) { return _mm_srli_epi32(a, N); }
  template <int N> MOD_SSE2 static Vec SraI(Vec a) { return _mm_srai_epi32(a, N); }
  template <int N> MOD_SSE2 static Vec Sll64(Vec a) { return _mm_slli_epi64(a, N); }
  template <int N> MOD_SSE2 static Vec Srl64(Vec a) { return _mm_srli_epi64(a, N); }
  MOD_SSE2 static Vec UnpackLo(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
  MOD_SSE2 static Vec UnpackHi(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
  MOD_SSE2 static Vec OddToEven(Vec a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 1, 1)); }
  MOD_SSE2 static Vec Greater(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
  // The sample pair at `index`: two 16-bit values in one 32-bit lane.
  MOD_SSE2 static int32_t PairAt(const int16_t* values, uint32_t index) {
    int32_t pair;
    std::memcpy(&pair, values + index, sizeof pair);
    return pair;
  }
};

}  // namespace
