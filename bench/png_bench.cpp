// The PNG decoder against the decoders a user would pick instead, on real pictures taken
// from Debian's packages (bench/fetch_png_pictures.sh) plus the program's skin and four
// synthetic images:
//   - whole decodes, file bytes in memory to pixels: ours through its five calls (resource
//     to DIB section), libpng's simplified API to BGRA, libspng to RGBA8, stb_image to 4
//     channels. Each decoder runs in a process of its own, in two regimes: the first decode
//     in a fresh process (as the program and png2bmp meet it) and repeated decodes in one
//     process. Wall time of the decode, best of several runs; page faults and peak memory
//     per decode beside it;
//   - the inflaters alone on each picture's zlib stream, in this process: ours, zlib and
//     libdeflate (its raw deflate call, so it checks no Adler-32, like ours). The peers get
//     the stream in one buffer, ours reads it from the file's IDAT chunks; ours once more on
//     the file rewritten with one IDAT chunk shows what the chunk edges cost it.
//   png_bench [--pictures DIR] [--runs N] [--inflate-only] [--only TEXT] [--profile-inflate]
// --only takes the pictures whose name holds TEXT; --profile-inflate runs our inflater
// and libdeflate in turn on their streams for a second each, for a profiler to watch.
// One table per picture and regime, with each peer's time over ours; then a summary.
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
const TestImage& SyntheticPicture() {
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
const TestImage& SyntheticPhoto() {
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
const TestImage& SyntheticInterlacedPalette() {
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
const TestImage& SyntheticRgba16() {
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

// ---- One decode per decoder ------------------------------------------------------------

// Decodes `file` and returns the pixels' owner to release after the clock stops, or null.
struct Decoded {
  void* pixels = nullptr;
  HBITMAP bitmap = nullptr;
};

bool OursDecode(const Bytes&, Decoded* out) {
  PngDecoder decoder;
  PngInit(&decoder);
  if (PngLoadResource(&decoder, GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1)) && PngDecode(&decoder)) {
    out->bitmap = PngCreateBitmap(&decoder, nullptr);
  }
  PngCleanup(&decoder);
  return out->bitmap != nullptr;
}

bool LibpngDecode(const Bytes& file, Decoded* out) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) return false;
  png.format = PNG_FORMAT_BGRA;
  out->pixels = malloc(PNG_IMAGE_SIZE(png));
  return out->pixels && png_image_finish_read(&png, nullptr, out->pixels, 0, nullptr);
}

bool SpngDecode(const Bytes& file, Decoded* out) {
  spng_ctx* ctx = spng_ctx_new(0);
  size_t size = 0;
  bool ok = ctx && spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0 && (out->pixels = malloc(size)) &&
            spng_decode_image(ctx, out->pixels, size, SPNG_FMT_RGBA8, 0) == 0;
  spng_ctx_free(ctx);
  return ok;
}

bool StbDecode(const Bytes& file, Decoded* out) {
  int w = 0, h = 0, channels = 0;
  out->pixels = stbi_load_from_memory(file.data(), (int)file.size(), &w, &h, &channels, 4);
  return out->pixels != nullptr;
}

void Release(Decoded* d) {
  if (d->bitmap) DeleteObject(d->bitmap);
  free(d->pixels);  // stb_image's free is the C library's
}

struct Decoder {
  const char* name;
  bool (*decode)(const Bytes&, Decoded*);
};
const Decoder kDecoders[] = {
    {"ours", OursDecode}, {"libpng", LibpngDecode}, {"libspng", SpngDecode}, {"stb_image", StbDecode}};
const int kDecoderCount = sizeof kDecoders / sizeof *kDecoders;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Usage {
  long faults;  // minor + major page faults so far
  long peakKb;  // peak resident set
};
Usage UsageNow() {
  rusage u = {};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_minflt + u.ru_majflt, u.ru_maxrss};
}

