// The input-method layer on SDL text input (see Base/Os/Ime.h): it keeps a
// copy of the focused edit's text with the system input method's
// composition spliced in, and turns the WM_IME_COMPOSITION messages of the
// SDL side (Base/Os/Linux/Input/InputSdl.cpp) into composition records.
//
// State: the text always ends in one zero unit; [compStart, compEnd) is
// where the composition sits (empty when there is none) and cursor the
// caret. The edit controls set positions freely, so every operation first
// cuts them to the text (Normalize).
//
// The commands end a composition at once and queue its block as message
// OS_WM_IME_FIRST (payload: a finished composition block), and state
// records as prepared records, so each record keeps its place among the
// others and shows the state of its moment.
#include "Base/Os/Ime.h"

#include "Base/Os/Linux/Ime/ImeInternal.h"
#include "Base/Os/Linux/Input/InputInternal.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <SDL.h>

namespace {

constexpr uint32_t IME_MSG_BLOCK = OS_WM_IME_FIRST;

struct ImeState {
    bool initialized;
    uintptr_t window;
    uint32_t lang;
    uint32_t compStart;
    uint32_t compEnd;
    uint32_t cursor;
    uint32_t composing;
    uint32_t interim;
    bool haveRect;
    int rect[4];  // x, y, width, height in window coordinates
};

ImeState s_ime{};
ImeInputRectProc s_rectProc = nullptr;

TArray<char16_t>& ImeText() {
    static TArray<char16_t> s_text(256);
    return s_text;
}

void ResetText() {
    ImeText().Trim(0);
    ImeText().Add(0);
}

unsigned Length() {
    if (!ImeText().Count())
        ResetText();
    return ImeText().Count() - 1;
}

unsigned Min(unsigned a, unsigned b) {
    return a < b ? a : b;
}

void Normalize() {
    unsigned length = Length();
    s_ime.compStart = Min(s_ime.compStart, length);
    s_ime.compEnd = Min(s_ime.compEnd, length);
    if (s_ime.compEnd < s_ime.compStart)
        s_ime.compEnd = s_ime.compStart;
    s_ime.cursor = Min(s_ime.cursor, length);
}

// Replaces the normalized composition range by n units.
void Splice(const char16_t* units, unsigned n) {
    TArray<char16_t>& text = ImeText();
    unsigned start = s_ime.compStart;
    unsigned end = s_ime.compEnd;
    unsigned tail = text.Count() - end;  // with the terminator
    unsigned count = start + n + tail;
    if (count > text.Count()) {
        text.SetCount(count);
        text.Move(start + n, end, tail);
    } else {
        text.Move(start + n, end, tail);
        text.Trim(count);
    }
    if (n)
        MemCopy(text.Ptr() + start, units, n * sizeof(char16_t));
    s_ime.compEnd = start + n;
}

// A composition string is cut to its limit, never inside a surrogate pair.
unsigned CutComposition(const char16_t* units, unsigned n) {
    if (n <= IME_MAX_COMPOSITION)
        return n;
    n = IME_MAX_COMPOSITION;
    if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF)
        --n;
    return n;
}

// The composition block of the current state; *bytes its size.
void* BuildBlock(uint32_t* bytes) {
    TArray<char16_t>& text = ImeText();
    uint32_t clauses = s_ime.composing && s_ime.compEnd > s_ime.compStart ? 1 : 0;
    ImeCompositionHeader header{s_ime.compStart,
                                s_ime.compEnd,
                                s_ime.cursor,
                                s_ime.composing,
                                s_ime.interim,
                                clauses,
                                uint32_t(text.Count() * sizeof(char16_t)),
                                uint32_t(clauses * sizeof(ImeClause))};
    *bytes = uint32_t(sizeof(header)) + header.textBytes + header.clauseBytes;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(*bytes, 0));
    MemCopy(block, &header, sizeof(header));
    MemCopy(block + sizeof(header), text.Ptr(), header.textBytes);
    if (clauses) {
        // The system input method tells no clauses: the whole string is one.
        ImeClause clause{s_ime.compStart, s_ime.compEnd, IME_ATTR_INPUT};
        MemCopy(block + sizeof(header) + header.textBytes, &clause, sizeof(clause));
    }
    return block;
}

