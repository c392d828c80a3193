// Benchmarks of the PNG decoder against the libraries a user would pick instead, each pair
// measured in the same run:
//   - whole decodes (our five calls, resource to DIB section) beside libpng's simplified API
//     (file bytes in memory to BGRA), on four images: a 450x212 RGBA skin-like picture, a
//     2000x2000 photo-like RGB image, an interlaced 8-bit palette image and a 16-bit RGBA
//     image;
//   - our inflater beside zlib's inflate on the picture's and the photo's streams.
// After the run the speed ratios (peer time / our time, in CPU time per iteration, the best
// of the repetitions) are printed; run with --benchmark_repetitions=5 or so on a busy
// machine, where real time also counts the waits for a core.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "platform/platform.h"
#include "png/pipeline.h"
#include "tests/png/png_test_support.h"

namespace {

struct TestImage {
  Bytes png;
  Bytes stream;  // the zlib stream alone
  size_t imageBytes;
};

// A PNG as encoders write it: adaptively filtered rows, zlib at `level`, IDAT chunks of
// 8 KiB.
TestImage MakePng(const std::vector<Bytes>& rows, uint32_t width, uint8_t bitDepth, uint8_t colourType,
                  uint32_t bitsPerPixel, int level, bool interlace = false, const Bytes& palette = {}) {
  TestImage image;
  Bytes scanlines = PngScanlines(rows, width, bitsPerPixel, interlace, nullptr);
  image.imageBytes = scanlines.size();
  image.stream = ZlibCompress(scanlines, level);
  std::vector<size_t> cuts;
  for (size_t at = 8192; at < image.stream.size(); at += 8192) cuts.push_back(at);
  std::vector<Bytes> chunks = {PngHeaderChunk(width, (uint32_t)rows.size(), bitDepth, colourType, interlace)};
  if (!palette.empty()) chunks.push_back(PngChunk("PLTE", palette));
  for (Bytes& chunk : PngDataChunks(image.stream, cuts)) chunks.push_back(chunk);
  chunks.push_back(PngChunk("IEND", {}));
  image.png = PngFile(chunks);
  return image;
}

uint8_t Clamp8(double v) { return (uint8_t)std::clamp((int)v, 0, 255); }

// Smooth shapes of light at several scales: the base brightness of the photo-like images.
double PhotoLight(uint32_t x, uint32_t y) {
  return 110 + 50 * std::sin(x * 0.004) * std::cos(y * 0.003) + 25 * std::sin((x + 2 * y) * 0.02) +
         10 * std::sin(x * 0.11 + y * 0.07);
}

// A skin-like picture: soft gradients, a few shapes with hard edges, flat areas, some grain
// and an alpha channel that is mostly opaque.
const TestImage& Picture() {
  static TestImage image = [] {
    const uint32_t w = 450, h = 212;
    std::mt19937 random(1);
    std::vector<Bytes> rows(h, Bytes((size_t)w * 4));
    for (uint32_t y = 0; y < h; y++) {
      for (uint32_t x = 0; x < w; x++) {
        uint8_t* p = &rows[y][(size_t)x * 4];
        double dx = x - 300.0, dy = y - 100.0;
        bool disc = dx * dx + dy * dy < 60 * 60;
        bool bar = y > 170 && y < 190;
        int grain = (int)(random() % 5) - 2;
        p[0] = Clamp8((disc ? 220 : 40 + (int)x / 4) + grain);
        p[1] = Clamp8((bar ? 200 : 60 + (int)y / 2) + grain);
        p[2] = Clamp8((disc ? 90 : 120 + (int)(x + y) / 8) + grain);
        p[3] = (x < 8 || y < 8 || x >= w - 8 || y >= h - 8) ? (uint8_t)(x % 8 * 32) : 255;
      }
    }
    return MakePng(rows, w, 8, 6, 32, 9);
  }();
  return image;
}

// A photo-like picture: smooth shapes of light plus sensor noise.
const TestImage& Photo() {
  static TestImage image = [] {
    const uint32_t w = 2000, h = 2000;
    std::mt19937 random(2);
    std::vector<Bytes> rows(h, Bytes((size_t)w * 3));
    for (uint32_t y = 0; y < h; y++) {
      for (uint32_t x = 0; x < w; x++) {
        double base = PhotoLight(x, y);
        for (int c = 0; c < 3; c++) {
          int noise = (int)(random() % 9) - 4;
          rows[y][(size_t)x * 3 + c] = Clamp8(base + c * 20 * std::sin(y * 0.001 + c) + noise);
        }
      }
    }
    return MakePng(rows, w, 8, 2, 24, 6);
  }();
  return image;
}

// An interlaced palette picture, 1000x800: the photo's light quantised to 256 colours with
// an ordered dither, as a colour-reducing tool leaves it.
const TestImage& InterlacedPalette() {
  static TestImage image = [] {
    const uint32_t w = 1000, h = 800;
    const int dither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Bytes palette;
    for (int i = 0; i < 256; i++) palette.insert(palette.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i / 2 + 64)});
    std::vector<Bytes> rows(h, Bytes(w));
    for (uint32_t y = 0; y < h; y++) {
      for (uint32_t x = 0; x < w; x++) {
        double level = PhotoLight(x, y) + (dither[y % 4][x % 4] - 7.5) * 2;
        rows[y][x] = Clamp8(level);
      }
    }
    return MakePng(rows, w, 8, 3, 8, 6, true, palette);
  }();
  return image;
}

