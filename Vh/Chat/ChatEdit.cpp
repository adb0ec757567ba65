// The chat edit line's state. See Vh/Chat/ChatEdit.h.
// Placeholder entry points until the edit line's state is built.
#include "Vh/Chat/ChatEdit.h"

void ChatEditHistoryAdd(const char16_t*) {}
const char16_t* ChatEditHistoryOlder() {
    return nullptr;
}
const char16_t* ChatEditHistoryNewer() {
    return nullptr;
}
void ChatEditHistoryResetCursor() {}
void ChatEditAddWhisperName(const char16_t*) {}
const char16_t* ChatEditGetLastWhisperName() {
    return nullptr;
}
void ChatEditSetFragmentMessage(const char16_t*, uint32_t) {}
void ChatEditSetFragmentWhisperName(const char16_t*, uint32_t) {}
void ChatEditGetFragmentMessage(TArray<char16_t>* text, uint32_t* hadFocus) {
    text->SetCount(0);
    *hadFocus = 0;
}
void ChatEditGetFragmentWhisperName(TArray<char16_t>* text, uint32_t* hadFocus) {
    text->SetCount(0);
    *hadFocus = 0;
}
void ChatEditGetCompletionSet(TArray<char16_t>* packedEncodedTextSet) {
    packedEncodedTextSet->SetCount(0);
}
void ChatEditEnable() {}
void ChatEditDisable() {}
void ChatEditRebuild() {}
void ChatCopyName(char16_t* dest, const char16_t*, uint32_t destCharCount) {
    if (destCharCount)
        dest[0] = 0;
}
void ChatEditInitialize() {}
void ChatEditReset() {}
