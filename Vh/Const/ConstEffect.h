// Effect and decoration tables: visual effects, auras, glows, the
// non-player "bang" marks, feats, streak classes and the streak sound pairs.
//
// Invariants:
// - Effect, aura, glow, bang and feat ids equal their index.
// - Streak class 0 is all zero; streak pair 22 is the last, with first word 0.
#pragma once

#include "Vh/Const/Const.h"

#include <cstdint>

constexpr uint32_t CONST_AURAS = 44;
constexpr uint32_t CONST_GLOWS = 11;
constexpr uint32_t CONST_NPC_BANGS = 8;
constexpr uint32_t CONST_FEATS = 13;
constexpr uint32_t STREAK_CLASSES = 22;
constexpr uint32_t CONST_STREAK_PAIRS = 23;

struct ConstEffect {
    uint32_t id;
    uint32_t modelFileId;
    uint32_t secondFileId;  // usually 0
    uint8_t zero[3];
    uint8_t scalePercent;  // 100
};

struct ConstAura {
    uint32_t id;
    uint32_t fileId;
    uint32_t scaleWord;  // the scale percent (100) in the top byte
};

struct ConstGlow {
    uint32_t id;
    uint32_t rgb;  // blue in the low byte
};

struct ConstNpcBang {
    uint32_t id;
    uint32_t fileIds[3];
};

struct ConstFeat {
    uint32_t id;
    uint32_t value;
    uint32_t nameTextId;
    uint32_t step;  // 10, 50 or 100
};

struct ConstStreakClass {
    uint32_t flags;
    float width;
    uint32_t reserved;
    uint32_t argb;
};

// The ribbon a streak class draws behind a moving model: quads laid over
// the streak's whole time, the fade of each quad, the texture (archive file
// id; 0: a solid colour), its colour shift (hue, saturation, brightness as
// ConstColorUnpackShift reads them) and the starting alpha of new quads.
struct ConstStreakRibbon {
    uint32_t segments;
    float fadeTime;
    uint32_t textureFileId;
    int8_t shift[3];
    uint8_t alpha;
};

// Effect, aura and glow ids come from servers: an unknown one logs and gives
// a row without files (id = the table's count).
const ConstEffect* ConstEffectGetData(uint32_t effect);
const ConstAura* ConstAuraGetData(uint32_t aura);
const ConstGlow* ConstGlowGetData(uint32_t glow);
const ConstNpcBang* ConstNpcBangGetData(uint32_t index);
const ConstFeat* ConstFeatGetData(uint32_t index);
// An unknown class logs and gives class 0 (all zero).
const ConstStreakClass* ConstStreakGetClass(uint32_t streakClass);
// An unknown class logs and gives class 0 (no segments).
const ConstStreakRibbon* ConstStreakGetRibbon(uint32_t streakClass);
// Both words of a streak sound pair (index 0..22); false and zeros past it.
bool ConstStreakGetPair(uint32_t index, uint32_t* first, uint32_t* key);
