// Wave output on the virtual device: one looping buffer played on a clock, positions that
// keep growing, a recording of exactly what was played, reset and close.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/platform.h"
#include "platform/win32.h"

namespace {

// Tests the virtual wave device through the waveOut calls, mostly on a manual clock that the test
// moves by a given number of frames, so every position and recording length can be checked
// exactly. WaveFixture selects the virtual device, turns on the manual clock and keeps the played
// bytes in memory. Each test opens a device, prepares and writes headers, moves the clock, then
// reads positions with waveOutGetPosition and the played bytes with PlatWaveRecording. Teardown
// resets before it unprepares and closes, because both are refused with WAVERR_STILLPLAYING while
// a buffer is queued. One test runs on the real-time clock instead.
const DWORD BUFFER_BYTES = 65536;
// 16 blocks of 4096 bytes fill BUFFER_BYTES, and each block is 1024 frames of 4 bytes.
const DWORD BLOCK_BYTES = 4096;

// 16-bit stereo gives 4 bytes a frame, and 48000 frames a second times 4 gives the 192000 bytes a
// second, so one clock frame moves the position by 4 bytes.
WAVEFORMATEX StereoFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 48000;
  f.nAvgBytesPerSec = 192000;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  return f;
}

struct WaveFixture : ::testing::Test {
  HWAVEOUT device = nullptr;
  std::vector<char> buffer = std::vector<char>(BUFFER_BYTES);
  WAVEHDR header{};

  void SetUp() override {
    PlatWaveSelectDevice(PLAT_WAVE_VIRTUAL);
    PlatWaveUseManualClock(TRUE);
    PlatWaveRecordTo(nullptr);
    // With keeping off, PlatWaveRecording stays empty, as the last test shows.
    PlatWaveKeepRecording(TRUE);
  }
  void TearDown() override {
    if (device) {
      // Reset comes first so that the header is no longer queued when it is unprepared and the
      // device is closed.
      waveOutReset(device);
      waveOutUnprepareHeader(device, &header, sizeof header);
      waveOutClose(device);
    }
    PlatWaveUseManualClock(FALSE);
    PlatWaveKeepRecording(FALSE);
  }
  void Open() {
    WAVEFORMATEX format = StereoFormat();
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_NE(device, nullptr);
  }
  void StartLooping() {
    header.lpData = buffer.data();
    header.dwBufferLength = BUFFER_BYTES;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    // The buffer loops for as long as any test runs, so positions grow past its size.
    header.dwLoops = 0xFFFFFFFF;
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  }
  DWORD Position() {
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    // The device must answer in the unit it was asked for.
    EXPECT_EQ(time.wType, (UINT)TIME_BYTES);
    return time.u.cb;
  }
  // Every block holds its number and the round in which it was written.
  void FillBlock(DWORD block, DWORD round) {
    // For example, block 2 in round 1 starts with byte 2*16+1 = 33 and then counts up by one.
    for (DWORD i = 0; i < BLOCK_BYTES; ++i) buffer[block * BLOCK_BYTES + i] = (char)(block * 16 + round + i);
  }
};

TEST_F(WaveFixture, LoopingBufferPlaysInOrderAndPositionGrowsPastItsSize) {
  Open();
  for (DWORD b = 0; b < 16; ++b) FillBlock(b, 0);
  StartLooping();
  EXPECT_EQ(Position(), 0u);
  DWORD last = 0;
  for (int step = 0; step < 100; ++step) {
    PlatWaveAdvanceClock(1000);  // 4000 bytes
    DWORD position = Position();
    // Each step adds 1000 frames, which is 4000 bytes, so after 100 steps the position is 400000,
    // past the 393216 bytes of six loops.
    EXPECT_EQ(position, (DWORD)(step + 1) * 4000u);
    EXPECT_GT(position, last);
    last = position;
  }
  EXPECT_GT(last, 6 * BUFFER_BYTES);
  std::vector<uint8_t> played = PlatWaveRecording();
  ASSERT_EQ(played.size(), last);
  // Byte i of the recording is byte i mod 65536 of the buffer, so each lap replays the buffer from
  // its start.
  for (DWORD i = 0; i < last; ++i) ASSERT_EQ((char)played[i], buffer[i % BUFFER_BYTES]) << i;
}

// A streaming writer that rewrites each block once it has seen it played gets back exactly
// the stream it produced: the device copies a block before the writer can learn it passed.
TEST_F(WaveFixture, RecordingIsTheStreamOfAWriterThatRefillsPlayedBlocks) {
  Open();
  for (DWORD b = 0; b < 16; ++b) FillBlock(b, 0);
  StartLooping();
  std::vector<char> produced(buffer.begin(), buffer.end());
  DWORD next = 0, round = 0;
  for (int step = 0; step < 400; ++step) {
    // Steps of 173 to 472 frames (692 to 1888 bytes) land the clock at uneven points inside
    // blocks.
    PlatWaveAdvanceClock(173 + step % 300);
    // Shifting by 12 divides by 4096 to give the number of blocks played so far, and the mask
    // wraps it into the 16 blocks; for example, position 70000 gives 17, which is block 1.
    DWORD playing = (Position() >> 12) & 15;
    while (next != playing) {
      // Coming back to block 0 starts a new lap, so the blocks filled from here on belong to the
      // next round.
      if (next == 0) ++round;
      FillBlock(next, round);
      produced.insert(produced.end(), buffer.begin() + next * BLOCK_BYTES, buffer.begin() + (next + 1) * BLOCK_BYTES);
      next = (next + 1) & 15;
    }
  }
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  std::vector<uint8_t> played = PlatWaveRecording();
  ASSERT_GT(played.size(), 4 * BUFFER_BYTES);
  // The writer runs ahead of the device, so the recording can be shorter than the stream produced
  // but must match its start.
  ASSERT_LE(played.size(), produced.size());
  EXPECT_EQ(std::memcmp(played.data(), produced.data(), played.size()), 0);
}

