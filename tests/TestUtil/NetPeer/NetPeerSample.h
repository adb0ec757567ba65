// A sample protocol for the message layer's tests, benchmarks and fuzz
// target: every field type, a string inside a group, a 1 KB array and a
// group of 64. SAMPLE_DOWN_* messages go from the server to the client,
// SAMPLE_UP_* from the client to the server. The golden wire bytes of
// tests/data/Msg/Golden are messages of these definitions.
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>

constexpr uint32_t SAMPLE_PROTOCOL = 0x41;

// Server -> client.
enum : uint32_t {
    SAMPLE_DOWN_EMPTY = 0,
    SAMPLE_DOWN_INTS = 1,    // u32, u16, u8
    SAMPLE_DOWN_WORDS = 2,   // dword, vector1, vector2, vector3
    SAMPLE_DOWN_BLOBS = 3,   // 16 bytes, 16 bytes (alt)
    SAMPLE_DOWN_TEXT = 4,    // string of 32 units
    SAMPLE_DOWN_ARRAY = 5,   // up to 16 u32 elements
    SAMPLE_DOWN_GROUP = 6,   // u32, then up to 64 x {u32, u16}
    SAMPLE_DOWN_KB = 7,      // up to 1024 bytes
    SAMPLE_DOWN_MIXED = 8,   // u64, u8, u16 (alt), 4 bytes (alt), up to 8 bytes (alt)
    SAMPLE_DOWN_ROSTER = 9,  // u32, string of 16, then up to 8 x {string of 8, u16}
    SAMPLE_DOWN_COUNT = 10,
};
// Client -> server.
enum : uint32_t {
    SAMPLE_UP_HELLO = 0,  // u32, string of 16
    SAMPLE_UP_BLOB = 1,   // up to 32 bytes
    SAMPLE_UP_PAIRS = 2,  // up to 4 x {u8, u32}
    SAMPLE_UP_TOKEN = 3,  // 16 bytes
    SAMPLE_UP_COUNT = 4,
};

inline constexpr uint32_t SAMPLE_DOWN_DEFS[][7] = {
    {SAMPLE_DOWN_EMPTY},
    {SAMPLE_DOWN_INTS, 0x404, 0x204, 0x104},
    {SAMPLE_DOWN_WORDS, 0x0, 0x1, 0x2, 0x3},
    {SAMPLE_DOWN_BLOBS, 0x1005, 0x1009},
    {SAMPLE_DOWN_TEXT, 0x2017},
    {SAMPLE_DOWN_ARRAY, 0x102b, 0x6},
    {SAMPLE_DOWN_GROUP, 0x404, 0x400c, 0x404, 0x204},
    {SAMPLE_DOWN_KB, 0x4000b, 0x6},
    {SAMPLE_DOWN_MIXED, MSG_FIELD_U64, MSG_FIELD_U8, 0x208, 0x409, 0x80b, 0xa},
    {SAMPLE_DOWN_ROSTER, 0x404, 0x1017, 0x80c, 0x817, 0x204},
};
inline constexpr uint32_t SAMPLE_DOWN_WORD_COUNTS[SAMPLE_DOWN_COUNT] = {1, 4, 5, 3, 2,
                                                                        3, 5, 3, 7, 6};

inline constexpr uint32_t SAMPLE_UP_DEFS[][4] = {
    {SAMPLE_UP_HELLO, 0x404, 0x1017},
    {SAMPLE_UP_BLOB, 0x200b, 0x6},
    {SAMPLE_UP_PAIRS, 0x40c, 0x104, 0x404},
    {SAMPLE_UP_TOKEN, 0x1005},
};
inline constexpr uint32_t SAMPLE_UP_WORD_COUNTS[SAMPLE_UP_COUNT] = {3, 3, 4, 2};
