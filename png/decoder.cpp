// The decoder record's life: init, attach a raw-data resource, decode, create bitmaps,
// clean up, with the state checks and error codes of each step; and the decoder's heap.
//
// Facts relied on: LoadResource's result is the address of the resource's bytes, which
// belong to the module and are read in place; the bitmap is a DIB section created on the
// window's device context, whose pixel memory the pixel writer fills directly.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "png/pipeline.h"

namespace {

// The largest bitmap, and the largest image data, the decoder makes: far above any picture
// of ours, and low enough that a 65-byte header cannot take gigabytes.
constexpr uint64_t PNG_LARGEST_BITMAP = 256u << 20;

// The header walk has made sure that these sizes fit 32 bits.
bool PngBitmapAllowed(const PngDecoder* decoder) {
  WORD bitCount = PngBitmapBitCount(decoder->colourType, decoder->bitDepth);
  uint64_t bitmapBytes = (uint64_t)PngBitmapStride(decoder->width, bitCount) * decoder->height;
  return bitmapBytes <= PNG_LARGEST_BITMAP && PngImageDataSize(decoder) <= PNG_LARGEST_BITMAP;
}

}  // namespace

void* PngAlloc(DWORD bytes) {
  return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void* PngAllocZeroed(DWORD bytes) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void PngFree(void* block) {
  HeapFree(GetProcessHeap(), 0, block);
}

int PngInit(PngDecoder* decoder) {
  memset(decoder, 0, sizeof *decoder);
  return 1;
}

int PngLoadResource(PngDecoder* decoder, HMODULE module, LPCSTR name) {
  if (decoder->state != PNG_STATE_EMPTY || decoder->sourceKind != PNG_SOURCE_NONE) {
    decoder->errorCode = PNG_ERR_BUSY;
    return 0;
  }
  decoder->errorCode = PNG_ERR_NONE;
  HRSRC found = FindResourceA(module, name, RT_RCDATA);
  if (!found) {
    decoder->errorCode = PNG_ERR_RES_NOT_FOUND;
    return 0;
  }
  const BYTE* bytes = (const BYTE*)LoadResource(module, found);
  if (!bytes) {
    decoder->errorCode = PNG_ERR_RES_LOAD;
    return 0;
  }
  decoder->sourceData = decoder->chunkCursor = bytes;
  DWORD size = SizeofResource(module, found);
  if (size == 0) {
    decoder->errorCode = PNG_ERR_RES_LOAD;
    return 0;
  }
  decoder->sourceSize = size;
  decoder->sourceKind = PNG_SOURCE_RESOURCE;
  if (!PngReadHeader(decoder)) {
    decoder->sourceKind = PNG_SOURCE_NONE;
    return 0;
  }
  decoder->state = PNG_STATE_LOADED;
  return 1;
}

int PngDecode(PngDecoder* decoder) {
  if (decoder->state != PNG_STATE_LOADED) {
    decoder->errorCode = PNG_ERR_WRONG_STATE;
    return 0;
  }
  // A picture too large to become a bitmap is refused before any memory is taken for it.
  if (!PngBitmapAllowed(decoder)) {
    decoder->errorCode = PNG_ERR_BITMAP;
    return 0;
  }
  decoder->imageDataSize = PngImageDataSize(decoder);
  // A buffer of no more than the stream can fill, so that a short stream under a large
  // header takes little; for a real picture that is the whole image data.
  size_t room = (size_t)std::min<uint64_t>(decoder->imageDataSize, PngInflateMostOutput(decoder));
  BYTE* data = (BYTE*)PngAlloc((DWORD)room);
  if (!data) {
    decoder->errorCode = PNG_ERR_NO_MEMORY;
    return 0;
  }
  size_t produced = 0;
  if (!PngInflateTo(decoder, data, room, &produced)) {
    PngFree(data);
    return 0;
  }
  // A stream that ends early leaves zero rows rather than uninitialised memory.
  if (room < decoder->imageDataSize) {
    BYTE* whole = (BYTE*)PngAllocZeroed(decoder->imageDataSize);
    if (whole) memcpy(whole, data, produced);
    PngFree(data);
    if (!whole) {
      decoder->errorCode = PNG_ERR_NO_MEMORY;
      return 0;
    }
    data = whole;
  } else {
    memset(data + produced, 0, room - produced);
  }
  decoder->imageData = data;
  decoder->state = PNG_STATE_DECODED;
  return 1;
}

HBITMAP PngCreateBitmap(PngDecoder* decoder, HWND window) {
  if (decoder->state != PNG_STATE_DECODED) {
    decoder->errorCode = PNG_ERR_WRONG_STATE;
    return nullptr;
  }
  PngBitmapInfo info;
  PngPixelFormat format;
  PngDescribeBitmap(decoder, &info, &format);
  HDC dc = GetDC(window);
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, (const BITMAPINFO*)&info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap || !pixels) {
    if (bitmap) DeleteObject(bitmap);
    bitmap = nullptr;
    decoder->errorCode = PNG_ERR_BITMAP;
  } else if (!PngWritePixels(decoder, (BYTE*)pixels, format)) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  ReleaseDC(window, dc);
  return bitmap;
}

int PngCleanup(PngDecoder* decoder) {
  if (decoder->state == PNG_STATE_DECODED && decoder->imageData) PngFree(decoder->imageData);
  memset(decoder, 0, sizeof *decoder);
  return 1;
}