Bytes ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The child: `decodes` decodes of one file by one decoder; prints one line per decode (wall
// ms, page faults) and the growth of the peak resident set over the file in memory.
int ChildMain(const char* decoderName, const char* path, int decodes) {
  const Decoder* decoder = nullptr;
  for (const Decoder& d : kDecoders) {
    if (strcmp(d.name, decoderName) == 0) decoder = &d;
  }
  Bytes file = ReadFile(path);
  if (!decoder || file.empty()) return 2;
  PngAddResource(1, file);
  Usage before = UsageNow();
  for (int i = 0; i < decodes; i++) {
    Decoded decoded;
    Usage start = UsageNow();
    double t0 = NowMs();
    bool ok = decoder->decode(file, &decoded);
    double t1 = NowMs();
    Usage stop = UsageNow();
    Release(&decoded);
    if (!ok) return 3;
    printf("decode %.4f %ld\n", t1 - t0, stop.faults - start.faults);
  }
  printf("peak %ld\n", UsageNow().peakKb - before.peakKb);
  return 0;
}

// ---- The driver ------------------------------------------------------------------------

struct Measure {
  double ms = 0;       // best wall time of one decode
  double faults = 0;   // page faults of one decode
  double peakMb = 0;   // growth of the peak resident set
  bool ok = false;
};

std::string gSelf;

// Runs a child `runs` times; fresh: its first decode counts, else decodes after the first.
Measure RunChild(const Decoder& decoder, const std::string& path, int decodes, int runs) {
  Measure best;
  for (int run = 0; run < runs; run++) {
    std::string command = "'" + gSelf + "' --child " + decoder.name + " '" + path + "' " + std::to_string(decodes);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) continue;
    std::vector<double> ms, faults;
    long peak = 0;
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
      double t = 0;
      long f = 0;
      if (sscanf(line, "decode %lf %ld", &t, &f) == 2) {
        ms.push_back(t);
        faults.push_back((double)f);
      }
      sscanf(line, "peak %ld", &peak);
    }
    if (pclose(pipe) != 0 || (int)ms.size() != decodes) continue;
    size_t first = decodes > 1 ? 1 : 0;
    double runBest = *std::min_element(ms.begin() + first, ms.end());
    double runFaults = 0;
    for (size_t i = first; i < faults.size(); i++) runFaults += faults[i];
    runFaults /= (double)(faults.size() - first);
    if (!best.ok || runBest < best.ms) {
      best.ms = runBest;
      best.faults = runFaults;
      best.peakMb = peak / 1024.0;
      best.ok = true;
    }
  }
  return best;
}

struct Picture {
  std::string name;
  std::string path;
  Bytes file;
};

std::string Describe(const Bytes& file) {
  ExactBytes bytes = ExactCopy(file);
  PngDecoder d;
  if (!PngAttachBytes(&d, bytes)) return "not accepted";
  static const char* kTypes[] = {"grey", "?", "RGB", "palette", "grey+alpha", "?", "RGBA"};
  char text[128];
  snprintf(text, sizeof text, "%ux%u %s %u-bit%s, %zu KB", (unsigned)d.width, (unsigned)d.height,
           d.colourType < 7 ? kTypes[d.colourType] : "?", (unsigned)d.bitDepth, d.interlaceMethod ? " interlaced" : "",
           file.size() / 1024);
  return text;
}

