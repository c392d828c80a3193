// The decoder's pipeline behind the five operations of png.h: chunk walk and byte feed,
// inflate, scanline geometry and filters, bitmap description and row converters, pixel
// writer. The operations in decoder.cpp call these; tests drive them directly.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cpu/cpu.h"
#include "platform/win32.h"
#include "png/png.h"

// ---- Chunks (chunks.cpp) ---------------------------------------------------------------
enum PngChunkKind : DWORD {
  PNG_CHUNK_ANCILLARY = 0,
  PNG_CHUNK_IHDR = 1,
  PNG_CHUNK_PLTE = 2,
  PNG_CHUNK_IDAT = 3,
  PNG_CHUNK_IEND = 4,
  PNG_CHUNK_UNKNOWN_CRITICAL = 5,
};

struct PngChunkInfo {
  DWORD kind;    // PngChunkKind
  DWORD length;  // data length
  DWORD crc;     // stored CRC, never checked
};

int PngReadChunk(PngDecoder* decoder, PngChunkInfo* info);
int PngReadHeader(PngDecoder* decoder);

// The compressed stream: the data of the first IDAT chunk and of the IDAT chunks that
// follow it directly. `next` is null once the stream has ended.
struct PngFeed {
  const BYTE* next;  // next data byte; just past a chunk's data when `left` is 0
  DWORD left;        // data bytes left in the current chunk
  const BYTE* end;   // just past the last source byte
};

void PngStartFeed(PngFeed* feed, const PngDecoder* decoder);
// Moves into the next IDAT chunk when the current one is used up; returns 0 when the stream
// has ended (and sets `next` to null).
int PngFeedEnterChunk(PngFeed* feed);

// One byte of the stream, or 0 once it has ended (then feed->next is null).
inline BYTE PngNextDataByte(PngFeed* feed) {
  if (feed->left == 0 && !PngFeedEnterChunk(feed)) return 0;
  feed->left--;
  return *feed->next++;
}

// ---- Inflate (inflate.cpp) -------------------------------------------------------------
// Canonical Huffman code: for each length L (1..15), limit[L] is the first code of length L
// plus the number of such codes (0 when none) and start[L] the index in `symbol` where the
// group of length-L symbols begins; each group lists its symbols from highest to lowest.
struct PngHuffmanTable {
  WORD limit[16];
  WORD start[16];
  WORD symbol[288];
};

// Builds the table for `symbols` code lengths (counts[L] = codes of length L, counts[0]
// ignored). Returns 0, leaving the table unusable, when the lengths over-subscribe the code.
int PngBuildHuffmanTable(PngHuffmanTable* table, const BYTE* lengths, WORD* counts, unsigned symbols,
                         unsigned maxLength);
// The bit-by-bit decoder: the symbol whose code `bits` begin with (the next stream bit
// lowest) and the code's length in *length, or -1 when no code up to maxLength matches.
int PngDecodeSymbolBits(const PngHuffmanTable* table, unsigned maxLength, uint64_t bits, unsigned* length);

