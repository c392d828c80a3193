// The fixture modules of the player's tests, and the one set of sample makers they share.
//
// EngineSong: a short module whose parts can be checked by ear substitutes (a pure A-4 of a
// known one-cycle sample, a triangle bass from a ping-pong loop, a noise drum without loop,
// envelopes with sustain, fadeout and a panning loop) and then a row of common effects;
// linear periods, speed 6 at 125 BPM: 120 ms a row. The song test keeps a checksum of it.
//
// XmFixtureSong: music-like modules of any channel count for the control and render tests
// and the fuzz seeds: looped and unlooped instruments (8- and 16-bit, forward and ping-pong
// loops, envelopes, auto-vibrato) and patterns whose channels play notes with common effects.
#pragma once

#include <cmath>
#include <cstdint>

#include "tests/player/xm_writer.h"

namespace fixture {

// `count` values of amplitude * sin(2 pi i / period), 16-bit, looped over `loopLength`
// values from `loopStart` with `loopType`.
inline XmSample Sine(int count, int period, double amplitude, uint32_t loopStart, uint32_t loopLength,
                     uint8_t loopType) {
  XmSample s;
  s.is16Bit = true;
  for (int i = 0; i < count; i++) s.values.push_back((int32_t)std::lround(amplitude * std::sin(2 * M_PI * i / period)));
  s.loopStart = loopStart, s.loopLength = loopLength, s.loopType = loopType;
  return s;
}

// A rising 8-bit ramp of 64 values, step 4 from `first`, looped whole with `loopType`, an
// octave up.
inline XmSample Ramp(int32_t first, uint8_t loopType) {
  XmSample s;
  for (int i = 0; i < 64; i++) s.values.push_back(i * 4 + first);
  s.loopLength = 64, s.loopType = loopType;
  s.relativeNote = 12;
  return s;
}

// 32 values of a square wave of height `height`, looped forward, two octaves up.
inline XmSample Square(int32_t height) {
  XmSample s;
  for (int i = 0; i < 32; i++) s.values.push_back(i < 16 ? height : -height);
  s.loopLength = 32, s.loopType = 1;
  s.relativeNote = 24;
  return s;
}

// `count` values of 8-bit noise from a linear congruential generator seeded with `seed`,
// decaying as exp(-i / decay) when `decay` is not 0, played once.
inline XmSample Noise(uint32_t seed, int count, double decay) {
  XmSample s;
  uint32_t x = seed;
  for (int i = 0; i < count; i++) {
    x = x * 1664525 + 1013904223;
    int32_t value = (int32_t)(x >> 24) - 128;
    s.values.push_back(decay > 0 ? (int32_t)std::lround(value * std::exp(-i / decay)) : value);
  }
  return s;
}

}  // namespace fixture

namespace enginesong {

constexpr uint8_t kA4 = 58, kC3 = 37, kC4 = 49, kC5 = 61, kE4 = 53, kG4 = 56;
constexpr uint16_t kChannels = 4;

inline std::vector<XmInstrument> Instruments() {
  // One cycle of a sine in 32 values, looped forward: C-4 plays at 8363 / 32 Hz.
  XmInstrument lead = XmSingleSampleInstrument(fixture::Sine(32, 32, 24000, 0, 32, 1));
  lead.volEnv.points = {{0, 0}, {4, 64}, {20, 40}, {60, 40}};
  lead.volEnv.sustain = 2;
  lead.volEnv.flags = 3;
  lead.fadeout = 512;  // 1024 a tick: silent 64 ticks after the key-off
  // A rising ramp looped ping-pong: a triangle of 128 values a cycle, an octave up.
  XmSample triangle = fixture::Ramp(-126, 2);
  triangle.volume = 48;
  XmInstrument bass = XmSingleSampleInstrument(triangle);
  bass.panEnv.points = {{0, 16}, {24, 48}, {48, 16}};
  bass.panEnv.loopStart = 0;
  bass.panEnv.loopEnd = 2;
  bass.panEnv.flags = 5;
  // Decaying noise, played once.
  XmSample hit = fixture::Noise(2024, 2400, 500);
  hit.volume = 56;
  XmInstrument drum = XmSingleSampleInstrument(hit);
  return {lead, bass, drum};
}

inline void Put(XmPattern& p, int row, int channel, XmCell cell) { p.cells[(size_t)row * kChannels + channel] = cell; }

// A pattern of 16 empty rows.
inline XmPattern Blank() {
  XmPattern p;
  p.rows = 16;
  p.cells.assign((size_t)p.rows * kChannels, XmCell{});
  return p;
}

// Rows 0-7: A-4 alone. Rows 8-15: key-off of the lead, bass and drums join.
inline XmPattern Intro() {
  XmPattern p = Blank();
  Put(p, 0, 0, {kA4, 1, 0, 0, 0});
  Put(p, 8, 0, {97, 0, 0, 0, 0});
  Put(p, 8, 1, {kC3, 2, 0, 0, 0});
  Put(p, 12, 1, {kC3 + 7, 0, 0, 0x00, 0x47});  // arpeggio
  for (int r = 8; r < 16; r += 2) Put(p, r, 2, {kC4, 3, (uint8_t)(r % 4 ? 0x30 : 0x50), 0, 0});
  return p;
}

// Effects: vibrato, tone portamento, volume slides, retrigger, note delay and cut, panning,
// a pattern loop, and a break into the next order.
inline XmPattern Effects() {
  XmPattern p = Blank();
  Put(p, 0, 0, {kC5, 1, 0, 0x04, 0x48});
  Put(p, 1, 0, {0, 0, 0, 0x04, 0x00});
  Put(p, 2, 0, {kG4, 0, 0, 0x03, 0x20});
  Put(p, 3, 0, {0, 0, 0, 0x05, 0x02});
  Put(p, 4, 0, {kE4, 1, 0xC2, 0x0A, 0x04});
  Put(p, 5, 0, {0, 0, 0xEF, 0x0E, 0x60});
  Put(p, 6, 0, {kG4, 0, 0, 0x0E, 0x61});
  Put(p, 8, 0, {kA4, 1, 0x40, 0x0E, 0xD3});
  Put(p, 10, 0, {kC5, 1, 0, 0x0E, 0xC4});
  Put(p, 12, 0, {97, 0, 0, 0, 0});
  Put(p, 0, 1, {kC3, 2, 0, 0, 0});
  Put(p, 4, 1, {kC3 + 5, 2, 0, 0x01, 0x08});
  Put(p, 8, 1, {kC3, 2, 0x70 + 2, 0x07, 0x86});
  Put(p, 12, 1, {kC3 - 2, 2, 0, 0x08, 0x30});
  Put(p, 0, 2, {kC4, 3, 0, 0x1B, 0x33});
  Put(p, 8, 2, {kC4, 3, 0, 0x0E, 0x93});
  Put(p, 4, 3, {kE4, 1, 0x30, 0x1D, 0x21});
  Put(p, 14, 3, {0, 0, 0, 0x0D, 0x02});
  return p;
}

}  // namespace enginesong