// Prints one regime's table for one picture; returns the fastest peer's time over ours.
double PrintTable(const Picture& picture, const char* regime, const Measure (&m)[kDecoderCount]) {
  printf("\n%s: %s\n%s\n", picture.name.c_str(), Describe(picture.file).c_str(), regime);
  printf("  %-10s %10s %10s %10s %14s\n", "decoder", "wall ms", "faults", "peak MB", "its time/ours");
  double fastestPeer = 0;
  for (int i = 1; i < kDecoderCount; i++) {
    if (m[i].ok && (fastestPeer == 0 || m[i].ms < fastestPeer)) fastestPeer = m[i].ms;
  }
  for (int i = 0; i < kDecoderCount; i++) {
    if (!m[i].ok) {
      printf("  %-10s %10s\n", kDecoders[i].name, "failed");
      continue;
    }
    printf("  %-10s %10.3f %10.0f %10.1f", kDecoders[i].name, m[i].ms, m[i].faults, m[i].peakMb);
    if (i > 0 && m[0].ok) printf(" %14.2f", m[i].ms / m[0].ms);
    printf("\n");
  }
  double ratio = m[0].ok && fastestPeer > 0 ? fastestPeer / m[0].ms : 0;
  printf("  fastest peer / ours: %.2f\n", ratio);
  return ratio;
}

// ---- Inflaters -------------------------------------------------------------------------

// The zlib stream: the data of the IDAT chunks, in order.
Bytes ZlibStream(const Bytes& file) {
  Bytes stream;
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t length = (uint32_t)file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (at + 12 + (size_t)length > file.size()) break;
    if (memcmp(&file[at + 4], "IDAT", 4) == 0) stream.insert(stream.end(), &file[at + 8], &file[at + 8 + length]);
    at += 12 + (size_t)length;
  }
  return stream;
}

