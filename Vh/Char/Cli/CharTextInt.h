// The server texts' state inside the character client's context, and the
// text helpers the handlers share. See Vh/Char/Cli/CharText.h.
#pragma once

#include "Vh/Char/Cli/CharText.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

struct CharMsgArg;

namespace CharClient {

struct TextEntry {
    uint32_t value;
    char16_t* text;
};

struct TextState {
    TextState() = default;
    TextState(const TextState&) = delete;
    TextState& operator=(const TextState&) = delete;
    ~TextState();

    // The account name record: valid while hasAcctName, its name the
    // owned acctName.
    CharAcctNameData acctNameData{};
    char16_t* acctName = nullptr;
    bool hasAcctName = false;
    TArray<char16_t> codedTextBuf{128};
    TArray<char16_t> dialogTextBuf{128};
    TArray<uint32_t> accumIntList[2] = {TArray<uint32_t>{64}, TArray<uint32_t>{64}};
    TArray<TextEntry> textEntryList{32};
};

// Everything goes with a reset.
void TextsReset(TextState& texts);
void ClearTextEntries(TextState& texts);
bool TextRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

// A string field's slot when its terminator lies inside the slot; null
// (the message refused with one Error line) otherwise.
const char16_t* SlotString(uint32_t msgId, const CharMsgArg& arg);
// An owned text as getters hand it out: the empty text for none.
const char16_t* ShownText(const char16_t* text);

}  // namespace CharClient
