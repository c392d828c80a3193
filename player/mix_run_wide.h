// The wide mix run, written once over a small set of vector operations: each instruction
// set's file (mix_run_sse2.cpp, mix_run_sse41.cpp, mix_run_avx2.cpp, mix_run_avx512.cpp)
// defines MOD_WIDE as its target attribute and a record V of the operations on its vectors
// of V::LANES 32-bit lanes, includes this file, and instantiates ModMixRunWide<V>.
//
// Each pass mixes LANES frames, one per lane. It fetches the sample pairs (s0, s1) of their
// positions: where the step is at most 2 and the data lasts, the LANES positions lie within
// 2 * LANES + 1 values from the lowest, which V::NearPick and V::PickAt pick from;
// elsewhere a gather reads them. The 16-bit multiply-add of each pair gives s1 - s0 and the
// base; the difference times the 31-bit fraction takes 64-bit products, of the even lanes
// and then of the odd ones (ModWideInterpolate). The shares are 16-bit products as well:
// with v = 64 * vh + vl (0 <= vl < 64), the share of a side at volume c is
// vh * c + ((vl * c + (32 if v * c < 0)) >> 6), which equals the plain kernel's
// ((v * c >> 5) + 1 if negative) >> 1; |vh| < 2^14, so this holds while |c| < 2^15. Beyond
// that the plain kernel runs instead. Sums wrap in 32 bits in both.
//
// Included once per file, after MOD_WIDE is defined: the template takes its target from it.
#include <cstdint>

#include "player/mix_run.h"