// The same file with its whole stream in one IDAT chunk: what ours costs where it, like
// the peers, reads the stream as one buffer rather than chunk by chunk.
Bytes OneDataChunk(const Bytes& file, const Bytes& stream) {
  size_t at = 8;
  while (at + 12 <= file.size() && memcmp(&file[at + 4], "IDAT", 4) != 0) {
    at += 12 + ((size_t)file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
  }
  Bytes one(file.begin(), file.begin() + (ptrdiff_t)std::min(at, file.size()));
  for (const Bytes& chunk : {PngChunk("IDAT", stream), PngChunk("IEND", {})}) one.insert(one.end(), chunk.begin(), chunk.end());
  return one;
}

struct InflateTimes {
  double ours, zlib, libdeflate, oursOneChunk;
};

// The inflaters one after the other in blocks, round after round, so that a busy spell of
// the machine falls on all of them alike; the best time of each. A block runs one inflater
// again and again for 4 ms at least: on this machine an inflater that follows another one
// takes about a millisecond of runs to come up to its speed. At least three rounds, more
// for short streams, up to 400 ms of them.
InflateTimes TimeInflaters(const Bytes& file) {
  InflateTimes t = {0, 0, 0, 0};
  ExactBytes bytes = ExactCopy(file);
  PngDecoder decoder;
  if (!PngAttachBytes(&decoder, bytes)) return t;
  Bytes stream = ZlibStream(file);
  ExactBytes oneBytes = ExactCopy(OneDataChunk(file, stream));
  PngDecoder oneDecoder;
  if (!PngAttachBytes(&oneDecoder, oneBytes)) return t;
  size_t size = PngImageDataSize(&decoder);
  Bytes out(size + 64);
  decoder.imageDataSize = (DWORD)size;
  decoder.imageData = out.data();
  oneDecoder.imageDataSize = (DWORD)size;
  oneDecoder.imageData = out.data();
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  auto ours = [&] { return PngInflate(&decoder) == 1; };
  auto oursOneChunk = [&] { return PngInflate(&oneDecoder) == 1; };
  auto zlib = [&] {
    uLongf produced = (uLongf)size;
    int result = uncompress(out.data(), &produced, stream.data(), (uLong)stream.size());
    return result == Z_OK || result == Z_BUF_ERROR;
  };
  auto libdeflate = [&] {
    size_t produced = 0;
    return stream.size() > 6 && libdeflate_deflate_decompress(d, stream.data() + 2, stream.size() - 6, out.data(),
                                                              size, &produced) == LIBDEFLATE_SUCCESS;
  };
  double best[4] = {1e30, 1e30, 1e30, 1e30};
  bool ok = true;
  auto block = [&](int which, auto run) {
    double start = NowMs();
    for (int turn = 0; ok && turn < 1000 && (turn < 3 || NowMs() - start < 4); turn++) {
      double t0 = NowMs();
      ok = run();
      best[which] = std::min(best[which], NowMs() - t0);
    }
  };
  double start = NowMs();
  for (int round = 0; ok && (round < 3 || (NowMs() - start < 400 && round < 20)); round++) {
    block(0, ours);
    block(1, zlib);
    block(2, libdeflate);
    block(3, oursOneChunk);
  }
  libdeflate_free_decompressor(d);
  if (ok) t = {best[0], best[1], best[2], best[3]};
  return t;
}

// Our inflater and libdeflate on the file's stream, one call each in turn for `ms`
// milliseconds; the best time of each.
void ProfileInflate(const Bytes& file, double ms) {
  ExactBytes bytes = ExactCopy(file);
  PngDecoder decoder;
  if (!PngAttachBytes(&decoder, bytes)) return;
  Bytes out(PngImageDataSize(&decoder));
  decoder.imageDataSize = (DWORD)out.size();
  decoder.imageData = out.data();
  Bytes stream = ZlibStream(file);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  double ours = 1e30, peer = 1e30, start = NowMs();
  while (NowMs() - start < ms) {
    double t0 = NowMs();
    if (PngInflate(&decoder) != 1) break;
    double t1 = NowMs();
    size_t produced = 0;
    if (stream.size() <= 6 || libdeflate_deflate_decompress(d, stream.data() + 2, stream.size() - 6, out.data(),
                                                            out.size(), &produced) != LIBDEFLATE_SUCCESS) break;
    double t2 = NowMs();
    ours = std::min(ours, t1 - t0);
    peer = std::min(peer, t2 - t1);
  }
  libdeflate_free_decompressor(d);
  printf("best ms: ours %.4f, libdeflate %.4f, libdeflate/ours %.2f\n", ours, peer, peer / ours);
}

std::vector<Picture> LoadPictures(const std::string& dir) {
  std::vector<Picture> pictures;
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) pictures.push_back({name, dir + "/" + name, ReadFile(dir + "/" + name)});
  return pictures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--child") == 0) return ChildMain(argv[2], argv[3], atoi(argv[4]));
  gSelf = "/proc/self/exe";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) gSelf.assign(self, (size_t)n);
  std::string dir = BENCH_PICTURES_DIR;
  int runs = 5;
  bool inflateOnly = false;
  bool profileInflate = false;
  std::string only;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--inflate-only") == 0) inflateOnly = true;
    if (strcmp(argv[i], "--profile-inflate") == 0) profileInflate = true;
    if (i + 1 < argc && strcmp(argv[i], "--pictures") == 0) dir = argv[++i];
    if (i + 1 < argc && strcmp(argv[i], "--runs") == 0) runs = std::max(1, atoi(argv[++i]));
    if (i + 1 < argc && strcmp(argv[i], "--only") == 0) only = argv[++i];
  }
  // The form of the row work ours runs, from the decoder's table (ORVENNE_DISABLE_CPU_FEATURES
  // chooses narrower ones).
  for (const PngKernel& kernel : PngKernelTable()) {
    if (&kernel.use == &PngKernelsInUse()) printf("orvenne row kernels: %s\n", kernel.name);
  }

  std::vector<Picture> pictures = LoadPictures(dir);
  if (pictures.empty()) printf("no pictures in %s: run bench/fetch_png_pictures.sh %s\n", dir.c_str(), dir.c_str());
  pictures.push_back({"skin.png (the program's)", std::string(ORVENNE_SOURCE_DIR) + "/res/skin.png",
                      ReadFile(std::string(ORVENNE_SOURCE_DIR) + "/res/skin.png")});
  // The synthetic images go through files too, so that the children can read them.
  const struct {
    const char* name;
    const TestImage& (*make)();
  } synthetic[] = {{"synthetic-picture-450x212-rgba.png", SyntheticPicture},
                   {"synthetic-photo-2000x2000-rgb.png", SyntheticPhoto},
                   {"synthetic-palette-1000x800-interlaced.png", SyntheticInterlacedPalette},
                   {"synthetic-1000x750-rgba16.png", SyntheticRgba16}};
  std::string scratch = std::string(BENCH_PICTURES_DIR) + "/../png_synthetic";
  (void)!system(("mkdir -p '" + scratch + "'").c_str());
  for (const auto& s : synthetic) {
    if (std::string(s.name).find(only) == std::string::npos) continue;
    std::string path = scratch + "/" + s.name;
    const Bytes& png = s.make().png;
    std::ofstream(path, std::ios::binary).write((const char*)png.data(), (std::streamsize)png.size());
    pictures.push_back({s.name, path, png});
  }

  struct Row {
    std::string name;
    double fresh, repeated;
    InflateTimes inflate;
  };
  std::vector<Row> rows;
  for (const Picture& picture : pictures) {
    if (picture.file.empty() || picture.name.find(only) == std::string::npos) continue;
    Row row;
    row.name = picture.name;
    if (profileInflate) {
      ProfileInflate(picture.file, 1000);
      continue;
    }
    if (inflateOnly) {
      row.fresh = row.repeated = 0;
      row.inflate = TimeInflaters(picture.file);
      rows.push_back(row);
      continue;
    }
    Measure fresh[kDecoderCount], repeated[kDecoderCount];
    for (int i = 0; i < kDecoderCount; i++) fresh[i] = RunChild(kDecoders[i], picture.path, 1, runs);
    // Enough decodes for about half a second, 4 to 40.
    int decodes = fresh[0].ok ? std::clamp((int)(500 / std::max(fresh[0].ms, 0.01)), 4, 40) : 4;
    for (int i = 0; i < kDecoderCount; i++) repeated[i] = RunChild(kDecoders[i], picture.path, decodes, std::max(1, runs / 2));
    row.fresh = PrintTable(picture, "  first decode in a fresh process (best of runs)", fresh);
    char label[96];
    snprintf(label, sizeof label, "  repeated decodes in one process (best of decodes 2 to %d)", decodes);
    row.repeated = PrintTable(picture, label, repeated);
    row.inflate = TimeInflaters(picture.file);
    rows.push_back(row);
  }

  printf("\nSummary: the fastest peer's wall time over ours (above 1: ours is faster)\n");
  printf("  %-44s %8s %9s\n", "picture", "fresh", "repeated");
  double minFresh = 1e9, minRepeated = 1e9;
  for (const Row& row : rows) {
    printf("  %-44s %8.2f %9.2f\n", row.name.c_str(), row.fresh, row.repeated);
    minFresh = std::min(minFresh, row.fresh);
    minRepeated = std::min(minRepeated, row.repeated);
  }
  printf("  %-44s %8.2f %9.2f\n", "lowest", minFresh, minRepeated);

  printf("\nInflaters on each picture's stream (best wall ms, warm, in this process)\n");
  printf("  %-44s %9s %9s %11s %16s %12s %9s\n", "stream", "ours", "zlib", "libdeflate", "libdeflate/ours",
         "ours 1 IDAT", "its ratio");
  int won = 0, counted = 0;
  for (const Row& row : rows) {
    const InflateTimes& t = row.inflate;
    if (t.ours == 0) continue;
    counted++;
    won += t.libdeflate >= t.ours;
    printf("  %-44s %9.3f %9.3f %11.3f %16.2f %12.3f %9.2f\n", row.name.c_str(), t.ours, t.zlib, t.libdeflate,
           t.libdeflate / t.ours, t.oursOneChunk, t.libdeflate / t.oursOneChunk);
  }
  printf("  ours at least as fast as libdeflate on %d of %d streams\n", won, counted);
  return 0;
}
