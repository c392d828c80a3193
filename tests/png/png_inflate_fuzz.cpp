// Differential fuzz target: our inflater and zlib's inflate on the same zlib stream, with the
// same room for the output. Where both succeed they must have written the same bytes;
// where the two sets of rules are the same, one may not fail where the other succeeds.
//
// Input: two bytes of output room (little-endian), one byte for the IDAT chunk size (0: one
// chunk; n: chunks of n bytes, so the stream crosses many chunk edges), then the stream.
//
// Where the rules differ, and how the target allows for it (nothing else is excused):
//   - Our inflater reads no Adler-32 trailer. zlib is driven block by block (Z_BLOCK) and
//     counts as successful once its final block has ended, before the trailer.
//   - Our inflater accepts incomplete Huffman codes; zlib refuses them (except its one-code
//     case) with an "invalid ... set" error. After such an error ours may do either.
//   - A dynamic header may declare up to 288 literal/length and 32 distance codes for ours,
//     which refuses 286, 287, 30 and 31 only when they occur; zlib refuses the header ("too
//     many length or distance symbols"). After that error ours may do either.
//   - Our inflater does not test the header's FCHECK bits; the target sets them right before
//     either side sees the stream, so the header check never tells the two apart.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/png/png_test_support.h"

namespace {

struct ZlibResult {
  bool ok;              // the final block has ended
  bool ruleDiffers;     // refused the stream by a rule that ours does not have
};

ZlibResult ZlibInflate(const Bytes& stream, BYTE* out, size_t room) {
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) abort();
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = (uInt)stream.size();
  z.next_out = out;
  z.avail_out = (uInt)room;
  ZlibResult result = {false, false};
  for (;;) {
    int status = inflate(&z, Z_BLOCK);
    if (status == Z_STREAM_END || (status == Z_OK && (z.data_type & 192) == 192)) {
      result.ok = true;  // 128: just after an end-of-block; 64: it was the final block
      break;
    }
    if (status != Z_OK) {
      result.ruleDiffers = status == Z_DATA_ERROR && z.msg &&
                           (strstr(z.msg, " set") || strstr(z.msg, "too many length or distance symbols"));
      break;
    }
  }
  inflateEnd(&z);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  size_t room = data[0] | (size_t)data[1] << 8;
  size_t chunkSize = data[2];
  Bytes stream(data + 3, data + size);
  // Right FCHECK bits: CMF x 256 + FLG a multiple of 31.
  stream[1] = (uint8_t)(stream[1] & 0xE0);
  stream[1] = (uint8_t)(stream[1] + (31 - (stream[0] * 256 + stream[1]) % 31) % 31);

  std::vector<size_t> cuts;
  for (size_t at = chunkSize; chunkSize && at < stream.size(); at += chunkSize) cuts.push_back(at);
  std::vector<Bytes> chunks = {PngHeaderChunk(1, 1, 8, 0)};
  for (Bytes& chunk : PngDataChunks(stream, cuts)) chunks.push_back(chunk);
  chunks.push_back(PngChunk("IEND", {}));
  ExactBytes png = ExactCopy(PngFile(chunks));

  PngDecoder decoder;
  if (!PngAttachBytes(&decoder, png)) abort();
  decoder.imageDataSize = (DWORD)room;
  decoder.imageData = (BYTE*)PngAlloc(decoder.imageDataSize);
  if (!decoder.imageData) abort();
  bool ours = PngInflate(&decoder) == 1;

  Bytes theirs(room ? room : 1, 0);
  ZlibResult zlib = ZlibInflate(stream, theirs.data(), room);

  // Ours clears what the stream leaves unwritten, zlib's buffer starts cleared.
  if (ours && zlib.ok && memcmp(decoder.imageData, theirs.data(), room) != 0) abort();
  if (zlib.ok && !ours) abort();
  if (ours && !zlib.ok && !zlib.ruleDiffers) abort();
  PngFree(decoder.imageData);
  return 0;
}
