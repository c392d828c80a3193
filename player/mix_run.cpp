// The plain mix run and the table of kernels.
#include "player/mix_run.h"

namespace {

int32_t ModWrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

#if defined(__GNUC__) && !defined(__clang__)
#define MOD_SCALAR_ONLY __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define MOD_SCALAR_ONLY
#endif

// Each side's gain from the interpolated value v at volume c:
// ((v * c >> 5) + 1 if negative) >> 1, which is (v * c + 32 if negative) >> 6. `rounding`
// is that 32 or 0, the same for both sides when neither volume is negative.
inline int32_t ModShare(int64_t v, int64_t c, int64_t rounding) { return (int32_t)((v * c + rounding) >> 6); }

// The sample at the 32.32 position, interpolated linearly, with 5 extra bits.
inline int64_t ModMixValue(const int16_t* data, uint64_t position) {
  int64_t s0 = data[position >> 32], s1 = data[(position >> 32) + 1];
  return 32 * s0 + (((s1 - s0) * ((uint32_t)position >> 1)) >> 26);
}

// The frames of a run at any volumes, one at a time: each side's term follows the signs of
// v and its volume (a product with a zero factor takes 32 and still rounds to 0). The
// position moves as one 64-bit sum, whose high half indexes the data as it is: a run never
// leaves its sample. The model of every other form.
MOD_SCALAR_ONLY void ModMixRamp(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  uint64_t position = run->position;
  const uint64_t delta = run->delta;
  int32_t left = run->left, right = run->right;
  const int32_t leftStep = run->leftStep, rightStep = run->rightStep;
#pragma GCC unroll 2
  for (int32_t* end = out + 2 * frames; out != end; out += 2) {
    int64_t v = ModMixValue(data, position);
    out[0] = ModWrapAdd(out[0], ModShare(v, left, ((v ^ left) >> 63) & 32));
    out[1] = ModWrapAdd(out[1], ModShare(v, right, ((v ^ right) >> 63) & 32));
    left = ModWrapAdd(left, leftStep);
    right = ModWrapAdd(right, rightStep);
    position += delta;
  }
  run->position = position;
  run->left = left;
  run->right = right;
}

// A steady run's shares, one form for each set of sides. The volumes stay put and neither
// is negative, so a product is negative exactly when v is and the rounding is the same for
// both sides.
template <ModMixSides Sides>
struct ModMixShares {
  int64_t left, right;
  explicit ModMixShares(const ModMixRun* run) : left(run->left), right(run->right) {}
  void Add(int64_t v, int32_t* frame) const {
    int64_t rounding = (v >> 63) & 32;
    int32_t l = ModShare(v, left, rounding);
    if (Sides != MOD_SIDES_RIGHT) frame[0] = ModWrapAdd(frame[0], l);
    if (Sides == MOD_SIDES_SAME) frame[1] = ModWrapAdd(frame[1], l);
    if (Sides == MOD_SIDES_BOTH || Sides == MOD_SIDES_RIGHT) {
      frame[1] = ModWrapAdd(frame[1], ModShare(v, right, rounding));
    }
  }
};

// The shares at volumes on the grid (ModMixOnGrid): v * t exactly, below 2^30 in size.
// Both sides come out of one product,
// v * (tl + 2^32 tr): its low half is the left share, and its high half, once the low half
// is lifted by 2^31 to keep its sign from borrowing, the right one.
template <ModMixSides Sides>
struct ModMixGridShares {
  int64_t packed;  // t of the one side or of both, or tl + 2^32 tr
  explicit ModMixGridShares(const ModMixRun* run)
      : packed(Sides == MOD_SIDES_BOTH    ? (run->left >> 6) + ((int64_t)(run->right >> 6) << 32)
               : Sides == MOD_SIDES_RIGHT ? run->right >> 6
                                          : run->left >> 6) {}
  void Add(int64_t v, int32_t* frame) const {
    int64_t product = v * packed;
    if (Sides != MOD_SIDES_RIGHT) frame[0] = ModWrapAdd(frame[0], (int32_t)product);
    if (Sides == MOD_SIDES_SAME || Sides == MOD_SIDES_RIGHT) frame[1] = ModWrapAdd(frame[1], (int32_t)product);
    if (Sides == MOD_SIDES_BOTH) frame[1] = ModWrapAdd(frame[1], (int32_t)((product + (1ll << 31)) >> 32));
  }
};

// The frames of a steady run. GCC would pair the two sides' adds into vector code that
// costs more than it saves here.
template <class Shares>
MOD_SCALAR_ONLY void ModMixSteady(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  const Shares shares(run);
  uint64_t position = run->position;
  const uint64_t delta = run->delta;
  // Two frames a round: one loop test for both, and each frame's work overlaps the other's.
#pragma GCC unroll 2
  for (int32_t* end = out + 2 * frames; out != end; out += 2) {
    shares.Add(ModMixValue(data, position), out);
    position += delta;
  }
  run->position = position;
}

template <template <ModMixSides> class Shares>
constexpr ModMixRunFn MOD_PLAIN_FORMS[MOD_SIDES_FORMS] = {
    ModMixSteady<Shares<MOD_SIDES_BOTH>>, ModMixSteady<Shares<MOD_SIDES_SAME>>, ModMixSteady<Shares<MOD_SIDES_LEFT>>,
    ModMixSteady<Shares<MOD_SIDES_RIGHT>>};

}  // namespace

void ModMixRunPlain(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  if (run->leftStep == 0 && run->rightStep == 0 && run->left >= 0 && run->right >= 0) {
    const ModMixRunFn* forms = ModMixOnGrid(run->left) && ModMixOnGrid(run->right) ? MOD_PLAIN_FORMS<ModMixGridShares>
                                                                                    : MOD_PLAIN_FORMS<ModMixShares>;
    forms[ModMixSidesOf(run->left, run->right)](data, run, out, frames);
  } else {
    ModMixRamp(data, run, out, frames);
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
