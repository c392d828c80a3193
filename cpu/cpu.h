// What the processor offers beyond the build's baseline, asked once for the whole program,
// and the choice of a kernel from a table by it.
//
// Every engine that has faster forms of an operation lists them in one table, widest
// first and the plain form last; the code, its tests and its benchmarks all read that table.
// The environment variable ORVENNE_DISABLE_CPU_FEATURES turns features off for the whole
// run: a comma-separated list of sse2, ssse3, sse4.1, avx2, avx512 and bmi2, or `all`. Each name turns
// off that feature alone, so that every narrower path can be timed and tested on a wide
// machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

enum CpuFeature : uint32_t {
  CPU_SSSE3 = 1u << 0,
  CPU_SSE41 = 1u << 1,
  CPU_AVX2 = 1u << 2,
  CPU_AVX512 = 1u << 3,  // AVX-512F with BW (16-bit lanes)
  CPU_SSE2 = 1u << 4,    // in every x86-64, yet a feature here, so that the switch reaches the plain path
  CPU_BMI2 = 1u << 5,    // shifts by a register without the count register, bzhi
  CPU_ALL_FEATURES = CPU_SSE2 | CPU_SSSE3 | CPU_SSE41 | CPU_AVX2 | CPU_AVX512 | CPU_BMI2,
};

// The features the processor has (0 outside x86), less those the switch turns off. Read
// once, on first use.
uint32_t CpuFeatures(void);

// The features the processor has, switch or not.
uint32_t CpuFeaturesOfProcessor(void);

// Reads a switch value into the set of features it turns off. Returns false, leaving
// `disabled` holding the names it did know, when a name is not one of the above.
bool CpuParseDisabled(const char* text, uint32_t* disabled);

// One form of an operation: its name in test and benchmark output, the features it needs,
// and what the engine calls (a function or a record of functions).
template <typename T>
struct CpuKernel {
  const char* name;
  uint32_t needs;
  T use;
};

// True when every feature `kernel` needs is on.
template <typename T>
bool CpuCanRun(const CpuKernel<T>& kernel) {
  return (kernel.needs & ~CpuFeatures()) == 0;
}

// The first kernel of `table` whose features are all on. The table's last entry needs
// nothing, so there is always one.
template <typename T>
const CpuKernel<T>& CpuChooseKernel(std::span<const CpuKernel<T>> table) {
  for (const CpuKernel<T>& kernel : table) {
    if (CpuCanRun(kernel)) return kernel;
  }
  return table.back();
}

// An engine's kernel in use: the one CpuChooseKernel takes from its table, chosen at the
// first call, unless a test or benchmark asked for another entry of the table.
template <typename T>
struct CpuKernelSlot {
  std::span<const CpuKernel<T>> (*table)(void);
  std::atomic<const CpuKernel<T>*> chosen{nullptr};
  std::atomic<const CpuKernel<T>*> asked{nullptr};
};

template <typename T>
const CpuKernel<T>& CpuKernelInUse(CpuKernelSlot<T>* slot) {
  if (const CpuKernel<T>* asked = slot->asked.load(std::memory_order_relaxed)) return *asked;
  const CpuKernel<T>* chosen = slot->chosen.load(std::memory_order_relaxed);
  if (!chosen) {
    // Every thread that gets here chooses the same entry, so the race is harmless.
    chosen = &CpuChooseKernel(slot->table());
    slot->chosen.store(chosen, std::memory_order_relaxed);
  }
  return *chosen;
}

// Makes the engine run `kernel`, an entry of its table, or with null the chosen one again.
template <typename T>
void CpuUseKernel(CpuKernelSlot<T>* slot, const CpuKernel<T>* kernel) {
  slot->asked.store(kernel, std::memory_order_relaxed);
}
