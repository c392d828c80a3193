// The inflater against zlib's own inflate: zlib-made streams of every block kind, hand-made
// streams covering every length and distance code, the stream split over IDAT chunks, and
// each malformed stream that must end in PNG_ERR_BAD_DATA without touching memory outside
// imageData (the address sanitizer build watches that).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "tests/png/png_test_support.h"

namespace {

// ---- A deflate writer for hand-made streams -------------------------------------------
struct BitWriter {
  Bytes bytes;
  unsigned used = 8;  // bits used in the last byte

  // A fixed-width field, least-significant bit first.
  void Bits(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; i++) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= (uint8_t)(((value >> i) & 1) << used);
      used++;
    }
  }
  // A Huffman code, most-significant bit first.
  void Code(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bits((code >> i) & 1, 1);
  }
  void AlignToByte() { used = 8; }
};

const uint16_t PNG_LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t PNG_LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t PNG_DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t PNG_DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Canonical codes from code lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t code = 0;
  for (int l = 1; l < 16; l++) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++) {
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

struct DeflateWriter {
  BitWriter out;
  std::vector<uint8_t> literalLengths, distanceLengths;
  std::vector<uint32_t> literalCodes, distanceCodes;

  DeflateWriter() {
    out.Bits(0x78, 8);
    out.Bits(0x9C, 8);
  }
  void Symbol(unsigned s) { out.Code(literalCodes[s], literalLengths[s]); }
  void Distance(unsigned d) { out.Code(distanceCodes[d], distanceLengths[d]); }

  void FixedBlock(bool final) {
    out.Bits(final, 1);
    out.Bits(1, 2);
    literalLengths.assign(288, 8);
    for (int s = 144; s < 256; s++) literalLengths[s] = 9;
    for (int s = 256; s < 280; s++) literalLengths[s] = 7;
    distanceLengths.assign(32, 5);
    literalCodes = CanonicalCodes(literalLengths);
    distanceCodes = CanonicalCodes(distanceLengths);
  }
  // A dynamic block header with the given code lengths, sent without repeat codes through
  // a complete code-length code (symbols 0-9 and 16-18 of 4 bits, 10-15 of 5 bits).
  void DynamicBlock(bool final, const std::vector<uint8_t>& literals, const std::vector<uint8_t>& distances) {
    out.Bits(final, 1);
    out.Bits(2, 2);
    out.Bits((uint32_t)literals.size() - 257, 5);
    out.Bits((uint32_t)distances.size() - 1, 5);
    out.Bits(19 - 4, 4);
    const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (uint8_t s : order) out.Bits(CodeLengthLength(s), 3);
    for (uint8_t l : literals) CodeLengthSymbol(l);
    for (uint8_t l : distances) CodeLengthSymbol(l);
    literalLengths = literals;
    distanceLengths = distances;
    literalCodes = CanonicalCodes(literalLengths);
    distanceCodes = CanonicalCodes(distanceLengths);
  }
  static uint8_t CodeLengthLength(unsigned s) { return (s >= 10 && s <= 15) ? 5 : 4; }
  void CodeLengthSymbol(unsigned s) {
    std::vector<uint8_t> lengths(19);
    for (unsigned i = 0; i < 19; i++) lengths[i] = CodeLengthLength(i);
    out.Code(CanonicalCodes(lengths)[s], lengths[s]);
  }
  void Literal(uint8_t byte) { Symbol(byte); }
  void Match(unsigned length, unsigned distance) {
    int l = 28;
    while (PNG_LENGTH_BASE[l] > length) l--;
    if (length == 258) l = 28;
    Symbol(257 + l);
    out.Bits(length - PNG_LENGTH_BASE[l], PNG_LENGTH_EXTRA[l]);
    int d = 29;
    while (PNG_DISTANCE_BASE[d] > distance) d--;
    Distance(d);
    out.Bits(distance - PNG_DISTANCE_BASE[d], PNG_DISTANCE_EXTRA[d]);
  }
  void EndBlock() { Symbol(256); }
  void StoredBlock(bool final, const Bytes& data) {
    out.Bits(final, 1);
    out.Bits(0, 2);
    out.AlignToByte();
    out.Bits((uint32_t)data.size(), 16);
    out.Bits(~(uint32_t)data.size() & 0xFFFF, 16);
    for (uint8_t b : data) out.Bits(b, 8);
  }
  Bytes Finish() {
    out.AlignToByte();
    out.Bits(0, 32);  // Adler-32, unchecked by the decoder
    return out.bytes;
  }
};

// zlib's output for a stream, the reference (Z_DATA_ERROR on Adler-32 is tolerated).
Bytes ZlibInflate(const Bytes& stream, size_t expectedSize) {
  Bytes out(expectedSize + 1);
  z_stream z = {};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = (uInt)stream.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// A PNG around a zlib stream, so that the stream travels through the real chunk feed.
Bytes StreamPng(const Bytes& stream, const std::vector<size_t>& cuts = {}) {
  std::vector<Bytes> chunks = {PngHeaderChunk(1, 1, 8, 0)};
  for (Bytes& chunk : PngDataChunks(stream, cuts)) chunks.push_back(chunk);
  chunks.push_back(PngChunk("IEND", {}));
  return PngFile(chunks);
}

struct Inflated {
  int ok;
  DWORD errorCode;
  Bytes output;
};

Inflated InflateStream(const Bytes& stream, size_t outputSize, const std::vector<size_t>& cuts = {}) {
  ExactBytes png = ExactCopy(StreamPng(stream, cuts));
  PngDecoder decoder;
  Inflated result;
  result.ok = PngInflateBytes(&decoder, png, (uint32_t)outputSize);
  result.errorCode = decoder.errorCode;
  result.output.assign(decoder.imageData, decoder.imageData + outputSize);
  PngCleanup(&decoder);
  return result;
}

Bytes RandomBytes(size_t size, unsigned seed, int alphabet = 256) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (uint8_t& b : data) b = (uint8_t)(random() % alphabet);
  return data;
}

// Text-like data with repeats at many distances: what dynamic blocks are made for.
Bytes StructuredBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data;
  while (data.size() < size) {
    if (data.size() > 16 && random() % 3) {
      size_t distance = 1 + random() % std::min<size_t>(data.size(), 40000);
      size_t length = 3 + random() % 300;
      for (size_t i = 0; i < length; i++) data.push_back(data[data.size() - distance]);
    } else {
      for (int i = 0; i < 20; i++) data.push_back((uint8_t)('a' + random() % 20));
    }
  }
  data.resize(size);
  return data;
}

