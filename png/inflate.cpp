// Inflate: the zlib stream (RFC 1950) of deflate blocks (RFC 1951) carried by the IDAT
// chunks, decompressed straight into imageData.
//
// Format facts: bits are taken least-significant first; fixed-width fields are assembled
// least-significant bit first, Huffman codes most-significant bit first. Blocks are stored
// (type 0), fixed Huffman (1) or dynamic Huffman (2). The output buffer is the history
// window: a match copies from anywhere earlier in imageData. FCHECK and Adler-32 are not
// verified. Every length, distance and table index is checked before it is used, so a
// damaged stream ends in PNG_ERR_BAD_DATA and never reads or writes outside the buffers.
//
// Speed: while the current chunk has 8 bytes to spare the bit reader loads a whole 64-bit
// word from it; at chunk edges and at the end it takes the feed's bytes one at a time, so
// the feed alone decides where the stream goes on and where it ends. Every code is first
// put in canonical form (PngHuffmanTable: per-length limits and symbol groups); the bit-by-
// bit decoder reads that form, and the lookup is filled from it, so both see one code. A
// code of up to PNG_LOOKUP_BITS bits is decoded by one lookup that also gives its length or
// distance base and extra bits; a longer one falls back to the bit-by-bit decoder. Matches
// are copied several bytes at a time where the distance and the room left allow.
#include <cstdint>
#include <cstring>

#include "png/pipeline.h"

