// Pattern effects: one row handler and one tick handler per effect number, and tables for
// the extended effects (E, by the parameter's high nibble) and the retrigger volume changes.
//
// Effect numbers are ModEffectNumber (player/model.h); numbers without a handler do nothing.
// A parameter p has nibbles x (high) and y (low). Memories are channel fields; a parameter of
// 0 repeats the value last stored where an effect keeps one.
#include "player/effects.h"

#include <array>

#include "player/envelope.h"
#include "player/pitch.h"

namespace {

using ModEffectHandler = void (*)(const ModEffectCall& call);

// Bound on the period in either direction. ModAddPeriod sums in 64 bits and clamps to plus or
// minus 2^30 before narrowing, so repeated slides cannot overflow the 32-bit period field.
constexpr int32_t MOD_PERIOD_LIMIT = 1 << 30;

// For p = 0x4C, x is 4 and y is 12.
uint8_t HighNibble(uint8_t p) { return p >> 4; }
uint8_t LowNibble(uint8_t p) { return p & 15; }

// ---- Shared steps ------------------------------------------------------------------------

void ModPortaStep(ModChannel* c, int32_t direction) {
  // Direction -1 slides up (the period shrinks) and +1 slides down. The product is widened first;
  // for example, portaSpeed 3 upward subtracts 12 per tick.
  ModAddPeriod(c, (int64_t)direction * 4 * c->portaSpeed);
  // Floors the period at 1 after an upward slide, so it never reaches 0 or goes negative.
  if (c->period < 1) c->period = 1;
}

void ModVolumeSlide(ModChannel* c) {
  uint8_t x = HighNibble(c->volSlideMem), y = LowNibble(c->volSlideMem);
  // A non-zero x slides up by x and y is ignored; otherwise the volume slides down by y. For
  // example, memory 0x0A lowers the volume by 10 each tick.
  c->volume += x != 0 ? x : -y;
  c->updateFlags |= UPDATE_VOLUME;
}

void ModTremoloStep(ModChannel* c) {
  // ModOscillator advances the tremolo position on each call, so each tick moves one step along
  // the waveform.
  c->volumeDelta = ModOscillator(c, MOD_OSC_TREMOLO);
  c->updateFlags |= UPDATE_VOLUME;
}

// The channel sounds for tremorOn + 1 ticks and is silent for tremorOff + 1, in a cycle
// that runs on from row to row.
void ModTremorStep(ModChannel* c) {
  c->updateFlags |= UPDATE_VOLUME;
  // Counts 0 to tremorOn sound and the later counts cancel the volume. With on 2 and off 1, counts
  // 0, 1 and 2 sound, 3 and 4 are silent, and then the count returns to 0.
  if (c->tremorCount > c->tremorOn) c->volumeDelta = -c->volume;
  c->tremorCount = c->tremorCount > c->tremorOn + c->tremorOff ? 0 : c->tremorCount + 1;
}

void ModArpeggio(const ModEffectCall& call) {
  // A parameter of 0 is a plain note, not an arpeggio.
  if (call.param == 0) return;
  ModChannel* c = call.channel;
  // The tick modulo 3 picks the base note, then x, then y. For param 0x37 at tick 4, k is 1,
  // giving 3 semitones.
  int32_t k = modSong.tick % 3;
  int32_t semitones = k == 0 ? 0 : k == 1 ? HighNibble(call.param) : LowNibble(call.param);
  // With flags bit 0 set, each semitone is 64 period units. Otherwise the delta is the difference
  // of two Amiga periods at the sample's finetune.
  if (modSong.flags & 1) {
    c->periodDelta = 64 * semitones;
  } else {
    int32_t f = call.sample->finetune;
    c->periodDelta = ModAmigaPeriod(c->realNote + semitones, f) - ModAmigaPeriod(c->realNote, f);
  }
}

// ---- Retrigger volume changes (effect R) -------------------------------------------------

using ModRetrigChange = int32_t (*)(int32_t volume);
// Indexed by retrigVolume. Entries 0 and 8 keep the volume, 1 to 5 subtract, 9 to 13 add, 6 takes
// two thirds, 7 halves, 14 takes one and a half, and 15 doubles. For example, 48 becomes 32 under
// entry 6 and 72 under entry 14.
constexpr ModRetrigChange MOD_RETRIG_CHANGES[16] = {
    [](int32_t v) { return v; },          [](int32_t v) { return v - 1; },
    [](int32_t v) { return v - 2; },      [](int32_t v) { return v - 4; },
    [](int32_t v) { return v - 8; },      [](int32_t v) { return v - 16; },
    [](int32_t v) { return 2 * v / 3; },  [](int32_t v) { return v >> 1; },
    [](int32_t v) { return v; },          [](int32_t v) { return v + 1; },
    [](int32_t v) { return v + 2; },      [](int32_t v) { return v + 4; },
    [](int32_t v) { return v + 8; },      [](int32_t v) { return v + 16; },
    [](int32_t v) { return (3 * v) >> 1; }, [](int32_t v) { return 2 * v; },
};

// ---- Extended effects (E) ----------------------------------------------------------------

void ModNoEffect(const ModEffectCall&) {}

// Acts once on tick 0 and moves by 4 times y, so E13 subtracts 12. Its memory is kept apart from
// the fine slide down's memory.
void ModFinePortaUpRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  if (LowNibble(call.param)) c->finePortaUpMem = LowNibble(call.param);
  ModAddPeriod(c, -4 * c->finePortaUpMem);
}

void ModFinePortaDownRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  if (LowNibble(call.param)) c->finePortaDownMem = LowNibble(call.param);
  ModAddPeriod(c, 4 * c->finePortaDownMem);
}

void ModVibratoControlRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // Keeps the tremolo's high nibble. Bits 0 and 1 choose the vibrato waveform in ModOscillator,
  // and bits 2 and 3 keep ModRestartEnvelopes from resetting vibratoPos on a new note.
  c->waveControl = (uint8_t)((c->waveControl & 0xF0) | LowNibble(call.param));
}

// The sample record itself changes, for every channel, from the next note on. The shared
// silent sample is never written: it must stay all zero.
void ModSetFinetuneRow(const ModEffectCall& call) {
  // Stores y unsigned, so the finetune becomes a value from 0 to 15.
  if (call.sample != &ModSilentSample) call.sample->finetune = (int8_t)LowNibble(call.param);
}

// With E62, the first arrival sets the count to 2 and jumps back, the second decrements to 1 and
// jumps, and the third decrements to 0 and goes on. The section therefore plays y + 1 times.
void ModPatternLoopRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  uint8_t y = LowNibble(call.param);
  if (y == 0) {
    c->loopRow = modSong.row;
  } else if (c->loopCount == 0) {
    c->loopCount = y;
    modSong.nextRow = c->loopRow;
  } else if (--c->loopCount != 0) {
    modSong.nextRow = c->loopRow;
  }
}

void ModTremoloControlRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // Bits 4 and 5 choose the tremolo waveform, and bits 6 and 7 keep the tremolo position across
  // new notes.
  c->waveControl = (uint8_t)((c->waveControl & 0x0F) | (LowNibble(call.param) << 4));
}

void ModSetPanningFineRow(const ModEffectCall& call) {
  // y = 15 gives 240, so this fine setting never reaches 255.
  call.channel->panning = 16 * LowNibble(call.param);
  call.channel->updateFlags |= UPDATE_PANNING;
}

void ModFineVolumeUpRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // The memory is shared by both directions and carries its sign, so a later EA0 after EB3 lowers
  // the volume by 3 again.
  if (LowNibble(call.param)) c->fineVolSlideMem = (int8_t)-LowNibble(call.param);
  c->volume -= c->fineVolSlideMem;
}

void ModFineVolumeDownRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  if (LowNibble(call.param)) c->fineVolSlideMem = (int8_t)LowNibble(call.param);
  c->volume -= c->fineVolSlideMem;
}

// Note delay, tick 0: nothing of the row's note reaches the voice until the delay tick.
void ModNoteDelayRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // Puts back the period, volume and panning from call.memory, and clears every update flag. The
  // voice then sees no trigger or change on this tick.
  c->period = call.memory->period;
  c->volume = call.memory->volume;
  c->panning = call.memory->panning;
  c->updateFlags = 0;
}

void ModPatternDelayRow(const ModEffectCall& call) {
  // EE3 at speed 6 adds 18 ticks, so the row lasts four times its normal length.
  modSong.rowExtraTicks = LowNibble(call.param) * modSong.speed;
}

void ModRetrigTick(const ModEffectCall& call) {
  uint8_t y = LowNibble(call.param);
  // y = 0 never retriggers. E93 at speed 6 retriggers on tick 3 of the ticks this handler sees.
  if (y != 0 && modSong.tick % y == 0) call.channel->updateFlags |= UPDATE_TRIGGER | UPDATE_VOLUME;
}