// The lookup of one alphabet's code: a main table indexed by the next stream bits (11 for
// literals and lengths, 10 for distances), and behind it subtables for the longer codes.
// An entry: bits 0-7 the bits it takes in all. A literal: bit 31 set, bits 8-15 the byte,
// 24-27 its code's length; with bit 30 it holds a second literal (bits 16-23) whose code
// follows within the main index, and bits 0-7 count both codes. A length: bits 8-15 the
// width of the distance index (10), 16-24 its base, 25-28 its code's length. A distance:
// bits 8-11 its code's length, 16-30 its base.
// The extra bits of either follow the code, up to bits 0-7's count. Otherwise bit 12
// marks the end of the block, bit 14 bits that begin no code or a symbol that must not
// occur, and bit 13 a subtable: it starts at entry bits 16-28 and is indexed by the next
// bits 0-7 bits after the main index.
const unsigned PNG_LITERAL_MAIN_BITS = 11;
const unsigned PNG_DISTANCE_MAIN_BITS = 10;
enum : uint32_t {
  PNG_ENTRY_TAKE = 0xFF,
  PNG_ENTRY_END = 1u << 12,
  PNG_ENTRY_SUBTABLE = 1u << 13,
  PNG_ENTRY_BAD = 1u << 14,
  PNG_ENTRY_TWO_LITERALS = 1u << 30,
  PNG_ENTRY_LITERAL = 1u << 31,
};
enum PngAlphabet : BYTE { PNG_ALPHABET_LITERAL_LENGTH, PNG_ALPHABET_DISTANCE };
// Room for any code, complete or not: each of up to 288 codes longer than the main index
// may need a subtable of its own, as wide as the rest of a 15-bit code.
constexpr unsigned PngLookupSize(unsigned mainBits, unsigned symbols) {
  return (1u << mainBits) + symbols * (1u << (15 - mainBits));
}
struct PngLookup {
  uint32_t entry[PngLookupSize(PNG_LITERAL_MAIN_BITS, 288) > PngLookupSize(PNG_DISTANCE_MAIN_BITS, 32)
                     ? PngLookupSize(PNG_LITERAL_MAIN_BITS, 288)
                     : PngLookupSize(PNG_DISTANCE_MAIN_BITS, 32)];
};
// A block's two codes, side by side, and for each main literal entry its control: the
// bits its codes take and the width of the literal index, the form in which a length
// entry carries them in its low 16 bits, for the index of the lookup after it.
struct PngCodes {
  PngLookup literals;
  PngLookup distances;
  uint16_t literalControls[1u << PNG_LITERAL_MAIN_BITS];
};
// Fills the lookup from a table PngBuildHuffmanTable made.
void PngBuildLookup(PngLookup* lookup, const PngHuffmanTable* table, PngAlphabet alphabet);
// The code-length code's lookup, 128 entries indexed by the next 7 stream bits: the symbol
// with its code's length in the high byte, or 0xFFFF where no code begins. `table` is the
// code-length code's (19 symbols, lengths up to 7).
void PngBuildCodeLengthLookup(const PngHuffmanTable* table, WORD* lookup);
// What the lookup gives for the stream bits `bits` (next bit lowest): a literal (and maybe
// a second), a length or distance with its extra bits added, the end of the block, or
// nothing; `bits` the bits of the first symbol with its extra bits, `bothBits` of both
// literals.
enum PngLookupKind : BYTE { PNG_LOOKUP_BAD, PNG_LOOKUP_LITERAL, PNG_LOOKUP_BASE, PNG_LOOKUP_END };
struct PngLookupResult {
  BYTE kind;
  unsigned value;
  unsigned bits;
  unsigned literals;
  unsigned second;
  unsigned bothBits;
};
PngLookupResult PngLookupDecode(const PngLookup* lookup, PngAlphabet alphabet, uint64_t bits);
// The inflater's fast loop: symbols of one block while the input has a word to load at
// `inLast` (within the current chunk) and the output has room up to `outLast` for the
// longest match with what its copy writes past it; a match reaches back to `start` at
// most. The bit reader and the output position are handed in and back; the limits are
// read from the record when they are needed, so that the loop keeps its registers for the
// symbols. 0 when either room runs short, 1 at the end of the block, -1 on bad data. Its
// forms are in the kernel table; each gives the plain one's result.
struct PngFastInflate {
  uint64_t bits;
  uint32_t count;
  const BYTE* in;
  BYTE* next;
  const BYTE* inLast;
  BYTE* outLast;
  BYTE* start;
};
int PngInflateFastPlain(PngFastInflate* state, const PngCodes* codes);
using PngInflateFast = decltype(&PngInflateFastPlain);
#if defined(__x86_64__) || defined(__i386__)
int PngInflateFastBmi2(PngFastInflate* state, const PngCodes* codes);
#endif
// Copies a stored block's bytes as they lie in one chunk to the output, which they cannot
// overlap. Its forms are in the kernel table.
void PngCopyStoredPlain(BYTE* to, const BYTE* from, size_t length);
using PngCopyStoredRun = decltype(&PngCopyStoredPlain);
#if defined(__x86_64__) || defined(__i386__)
void PngCopyStoredSsse3(BYTE* to, const BYTE* from, size_t length);
#endif
// Fills imageData from the IDAT stream, and clears what the stream leaves of it. 1 on
// success, 0 with PNG_ERR_BAD_DATA.
int PngInflate(PngDecoder* decoder);
// Inflates the IDAT stream into `room` bytes at `out`, leaving the number written in
// *produced. 1 on success, 0 with PNG_ERR_BAD_DATA (also when the output passes `room`).
int PngInflateTo(PngDecoder* decoder, BYTE* out, size_t room, size_t* produced);
// The most bytes the IDAT stream can inflate to, whatever it holds: 1032 per byte.
uint64_t PngInflateMostOutput(const PngDecoder* decoder);

