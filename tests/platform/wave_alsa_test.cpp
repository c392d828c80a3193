// The ALSA device on its own, against ALSA's own "null" and "file" PCMs (no sound card or
// server needed): the looping buffer reaches the PCM whole and in order, positions never go
// back, a reset drops what is queued at once, and a PCM that can't be opened is said in one
// line of ours with nothing of ALSA's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win32.h"

namespace {

const DWORD BUFFER_BYTES = 65536;
const WAVEFORMATEX FORMAT = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};

struct AlsaFixture : ::testing::Test {
  HWAVEOUT device = nullptr;
  std::vector<char> buffer = std::vector<char>(BUFFER_BYTES);
  WAVEHDR header{};
  std::string path = ::testing::TempDir() + "wave_alsa_test.raw";

  void SetUp() override {
    PlatWaveSelectDevice(PLAT_WAVE_ALSA);
    for (DWORD i = 0; i < BUFFER_BYTES; ++i) buffer[i] = (char)(i * 13 + i / 4096);
  }
  void TearDown() override {
    if (device) Close();
    PlatWaveSelectAlsaPcm(nullptr);
    PlatWaveSelectDevice(PLAT_WAVE_VIRTUAL);
    std::remove(path.c_str());
  }
  void Open(const std::string& pcm) {
    PlatWaveSelectAlsaPcm(pcm.c_str());
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &FORMAT, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  }
  void Play(DWORD loops) {
    header.lpData = buffer.data();
    header.dwBufferLength = BUFFER_BYTES;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = loops;
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  }
  void Close() {
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    device = nullptr;
  }
  DWORD Position() {
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    return time.u.cb;
  }
  // Positions, asked for until they reach `bytes` (or for ten seconds at most).
  std::vector<DWORD> PositionsUpTo(DWORD bytes) {
    std::vector<DWORD> seen{Position()};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.back() < bytes && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      seen.push_back(Position());
    }
    return seen;
  }
  std::vector<char> FileBytes() {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string FilePcm() { return "file:'" + path + "',raw"; }
};

TEST_F(AlsaFixture, LoopingBufferReachesThePcmWholeAndInOrder) {
  Open(FilePcm());
  Play(5);
  std::vector<DWORD> seen = PositionsUpTo(5 * BUFFER_BYTES);
  EXPECT_EQ(seen.back(), 5 * BUFFER_BYTES);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  Close();
  std::vector<char> file = FileBytes();
  ASSERT_EQ(file.size(), 5 * BUFFER_BYTES);
  for (DWORD i = 0; i < file.size(); ++i) ASSERT_EQ(file[i], buffer[i % BUFFER_BYTES]) << i;
}

TEST_F(AlsaFixture, PositionsNeverGoBackWhileTheBufferLoops) {
  Open("null");
  Play(0xFFFFFFFF);
  std::vector<DWORD> seen = PositionsUpTo(40 * BUFFER_BYTES);
  EXPECT_GE(seen.back(), 40 * BUFFER_BYTES);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back() % 4, 0u);
  Close();
}

// A reset while the buffer loops stops the writer and drops what is queued: nothing more
// reaches the PCM, and the device closes at once.
TEST_F(AlsaFixture, ResetWhilePlayingStopsAtOnceAndCloses) {
  Open(FilePcm());
  Play(0xFFFFFFFF);
  PositionsUpTo(3 * BUFFER_BYTES);
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  uintmax_t atReset = std::filesystem::file_size(path);
  EXPECT_GE(atReset, 3u * BUFFER_BYTES);
  EXPECT_EQ(atReset % 4, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(std::filesystem::file_size(path), atReset);
  Close();
}

// The writer runs at the sound threads' raised nice value, which root is always allowed.
TEST_F(AlsaFixture, TheWriterRunsAtARaisedNiceValue) {
  if (geteuid() != 0) GTEST_SKIP() << "a raised nice value needs root or a nice limit";
  Open("null");
  Play(0xFFFFFFFF);
  PositionsUpTo(BUFFER_BYTES);
  int writers = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "wave writer") continue;
    ++writers;
    id_t tid = (id_t)std::stoul(task.path().filename().string());
    EXPECT_EQ(getpriority(PRIO_PROCESS, tid), -10);
  }
  EXPECT_EQ(writers, 1);
  Close();
}

TEST(AlsaOpen, APcmThatCannotBeOpenedIsSaidInOneLineOfOurOwn) {
  PlatWaveSelectDevice(PLAT_WAVE_ALSA);
  PlatWaveSelectAlsaPcm("hw:99");  // no such card
  HWAVEOUT device = (HWAVEOUT)(UINT_PTR)1;
  ::testing::internal::CaptureStderr();
  MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &FORMAT, 0, 0, CALLBACK_NULL);
  std::string said = ::testing::internal::GetCapturedStderr();
  PlatWaveSelectAlsaPcm(nullptr);
  PlatWaveSelectDevice(PLAT_WAVE_VIRTUAL);
  EXPECT_EQ(result, (MMRESULT)MMSYSERR_NODRIVER);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("\"hw:99\""), std::string::npos) << said;
  EXPECT_NE(said.find("running without music"), std::string::npos) << said;
}

}  // namespace