void ModNoteCutTick(const ModEffectCall& call) {
  // Silences by zeroing the channel volume on tick y; the note itself keeps playing on the voice.
  if (modSong.tick == LowNibble(call.param)) {
    call.channel->volume = 0;
    call.channel->updateFlags |= UPDATE_VOLUME;
  }
}

// The delayed note starts like a note with its instrument, except that the panning stays.
// The envelope volume restarts at 64 for a sounding note; a note that a key-off without
// volume envelope silenced stays silent.
void ModNoteDelayStart(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // Full fadeout level. ModFadeout subtracts the instrument's fadeout from it and floors the
  // result at 0.
  c->fadeoutVolume = 65536;
  c->volume = call.sample->volume;
  c->volEnvVolume = c->volEnvVolume != 0 ? 64 : 0;
  ModRestartEnvelopes(c);
  c->period = c->notePeriod;
  c->updateFlags |= UPDATE_TRIGGER | UPDATE_VOLUME;
  // The row's volume column is applied last, so it overrides the sample volume set above.
  ModVolumeColumn(c, call.cell->volume);
}

void ModNoteDelayTick(const ModEffectCall& call) {
  if (modSong.tick == LowNibble(call.param)) {
    ModNoteDelayStart(call);
  } else {
    // On every other tick the flags are cleared, so nothing of the channel reaches the voice on
    // those ticks.
    call.channel->updateFlags = 0;
  }
}

// Indexed by x. Entries 9 and 12 act only on later ticks, while entry 13 acts on tick 0 and on
// later ticks.
constexpr ModEffectHandler MOD_EXTENDED_ROW[16] = {
    ModNoEffect,          ModFinePortaUpRow,    ModFinePortaDownRow, ModNoEffect,
    ModVibratoControlRow, ModSetFinetuneRow,    ModPatternLoopRow,   ModTremoloControlRow,
    ModSetPanningFineRow, ModNoEffect,          ModFineVolumeUpRow,  ModFineVolumeDownRow,
    ModNoEffect,          ModNoteDelayRow,      ModPatternDelayRow,  ModNoEffect,
};

// Only x = 9, 12 and 13 have work after tick 0.
constexpr ModEffectHandler MOD_EXTENDED_TICK[16] = {
    ModNoEffect, ModNoEffect, ModNoEffect,    ModNoEffect,      ModNoEffect, ModNoEffect,
    ModNoEffect, ModNoEffect, ModNoEffect,    ModRetrigTick,    ModNoEffect, ModNoEffect,
    ModNoteCutTick, ModNoteDelayTick, ModNoEffect, ModNoEffect,
};

// ---- Row handlers (tick 0) ---------------------------------------------------------------

void ModPortaRow(const ModEffectCall& call) {
  // Porta up and porta down share this one speed memory.
  if (call.param) call.channel->portaSpeed = call.param;
}

void ModTonePortaRow(const ModEffectCall& call) {
  if (call.param) call.channel->tonePortaSpeed = call.param;
  // Aims at the note's period and drops the trigger, so a new note slides from the current pitch
  // instead of restarting.
  ModTonePortaSetUp(call.channel);
}

void ModVibratoRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // Speed and depth are remembered separately; a zero nibble keeps the old value. Unlike tremolo,
  // vibrato also takes a step on tick 0.
  if (HighNibble(call.param)) c->vibratoSpeed = HighNibble(call.param);
  if (LowNibble(call.param)) c->vibratoDepth = LowNibble(call.param);
  ModVibratoStep(c);
}

void ModTonePortaSlideRow(const ModEffectCall& call) {
  // The parameter feeds the volume slide memory only; the tone porta keeps the speed of the last
  // 3xx.
  if (call.param) call.channel->volSlideMem = call.param;
  ModTonePortaSetUp(call.channel);
}

void ModVibratoSlideRow(const ModEffectCall& call) {
  if (call.param) call.channel->volSlideMem = call.param;
  ModVibratoStep(call.channel);
}

void ModTremoloRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  if (HighNibble(call.param)) c->tremoloSpeed = HighNibble(call.param);
  // Only the memories change here; the tremolo first moves on tick 1.
  if (LowNibble(call.param)) c->tremoloDepth = LowNibble(call.param);
}

