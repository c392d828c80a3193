// The wide mix run, written once over a small set of vector operations: each instruction
// set's file (mix_run_sse41.cpp, mix_run_avx2.cpp, mix_run_avx512.cpp) defines MOD_WIDE as
// its target attribute and a record V of the operations on its vectors of V::LANES 32-bit
// lanes, includes this file, and instantiates ModMixRunWide<V>.
//
// Each pass mixes LANES frames. It fetches the sample pairs (s0, s1) of their positions:
// where the step is at most 2 and the data lasts, the LANES positions lie within 2 * LANES
// + 1 values, read with two loads (pairs at even and at odd offsets) and picked per lane;
// elsewhere a gather reads them. It then interpolates in 64-bit products (the difference
// times the 31-bit fraction needs them) and scales in 32-bit ones: with v = 64 * vh + vl
// (0 <= vl < 64), the share of a side at volume c is vh * c + ((vl * c + (32 if v * c < 0))
// >> 6), which equals the plain kernel's ((v * c >> 5) + 1 if negative) >> 1 as long as
// |c| < 2^24; beyond that the plain kernel runs instead. Sums wrap in 32 bits in both.
//
// Included once per file, after MOD_WIDE is defined: the template takes its target from it.
#include <cstdint>

#include "player/mix_run.h"

namespace {

// The frame lane `lane` carries. The vectors are made of 128-bit blocks of four lanes, and
// unpacking the low and the high halves of each block gives left-right pairs of frames 0 to
// LANES / 2 - 1 and of the rest, without crossing blocks: so block b's lanes carry frames
// 2b, 2b + 1, LANES / 2 + 2b and LANES / 2 + 2b + 1.
constexpr uint32_t ModWideLaneFrame(uint32_t lane, uint32_t lanes) {
  uint32_t block = lane / 4, k = lane % 4;
  return k < 2 ? 2 * block + k : lanes / 2 + 2 * block + (k - 2);
}

// Adds the shares of LANES / 2 frames, given as (vh, vl) pairs, into as many interleaved
// frames.
template <class V>
MOD_WIDE inline void ModWideAddShares(int32_t* out, typename V::Vec vh, typename V::Vec vl, typename V::Vec c) {
  typename V::Vec low = V::Mullo(vl, c);
  typename V::Vec negative = V::And(V::template SraI<31>(V::Xor(vh, c)), V::Set1(32));
  typename V::Vec share = V::Add(V::Mullo(vh, c), V::template SraI<6>(V::Add(low, negative)));
  V::StoreU(out, V::Add(V::LoadU(out), share));
}

// The applied volumes of frames `from` to `from` + LANES / 2 - 1 as left-right pairs.
template <class V>
MOD_WIDE inline typename V::Vec ModWideVolumePairs(const ModMixRun* run, uint32_t from) {
  alignas(64) int32_t pairs[V::LANES];
  for (uint32_t k = 0; k < V::LANES / 2; k++) {
    pairs[2 * k] = ModMixRunVolumeAt(run->left, run->leftStep, from + k);
    pairs[2 * k + 1] = ModMixRunVolumeAt(run->right, run->rightStep, from + k);
  }
  return V::Load(pairs);
}

template <class V>
MOD_WIDE void ModMixRunWide(const int16_t* data, ModMixRun* run, int32_t* out, uint32_t frames) {
  using Vec = typename V::Vec;
  constexpr uint32_t lanes = V::LANES;
  uint32_t passes = frames / lanes;
  if (passes == 0 || !ModMixRunNarrow(run, frames)) {
    ModMixRunPlain(data, run, out, frames);
    return;
  }
  // Positions: the fraction kept with its top bit flipped, so that a signed compare tells
  // the carry of an unsigned add.
  alignas(64) uint32_t low[lanes], high[lanes];
  for (uint32_t lane = 0; lane < lanes; lane++) {
    uint64_t p = run->position + ModWideLaneFrame(lane, lanes) * run->delta;
    low[lane] = (uint32_t)p ^ 0x80000000u;
    high[lane] = (uint32_t)(p >> 32);
  }
  const Vec bias = V::Set1((int32_t)0x80000000u);
  Vec fracs = V::Load(low);
  Vec indices = V::Load(high);
  const uint64_t advance = lanes * run->delta;
  const Vec advanceLow = V::Set1((int32_t)(uint32_t)advance);
  const Vec advanceHigh = V::Set1((int32_t)(uint32_t)(advance >> 32));

  Vec firstPairs = ModWideVolumePairs<V>(run, 0);
  Vec secondPairs = ModWideVolumePairs<V>(run, lanes / 2);
  alignas(64) int32_t steps[lanes];
  for (uint32_t k = 0; k < lanes; k += 2) {
    steps[k] = ModMixRunVolumeAt(0, run->leftStep, lanes);
    steps[k + 1] = ModMixRunVolumeAt(0, run->rightStep, lanes);
  }
  const Vec volumeStep = V::Load(steps);
  const Vec sixtyThree = V::Set1(63);
  // With a step of at most 2, the positions of a pass span at most 2 * (LANES - 1) values
  // from the lowest: frame 0's going forward, the last frame's going backward.
  const bool forward = (int64_t)run->delta >= 0;
  const uint64_t span = forward ? run->delta : 0 - run->delta;
  const bool nearSteps = span <= (2ull << 32);
  uint64_t frame0 = run->position;

  for (uint32_t pass = 0; pass < passes; pass++) {
    Vec pairs;
    uint32_t first = (uint32_t)((forward ? frame0 : frame0 + (lanes - 1) * run->delta) >> 32);
    if (nearSteps && first + 2 * lanes + 1 <= run->readable) {
      Vec evens = V::LoadU(data + first);
      Vec odds = V::LoadU(data + first + 1);
      pairs = V::PickPairs(evens, odds, V::Sub(indices, V::Set1((int32_t)first)));
    } else {
      pairs = V::Gather(data, indices);
    }
    Vec s0 = V::template SraI<16>(V::template SllI<16>(pairs));
    Vec s1 = V::template SraI<16>(pairs);
    Vec difference = V::Sub(s1, s0);
    Vec half = V::template SrlI<1>(V::Xor(fracs, bias));
    // (difference * half) >> 26 for the even lanes, then the odd ones, whose bits 26-57
    // land in the upper half of each 64-bit product.
    Vec even = V::template Srl64<26>(V::MulEven(difference, half));
    Vec odd = V::template Sll64<6>(V::MulEven(V::template Srl64<32>(difference), V::template Srl64<32>(half)));
    Vec v = V::Add(V::template SllI<5>(s0), V::BlendOdd(even, odd));
    Vec vh = V::template SraI<6>(v);
    Vec vl = V::And(v, sixtyThree);
    ModWideAddShares<V>(out, V::UnpackLo(vh, vh), V::UnpackLo(vl, vl), firstPairs);
    ModWideAddShares<V>(out + lanes, V::UnpackHi(vh, vh), V::UnpackHi(vl, vl), secondPairs);
    out += 2 * lanes;

    Vec nextFracs = V::Add(fracs, advanceLow);
    indices = V::Sub(V::Add(indices, advanceHigh), V::Greater(fracs, nextFracs));
    fracs = nextFracs;
    frame0 += advance;
    firstPairs = V::Add(firstPairs, volumeStep);
    secondPairs = V::Add(secondPairs, volumeStep);
  }
  uint32_t done = passes * lanes;
  ModMixRunSkip(run, done);
  ModMixRunPlain(data, run, out, frames - done);
}

}  // namespace
