// What the processor offers beyond the build's baseline, asked once. The wide code paths of
// the player are compiled for their instruction set whatever the baseline, and run only
// where this says the processor has it; elsewhere (and in non-x86 builds) the plain paths run.
// The environment variable ORVENNE_PLAIN_CODE makes it say no, for the tests of the plain paths.
#pragma once

// True when the processor runs AVX2 code (always false outside x86).
bool ModCpuHasAvx2(void);

// True when the processor runs AVX-512F code (always false outside x86).
bool ModCpuHasAvx512(void);