namespace {

const BYTE PNG_CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr WORD PNG_LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr BYTE PNG_LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr WORD PNG_DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr BYTE PNG_DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Enough bits for the longest step taken between refills: a 15-bit length code with 5 extra
// bits and a 15-bit distance code with 13 extra bits, or a literal and two more from the lookup.
const unsigned PNG_REFILL_BELOW = 48;

// ---- Bit reader ------------------------------------------------------------------------

// Bits not yet used, the next one lowest. After the stream has ended the reader appends
// zero bytes ("phantom" bits, at the top); once any of them is used the input has run out.
// Above `count` the buffer may hold the low bits of the feed's next byte (a word load reads
// past what it keeps); they are the bits that byte will bring, so adding it changes nothing.
struct BitReader {
  PngFeed feed;
  uint64_t bits;
  unsigned count;
  unsigned phantomBits;
};

inline uint64_t LoadLittleEndian64(const BYTE* p) {
  uint64_t word;
  memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Byte by byte through the feed, up to at least 57 bits. Taken and given back by value, so
// that a caller's reader can stay in registers.
[[gnu::noinline]] BitReader RefillFromFeed(BitReader r) {
  while (r.count <= 56) {
    r.bits |= (uint64_t)PngNextDataByte(&r.feed) << r.count;
    if (!r.feed.next) r.phantomBits += 8;  // the stream has ended: the byte was a zero
    r.count += 8;
  }
  return r;
}

// Tops the buffer up to at least 56 bits. With 8 bytes left in the current chunk it loads
// a whole word and keeps as many whole bytes as fit, leaving the feed just past them.
inline void Refill(BitReader* r) {
  if (r->count > 56) return;
  if (r->feed.left >= 8) {
    r->bits |= LoadLittleEndian64(r->feed.next) << r->count;
    unsigned bytes = (63 - r->count) >> 3;
    r->feed.next += bytes;
    r->feed.left -= bytes;
    r->count |= 56;
  } else {
    *r = RefillFromFeed(*r);
  }
}

inline bool RanOut(const BitReader* r) {
  return r->count < r->phantomBits;
}

// The caller has made sure that `n` bits are there.
inline unsigned TakeBits(BitReader* r, unsigned n) {
  unsigned value = (unsigned)(r->bits & ((1ull << n) - 1));
  r->bits >>= n;
  r->count -= n;
  return value;
}

inline void SkipToByteBoundary(BitReader* r) {
  TakeBits(r, r->count & 7);
}

// The bit-by-bit decoder: one symbol from `bits` (next bit lowest), its code's length in
// *length; -1 when the bits match no code up to maxLength.
constexpr int CanonicalDecode(const PngHuffmanTable* table, unsigned maxLength, uint64_t bits, unsigned* length) {
  unsigned code = 0;
  for (unsigned l = 1; l <= maxLength; l++) {
    code = (code << 1) | (unsigned)(bits & 1);
    bits >>= 1;
    unsigned limit = table->limit[l];
    if (code < limit) {
      *length = l;
      return table->symbol[table->start[l] + limit - code - 1];
    }
  }
  return -1;
}

inline int DecodeSymbol(BitReader* r, const PngHuffmanTable* table, unsigned maxLength) {
  unsigned length = 0;
  int symbol = CanonicalDecode(table, maxLength, r->bits, &length);
  if (symbol >= 0) {
    r->bits >>= length;
    r->count -= length;
  }
  return symbol;
}

// ---- Code tables -----------------------------------------------------------------------

constexpr int BuildCanonical(PngHuffmanTable* table, const BYTE* lengths, WORD* counts, unsigned symbols,
                             unsigned maxLength) {
  counts[0] = 0;
  unsigned code = 0;
  unsigned place = 0;
  WORD next[16] = {};
  for (unsigned length = 1; length < 16; length++) {
    code = (code + counts[length - 1]) << 1;
    WORD count = length <= maxLength ? counts[length] : 0;
    table->limit[length] = 0;
    table->start[length] = (WORD)place;
    next[length] = (WORD)place;
    if (count == 0) continue;
    if (code + count > (1u << length)) return 0;  // over-subscribed
    table->limit[length] = (WORD)(code + count);
    place += count;
  }
  for (unsigned symbol = symbols; symbol-- > 0;) {
    BYTE length = lengths[symbol];
    if (length && length <= maxLength) table->symbol[next[length]++] = (WORD)symbol;
  }
  return 1;
}

const uint32_t PNG_LOOKUP_MASK = (1u << PNG_LOOKUP_BITS) - 1;
enum : uint32_t {
  PNG_ENTRY_LITERAL = 1u << 8,
  PNG_ENTRY_BASE = 2u << 8,  // a length or a distance
  PNG_ENTRY_END = 3u << 8,
  PNG_ENTRY_BAD = 4u << 8,  // literal/length 286 and 287, distances 30 and 31
  PNG_ENTRY_KIND = 7u << 8,
};

constexpr uint32_t SymbolEntry(PngAlphabet alphabet, unsigned symbol) {
  if (alphabet == PNG_ALPHABET_DISTANCE) {
    if (symbol > 29) return PNG_ENTRY_BAD;
    return PNG_ENTRY_BASE | (uint32_t)PNG_DISTANCE_EXTRA[symbol] << 4 | (uint32_t)PNG_DISTANCE_BASE[symbol] << 16;
  }
  if (symbol < 256) return PNG_ENTRY_LITERAL | symbol << 16;
  if (symbol == 256) return PNG_ENTRY_END;
  if (symbol > 285) return PNG_ENTRY_BAD;
  return PNG_ENTRY_BASE | (uint32_t)PNG_LENGTH_EXTRA[symbol - 257] << 4 | (uint32_t)PNG_LENGTH_BASE[symbol - 257] << 16;
}

// Fills the lookup from the canonical table: code v of length L is symbol number
// limit - v - 1 of group L; its bits, reversed into stream order, index every entry whose
// low L bits they are. Entries that no short code begins stay 0.
constexpr void BuildLookup(uint32_t* lookup, const PngHuffmanTable* table, PngAlphabet alphabet) {
  for (unsigned i = 0; i <= PNG_LOOKUP_MASK; i++) lookup[i] = 0;
  for (unsigned length = 1; length <= PNG_LOOKUP_BITS; length++) {
    unsigned limit = table->limit[length];
    unsigned count = (unsigned)(table->start[length + 1] - table->start[length]);
    for (unsigned code = limit - count; code < limit; code++) {
      unsigned symbol = table->symbol[table->start[length] + limit - code - 1];
      unsigned reversed = 0;
      for (unsigned i = 0; i < length; i++) reversed |= ((code >> i) & 1) << (length - 1 - i);
      uint32_t entry = SymbolEntry(alphabet, symbol) | length;
      for (unsigned i = reversed; i <= PNG_LOOKUP_MASK; i += 1u << length) lookup[i] = entry;
    }
  }
}

// One alphabet's code: its canonical form and the lookup filled from it.
struct Code {
  uint32_t lookup[1u << PNG_LOOKUP_BITS];
  PngHuffmanTable canonical;
  PngAlphabet alphabet;
};

constexpr bool BuildCode(Code* code, const BYTE* lengths, unsigned symbols, unsigned maxLength,
                         PngAlphabet alphabet) {
  WORD counts[16] = {};
  for (unsigned i = 0; i < symbols; i++) counts[lengths[i]]++;
  if (!BuildCanonical(&code->canonical, lengths, counts, symbols, maxLength)) return false;
  code->alphabet = alphabet;
  BuildLookup(code->lookup, &code->canonical, alphabet);
  return true;
}

// The fixed codes, built once when the program is compiled.
struct FixedCodes {
  Code literals;
  Code distances;
};

constexpr FixedCodes MakeFixedCodes() {
  FixedCodes codes = {};
  BYTE lengths[288] = {};
  for (unsigned s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  BuildCode(&codes.literals, lengths, 288, 9, PNG_ALPHABET_LITERAL_LENGTH);
  // Thirty-two distance codes of 5 bits; 30 and 31 are refused when they occur.
  for (unsigned s = 0; s < 32; s++) lengths[s] = 5;
  BuildCode(&codes.distances, lengths, 32, 5, PNG_ALPHABET_DISTANCE);
  return codes;
}

constexpr FixedCodes PNG_FIXED_CODES = MakeFixedCodes();

// One entry with its code's bits taken, from the lookup or, for a longer code, the bit-by-
// bit decoder; PNG_ENTRY_BAD when the bits match no code.
inline uint32_t DecodeEntry(BitReader* r, const Code* code) {
  uint32_t entry = code->lookup[r->bits & PNG_LOOKUP_MASK];
  unsigned length = entry & PNG_ENTRY_LENGTH;
  if (length) {
    r->bits >>= length;
    r->count -= length;
    return entry;
  }
  int symbol = DecodeSymbol(r, &code->canonical, 15);
  return symbol < 0 ? PNG_ENTRY_BAD : SymbolEntry(code->alphabet, (unsigned)symbol);
}

// ---- Blocks ----------------------------------------------------------------------------

struct Output {
  BYTE* start;
  BYTE* next;
  BYTE* end;
};

bool CopyStored(BitReader* r, Output* out) {
  SkipToByteBoundary(r);
  if (r->count < 32) Refill(r);
  unsigned length = TakeBits(r, 16);
  unsigned complement = TakeBits(r, 16);
  if (RanOut(r) || length != (~complement & 0xFFFF)) return false;
  if (length > (size_t)(out->end - out->next)) return false;
  // Whole bytes already in the bit reader come first, then the feed's bytes directly.
  while (length && r->count >= 8) {
    *out->next++ = (BYTE)TakeBits(r, 8);
    length--;
  }
  if (RanOut(r)) return false;
  if (!length) return true;
  r->bits = 0;  // the empty buffer may hold bits of the feed's next byte, copied below
  while (length) {
    if (!r->feed.left && !PngFeedEnterChunk(&r->feed)) return false;
    unsigned run = r->feed.left < length ? r->feed.left : length;
    memcpy(out->next, r->feed.next, run);
    out->next += run;
    r->feed.next += run;
    r->feed.left -= run;
    length -= run;
  }
  return true;
}

// Copies a match of `length` bytes from `distance` bytes back; the caller has checked both.
// With 32 bytes of room past the match it moves whole words, which may write beyond the
// match's end into bytes that later output overwrites.
inline BYTE* CopyMatch(BYTE* next, size_t distance, unsigned length, const BYTE* end) {
  const BYTE* from = next - distance;
  BYTE* stop = next + length;
  if ((size_t)(end - next) < (size_t)length + 32) {
    // Near the end: byte by byte, each byte maybe one this match has just written.
    while (next < stop) *next++ = *from++;
    return stop;
  }
  if (distance >= 16) {
    // Most matches are short: one step covers them.
    memcpy(next, from, 16);
    next += 16;
    from += 16;
    if (distance >= 32) {
      while (next < stop) {
        memcpy(next, from, 16);
        memcpy(next + 16, from + 16, 16);
        next += 32;
        from += 32;
      }
    } else {
      while (next < stop) {
        memcpy(next, from, 16);
        next += 16;
        from += 16;
      }
    }
  } else if (distance >= 8) {
    do {
      memcpy(next, from, 8);
      next += 8;
      from += 8;
    } while (next < stop);
  } else {
    // The match repeats its last `distance` bytes: a word of that pattern, stored again and
    // again at steps of the largest multiple of the distance that fits a word, rebuilds it
    // without reading what this match writes.
    static const BYTE kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};  // 8 rounded down to a multiple
    BYTE pattern[8];
    for (size_t i = 0; i < distance; i++) pattern[i] = from[i];
    for (size_t i = distance; i < 8; i++) pattern[i] = pattern[i - distance];
    uint64_t word;
    memcpy(&word, pattern, 8);
    size_t step = kStep[distance];
    do {
      memcpy(next, &word, 8);
      next += step;
    } while (next < stop);
  }
  return stop;
}

// Decodes symbols up to the end of the block. The reader works on a copy of its own, which
// the output stores cannot alias, so it stays in registers.
bool InflateCodes(BitReader* r, Output* out, const Code* literals, const Code* distances) {
  BYTE* next = out->next;
  BYTE* const start = out->start;
  BYTE* const end = out->end;
  BitReader b = *r;
  bool ok = false;
  for (;;) {
    if (b.count < PNG_REFILL_BELOW) Refill(&b);
    uint32_t entry = DecodeEntry(&b, literals);
    if (RanOut(&b)) break;
    uint32_t kind = entry & PNG_ENTRY_KIND;
    if (kind == PNG_ENTRY_LITERAL) {
      if (end - next < 3) {  // the last bytes: one literal at a time
        if (next == end) break;
        *next++ = (BYTE)(entry >> 16);
        continue;
      }
      *next++ = (BYTE)(entry >> 16);
      // Literals come in runs: the bits for two more from the lookup are there already. Bits
      // taken past the end of the input show at the next round's check, before anything
      // but these literals is written.
      entry = literals->lookup[b.bits & PNG_LOOKUP_MASK];
      if ((entry & PNG_ENTRY_KIND) != PNG_ENTRY_LITERAL) continue;
      TakeBits(&b, entry & PNG_ENTRY_LENGTH);
      *next++ = (BYTE)(entry >> 16);
      entry = literals->lookup[b.bits & PNG_LOOKUP_MASK];
      if ((entry & PNG_ENTRY_KIND) != PNG_ENTRY_LITERAL) continue;
      TakeBits(&b, entry & PNG_ENTRY_LENGTH);
      *next++ = (BYTE)(entry >> 16);
      continue;
    }
    if (kind == PNG_ENTRY_END) {
      ok = true;
      break;
    }
    if (kind != PNG_ENTRY_BASE) break;  // no code, or a symbol that means nothing
    unsigned length = (entry >> 16) + TakeBits(&b, (entry >> 4) & 0xF);
    entry = DecodeEntry(&b, distances);
    if ((entry & PNG_ENTRY_KIND) != PNG_ENTRY_BASE) break;
    size_t distance = (entry >> 16) + TakeBits(&b, (entry >> 4) & 0xF);
    if (RanOut(&b) || distance > (size_t)(next - start) || length > (size_t)(end - next)) break;
    next = CopyMatch(next, distance, length, end);
  }
  *r = b;
  out->next = next;
  return ok;
}

bool InflateFixed(BitReader* r, Output* out) {
  return InflateCodes(r, out, &PNG_FIXED_CODES.literals, &PNG_FIXED_CODES.distances);
}

// Reads the code lengths of a dynamic block into `lengths`; 0 on a malformed header.
bool ReadCodeLengths(BitReader* r, BYTE* lengths, unsigned total) {
  if (r->count < 32) Refill(r);
  unsigned codeLengthCount = TakeBits(r, 4) + 4;
  BYTE codeLengths[19] = {};
  for (unsigned i = 0; i < codeLengthCount; i++) {
    if (r->count < 3) Refill(r);
    codeLengths[PNG_CODE_LENGTH_ORDER[i]] = (BYTE)TakeBits(r, 3);
  }
  PngHuffmanTable table;
  WORD counts[16] = {};
  for (BYTE length : codeLengths) counts[length]++;
  if (!BuildCanonical(&table, codeLengths, counts, 19, 7)) return false;

  unsigned stored = 0;
  while (stored < total) {
    if (r->count < 16) Refill(r);
    int symbol = DecodeSymbol(r, &table, 7);
    if (symbol < 0 || RanOut(r)) return false;
    if (symbol < 16) {
      lengths[stored++] = (BYTE)symbol;
      continue;
    }
    BYTE value = 0;
    unsigned repeat;
    if (symbol == 16) {
      if (stored == 0) return false;  // nothing to repeat yet
      value = lengths[stored - 1];
      repeat = 3 + TakeBits(r, 2);
    } else if (symbol == 17) {
      repeat = 3 + TakeBits(r, 3);
    } else {
      repeat = 11 + TakeBits(r, 7);
    }
    if (repeat > total - stored) return false;
    memset(lengths + stored, value, repeat);
    stored += repeat;
  }
  return !RanOut(r);
}

bool InflateDynamic(BitReader* r, Output* out) {
  if (r->count < 32) Refill(r);
  unsigned literalCount = TakeBits(r, 5) + 257;
  unsigned distanceCount = TakeBits(r, 5) + 1;
  BYTE lengths[320];
  if (!ReadCodeLengths(r, lengths, literalCount + distanceCount)) return false;

  Code literals;
  Code distances;
  if (!BuildCode(&literals, lengths, literalCount, 15, PNG_ALPHABET_LITERAL_LENGTH)) return false;
  if (!BuildCode(&distances, lengths + literalCount, distanceCount, 15, PNG_ALPHABET_DISTANCE)) return false;
  return InflateCodes(r, out, &literals, &distances);
}

bool InflateStream(BitReader* r, Output* out) {
  Refill(r);
  unsigned cmf = TakeBits(r, 8);
  unsigned flg = TakeBits(r, 8);
  if (RanOut(r) || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20)) return false;

  bool final = false;
  while (!final) {
    if (r->count < 3) Refill(r);
    final = TakeBits(r, 1);
    unsigned type = TakeBits(r, 2);
    if (RanOut(r)) return false;  // the input ended before the final block
    bool ok = false;
    if (type == 0) ok = CopyStored(r, out);
    if (type == 1) ok = InflateFixed(r, out);
    if (type == 2) ok = InflateDynamic(r, out);
    if (!ok) return false;  // also block type 3
  }
  // The Adler-32 trailer follows; it is not checked, so it is not read either.
  return true;
}

}  // namespace

