// icon2png: writes the program's own icon as a PNG file, for the desktop's icon theme at
// installation: the image of the size asked for, or the one the window shows.
//
//   icon2png <output.png> [size]
//
// The PNG is truecolour with alpha, 8 bits per sample, one IDAT whose zlib stream holds
// stored (uncompressed) deflate blocks of at most 65535 bytes; every scanline has filter
// type 0. Chunks are length, type, data and the CRC-32 of type and data, big-endian.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "tools/tool_options.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void Put32(Bytes* out, uint32_t v) { out->insert(out->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

uint32_t Adler32(const Bytes& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

void PutChunk(Bytes* out, const char type[5], const Bytes& data) {
  Put32(out, (uint32_t)data.size());
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  Put32(out, Crc32(out->data() + start, out->size() - start));
}

// A zlib stream (no compression) of the raw scanlines.
Bytes Zlib(const Bytes& raw) {
  Bytes z{0x78, 0x01};
  size_t at = 0;
  do {
    size_t count = raw.size() - at < 65535 ? raw.size() - at : 65535;
    bool last = at + count == raw.size();
    z.insert(z.end(), {uint8_t(last), uint8_t(count), uint8_t(count >> 8), uint8_t(~count), uint8_t(~count >> 8)});
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + count);
    at += count;
  } while (at < raw.size());
  Put32(&z, Adler32(raw));
  return z;
}

Bytes Png(LONG width, LONG height, const std::vector<DWORD>& argb) {
  Bytes raw;
  for (LONG y = 0; y < height; y++) {
    raw.push_back(0);
    for (LONG x = 0; x < width; x++) {
      DWORD p = argb[(size_t)y * width + x];
      raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }
  Bytes header;
  Put32(&header, (uint32_t)width);
  Put32(&header, (uint32_t)height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, filters 0, no interlace
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", Zlib(raw));
  PutChunk(&png, "IEND", {});
  return png;
}

const char kHelp[] =
    "usage: icon2png <output.png> [size]\n"
    "Writes the Orvenne Labs program's icon as a PNG file: its image of that size (16 to 256),\n"
    "or without one the image its window shows.\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = ToolStandardOption(argc, argv, "icon2png", kHelp); status >= 0) return status;
  char* end = nullptr;
  long size = argc == 3 ? strtol(argv[2], &end, 10) : 0;
  if ((argc != 2 && argc != 3) || (argc == 3 && (*end || size < 1 || size > 256))) {
    fputs(kHelp, stderr);
    return 2;
  }
  LONG width = 0, height = 0;
  std::vector<DWORD> argb;
  if (!PlatProgramIconPixels((LONG)size, &width, &height, &argb)) {
    fprintf(stderr, size ? "icon2png: the program has no icon of %ld pixels\n" : "icon2png: the program has no icon\n",
            size);
    return 1;
  }
  Bytes png = Png(width, height, argb);
  FILE* out = fopen(argv[1], "wb");
  bool written = out && fwrite(png.data(), 1, png.size(), out) == png.size();
  if (out && fclose(out) != 0) written = false;
  if (!written) {
    fprintf(stderr, "icon2png: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
