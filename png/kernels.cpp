// The table of the forms of the row work, the inflater's fast loop and its stored copy,
// and the one the decoder runs.
#include "png/pipeline.h"

namespace {

constexpr PngKernel PNG_KERNELS[] = {
#if defined(__x86_64__) || defined(__i386__)
    {"ssse3+bmi2", CPU_SSSE3 | CPU_BMI2, {PngReconstructRowSsse3, PngConverterSsse3, PngInflateFastBmi2, PngCopyStoredSsse3}},
    {"ssse3", CPU_SSSE3, {PngReconstructRowSsse3, PngConverterSsse3, PngInflateFastPlain, PngCopyStoredSsse3}},
#endif
    {"plain", 0, {PngReconstructRowPlain, PngPlainConverter, PngInflateFastPlain, PngCopyStoredPlain}},
};

}  // namespace

std::span<const PngKernel> PngKernelTable(void) { return PNG_KERNELS; }

namespace {
CpuKernelSlot<PngKernels> pngKernels{PngKernelTable};
}  // namespace

const PngKernels& PngKernelsInUse(void) { return CpuKernelInUse(&pngKernels).use; }

void PngUseKernels(const PngKernel* kernel) { CpuUseKernel(&pngKernels, kernel); }