uint32_t CompositionRecord(void* block, uint32_t bytes, OsMsg* osMsg) {
    *osMsg = OsMsg{};
    osMsg->kind = OS_MSG_IME_COMPOSITION;
    osMsg->value = bytes;
    osMsg->payload = block;
    return 1;
}

uint32_t OnComposition(const OsQueuedMsg& msg, OsMsg* osMsg) {
    const auto* units = static_cast<const char16_t*>(msg.payload);
    unsigned n = units ? StrLen(units) : 0;
    Normalize();
    if (msg.wParam & GCS_RESULTSTR) {
        Splice(units, n);
        s_ime.compStart = s_ime.compEnd;
        s_ime.cursor = s_ime.compEnd;
        s_ime.composing = 0;
        s_ime.interim = 0;
    } else if (msg.wParam & GCS_COMPSTR) {
        if (!n && !s_ime.composing)
            return 0;  // no composition, none to take away
        n = CutComposition(units, n);
        Splice(units, n);
        unsigned caret = (msg.wParam & GCS_CURSORPOS) ? Min(msg.lParam, n) : n;
        s_ime.cursor = s_ime.compStart + caret;
        s_ime.composing = n ? 1 : 0;
        s_ime.interim = n && s_ime.lang == IME_LANG_KOR ? 1 : 0;
    } else {
        return 0;
    }
    uint32_t bytes;
    void* block = BuildBlock(&bytes);
    return CompositionRecord(block, bytes, osMsg);
}

void StateRecord(OsMsg* osMsg) {
    *osMsg = OsMsg{};
    osMsg->kind = OS_MSG_IME_STATE;
    bool open = s_ime.lang != IME_LANG_NONE && SDL_IsTextInputActive();
    osMsg->value = open ? IME_OPEN : 0;
    osMsg->flags = s_ime.lang;
}

uint32_t Translate(const OsQueuedMsg& msg, OsMsg* osMsg) {
    uint32_t made = 0;
    switch (msg.message) {
        case WM_IME_COMPOSITION:
            made = OnComposition(msg, osMsg);
            break;
        case IME_MSG_BLOCK:
            if (msg.payload) {
                ImeCompositionHeader header;
                MemCopy(&header, msg.payload, sizeof(header));
                return CompositionRecord(
                    msg.payload, uint32_t(sizeof(header)) + header.textBytes + header.clauseBytes,
                    osMsg);
            }
            break;
        default:
            break;
    }
    MemFree(msg.payload);
    return made;
}

// The state as it is now, queued as a finished record.
void PostState() {
    auto* record = static_cast<OsMsg*>(MEM_ALLOC(sizeof(OsMsg), 0));
    StateRecord(record);
    OsInputPostMessage(OsQueuedMsg{s_ime.window, OS_WM_PREPARED_MSG, 0, 0, record});
}

// Ends the composition here: dropped or kept as committed text.
void EndComposition(bool commit) {
    if (!s_ime.composing)
        return;
    Normalize();
    if (commit) {
        s_ime.compStart = s_ime.compEnd;
    } else {
        Splice(nullptr, 0);
    }
    s_ime.cursor = s_ime.compEnd;
    s_ime.composing = 0;
    s_ime.interim = 0;
    uint32_t bytes;
    void* block = BuildBlock(&bytes);
    OsInputPostMessage(OsQueuedMsg{s_ime.window, IME_MSG_BLOCK, 0, 0, block});
}

