// Benchmarks of the player against libxmp, in one run: both render the same modules, 1024
// frames of 48000 Hz 16-bit stereo per iteration (libxmp with linear interpolation), and the
// program ends with a table of the two times and their ratio per module, from the best
// repetition of each (the machine is shared; the best run is the least disturbed one).
//
// The modules: the program's own music (12 channels), the two XM files of Debian's solarwolf
// package (8 channels; fetched into the build tree by bench/fetch_solarwolf.sh, skipped when
// absent) and the arrangements of 4, 22 and 32 channels in bench/modules, made by
// bench/compose_bench_modules.py. A load benchmark reports the heap a loaded module takes.
//
// By default every benchmark runs 5 repetitions, randomly interleaved; flags given on the
// command line (--benchmark_repetitions, --benchmark_filter...) take precedence.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/best_times.h"
#include "platform/platform.h"
#include "player/control.h"
#include "player/mix_run.h"
#include "player/model.h"
#include "player/render.h"

namespace {

struct BenchModule {
  const char* name;
  std::string path;
  std::vector<uint8_t> bytes;  // empty: the file is missing
  int channels = 0;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

std::vector<BenchModule>& Modules() {
  static std::vector<BenchModule> modules = [] {
    const std::string source = ORVENNE_SOURCE_DIR, fetched = BENCH_FETCHED_DIR;
    std::vector<BenchModule> list = {
        {"bench4", source + "/bench/modules/bench4.xm", {}},
        {"arg", fetched + "/arg.xm", {}},
        {"aster2_sw", fetched + "/aster2_sw.xm", {}},
        {"music", source + "/res/music.xm", {}},
        {"bench22", source + "/bench/modules/bench22.xm", {}},
        {"bench32", source + "/bench/modules/bench32.xm", {}},
    };
    for (BenchModule& m : list) {
      m.bytes = ReadFile(m.path);
      // The channel count: a little-endian 16-bit field at offset 68 of the XM header.
      if (m.bytes.size() > 69) m.channels = m.bytes[68] | m.bytes[69] << 8;
    }
    return list;
  }();
  return modules;
}

// The "realtime" counter of a render benchmark: seconds of music rendered per second, one
// block an iteration.
void ReportRealtime(benchmark::State& state) {
  state.counters["realtime"] = benchmark::Counter(
      (double)state.iterations() * MOD_BLOCK_FRAMES / MOD_SAMPLE_RATE, benchmark::Counter::kIsRate);
}

void ModBenchRender(benchmark::State& state, const BenchModule* module) {
  if (!ModLoadFromMemory(module->bytes.data(), (DWORD)module->bytes.size())) {
    state.SkipWithError("the module did not load");
    return;
  }
  for (auto _ : state) {
    ModRenderBlock();
    benchmark::DoNotOptimize(modPlayer.waveBuffer[0]);
  }
  ReportRealtime(state);
  ModStop();
}

void XmpBenchRender(benchmark::State& state, const BenchModule* module) {
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, module->bytes.data(), (long)module->bytes.size()) != 0) {
    xmp_free_context(context);
    state.SkipWithError("libxmp did not load the module");
    return;
  }
  xmp_start_player(context, MOD_SAMPLE_RATE, 0);
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  static int16_t buffer[MOD_BLOCK_FRAMES * 2];
  for (auto _ : state) {
    xmp_play_buffer(context, buffer, sizeof buffer, 0);
    benchmark::DoNotOptimize(buffer[0]);
  }
  ReportRealtime(state);
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
}

// Loads the module again and again; reports the heap bytes and blocks it holds once loaded.
void ModBenchLoad(benchmark::State& state, const BenchModule* module) {
  for (auto _ : state) {
    if (!ModLoadFromMemory(module->bytes.data(), (DWORD)module->bytes.size())) {
      state.SkipWithError("the module did not load");
      return;
    }
  }
  state.counters["heap_bytes"] = (double)PlatHeapLiveBytes(modPlayer.heap);
  state.counters["heap_blocks"] = (double)PlatHeapLiveBlocks(modPlayer.heap);
  state.counters["file_bytes"] = (double)module->bytes.size();
  ModStop();
}

// The console output, then a table of the best CPU time per block of each engine and their
// ratio for every module rendered by both.
class RatioReporter : public BenchBestTimes {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %8s %14s %14s %8s\n", "module", "channels", "orvenne us", "libxmp us", "ratio");
    for (const BenchModule& m : Modules()) {
      double ours = Best(std::string("render/orvenne/") + m.name);
      double theirs = Best(std::string("render/libxmp/") + m.name);
      if (ours == 0 || theirs == 0) continue;
      std::printf("%-10s %8d %14.2f %14.2f %8.2f\n", m.name, m.channels, ours, theirs, theirs / ours);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults first, so that the same flags on the command line override them.
  std::vector<char*> args = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string minTime = "--benchmark_min_time=0.2";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  args.push_back(minTime.data());
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  int count = (int)args.size();

  for (const BenchModule& m : Modules()) {
    if (m.bytes.empty()) {
      std::fprintf(stderr, "player_bench: %s is missing; skipped\n", m.path.c_str());
      continue;
    }
    benchmark::RegisterBenchmark((std::string("render/orvenne/") + m.name).c_str(), ModBenchRender, &m)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("render/libxmp/") + m.name).c_str(), XmpBenchRender, &m)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("load/orvenne/") + m.name).c_str(), ModBenchLoad, &m)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // The kernels ours runs with, from the player's tables (ORVENNE_DISABLE_CPU_FEATURES
  // chooses narrower ones).
  const char* mixKernel = "?";
  for (const ModMixKernel& kernel : ModMixKernels()) {
    if (kernel.use == ModMixKernelInUse()) mixKernel = kernel.name;
  }
  const char* convertKernel = "?";
  for (const ModConvertKernel& kernel : ModConvertKernels()) {
    if (kernel.use == ModConvertKernelInUse()) convertKernel = kernel.name;
  }
  std::printf("orvenne kernels: mix %s, block conversion %s\n", mixKernel, convertKernel);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
