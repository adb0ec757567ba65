// A character's summary in its decoded form: what the character lists show
// and dress a character with before it enters the game (appearance,
// campaign, level, professions, up to five equipment components with their
// colours, where the character was last and a few flags). The account's
// character list brings one per character as at most 64 bytes; the game
// frame builds a fresh one whenever the controlled character changes and
// sends it. The bytes are the summary record of Vh/Mission/Cli/MissionSummary.h.
//
// Invariants:
// - At most UI_CH_SUMMARY_MAX_COMPONENTS components.
// - Bytes are outside data: Parse refuses what does not read (the summary
//   is reset and false returned), never asserts on it.
// - A summary is usable when Parse returned true and reported no conversion.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t UI_CH_SUMMARY_MAX_BYTES = 64;
constexpr uint32_t UI_CH_SUMMARY_MAX_COMPONENTS = 5;
// The location code a summary without a location carries.
constexpr uint32_t UI_CH_SUMMARY_NO_LOCATION = 0x6e657762;

struct UiChSummaryComponent {
    uint32_t compositeId;
    uint32_t color;
    uint32_t extra;
};

// The live values Set takes the summary from.
struct UiChSummaryValues {
    uint32_t isPvp;
    bool locationValid;
    uint32_t mapId;
    uint32_t locationCode;
    const uint32_t* instanceKey;  // four words; used when locationValid
    uint32_t appearance;
    uint32_t chapter;
    uint32_t componentCount;  // at most UI_CH_SUMMARY_MAX_COMPONENTS
    const uint32_t* compositeIds;
    const uint32_t* colors;
    const uint32_t* extras;
    uint32_t profSecondary;
    uint32_t level;
    uint32_t statsVisible3;
    uint32_t playerFlag0;
    uint32_t playerFlag2;
    uint32_t playerFlag1;
};

class CUiChSummary {
public:
    CUiChSummary();

    // The defaults: chapter 1, the location code without a location, every
    // other field 0 and no components.
    void Reset();
    // Reads a summary from the list's bytes. An 8-byte summary carries the
    // appearance alone, a single zero byte an empty appearance; both clear
    // the location and leave the other fields. Anything else is read as a
    // summary record of any version; *converted (when given) tells that it
    // was converted from an older one. False, with the summary reset, for
    // bytes that do not read.
    bool Parse(uint32_t byteCount, const void* bytes, bool* converted = nullptr);
    // Writes the version 8 record into out (contents replaced); its size.
    uint32_t Encode(TArray<uint8_t>* out) const;
    // Takes the live values; false, storing nothing, when they equal the
    // stored ones (the statistics visibility aside, and the location when it
    // is not valid). A map whose row is not to be recorded as a location
    // keeps the previous location; a PvP character of chapter 1 is stored
    // with chapter 0.
    bool Set(const UiChSummaryValues& values);

    bool GetComponent(uint32_t index, uint32_t* compositeId, uint32_t* color,
                      uint32_t* extra) const;
    uint32_t GetProfession() const;
    bool HasInstanceKey() const;
    uint32_t ComponentCount() const {
        return m_components.Count();
    }

    uint32_t appearance;
    uint32_t chapter;
    uint32_t instanceKey[4];
    uint32_t level;
    uint32_t mapId;
    uint32_t locationCode;
    uint32_t isPvp;
    uint32_t profSecondary;
    uint32_t statsVisible3;
    uint32_t playerFlag0;
    uint32_t playerFlag2;
    uint32_t playerFlag1;

private:
    void ClearLocation();

    TArray<UiChSummaryComponent> m_components;
};
