// The output format: what the wave device plays and how the wave buffer is cut. Device
// frames are 48000 a second, two signed 16-bit samples each (left first, little-endian); the
// buffer holds 16 blocks of 1024 frames and the player renders one block at a time.
#pragma once

#include <cstdint>

constexpr uint32_t MOD_SAMPLE_RATE = 48000;
constexpr uint32_t MOD_BLOCK_FRAMES = 1024;
constexpr uint32_t MOD_BLOCK_COUNT = 16;
constexpr uint32_t MOD_BLOCK_BYTES = MOD_BLOCK_FRAMES * 4;  // 16-bit stereo frames
constexpr uint32_t MOD_BUFFER_BYTES = MOD_BLOCK_COUNT * MOD_BLOCK_BYTES;  // 65536
