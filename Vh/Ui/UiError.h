// Error boxes: the texts of failed requests and the message boxes that show
// them.
//
// A network result record (word 0 the error code) of a given kind becomes a
// coded text with its code ("%03d" behind the text), the addresses of the
// servers involved and, for logins, the portal's diagnostic words; a few
// codes get boxes of their own (the yes/no box of code 104, the update box
// of code 58 that restarts the program, the re-authentication box of code
// 14). A box is a child frame of the caller's frame with the caller's child
// code; it holds the game's message dialog (UiDlgMsgProc with UiCtlDlgProc)
// as its child 0 and notifies its parent with 7 (confirmed, or the second
// choice of the yes/no and update boxes) or 8 (the first choice), then
// destroys itself.
//
// Records come from servers: every read is bounded by the record's size
// (a short record reads as zeros), names are copied with a terminator, and
// an error code, suspension kind or territory the tables do not list gets
// the generic text and one Error log line naming the value.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"

#include <cstdint>

struct IoAddress;

// Box styles.
constexpr uint32_t UI_ERROR_BOX_STYLES = 160;
constexpr uint32_t UI_ERROR_BOX_LINK = 4096;
constexpr uint32_t UI_ERROR_BOX_MODAL = 8192;
constexpr uint32_t UI_ERROR_AUTH_BOX_STYLES = 128;

// Texts of the module.
constexpr uint32_t UI_ERROR_TEXT_GENERIC = 1272;
constexpr uint32_t UI_ERROR_TEXT_WITH_CODE = 1240;  // tag 10 the text, tag 8 the code
constexpr uint32_t UI_ERROR_TEXT_OK = 23;
constexpr uint32_t UI_ERROR_TEXT_NO = 24;
constexpr uint32_t UI_ERROR_TEXT_UPDATE = 79557;
constexpr char16_t UI_ERROR_HIDDEN_NAME[] = u"********";
// The text that shows its literal parameter 7 as it is.
constexpr uint32_t UI_TEXT_LITERAL = 8;

// Error codes with boxes of their own.
constexpr uint32_t UI_ERROR_CODE_REAUTH = 14;
constexpr uint32_t UI_ERROR_CODE_UPDATE = 58;
constexpr uint32_t UI_ERROR_CODE_YES_NO = 104;
constexpr uint32_t UI_ERROR_CODE_MODAL = 227;

// The boxes' notifications to their parent.
constexpr uint32_t UI_ERROR_NOTIFY_OK = 7;
constexpr uint32_t UI_ERROR_NOTIFY_OTHER = 8;

// The texts. Each writes into *out and returns its words.
const char16_t* UiErrorGetCodeText(uint32_t code, TextBuffer* out);
// *code receives the displayed code (asserts "errorCode" when null).
const char16_t* UiErrorGetText(uint32_t kind, const void* record, uint32_t bytes, uint32_t* code,
                               TextBuffer* out);
const char16_t* UiErrorGetDurationText(uint32_t minutes, uint32_t kind, TextBuffer* out);
// *withAddress (may be null) is set when the address was shown.
const char16_t* UiErrorGetTerritoryText(int32_t territory, const IoAddress* address,
                                        bool* withAddress, TextBuffer* out);
// Appends the server addresses (address may be null) to text, in *out.
const char16_t* UiErrorAppendAddresses(uint32_t code, const IoAddress* address,
                                       const char16_t* text, TextBuffer* out);
// The text with its displayed code: text 1240.
const char16_t* UiErrorWithCode(const char16_t* text, uint32_t code, TextBuffer* out);

// The boxes; each returns the box frame.
FrameId UiErrorCreateBox(FrameId parent, uint32_t childCode, const char16_t* codedText,
                         bool hasLink, bool modal);
FrameId UiErrorCreateCodeBox(FrameId parent, uint32_t childCode, const char16_t* codedText,
                             uint32_t code);
FrameId UiErrorShowCode(FrameId parent, uint32_t childCode, uint32_t kind, const void* record,
                        uint32_t bytes);
FrameId UiErrorShowSimple(FrameId parent, uint32_t childCode, uint32_t code);
FrameId UiErrorShowCodeParam(FrameId parent, uint32_t childCode, uint32_t code,
                             const char16_t* param);
FrameId UiErrorCreateAuthBox(FrameId parent, uint32_t childCode);

uint32_t UiErrorBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiErrorYesNoBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiErrorUpdateBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiErrorAuthBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