namespace {

// The near form of a record that picks its pairs by index (AVX2, AVX-512): the indices
// themselves, moved on as a far pass moves them. Keeping offsets from the lowest lane
// instead, with a lane permutation a pass, costs these records more than the broadcast.
template <class V>
struct ModWideNearByIndex {
  template <class Vec>
  MOD_WIDE static Vec NearFrom(Vec indices, uint32_t, uint64_t, uint32_t) { return indices; }
  template <class Vec>
  MOD_WIDE static Vec NearStep(Vec indices, Vec carries, Vec advanceHigh) {
    return V::Sub(V::Add(indices, advanceHigh), carries);
  }
  template <class Vec>
  MOD_WIDE static Vec NearPick(const int16_t* data, uint32_t first, Vec indices, Vec, Vec) {
    return V::PickAt(data, first, indices);
  }
};

// The frame lane `lane` carries. The vectors are made of 128-bit blocks of four lanes, and
// unpacking the low and the high halves of each block of the left and the right shares
// gives left-right pairs of frames 0 to LANES / 2 - 1 and of the rest, without crossing
// blocks: so block b's lanes carry frames 2b, 2b + 1, LANES / 2 + 2b and LANES / 2 + 2b + 1.
constexpr uint32_t ModWideLaneFrame(uint32_t lane, uint32_t lanes) {
  uint32_t block = lane / 4, k = lane % 4;
  return k < 2 ? 2 * block + k : lanes / 2 + 2 * block + (k - 2);
}

// The 16-bit lanes of a 32-bit one, for the multiply-adds: `low` in the low half.
constexpr int32_t ModWideHalves(int32_t low, int32_t high) {
  return (int32_t)(((uint32_t)high << 16) | ((uint32_t)low & 0xFFFF));
}

// The applied volumes of one side for the frames of the first pass, lane by lane.
template <class V>
MOD_WIDE inline typename V::Vec ModWideVolumes(int32_t volume, int32_t step) {
  if (step == 0) return V::Set1(volume);
  alignas(64) uint32_t lanes[V::LANES];
  for (uint32_t lane = 0; lane < V::LANES; lane++) {
    lanes[lane] = (uint32_t)ModMixRunVolumeAt(volume, step, ModWideLaneFrame(lane, V::LANES));
  }
  return V::Lanes(lanes);
}

// The interpolated values v of the frames whose sample pairs are `pairs` at the fractions
// `fracs` (kept with their top bit flipped and their lowest bit cleared, which h does not
// use), v = 32 * s0 + ((d * h) >> 26) with d = s1 - s0 and h = frac >> 1.
template <class V>
MOD_WIDE inline typename V::Vec ModWideInterpolate(typename V::Vec pairs, typename V::Vec fracs) {
  using Vec = typename V::Vec;
  Vec difference = V::MulAdd16(pairs, V::Set1(ModWideHalves(-1, 1)));
  if constexpr (V::UNSIGNED_PRODUCTS) {
    // Unsigned products take d + 2^26, which is positive: ((d + 2^26) * h) >> 26 is
    // ((d * h) >> 26) + h, and h goes off the base. The product's bits 26-57 hold that, for
    // the even lanes and then in the upper half of the odd ones; it is below 2^58.
    Vec half = V::template SrlI<1>(V::Xor(fracs, V::Set1((int32_t)0x80000000u)));
    Vec base = V::Sub(V::MulAdd16(pairs, V::Set1(32)), half);
    Vec biased = V::Add(difference, V::Set1(1 << 26));
    Vec even = V::template Srl64<26>(V::MulEven(biased, half));
    Vec odd = V::template Sll64<6>(V::MulEven(V::OddToEven(biased), V::OddToEven(half)));
    return V::Add(base, V::BlendOdd(even, odd));
  } else {
    // The flipped fraction read as signed, with its lowest bit cleared, is g = 2h - 2^31, so
    // d * g = 2dh - 2^31 d and (d * h) >> 26 = ((d * g) >> 27) + 16d: v = 16 (s0 + s1) +
    // ((d * g) >> 27). The product's bits 27-58 hold that, for the even lanes and then in the
    // upper half of the odd ones; |d * g| < 2^47.
    Vec base = V::MulAdd16(pairs, V::Set1(ModWideHalves(16, 16)));
    Vec g = fracs;
    Vec even = V::template Srl64<27>(V::MulEven(difference, g));
    Vec odd = V::template Sll64<5>(V::MulEven(V::OddToEven(difference), V::OddToEven(g)));
    return V::Add(base, V::BlendOdd(even, odd));
  }
}

// The shares at volumes 0 to 2^15 - 1: `volume` holds (c, 0) and `rounding`
// (c, -32) in each lane's 16-bit halves, and (vl, -1 if v < 0) times the latter is
// vl * c + (32 if v * c < 0).
template <class V>
MOD_WIDE inline typename V::Vec ModWideShareSteady(typename V::Vec vh, typename V::Vec low, typename V::Vec volume,
                                                   typename V::Vec rounding) {
  return V::Add(V::MulAdd16(vh, volume), V::template SraI<6>(V::MulAdd16(low, rounding)));
}

// The shares at any volumes within +-(2^15 - 1), one per lane in `volume`.
template <class V>
MOD_WIDE inline typename V::Vec ModWideShareAny(typename V::Vec v, typename V::Vec vh, typename V::Vec volume) {
  using Vec = typename V::Vec;
  Vec low16 = V::And(volume, V::Set1(0xFFFF));
  Vec negative = V::And(V::template SraI<31>(V::Xor(v, volume)), V::Set1(32));
  Vec low = V::Add(V::MulAdd16(V::And(v, V::Set1(63)), low16), negative);
  return V::Add(V::MulAdd16(vh, low16), V::template SraI<6>(low));
}

// True when the step is at most 2: then the positions of a pass span at most
// 2 * (LANES - 1) values from the lowest (frame 0's going forward, the last frame's going
// backward), and V::NearPick reads 2 * LANES + 1 values from there.
inline bool ModWideNearSteps(const ModMixRun* run) {
  const uint64_t span = (int64_t)run->delta >= 0 ? run->delta : 0 - run->delta;
  return span <= (2ull << 32);
}

// How many passes from the first keep those reads within the readable values, with near
// steps: all or none going backward or standing, as the positions never rise, and going
// forward those whose lowest position is at most `limit`, the last one whose index leaves
// room for them: one division a run, and no test a pass.
inline uint32_t ModWideNearPasses(const ModMixRun* run, uint32_t lanes, uint32_t passes) {
  const bool forward = (int64_t)run->delta >= 0;
  if (!ModWideNearSteps(run)) return 0;
  uint64_t lowest = forward ? run->position : run->position + (lanes - 1) * run->delta;
  uint64_t first = lowest >> 32, window = 2 * lanes + 1;
  if (first + window > run->readable) return 0;
  if (!forward || run->delta == 0) return passes;
  if (first + (uint64_t)passes * 2 * lanes + window <= run->readable) return passes;  // far from the end
  uint64_t limit = ((run->readable - window + 1) << 32) - 1;
  uint64_t more = (limit - lowest) / (lanes * run->delta);
  return more + 1 < passes ? (uint32_t)(more + 1) : passes;
}

// The volumes of a run's passes: steady on the grid (ModMixOnGrid), where a share is v * t
// exactly, one multiply-add of (vl, vh) with (t, c); steady elsewhere at 0 to 2^15 - 1;
// ramping within 0 to 2^15 - 1, as most ramps do; or within +-(2^15 - 1). At 0 or more a
// product's sign is v's, and the rounding term folds into a product.
enum ModWideVolumeKind { MOD_WIDE_GRID, MOD_WIDE_STEADY, MOD_WIDE_RAMP_UP, MOD_WIDE_RAMP_ANY };

// The state of a run's passes, in vectors: each lane's position and applied volumes, and
// where the next pass adds its frames. Only the shares that Sides asks for are taken.
template <class V, ModWideVolumeKind Kind, ModMixSides Sides>
struct ModWidePass {
  using Vec = typename V::Vec;
  static constexpr uint32_t lanes = V::LANES;
  // The fraction kept with its top bit flipped, so that a signed compare tells the carry of
  // an unsigned add, and its lowest bit cleared: a pass moves it by a multiple of 4, so that
  // bit stays what it was, takes no part in the carries and none in the interpolation.
  Vec fracs, indices, advanceLow, advanceHigh;
  Vec left, right, leftStep, rightStep, leftRounding, rightRounding;
  Vec lowestLane;  // V::LaneSelect of the lane that holds the lowest position
  int32_t* out;
  uint64_t lowest, advance;  // the lowest position of the pass, 32.32, and its move