// Queued buffers play in order, each handed back done (and the event signalled) once played
// whole. A queue that runs dry plays nothing more, and the position waits with it: a buffer
// written later plays from its write on, and a buffer handed back is never played again
// unless it is written again.
TEST_F(WaveFixture, QueuedBuffersPlayOnceEachAndAStarvedDeviceWaits) {
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  WAVEFORMATEX format = StereoFormat();
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, (DWORD_PTR)done, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  WAVEHDR blocks[3]{};
  for (DWORD b = 0; b < 3; ++b) {
    FillBlock(b, 0);
    blocks[b].lpData = buffer.data() + b * BLOCK_BYTES;
    blocks[b].dwBufferLength = BLOCK_BYTES;
    ASSERT_EQ(waveOutPrepareHeader(device, &blocks[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &blocks[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // A header still in the queue cannot be written again.
  EXPECT_EQ(waveOutWrite(device, &blocks[0], sizeof(WAVEHDR)), (MMRESULT)WAVERR_STILLPLAYING);
  // 1500 frames are 6000 bytes: block 0 is played whole and block 1 is partly played.
  PlatWaveAdvanceClock(1500);  // a block and a half
  EXPECT_EQ(Position(), 6000u);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  EXPECT_EQ(blocks[0].dwFlags & (WHDR_DONE | WHDR_INQUEUE), (DWORD)WHDR_DONE);
  EXPECT_EQ(blocks[1].dwFlags & (WHDR_DONE | WHDR_INQUEUE), (DWORD)WHDR_INQUEUE);
  EXPECT_EQ(waveOutUnprepareHeader(device, &blocks[1], sizeof(WAVEHDR)), (MMRESULT)WAVERR_STILLPLAYING);

  PlatWaveAdvanceClock(10000);  // far past the queue's end
  // The queue holds only 12288 bytes, so the position stops there although the clock moved 40000
  // bytes.
  EXPECT_EQ(Position(), 3 * BLOCK_BYTES);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(blocks[2].dwFlags & WHDR_DONE);
  std::vector<char> want(buffer.begin(), buffer.begin() + 3 * BLOCK_BYTES);
  FillBlock(0, 1);
  ASSERT_EQ(waveOutWrite(device, &blocks[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  // The time that passed while the queue was dry is not counted: playing goes on from this write.
  EXPECT_EQ(Position(), 3 * BLOCK_BYTES);
  PlatWaveAdvanceClock(512);
  // 512 frames are 2048 bytes.
  EXPECT_EQ(Position(), 3 * BLOCK_BYTES + 2048);
  PlatWaveAdvanceClock(10000);
  EXPECT_EQ(Position(), 4 * BLOCK_BYTES);

  // The device played three blocks of round 0, then block 0 again with its round 1 bytes.
  want.insert(want.end(), buffer.begin(), buffer.begin() + BLOCK_BYTES);
  std::vector<uint8_t> played = PlatWaveRecording();
  ASSERT_EQ(played.size(), want.size());
  EXPECT_EQ(std::memcmp(played.data(), want.data(), want.size()), 0);
  for (WAVEHDR& block : blocks) EXPECT_EQ(waveOutUnprepareHeader(device, &block, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  device = nullptr;
  CloseHandle(done);
}

TEST_F(WaveFixture, ResetStopsPlaybackAndReturnsTheBuffer) {
  Open();
  StartLooping();
  PlatWaveAdvanceClock(5000);
  // 5000 frames are 20000 bytes.
  EXPECT_EQ(Position(), 20000u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), (MMRESULT)WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(device), (MMRESULT)WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_TRUE(header.dwFlags & WHDR_DONE);
  EXPECT_FALSE(header.dwFlags & WHDR_INQUEUE);
  PlatWaveAdvanceClock(5000);
  // After a reset the position starts again at 0, and moving the clock plays nothing because no
  // buffer is queued.
  EXPECT_EQ(Position(), 0u);
  EXPECT_EQ(PlatWaveRecording().size(), 20000u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_FALSE(header.dwFlags & WHDR_PREPARED);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // Once closed, the handle is no longer valid.
  EXPECT_EQ(waveOutClose(device), (MMRESULT)MMSYSERR_INVALHANDLE);
  device = nullptr;
}

TEST_F(WaveFixture, BufferWithoutLoopFlagsPlaysOnce) {
  Open();
  header.lpData = buffer.data();
  header.dwBufferLength = BUFFER_BYTES;
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), (MMRESULT)WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
  // 100000 frames would be 400000 bytes, yet a buffer without loop flags stops after its own 65536
  // bytes.
  PlatWaveAdvanceClock(100000);
  EXPECT_EQ(Position(), BUFFER_BYTES);
}

TEST_F(WaveFixture, OpenFailsCleanlyWithoutADeviceOrWithABadFormat) {
  WAVEFORMATEX format = StereoFormat();
  PlatWaveSelectDevice(PLAT_WAVE_NONE);
  // The handle starts non-null so the test can see that a failed open sets it to nullptr.
  HWAVEOUT none = (HWAVEOUT)(UINT_PTR)1;
  EXPECT_NE(waveOutOpen(&none, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(none, nullptr);
  MMTIME time{};
  EXPECT_EQ(waveOutGetPosition(none, &time, sizeof time), (MMRESULT)MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(none), (MMRESULT)MMSYSERR_INVALHANDLE);

  PlatWaveSelectDevice(PLAT_WAVE_VIRTUAL);
  WAVEFORMATEX bad = format;
  // 12 bits a sample is refused as a bad format.
  bad.wBitsPerSample = 12;
  EXPECT_EQ(waveOutOpen(&none, WAVE_MAPPER, &bad, 0, 0, CALLBACK_NULL), (MMRESULT)WAVERR_BADFORMAT);
  EXPECT_EQ(none, nullptr);
}

TEST_F(WaveFixture, RecordingGoesToAWavFile) {
  std::string path = ::testing::TempDir() + "wave_test_recording.wav";
  PlatWaveRecordTo(path.c_str());
  Open();
  for (DWORD i = 0; i < BUFFER_BYTES; ++i) buffer[i] = (char)(i * 7);
  StartLooping();
  PlatWaveAdvanceClock(48000);  // one second
  Position();
  waveOutReset(device);
  waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  device = nullptr;
  PlatWaveRecordTo(nullptr);

  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 44-byte WAV header is followed by one second of data, which is 192000 bytes.
  ASSERT_EQ(file.size(), 44u + 192000u);
  auto le32 = [&](size_t at) { return (uint32_t)(uint8_t)file[at] | (uint8_t)file[at + 1] << 8 | (uint8_t)file[at + 2] << 16 | (uint32_t)(uint8_t)file[at + 3] << 24; };
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  EXPECT_EQ(le32(4), 36u + 192000u);
  EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
  // The sample rate is at offset 24 of the header and the data size at offset 40.
  EXPECT_EQ(le32(24), 48000u);
  EXPECT_EQ(le32(40), 192000u);
  // One second is longer than the 65536-byte buffer, so the data wraps around it.
  for (DWORD i = 0; i < 192000; ++i) ASSERT_EQ(file[44 + i], buffer[i % BUFFER_BYTES]) << i;
  std::remove(path.c_str());
}

TEST(WaveRealTime, VirtualDeviceClockFollowsRealTime) {
  PlatWaveSelectDevice(PLAT_WAVE_VIRTUAL);
  PlatWaveUseManualClock(FALSE);
  WAVEFORMATEX format = StereoFormat();
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<char> buffer(BUFFER_BYTES);
  WAVEHDR header{};
  header.lpData = buffer.data();
  header.dwBufferLength = BUFFER_BYTES;
  header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  header.dwLoops = 0xFFFFFFFF;
  waveOutPrepareHeader(device, &header, sizeof header);
  auto start = std::chrono::steady_clock::now();  // before the clock starts at the write
  waveOutWrite(device, &header, sizeof header);
  Sleep(50);
  MMTIME time{};
  time.wType = TIME_BYTES;
  waveOutGetPosition(device, &time, sizeof time);
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // At least the 50 ms slept, and no more than the time that really passed (to a frame).
  EXPECT_GE(time.u.cb, 4u * (48u * 50u - 1u));
  // The lower bound is 2399 frames (9596 bytes); for the upper bound, an elapsed time of 52000 µs
  // gives 48*52000/1000+1 = 2497 frames, which is 9988 bytes, and multiplying before dividing
  // keeps partial milliseconds.
  EXPECT_LE(time.u.cb, 4u * (48u * (DWORD)elapsed.count() / 1000u + 1u));
  waveOutReset(device);
  waveOutUnprepareHeader(device, &header, sizeof header);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

// Unasked, the virtual device keeps nothing of what it plays, however long it plays.
TEST_F(WaveFixture, VirtualDeviceKeepsNothingUnlessAsked) {
  // This turns off keeping, which the fixture turns on.
  PlatWaveKeepRecording(FALSE);
  Open();
  StartLooping();
  for (int step = 0; step < 50; ++step) {
    PlatWaveAdvanceClock(48000);
    Position();
  }
  // 50 seconds at 192000 bytes a second is 9600000 bytes.
  EXPECT_EQ(Position(), 50u * 192000u);
  EXPECT_TRUE(PlatWaveRecording().empty());
}

}  // namespace
