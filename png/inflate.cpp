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
// bit decoder reads that form, and the lookup is filled from it, so both see one code. One
// lookup (two for a code longer than the main index) gives a symbol with its length or
// distance base and extra bits, or two literals whose codes fit the main index together.
// Matches are copied several bytes at a time where the distance and the room left allow.
#include <algorithm>
#include <array>
#include <cstddef>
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
// Enough bits for the longest careful step: a 15-bit length code with 5 extra bits and a
// 15-bit distance code with 13 extra bits.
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

inline void StoreLittleEndian64(BYTE* p, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  memcpy(p, &word, 8);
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

constexpr unsigned MainBits(PngAlphabet alphabet) {
  return alphabet == PNG_ALPHABET_DISTANCE ? PNG_DISTANCE_MAIN_BITS : PNG_LITERAL_MAIN_BITS;
}

// A length: its base, its code's length and the extra bits that follow; bits 8-15 the
// width of the distance table's index, so that bits 0-15 pick that index out of the bits.
constexpr uint32_t LengthEntry(unsigned base, unsigned codeLength, unsigned extra) {
  return (uint32_t)base << 16 | codeLength << 25 | PNG_DISTANCE_MAIN_BITS << 8 | (codeLength + extra);
}

// A distance: its base, its code's length and the extra bits. The base is in the entry
// so that the copy's source waits on one load, not on a second one from a table.
constexpr uint32_t DistanceEntry(unsigned symbol, unsigned codeLength, unsigned extra) {
  return (uint32_t)PNG_DISTANCE_BASE[symbol] << 16 | codeLength << 8 | (codeLength + extra);
}

constexpr uint32_t SymbolEntry(PngAlphabet alphabet, unsigned symbol, unsigned length) {
  if (alphabet == PNG_ALPHABET_DISTANCE) {
    if (symbol > 29) return PNG_ENTRY_BAD;
    return DistanceEntry(symbol, length, PNG_DISTANCE_EXTRA[symbol]);
  }
  if (symbol < 256) return PNG_ENTRY_LITERAL | length << 24 | symbol << 8 | length;
  if (symbol == 256) return PNG_ENTRY_END | length;
  if (symbol > 285) return PNG_ENTRY_BAD;
  return LengthEntry(PNG_LENGTH_BASE[symbol - 257], length, PNG_LENGTH_EXTRA[symbol - 257]);
}

constexpr std::array<BYTE, 256> MakeReversedBytes() {
  std::array<BYTE, 256> reversed = {};
  for (unsigned b = 0; b < 256; b++) {
    for (unsigned i = 0; i < 8; i++) reversed[b] |= (BYTE)(((b >> i) & 1) << (7 - i));
  }
  return reversed;
}
constexpr std::array<BYTE, 256> PNG_REVERSED_BYTES = MakeReversedBytes();

// A code of up to 15 bits in stream order: its first (highest) bit lowest.
inline unsigned Reversed(unsigned code, unsigned length) {
  return (unsigned)(PNG_REVERSED_BYTES[code & 0xFF] << 8 | PNG_REVERSED_BYTES[code >> 8 & 0xFF]) >> (16 - length);
}

// Stores `entry` at every index of a table of 2^tableBits entries whose low `length` bits
// are `reversed`.
inline void FillEntries(uint32_t* table, unsigned tableBits, unsigned reversed, unsigned length, uint32_t entry) {
  for (unsigned i = reversed; i < (1u << tableBits); i += 1u << length) table[i] = entry;
}

// A code longer than the main table's index, in canonical order.
struct LongCode {
  WORD code;
  BYTE length;
  WORD symbol;
};

// The subtables: the long codes that begin with the same main-index bits follow each other
// in canonical order; they share one subtable, indexed by the bits after the main index,
// as wide as the longest of them needs.
void BuildSubtables(uint32_t* entries, unsigned mainBits, const LongCode* codes, unsigned count,
                    PngAlphabet alphabet) {
  unsigned place = 1u << mainBits;
  for (unsigned i = 0; i < count;) {
    auto prefixOf = [mainBits](const LongCode& c) { return (unsigned)(c.code >> (c.length - mainBits)); };
    unsigned prefix = prefixOf(codes[i]);
    unsigned last = i;
    while (last + 1 < count && prefixOf(codes[last + 1]) == prefix) last++;
    unsigned subBits = codes[last].length - mainBits;
    uint32_t* sub = entries + place;
    for (unsigned j = 0; j < (1u << subBits); j++) sub[j] = PNG_ENTRY_BAD;
    entries[Reversed(prefix, mainBits)] = PNG_ENTRY_SUBTABLE | place << 16 | subBits;
    for (; i <= last; i++) {
      unsigned restBits = codes[i].length - mainBits;
      unsigned rest = codes[i].code & ((1u << restBits) - 1);
      FillEntries(sub, subBits, Reversed(rest, restBits), restBits,
                  SymbolEntry(alphabet, codes[i].symbol, codes[i].length));
    }
    place += 1u << subBits;
  }
}

// A literal code short enough to be followed by another within the main index.
struct ShortLiteral {
  WORD reversed;  // its bits in stream order
  BYTE length;
  uint32_t entry;
};

// Where a main entry's literal code leaves room in the index for the next code and that is
// a literal too, the entry gives both. The entries of a short literal are those whose low
// bits are its code; the rest of the index, k, begins the second code, whose entry is
// entry k of the table as it was before pairing. Four k at a time: whether a pair fits
// changes from one k to the next, so each entry is stored paired or as it was, unbranched.
void PairLiterals(uint32_t* entries, unsigned mainBits, const ShortLiteral* codes, unsigned count,
                  unsigned shortest) {
  // For each k, the second literal where a pair would hold it (bits 16-23) and the bits its
  // code takes; a k that begins no literal takes more bits than any pair may, and few
  // enough that adding the first code's length stays within the count's byte. Whole
  // vectors of them, so that every pass below reads four.
  const uint32_t noPair = 128;
  uint32_t seconds[1u << (PNG_LITERAL_MAIN_BITS - 1)];
  const unsigned ks = std::max(1u << (mainBits - shortest), 4u);
  for (unsigned k = 0; k < ks; k++) {
    uint32_t entry = entries[k];
    seconds[k] = entry & PNG_ENTRY_LITERAL ? (entry >> 8 & 0xFF) << 16 | (entry & 63) : noPair;
  }
  using Lanes = uint32_t __attribute__((vector_size(16)));
  for (unsigned c = 0; c < count; c++) {
    const unsigned a = codes[c].length;
    if (a + shortest > mainBits) continue;
    const uint32_t single = codes[c].entry;
    const uint32_t first = (single & ~PNG_ENTRY_TAKE) | PNG_ENTRY_TWO_LITERALS;
    const unsigned reversed = codes[c].reversed;
    const unsigned end = 1u << (mainBits - a);  // fewer than 4 only where one pass takes them all
    for (unsigned k = 0; k < end; k += 4) {
      Lanes both;
      memcpy(&both, seconds + k, sizeof both);
      both += a;
      Lanes fits = (Lanes)((both & (uint32_t)PNG_ENTRY_TAKE) <= mainBits);
      Lanes out = ((first | both) & fits) | (single & ~fits);
      for (unsigned j = 0; j < std::min(end, 4u); j++) entries[reversed | (k + j) << a] = out[j];
    }
  }
}

// The table's first `count` entries once more after them, 16 bytes a step: a memcpy of
// this size becomes a rep movs here, which takes longer to start than these copies take.
inline void RepeatEntries(uint32_t* entries, size_t count) {
  if (count < 4) {
    for (size_t i = 0; i < count; i++) entries[count + i] = entries[i];
    return;
  }
  for (size_t i = 0; i < count; i += 4) memcpy(entries + count + i, entries + i, 16);
}

// Fills the lookup from the canonical table: code v of length L is symbol number
// limit - v - 1 of group L; its bits, reversed into stream order, index the entries whose
// low L bits they are. The main table grows with the length: indexed by L bits it is the
// table of L - 1 bits twice over, plus the codes of length L each at its own index.
// Indexes that no code begins stay PNG_ENTRY_BAD.
void BuildLookup(PngLookup* lookup, const PngHuffmanTable* table, PngAlphabet alphabet) {
  const unsigned mainBits = MainBits(alphabet);
  uint32_t* entries = lookup->entry;
  entries[0] = PNG_ENTRY_BAD;
  LongCode longCodes[288];
  unsigned longCount = 0;
  unsigned first = 0;  // the first code of the length
  ShortLiteral shortLiterals[256];  // shortest first
  unsigned shortCount = 0;
  for (unsigned length = 1; length <= 15; length++) {
    if (length <= mainBits) RepeatEntries(entries, 1u << (length - 1));
    unsigned limit = table->limit[length];
    unsigned count = limit ? limit - first : 0;
    for (unsigned code = first; code < first + count; code++) {
      unsigned symbol = table->symbol[table->start[length] + limit - code - 1];
      if (length <= mainBits) {
        unsigned reversed = Reversed(code, length);
        uint32_t entry = SymbolEntry(alphabet, symbol, length);
        entries[reversed] = entry;
        if ((entry & PNG_ENTRY_LITERAL) && length < mainBits) {
          shortLiterals[shortCount++] = {(WORD)reversed, (BYTE)length, entry};
        }
      } else {
        longCodes[longCount++] = {(WORD)code, (BYTE)length, (WORD)symbol};
      }
    }
    first = (first + count) << 1;
  }
  BuildSubtables(entries, mainBits, longCodes, longCount, alphabet);
  if (shortCount) PairLiterals(entries, mainBits, shortLiterals, shortCount, shortLiterals[0].length);
}

// The entry for the code that `bits` begin with (next bit lowest), through its subtable
// when the code is longer than the main index.
inline uint32_t LookupEntry(const PngLookup* lookup, unsigned mainBits, uint64_t bits) {
  uint32_t entry = lookup->entry[bits & ((1u << mainBits) - 1)];
  if ((entry & (PNG_ENTRY_LITERAL | PNG_ENTRY_SUBTABLE)) == PNG_ENTRY_SUBTABLE) {
    entry = lookup->entry[(entry >> 16) + ((bits >> mainBits) & ((1u << (entry & PNG_ENTRY_TAKE)) - 1))];
  }
  return entry;
}

// A length or distance entry's value: its base plus the extra bits after its code.
inline unsigned LengthValue(uint32_t entry, uint64_t bits) {
  uint64_t taken = bits & ((1ull << (entry & PNG_ENTRY_TAKE)) - 1);
  return (entry >> 16 & 0x1FF) + (unsigned)(taken >> (entry >> 25 & 15));
}

inline unsigned DistanceValue(uint32_t entry, uint64_t bits) {
  uint64_t taken = bits & ((1ull << (entry & PNG_ENTRY_TAKE)) - 1);
  return (entry >> 16) + (unsigned)(taken >> (entry >> 8 & 15));
}

#if defined(__x86_64__)
// The bits `control` picks out of `bits` in one instruction (BMI1): as many as its bits
// 8-15 say, from the place its bits 0-7 say. A length entry, and beside each literal entry
// its control, is such a control for the index of the lookup after it, so the index needs
// no shift before its mask.
inline uint64_t PickBitsBextr(uint64_t bits, uint32_t control) {
  uint64_t picked;
  asm("bextr %2, %1, %0" : "=r"(picked) : "r"(bits), "r"((uint64_t)control) : "cc");
  return picked;
}
#endif

bool BuildCode(PngLookup* lookup, const BYTE* lengths, unsigned symbols, unsigned maxLength, PngAlphabet alphabet) {
  // Four counts side by side, so that runs of one length do not wait on one counter.
  WORD counts4[4][16] = {};
  unsigned i = 0;
  for (; i + 4 <= symbols; i += 4) {
    counts4[0][lengths[i]]++;
    counts4[1][lengths[i + 1]]++;
    counts4[2][lengths[i + 2]]++;
    counts4[3][lengths[i + 3]]++;
  }
  for (; i < symbols; i++) counts4[0][lengths[i]]++;
  WORD counts[16];
  for (unsigned l = 0; l < 16; l++) counts[l] = (WORD)(counts4[0][l] + counts4[1][l] + counts4[2][l] + counts4[3][l]);
  PngHuffmanTable canonical;
  if (!BuildCanonical(&canonical, lengths, counts, symbols, maxLength)) return false;
  BuildLookup(lookup, &canonical, alphabet);
  return true;
}

// Beside each main literal entry, the bits it takes and the width of the next index.
void BuildLiteralControls(PngCodes* codes) {
  for (unsigned i = 0; i < (1u << PNG_LITERAL_MAIN_BITS); i++) {
    codes->literalControls[i] = (uint16_t)((codes->literals.entry[i] & PNG_ENTRY_TAKE) | PNG_LITERAL_MAIN_BITS << 8);
  }
}

// The fixed codes; thirty-two distance codes of 5 bits, 30 and 31 refused when they occur.
void BuildFixedCodes(PngCodes* codes) {
  BYTE lengths[288];
  for (unsigned s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  BuildCode(&codes->literals, lengths, 288, 9, PNG_ALPHABET_LITERAL_LENGTH);
  for (unsigned s = 0; s < 32; s++) lengths[s] = 5;
  BuildCode(&codes->distances, lengths, 32, 5, PNG_ALPHABET_DISTANCE);
  BuildLiteralControls(codes);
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
  const PngCopyStoredRun copy = PngKernelsInUse().copyStored;
  while (length) {
    if (!r->feed.left && !PngFeedEnterChunk(&r->feed)) return false;
    unsigned run = r->feed.left < length ? r->feed.left : length;
    copy(out->next, r->feed.next, run);
    out->next += run;
    r->feed.next += run;
    r->feed.left -= run;
    length -= run;
  }
  return true;
}

struct Piece16 {
  BYTE bytes[16];
};

// Copies a match of `length` bytes from `distance` bytes back, the caller having checked
// both and made sure of PNG_FAST_ROOM: whole words at a time, which may write up to 63
// bytes beyond the match's end into bytes that later output overwrites.
inline BYTE* CopyMatchFast(BYTE* next, size_t distance, unsigned length) {
  const BYTE* from = next - distance;
  BYTE* stop = next + length;
  // Most matches are short and come from 32 bytes back or more: 32 bytes go whatever the
  // length, and only longer matches take more steps. A step reads its bytes before it
  // stores them, which is right from as far back as the step is wide, and for a match no
  // longer than its distance from 8 bytes back: the bytes it needs lie before it, and
  // those it reads past them are overwritten later anyway. Such a step never waits on its
  // own stores. Short matches one or two pixels back (8 or 16 bytes) are common, so they
  // come here too rather than past a branch that would mostly go the other way.
  if (__builtin_expect((distance >= 32) | ((distance >= 8) & (length <= distance)), 1)) {
    auto step = [&](size_t bytes) {
      Piece16 pieces[4];
      memcpy(pieces, from, bytes);
      memcpy(next, pieces, bytes);
      next += bytes;
      from += bytes;
    };
    step(32);
    if (next >= stop) return stop;
    // Long matches, mostly from the row above in flat pictures, in half as many steps
    // (each step's end is a branch that cannot be foreseen).
    if (distance >= 64) {
      do step(64);
      while (next < stop);
    } else {
      do step(32);
      while (next < stop);
    }
    return stop;
  }
  // A longer match from fewer than 32 bytes back would read, a step of 16 bytes at a time,
  // bytes that the steps before have just stored, across two stores, which the processor
  // hands on only once they are done. From 8 bytes back it repeats its last `distance`
  // bytes instead: they are read once, as two pieces that overlap (the first `piece` bytes
  // and the last), and stored again and again, a whole period a step.
  auto repeat = [&](auto piece) {
    decltype(piece) head, tail;
    memcpy(&head, from, sizeof piece);
    memcpy(&tail, next - sizeof piece, sizeof piece);
    do {
      memcpy(next, &head, sizeof piece);
      memcpy(next + distance - sizeof piece, &tail, sizeof piece);
      next += distance;
    } while (next < stop);
    return stop;
  };
  if (distance >= 16) return repeat(Piece16{});
  if (distance >= 8) return repeat(uint64_t{});
  // From fewer than 8 bytes back the match repeats its last `distance` bytes as a 16-byte
  // piece of that pattern, stored at steps of the largest multiple of the distance that fits
  // it, two pieces a turn. The piece's first word spreads the pattern (the distance's bytes
  // times 0x01, 0x0101, 0x010101...); its second goes on from byte 8 mod the distance: the
  // first word's bytes from there on, then its first ones. The bytes are read one by one:
  // recent stores hand single bytes on at once, a word across them only once they are done.
  static const uint64_t kSpread[8] = {0, 0x0101010101010101, 0x0001000100010001, 0x0001000001000001,
                                      0x0000000100000001, 0x0000010000000001, 0x0001000000000001,
                                      0x0100000000000001};
  static const BYTE kPhase[8] = {0, 0, 0, 2, 0, 3, 2, 1};  // 8 mod the distance
  static const BYTE kStep[8] = {0, 16, 16, 15, 16, 15, 12, 14};
  uint64_t pattern = 0;
  for (size_t i = 0; i < distance; i++) pattern |= (uint64_t)from[i] << (8 * i);
  uint64_t word = pattern * kSpread[distance];
  unsigned phase = kPhase[distance];
  uint64_t after = word >> (8 * phase) | word << (8 * (distance - phase));
  Piece16 piece;
  StoreLittleEndian64(piece.bytes, word);
  StoreLittleEndian64(piece.bytes + 8, after);
  size_t step = kStep[distance];
  do {
    memcpy(next, &piece, 16);
    memcpy(next + step, &piece, 16);
    next += 2 * step;
  } while (next < stop);
  return stop;
}

// Room the fast loop wants past the output position: the longest match and the words its
// copy may write past its end.
const size_t PNG_FAST_ROOM = 258 + 64;

// The same copy near the end of the output: byte by byte, each byte maybe one this match
// has just written.
inline BYTE* CopyMatch(BYTE* next, size_t distance, unsigned length, const BYTE* end) {
  if ((size_t)(end - next) >= PNG_FAST_ROOM) return CopyMatchFast(next, distance, length);
  const BYTE* from = next - distance;
  BYTE* stop = next + length;
  while (next < stop) *next++ = *from++;
  return stop;
}

// One symbol (a literal, or a length with its distance) at a time, with every check: at
// chunk edges, near the end of the output and when the input has run out. -1 failed, 0 go
// on, 1 the block has ended.
[[gnu::noinline]] int SlowStep(BitReader* b, BYTE** nextAt, BYTE* start, BYTE* end, const PngCodes* codes) {
  if (b->count < PNG_REFILL_BELOW) Refill(b);
  uint32_t entry = LookupEntry(&codes->literals, PNG_LITERAL_MAIN_BITS, b->bits);
  BYTE* next = *nextAt;
  if (entry & PNG_ENTRY_LITERAL) {
    TakeBits(b, entry >> 24 & 0xF);  // the first literal alone
    if (RanOut(b) || next == end) return -1;
    *next++ = (BYTE)(entry >> 8);
    *nextAt = next;
    return 0;
  }
  if (entry & PNG_ENTRY_BAD) return -1;  // no code, or a symbol that means nothing
  if (entry & PNG_ENTRY_END) {
    TakeBits(b, entry & PNG_ENTRY_TAKE);
    return RanOut(b) ? -1 : 1;
  }
  unsigned length = LengthValue(entry, b->bits);
  TakeBits(b, entry & PNG_ENTRY_TAKE);
  entry = LookupEntry(&codes->distances, PNG_DISTANCE_MAIN_BITS, b->bits);
  if (entry & PNG_ENTRY_BAD) return -1;
  size_t distance = DistanceValue(entry, b->bits);
  TakeBits(b, entry & PNG_ENTRY_TAKE);
  if (RanOut(b) || distance > (size_t)(next - start) || length > (size_t)(end - next)) return -1;
  *nextAt = CopyMatch(next, distance, length, end);
  return 0;
}

// The bit budget of the fast loop. A round starts with a refill, which loads a whole word
// from the chunk: `count` says at least 56 bits, and all 64 in the buffer are the stream's
// (those above `count` are those of the bytes that follow). That is room for four literal
// entries and the index of the next; or a length code with its extra bits, a distance code
// with its extra bits and the index of the next, with no refill between them.
static_assert(5 * PNG_LITERAL_MAIN_BITS <= 56, "four literal entries and a lookup");
static_assert((15 + 5) + (15 + 13) + PNG_LITERAL_MAIN_BITS <= 64, "a length, its distance and the next lookup");

// Stores the literal of a literal entry and the byte after it: the second literal, if the
// entry holds one; returns the address after the entry's literals.
inline BYTE* StoreLiterals(BYTE* next, uint32_t entry) {
  uint16_t pair = (uint16_t)(entry >> 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  pair = __builtin_bswap16(pair);
#endif
  memcpy(next, &pair, 2);
  return next + 1 + (entry >> 30 & 1);
}

// Symbols while the input has a word to load and the output PNG_FAST_ROOM before `end`;
// `inLast` is the last place a word may be loaded from. Each entry is looked up as soon as
// the bits before it are taken, from the bits at hand; the refill that tops the buffer up
// comes after the lookup, so that it joins the bits while the entry loads rather than
// between one entry and the next. A round refills at its start only. The bits an entry
// takes are its low 6 bits; `count` is exact in its low 6 bits only, where shifts and the
// subtraction of whole entries keep it right. 0 when a condition fails, 1 at the end of
// the block, -1 on bad data.
template <bool kBextr>
[[gnu::always_inline]] inline int FastSymbols(PngFastInflate* state, const PngCodes* codes) {
  // One base for both tables frees a register.
  const uint32_t* const literals = codes->literals.entry;
  constexpr size_t distances = offsetof(PngCodes, distances) / sizeof(uint32_t);
  const uint64_t literalMask = (1u << PNG_LITERAL_MAIN_BITS) - 1;
  const uint64_t distanceMask = (1u << PNG_DISTANCE_MAIN_BITS) - 1;
  uint64_t bits = state->bits;
  uint32_t count = state->count;
  const BYTE* in = state->in;
  BYTE* next = state->next;
  int result = 0;
  // A round's refill moves `in` on by 7 bytes at most; it writes 8 bytes of literals or a
  // match of 258 at most. The rounds that surely fit are counted, so that the room is
  // measured only once they are done.
  auto fits = [&] { return state->inLast - in >= 7 && next <= state->outLast; };
  auto roundsThatFit = [&] {
    return 1 + std::min((size_t)(state->inLast - in - 7) / 7, (size_t)(state->outLast - next) / 266);
  };
  // The index of the next lookup from the bits before the entry's are taken.
  auto pick = [](uint64_t from, uint32_t entry, uint64_t mask) -> uint64_t {
#if defined(__x86_64__)
    if constexpr (kBextr) return PickBitsBextr(from, entry);
#endif
    return (from >> (entry & 63)) & mask;
  };
  auto refill = [&] {
    bits |= LoadLittleEndian64(in) << (count & 63);
    in += (63 - (count & 63)) >> 3;
    count |= 56;
  };
  if (!fits()) return 0;
  size_t rounds = roundsThatFit();
  refill();
  // A literal entry's control comes with it, so that the next index is one instruction
  // from the bits at hand rather than a shift and a mask after them.
  const uint16_t* const controls = codes->literalControls;
  uint32_t entry = literals[bits & literalMask];
  uint32_t control = controls[bits & literalMask];
  for (;;) {
    if (rounds == 0) {
      if (!fits()) break;
      rounds = roundsThatFit();
    }
    rounds--;
    refill();
    if (entry & PNG_ENTRY_LITERAL) {
      // One or two literals an entry, up to four entries: 44 bits at most, which leaves
      // the main index's bits for the next entry.
#pragma GCC unroll 4
      for (int taken = 0; taken < 4 && (entry & PNG_ENTRY_LITERAL); taken++) {
        uint64_t index = pick(bits, control, literalMask);
        next = StoreLiterals(next, entry);
        bits >>= entry & 63;
        count -= entry;
        entry = literals[index];
        control = controls[index];
      }
      continue;
    }
    if (__builtin_expect(entry & (PNG_ENTRY_SUBTABLE | PNG_ENTRY_END | PNG_ENTRY_BAD), 0)) {
      // The rare entries, out of the way of the lengths: a long code's subtable, the end of
      // the block, bad data.
      if (entry & PNG_ENTRY_SUBTABLE) {
        entry = literals[(entry >> 16) + ((bits >> PNG_LITERAL_MAIN_BITS) & ((1u << (entry & 63)) - 1))];
      }
      if (entry & PNG_ENTRY_LITERAL) {  // a literal of a long code: one literal
        *next++ = (BYTE)(entry >> 8);
        bits >>= entry & 63;
        count -= entry;
        entry = literals[bits & literalMask];
        control = controls[bits & literalMask];
        continue;
      }
      if (entry & (PNG_ENTRY_END | PNG_ENTRY_BAD)) {
        if (entry & PNG_ENTRY_END) {
          bits >>= entry & 63;
          count -= entry;
        }
        result = entry & PNG_ENTRY_END ? 1 : -1;
        break;
      }
    }
    // The distance's index comes straight from the length's entry, beside the shift.
    unsigned length = LengthValue(entry, bits);
    uint64_t index = pick(bits, entry, distanceMask);
    bits >>= entry & 63;
    count -= entry;
    entry = literals[distances + index];
    if (__builtin_expect(entry & (PNG_ENTRY_SUBTABLE | PNG_ENTRY_BAD), 0)) {
      if (entry & PNG_ENTRY_SUBTABLE) {
        entry = literals[distances + (entry >> 16) + ((bits >> PNG_DISTANCE_MAIN_BITS) & ((1u << (entry & 63)) - 1))];
      }
      if (entry & PNG_ENTRY_BAD) {
        result = -1;
        break;
      }
    }
    size_t distance = DistanceValue(entry, bits);
    bits >>= entry & 63;
    count -= entry;
    index = bits & literalMask;
    if (distance > (size_t)(next - state->start)) {
      result = -1;
      break;
    }
    BYTE* copy = next;
    next += length;
    entry = literals[index];
    control = controls[index];
    CopyMatchFast(copy, distance, length);
  }
  state->bits = bits;
  state->count = count & 63;
  state->in = in;
  state->next = next;
  return result;
}

// Decodes symbols up to the end of the block: the kernel's fast loop while the current chunk has a
// word to load and the output room for the longest match, SlowStep elsewhere.
bool InflateCodes(BitReader* r, Output* out, const PngCodes* codes) {
  const PngInflateFast fast = PngKernelsInUse().inflateFast;
  BYTE* next = out->next;
  BitReader b = *r;
  int result = 0;
  while (result == 0) {
    if (b.feed.left >= 8 && (size_t)(out->end - next) >= PNG_FAST_ROOM) {
      PngFastInflate state = {b.bits, b.count, b.feed.next, next, b.feed.next + b.feed.left - 8,
                             out->end - PNG_FAST_ROOM, out->start};
      result = fast(&state, codes);
      b.bits = state.bits;
      b.count = state.count;
      b.feed.left -= (DWORD)(state.in - b.feed.next);
      b.feed.next = state.in;
      next = state.next;
      if (result != 0) break;
    }
    result = SlowStep(&b, &next, out->start, out->end, codes);
  }
  *r = b;
  out->next = next;
  return result > 0;
}

bool InflateFixed(BitReader* r, Output* out) {
  PngCodes codes;
  BuildFixedCodes(&codes);
  return InflateCodes(r, out, &codes);
}

// The code-length code's lookup: indexed by the next 7 bits, the symbol with its code's
// length in the high byte, or 0xFFFF where no code begins.
void BuildCodeLengthLookup(const PngHuffmanTable* table, WORD* lookup) {
  for (unsigned i = 0; i < 128; i++) lookup[i] = 0xFFFF;
  unsigned first = 0;  // the first code of the length
  for (unsigned length = 1; length <= 7; length++) {
    unsigned limit = table->limit[length];
    unsigned count = limit ? limit - first : 0;
    for (unsigned code = first; code < first + count; code++) {
      WORD entry = (WORD)(table->symbol[table->start[length] + limit - code - 1] | length << 8);
      for (unsigned i = Reversed(code, length); i < 128; i += 1u << length) lookup[i] = entry;
    }
    first = (first + count) << 1;
  }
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
  WORD lookup[128];
  BuildCodeLengthLookup(&table, lookup);

  unsigned stored = 0;
  while (stored < total) {
    if (r->count < 16) Refill(r);
    WORD entry = lookup[r->bits & 127];
    if (entry == 0xFFFF) return false;
    TakeBits(r, entry >> 8);
    unsigned symbol = entry & 0xFF;
    if (RanOut(r)) return false;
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

  PngCodes codes;
  if (!BuildCode(&codes.literals, lengths, literalCount, 15, PNG_ALPHABET_LITERAL_LENGTH)) return false;
  if (!BuildCode(&codes.distances, lengths + literalCount, distanceCount, 15, PNG_ALPHABET_DISTANCE)) return false;
  BuildLiteralControls(&codes);
  return InflateCodes(r, out, &codes);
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

int PngInflateFastPlain(PngFastInflate* state, const PngCodes* codes) {
  return FastSymbols<false>(state, codes);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop where shifts by a register need not go through the count register and
// bzhi cuts the extra bits.
[[gnu::target("bmi2")]] int PngInflateFastBmi2(PngFastInflate* state, const PngCodes* codes) {
  return FastSymbols<true>(state, codes);
}
#endif

int PngBuildHuffmanTable(PngHuffmanTable* table, const BYTE* lengths, WORD* counts, unsigned symbols,
                         unsigned maxLength) {
  return BuildCanonical(table, lengths, counts, symbols, maxLength);
}

void PngBuildLookup(PngLookup* lookup, const PngHuffmanTable* table, PngAlphabet alphabet) {
  BuildLookup(lookup, table, alphabet);
}

void PngBuildCodeLengthLookup(const PngHuffmanTable* table, WORD* lookup) {
  BuildCodeLengthLookup(table, lookup);
}

PngLookupResult PngLookupDecode(const PngLookup* lookup, PngAlphabet alphabet, uint64_t bits) {
  uint32_t entry = LookupEntry(lookup, MainBits(alphabet), bits);
  PngLookupResult result = {};
  if (entry & PNG_ENTRY_LITERAL) {
    result.kind = PNG_LOOKUP_LITERAL;
    result.value = entry >> 8 & 0xFF;
    result.bits = entry >> 24 & 0xF;
    result.literals = 1 + (entry >> 30 & 1);
    result.second = entry >> 16 & 0xFF;
    result.bothBits = entry & PNG_ENTRY_TAKE;
  } else if (entry & PNG_ENTRY_BAD) {
    result.kind = PNG_LOOKUP_BAD;
  } else if (entry & PNG_ENTRY_END) {
    result.kind = PNG_LOOKUP_END;
    result.bits = entry & PNG_ENTRY_TAKE;
  } else {
    result.kind = PNG_LOOKUP_BASE;
    result.value = alphabet == PNG_ALPHABET_DISTANCE ? DistanceValue(entry, bits) : LengthValue(entry, bits);
    result.bits = entry & PNG_ENTRY_TAKE;
  }
  return result;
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

void PngCopyStoredPlain(BYTE* to, const BYTE* from, size_t length) { memcpy(to, from, length); }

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