  MOD_WIDE ModWidePass(const ModMixRun* run, int32_t* mixOut) : out(mixOut) {
    alignas(64) uint32_t low[lanes], high[lanes];
    for (uint32_t lane = 0; lane < lanes; lane++) {
      uint64_t p = run->position + ModWideLaneFrame(lane, lanes) * run->delta;
      low[lane] = ((uint32_t)p ^ 0x80000000u) & ~1u;
      high[lane] = (uint32_t)(p >> 32);
    }
    fracs = V::Lanes(low);
    indices = V::Lanes(high);
    advance = lanes * run->delta;
    advanceLow = V::Set1((int32_t)(uint32_t)advance);
    advanceHigh = V::Set1((int32_t)(uint32_t)(advance >> 32));
    left = StartVolumes(run->left, run->leftStep);
    right = StartVolumes(run->right, run->rightStep);
    leftStep = V::Set1(ModMixRunVolumeAt(0, run->leftStep, lanes));
    rightStep = V::Set1(ModMixRunVolumeAt(0, run->rightStep, lanes));
    leftRounding = V::Set1(ModWideHalves(run->left, -32));
    rightRounding = V::Set1(ModWideHalves(run->right, -32));
    const bool forward = (int64_t)run->delta >= 0;
    lowest = forward ? run->position : run->position + (lanes - 1) * run->delta;
    lowestLane = V::LaneSelect(forward ? 0 : lanes - 1);  // frame 0's or the last frame's
  }

