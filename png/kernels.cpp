// The table of the forms of the row work and the inflater's fast loop, and the one the
// decoder runs.
#include <atomic>

#include "png/pipeline.h"

namespace {

constexpr PngKernel PNG_KERNELS[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"ssse3+bmi2", CPU_SSSE3 | CPU_BMI2, {PngReconstructRowSsse3, PngConverterSsse3, PngInflateFastBmi2}},
    {"ssse3", CPU_SSSE3, {PngReconstructRowSsse3, PngConverterSsse3, PngInflateFastPlain}},
#endif
    {"plain", 0, {PngReconstructRowPlain, PngPlainConverter, PngInflateFastPlain}},
};

std::atomic<const PngKernels*> pngKernelsAsked{nullptr};

}  // namespace

std::span<const PngKernel> PngKernelTable(void) { return PNG_KERNELS; }

const PngKernels& PngKernelsInUse(void) {
  static const PngKernels& chosen = CpuChooseKernel(PngKernelTable()).use;
  const PngKernels* asked = pngKernelsAsked.load(std::memory_order_relaxed);
  return asked ? *asked : chosen;
}

void PngUseKernels(const PngKernels* kernels) { pngKernelsAsked.store(kernels, std::memory_order_relaxed); }
