// The processor's features from cpuid (through the compiler's builtins, which also check
// that the system saves the wide registers), less the switch's, asked once.
#include "cpu/cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct CpuFeatureName {
  const char* name;
  uint32_t features;
};

constexpr CpuFeatureName CPU_FEATURE_NAMES[] = {
    {"sse2", CPU_SSE2}, {"ssse3", CPU_SSSE3}, {"sse4.1", CPU_SSE41}, {"avx2", CPU_AVX2}, {"avx512", CPU_AVX512},
    {"bmi2", CPU_BMI2}, {"all", CPU_ALL_FEATURES},
};

// Matches the whole name, first by length and then by bytes, so "sse4" does not match "sse4.1".
// Every entry has at least one bit set, so the 0 returned for an unknown name also tells the
// caller the name is unknown.
uint32_t CpuFeatureNamed(const char* name, size_t length) {
  for (const CpuFeatureName& entry : CPU_FEATURE_NAMES) {
    if (std::strlen(entry.name) == length && std::strncmp(entry.name, name, length) == 0) return entry.features;
  }
  return 0;
}

// An unset variable disables nothing. When a name is unknown, the warning is printed but the names
// that were known still take effect, because CpuParseDisabled leaves them in `disabled`.
uint32_t CpuFeaturesAfterSwitch(void) {
  const char* text = std::getenv("ORVENNE_DISABLE_CPU_FEATURES");
  uint32_t disabled = 0;
  if (text && !CpuParseDisabled(text, &disabled)) {
    std::fprintf(stderr, "orvenne: ORVENNE_DISABLE_CPU_FEATURES=\"%s\" names an unknown feature; known: "
                         "sse2, ssse3, sse4.1, avx2, avx512, bmi2, all\n", text);
  }
  return CpuFeaturesOfProcessor() & ~disabled;
}

}  // namespace

uint32_t CpuFeaturesOfProcessor(void) {
#if defined(__x86_64__) || defined(__i386__)
  // Initialises the data that __builtin_cpu_supports reads. This matters when the call runs before
  // the runtime's own initialisation, for example from a static initializer.
  __builtin_cpu_init();
  uint32_t features = 0;
  if (__builtin_cpu_supports("sse2")) features |= CPU_SSE2;
  if (__builtin_cpu_supports("ssse3")) features |= CPU_SSSE3;
  if (__builtin_cpu_supports("sse4.1")) features |= CPU_SSE41;
  if (__builtin_cpu_supports("avx2")) features |= CPU_AVX2;
  // CPU_AVX512 is set only when both the F and BW parts are present.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) features |= CPU_AVX512;
  if (__builtin_cpu_supports("bmi2")) features |= CPU_BMI2;
  return features;
#else
  return 0;
#endif
}

uint32_t CpuFeatures(void) {
  // The function-local static runs the switch and cpuid once, under the language's thread-safe
  // initialisation. Changing the variable after the first call has no effect.
  static const uint32_t features = CpuFeaturesAfterSwitch();
  return features;
}

bool CpuParseDisabled(const char* text, uint32_t* disabled) {
  bool known = true;
  *disabled = 0;
  while (*text) {
    // Measures the name up to the next comma or the end. For "avx2, bmi2", the first length is 4.
    // The second piece, " bmi2", has length 5 and trims to "bmi2".
    size_t length = std::strcspn(text, ",");
    // Spaces around a name are allowed, an empty name is skipped.
    const char* name = text;
    size_t nameLength = length;
    while (nameLength > 0 && *name == ' ') name++, nameLength--;
    while (nameLength > 0 && name[nameLength - 1] == ' ') nameLength--;
    if (nameLength > 0) {
      uint32_t features = CpuFeatureNamed(name, nameLength);
      // An unknown name marks the result false, but the loop goes on, so the names after it are
      // still turned off.
      if (features == 0) known = false;
      *disabled |= features;
    }
    text += length;
    // Skips the comma. A trailing comma leaves an empty text that ends the loop, and ",," yields
    // an empty name that is skipped.
    if (*text == ',') text++;
  }
  return known;
}
