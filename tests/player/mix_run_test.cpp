// The mix kernels: each wide kernel against the plain one on random runs (steps below and
// above the near-read limit, both directions, steady and ramped volumes, narrow and wide
// volumes, positions up to the last readable value) and on every sample difference at the
// edge fractions; the plain one's steady forms against its ramped form, and worked by hand.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "player/mix_run.h"
#include "tests/player/engine_support.h"

namespace {

// The wide kernels this build and processor have, with their names.
std::vector<std::pair<const char*, ModMixRunFn>> WideKernels() {
  std::vector<std::pair<const char*, ModMixRunFn>> kernels = MixKernels();
  kernels.erase(kernels.begin());  // the plain one, the model
  return kernels;
}

struct Case {
  std::vector<int16_t> data;  // length + 3 values, as the loader allocates
  ModMixRun run;
  uint32_t frames;
  std::vector<int32_t> out;
};

Case RandomCase(std::mt19937& random) {
  auto below = [&](uint64_t n) { return (uint64_t)random() % n; };
  Case c;
  uint32_t length = 1 + (uint32_t)below(below(4) == 0 ? 4000 : 400);
  c.data.resize(length + 3);
  for (uint32_t i = 0; i < length; i++) c.data[i] = (int16_t)(below(65536) - 32768);
  if (below(4) == 0) {  // the loader's tail: one copied value, then zeros
    c.data[length] = c.data[below(length)];
  }
  const uint64_t steps[] = {below(kOne / 8) + 1, kOne / 3 + below(kOne), kOne + below(kOne), 2 * kOne,
                            2 * kOne + 1 + below(3 * kOne), 5 * kOne + below(35 * kOne)};
  uint64_t step = steps[below(6)];
  uint64_t last = (uint64_t)length * kOne - 1;  // the highest position whose pair is inside
  uint32_t frames = 1 + (uint32_t)below(below(4) == 0 ? 1500 : 200);
  uint64_t reach = last / step + 1;  // frames that fit from position 0
  if (frames > reach) frames = (uint32_t)reach;
  uint64_t span = (frames - 1) * step;
  bool backward = below(2) == 0;
  uint64_t start = below(last - span + 1);
  c.run.position = backward ? start + span : start;
  c.run.delta = backward ? 0 - step : step;
  uint64_t kind = below(8);
  if (kind < 2) {  // volumes far beyond what the engine makes: the plain path's range
    c.run.left = (int32_t)random();
    c.run.right = (int32_t)random();
    c.run.leftStep = below(2) ? (int32_t)random() : 0;
    c.run.rightStep = below(2) ? (int32_t)random() : 0;
  } else if (kind == 2) {  // at the edge of the wide kernels' 16-bit volumes, within or across
    auto edge = [&] { return (below(2) ? 1 : -1) * ((1 << 15) - (int32_t)below(200)); };
    c.run.left = edge();
    c.run.right = edge();
    c.run.leftStep = below(2) ? (int32_t)below(5) - 2 : 0;
    c.run.rightStep = below(2) ? (int32_t)below(5) - 2 : 0;
  } else {
    c.run.left = (int32_t)below(16384) - 8192;
    c.run.right = (int32_t)below(16384) - 8192;
    bool ramp = below(2) == 0;
    c.run.leftStep = ramp ? (int32_t)below(401) - 200 : 0;
    c.run.rightStep = ramp ? (int32_t)below(401) - 200 : 0;
    // The sides the steady forms tell apart: one volume for both, or one side silent.
    uint64_t sides = below(4);
    if (sides == 1) c.run.right = c.run.left;
    if (sides == 2) c.run.left = 0;
    if (sides == 3) c.run.right = 0;
    if (below(3) == 0) {  // on the grid of multiples of 64, where the engine's volumes settle
      c.run.left &= ~63;
      c.run.right &= ~63;
    }
  }
  c.run.readable = length + 3;
  c.frames = frames;
  c.out.resize(2 * frames);
  for (int32_t& value : c.out) value = below(8) ? (int32_t)below(2000000) - 1000000 : (int32_t)random();
  return c;
}

void ExpectSameRun(const ModMixRun& a, const ModMixRun& b) {
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(a.leftStep, b.leftStep);
  EXPECT_EQ(a.rightStep, b.rightStep);
}

TEST(MixRun, WideKernelsAddWhatThePlainOneAdds) {
  if (WideKernels().empty()) GTEST_SKIP() << "no wide kernel on this build or processor";
  for (auto [name, kernel] : WideKernels()) {
    std::mt19937 random(2024);
    for (int trial = 0; trial < 20000; trial++) {
      Case plain = RandomCase(random);
      Case wide = plain;
      ModMixRunPlain(plain.data.data(), &plain.run, plain.out.data(), plain.frames);
      kernel(wide.data.data(), &wide.run, wide.out.data(), wide.frames);
      ASSERT_EQ(wide.out, plain.out) << name << " trial " << trial;
      ExpectSameRun(wide.run, plain.run);
      if (HasFailure()) return;
    }
  }
}

// Every sample difference, from -65535 to 65535, at the fractions where the wide kernels'
// products and their corrections meet their edges (the top bit, the lowest bit, the ends):
// each wide kernel interpolates exactly as the plain one. Pairs lie side by side and a step
// of 2 keeps the fraction, so that one run takes every difference; the left side at volume
// 64 adds v itself, the right side at the largest wide volume its share.
TEST(MixRun, WideKernelsInterpolateEveryDifferenceAtEdgeFractions) {
  if (WideKernels().empty()) GTEST_SKIP() << "no wide kernel on this build or processor";
  std::vector<int16_t> data;
  for (int32_t d = -65535; d <= 65535; d++) {
    int32_t s0 = d >= 0 ? -32768 : 32767;
    data.push_back((int16_t)s0);
    data.push_back((int16_t)(s0 + d));
  }
  const uint32_t frames = (uint32_t)data.size() / 2;
  data.resize(data.size() + 3);
  const uint32_t fractions[] = {0,          1,          2,          0x3FFFFFFF, 0x40000001, 0x7FFFFFFE,
                                0x7FFFFFFF, 0x80000000, 0x80000001, 0xC0000003, 0xFFFFFFFE, 0xFFFFFFFF};
  for (auto [name, kernel] : WideKernels()) {
    for (uint32_t fraction : fractions) {
      for (bool steady : {true, false}) {
        // Not steady: the same volumes with a ramp that starts after the run.
        ModMixRun start = {fraction, 2 * kOne, 64, (1 << 15) - 1, 0, steady ? 0 : 1, (uint32_t)data.size()};
        if (!steady) start.right = (1 << 15) - 1 - (int32_t)frames;
        std::vector<int32_t> plain(2 * frames), wide(2 * frames);
        ModMixRun plainRun = start, wideRun = start;
        ModMixRunPlain(data.data(), &plainRun, plain.data(), frames);
        kernel(data.data(), &wideRun, wide.data(), frames);
        ASSERT_EQ(wide, plain) << name << " fraction " << fraction << (steady ? " steady" : " ramped");
        ExpectSameRun(wideRun, plainRun);
      }
    }
  }
}

// Near reads where a lane's index carries exactly as the pass begins: the lowest lane's
// fraction at 2^32 minus the fraction of another lane's distance above it, and one either
// side, for steps up to 2, both ways. Going backward the lowest lane is the last frame of
// the pass, 3, 7 or 15 frames on, by the kernel's width.
TEST(MixRun, WideKernelsReadNearOnBothSidesOfEachCarry) {
  if (WideKernels().empty()) GTEST_SKIP() << "no wide kernel on this build or processor";
  std::vector<int16_t> data(400);
  std::mt19937 random(99);
  for (int16_t& value : data) value = (int16_t)random();
  const uint64_t steps[] = {kOne / 4 * 3, kOne / 3, kOne + kOne / 8 + 1, 2 * kOne - 5, kOne / 16 + 7};
  for (auto [name, kernel] : WideKernels()) {
    for (uint64_t step : steps) {
      for (uint64_t distance = 1; distance < 16; distance++) {
        for (int64_t nudge : {-1, 0, 1}) {
          uint64_t fraction = (uint64_t)(uint32_t)(0 - (uint32_t)(distance * step) + (uint32_t)nudge);
          uint64_t lowest = 200 * kOne + fraction;  // 64 frames either way stay inside
          for (uint64_t back : {0, 3, 7, 15}) {
            ModMixRun start = {lowest + back * step, back ? 0 - step : step, 3000, 5000, 0, 0, 400};
            std::vector<int32_t> plain(2 * 64), wide(2 * 64);
            ModMixRun plainRun = start, wideRun = start;
            ModMixRunPlain(data.data(), &plainRun, plain.data(), 64);
            kernel(data.data(), &wideRun, wide.data(), 64);
            ASSERT_EQ(wide, plain) << name << " step " << step << " distance " << distance << " nudge " << nudge
                                   << " back " << back;
          }
        }
      }
    }
  }
}

// The plain kernel's steady forms (both sides at their own volumes, one volume for both,
// one side silent; on the grid of multiples of 64 below 2^15 and off it, and at its edges)
// against its ramped form, which takes each frame at the volumes it starts with: a steady
// run adds what runs of one frame add when their ramps would start after it, going either
// way, in odd and even frame counts.
TEST(MixRun, PlainSteadyFormsAddWhatTheRampedFormAdds) {
  std::mt19937 random(77);
  auto below = [&](uint64_t n) { return (uint64_t)random() % n; };
  std::vector<int16_t> data(1003);
  for (int16_t& value : data) value = (int16_t)(below(65536) - 32768);
  const int32_t volumes[][2] = {{8128, 2000}, {4064, 4064}, {0, 8128}, {8128, 0},     {INT32_MAX, 1},
                                {77, 77},     {8128, 64},   {32704, 32704}, {32768, 64}, {64, 32768},
                                {65472, 65472}};
  for (auto [left, right] : volumes) {
    for (uint64_t step : {kOne / 7, kOne + 12345, 3 * kOne - 1, 0 - kOne / 7, 0 - (kOne + 12345), 0 - (3 * kOne - 1)}) {
      for (uint32_t frames : {1u, 49u, 50u}) {
        const uint64_t base = (int64_t)step < 0 ? 500 * kOne : 0;  // room for the frames either way
        ModMixRun steady = {base + below(200) * kOne + (uint32_t)random(), step, left, right, 0, 0, 1003};
        std::vector<int32_t> out(2 * frames), alone(2 * frames);
        for (int32_t& value : out) value = (int32_t)random();
        alone = out;
        ModMixRun start = steady;
        ModMixRunPlain(data.data(), &steady, out.data(), frames);
        for (uint32_t frame = 0; frame < frames; frame++) {
          ModMixRun one = {start.position + frame * step, step, left, right, 1, -1, 1003};
          ModMixRunPlain(data.data(), &one, alone.data() + 2 * frame, 1);
        }
        EXPECT_EQ(out, alone) << left << " " << right << " step " << step << " frames " << frames;
        EXPECT_EQ(steady.position, start.position + frames * step);
        EXPECT_EQ(steady.left, left);
        EXPECT_EQ(steady.right, right);
      }
    }
  }
}

// The plain kernel itself, on a few frames worked by hand: steady and ramped, forward and
// backward, with the rounding of negative products.
TEST(MixRun, PlainKernelInterpolatesScalesAndSteps) {
  std::vector<int16_t> data = {0, 1000, -1000, -1000, 0, 0};
  int32_t out[6] = {};
  ModMixRun run = {kOne / 2, kOne / 2, 64, 128, 0, 0, 6};
  ModMixRunPlain(data.data(), &run, out, 3);
  // v = 16000, 32000, 0 (between 1000 and -1000); left (v * 64) >> 6, right twice that.
  const int32_t steady[6] = {16000, 32000, 32000, 64000, 0, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], steady[i]) << i;
  EXPECT_EQ(run.position, 2 * kOne);

  int32_t back[4] = {};
  ModMixRun ramp = {2 * kOne, 0 - kOne, 1, 0, 63, -1, 6};
  ModMixRunPlain(data.data(), &ramp, back, 2);
  // Frame 0 at position 2: v = -32000; left ((-32000 >> 5) + 1) >> 1 = -500 (volume 1);
  // frame 1 at position 1: v = 32000 at left volume 64 gives 32000, at right -1 gives -500.
  EXPECT_EQ(back[0], -500);
  EXPECT_EQ(back[1], 0);
  EXPECT_EQ(back[2], 32000);
  EXPECT_EQ(back[3], -500);
  EXPECT_EQ(ramp.position, 0u);
  EXPECT_EQ(ramp.left, 1 + 2 * 63);
  EXPECT_EQ(ramp.right, -2);
}

}  // namespace
