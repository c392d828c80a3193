// The ALSA device on its own, against ALSA's own "null" and "file" PCMs (no sound card or
// server needed): the looping buffer reaches the PCM whole and in order, queued blocks reach
// it once each and nothing else while the caller is late, positions never go back, a reset
// drops what is queued at once, and a PCM that can't be opened is said in one line of ours
// with nothing of ALSA's and tried again until it opens.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// A buffer's flags, read as a caller reads them while the writer thread may set WHDR_DONE.
DWORD FlagsNow(WAVEHDR& header) { return std::atomic_ref<DWORD>(header.dwFlags).load(std::memory_order_acquire); }

// A directory of its own under the temporary directory, removed with everything in it.
struct TempDirectory {
  std::string path;
  TempDirectory() {
    std::string pattern = ::testing::TempDir() + "wave_alsa_XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDirectory() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

struct AlsaFixture : ::testing::Test {
  HWAVEOUT device = nullptr;
  std::vector<char> buffer = std::vector<char>(BUFFER_BYTES);
  WAVEHDR header{};
  TempDirectory temp;
  std::string path = temp.path + "/played.raw";

  void SetUp() override {
    ASSERT_FALSE(temp.path.empty());
    PlatWaveSelectDevice(PLAT_WAVE_ALSA);
    for (DWORD i = 0; i < BUFFER_BYTES; ++i) buffer[i] = (char)(i * 13 + i / 4096);
  }
  void TearDown() override {
    if (device) Close();
    PlatWaveSelectAlsaPcm(nullptr);
    PlatWaveSelectDevice(PLAT_WAVE_VIRTUAL);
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

// The caller as a streaming player: 16 blocks queued one by one, each written again with the
// next round's bytes when the device hands it back. Twice the caller stops refilling for
// longer than the whole queue lasts. The PCM gets every round of every block once, in
// order, and nothing the caller did not hand over: no block of a round before.
TEST_F(AlsaFixture, QueuedBlocksReachThePcmOnceEachWhileTheCallerIsLate) {
  const DWORD blocks = 16, block = BUFFER_BYTES / blocks, rounds = 12;
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  PlatWaveSelectAlsaPcm(FilePcm().c_str());
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &FORMAT, (DWORD_PTR)done, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  std::vector<WAVEHDR> headers(blocks);
  std::vector<char> handed;
  auto fill = [&](DWORD b, DWORD round) {
    for (DWORD i = 0; i < block; ++i) buffer[b * block + i] = (char)(round * 31 + b * 7 + i);
    handed.insert(handed.end(), buffer.begin() + b * block, buffer.begin() + (b + 1) * block);
  };
  for (DWORD b = 0; b < blocks; ++b) {
    fill(b, 0);
    headers[b] = WAVEHDR{buffer.data() + b * block, block, 0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(waveOutPrepareHeader(device, &headers[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &headers[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  DWORD next = 0;
  for (DWORD round = 1; round < rounds;) {
    if (round % 5 == 0 && next == 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    while (FlagsNow(headers[next]) & WHDR_DONE) {
      fill(next, round);
      ASSERT_EQ(waveOutWrite(device, &headers[next], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      next = (next + 1) % blocks;
      if (next == 0 && ++round == rounds) break;
    }
  }
  PositionsUpTo((DWORD)handed.size());
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  for (WAVEHDR& h : headers) EXPECT_EQ(waveOutUnprepareHeader(device, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  device = nullptr;
  CloseHandle(done);
  std::vector<char> file = FileBytes();
  EXPECT_EQ(file.size(), handed.size());
  EXPECT_TRUE(file == handed);
}

TEST(AlsaOpen, APcmThatCannotBeOpenedIsSaidAndTriedAgainUntilItOpens) {
  TempDirectory home;
  ASSERT_FALSE(home.path.empty());
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.path.c_str(), 1);  // ALSA reads ~/.asoundrc on every (re)load
  PlatWaveSelectDevice(PLAT_WAVE_ALSA);
  PlatWaveSelectAlsaPcm("orvenne_later");  // defined only once the writer runs
  HWAVEOUT device = nullptr;
  ::testing::internal::CaptureStderr();
  MMRESULT opened = waveOutOpen(&device, WAVE_MAPPER, &FORMAT, 0, 0, CALLBACK_NULL);
  std::vector<char> buffer(4096, 5);
  WAVEHDR header{buffer.data(), (DWORD)buffer.size(), 0, 0, 0, 0, nullptr, 0};
  waveOutPrepareHeader(device, &header, sizeof header);
  MMRESULT written = waveOutWrite(device, &header, sizeof header);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // one retry, still missing
  std::string raw = home.path + "/played.raw";
  std::ofstream(home.path + "/.asoundrc") << "pcm.orvenne_later { type file slave.pcm null file \"" << raw
                                          << "\" format raw }\n";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(FlagsNow(header) & WHDR_DONE) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(FlagsNow(header) & WHDR_DONE);
  auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  auto closing = std::chrono::steady_clock::now() - asked;
  std::string said = ::testing::internal::GetCapturedStderr();
  setenv("HOME", oldHome.c_str(), 1);
  PlatWaveSelectAlsaPcm(nullptr);
  PlatWaveSelectDevice(PLAT_WAVE_VIRTUAL);

  EXPECT_EQ(opened, MMSYSERR_NOERROR);
  EXPECT_EQ(written, MMSYSERR_NOERROR);
  EXPECT_LT(closing, std::chrono::milliseconds(100));
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_NE(said.find("no sound: ALSA's \"orvenne_later\" device"), std::string::npos) << said;
  EXPECT_NE(said.find("trying again every second\n"), std::string::npos) << said;
  EXPECT_NE(said.find("sound is back: ALSA's \"orvenne_later\" device\n"), std::string::npos) << said;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(file == buffer);
}

}  // namespace