TEST(PngInflate, MatchesZlibOnItsOwnStreams) {
  struct Case {
    const char* what;
    Bytes data;
    int level;
    int strategy;
  };
  const Case cases[] = {
      {"random data, stored blocks", RandomBytes(200000, 1), 0, Z_DEFAULT_STRATEGY},
      {"random data, best level", RandomBytes(100000, 2), 9, Z_DEFAULT_STRATEGY},
      {"small alphabet, dynamic", RandomBytes(150000, 3, 5), 6, Z_DEFAULT_STRATEGY},
      {"structured, dynamic", StructuredBytes(300000, 4), 9, Z_DEFAULT_STRATEGY},
      {"structured, fastest", StructuredBytes(300000, 5), 1, Z_DEFAULT_STRATEGY},
      {"structured, fixed blocks", StructuredBytes(200000, 6), 6, Z_FIXED},
      {"Huffman only", RandomBytes(100000, 7, 40), 6, Z_HUFFMAN_ONLY},
      {"runs at distance 1", StructuredBytes(100000, 8), 6, Z_RLE},
      {"one byte", Bytes{42}, 6, Z_DEFAULT_STRATEGY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inflated result = InflateStream(ZlibCompress(c.data, c.level, c.strategy), c.data.size());
    EXPECT_EQ(result.ok, 1);
    EXPECT_EQ(result.errorCode, PNG_ERR_NONE);
    EXPECT_TRUE(result.output == c.data);
  }
}

// Every form of the inflater's fast loop that the processor runs against the plain one, on
// streams of each kind, whole, cut short, damaged, and split over chunks at odd places:
// the same result, and the same bytes where it succeeds.
TEST(PngInflate, EveryKernelInflatesAsThePlainOne) {
  struct Source {
    Bytes data;
    int level;
    int strategy;
  };
  const Source sources[] = {
      {RandomBytes(60000, 21, 200), 6, Z_DEFAULT_STRATEGY}, {RandomBytes(60000, 22, 6), 9, Z_DEFAULT_STRATEGY},
      {StructuredBytes(120000, 23), 9, Z_DEFAULT_STRATEGY}, {StructuredBytes(80000, 24), 6, Z_FIXED},
      {StructuredBytes(80000, 25), 6, Z_RLE},               {RandomBytes(70000, 26), 0, Z_DEFAULT_STRATEGY},
  };
  std::vector<std::pair<Bytes, size_t>> streams;  // stream, output size
  for (const Source& source : sources) {
    Bytes stream = ZlibCompress(source.data, source.level, source.strategy);
    streams.push_back({stream, source.data.size()});
    streams.push_back({stream, source.data.size() - 100});  // more output than room
    streams.push_back({Bytes(stream.begin(), stream.begin() + (long)stream.size() / 2), source.data.size()});
    for (size_t at = 3; at < stream.size(); at += stream.size() / 7) {
      Bytes damaged = stream;
      damaged[at] ^= 0x5A;
      streams.push_back({damaged, source.data.size()});
    }
  }
  const PngKernel& plainKernels = PngKernelTable().back();
  int kernelsRun = 0;
  for (const PngKernel& kernel : PngKernelTable()) {
    bool plainInflate = kernel.use.inflateFast == plainKernels.use.inflateFast;
    if (!CpuCanRun(kernel) || (plainInflate && kernel.use.copyStored == plainKernels.use.copyStored)) continue;
    kernelsRun++;
    for (size_t i = 0; i < streams.size(); i++) {
      SCOPED_TRACE(testing::Message() << kernel.name << " stream " << i);
      std::vector<size_t> cuts;
      for (size_t at : {1, 9, 1000, 1017, 5000}) {
        if (at < streams[i].first.size()) cuts.push_back(at);
      }
      PngUseKernels(&plainKernels);
      Inflated plain = InflateStream(streams[i].first, streams[i].second, cuts);
      PngUseKernels(&kernel);
      Inflated got = InflateStream(streams[i].first, streams[i].second, cuts);
      PngUseKernels(nullptr);
      ASSERT_EQ(got.ok, plain.ok);
      EXPECT_EQ(got.errorCode, plain.errorCode);
      if (plain.ok) {
        EXPECT_TRUE(got.output == plain.output);
      }
    }
  }
  if (kernelsRun == 0) GTEST_SKIP() << "this processor runs the plain form only";
}

// Each form of the stored copy against memcpy, at every alignment of the output in a line
// and of the input in 16 bytes, over lengths on both sides of its head, tail and line
// sizes: the run's bytes and no others. The input ends where its allocation does, so the
// address sanitizer sees a read past it.
TEST(PngCopyStored, EveryFormCopiesItsRunAndNothingElse) {
  const size_t lengths[] = {0, 1, 15, 79, 80, 81, 255, 256, 257, 300, 351, 1000, 8192 + 13, 65535};
  const PngCopyStoredRun plain = PngKernelTable().back().use.copyStored;
  int formsRun = 0;
  for (const PngKernel& kernel : PngKernelTable()) {
    if (!CpuCanRun(kernel) || kernel.use.copyStored == plain) continue;
    formsRun++;
    for (size_t length : lengths) {
      for (size_t inAt = 0; inAt < 16; inAt++) {
        Bytes pattern = RandomBytes(inAt + length, (unsigned)(length + inAt));
        std::unique_ptr<uint8_t[]> input(new uint8_t[inAt + length]);
        std::copy(pattern.begin(), pattern.end(), input.get());
        for (size_t outAt = 0; outAt < 64; outAt++) {
          SCOPED_TRACE(testing::Message() << kernel.name << " length " << length << " in at " << inAt << " out at " << outAt);
          Bytes output(length + 256, 0xEE);
          size_t lineStart = (64 - ((uintptr_t)output.data() & 63)) & 63;
          uint8_t* to = output.data() + lineStart + outAt + 64;
          kernel.use.copyStored(to, input.get() + inAt, length);
          Bytes expected(length + 256, 0xEE);
          std::copy(pattern.begin() + (long)inAt, pattern.end(), expected.begin() + (to - output.data()));
          ASSERT_TRUE(output == expected);
        }
      }
    }
  }
  if (formsRun == 0) GTEST_SKIP() << "this processor runs the plain form only";
}

TEST(PngInflate, EveryLengthAndDistanceCodeMatchesZlib) {
  DeflateWriter w;
  w.FixedBlock(false);
  Bytes history = RandomBytes(32768, 9);
  for (uint8_t b : history) w.Literal(b);
  size_t produced = history.size();
  // Every length 3 to 258, at distances running over every distance code and extra value.
  const unsigned distances[] = {1,   2,    3,    4,    5,    6,    7,    8,    12,   13,    24,    25,    100,
                                193, 256,  257,  1024, 1025, 4096, 4097, 8192, 8193, 16384, 16385, 24576, 24577,
                                30000, 32767, 32768};
  int i = 0;
  for (unsigned length = 3; length <= 258; length++, i++) {
    w.Match(length, distances[i % (sizeof distances / sizeof *distances)]);
    produced += length;
  }
  w.EndBlock();
  // Complete dynamic codes of two lengths each: 226 x 8 + 60 x 9 bits, 2 x 4 + 28 x 5 bits.
  std::vector<uint8_t> literalLengths(286, 9), distanceLengths(30, 5);
  std::fill(literalLengths.begin(), literalLengths.begin() + 226, 8);
  distanceLengths[0] = distanceLengths[1] = 4;
  w.DynamicBlock(true, literalLengths, distanceLengths);
  for (unsigned d : distances) {
    w.Match(258, d);
    produced += 258;
  }
  w.EndBlock();
  Bytes stream = w.Finish();
  Bytes expected = ZlibInflate(stream, produced);
  ASSERT_EQ(expected.size(), produced);  // zlib accepts the hand-made stream
  Inflated result = InflateStream(stream, produced);
  EXPECT_EQ(result.ok, 1);
  EXPECT_TRUE(result.output == expected);
}

// A hand-made stream of `produced` bytes through each form of the fast loop, against zlib.
void ExpectEveryKernelAsZlib(const Bytes& stream, size_t produced) {
  Bytes expected = ZlibInflate(stream, produced);
  ASSERT_EQ(expected.size(), produced);  // zlib accepts the hand-made stream
  for (const PngKernel& kernel : PngKernelTable()) {
    if (!CpuCanRun(kernel)) continue;
    SCOPED_TRACE(kernel.name);
    PngUseKernels(&kernel);
    Inflated result = InflateStream(stream, produced);
    PngUseKernels(nullptr);
    EXPECT_EQ(result.ok, 1);
    EXPECT_TRUE(result.output == expected);
  }
}

// Matches from close behind, where wide copies overlap what they have just written: every
// distance from 1 to 72 (the copies step 32 bytes, and 64 from 64 back) with short lengths
// and lengths around the copies' word and step sizes, through each form of the fast loop,
// against zlib.
TEST(PngInflate, ShortDistancesMatchZlibInEveryKernel) {
  DeflateWriter w;
  w.FixedBlock(true);
  Bytes history = RandomBytes(64, 31);
  for (uint8_t b : history) w.Literal(b);
  size_t produced = history.size();
  const unsigned lengths[] = {3,  4,  5,  7,  8,  9,  15, 16, 17, 31,  32,  33,  47,  48,  49,
                              63, 64, 65, 95, 96, 97, 100, 159, 160, 161, 257, 258};
  for (unsigned distance = 1; distance <= 72; distance++) {
    for (unsigned length : lengths) {
      w.Match(length, distance);
      w.Literal((uint8_t)(distance * 7 + length));  // a fresh byte, so that each match copies new data
      produced += length + 1;
    }
  }
  w.EndBlock();
  ExpectEveryKernelAsZlib(w.Finish(), produced);
}

// The most bits one match takes: a 15-bit length code with 5 extra bits, then a 15-bit
// distance code with 13 extra bits, then the next code. Literals of 1 to 14 bits between
// the matches start them at every place in the bit buffer. Each form of the fast loop
// against zlib.
TEST(PngInflate, LongestMatchCodesMatchZlibInEveryKernel) {
  std::vector<uint8_t> literals(286, 0), distances(30, 0);
  for (unsigned s = 0; s < 13; s++) literals[s] = (uint8_t)(s + 1);  // literals 0-12: 1 to 13 bits
  literals[255] = 14;
  literals[256] = 15;  // the end of the block
  literals[284] = 15;  // lengths 227 to 257, with 5 extra bits
  for (unsigned s = 0; s < 14; s++) distances[s] = (uint8_t)(s + 1);
  distances[28] = distances[29] = 15;  // distances 16385 to 32768, with 12 and 13 extra bits
  DeflateWriter w;
  w.DynamicBlock(true, literals, distances);
  size_t produced = 0;
  auto literal = [&](unsigned i) {
    w.Literal(i % 14 == 13 ? 255 : (uint8_t)(i % 14));
    produced++;
  };
  for (unsigned i = 0; i < 33000; i++) literal(i * 5);
  for (unsigned i = 0; i < 3000; i++) {
    w.Match(227 + i * 7 % 31, 24577 + i * 2731 % 8192);
    produced += 227 + i * 7 % 31;
    for (unsigned k = 0; k < i % 3; k++) literal(i + k);
  }
  w.EndBlock();
  ExpectEveryKernelAsZlib(w.Finish(), produced);
}

TEST(PngInflate, SmallStreamsOfEachBlockKind) {
  DeflateWriter stored;
  stored.StoredBlock(true, {});
  DeflateWriter fixedBlocks;  // the fixed table is rebuilt for each block
  for (int b = 0; b < 3; b++) {
    fixedBlocks.FixedBlock(b == 2);
    fixedBlocks.Literal((uint8_t)(200 + b));
    fixedBlocks.Match(4, 1);
    fixedBlocks.EndBlock();
  }
  DeflateWriter longRun;
  longRun.FixedBlock(true);
  longRun.Literal(7);
  longRun.Match(258, 1);
  longRun.EndBlock();
  DeflateWriter mixed;
  mixed.StoredBlock(false, {1, 2, 3});
  mixed.FixedBlock(true);
  mixed.Match(3, 3);
  mixed.EndBlock();

  // A stored block between two fixed ones, all in one chunk: the stored bytes are read
  // straight from the chunk after whole words went through the bit buffer.
  DeflateWriter between;
  Bytes text = StructuredBytes(40, 13), raw = RandomBytes(50, 14);
  between.FixedBlock(false);
  for (uint8_t b : text) between.Literal(b);
  between.EndBlock();
  between.StoredBlock(false, raw);
  between.FixedBlock(true);
  between.Match(30, 45);
  for (uint8_t b : text) between.Literal(b);
  between.EndBlock();
  Bytes betweenExpected = text;
  betweenExpected.insert(betweenExpected.end(), raw.begin(), raw.end());
  for (int i = 0; i < 30; i++) betweenExpected.push_back(betweenExpected[betweenExpected.size() - 45]);
  betweenExpected.insert(betweenExpected.end(), text.begin(), text.end());

  const struct {
    const char* what;
    Bytes stream;
    Bytes expected;
  } cases[] = {
      {"empty stored block", stored.Finish(), {}},
      {"stored block between fixed ones", between.Finish(), betweenExpected},
      {"three fixed blocks", fixedBlocks.Finish(), {200, 200, 200, 200, 200, 201, 201, 201, 201, 201, 202, 202, 202, 202, 202}},
      {"length 258 at distance 1", longRun.Finish(), Bytes(259, 7)},
      {"stored then a match into it", mixed.Finish(), {1, 2, 3, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(ZlibInflate(c.stream, c.expected.size()) == c.expected);
    Inflated result = InflateStream(c.stream, c.expected.size() + 8);
    EXPECT_EQ(result.ok, 1);
    EXPECT_TRUE(Bytes(result.output.begin(), result.output.begin() + c.expected.size()) == c.expected);
    // What the stream leaves unwritten is cleared, not left uninitialised.
    EXPECT_TRUE(Bytes(result.output.begin() + c.expected.size(), result.output.end()) == Bytes(8, 0));
  }
}

TEST(PngInflate, HeaderBytes) {
  Bytes body = ZlibCompress({5, 6, 7});
  const struct {
    uint8_t cmf, flg;
    int ok;
  } cases[] = {
      {0x78, 0x9C, 1}, {0x78, 0x01, 1}, {0x78, 0xDA, 1},
      {0x78, 0x00, 1},  // wrong FCHECK, not tested
      {0x78, 0xBB, 0},  // preset dictionary
      {0x79, 0x9C, 0},  // method 9
      {0x88, 0x9C, 0},  // window field 8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.cmf << " " << (int)c.flg);
    Bytes stream = body;
    stream[0] = c.cmf;
    stream[1] = c.flg;
    Inflated result = InflateStream(stream, 3);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.errorCode, c.ok ? PNG_ERR_NONE : PNG_ERR_BAD_DATA);
    if (c.ok) {
      EXPECT_TRUE(result.output == Bytes({5, 6, 7}));
    }
  }
}

TEST(PngInflate, AdlerTrailerWrongOrMissingIsAccepted) {
  Bytes data = StructuredBytes(5000, 10);
  Bytes stream = ZlibCompress(data);
  Bytes wrong = stream;
  wrong.back() ^= 0xFF;
  Bytes missing(stream.begin(), stream.end() - 4);
  for (const Bytes& s : {wrong, missing}) {
    Inflated result = InflateStream(s, data.size());
    EXPECT_EQ(result.ok, 1);
    EXPECT_TRUE(result.output == data);
  }
}

TEST(PngInflate, StreamSplitOverDataChunksAtEveryByte) {
  Bytes data = StructuredBytes(3000, 11);
  DeflateWriter w;  // a stored block too, since it reads the feed directly
  w.StoredBlock(false, Bytes(data.begin(), data.begin() + 100));
  w.FixedBlock(true);
  for (size_t i = 100; i < 160; i++) w.Literal(data[i]);
  w.Match(200, 150);
  w.EndBlock();
  Bytes fixedStream = w.Finish();
  size_t fixedSize = 360;
  Bytes fixedExpected = ZlibInflate(fixedStream, fixedSize);
  ASSERT_EQ(fixedExpected.size(), fixedSize);

  Bytes dynamicStream = ZlibCompress(data, 9);
  for (const auto& [stream, expected] : {std::pair{fixedStream, fixedExpected}, std::pair{dynamicStream, data}}) {
    for (size_t cut = 1; cut < stream.size(); cut++) {
      SCOPED_TRACE(cut);
      // Two chunks cut at `cut`; then three, the middle one empty.
      for (const std::vector<size_t>& cuts : {std::vector<size_t>{cut}, std::vector<size_t>{cut, cut}}) {
        Inflated result = InflateStream(stream, expected.size(), cuts);
        ASSERT_EQ(result.ok, 1);
        ASSERT_TRUE(result.output == expected);
      }
    }
  }
}

// Each malformed stream, or one too long for imageData, fails with PNG_ERR_BAD_DATA.
TEST(PngInflate, MalformedStreamsFail) {
  std::vector<std::pair<std::string, Bytes>> cases;
  auto add = [&](const std::string& what, DeflateWriter& w) { cases.push_back({what, w.Finish()}); };

  DeflateWriter badNlen;
  badNlen.out.Bits(1, 1);
  badNlen.out.Bits(0, 2);
  badNlen.out.AlignToByte();
  badNlen.out.Bits(3, 16);
  badNlen.out.Bits(0x1234, 16);
  add("stored LEN not the complement of NLEN", badNlen);

  DeflateWriter type3;
  type3.out.Bits(1, 1);
  type3.out.Bits(3, 2);
  add("block type 3", type3);

  DeflateWriter tooLong;  // 16 bytes of room below
  tooLong.StoredBlock(true, Bytes(17, 1));
  add("stored block past the end of the output", tooLong);

  DeflateWriter literalsTooLong;
  literalsTooLong.FixedBlock(true);
  for (int i = 0; i < 17; i++) literalsTooLong.Literal(1);
  literalsTooLong.EndBlock();
  add("literals past the end of the output", literalsTooLong);

  DeflateWriter matchTooLong;
  matchTooLong.FixedBlock(true);
  matchTooLong.Literal(1);
  matchTooLong.Match(16, 1);
  matchTooLong.EndBlock();
  add("match past the end of the output", matchTooLong);

  DeflateWriter beforeStart;
  beforeStart.FixedBlock(true);
  beforeStart.Literal(1);
  beforeStart.Literal(2);
  beforeStart.Match(3, 3);
  beforeStart.EndBlock();
  add("distance before the start", beforeStart);

  for (unsigned symbol : {286u, 287u}) {
    DeflateWriter w;
    w.FixedBlock(true);
    w.Literal(1);
    w.Symbol(symbol);
    w.Distance(0);
    w.EndBlock();
    add("literal/length symbol " + std::to_string(symbol), w);
  }
  for (unsigned code : {30u, 31u}) {
    DeflateWriter w;
    w.FixedBlock(true);
    w.Literal(1);
    w.Symbol(257);
    w.Distance(code);
    w.EndBlock();
    add("distance code " + std::to_string(code), w);
  }

  DeflateWriter leadingRepeat;  // code-length symbol 16 before any length
  leadingRepeat.out.Bits(1, 1);
  leadingRepeat.out.Bits(2, 2);
  leadingRepeat.out.Bits(0, 5);
  leadingRepeat.out.Bits(0, 5);
  leadingRepeat.out.Bits(15, 4);
  const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (uint8_t s : order) leadingRepeat.out.Bits(DeflateWriter::CodeLengthLength(s), 3);
  leadingRepeat.CodeLengthSymbol(16);
  leadingRepeat.out.Bits(0, 2);
  add("repeat code 16 first", leadingRepeat);

  DeflateWriter repeatPast;  // 257 + 1 lengths expected; 138 zeros twice = 276
  repeatPast.out.Bits(1, 1);
  repeatPast.out.Bits(2, 2);
  repeatPast.out.Bits(0, 5);
  repeatPast.out.Bits(0, 5);
  repeatPast.out.Bits(15, 4);
  for (uint8_t s : order) repeatPast.out.Bits(DeflateWriter::CodeLengthLength(s), 3);
  repeatPast.CodeLengthSymbol(18);
  repeatPast.out.Bits(127, 7);
  repeatPast.CodeLengthSymbol(18);
  repeatPast.out.Bits(127, 7);
  add("repeats past the declared count", repeatPast);

  std::vector<uint8_t> overLiterals(257, 0);
  overLiterals[0] = overLiterals[1] = overLiterals[256] = 1;  // three codes of one bit
  DeflateWriter overSubscribed;
  overSubscribed.DynamicBlock(true, overLiterals, {1});
  add("over-subscribed literal code", overSubscribed);

  std::vector<uint8_t> sparse(257, 0);
  sparse[65] = sparse[256] = 2;  // codes 00 and 01; 1x matches nothing
  DeflateWriter noMatch;
  noMatch.DynamicBlock(true, sparse, {1});
  noMatch.Literal(65);
  noMatch.out.Code(3, 2);
  add("bits matching no code", noMatch);

  DeflateWriter notFinal;
  notFinal.FixedBlock(false);
  notFinal.Literal(9);
  notFinal.EndBlock();
  add("input ends before the final block", notFinal);

  // The all-zero code is literal 0: past the end of the input the zero bits would decode
  // as literals for ever.
  std::vector<uint8_t> zeroLiteral(257, 0);
  zeroLiteral[0] = zeroLiteral[256] = 1;
  DeflateWriter endless;
  endless.DynamicBlock(true, zeroLiteral, {1});
  add("input ends inside a block whose zero code is a literal", endless);

  for (auto& [what, stream] : cases) {
    SCOPED_TRACE(what);
    // Drop the writer's 4-byte trailer where the stream must end early.
    if (what.rfind("input ends", 0) == 0) stream = Bytes(stream.begin(), stream.end() - 4);
    Inflated result = InflateStream(stream, 16);
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.errorCode, PNG_ERR_BAD_DATA);
  }
  // A real stream cut short anywhere in its blocks fails the same way.
  Bytes data = StructuredBytes(20000, 12);
  Bytes stream = ZlibCompress(data);
  for (size_t keep = 2; keep + 4 < stream.size(); keep += 97) {
    SCOPED_TRACE(keep);
    Inflated result = InflateStream(Bytes(stream.begin(), stream.begin() + keep), data.size());
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(result.errorCode, PNG_ERR_BAD_DATA);
  }
  // A large output buffer does not turn the endless zero-literal stream into a long decode.
  Inflated large = InflateStream(cases.back().second, 16 << 20);
  EXPECT_EQ(large.ok, 0);
}

TEST(PngBuildHuffmanTable, CanonicalLayoutAndOverSubscription) {
  // Lengths of RFC 1951's example: A-H = 3 3 3 3 3 2 4 4 -> F=00, A..E=010..110, G,H=1110,1111.
  const BYTE lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  WORD counts[16] = {0, 0, 1, 5, 2};
  PngHuffmanTable table;
  ASSERT_EQ(PngBuildHuffmanTable(&table, lengths, counts, 8, 15), 1);
  EXPECT_EQ(table.limit[1], 0);
  EXPECT_EQ(table.limit[2], 1);   // first code 00, one code
  EXPECT_EQ(table.limit[3], 7);   // first code 010, five codes
  EXPECT_EQ(table.limit[4], 16);  // first code 1110, two codes
  // Groups by length, each from the highest symbol down.
  const WORD symbols[8] = {5, 4, 3, 2, 1, 0, 7, 6};
  for (int i = 0; i < 8; i++) EXPECT_EQ(table.symbol[i], symbols[i]) << i;
  EXPECT_EQ(table.start[2], 0);
  EXPECT_EQ(table.start[3], 1);
  EXPECT_EQ(table.start[4], 6);

  const BYTE tooMany[3] = {1, 1, 1};
  WORD tooManyCounts[16] = {0, 3};
  EXPECT_EQ(PngBuildHuffmanTable(&table, tooMany, tooManyCounts, 3, 15), 0);
}

// Code lengths with codes of every length from 1 to 15: a complete literal/length code and
// a one-code distance code.
struct LongCodes {
  std::vector<uint8_t> literals = std::vector<uint8_t>(286, 0);
  std::vector<uint8_t> distances = std::vector<uint8_t>(1, 1);
  LongCodes() {
    for (unsigned s = 0; s < 13; s++) literals[s] = (uint8_t)(s + 1);  // literals 0-12: 1 to 13 bits
    literals[255] = 14;
    literals[257] = 15;  // a match of length 3
    literals[256] = 15;  // the end of the block
  }
};

TEST(PngInflate, FifteenBitCodesThroughTheWholeInflater) {
  LongCodes codes;
  DeflateWriter w;
  w.DynamicBlock(true, codes.literals, codes.distances);
  Bytes expected;
  for (unsigned i = 0; i < 3000; i++) {
    uint8_t literal = i % 3 ? (uint8_t)(i % 13) : 255;
    w.Literal(literal);
    expected.push_back(literal);
    if (i % 7 == 6) {
      w.Match(3, 1);
      expected.insert(expected.end(), 3, literal);
    }
  }
  w.EndBlock();
  Bytes stream = w.Finish();
  ASSERT_TRUE(ZlibInflate(stream, expected.size()) == expected);  // zlib reads the stream the same way
  Inflated result = InflateStream(stream, expected.size());
  EXPECT_EQ(result.ok, 1);
  EXPECT_TRUE(result.output == expected);
}

// The code-length code's lookup against the bit-by-bit decoder for every 7-bit pattern:
// complete codes, an incomplete one, a single code.
TEST(PngBuildCodeLengthLookup, EveryEntryAgreesWithTheBitByBitDecoder) {
  const std::vector<uint8_t> cases[] = {
      {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0},
      {3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 2, 3, 4, 5, 6, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7},  // incomplete
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},  // one code
  };
  for (const auto& lengths : cases) {
    SCOPED_TRACE(testing::PrintToString(lengths));
    WORD counts[16] = {};
    for (uint8_t length : lengths) counts[length]++;
    PngHuffmanTable table;
    ASSERT_EQ(PngBuildHuffmanTable(&table, lengths.data(), counts, 19, 7), 1);
    WORD lookup[128];
    PngBuildCodeLengthLookup(&table, lookup);
    for (uint32_t pattern = 0; pattern < 128; pattern++) {
      unsigned length = 0;
      int symbol = PngDecodeSymbolBits(&table, 7, pattern, &length);
      ASSERT_EQ(lookup[pattern], symbol < 0 ? 0xFFFF : (WORD)(symbol | length << 8)) << "pattern " << pattern;
    }
  }
}