void ModSetPanningRow(const ModEffectCall& call) {
  call.channel->panning = call.param;
  call.channel->updateFlags |= UPDATE_PANNING;
}

// Sample offset: an offset inside the played part of the sample waits on the voice for the
// note start; one at or past the loop end cancels the note and sends the sample playing on
// the voice back to its beginning. The channel update carries both out on the voice.
void ModSampleOffsetRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // The parameter counts 256-sample pages, so 0x20 means offset 8192. A zero parameter reuses the
  // last offset.
  if (call.param) c->sampleOffset = call.param * 256u;
  if (c->sampleOffset < ModSampleLoopEnd(call.sample)) {
    c->updateFlags |= UPDATE_OFFSET;
  } else {
    c->updateFlags = (uint8_t)((c->updateFlags & ~UPDATE_TRIGGER) | UPDATE_REWIND);
  }
}

void ModVolumeSlideRow(const ModEffectCall& call) {
  if (call.param) call.channel->volSlideMem = call.param;
}

void ModPositionJumpRow(const ModEffectCall& call) {
  // An order at or past the song length wraps to 0. jumpInRow stops a pattern break in the same
  // row from overriding this order.
  modSong.nextOrder = call.param >= modSong.songLength ? 0 : call.param;
  modSong.nextRow = 0;
  modSong.jumpInRow = 1;
}

void ModSetVolumeRow(const ModEffectCall& call) { call.channel->volume = call.param; }

void ModPatternBreakRow(const ModEffectCall& call) {
  // The parameter is read as two decimal digits: 0x32 gives row 32 and 0x1F gives 25. A jump
  // handled after a break still resets the row to 0.
  modSong.nextRow = 10 * HighNibble(call.param) + LowNibble(call.param);
  if (!modSong.jumpInRow) {
    int32_t next = modSong.orderPos + 1;
    modSong.nextOrder = next >= modSong.songLength ? 0 : next;
  }
}

// The whole parameter is passed on, and each handler takes the low nibble itself.
void ModExtendedRow(const ModEffectCall& call) { MOD_EXTENDED_ROW[HighNibble(call.param)](call); }

void ModSpeedTempoRow(const ModEffectCall& call) {
  // Values 0 to 31 set ticks per row; 32 and above go to ModSetBpm.
  if (call.param < 32) {
    modSong.speed = call.param;
  } else {
    ModSetBpm(call.param);
  }
}

void ModGlobalVolumeRow(const ModEffectCall& call) {
  modSong.globalVolume = call.param > 64 ? 64 : call.param;
}

void ModGlobalSlideRow(const ModEffectCall& call) {
  // Only the memory changes on tick 0. It starts from header byte 69, which the loader copies in.
  if (call.param) modSong.globalVolSlideMem = call.param;
}

void ModEnvelopePositionRow(const ModEffectCall& call) {
  // Moves only the volume envelope, and only when its on flag is set.
  ModSetEnvelopePosition(call.channel, call.instrument, call.param);
}

void ModPanSlideRow(const ModEffectCall& call) {
  if (call.param) {
    call.channel->panSlideMem = call.param;
    call.channel->updateFlags |= UPDATE_PANNING;
  }
}

void ModMultiRetrigRow(const ModEffectCall& call) {
  if (call.param) {
    // x picks the MOD_RETRIG_CHANGES entry and y the interval in ticks; a zero parameter keeps
    // both.
    call.channel->retrigVolume = HighNibble(call.param);
    call.channel->retrigInterval = LowNibble(call.param);
  }
}

void ModTremorRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  if (call.param) {
    c->tremorOn = HighNibble(call.param);
    c->tremorOff = LowNibble(call.param);
  }
  // Steps on tick 0 too, so the tremor counter advances on every tick of the row.
  ModTremorStep(c);
}

void ModExtraFinePortaRow(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  uint8_t x = HighNibble(call.param), y = LowNibble(call.param);
  // Moves by y without the factor of 4, so X13 subtracts 3 where E13 subtracts 12. Other values of
  // x do nothing.
  if (x == 1) {
    if (y) c->xfinePortaUpMem = y;
    ModAddPeriod(c, -c->xfinePortaUpMem);
  } else if (x == 2) {
    if (y) c->xfinePortaDownMem = y;
    ModAddPeriod(c, c->xfinePortaDownMem);
  }
}