// Intro, effects, intro again; the song then restarts at the effects: about 5.6 seconds a
// pass from the start.
inline XmModule EngineSong() {
  XmModule m;
  m.channels = enginesong::kChannels;
  m.instruments = enginesong::Instruments();
  m.patterns = {enginesong::Intro(), enginesong::Effects()};
  m.orders = {0, 1, 0};
  m.restartPos = 1;
  return m;
}

namespace xmfixture {

inline std::vector<XmInstrument> Instruments() {
  XmInstrument bass = XmSingleSampleInstrument(fixture::Ramp(-128, 1));
  bass.volEnv.points = {{0, 64}, {8, 48}, {40, 32}, {80, 0}};
  bass.volEnv.sustain = 2, bass.volEnv.flags = 3;
  bass.fadeout = 400;
  XmSample sine = fixture::Sine(128, 64, 20000, 32, 64, 2);
  sine.finetune = 16;
  XmInstrument lead = XmSingleSampleInstrument(sine);
  lead.vibType = 0, lead.vibSweep = 16, lead.vibDepth = 6, lead.vibRate = 12;
  lead.panEnv.points = {{0, 20}, {16, 44}, {32, 20}};
  lead.panEnv.loopStart = 0, lead.panEnv.loopEnd = 2, lead.panEnv.flags = 5;
  XmSample square = fixture::Square(90);
  square.volume = 40;
  XmInstrument pad = XmSingleSampleInstrument(square);
  pad.volEnv.points = {{0, 0}, {12, 64}, {30, 40}};
  pad.volEnv.flags = 1;
  XmSample noise = fixture::Noise(12345, 3000, 0);
  noise.volume = 48;
  XmInstrument hat = XmSingleSampleInstrument(noise);
  return {bass, lead, pad, hat};
}

// One pattern: channel c plays instrument 1 + c % 4, in steps that differ per channel.
inline XmPattern Pattern(uint16_t channels, int variation) {
  static const int scale[8] = {0, 3, 5, 7, 10, 12, 7, 5};
  XmPattern p;
  p.rows = 32;
  p.cells.assign((size_t)p.rows * channels, XmCell{});
  for (int r = 0; r < p.rows; r++) {
    for (int c = 0; c < channels; c++) {
      XmCell& cell = p.cells[(size_t)r * channels + c];
      int kind = c % 4;
      int every = kind == 3 ? 2 : kind == 0 ? 4 : 8;
      int base = 37 + 12 * (c % 3) + variation;
      if ((r + c) % every == 0) {
        cell.note = (uint8_t)(base + scale[(r / every + c) % 8]);
        cell.instrument = (uint8_t)(1 + kind);
      }
      if (kind == 0 && r % 16 == 14) cell.note = 97;  // key off
      if (kind == 1 && r % 8 == 4) cell.effect = 0x04, cell.param = 0x46;  // vibrato
      if (kind == 1 && r % 8 == 6) cell.effect = 0x03, cell.param = 0x08, cell.note = (uint8_t)(base + 5);
      if (kind == 2 && r % 4 == 2) cell.effect = 0x0A, cell.param = 0x02;  // volume slide down
      if (kind == 2 && r % 8 == 0) cell.effect = 0x00, cell.param = 0x37;  // arpeggio
      if (kind == 3) cell.volume = (uint8_t)(0x10 + 16 + (r * 7) % 48);  // set volume
      if (kind == 3 && r % 4 == 1) cell.effect = 0x08, cell.param = (uint8_t)(r * 8);  // panning
    }
  }
  return p;
}

}  // namespace xmfixture

// A song of `channels` channels, two 32-row patterns played twice, linear frequencies,
// speed 6 at 125 BPM: about 15 seconds.
inline XmModule XmFixtureSong(uint16_t channels) {
  XmModule m;
  m.channels = channels;
  m.instruments = xmfixture::Instruments();
  m.patterns = {xmfixture::Pattern(channels, 0), xmfixture::Pattern(channels, 5)};
  m.orders = {0, 1, 0, 1};
  return m;
}