// A 16-bit RGBA picture, 1000x750: smooth 16-bit light with low-bit noise and a soft alpha.
const TestImage& Rgba16() {
  static TestImage image = [] {
    const uint32_t w = 1000, h = 750;
    std::mt19937 random(3);
    std::vector<Bytes> rows(h, Bytes((size_t)w * 8));
    for (uint32_t y = 0; y < h; y++) {
      for (uint32_t x = 0; x < w; x++) {
        double base = PhotoLight(x, y) * 256;
        uint8_t* p = &rows[y][(size_t)x * 8];
        for (int c = 0; c < 4; c++) {
          double v = c < 3 ? base + c * 3000 * std::sin(y * 0.002 + c) + (int)(random() % 64)
                           : 65535 - std::hypot(x - 500.0, y - 375.0) * 60;
          int sample = std::clamp((int)v, 0, 65535);
          p[2 * c] = (uint8_t)(sample >> 8);
          p[2 * c + 1] = (uint8_t)sample;
        }
      }
    }
    return MakePng(rows, w, 16, 6, 64, 6);
  }();
  return image;
}

void OurDecode(benchmark::State& state, const TestImage& image) {
  PngAddResource(1, image.png);
  for (auto _ : state) {
    PngDecoder decoder;
    PngInit(&decoder);
    PngLoadResource(&decoder, GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    PngDecode(&decoder);
    HBITMAP bitmap = PngCreateBitmap(&decoder, nullptr);
    if (!bitmap) state.SkipWithError("decode failed");
    DeleteObject(bitmap);
    PngCleanup(&decoder);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.imageBytes);
  PlatRemoveAddedResources();
}

// libpng's simplified API as its manual shows it: read the header from memory, ask for BGRA,
// allocate the pixels, finish the read.
void LibpngDecode(benchmark::State& state, const TestImage& image) {
  for (auto _ : state) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, image.png.data(), image.png.size())) {
      state.SkipWithError("libpng refused the header");
      break;
    }
    png.format = PNG_FORMAT_BGRA;
    void* pixels = malloc(PNG_IMAGE_SIZE(png));
    if (!pixels || !png_image_finish_read(&png, nullptr, pixels, 0, nullptr)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(pixels);
    free(pixels);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.imageBytes);
}

void OurInflate(benchmark::State& state, const TestImage& image) {
  ExactBytes png = ExactCopy(image.png);
  PngDecoder decoder;
  if (!PngAttachBytes(&decoder, png)) {
    state.SkipWithError("header refused");
    return;
  }
  decoder.imageDataSize = (DWORD)image.imageBytes;
  Bytes out(image.imageBytes);
  decoder.imageData = out.data();
  for (auto _ : state) {
    if (!PngInflate(&decoder)) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.imageBytes);
}

void ZlibInflate(benchmark::State& state, const TestImage& image) {
  Bytes out(image.imageBytes);
  for (auto _ : state) {
    uLongf size = (uLongf)out.size();
    if (uncompress(out.data(), &size, image.stream.data(), (uLong)image.stream.size()) != Z_OK) {
      state.SkipWithError("zlib failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)image.imageBytes);
}

// Each pair: our side first, the peer's second; the ratio compares them.
struct Pair {
  const char* name;
  const TestImage& (*image)();
  void (*ours)(benchmark::State&, const TestImage&);
  void (*peer)(benchmark::State&, const TestImage&);
  const char* peerName;
};
const Pair kPairs[] = {
    {"Decode/Picture450x212Rgba", Picture, OurDecode, LibpngDecode, "libpng"},
    {"Decode/Photo2000x2000Rgb", Photo, OurDecode, LibpngDecode, "libpng"},
    {"Decode/Palette1000x800Interlaced", InterlacedPalette, OurDecode, LibpngDecode, "libpng"},
    {"Decode/Rgba16_1000x750", Rgba16, OurDecode, LibpngDecode, "libpng"},
    {"Inflate/Picture", Picture, OurInflate, ZlibInflate, "zlib"},
    {"Inflate/Photo", Photo, OurInflate, ZlibInflate, "zlib"},
};

void RegisterPairs() {
  for (const Pair& pair : kPairs) {
    const Pair* p = &pair;
    benchmark::RegisterBenchmark((std::string(pair.name) + "/Ours").c_str(),
                                 [p](benchmark::State& state) { p->ours(state, p->image()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(pair.name) + "/" + pair.peerName).c_str(),
                                 [p](benchmark::State& state) { p->peer(state, p->image()); })
        ->Unit(benchmark::kMillisecond);
  }
}

// Keeps each benchmark's best CPU time per iteration over the repetitions, to print the
// ratios after the run.
// The ratio of each pair's best CPU times: the peer's over ours.
void PrintRatios(const BenchBestTimes& times) {
  printf("\n%-34s %10s %10s %8s\n", "pair (best CPU time)", "ours ms", "peer ms", "speed");
  for (const Pair& pair : kPairs) {
    double ours = times.Best(std::string(pair.name) + "/Ours");
    double peer = times.Best(std::string(pair.name) + "/" + pair.peerName);
    if (ours == 0 || peer == 0) continue;
    printf("%-34s %10.3f %10.3f %7.2fx of %s\n", pair.name, ours, peer, peer / ours, pair.peerName);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The form of the row work ours runs, from the decoder's table (ORVENNE_DISABLE_CPU_FEATURES
  // chooses narrower ones).
  for (const PngKernel& kernel : PngKernelTable()) {
    if (&kernel.use == &PngKernelsInUse()) printf("orvenne row kernels: %s\n", kernel.name);
  }
  for (const TestImage& (*make)() : {Picture, Photo, InterlacedPalette, Rgba16}) {
    const TestImage& image = make();
    printf("image data %zu bytes, PNG %zu bytes\n", image.imageBytes, image.png.size());
  }
  RegisterPairs();
  BenchBestTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
