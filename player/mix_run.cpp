// The plain mix run and the table of kernels.
#include "player/mix_run.h"

#include <atomic>

namespace {

int32_t ModWrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// The sample at 32.32 position p, interpolated linearly, with 5 extra bits.
int64_t ModInterpolate(const int16_t* data, uint64_t p) {
  uint32_t pos = (uint32_t)(p >> 32), frac = (uint32_t)p;
  int32_t s0 = data[pos], s1 = data[pos + 1];
  return 32 * s0 + (((int64_t)(s1 - s0) * (frac >> 1)) >> 26);
}

// One side's share of an interpolated value v at an applied volume.
int32_t ModScale(int64_t v, int32_t volume) {
  int64_t product = v * volume;
  int64_t scaled = product >> 5;
  if (product < 0) scaled += 1;
  return (int32_t)(scaled >> 1);
}

// The frames of a run; without a ramp the volumes stay as they are, and the compiler keeps
// them in registers instead of stepping them.
template <bool Ramp>
void ModMixFrames(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  int32_t left = run->left, right = run->right;
  uint64_t p = run->position;
  for (uint32_t i = 0; i < frames; i++) {
    int64_t v = ModInterpolate(data, p);
    out[2 * i] = ModWrapAdd(out[2 * i], ModScale(v, left));
    out[2 * i + 1] = ModWrapAdd(out[2 * i + 1], ModScale(v, right));
    if constexpr (Ramp) {
      left = ModWrapAdd(left, run->leftStep);
      right = ModWrapAdd(right, run->rightStep);
    }
    p += run->delta;
  }
  run->position = p;
  run->left = left;
  run->right = right;
}

}  // namespace

void ModMixRunPlain(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  if (run->leftStep == 0 && run->rightStep == 0) {
    ModMixFrames<false>(data, run, out, frames);
  } else {
    ModMixFrames<true>(data, run, out, frames);
  }
}

namespace {

constexpr ModMixKernel MOD_MIX_KERNELS[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"avx512", CPU_AVX512, ModMixRunAvx512},
    {"avx2", CPU_AVX2, ModMixRunAvx2},
    {"sse4.1", CPU_SSE41, ModMixRunSse41},
#endif
    {"plain", 0, ModMixRunPlain},
};

std::atomic<ModMixRunFn> modMixKernelAsked{nullptr};

}  // namespace

std::span<const ModMixKernel> ModMixKernels(void) { return MOD_MIX_KERNELS; }

ModMixRunFn ModMixKernelInUse(void) {
  static const ModMixRunFn chosen = CpuChooseKernel(ModMixKernels()).use;
  ModMixRunFn asked = modMixKernelAsked.load(std::memory_order_relaxed);
  return asked ? asked : chosen;
}

void ModUseMixKernel(ModMixRunFn kernel) { modMixKernelAsked.store(kernel, std::memory_order_relaxed); }