// Row handlers of effects 0 to 0x21, by effect number; K does nothing here, since the
// sequencer sets the key-off itself, and arpeggio acts on later ticks only.
constexpr std::array<ModEffectHandler, EFFECT_EXTRA_FINE_PORTA + 1> MOD_ROW_HANDLERS = [] {
  std::array<ModEffectHandler, EFFECT_EXTRA_FINE_PORTA + 1> table{};
  // Filled first, so every effect number up to the table's size has a handler even where none is
  // assigned.
  table.fill(ModNoEffect);
  table[EFFECT_PORTA_UP] = ModPortaRow;
  table[EFFECT_PORTA_DOWN] = ModPortaRow;
  table[EFFECT_TONE_PORTA] = ModTonePortaRow;
  table[EFFECT_VIBRATO] = ModVibratoRow;
  table[EFFECT_TONE_PORTA_SLIDE] = ModTonePortaSlideRow;
  table[EFFECT_VIBRATO_SLIDE] = ModVibratoSlideRow;
  table[EFFECT_TREMOLO] = ModTremoloRow;
  table[EFFECT_SET_PANNING] = ModSetPanningRow;
  table[EFFECT_SAMPLE_OFFSET] = ModSampleOffsetRow;
  table[EFFECT_VOLUME_SLIDE] = ModVolumeSlideRow;
  table[EFFECT_POSITION_JUMP] = ModPositionJumpRow;
  table[EFFECT_SET_VOLUME] = ModSetVolumeRow;
  table[EFFECT_PATTERN_BREAK] = ModPatternBreakRow;
  table[EFFECT_EXTENDED] = ModExtendedRow;
  table[EFFECT_SPEED_TEMPO] = ModSpeedTempoRow;
  table[EFFECT_GLOBAL_VOLUME] = ModGlobalVolumeRow;
  table[EFFECT_GLOBAL_SLIDE] = ModGlobalSlideRow;
  table[EFFECT_ENVELOPE_POSITION] = ModEnvelopePositionRow;
  table[EFFECT_PAN_SLIDE] = ModPanSlideRow;
  table[EFFECT_MULTI_RETRIG] = ModMultiRetrigRow;
  table[EFFECT_TREMOR] = ModTremorRow;
  table[EFFECT_EXTRA_FINE_PORTA] = ModExtraFinePortaRow;
  return table;
}();

// ---- Tick handlers (ticks after the first) -----------------------------------------------

void ModPortaUpTick(const ModEffectCall& call) { ModPortaStep(call.channel, -1); }
void ModPortaDownTick(const ModEffectCall& call) { ModPortaStep(call.channel, 1); }
void ModTonePortaTick(const ModEffectCall& call) { ModTonePortaStep(call.channel); }
void ModVibratoTick(const ModEffectCall& call) { ModVibratoStep(call.channel); }
void ModTremoloTick(const ModEffectCall& call) { ModTremoloStep(call.channel); }
void ModVolumeSlideTick(const ModEffectCall& call) { ModVolumeSlide(call.channel); }
void ModTremorTick(const ModEffectCall& call) { ModTremorStep(call.channel); }

void ModTonePortaSlideTick(const ModEffectCall& call) {
  ModTonePortaStep(call.channel);
  ModVolumeSlide(call.channel);
}

void ModVibratoSlideTick(const ModEffectCall& call) {
  ModVibratoStep(call.channel);
  ModVolumeSlide(call.channel);
}

void ModExtendedTick(const ModEffectCall& call) { MOD_EXTENDED_TICK[HighNibble(call.param)](call); }

void ModGlobalSlideTick(const ModEffectCall&) {
  // Slides like the channel volume slide, but the result is clamped to 0 to 64.
  uint8_t x = HighNibble(modSong.globalVolSlideMem), y = LowNibble(modSong.globalVolSlideMem);
  int32_t volume = modSong.globalVolume + (x != 0 ? x : -y);
  modSong.globalVolume = volume > 64 ? 64 : volume < 0 ? 0 : volume;
}

void ModPanSlideTick(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  uint8_t x = HighNibble(c->panSlideMem), y = LowNibble(c->panSlideMem);
  int32_t panning = c->panning + (x != 0 ? x : -y);
  // An upward slide stops at 255 and a downward one at 0; with both nibbles 0 the panning stays as
  // it is.
  if (x != 0 && panning > 255) panning = 255;
  if (x == 0 && panning < 0) panning = 0;
  c->panning = panning;
  c->updateFlags |= UPDATE_PANNING;
}

