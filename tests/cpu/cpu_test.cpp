// The feature switch: its names and lists, and the choice of a kernel from a table.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "cpu/cpu.h"

namespace {

TEST(CpuParseDisabled, ReadsNamesListsAndAll) {
  struct Case {
    const char* text;
    uint32_t disabled;
    bool known;
  };
  const Case cases[] = {
      {"", 0, true},
      {"avx512", CPU_AVX512, true},
      {"avx512,avx2", CPU_AVX512 | CPU_AVX2, true},
      {"bmi2", CPU_BMI2, true},
      {"ssse3, sse4.1 ,avx2", CPU_SSSE3 | CPU_SSE41 | CPU_AVX2, true},
      {"avx512,avx2,sse4.1,ssse3,sse2,bmi2", CPU_ALL_FEATURES, true},
      {"all", CPU_ALL_FEATURES, true},
      {",,avx2,", CPU_AVX2, true},
      {"avx", 0, false},             // a prefix is not a name
      {"avx2x", 0, false},
      {"sse41,avx2", CPU_AVX2, false},  // the known names still count
      {"AVX2", 0, false},
  };
  for (const Case& c : cases) {
    uint32_t disabled = 0xDEAD;
    EXPECT_EQ(CpuParseDisabled(c.text, &disabled), c.known) << '"' << c.text << '"';
    EXPECT_EQ(disabled, c.disabled) << '"' << c.text << '"';
  }
}

// The switch of this run turns off what it names, and nothing the processor lacks is on.
TEST(CpuFeatures, AreTheProcessorsLessTheSwitch) {
  uint32_t disabled = 0;
  const char* text = std::getenv("ORVENNE_DISABLE_CPU_FEATURES");
  if (text) CpuParseDisabled(text, &disabled);
  EXPECT_EQ(CpuFeatures(), CpuFeaturesOfProcessor() & ~disabled);
#if !defined(__x86_64__) && !defined(__i386__)
  EXPECT_EQ(CpuFeaturesOfProcessor(), 0u);
#endif
}

TEST(CpuChooseKernel, TakesTheFirstEntryWhoseFeaturesAreOn) {
  const uint32_t on = CpuFeatures();
  const std::array<CpuKernel<int>, 5> table = {{
      {"everything", CPU_ALL_FEATURES, 1},
      {"avx512", CPU_AVX512, 2},
      {"avx2", CPU_AVX2 | CPU_SSE41, 3},
      {"ssse3", CPU_SSSE3, 4},
      {"plain", 0, 5},
  }};
  int want = 5;
  for (const auto& kernel : table) {
    if ((kernel.needs & on) == kernel.needs) {
      want = kernel.use;
      break;
    }
  }
  EXPECT_EQ(CpuChooseKernel(std::span<const CpuKernel<int>>(table)).use, want);
  EXPECT_TRUE(CpuCanRun(table.back()));
}

}  // namespace
