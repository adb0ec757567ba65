// Character creation: the root frame (child 3 of the game frame, create
// parameter uintptr_t[2] {pvp, pre-game frame}). It owns the creation
// context (CrContext.h) and walks the player through six states (campaign,
// profession, sex, appearance, body, name), one form and title per state.
// Its children are made when first shown and only hidden afterwards. Create
// sends game message 139; when the server answers that the character was
// created, the screen locks the context and plays the character through the
// authentication server.
//
// Notifications to the parent: 7 (log out: the play was cancelled or its
// error box closed), 8 (leave: back in the campaign state), 9 (the play
// succeeded; p1 a GcCharacter with the created character's key words, name,
// summary and value).
//
// Server data: the created message's name is copied bounded to 19 units and
// a terminator; a summary longer than CHAR_CREATE_SUMMARY_MAX is refused with
// one log line and the create error box, nothing copied.
//
// What the screen sends and reads of the account goes through
// CharCreateHost; CharCreateSetHost replaces it (a test seam).
#pragma once

#include "Engine/Frame/Frame.h"
#include "Vh/Ui/UiGameWindows.h"

#include <cstdint>

struct GcCharacter;

constexpr uint32_t CHAR_CREATE_CHILDREN = 16;
enum ECharCreateChild : uint32_t {
    CHAR_CREATE_CHILD_APPEARANCE = 0,
    CHAR_CREATE_CHILD_BODY_SCALE = 1,
    CHAR_CREATE_CHILD_CAMERA_HELP = 2,
    CHAR_CREATE_CHILD_CHAPTER = 3,
    CHAR_CREATE_CHILD_DOLL = 4,
    CHAR_CREATE_CHILD_ITEM_COLOR = 5,
    CHAR_CREATE_CHILD_MODES = 6,
    CHAR_CREATE_CHILD_NAME = 7,
    CHAR_CREATE_CHILD_PROFESSION = 8,
    CHAR_CREATE_CHILD_SEX = 9,
    CHAR_CREATE_CHILD_STATE = 10,
    CHAR_CREATE_CHILD_CANCEL = 11,
    CHAR_CREATE_CHILD_CREATE = 12,
    CHAR_CREATE_CHILD_NEXT = 13,
    CHAR_CREATE_CHILD_PREV = 14,
    CHAR_CREATE_CHILD_TITLE = 15,
    CHAR_CREATE_CHILD_NET_WAIT = 17,
    CHAR_CREATE_CHILD_CREATE_ERROR = 18,
    CHAR_CREATE_CHILD_PLAY_ERROR = 19,
};

constexpr uint32_t CHAR_CREATE_NAME_CHARS = 20;  // terminator included
constexpr uint32_t CHAR_CREATE_SUMMARY_MAX = 64;
// The name step's messages: read the name {uint32_t chars, char16_t* out},
// drop the key focus.
constexpr uint32_t CHAR_CREATE_NAME_MSG_GET = 86;
constexpr uint32_t CHAR_CREATE_NAME_MSG_DROP_FOCUS = 87;
constexpr uint32_t CHAR_CREATE_TITLE_MSG_SET = 92;  // p1 coded title text
// Queries the scene dressing asks: p1 uint32_t* out.
constexpr uint32_t CHAR_CREATE_MSG_QUERY_CANCELLED = FRAME_MSG_GAME + 0x16c;
constexpr uint32_t CHAR_CREATE_MSG_QUERY_PLAYING = FRAME_MSG_GAME + 0x16d;
// The protocol error code a refused created message shows.
constexpr uint32_t CHAR_CREATE_ERROR_PROTOCOL = 5;

struct CharCreateHost {
    void (*sendCreate)(const char16_t* name, uint32_t appearance, uint32_t modes);
    void (*play)(const char16_t* name);
    bool (*getCharacter)(unsigned index, GcCharacter* out);  // false past the end
    bool steamDeck;
};
void CharCreateSetHost(const CharCreateHost* host);  // null: the game's own

uint32_t CharCreateFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The scene order list (one byte per character: scene slot + 1, in name
// order) with a new character's slot inserted at its name's place. old is
// the stored list (oldBytes long, perhaps shorter than the character count);
// names are the account's listed characters sorted. At most `max` bytes are
// written; the list's length is returned.
uint32_t CharCreateInsertOrder(const uint8_t* old, uint32_t oldBytes,
                               const char16_t* const* sortedNames, uint32_t count,
                               const char16_t* name, uint32_t createSlot, uint8_t* out,
                               uint32_t max);