// Retriggers every retrigInterval ticks; the volume changes only on those ticks.
void ModMultiRetrigTick(const ModEffectCall& call) {
  ModChannel* c = call.channel;
  // Interval 0 does nothing. R73 retriggers on each tick divisible by 3 and halves the volume
  // there, so 64 becomes 32 on tick 3.
  if (c->retrigInterval == 0 || modSong.tick % c->retrigInterval != 0) return;
  c->updateFlags |= UPDATE_TRIGGER;
  if (c->retrigVolume != 0) {
    // The mask keeps the index inside the 16 entries.
    c->volume = MOD_RETRIG_CHANGES[c->retrigVolume & 15](c->volume);
    c->updateFlags |= UPDATE_VOLUME;
  }
}

// Tick handlers of effects 0 to 0x1D, by effect number.
constexpr std::array<ModEffectHandler, EFFECT_TREMOR + 1> MOD_TICK_HANDLERS = [] {
  // Shorter than the row table. Higher effects, such as extra fine porta, act only on tick 0
  // because ModEffectTick skips numbers past the table's end.
  std::array<ModEffectHandler, EFFECT_TREMOR + 1> table{};
  table.fill(ModNoEffect);
  table[EFFECT_ARPEGGIO] = ModArpeggio;
  table[EFFECT_PORTA_UP] = ModPortaUpTick;
  table[EFFECT_PORTA_DOWN] = ModPortaDownTick;
  table[EFFECT_TONE_PORTA] = ModTonePortaTick;
  table[EFFECT_VIBRATO] = ModVibratoTick;
  table[EFFECT_TONE_PORTA_SLIDE] = ModTonePortaSlideTick;
  table[EFFECT_VIBRATO_SLIDE] = ModVibratoSlideTick;
  table[EFFECT_TREMOLO] = ModTremoloTick;
  table[EFFECT_VOLUME_SLIDE] = ModVolumeSlideTick;
  table[EFFECT_EXTENDED] = ModExtendedTick;
  table[EFFECT_GLOBAL_SLIDE] = ModGlobalSlideTick;
  table[EFFECT_PAN_SLIDE] = ModPanSlideTick;
  table[EFFECT_MULTI_RETRIG] = ModMultiRetrigTick;
  table[EFFECT_TREMOR] = ModTremorTick;
  return table;
}();

}  // namespace

void ModAddPeriod(ModChannel* channel, int64_t delta) {
  // The sum is taken in 64 bits so that a large delta cannot wrap before it is clamped.
  int64_t period = (int64_t)channel->period + delta;
  if (period > MOD_PERIOD_LIMIT) period = MOD_PERIOD_LIMIT;
  if (period < -MOD_PERIOD_LIMIT) period = -MOD_PERIOD_LIMIT;
  channel->period = (int32_t)period;
}

void ModTonePortaSetUp(ModChannel* channel) {
  channel->portaTarget = channel->notePeriod;
  channel->updateFlags &= (uint8_t)~UPDATE_TRIGGER;
}

// Slides toward the target and lands on it exactly.
void ModTonePortaStep(ModChannel* channel) {
  // For example, with period 428, target 420 and speed 3, the step gives 416, which is then
  // clamped to 420.
  int32_t speed = 4 * channel->tonePortaSpeed;
  int32_t target = channel->portaTarget;
  if (channel->period > target) {
    ModAddPeriod(channel, -speed);
    if (channel->period < target) channel->period = target;
  } else if (channel->period < target) {
    ModAddPeriod(channel, speed);
    if (channel->period > target) channel->period = target;
  }
}

void ModVibratoStep(ModChannel* channel) {
  // For depth 15 at the sine's peak of 127, the oscillator gives (15 * 127) >> 5 = 59, which
  // halves to 29.
  channel->periodDelta = ModOscillator(channel, MOD_OSC_VIBRATO) >> 1;
}

// Must run before a row's effects. Otherwise a jump from the previous row would keep a break from
// advancing the order.
void ModEffectsBeginRow(void) { modSong.jumpInRow = 0; }

void ModEffectRow(const ModEffectCall& call) {
  uint8_t effect = call.cell->effect;
  // Effect numbers past the table's end do nothing.
  if (effect < MOD_ROW_HANDLERS.size()) MOD_ROW_HANDLERS[effect](call);
}

void ModEffectTick(const ModEffectCall& call) {
  uint8_t effect = call.cell->effect;
  if (effect < MOD_TICK_HANDLERS.size()) MOD_TICK_HANDLERS[effect](call);
}
