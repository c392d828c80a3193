// The process heap and private heaps. Every heap records its live blocks; a private heap
// owns them all and HeapDestroy frees them at once. Each block is a separate allocation of
// the C library, so the address and undefined-behaviour sanitizers see any access that
// leaves it. Fault injection makes chosen allocations fail, to reach out-of-memory paths.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#include "platform/gdi_internal.h"
#include "platform/handle_table.h"
#include "platform/platform.h"
#include "platform/win32.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLAT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// From this size on a block gets pages of its own, faulted in by one call rather than one
// trap per page; from kHugeFrom on it asks for huge pages. Under the address sanitizer every
// block stays the C library's, so that it watches the block's bounds.
constexpr size_t kPagesFrom = 64u << 10;
constexpr size_t kHugeFrom = 1u << 20;
constexpr size_t kPage = 4096;
constexpr size_t kHugePage = 2u << 20;
// Freed mappings the process heap keeps for reuse, at most.
constexpr size_t kKeptMappings = 4;
constexpr size_t kKeptBytes = 64u << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#ifdef PLAT_ADDRESS_SANITIZER
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool PlatUsesPages(size_t bytes) { return !kSanitized && bytes >= kPagesFrom; }

// Whole pages; whole huge pages for large blocks, so that the system can place the mapping
// on a huge-page boundary.
size_t PlatMappingSize(size_t bytes) {
  size_t unit = bytes >= kHugeFrom ? kHugePage : kPage;
  return (bytes + unit - 1) & ~(unit - 1);
}

// Fresh pages: zero, faulted in at once (older kernels refuse the populate advice; then the
// pages fault in as they are first written).
void* PlatPagesAlloc(size_t bytes) {
  size_t size = PlatMappingSize(bytes);
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (bytes >= kHugeFrom) madvise(pages, size, MADV_HUGEPAGE);
#endif
  madvise(pages, bytes, MADV_POPULATE_WRITE);
  return pages;
}

void PlatPagesFree(void* pages, size_t bytes) { munmap(pages, PlatMappingSize(bytes)); }

struct PlatMapping {
  void* pages;
  size_t size;  // PlatMappingSize of the block it held
};

struct PlatHeap {
  std::mutex lock;
  std::unordered_map<void*, SIZE_T> blocks;  // address -> requested size
  SIZE_T bytes = 0;
  SIZE_T maximumSize = 0;  // 0: growable
  bool keepsMappings = false;  // the process heap only
  std::vector<PlatMapping> kept;  // freed mappings kept for reuse, their contents stale
};

PlatHandleTable<PlatHeap>& PlatHeaps() {
  static PlatHandleTable<PlatHeap> table{PLAT_KIND_HEAP, {}, {}, {}};
  return table;
}

// The process heap is the first heap and is never destroyed.
DWORD PlatProcessHeapNumber() {
  static DWORD number = [] {
    auto heap = std::make_unique<PlatHeap>();
    heap->keepsMappings = true;
    return PlatHandleAdd(PlatHeaps(), std::move(heap));
  }();
  return number;
}

// Fault injection: successes still allowed before failing, and failures to give then.
std::mutex injectionLock;
bool injectionArmed = false;
unsigned injectionSuccesses = 0;
unsigned injectionFailures = 0;

bool PlatHeapShouldFail() {
  std::lock_guard<std::mutex> guard(injectionLock);
  if (!injectionArmed) return false;
  if (injectionSuccesses > 0) {
    --injectionSuccesses;
    return false;
  }
  if (injectionFailures > 0) {
    if (--injectionFailures == 0) injectionArmed = false;
    return true;
  }
  injectionArmed = false;
  return false;
}

PlatHeap* PlatHeapFromHandle(HANDLE heap) { return PlatHandleGet(PlatHeaps(), PlatHandleNumber(heap)); }

// A block for `heap`, not cleared unless `zero`: a kept mapping of its size, else fresh
// pages, else the C library's.
void* PlatBlockAlloc(PlatHeap& heap, size_t bytes, bool zero) {
  if (!PlatUsesPages(bytes)) return zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  size_t size = PlatMappingSize(bytes);
  if (!zero) {
    for (size_t i = 0; i < heap.kept.size(); i++) {
      if (heap.kept[i].size == size) {
        void* pages = heap.kept[i].pages;
        heap.kept.erase(heap.kept.begin() + (long)i);
        return pages;
      }
    }
  }
  return PlatPagesAlloc(bytes);
}

