// The plain mix run and the table of kernels.
#include "player/mix_run.h"

namespace {

int32_t ModWrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

#if defined(__GNUC__) && !defined(__clang__)
#define MOD_SCALAR_ONLY __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define MOD_SCALAR_ONLY
#endif

// The frames of a run, one at a time. Steady: the volumes stay put and neither is negative,
// so a product is negative exactly when v is, and the rounding term is the same for both
// sides; only the sides that Sides names are added. Otherwise each side's term follows the
// signs of v and its volume (a product with a zero factor takes 32 and still rounds to 0).
// The position moves as one 64-bit sum, whose high half indexes the data as it is: a run
// never leaves its sample. GCC would pair the two sides' adds into vector code that costs
// more than it saves here.
template <bool Steady, ModMixSides Sides>
MOD_SCALAR_ONLY void ModMixFrames(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  uint64_t position = run->position;
  const uint64_t delta = run->delta;
  int32_t left = run->left, right = run->right;
  const int32_t leftStep = run->leftStep, rightStep = run->rightStep;
  constexpr bool addLeft = Sides != MOD_SIDES_RIGHT, addRight = Sides != MOD_SIDES_LEFT;
  // Two frames a round: one loop test for both, and each frame's work overlaps the other's.
#pragma GCC unroll 2
  for (int32_t* end = out + 2 * frames; out != end; out += 2) {
    uint64_t index = position >> 32;
    uint32_t frac = (uint32_t)position;
    int64_t s0 = data[index], s1 = data[index + 1];
    // The sample at the position, interpolated linearly, with 5 extra bits.
    int64_t v = 32 * s0 + (((s1 - s0) * (frac >> 1)) >> 26);
    // Each side gains ((v * volume >> 5) + 1 if negative) >> 1, which is
    // (v * volume + 32 if negative) >> 6.
    if constexpr (Steady) {
      int64_t rounding = (v >> 63) & 32;
      int32_t l = (int32_t)((v * left + rounding) >> 6);
      int32_t r = Sides == MOD_SIDES_SAME ? l : (int32_t)((v * right + rounding) >> 6);
      if (addLeft) out[0] = ModWrapAdd(out[0], l);
      if (addRight) out[1] = ModWrapAdd(out[1], r);
    } else {
      int64_t l = v * left + (((v ^ left) >> 63) & 32);
      int64_t r = v * right + (((v ^ right) >> 63) & 32);
      out[0] = ModWrapAdd(out[0], (int32_t)(l >> 6));
      out[1] = ModWrapAdd(out[1], (int32_t)(r >> 6));
      left = ModWrapAdd(left, leftStep);
      right = ModWrapAdd(right, rightStep);
    }
    position += delta;
  }
  run->position = position;
  run->left = left;
  run->right = right;
}

constexpr ModMixRunFn MOD_PLAIN_STEADY[MOD_SIDES_FORMS] = {
    ModMixFrames<true, MOD_SIDES_BOTH>, ModMixFrames<true, MOD_SIDES_SAME>, ModMixFrames<true, MOD_SIDES_LEFT>,
    ModMixFrames<true, MOD_SIDES_RIGHT>};

}  // namespace

void ModMixRunPlain(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  if (run->leftStep == 0 && run->rightStep == 0 && run->left >= 0 && run->right >= 0) {
    MOD_PLAIN_STEADY[ModMixSidesOf(run->left, run->right)](data, run, out, frames);
  } else {
    ModMixFrames<false, MOD_SIDES_BOTH>(data, run, out, frames);
  }
}

namespace {

constexpr ModMixKernel MOD_MIX_KERNELS[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"avx512", CPU_AVX512, ModMixRunAvx512},
    {"avx2", CPU_AVX2, ModMixRunAvx2},
    {"sse4.1", CPU_SSE41, ModMixRunSse41},
    {"sse2", CPU_SSE2, ModMixRunSse2},
#endif
    {"plain", 0, ModMixRunPlain},
};

}  // namespace

std::span<const ModMixKernel> ModMixKernels(void) { return MOD_MIX_KERNELS; }

namespace {
CpuKernelSlot<ModMixRunFn> modMixKernel{ModMixKernels};
}  // namespace

ModMixRunFn ModMixKernelInUse(void) { return CpuKernelInUse(&modMixKernel).use; }

void ModUseMixKernel(const ModMixKernel* kernel) { CpuUseKernel(&modMixKernel, kernel); }
