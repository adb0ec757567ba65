// The session state the login and later replies fill, shared by the
// protocol handlers, the transactions and the public getters. Event context
// only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstdint>

struct GcContentEntry {
    uint16_t type;
    uint16_t count;
};
static_assert(sizeof(GcContentEntry) == 4, "content entries are two u16");
constexpr unsigned GC_CONTENT_MAX = 50;
// Bounds of the lists the server fills.
constexpr unsigned GC_CHARACTERS_MAX = 100;
constexpr unsigned GC_ACCOUNT_MESSAGES_MAX = 256;

struct GcSessionState {
    char16_t characterName[20] = {};
    uint8_t characterKey[16] = {};
    uint32_t provider = 0;
    uint32_t accountTerritory = 0;
    uint32_t territory = 0;
    uint32_t rightsRegion = 0;
    uint64_t rightsReceived[2] = {};
    uint64_t rightsCurrent[2] = {};
    uint32_t counter = 0;
    uint32_t loginKind = 0;
    uint8_t accountKey[16] = {};
    TArray<GcContentEntry> content;
    TArray<uint8_t> accountData;
    int32_t accountDataError = NET_PENDING;
    TArray<GcAccountMessage> messages;
    float perf = 0.0f;
    int32_t perfCount = 0;
    TArray<GcCharacter> characters;
    char16_t accountName[64] = {};
    uint32_t language = 0;
    int32_t loginStatus = -1;
    int32_t loginDetail = -1;
    int32_t chatFilterState = -1;
};
GcSessionState& GcSession();

// Both copies of the rights words.
void GcSessionSetRights(uint64_t rights1, uint64_t rights2);
// Replaces the content list with `entries` u32 words (type in the low half),
// at most GC_CONTENT_MAX, sorted by type.
void GcSessionSetContent(const uint8_t* words, uint32_t bytes);
GcCharacter* GcSessionFindOrAddCharacter(const char16_t* name);
// Event context's post of a net code.
void GcPost(uint32_t code, const void* data, uint32_t bytes);