// Ends the composition on the game's behalf and resets the system input
// method, whose own composition would otherwise go on.
void EndAndReset(bool commit) {
    if (!s_ime.composing)
        return;
    Normalize();
    OsInputSdlEndComposition(ImeText().Ptr() + s_ime.compStart, s_ime.compEnd - s_ime.compStart);
    EndComposition(commit);
    if (SDL_IsTextInputActive()) {
        SDL_StopTextInput();
        SDL_StartTextInput();
    }
}

void FocusChanged(uintptr_t, bool gained) {
    if (gained)
        PostState();
    else
        EndComposition(false);  // the input method drops or commits it itself
}

void ApplyRect() {
    if (s_rectProc)
        s_rectProc(s_ime.rect[0], s_ime.rect[1], s_ime.rect[2], s_ime.rect[3]);
    else {
        SDL_Rect rect{s_ime.rect[0], s_ime.rect[1], s_ime.rect[2], s_ime.rect[3]};
        SDL_SetTextInputRect(&rect);
    }
}

uint32_t LangFromLocale() {
    switch (OsGetUserLanguage()) {
        case 1:
            return IME_LANG_KOR;
        case 6:
            return IME_LANG_CHT;
        case 7:
            return IME_LANG_CHS;
        case 8:
            return IME_LANG_JPN;
        default:
            return IME_LANG_NONE;
    }
}

constexpr OsInputImeLayer s_layer = {nullptr,    Translate,        FocusChanged,
                                     ImeSetText, ImeSetTextExtent, ImeSetSelection};

}  // namespace

void ImeSetInputRectProc(ImeInputRectProc proc) {
    s_rectProc = proc;
}

void ImeInitialize() {
    s_ime = ImeState{};
    s_ime.initialized = true;
    s_ime.lang = LangFromLocale();
    ResetText();
    // Long compositions in one event instead of cut into pieces.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    OsInputSdlEndComposition(nullptr, 0);
    OsInputSetImeLayer(&s_layer);
}

void ImeAttachWindow(uintptr_t window) {
    s_ime.window = window;
}

void ImeShutdown(uintptr_t) {
    if (!s_ime.initialized)
        return;
    OsInputSetImeLayer(nullptr);
    OsInputSdlEndComposition(nullptr, 0);
    ImeText().Destroy();
    s_ime = ImeState{};
}

bool ImeIsInitialized() {
    return s_ime.initialized;
}

void ImeCommand(uintptr_t, uint32_t command, uint32_t, uint32_t) {
    switch (command) {
        case ImeDisable:
            EndAndReset(false);
            SDL_StopTextInput();
            PostState();
            break;
        case ImeEnable:
            SDL_StartTextInput();
            if (s_ime.haveRect)
                ApplyRect();
            PostState();
            break;
        case ImeCancelComposition:
            EndAndReset(false);
            break;
        case ImeCompleteComposition:
            EndAndReset(true);
            break;
        default:
            break;  // the system input method owns the candidate list
    }
}

void ImeSetText(const char16_t* text, unsigned count) {
    TArray<char16_t>& store = ImeText();
    store.Trim(0);
    if (text && count)
        store.Append(text, count);
    if (!store.Count() || store.Top() != 0)
        store.Add(0);
}

void ImeSetSelection(unsigned cursor, unsigned start, unsigned end) {
    s_ime.cursor = cursor;
    s_ime.compStart = start;
    s_ime.compEnd = end;
}

void ImeSetTextExtent(int left, int top, int right, int bottom) {
    int rect[4] = {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
    if (s_ime.haveRect && MemCmp(rect, s_ime.rect, sizeof(rect)) == 0)
        return;
    MemCopy(s_ime.rect, rect, sizeof(rect));
    s_ime.haveRect = true;
    ApplyRect();
}

uint32_t ImeGetLanguage() {
    return s_ime.lang;
}

bool ImeIsComposing() {
    return s_ime.composing != 0;
}

uint32_t ImeGetImeId(ImeId* identity) {
    if (identity)
        *identity = ImeId{};
    return 0;
}
