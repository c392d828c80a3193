// The processor's instruction sets, asked once. ORVENNE_PLAIN_CODE (any value) in the
// environment turns the wide paths off, so that the tests can run the plain ones on any
// machine.
#include "player/cpu.h"

#include <cstdlib>

namespace {

bool ModPlainCodeAsked(void) { return std::getenv("ORVENNE_PLAIN_CODE") != nullptr; }

}  // namespace

bool ModCpuHasAvx2(void) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && !ModPlainCodeAsked();
  return avx2;
#else
  return false;
#endif
}

bool ModCpuHasAvx512(void) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx512 = __builtin_cpu_supports("avx512f") && !ModPlainCodeAsked();
  return avx512;
#else
  return false;
#endif
}