// ---- Scanlines (scanline.cpp) ----------------------------------------------------------
struct PngPass {
  BYTE firstColumn;
  BYTE columnShift;  // column step = 1 << columnShift
  BYTE firstRow;
  BYTE rowShift;  // row step = 1 << rowShift
};
extern const PngPass PngPassGeometry[7];  // Adam7 passes 1 to 7

// Bit k-1 set for each pass k that holds at least one pixel.
BYTE PngPassMask(DWORD width, DWORD height);
DWORD PngPassColumns(int pass, DWORD width);  // pass counted from 1; the pass must exist
DWORD PngPassRows(int pass, DWORD height);

DWORD PngBitsPerPixel(BYTE colourType, BYTE bitDepth);
DWORD PngRowLength(DWORD pixels, DWORD bitsPerPixel);
DWORD PngFilterDistance(DWORD bitsPerPixel);
DWORD PngImageDataSize(const PngDecoder* decoder);
// 1 when every size the decoder and its bitmap work with fits 32-bit arithmetic.
int PngSizesFit(const PngDecoder* decoder);

// Undoes one scanline's filter. Returns the reconstructed row (`raw` itself for filter 0,
// otherwise `dest`), or null for a filter type above 4. `prior` is null for a first row.
// Runs the kernels in use (PngKernelsInUse).
const BYTE* PngReconstructRow(BYTE filterType, const BYTE* raw, DWORD count, const BYTE* prior, DWORD distance,
                              BYTE* dest);
// The plain byte-by-byte filters: the model of every wider form.
const BYTE* PngReconstructRowPlain(BYTE filterType, const BYTE* raw, DWORD count, const BYTE* prior,
                                   DWORD distance, BYTE* dest);

// ---- Pixel conversion (convert.cpp) ----------------------------------------------------
// PngPixelFormat: bits 24-31 colour type, 16-23 bit depth, 8-15 the value 1 (a format a DIB
// holds directly), 0-7 the converter id.
typedef DWORD PngPixelFormat;

struct PngBitmapInfo {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};

// A converter turns one reconstructed row of `length` bytes into DIB pixels at `out` and
// returns the address just past what it wrote. Its id is the low byte of PngPixelFormat.
typedef BYTE* (*PngConverter)(const BYTE* row, DWORD length, BYTE* out);
enum PngConverterId : BYTE {
  PNG_CONV_COPY = 0,
  PNG_CONV_KEEP_1_OF_2 = 6,
  PNG_CONV_RGB16_TO_BGR = 7,
  PNG_CONV_RGBA16_TO_BGRA = 9,
  PNG_CONV_KEEP_1_OF_4 = 10,
  PNG_CONV_2_TO_4_BIT = 11,
  PNG_CONV_RGB8_TO_BGR = 12,
  PNG_CONV_RGBA8_TO_BGRA = 14,
  PNG_CONVERTER_COUNT = 15,
};
extern const std::array<PngConverter, PNG_CONVERTER_COUNT> PngConverters;  // plain; null where unused
// The plain converter for `id`; null for an unused id.
PngConverter PngPlainConverter(BYTE id);
// The converter the kernels in use have for `id`; null for an unused id.
PngConverter PngChooseConverter(BYTE id);