int PngBuildHuffmanTable(PngHuffmanTable* table, const BYTE* lengths, WORD* counts, unsigned symbols,
                         unsigned maxLength) {
  return BuildCanonical(table, lengths, counts, symbols, maxLength);
}

uint32_t PngSymbolEntry(PngAlphabet alphabet, unsigned symbol) {
  return SymbolEntry(alphabet, symbol);
}

void PngBuildLookup(uint32_t* lookup, const PngHuffmanTable* table, PngAlphabet alphabet) {
  BuildLookup(lookup, table, alphabet);
}

int PngDecodeSymbolBits(const PngHuffmanTable* table, unsigned maxLength, uint64_t bits, unsigned* length) {
  return CanonicalDecode(table, maxLength, bits, length);
}

uint64_t PngInflateMostOutput(const PngDecoder* decoder) {
  PngFeed feed;
  PngStartFeed(&feed, decoder);
  uint64_t bytes = 0;
  while (PngFeedEnterChunk(&feed)) {
    bytes += feed.left;
    feed.next += feed.left;
    feed.left = 0;
  }
  // Each match of 258 bytes takes at least two bits (a one-bit length code, a one-bit
  // distance code, no extra bits); a literal takes one, a stored byte eight.
  return bytes * (8 / 2 * 258);
}

int PngInflateTo(PngDecoder* decoder, BYTE* out, size_t room, size_t* produced) {
  decoder->errorCode = PNG_ERR_BAD_DATA;
  BitReader reader = {};
  PngStartFeed(&reader.feed, decoder);
  Output output = {out, out, out + room};
  *produced = 0;
  if (!InflateStream(&reader, &output)) return 0;
  *produced = (size_t)(output.next - out);
  decoder->errorCode = PNG_ERR_NONE;
  return 1;
}

int PngInflate(PngDecoder* decoder) {
  size_t produced = 0;
  if (!PngInflateTo(decoder, decoder->imageData, decoder->imageDataSize, &produced)) return 0;
  // A stream that ends early leaves zero rows rather than uninitialised memory.
  memset(decoder->imageData + produced, 0, decoder->imageDataSize - produced);
  return 1;
}
