// Whole songs through every kernel the processor runs: the program's own music, the fuzz
// seed songs and the fixture songs render to the same bytes with each wide mix kernel and
// each wide block conversion as with the plain ones, from their first block to the end of
// their first pass.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/player/engine_support.h"
#include "tests/player/fixture_songs.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The song's output until it first goes back to its restart position, at most five minutes.
std::vector<uint8_t> RenderFirstPass(const std::vector<uint8_t>& file, const ModMixKernel* mix,
                                     const ModConvertKernel* convert) {
  ModUseMixKernel(mix);
  ModUseConvertKernel(convert);
  std::vector<uint8_t> out;
  EXPECT_TRUE(ModLoadFromMemory(file.data(), (DWORD)file.size()));
  while (modSong.songLoops == 0 && out.size() < 48000u * 4 * 300) {
    ModRenderBlock();
    uint32_t block = (modPlayer.nextBlock + MOD_BLOCK_COUNT - 1) % MOD_BLOCK_COUNT;
    const uint8_t* bytes = modPlayer.waveBuffer + block * MOD_BLOCK_BYTES;
    out.insert(out.end(), bytes, bytes + MOD_BLOCK_BYTES);
  }
  ModStop();
  ModUseMixKernel(nullptr);
  ModUseConvertKernel(nullptr);
  return out;
}

TEST(EveryKernel, RendersWholeSongsAsThePlainKernels) {
  struct Song {
    std::string name;
    std::vector<uint8_t> file;
  };
  std::vector<Song> songs = {
      {"res/music.xm", ReadFile(ORVENNE_SOURCE_DIR "/res/music.xm")},
      {"engine song", XmWrite(EngineSong())},
      {"fixture song of 6 channels", XmWrite(XmFixtureSong(6))},
  };
  for (const char* seed : {"amiga3.xm", "effects.xm", "fixture4.xm"}) {
    songs.push_back({seed, ReadFile(std::string(ORVENNE_SOURCE_DIR "/tests/player/player_fuzz_seeds/") + seed)});
  }
  const ModMixKernel* plainMix = &ModMixKernels().back();
  const ModConvertKernel* plainConvert = &ModConvertKernels().back();
  // Each wide kernel beside the plain one of the other stage, so a difference names its kernel.
  struct Setting {
    const char* name;
    const ModMixKernel* mix;
    const ModConvertKernel* convert;
  };
  std::vector<Setting> settings;
  for (const ModMixKernel& kernel : ModMixKernels()) {
    if (CpuCanRun(kernel) && &kernel != plainMix) settings.push_back({kernel.name, &kernel, plainConvert});
  }
  for (const ModConvertKernel& kernel : ModConvertKernels()) {
    if (CpuCanRun(kernel) && &kernel != plainConvert) settings.push_back({kernel.name, plainMix, &kernel});
  }
  if (settings.empty()) GTEST_SKIP() << "this processor runs the plain kernels only";
  for (const Song& song : songs) {
    std::vector<uint8_t> plain = RenderFirstPass(song.file, plainMix, plainConvert);
    ASSERT_GT(plain.size(), 0u) << song.name;
    for (const Setting& setting : settings) {
      std::vector<uint8_t> wide = RenderFirstPass(song.file, setting.mix, setting.convert);
      EXPECT_TRUE(wide == plain) << song.name << " with the " << setting.name << " kernel";
    }
  }
}

}  // namespace