BYTE* PngConvCopy(const BYTE* row, DWORD length, BYTE* out);
BYTE* PngConvKeep1of2(const BYTE* row, DWORD length, BYTE* out);
BYTE* PngConvKeep1of4(const BYTE* row, DWORD length, BYTE* out);
BYTE* PngConv2To4Bit(const BYTE* row, DWORD length, BYTE* out);

// The four byte-swizzle converters (RGB and RGBA, 8 and 16 bits): red and blue change
// places, alpha stays last, a 16-bit sample keeps its high (first) byte.
template <unsigned SampleBytes, unsigned Channels>
BYTE* PngConvSwapRedBlue(const BYTE* row, DWORD length, BYTE* out) {
  const DWORD step = SampleBytes * Channels;
  const BYTE* end = row + length / step * step;
  for (; row < end; row += step, out += Channels) {
    out[0] = row[2 * SampleBytes];
    out[1] = row[SampleBytes];
    out[2] = row[0];
    if (Channels == 4) out[3] = row[3 * SampleBytes];
  }
  return out;
}

// biBitCount of the natural format of an accepted (colour type, bit depth) pair.
WORD PngBitmapBitCount(BYTE colourType, BYTE bitDepth);
// DIB row size in bytes: width x bit count rounded up to whole 32-bit words.
DWORD PngBitmapStride(DWORD width, WORD bitCount);
int PngDescribeBitmap(const PngDecoder* decoder, PngBitmapInfo* info, PngPixelFormat* format);

// ---- Kernels (kernels.cpp, unfilter_x86.cpp, convert_x86.cpp, stored_x86.cpp) ---------
// The row work, the inflater's fast loop and its stored copy in one form: every form gives
// the plain one's bytes.
struct PngKernels {
  decltype(&PngReconstructRowPlain) reconstructRow;
  decltype(&PngPlainConverter) converter;
  PngInflateFast inflateFast;
  PngCopyStoredRun copyStored;
};
using PngKernel = CpuKernel<PngKernels>;

// Every form of the kernels in this build, widest first, the plain one last.
std::span<const PngKernel> PngKernelTable(void);
// The form the decoder runs: the first of PngKernelTable the processor runs, chosen once,
// unless PngUseKernels named another (null: the chosen one again).
const PngKernels& PngKernelsInUse(void);
void PngUseKernels(const PngKernel* kernel);

#if defined(__x86_64__) || defined(__i386__)
// The SSSE3 forms are compiled for it whatever the build's baseline.
#define PNG_SSSE3 __attribute__((target("ssse3")))
// SSSE3: filter types 1, 3 and 4 at distances 3, 4, 6 and 8 a pixel at a time, the rest
// as the plain form does them. PngUnfilterSsse3 returns 0, having written nothing, for a
// row it has no vector form for.
int PngUnfilterSsse3(BYTE filterType, const BYTE* raw, DWORD count, const BYTE* prior, DWORD distance, BYTE* dest);
const BYTE* PngReconstructRowSsse3(BYTE filterType, const BYTE* raw, DWORD count, const BYTE* prior,
                                   DWORD distance, BYTE* dest);
// The converters with a vector form (8-bit RGB and RGBA, 16-bit RGBA, 8 of 16 bits) have
// it, the others are the plain ones.
PngConverter PngConverterSsse3(BYTE id);
#endif

// ---- Pixel writer (pixel_writer.cpp) ---------------------------------------------------
int PngWritePixels(const PngDecoder* decoder, BYTE* pixels, PngPixelFormat format);
// ORs (or copies, for 8 bits and more, and for pass 7) one converted pass row into its
// output row. bitsPerPixel is the bitmap's: 1, 4, 8, 24 or 32.
void PngPlacePassRow(int pass, DWORD bitsPerPixel, DWORD stride, const BYTE* row, DWORD length, BYTE* out);