void PlatBlockFree(PlatHeap& heap, void* block, size_t bytes) {
  if (!PlatUsesPages(bytes)) {
    std::free(block);
    return;
  }
  size_t size = PlatMappingSize(bytes);
  size_t kept = 0;
  for (const PlatMapping& m : heap.kept) kept += m.size;
  if (heap.keepsMappings && heap.kept.size() < kKeptMappings && kept + size <= kKeptBytes) {
    heap.kept.push_back({block, size});
  } else {
    PlatPagesFree(block, size);
  }
}

void PlatFreeAll(PlatHeap& heap) {
  for (auto& block : heap.blocks) PlatBlockFree(heap, block.first, block.second);
  heap.blocks.clear();
  heap.bytes = 0;
}

}  // namespace

HANDLE GetProcessHeap(void) { return PlatHandleFromNumber<HANDLE>(PlatProcessHeapNumber()); }

LPVOID HeapAlloc(HANDLE heapHandle, DWORD flags, SIZE_T bytes) {
  PlatHeap* heap = PlatHeapFromHandle(heapHandle);
  if (!heap || PlatHeapShouldFail()) return nullptr;
  std::lock_guard<std::mutex> guard(heap->lock);
  if (heap->maximumSize && (bytes > heap->maximumSize || heap->bytes > heap->maximumSize - bytes)) return nullptr;
  // A zero-byte request still yields a distinct block, as on Windows.
  void* block = PlatBlockAlloc(*heap, bytes, flags & HEAP_ZERO_MEMORY);
  if (!block) return nullptr;
  heap->blocks.emplace(block, bytes);
  heap->bytes += bytes;
  return block;
}

BOOL HeapFree(HANDLE heapHandle, DWORD flags, LPVOID memory) {
  (void)flags;
  if (memory == nullptr) return TRUE;
  PlatHeap* heap = PlatHeapFromHandle(heapHandle);
  if (!heap) return FALSE;
  std::lock_guard<std::mutex> guard(heap->lock);
  auto it = heap->blocks.find(memory);
  // A block of another heap, or one freed already, is refused rather than freed twice.
  if (it == heap->blocks.end()) return FALSE;
  heap->bytes -= it->second;
  SIZE_T bytes = it->second;
  heap->blocks.erase(it);
  PlatBlockFree(*heap, memory, bytes);
  return TRUE;
}

HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
  (void)options;
  (void)initialSize;
  PlatProcessHeapNumber();  // the process heap keeps the first handle
  if (PlatHeapShouldFail()) return nullptr;
  auto heap = std::make_unique<PlatHeap>();
  heap->maximumSize = maximumSize;
  return PlatHandleFromNumber<HANDLE>(PlatHandleAdd(PlatHeaps(), std::move(heap)));
}

BOOL HeapDestroy(HANDLE heapHandle) {
  DWORD number = PlatHandleNumber(heapHandle);
  if (number == PlatProcessHeapNumber()) return FALSE;
  std::unique_ptr<PlatHeap> heap = PlatHandleTake(PlatHeaps(), number);
  if (!heap) return FALSE;
  std::lock_guard<std::mutex> guard(heap->lock);
  PlatFreeAll(*heap);
  return TRUE;
}

SIZE_T PlatHeapLiveBlocks(HANDLE heapHandle) {
  PlatHeap* heap = PlatHeapFromHandle(heapHandle);
  if (!heap) return 0;
  std::lock_guard<std::mutex> guard(heap->lock);
  return heap->blocks.size();
}

SIZE_T PlatHeapLiveBytes(HANDLE heapHandle) {
  PlatHeap* heap = PlatHeapFromHandle(heapHandle);
  if (!heap) return 0;
  std::lock_guard<std::mutex> guard(heap->lock);
  return heap->bytes;
}

SIZE_T PlatLivePrivateHeaps(void) {
  DWORD process = PlatProcessHeapNumber();
  SIZE_T count = 0;
  PlatHandleForEach(PlatHeaps(), [&](DWORD number, PlatHeap&) { count += number != process; });
  return count;
}

void PlatHeapFailAfter(unsigned successes, unsigned failures) {
  std::lock_guard<std::mutex> guard(injectionLock);
  injectionArmed = failures > 0;
  injectionSuccesses = successes;
  injectionFailures = failures;
}

void PlatHeapFailNone(void) { PlatHeapFailAfter(0, 0); }


BYTE* PlatDibAlloc(size_t bytes) {
  if (!PlatUsesPages(bytes)) return (BYTE*)std::calloc(bytes ? bytes : 1, 1);
  return (BYTE*)PlatPagesAlloc(bytes);
}

void PlatDibFree(BYTE* memory, size_t bytes) {
  if (!memory) return;
  if (PlatUsesPages(bytes)) {
    PlatPagesFree(memory, bytes);
  } else {
    std::free(memory);
  }
}
