// The decoder record's life through its five operations on raw-data resources: states,
// error codes, out-of-memory paths and cleanup, with a count of the process heap's blocks
// to show that nothing leaks.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "tests/png/png_test_support.h"

namespace {

const int kGood = 9001, kNotPng = 9002, kEmpty = 9003, kDamaged = 9004, kInterlaced = 9005, kShort = 9006,
          kBadFilter = 9007, kNoPalette = 9008, kMissing = 9099;

HMODULE Module() {
  return GetModuleHandleA(nullptr);
}
LPCSTR Id(int id) {
  return MAKEINTRESOURCEA(id);
}

int FilterCycle(size_t row) {
  return (int)(row % 5);
}

std::vector<Bytes> Rows(uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
  std::vector<Bytes> rows(height, Bytes(width * bytesPerPixel));
  for (uint32_t y = 0; y < height; y++) {
    for (size_t i = 0; i < rows[y].size(); i++) rows[y][i] = (uint8_t)(y * 31 + i * 7);
  }
  return rows;
}

class PngDecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<Bytes> rows = Rows(20, 10, 3);
    good_ = PngImage(20, 10, 8, 2, PngScanlines(rows, 20, 24, false, FilterCycle));
    PngAddResource(kGood, good_);
    PngAddResource(kNotPng, Bytes(100, 'x'));
    PlatAddResource(RT_RCDATA, Id(kEmpty), "", 0);
    Bytes damaged = good_;
    damaged[8 + 25 + 8 + 2] |= 0x06;  // first block header of the stream: type 3
    PngAddResource(kDamaged, damaged);
    PngAddResource(kInterlaced, PngImage(20, 10, 8, 2, PngScanlines(rows, 20, 24, true, FilterCycle), 1));
    // A stream that ends properly after two of the ten rows.
    Bytes scanlines = PngScanlines(rows, 20, 24, false, FilterCycle);
    PngAddResource(kShort, PngImage(20, 10, 8, 2, Bytes(scanlines.begin(), scanlines.begin() + 2 * 61)));
    scanlines[scanlines.size() - 61] = 5;
    PngAddResource(kBadFilter, PngImage(20, 10, 8, 2, scanlines));
    PngAddResource(kNoPalette, PngImage(4, 2, 2, 3, Bytes{0, 0x1B, 0, 0x1B}));
    liveBlocks_ = PlatHeapLiveBlocks(GetProcessHeap());
    PngInit(&decoder_);
  }
  void TearDown() override {
    PngCleanup(&decoder_);
    PlatHeapFailNone();
    EXPECT_EQ(PlatHeapLiveBlocks(GetProcessHeap()), liveBlocks_) << "heap blocks leaked";
    PlatRemoveAddedResources();
  }
  static bool IsZeroed(const PngDecoder& d) {
    PngDecoder zero;
    memset(&zero, 0, sizeof zero);
    return memcmp(&d, &zero, sizeof d) == 0;
  }
  // The bitmap's rows as the DIB holds them.
  static Bytes Pixels(HBITMAP bitmap) {
    BITMAP bm = {};
    EXPECT_EQ(GetObjectA(bitmap, sizeof bm, &bm), (int)sizeof bm);
    const BYTE* bits = (const BYTE*)bm.bmBits;
    return Bytes(bits, bits + (size_t)bm.bmWidthBytes * (bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight));
  }
  static Bytes ExpectedPixels(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& row : rows) {
      for (size_t i = 0; i < row.size(); i += 3) out.insert(out.end(), {row[i + 2], row[i + 1], row[i]});
    }
    return out;
  }

  Bytes good_;
  SIZE_T liveBlocks_ = 0;
  PngDecoder decoder_;
};

TEST_F(PngDecoderTest, WholeLifeProducesTheBitmap) {
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kGood)), 1);
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_LOADED);
  EXPECT_EQ(decoder_.sourceKind, (DWORD)PNG_SOURCE_RESOURCE);
  EXPECT_EQ(decoder_.sourceSize, good_.size());
  ASSERT_EQ(PngDecode(&decoder_), 1);
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_DECODED);
  EXPECT_EQ(decoder_.imageDataSize, 610u);
  HBITMAP bitmap = PngCreateBitmap(&decoder_, nullptr);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_DECODED);
  EXPECT_TRUE(Pixels(bitmap) == ExpectedPixels(Rows(20, 10, 3)));
  DeleteObject(bitmap);
  EXPECT_EQ(PngCleanup(&decoder_), 1);
  EXPECT_TRUE(IsZeroed(decoder_));
}

