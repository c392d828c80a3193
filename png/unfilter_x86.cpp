// Scanline filters undone with x86 vector instructions (SSSE3, in PngKernelTable), one
// whole pixel of 3, 4, 6 or 8 bytes per step: the left neighbour is the pixel just made,
// so the bytes of one pixel are the only ones that can go side by side. Paeth works on
// 16-bit lanes, exactly as the byte-wise model in scanline.cpp does in int. Other
// machines, other distances and Up (which the compiler vectorises by itself) take the
// model's path.
#include "png/pipeline.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

// A pixel's bytes are gathered in a general register and moved over whole: assembling them
// in memory with narrow stores and reading them back wide would stall the store buffer.
template <int N>
PNG_SSSE3 inline __m128i LoadPixel(const BYTE* p) {
  if constexpr (N == 8) return _mm_loadl_epi64((const __m128i*)p);
  uint32_t low;
  if constexpr (N == 3) {
    uint16_t first;
    memcpy(&first, p, 2);
    low = first | (uint32_t)p[2] << 16;
  } else {
    memcpy(&low, p, 4);
  }
  __m128i pixel = _mm_cvtsi32_si128((int)low);
  if constexpr (N == 6) {
    uint16_t high;
    memcpy(&high, p + 4, 2);
    pixel = _mm_insert_epi16(pixel, high, 2);
  }
  return pixel;
}

template <int N>
PNG_SSSE3 inline void StorePixel(BYTE* p, __m128i pixel) {
  if constexpr (N == 8) {
    _mm_storel_epi64((__m128i*)p, pixel);
    return;
  }
  uint32_t low = (uint32_t)_mm_cvtsi128_si32(pixel);
  if constexpr (N == 3) {
    uint16_t first = (uint16_t)low;
    memcpy(p, &first, 2);
    p[2] = (BYTE)(low >> 16);
  } else {
    memcpy(p, &low, 4);
  }
  if constexpr (N == 6) {
    uint16_t high = (uint16_t)_mm_extract_epi16(pixel, 2);
    memcpy(p + 4, &high, 2);
  }
}

template <int N>
PNG_SSSE3 void UnfilterSub(const BYTE* raw, DWORD count, BYTE* dest) {
  __m128i left = _mm_setzero_si128();
  for (DWORD i = 0; i < count; i += N) {
    left = _mm_add_epi8(LoadPixel<N>(raw + i), left);
    StorePixel<N>(dest + i, left);
  }
}

template <int N>
PNG_SSSE3 void UnfilterAverage(const BYTE* raw, DWORD count, const BYTE* prior, BYTE* dest) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i left = _mm_setzero_si128();
  for (DWORD i = 0; i < count; i += N) {
    __m128i above = LoadPixel<N>(prior + i);
    // pavgb rounds up; taking off the low bit of a ^ b makes it (a + b) >> 1.
    __m128i average = _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
    left = _mm_add_epi8(LoadPixel<N>(raw + i), average);
    StorePixel<N>(dest + i, left);
  }
}

template <int N>
PNG_SSSE3 void UnfilterPaeth(const BYTE* raw, DWORD count, const BYTE* prior, BYTE* dest) {
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero;  // 16-bit lanes
  __m128i upperLeft = zero;
  for (DWORD i = 0; i < count; i += N) {
    __m128i above = _mm_unpacklo_epi8(LoadPixel<N>(prior + i), zero);
    __m128i aboveMinusCorner = _mm_sub_epi16(above, upperLeft);
    __m128i leftMinusCorner = _mm_sub_epi16(left, upperLeft);
    __m128i pa = _mm_abs_epi16(aboveMinusCorner);
    __m128i pb = _mm_abs_epi16(leftMinusCorner);
    __m128i pc = _mm_abs_epi16(_mm_add_epi16(aboveMinusCorner, leftMinusCorner));
    __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    // Left where pa is the smallest; else above where pb is; else the upper-left byte.
    __m128i takeLeft = _mm_cmpeq_epi16(pa, smallest);
    __m128i takeAbove = _mm_andnot_si128(takeLeft, _mm_cmpeq_epi16(pb, smallest));
    __m128i takeCorner = _mm_andnot_si128(_mm_or_si128(takeLeft, takeAbove), _mm_set1_epi16(-1));
    __m128i predictor = _mm_or_si128(_mm_or_si128(_mm_and_si128(takeLeft, left), _mm_and_si128(takeAbove, above)),
                                     _mm_and_si128(takeCorner, upperLeft));
    __m128i pixel = _mm_add_epi8(LoadPixel<N>(raw + i), _mm_packus_epi16(predictor, zero));
    StorePixel<N>(dest + i, pixel);
    left = _mm_unpacklo_epi8(pixel, zero);
    upperLeft = above;
  }
}

template <int N>
PNG_SSSE3 void Unfilter(BYTE filterType, const BYTE* raw, DWORD count, const BYTE* prior, BYTE* dest) {
  if (filterType == 1 || (filterType == 4 && !prior)) {
    UnfilterSub<N>(raw, count, dest);  // Paeth on a first row predicts from the left alone
  } else if (filterType == 3) {
    UnfilterAverage<N>(raw, count, prior, dest);
  } else {
    UnfilterPaeth<N>(raw, count, prior, dest);
  }
}

}  // namespace

int PngUnfilterSsse3(BYTE filterType, const BYTE* raw, DWORD count, const BYTE* prior, DWORD distance, BYTE* dest) {
  typedef void (*Form)(BYTE, const BYTE*, DWORD, const BYTE*, BYTE*);
  static const Form PNG_FORMS_BY_DISTANCE[9] = {
      nullptr, nullptr, nullptr, Unfilter<3>, Unfilter<4>, nullptr, Unfilter<6>, nullptr, Unfilter<8>,
  };
  bool handled = filterType == 1 || filterType == 4 || (filterType == 3 && prior);
  if (!handled || distance > 8 || !PNG_FORMS_BY_DISTANCE[distance] || count % distance != 0) return 0;
  PNG_FORMS_BY_DISTANCE[distance](filterType, raw, count, prior, dest);
  return 1;
}

const BYTE* PngReconstructRowSsse3(BYTE filterType, const BYTE* raw, DWORD count, const BYTE* prior,
                                   DWORD distance, BYTE* dest) {
  if (PngUnfilterSsse3(filterType, raw, count, prior, distance, dest)) return dest;
  return PngReconstructRowPlain(filterType, raw, count, prior, distance, dest);
}

#endif
