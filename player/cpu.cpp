// The processor's instruction sets, asked once.
#include "player/cpu.h"

bool ModCpuHasAvx2(void) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}
