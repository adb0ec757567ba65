// The stylist (floating dialog 15, "HairStyle", form "GmView-Hair"): the
// player changes the controlled character's hair style, hair colour, face,
// skin colour and body size, and may swap the gender. Each of the four
// look kinds is picked from a strip of small portraits (a picker: a
// scrolling view over a frame list of doll icons, form
// "GmView-StylistOptions") that show the option on the character's head; a
// large preview shows the whole character with the current choice and
// fades in anew after each change; Random picks face, hair colour, hair
// style and skin colour. Apply asks for confirmation and sends the packed
// appearance word (game message 85).
//
// Invariants:
// - Each chosen value lies in 0..its maximum (count - 1) for the profession
//   and the effective sex (the current sex, swapped while the gender box is
//   checked); the setters wrap a step past either end.
// - A kind whose count is 0 for the profession and sex keeps the current
//   word's value, is left out of Random and its picker shows no icons.
// - Apply is enabled exactly when the gender is to be swapped or a value
//   differs from the current word.
// - Appearance words come from the server: values outside a field's range
//   leave the field (GmStylistComposeAppearance).
//
// The frame-list layout callbacks here are shared with the mercenary roster
// and the trade cart.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

enum EGmStylistChild : uint32_t {
    GM_STYLIST_CHILD_APPLY = 0,
    GM_STYLIST_CHILD_CANCEL = 1,
    GM_STYLIST_CHILD_RANDOM = 3,
    GM_STYLIST_CHILD_PREVIEW = 4,
    GM_STYLIST_CHILD_COLOR_LABEL = 5,
    GM_STYLIST_CHILD_STYLE_LABEL = 6,
    GM_STYLIST_CHILD_SCALE_LABEL = 8,
    GM_STYLIST_CHILD_FACE_LABEL = 9,
    GM_STYLIST_CHILD_SKIN_COLOR_LABEL = 10,  // its own code: the form places by name
    GM_STYLIST_CHILD_GENDER = 12,
    GM_STYLIST_CHILD_HELM = 13,
    GM_STYLIST_CHILD_HAIR_STYLE = 14,
    GM_STYLIST_CHILD_HAIR_COLOR = 15,
    GM_STYLIST_CHILD_FACE = 16,
    GM_STYLIST_CHILD_SKIN_COLOR = 17,
    GM_STYLIST_CHILD_SIZE = 18,
    GM_STYLIST_CHILD_CONFIRM = 19,
};

// Picker messages (p1 as named).
enum EGmStylistPickerMsg : uint32_t {
    GM_PICKER_MSG_SET_BASE = 100,     // p1 base appearance word
    GM_PICKER_MSG_SELECT = 101,       // p1 index
    GM_PICKER_MSG_SET_HIGHEST = 102,  // p1 highest index, -1 none
    GM_PICKER_MSG_SET_FIELD = 103,    // p1 appearance field
    GM_PICKER_MSG_SHOW_SELECTED = 104,
};
// Icon message: p1 the selected flag.
constexpr uint32_t GM_PICKER_ICON_MSG_SELECT = 100;
// A picker's and an icon's notification: p1 the index.
constexpr uint32_t GM_PICKER_NOTIFY_PICK = 9;

// Preview messages (p1 the value).
enum EGmStylistPreviewMsg : uint32_t {
    GM_STYLIST_PREVIEW_FACE = 101,
    GM_STYLIST_PREVIEW_GENDER = 102,
    GM_STYLIST_PREVIEW_HAIR_COLOR = 103,
    GM_STYLIST_PREVIEW_HAIR_STYLE = 104,
    GM_STYLIST_PREVIEW_SIZE = 105,
    GM_STYLIST_PREVIEW_SKIN_COLOR = 106,
    GM_STYLIST_PREVIEW_HELM = 107,
};

constexpr float GM_STYLIST_ICON_SIZE = 84;
constexpr uint32_t GM_STYLIST_ICON_COLOR = 0xFF100060;
constexpr uint32_t GM_STYLIST_ICON_COLOR_SELECTED = 0xFFF0D050;
constexpr uint32_t GM_STYLIST_SOUND = 144759;
constexpr uint32_t GM_STYLIST_SIZE_MAX = 15;

struct GmStylistCounts {
    uint32_t hairStyle, hairColor, skinColor, face;
};
// The number of choices of each kind for a profession and sex.
GmStylistCounts GmStylistChoiceCounts(uint32_t profession, uint32_t sex);

// The setters' rule for a stepped value: maximum + 1 becomes 0, anything
// larger (a step down from 0 read unsigned) becomes the maximum.
uint32_t GmStylistWrap(uint32_t value, uint32_t maximum);

// The word with the chosen values (each only within its field's range) and,
// with the gender flag, the other sex.
uint32_t GmStylistComposeAppearanceFrom(uint32_t current, uint32_t hairStyle, uint32_t hairColor,
                                        uint32_t skinColor, uint32_t face, uint32_t bodySize,
                                        uint32_t genderFlag);
// The same from the player's current word.
uint32_t GmStylistComposeAppearance(uint32_t hairStyle, uint32_t hairColor, uint32_t skinColor,
                                    uint32_t face, uint32_t bodySize, uint32_t genderFlag);
// The hair style the hair colour icons show for a word.
uint32_t GmStylistHairColorFixup(uint32_t word);

// Frame-list layout callbacks: every item in turn against the top and left
// of the list's rectangle (margins flags 0x94).
void GmFrameListPlaceItems(FrameId listFrameId, const TArray<FrameId>& items,
                           const FrameMsgLayout* layout);
void GmFrameListMeasureItems(FrameId listFrameId, const TArray<FrameId>& items,
                             const FrameMsgCalcSize* calc);

uint32_t HairStyleDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmStylistPickerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmStylistIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmStylistPreviewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The picker's icon of an index (0 when none), for tests.
FrameId GmStylistPickerIcon(FrameId picker, uint32_t index);
