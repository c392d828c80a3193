// Row converters with x86 vector instructions (SSSE3, in PngKernelTable): each byte
// shuffle moves 16 bytes at a time and the plain converter finishes the row's tail, so
// the output is byte for byte the plain converter's and nothing is written past its end.
#include "png/pipeline.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// 8-bit RGB or RGBA to BGR or BGRA, as many whole pixels per step as 16 bytes hold. For RGB
// a store writes one byte more than the step keeps, so the loop stops while at least one
// more pixel follows to overwrite it.
template <DWORD PixelBytes>
PNG_SSSE3 BYTE* ConvSwapRedBlue8(const BYTE* row, DWORD length, BYTE* out) {
  const DWORD keep = 16 / PixelBytes * PixelBytes;
  const DWORD need = keep < 16 ? keep + PixelBytes : keep;
  const __m128i order = PixelBytes == 4 ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                                        : _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  DWORD done = 0;
  for (; done + need <= length; done += keep, out += keep) {
    __m128i pixels = _mm_loadu_si128((const __m128i*)(row + done));
    _mm_storeu_si128((__m128i*)out, _mm_shuffle_epi8(pixels, order));
  }
  return PngConvSwapRedBlue<1, PixelBytes>(row + done, length - done, out);
}

// 16-bit RGBA to 8-bit BGRA (high bytes), four pixels per step.
PNG_SSSE3 BYTE* ConvRgba16ToBgra(const BYTE* row, DWORD length, BYTE* out) {
  const __m128i low = _mm_setr_epi8(4, 2, 0, 6, 12, 10, 8, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i high = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 4, 2, 0, 6, 12, 10, 8, 14);
  DWORD done = 0;
  for (; done + 32 <= length; done += 32, out += 16) {
    __m128i first = _mm_loadu_si128((const __m128i*)(row + done));
    __m128i second = _mm_loadu_si128((const __m128i*)(row + done + 16));
    __m128i pixels = _mm_or_si128(_mm_shuffle_epi8(first, low), _mm_shuffle_epi8(second, high));
    _mm_storeu_si128((__m128i*)out, pixels);
  }
  return PngConvSwapRedBlue<2, 4>(row + done, length - done, out);
}

// The first byte of every two (16-bit grey, 8-bit grey + alpha), sixteen per step.
PNG_SSSE3 BYTE* ConvKeep1of2(const BYTE* row, DWORD length, BYTE* out) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  DWORD done = 0;
  for (; done + 32 <= length; done += 32, out += 16) {
    __m128i first = _mm_and_si128(_mm_loadu_si128((const __m128i*)(row + done)), lowBytes);
    __m128i second = _mm_and_si128(_mm_loadu_si128((const __m128i*)(row + done + 16)), lowBytes);
    _mm_storeu_si128((__m128i*)out, _mm_packus_epi16(first, second));
  }
  return PngConvKeep1of2(row + done, length - done, out);
}

}  // namespace

PngConverter PngConverterSsse3(BYTE id) {
  switch (id) {
    case PNG_CONV_RGBA8_TO_BGRA:
      return ConvSwapRedBlue8<4>;
    case PNG_CONV_RGB8_TO_BGR:
      return ConvSwapRedBlue8<3>;
    case PNG_CONV_RGBA16_TO_BGRA:
      return ConvRgba16ToBgra;
    case PNG_CONV_KEEP_1_OF_2:
      return ConvKeep1of2;
    default:
      return PngPlainConverter(id);
  }
}

#endif
