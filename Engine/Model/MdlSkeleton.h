// Skeleton chunk expansion: the compressed skeleton (3001) becomes the
// expanded skeleton (4001) that the loader reads directly. Narrow records
// are widened, the key times of bone and secondary tracks decoded from
// their second-difference code, rotation keys turned from delta-coded
// Euler angles into unit quaternions, and every sound effect tied to the
// index of its sequence. Animation files named by chunk 3005 are combined
// in between (MdlAnimCombine.h).
//
// Invariants:
// - The chunk is file data: every count is checked against the chunk's end
//   before it is used (CMdlCursor); a block that does not fit, a code error
//   or bytes left over fail the expansion with an empty 4001, never an
//   assertion. Sound effects without a sequence are dropped with a line.
// - Stored rotation keys are unit quaternions in one hemisphere: the first
//   has w >= 0, each later one a non-negative dot product with the one
//   before. That they are unit follows from the rotation matrices, not from
//   the file, and is asserted.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/MdlFormat.h"

#include <cstdint>

// --- The delta codes ----------------------------------------------------------------------

// One 16-bit value coded as a signed difference from `previous` in one to
// three bytes (byte 0: more, sign, magnitude bits 0-5; byte 1: more, bits
// 6-12; byte 2: bits 13-15). The result wraps. False, logged with its
// level, when the code is cut short (0-2) or byte 2 is above 7 (3).
bool ExpandSignedDeltaVLEToWord(CMdlCursor* cursor, uint16_t* out, uint16_t previous);

// `count` non-decreasing 32-bit values coded as second differences, one to
// five bytes each (byte 0: more, sign, magnitude bits 0-5; bytes 1-3: more,
// seven bits each; byte 4: bits 27-31), written to out[0..count). A set
// sign bit adds the magnitude. False, logged with its level, when a value
// is cut short after its first byte (0-3), byte 4 is above 31 (4) or a
// value decreases (5); a value with no byte at all fails silently.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t* out, CMdlCursor* cursor, uint32_t count);

// --- Rotation keys --------------------------------------------------------------------------

struct MdlQuat {
    float x, y, z, w;
};

// The rotation of three angle words (w x 2pi/65535 - pi radians each): the
// row-major product X x Y x Z of the rotations about x, y and z, as a unit
// quaternion of either sign.
MdlQuat ModelAnglesToQuaternion(uint16_t angleX, uint16_t angleY, uint16_t angleZ);

// Decodes `count` rotation keys: their times, then per key three angle
// words each relative to the same word of the key before; the quaternions
// are put into one hemisphere. False when a code fails.
bool ModelExpandRotationKeys(CMdlCursor* cursor, uint32_t count, uint32_t* times, MdlQuat* quats);

// --- Sound effects ----------------------------------------------------------------------------

// A sound effect tied to its sequence: the index into the expanded
// sequences, or MDL_SOUND_NO_SEQUENCE.
struct MdlTiedSoundEffect {
    uint32_t sequenceIndex;
    MdlSoundEffect18 record;
};

// Ties each effect to the sequence `offset` places after the first one
// with its key in stored order (sequenceKeys in their stored order, sorted
// or not), when that one has its key too; an effect keyed
// MDL_SOUND_ANY_SEQUENCE_KEY is tied to none (time 0); any other is dropped
// with a line naming displayName. On keys sorted by key this is the
// binary search for the first key not below the effect's.
// The kept effects are sorted by sequence index, then by signed time.
void ModelResolveSoundEffects(const MdlSoundEffect21* effects, uint32_t count,
                              const uint32_t* sequenceKeys, uint32_t sequenceCount,
                              const char16_t* displayName, TArray<MdlTiedSoundEffect>* kept);

// --- The expansion ------------------------------------------------------------------------------

struct MdlSkeletonOutput {
    TArray<uint8_t> skeleton;    // chunk 4001; empty for an empty block or a failure
    uint32_t classFlags = 0;     // skeleton class flags (header +28), also on failure
    TArray<MdlBounds> bounds;    // the bounding cylinders, for chunk 4007
    uint32_t combinedFiles = 0;  // animation files combined
    TArray<uint8_t> animNames;   // chunk 4008 {u32 count, names}; empty with none combined
};

// Expands a 3001 chunk. fileName names the model (an id path or an
// absolute path): in messages, and as the folder of relative animation file
// names. source is the compressed container, for its 3005 list (null: no
// list). False when the chunk cannot be expanded.
bool ModelExpandSkeleton(const uint8_t* chunk, uint32_t bytes, const char16_t* fileName,
                         HRiff source, MdlSkeletonOutput* out);
