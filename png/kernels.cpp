// The table of the row work's forms and the one the decoder runs.
#include "png/pipeline.h"

namespace {

constexpr PngKernel PNG_KERNELS[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"ssse3", CPU_SSSE3, {PngReconstructRowSsse3, PngConverterSsse3}},
#endif
    {"plain", 0, {PngReconstructRowPlain, PngPlainConverter}},
};

}  // namespace

std::span<const PngKernel> PngKernelTable(void) { return PNG_KERNELS; }

namespace {
CpuKernelSlot<PngKernels> pngKernels{PngKernelTable};
}  // namespace

const PngKernels& PngKernelsInUse(void) { return CpuKernelInUse(&pngKernels).use; }

void PngUseKernels(const PngKernel* kernel) { CpuUseKernel(&pngKernels, kernel); }