TEST_F(PngDecoderTest, OperationsInTheWrongState) {
  EXPECT_EQ(PngDecode(&decoder_), 0);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_WRONG_STATE);
  EXPECT_EQ(PngCreateBitmap(&decoder_, nullptr), nullptr);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_WRONG_STATE);
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_EMPTY);

  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kGood)), 1);
  const BYTE* source = decoder_.sourceData;
  EXPECT_EQ(PngCreateBitmap(&decoder_, nullptr), nullptr);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_WRONG_STATE);
  EXPECT_EQ(PngLoadResource(&decoder_, Module(), Id(kInterlaced)), 0);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_BUSY);
  EXPECT_EQ(decoder_.sourceData, source);  // the first source stays
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_LOADED);

  ASSERT_EQ(PngDecode(&decoder_), 1);
  EXPECT_EQ(PngDecode(&decoder_), 0);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_WRONG_STATE);
  EXPECT_EQ(PngLoadResource(&decoder_, Module(), Id(kGood)), 0);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_BUSY);
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_DECODED);
}

TEST_F(PngDecoderTest, ResourceFailuresLeaveTheRecordReusable) {
  const struct {
    int id;
    DWORD errorCode;
  } cases[] = {{kMissing, PNG_ERR_RES_NOT_FOUND}, {kEmpty, PNG_ERR_RES_LOAD}, {kNotPng, PNG_ERR_BAD_DATA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(PngLoadResource(&decoder_, Module(), Id(c.id)), 0);
    EXPECT_EQ(decoder_.errorCode, c.errorCode);
    EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_EMPTY);
    EXPECT_EQ(decoder_.sourceKind, (DWORD)PNG_SOURCE_NONE);
  }
  // Bad data, then a good resource on the same record.
  EXPECT_EQ(PngLoadResource(&decoder_, Module(), Id(kGood)), 1);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_NONE);
}

TEST_F(PngDecoderTest, DecodeFailuresKeepTheSourceAndFreeTheBuffer) {
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kDamaged)), 1);
  EXPECT_EQ(PngDecode(&decoder_), 0);
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_BAD_DATA);
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_LOADED);
  EXPECT_EQ(decoder_.imageData, nullptr);
  EXPECT_EQ(PlatHeapLiveBlocks(GetProcessHeap()), liveBlocks_);
  PngCleanup(&decoder_);

  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kGood)), 1);
  PlatHeapFailAfter(0, 1);
  EXPECT_EQ(PngDecode(&decoder_), 0);
  PlatHeapFailNone();
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_NO_MEMORY);
  EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_LOADED);
  EXPECT_EQ(decoder_.imageData, nullptr);
  EXPECT_EQ(PngDecode(&decoder_), 1);  // and it can be tried again
}

// A header that promises more than the largest bitmap is refused by PngDecode before it
// takes any memory: with the next allocation set to fail, an attempt would show as
// PNG_ERR_NO_MEMORY instead.
TEST_F(PngDecoderTest, HugePicturesAreRefusedBeforeAnyAllocation) {
  const struct {
    uint32_t width, height;
    uint8_t bitDepth, colourType;
    const char* why;
  } cases[] = {
      {23000, 23000, 8, 6, "a 2 GB bitmap from a file of under 100 bytes"},
      {16384, 4097, 16, 4, "a 67 MB bitmap over 268 MB of image data"},
      {8193, 8192, 8, 6, "one column over 256 MB"},
  };
  int id = 9010;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const int kHuge = id++;
    PngAddResource(kHuge, PngImage(c.width, c.height, c.bitDepth, c.colourType, Bytes(1000, 0)));
    ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kHuge)), 1);
    PlatHeapFailAfter(0, 1);
    EXPECT_EQ(PngDecode(&decoder_), 0);
    PlatHeapFailNone();
    EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_BITMAP);
    EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_LOADED);
    EXPECT_EQ(decoder_.imageData, nullptr);
    PngCleanup(&decoder_);
  }
}

// The bytes of address space the process holds now.
size_t AddressSpaceInUse() {
  unsigned long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm) {
    if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
    fclose(statm);
  }
  return pages * (size_t)sysconf(_SC_PAGESIZE);
}

