// Clipboard text, exchanged as terminated UTF-16 through SDL's clipboard
// (UTF-8 there). Nothing is reported: a busy or empty clipboard, or no
// video subsystem, gives the empty string or leaves the clipboard as it was.
//
// Tests replace the system clipboard with OsClipboardSetProcs: both calls
// then go to the given procedures (same contracts) until it is reset with
// null.
#pragma once

#include "Base/Rtl/Array.h"

// Reads at most maxChars - 1 characters into text (which must be empty) and
// terminates it; returns text's storage.
char16_t* OsClipboardGetText(unsigned maxChars, TArray<char16_t>* text);
// Replaces the clipboard's contents with text.
void OsClipboardSetText(const char16_t* text);

struct OsClipboardProcs {
    char16_t* (*getText)(unsigned maxChars, TArray<char16_t>* text);
    void (*setText)(const char16_t* text);
};
// Null: the system clipboard again. The procedures must stay valid while set.
void OsClipboardSetProcs(const OsClipboardProcs* procs);
