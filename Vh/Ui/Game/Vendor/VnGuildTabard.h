// The guild tabard editor (service CHAR_TRANSACTION_GUILD_TABARD, tab
// 1036): a guild member designs the guild's tabard from three guild colours
// (VnGuildTabardColorProc), a pattern with its variant
// (VnGuildTabardPatternProc) and an emblem (VnGuildTabardEmblemProc, a
// two-row strip of VnGuildTabardEmblemEntryProc entries), sees it on the
// own character (the agent doll, child 1) and buys it for the service's
// price. Without a guild the page shows a help text and the cancel button
// ("VnGuildTabard-Empty"); joining or leaving a guild switches the mode.
// It follows the vendor frame's page contract (VnFrame.h); the window closes
// on completion, an error opens a box (child 0) and keeps the design.
//
// Every picker answers the same three messages (VN_GUILD_TABARD_PICKER_MSG_*)
// and notifies its parent with 7 when the player changed its value.
//
// Invariants:
// - The edited record always holds a valid design: colours below 256,
//   pattern below VN_GUILD_TABARD_PATTERNS, variant below
//   VN_GUILD_TABARD_VARIANTS, emblem below ConstGuildGetValidEmblemCount().
// - The guild's current tabard comes from the server: one with any field
//   out of those ranges is logged once and treated as no tabard.
// - Accept is enabled only with no request pending, a guild, the price
//   carried, a rank above 4 and a design other than the current one.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// The tabard design, as the guild client, the doll and the server hold it.
struct GuildTabard {
    uint32_t backgroundColor;  // packed guild colour
    uint32_t patternColor;
    uint32_t emblemColor;
    uint32_t pattern;
    uint32_t patternVariant;
    uint32_t emblem;
    uint32_t flags;  // the guild's current tabard's, unchanged
};
static_assert(sizeof(GuildTabard) == 7 * sizeof(uint32_t), "seven words on the wire");

constexpr uint32_t VN_GUILD_TABARD_PATTERNS = 9;
constexpr uint32_t VN_GUILD_TABARD_VARIANTS = 32;
constexpr uint32_t VN_GUILD_TABARD_MIN_RANK = 5;  // rank 4 and lower cannot buy
constexpr uint32_t VN_GUILD_TABARD_MODE_NONE = 0;
constexpr uint32_t VN_GUILD_TABARD_MODE_EMPTY = 1;
constexpr uint32_t VN_GUILD_TABARD_MODE_FULL = 2;

enum EVnGuildTabardChild : uint32_t {
    VN_GUILD_TABARD_CHILD_HELP = 0,  // also the error box's code
    VN_GUILD_TABARD_CHILD_DOLL = 1,
    VN_GUILD_TABARD_CHILD_COLOR = 2,
    VN_GUILD_TABARD_CHILD_EMBLEM = 3,
    VN_GUILD_TABARD_CHILD_PATTERN = 4,
    VN_GUILD_TABARD_CHILD_ZOOM = 5,
    VN_GUILD_TABARD_CHILD_ACCEPT = 6,
    VN_GUILD_TABARD_CHILD_RANDOM = 7,
    VN_GUILD_TABARD_CHILD_CANCEL = 8,
    VN_GUILD_TABARD_CHILD_GOLD = 9,
};
enum EVnGuildTabardPickerMsg : uint32_t {
    VN_GUILD_TABARD_PICKER_MSG_RANDOM = FRAME_MSG_EX,  // 86
    VN_GUILD_TABARD_PICKER_MSG_WRITE = 87,             // p2 GuildTabard*
    VN_GUILD_TABARD_PICKER_MSG_READ = 88,              // p1 const GuildTabard*
};
constexpr uint32_t VN_GUILD_TABARD_NOTIFY_CHANGED = 7;

enum EVnGuildTabardColorChild : uint32_t {
    VN_GUILD_TABARD_COLOR_CHILD_BACKGROUND = 0,
    VN_GUILD_TABARD_COLOR_CHILD_EMBLEM = 1,
    VN_GUILD_TABARD_COLOR_CHILD_PATTERN = 2,
    VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS = 3,
    VN_GUILD_TABARD_COLOR_CHILD_GRID = 4,
};
enum EVnGuildTabardPatternChild : uint32_t {
    VN_GUILD_TABARD_PATTERN_CHILD_TEXT = 1,
    VN_GUILD_TABARD_PATTERN_CHILD_LEFT_LARGE = 2,
    VN_GUILD_TABARD_PATTERN_CHILD_LEFT = 3,
    VN_GUILD_TABARD_PATTERN_CHILD_RIGHT = 4,
    VN_GUILD_TABARD_PATTERN_CHILD_RIGHT_LARGE = 5,
};
constexpr uint32_t VN_GUILD_TABARD_EMBLEM_CHILD_VIEW = 0;
constexpr uint32_t VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_SELECT = FRAME_MSG_EX;  // p1 flag
constexpr uint32_t VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_GET = 87;  // p2 uint32_t[2] {index, selected}

// The art of the arrow and zoom buttons and of the emblem entries.
constexpr uint32_t VN_GUILD_TABARD_ART_ARROWS = 111776;
constexpr uint32_t VN_GUILD_TABARD_ART_EMBLEM_LAYOUT = 61201;
constexpr float VN_GUILD_TABARD_EMBLEM_SIZE = 64.0f;

// Whether the server's tabard words hold a design the editor can show.
bool VnGuildTabardIsValid(const uint32_t words[7]);
// The guild's current tabard, or null when it has none or an invalid one.
const GuildTabard* VnGuildTabardGetCurrent();
// A pattern arrow (its child code) applied to pattern and variant.
void VnGuildTabardPatternStep(uint32_t button, uint32_t* pattern, uint32_t* variant);
// The arrow art's image for its class flags and the button's pushed state.
uint32_t VnGuildTabardArrowImage(uint32_t classFlags, bool pushed);

// What the emblem entries do with their textures (a test seam; null: the
// graphics core's GrTextureLoad, GrTextureRemoveLevel, GrTextureAdjustColor,
// FrameImageListSetImage and the handle's close).
struct VnGuildTabardTextureOps {
    HGrTexture (*load)(const char16_t* fileName, uint32_t flags);
    void (*removeLevel)(HGrTexture texture, bool notify);
    void (*adjustColor)(HGrTexture texture, float brightness, float contrast, float hue,
                        float saturation, float value);
    void (*setImage)(HFrameImageList list, uint32_t index, HGrTexture texture);
    void (*close)(HGrTexture texture);
};
void VnGuildTabardSetTextureOps(const VnGuildTabardTextureOps* ops);

// The random source of the pickers (a test seam; null: the runtime's).
using VnGuildTabardRandomFn = uint32_t (*)();
void VnGuildTabardSetRandom(VnGuildTabardRandomFn fn);

uint32_t VnGuildTabardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildTabardColorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildTabardPatternProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildTabardEmblemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildTabardEmblemEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildTabardArrowArtProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