// Runs `body` in a child process that may take at most `bytes` more address space, and
// returns the child's exit code (or -1 when it did not exit, or took more than a minute).
template <typename F>
int RunWithAddressSpaceLeft(size_t bytes, F body) {
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    alarm(60);
    rlimit limit = {};
    limit.rlim_cur = limit.rlim_max = AddressSpaceInUse() + bytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A header may declare up to 256 MB of image data; a stream of a few hundred bytes can
// never fill that, so the decoder takes no more memory than the stream can fill before it
// finds that the stream is bad. A decoder that took the header's size would fail with
// PNG_ERR_NO_MEMORY in the child, which has 16 MB of address space to spare.
TEST_F(PngDecoderTest, ShortStreamsUnderLargeHeadersTakeLittleMemory) {
  if (getenv("ORVENNE_TEST_EMULATOR")) {
    GTEST_SKIP() << "qemu-user's own memory lives in the address space the limit counts";
  }
  const uint32_t width = 8000, height = 8000;  // RGBA: 256 MB of image data, the most allowed
  Bytes scanlines = PngScanlines(Rows(width, 3, 4), width, 32, false, FilterCycle);
  Bytes stream = ZlibCompress(scanlines);
  Bytes cut(stream.begin(), stream.end() - 8);  // ends before its final block does
  Bytes damaged = stream;
  damaged[2] |= 0x06;  // block type 3
  const struct {
    const char* why;
    Bytes stream;
  } cases[] = {{"the input ends inside the block", cut}, {"block type 3", damaged}};
  int id = 9020;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const int kLarge = id++;
    std::vector<Bytes> chunks = {PngHeaderChunk(width, height, 8, 6)};
    for (Bytes& chunk : PngDataChunks(c.stream)) chunks.push_back(chunk);
    chunks.push_back(PngChunk("IEND", {}));
    PngAddResource(kLarge, PngFile(chunks));
    ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kLarge)), 1);
    int exitCode = RunWithAddressSpaceLeft(16u << 20, [this] {
      if (PngDecode(&decoder_)) return 1;
      return decoder_.errorCode == PNG_ERR_BAD_DATA ? 0 : decoder_.errorCode == PNG_ERR_NO_MEMORY ? 2 : 3;
    });
    EXPECT_EQ(exitCode, 0) << "1: decoded, 2: out of memory, 3: another error";
    PngCleanup(&decoder_);
  }
}

// A short stream that ends properly under a larger header: the rows it holds, then zero
// rows to the full size, as with a buffer of the header's size; the second buffer this
// takes can fail like the first.
TEST_F(PngDecoderTest, ShortStreamsEndInZeroRows) {
  const uint32_t width = 2000, height = 2000;
  Bytes scanlines = PngScanlines(Rows(width, 2, 4), width, 32, false, FilterCycle);
  PngAddResource(9030, PngImage(width, height, 8, 6, scanlines));
  for (unsigned successes = 0; successes < 2; successes++) {
    SCOPED_TRACE(successes);
    ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(9030)), 1);
    PlatHeapFailAfter(successes, 1);
    EXPECT_EQ(PngDecode(&decoder_), 0);
    PlatHeapFailNone();
    EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_NO_MEMORY);
    EXPECT_EQ(decoder_.imageData, nullptr);
    EXPECT_EQ(PlatHeapLiveBlocks(GetProcessHeap()), liveBlocks_);
    PngCleanup(&decoder_);
  }
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(9030)), 1);
  ASSERT_EQ(PngDecode(&decoder_), 1);
  ASSERT_EQ(decoder_.imageDataSize, height * (width * 4 + 1));
  EXPECT_TRUE(std::equal(scanlines.begin(), scanlines.end(), decoder_.imageData));
  const BYTE* rest = decoder_.imageData + scanlines.size();
  const BYTE* end = decoder_.imageData + decoder_.imageDataSize;
  EXPECT_TRUE(std::all_of(rest, end, [](BYTE b) { return b == 0; }));
}