// The lookup against the bit-by-bit decoder and the length and distance tables, for every
// pattern of 15 bits under changing extra bits: the symbol, its value with the extra bits
// added, the bits taken, and the second literal where an entry holds two.
TEST(PngBuildLookup, EveryEntryAgreesWithTheBitByBitDecoder) {
  LongCodes longCodes;
  std::vector<uint8_t> fixed(288, 8);
  std::fill(fixed.begin() + 144, fixed.begin() + 256, 9);
  std::fill(fixed.begin() + 256, fixed.begin() + 280, 7);
  std::vector<uint8_t> incomplete(30, 0);
  incomplete[3] = 2;
  incomplete[29] = 11;
  std::vector<uint8_t> scattered(288, 0);  // incomplete, lengths 6 to 15 in no order
  for (unsigned s = 0; s < 288; s++) scattered[s] = (uint8_t)(s % 3 ? 6 + s * 7 % 10 : 0);
  std::vector<uint8_t> longDistances(30, 0);  // complete: 1 to 14 bits from code 29 down, two of 15
  for (unsigned d = 0; d < 14; d++) longDistances[29 - d] = (uint8_t)(d + 1);
  longDistances[15] = longDistances[14] = 15;
  std::vector<uint8_t> lonely(288, 0);  // incomplete: every code in a subtable of its own
  for (unsigned s = 0; s < 288; s += 9) lonely[s] = 15;
  lonely[65] = 1;
  std::vector<uint8_t> shortLiterals(288, 0);  // pairs of literals in one entry
  for (unsigned s = 0; s < 16; s++) shortLiterals[s] = 5;
  shortLiterals[256] = 5;
  for (unsigned s = 257; s < 272; s++) shortLiterals[s] = 5;
  const struct {
    const char* name;
    std::vector<uint8_t> lengths;
    PngAlphabet alphabet;
    bool pairs = false;  // entries with two literals must occur
  } cases[] = {
      {"codes of 1 to 15 bits", longCodes.literals, PNG_ALPHABET_LITERAL_LENGTH},
      {"distance codes of 1 to 15 bits", longDistances, PNG_ALPHABET_DISTANCE},
      {"the fixed code", fixed, PNG_ALPHABET_LITERAL_LENGTH, false},
      {"fixed distances", std::vector<uint8_t>(32, 5), PNG_ALPHABET_DISTANCE},
      {"an incomplete distance code", incomplete, PNG_ALPHABET_DISTANCE},
      {"scattered lengths of 6 to 15 bits", scattered, PNG_ALPHABET_LITERAL_LENGTH},
      {"one 15-bit code per subtable", lonely, PNG_ALPHABET_LITERAL_LENGTH},
      {"5-bit literals and lengths", shortLiterals, PNG_ALPHABET_LITERAL_LENGTH, true},
  };
  std::mt19937_64 random(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WORD counts[16] = {};
    for (uint8_t length : c.lengths) counts[length]++;
    PngHuffmanTable table;
    ASSERT_EQ(PngBuildHuffmanTable(&table, c.lengths.data(), counts, (unsigned)c.lengths.size(), 15), 1);
    auto lookup = std::make_unique<PngLookup>();
    PngBuildLookup(lookup.get(), &table, c.alphabet);
    unsigned pairs = 0;
    for (uint32_t pattern = 0; pattern < (1u << 15); pattern++) {
      uint64_t bits = pattern | random() << 15;
      SCOPED_TRACE(bits);
      PngLookupResult got = PngLookupDecode(lookup.get(), c.alphabet, bits);
      unsigned length = 0;
      int symbol = PngDecodeSymbolBits(&table, 15, bits, &length);
      bool distance = c.alphabet == PNG_ALPHABET_DISTANCE;
      if (symbol < 0 || symbol > (distance ? 29 : 285)) {
        ASSERT_EQ(got.kind, PNG_LOOKUP_BAD);
        continue;
      }
      if (!distance && symbol < 256) {
        ASSERT_EQ(got.kind, PNG_LOOKUP_LITERAL);
        ASSERT_EQ(got.value, (unsigned)symbol);
        ASSERT_EQ(got.bits, length);
        if (got.literals == 2) {
          pairs++;
          unsigned secondLength = 0;
          int second = PngDecodeSymbolBits(&table, 15, bits >> length, &secondLength);
          ASSERT_EQ(got.second, (unsigned)second);
          ASSERT_LT(second, 256);
          ASSERT_EQ(got.bothBits, length + secondLength);
          ASSERT_LE(got.bothBits, PNG_LITERAL_MAIN_BITS);
        }
        continue;
      }
      if (!distance && symbol == 256) {
        ASSERT_EQ(got.kind, PNG_LOOKUP_END);
        ASSERT_EQ(got.bits, length);
        continue;
      }
      unsigned base = distance ? PNG_DISTANCE_BASE[symbol] : PNG_LENGTH_BASE[symbol - 257];
      unsigned extra = distance ? PNG_DISTANCE_EXTRA[symbol] : PNG_LENGTH_EXTRA[symbol - 257];
      ASSERT_EQ(got.kind, PNG_LOOKUP_BASE);
      ASSERT_EQ(got.value, base + (unsigned)((bits >> length) & ((1u << extra) - 1)));
      ASSERT_EQ(got.bits, length + extra);
    }
    if (c.pairs) {
      EXPECT_GT(pairs, 0u);
    }
  }
}

}  // namespace