  // Each lane's applied volume at the run's start; on the grid (t, c) in its 16-bit halves.
  MOD_WIDE static Vec StartVolumes(int32_t volume, int32_t step) {
    if constexpr (Kind == MOD_WIDE_GRID) return V::Set1(ModWideHalves(volume / 64, volume));
    return ModWideVolumes<V>(volume, step);
  }

  uint32_t First() const { return (uint32_t)(lowest >> 32); }

  // The lanes' indices `done` passes into the run, which the near passes do not keep.
  MOD_WIDE void SetIndices(const ModMixRun* run, uint32_t done) {
    alignas(64) uint32_t high[lanes];
    for (uint32_t lane = 0; lane < lanes; lane++) {
      high[lane] = (uint32_t)((run->position + (done * lanes + ModWideLaneFrame(lane, lanes)) * run->delta) >> 32);
    }
    indices = V::Lanes(high);
  }

  // Mixes the pass's frames from their sample pairs and moves the fractions on to the next
  // pass; returns the lanes whose fraction carried (-1), for the index to follow.
  MOD_WIDE Vec Mix(Vec pairs) {
    Vec v = ModWideInterpolate<V>(pairs, fracs);
    Vec vh = V::template SraI<6>(v);
    Vec l, r;
    if constexpr (Kind == MOD_WIDE_RAMP_ANY) {
      l = ModWideShareAny<V>(v, vh, left);
      r = ModWideShareAny<V>(v, vh, right);
    } else if constexpr (Kind == MOD_WIDE_GRID) {
      // (vl, vh) in each lane's 16-bit halves: bits 6 to 21 of v moved up to the high half.
      Vec split = V::BlendHighHalves(V::And(v, V::Set1(63)), V::template SllI<10>(v));
      const Vec zero = V::Set1(0);
      l = Sides == MOD_SIDES_RIGHT ? zero : V::MulAdd16(split, left);
      r = Sides == MOD_SIDES_SAME ? l : Sides == MOD_SIDES_LEFT ? zero : V::MulAdd16(split, right);
    } else {
      const Vec zero = V::Set1(0);
      Vec lowAndSign = V::BlendHighHalves(V::And(v, V::Set1(ModWideHalves(63, 0))), vh);
      if constexpr (Kind == MOD_WIDE_RAMP_UP) {
        // Each lane's volume, (c, 0), with -32 in its upper half.
        leftRounding = V::Or(left, V::Set1(ModWideHalves(0, -32)));
        rightRounding = V::Or(right, V::Set1(ModWideHalves(0, -32)));
      }
      l = Sides == MOD_SIDES_RIGHT ? zero : ModWideShareSteady<V>(vh, lowAndSign, left, leftRounding);
      r = Sides == MOD_SIDES_SAME   ? l
          : Sides == MOD_SIDES_LEFT ? zero
                                    : ModWideShareSteady<V>(vh, lowAndSign, right, rightRounding);
    }
    if constexpr (Kind == MOD_WIDE_RAMP_UP || Kind == MOD_WIDE_RAMP_ANY) {
      left = V::Add(left, leftStep);
      right = V::Add(right, rightStep);
    }
    V::StoreU(out, V::Add(V::LoadU(out), V::UnpackLo(l, r)));
    V::StoreU(out + lanes, V::Add(V::LoadU(out + lanes), V::UnpackHi(l, r)));
    out += 2 * lanes;

    Vec nextFracs = V::Add(fracs, advanceLow);
    Vec carries = V::Greater(fracs, nextFracs);
    fracs = nextFracs;
    lowest += advance;
    return carries;
  }
};

// The passes of a run: those that surely read near first, in a loop of their own that
// keeps the lanes' places in the record's near form (V::NearFrom, V::NearStep), then the
// rest, each reading near where it can (V::PickAt) and gathering elsewhere.
template <class V, ModWideVolumeKind Kind, ModMixSides Sides>
MOD_WIDE void ModWidePasses(const int16_t* data, const ModMixRun* run, int32_t* out, uint32_t passes) {
  ModWidePass<V, Kind, Sides> pass(run, out);
  const uint32_t nearPasses = ModWideNearPasses(run, V::LANES, passes);
  const bool nearSteps = ModWideNearSteps(run);
  const uint32_t readable = run->readable;
  uint32_t done = 0;
  if (nearPasses > 0) {
    typename V::Near near = V::NearFrom(pass.indices, pass.First(), run->delta, (uint32_t)pass.lowest);
    for (; done < nearPasses; done++) {
      typename V::Vec carries = pass.Mix(V::NearPick(data, pass.First(), near, pass.fracs, pass.lowestLane));
      near = V::NearStep(near, carries, pass.advanceHigh);
    }
    if (done == passes) return;
    pass.SetIndices(run, done);
  }
  for (; done < passes; done++) {
    bool isNear = nearSteps && pass.First() + 2 * V::LANES + 1 <= readable;
    typename V::Vec pairs =
        isNear ? V::PickAt(data, pass.First(), pass.indices) : V::Gather(data, pass.indices);
    pass.indices = V::Sub(V::Add(pass.indices, pass.advanceHigh), pass.Mix(pairs));
  }
}

// True when `volume` stepping by `step` stays within [lowest, 2^15) over `frames` frames.
inline bool ModWideVolumeFits(int32_t volume, int32_t step, uint32_t frames, int64_t lowest) {
  constexpr int64_t limit = 1 << 15;
  int64_t end = (int64_t)volume + (int64_t)step * frames;
  return volume >= lowest && volume < limit && end >= lowest && end < limit;
}

template <class V>
MOD_WIDE void ModMixRunWide(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  using Passes = void (*)(const int16_t*, const ModMixRun*, int32_t*, uint32_t);
  constexpr Passes steady[MOD_SIDES_FORMS] = {ModWidePasses<V, MOD_WIDE_STEADY, MOD_SIDES_BOTH>,
                                              ModWidePasses<V, MOD_WIDE_STEADY, MOD_SIDES_SAME>,
                                              ModWidePasses<V, MOD_WIDE_STEADY, MOD_SIDES_LEFT>,
                                              ModWidePasses<V, MOD_WIDE_STEADY, MOD_SIDES_RIGHT>};
  constexpr Passes grid[MOD_SIDES_FORMS] = {
      ModWidePasses<V, MOD_WIDE_GRID, MOD_SIDES_BOTH>, ModWidePasses<V, MOD_WIDE_GRID, MOD_SIDES_SAME>,
      ModWidePasses<V, MOD_WIDE_GRID, MOD_SIDES_LEFT>, ModWidePasses<V, MOD_WIDE_GRID, MOD_SIDES_RIGHT>};
  uint32_t passes = frames / V::LANES;
  uint32_t done = passes * V::LANES;
  auto fits = [&](int64_t lowest) {
    return ModWideVolumeFits(run->left, run->leftStep, done, lowest) &&
           ModWideVolumeFits(run->right, run->rightStep, done, lowest);
  };
  if (passes == 0) {
    ModMixRunPlain(data, run, out, frames);
    return;
  }
  if (run->leftStep == 0 && run->rightStep == 0 && fits(0)) {
    const bool onGrid = ModMixOnGrid(run->left) && ModMixOnGrid(run->right);
    (onGrid ? grid : steady)[ModMixSidesOf(run->left, run->right)](data, run, out, passes);
  } else if (fits(0)) {
    ModWidePasses<V, MOD_WIDE_RAMP_UP, MOD_SIDES_BOTH>(data, run, out, passes);
  } else if (fits(1 - (1 << 15))) {
    ModWidePasses<V, MOD_WIDE_RAMP_ANY, MOD_SIDES_BOTH>(data, run, out, passes);
  } else {
    ModMixRunPlain(data, run, out, frames);
    return;
  }
  ModMixRunSkip(run, done);
  if (frames > done) ModMixRunPlain(data, run, out + 2 * done, frames - done);
}

}  // namespace
