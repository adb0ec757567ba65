// Clipboard text through SDL. See Base/Os/Clipboard.h.
#include "Base/Os/Clipboard.h"

#include "Base/Rtl/Str.h"

#include <SDL.h>

namespace {
const OsClipboardProcs* s_clipboardProcs = nullptr;
}  // namespace

void OsClipboardSetProcs(const OsClipboardProcs* procs) {
    ASSERT_TEXT(!procs || (procs->getText && procs->setText), "procs->getText && procs->setText");
    // Only the pointer is kept, so the table must outlive its use here; null brings back the SDL
    // path.
    s_clipboardProcs = procs;
}

// The array must come in empty. On the SDL path it ends up holding at most maxChars units
// including the terminator, and the result points into it, so it is valid only while the array is
// unchanged.
char16_t* OsClipboardGetText(unsigned maxChars, TArray<char16_t>* text) {
    ASSERT_TEXT(maxChars, "maxChars");
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(!text->Count(), "!text->Count()");
    if (s_clipboardProcs)
        return s_clipboardProcs->getText(maxChars, text);
    if (maxChars > 1 && SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText()) {
        char* utf8 = SDL_GetClipboardText();
        if (utf8) {
            // Decode whole, then cut: a cut never splits a surrogate pair.
            unsigned needed = unsigned(SDL_strlen(utf8)) + 1;
            text->SetCount(needed);
            unsigned n = Utf8ToStr(text->Ptr(), utf8, needed);
            if (n > maxChars - 1)
                n = maxChars - 1;
            // With maxChars 4, "ab" plus an emoji decodes to 4 units and is cut to 3; the third is
            // a high surrogate, so 2 remain.
            if (n && (*text)[n - 1] >= 0xd800 && (*text)[n - 1] < 0xdc00)
                --n;  // a lone high surrogate would be left at the end
            text->SetCount(n);
            SDL_free(utf8);
        }
    }
    // Also reached when there was nothing to read, which gives an empty string and not null.
    text->Add(0);
    return text->Ptr();
}

void OsClipboardSetText(const char16_t* text) {
    ASSERT_TEXT(text, "text");
    if (s_clipboardProcs) {
        s_clipboardProcs->setText(text);
        return;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    TArray<char> utf8;
    utf8.SetCount(Utf8Size(text));
    StrToUtf8(utf8.Ptr(), text, utf8.Count());
    SDL_SetClipboardText(utf8.Ptr());
}
