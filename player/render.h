// Block rendering: the song clock and the conversion of mixed frames to 16-bit output.
//
// ModRenderMix cuts a block's 1024 frames at tick boundaries, runs the sequencer at the
// start of every tick, steps the song from row to row and order to order (it never ends:
// after its last row it goes on at its restart position) and has the mixer add each piece
// into the block's mix buffer; ModConvertBlock turns that buffer into 16-bit output.
#pragma once

#include <cstdint>
#include <span>

#include "cpu/cpu.h"

// Mix units per unit of 16-bit output (32 * 255).
constexpr uint32_t MOD_MIX_DIVISOR = 8160;

// Clears `mix` (MOD_BLOCK_FRAMES frames of left and right mix units) and renders the next
// MOD_BLOCK_FRAMES frames of the song into it.
void ModRenderMix(int32_t* mix);

// Converts the MOD_BLOCK_FRAMES frames of `mix` into 16-bit little-endian samples at `out`
// (MOD_BLOCK_BYTES bytes).
void ModConvertBlock(const int32_t* mix, uint8_t* out);

// The forms of ModConvertBlock, all giving the same bytes: widest first, the plain one last.
using ModConvertFn = void (*)(const int32_t* mix, uint8_t* out);
using ModConvertKernel = CpuKernel<ModConvertFn>;
std::span<const ModConvertKernel> ModConvertKernels(void);

// The form ModConvertBlock runs: the first of ModConvertKernels the processor runs, chosen
// once, unless ModUseConvertKernel named another (null: the chosen one again).
ModConvertFn ModConvertKernelInUse(void);
void ModUseConvertKernel(const ModConvertKernel* kernel);

// One mix value as a 16-bit sample: the magnitude divided by MOD_MIX_DIVISOR, rounded half
// up, at most 32767, with the value's sign.
int16_t ModConvertSample(int32_t mix);