TEST_F(PngDecoderTest, BitmapFailuresLeaveNoBitmapAndNoBuffers) {
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kInterlaced)), 1);
  ASSERT_EQ(PngDecode(&decoder_), 1);
  Bytes expected = ExpectedPixels(Rows(20, 10, 3));
  // Fail each allocation the creation makes in turn (the bitmap's, the row buffers, the
  // pass-row buffer): no bitmap, nothing left allocated; then a success.
  int failures = 0;
  for (unsigned n = 0; n < 8; n++) {
    SCOPED_TRACE(n);
    SIZE_T before = PlatHeapLiveBlocks(GetProcessHeap());
    PlatHeapFailAfter(n, 1);
    HBITMAP bitmap = PngCreateBitmap(&decoder_, nullptr);
    PlatHeapFailNone();
    if (bitmap) {
      EXPECT_TRUE(Pixels(bitmap) == expected);
      DeleteObject(bitmap);
    } else {
      failures++;
      EXPECT_TRUE(decoder_.errorCode == PNG_ERR_NONE || decoder_.errorCode == PNG_ERR_BITMAP);
    }
    EXPECT_EQ(PlatHeapLiveBlocks(GetProcessHeap()), before);
    EXPECT_EQ(decoder_.state, (DWORD)PNG_STATE_DECODED);
  }
  EXPECT_GE(failures, 2);
  PngCleanup(&decoder_);

  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kBadFilter)), 1);
  ASSERT_EQ(PngDecode(&decoder_), 1);
  EXPECT_EQ(PngCreateBitmap(&decoder_, nullptr), nullptr);  // filter type 5 in the last row
  EXPECT_EQ(decoder_.errorCode, (DWORD)PNG_ERR_NONE);
}

TEST_F(PngDecoderTest, TwoBitmapsFromOneRecordAreIndependent) {
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kGood)), 1);
  ASSERT_EQ(PngDecode(&decoder_), 1);
  HBITMAP first = PngCreateBitmap(&decoder_, nullptr);
  HBITMAP second = PngCreateBitmap(&decoder_, nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  BITMAP bm = {};
  GetObjectA(first, sizeof bm, &bm);
  ((BYTE*)bm.bmBits)[0] ^= 0xFF;
  EXPECT_TRUE(Pixels(second) == ExpectedPixels(Rows(20, 10, 3)));
  DeleteObject(first);
  EXPECT_TRUE(Pixels(second) == ExpectedPixels(Rows(20, 10, 3)));
  DeleteObject(second);
}

// The stream ends correctly after two rows: the rest of the image is zero rows, never
// uninitialised memory.
TEST_F(PngDecoderTest, ShortStreamLeavesZeroRows) {
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kShort)), 1);
  ASSERT_EQ(PngDecode(&decoder_), 1);
  HBITMAP bitmap = PngCreateBitmap(&decoder_, nullptr);
  ASSERT_NE(bitmap, nullptr);
  Bytes pixels = Pixels(bitmap);
  Bytes expected = ExpectedPixels(Rows(20, 10, 3));
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 120, pixels.begin()));
  EXPECT_TRUE(std::all_of(pixels.begin() + 120, pixels.end(), [](BYTE b) { return b == 0; }));
  DeleteObject(bitmap);
}

TEST_F(PngDecoderTest, PaletteImageWithoutPaletteGetsABlackTable) {
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kNoPalette)), 1);
  ASSERT_EQ(PngDecode(&decoder_), 1);
  HBITMAP bitmap = PngCreateBitmap(&decoder_, nullptr);
  ASSERT_NE(bitmap, nullptr);
  Bytes pixels = Pixels(bitmap);
  EXPECT_TRUE(pixels[0] == 0x01 && pixels[1] == 0x23);  // indices kept
  DeleteObject(bitmap);
}

TEST_F(PngDecoderTest, CleanupIsHarmlessAnywhere) {
  EXPECT_EQ(PngCleanup(&decoder_), 1);
  EXPECT_EQ(PngCleanup(&decoder_), 1);
  EXPECT_TRUE(IsZeroed(decoder_));
  PngLoadResource(&decoder_, Module(), Id(kNotPng));
  EXPECT_EQ(PngCleanup(&decoder_), 1);
  EXPECT_TRUE(IsZeroed(decoder_));
  ASSERT_EQ(PngLoadResource(&decoder_, Module(), Id(kDamaged)), 1);
  PngDecode(&decoder_);
  EXPECT_EQ(PngCleanup(&decoder_), 1);
  EXPECT_EQ(PngCleanup(&decoder_), 1);
  EXPECT_TRUE(IsZeroed(decoder_));
  EXPECT_STREQ(PngErrorName(PNG_ERR_BAD_DATA), "not a PNG, or damaged data");
  EXPECT_STREQ(PngErrorName(0x2002), "unknown error");
}

}  // namespace
