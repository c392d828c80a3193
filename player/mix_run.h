// Mix runs: the mixer's inner loop. A run adds `frames` frames of one voice into the mix
// buffer, all within one stretch of the sample that holds no loop boundary, so it only
// counts frames: the position moves by a fixed delta per frame (the step, or its negative
// going backward, in 32.32 fixed point that wraps like the 64-bit sum) and each side's
// applied volume by a fixed ramp step (0 when no ramp runs).
//
// Every frame: v = 32 * s0 + ((s1 - s0) * (frac >> 1)) >> 26, the sample interpolated at the
// position with 5 extra bits, and each side gains ((v * volume >> 5) + 1 if negative) >> 1.
// The plain kernel does exactly that, one frame at a time; the wide kernels give the same
// sums bit for bit. ModMixKernels lists them all; the mixer runs the one chosen from it.
#pragma once

#include <cstdint>
#include <span>

#include "cpu/cpu.h"

struct ModMixRun {
  uint64_t position;  // 32.32: sample index above, fraction below
  uint64_t delta;     // added to position after every frame
  int32_t left;       // applied volumes, times 64
  int32_t right;
  int32_t leftStep;   // added to the volumes after every frame
  int32_t rightStep;
  uint32_t readable;  // values readable at data: every index from 0 to readable - 1
};

// Adds `frames` frames into `out` (left, right, left, right...) and leaves `run` as it stands
// after them. `data` holds every sample the positions reach, and the one after each; the
// wide kernels may read further ahead, up to `readable` values, never beyond.
using ModMixRunFn = void (*)(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames);

// One frame at a time, in 64-bit products: the model of the others, and the portable path.
void ModMixRunPlain(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames);

#if defined(__x86_64__) || defined(__i386__)
// Sixteen, eight or four frames at a time, in 16-bit products wherever the volumes allow it.
void ModMixRunAvx512(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames);
void ModMixRunAvx2(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames);
void ModMixRunSse41(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames);
void ModMixRunSse2(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames);
#endif

using ModMixKernel = CpuKernel<ModMixRunFn>;

// Every mix kernel of this build, widest first, the plain one last.
std::span<const ModMixKernel> ModMixKernels(void);

// The kernel the mixer runs: the first of ModMixKernels the processor runs, chosen once,
// unless ModUseMixKernel named another.
ModMixRunFn ModMixKernelInUse(void);

// Makes the mixer run `kernel` (an entry of ModMixKernels the processor runs), or with null the chosen one again:
// for the tests and benchmarks that compare the kernels over whole songs.
void ModUseMixKernel(const ModMixKernel* kernel);

// The applied volume `frame` frames into a run that starts at `volume` and steps by `step`,
// wrapping in 32 bits like the plain kernel's running sum.
inline int32_t ModMixRunVolumeAt(int32_t volume, int32_t step, uint32_t frame) {
  return (int32_t)((uint32_t)volume + (uint32_t)step * frame);
}

// The sides a steady run adds to: each at its own volume, both at one volume (a centred
// voice), or one side alone (a voice panned hard to the other side, whose share there is 0).
// The kernels keep a form of their steady loop for each, indexed by ModMixSidesOf.
enum ModMixSides : uint8_t { MOD_SIDES_BOTH, MOD_SIDES_SAME, MOD_SIDES_LEFT, MOD_SIDES_RIGHT, MOD_SIDES_FORMS };

inline ModMixSides ModMixSidesOf(int32_t left, int32_t right) {
  // [left == right][left == 0][right == 0]; both 0 adds nothing, as one volume for both.
  constexpr ModMixSides sides[2][2][2] = {{{MOD_SIDES_BOTH, MOD_SIDES_LEFT}, {MOD_SIDES_RIGHT, MOD_SIDES_BOTH}},
                                          {{MOD_SIDES_SAME, MOD_SIDES_BOTH}, {MOD_SIDES_BOTH, MOD_SIDES_SAME}}};
  return sides[left == right][left == 0][right == 0];
}

// Steady volumes on the grid of whole multiples of 64, where the engine's volumes settle
// (its targets times 64, below 2^14): at c = 64t a share needs no rounding term and is v * t
// exactly. Below 2^15 a volume also fits the wide kernels' signed 16-bit halves.
inline bool ModMixOnGrid(int32_t volume) { return volume % 64 == 0 && (uint32_t)volume < (1u << 15); }

// Moves `run` on by `frames` frames without mixing them: where a wide kernel leaves the run
// after its passes, for the plain kernel to mix the rest.
inline void ModMixRunSkip(ModMixRun* run, uint32_t frames) {
  run->position += frames * run->delta;
  run->left = ModMixRunVolumeAt(run->left, run->leftStep, frames);
  run->right = ModMixRunVolumeAt(run->right, run->rightStep, frames);
}
