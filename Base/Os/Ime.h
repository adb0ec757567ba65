// Input methods: text composed with the system's input method (IBus, Fcitx,
// ... through SDL's text input) reaches the game's own edit controls as OS
// input records (Base/Os/Input.h), so the game draws the composition itself.
//
// The layer keeps a copy of the focused edit control's text (ImeSetText),
// its selection (ImeSetSelection) and the composition spliced into it. Each
// change of the composition gives a kind OS_MSG_IME_COMPOSITION record whose
// payload is a composition block: the whole text with the composition in
// place, the composition range, the caret and the clauses. A commit is the
// same record with `composing` 0 and the committed text in place of the
// composition; an empty composition cancels (the composition leaves the
// text). Kind OS_MSG_IME_STATE reports whether an input method is open, and
// for which language (taken from the user's locale).
//
// The system input method draws its own candidate list and reading window
// on Linux, near the rectangle given with ImeSetTextExtent, so the
// candidate, reading and selection records of other platforms are never
// made here, and the input method is never identified (ImeGetImeId is 0).
//
// Invariants:
// - Everything runs on the game window's thread.
// - The text always ends in one zero unit; positions are UTF-16 units and
//   are cut to the text's length before use, whatever the caller gave.
// - A composition string holds at most IME_MAX_COMPOSITION units, never
//   ending inside a surrogate pair.
//
// The input-method layer plugs into the input layer's queue through OsInputSetImeLayer (done by
// ImeInitialize); without it, text the system input method commits arrives as plain characters.
// ImeSetInputRectProc is a test seam in place of SDL_SetTextInputRect.
#pragma once

#include <cstdint>

// Languages of the state record and of the composition rules.
enum EImeLang : uint32_t {
    IME_LANG_NONE = 0,
    IME_LANG_KOR = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JPN = 4,
};

// Record kinds made here. `value` of a composition record is the byte size
// of its payload.
constexpr uint32_t OS_MSG_IME_STATE = 9;         // x 0, value the open word, flags the language
constexpr uint32_t OS_MSG_IME_COMPOSITION = 13;  // payload: composition block

// Open word of the state record: bit 0 set while an input method is open;
// bits 16-31 the indicator of the active Chinese input method (always 0 here).
constexpr uint32_t IME_OPEN = 1;

// Composition block: this header, the text units (terminator included),
// then clauseCount clauses. Positions are UTF-16 units in that text.
struct ImeCompositionHeader {
    uint32_t compStart;
    uint32_t compEnd;
    uint32_t cursor;
    uint32_t composing;  // 1 while a composition string exists
    uint32_t interim;    // 1 for a Korean syllable still being composed
    uint32_t clauseCount;
    uint32_t textBytes;
    uint32_t clauseBytes;
};
static_assert(sizeof(ImeCompositionHeader) == 32, "composition block header");

struct ImeClause {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;  // EImeAttr
};
static_assert(sizeof(ImeClause) == 12, "composition clause");

enum EImeAttr : uint32_t {
    IME_ATTR_INPUT = 0,
    IME_ATTR_TARGET_CONVERTED = 1,
    IME_ATTR_CONVERTED = 2,
    IME_ATTR_TARGET_NOTCONVERTED = 3,
    IME_ATTR_INPUT_ERROR = 4,
    IME_ATTR_FIXEDCONVERTED = 5,
    IME_ATTR_OTHER = 6,
};

constexpr unsigned IME_MAX_COMPOSITION = 255;

// The neutral WM_IME_COMPOSITION message: wParam these flags, lParam the
// caret in units of the composition string, payload the string (UTF-16,
// zero-terminated, MemAlloc'd; null for an empty one).
constexpr uint32_t GCS_COMPSTR = 0x0008;
constexpr uint32_t GCS_CURSORPOS = 0x0080;
constexpr uint32_t GCS_RESULTSTR = 0x0800;

// ---------------------------------------------------------------------------
// Lifecycle (the game window)

// Installs the layer in the input layer (Base/Os/Input.h) with an empty text
// and takes the language from the locale. Again after a shutdown: a fresh start.
void ImeInitialize();
// The game window (its SDL window id).
void ImeAttachWindow(uintptr_t window);
// Removes the layer and forgets the text.
void ImeShutdown(uintptr_t window);
bool ImeIsInitialized();

// ---------------------------------------------------------------------------
// Commands of the user interface (the graphics back ends run them on the
// window's thread).

enum EImeCommand : uint32_t {
    // The system input method takes keys again (SDL text input on) / no longer.
    // While disabled no characters arrive either: SDL makes both from the same
    // text input, so a text field enables the input method while it has focus.
    ImeDisable = 0,
    ImeEnable = 1,
    // The candidate list belongs to the system input method: nothing to do.
    ImeCloseCandidates = 2,
    ImeSelectCandidate = 3,
    ImeSelectCandidatePage = 4,
    // End the composition here (dropped, or committed as it stands) and reset
    // the system input method; text it commits for that composition on its
    // reset is then dropped.
    ImeCancelComposition = 5,
    ImeCompleteComposition = 6,
};
void ImeCommand(uintptr_t window, uint32_t command, uint32_t p1, uint32_t p2);

// ---------------------------------------------------------------------------
// Requests of the edit controls (also reached through OsInputImeSetText,
// OsInputImeSetCaretRect and OsInputImeSetSelection)

// The focused edit's whole text: count units (a terminator is added when the
// last unit is none). Null text: empty.
void ImeSetText(const char16_t* text, unsigned count);
// Caret and the composition's place in the text.
void ImeSetSelection(unsigned cursor, unsigned start, unsigned end);
// The caret's rectangle in window coordinates: the system input method puts
// its candidate window next to it (SDL_SetTextInputRect, set when it changes
// and again at each enable).
void ImeSetTextExtent(int left, int top, int right, int bottom);

// ---------------------------------------------------------------------------
// Queries

uint32_t ImeGetLanguage();  // EImeLang
bool ImeIsComposing();

// Identity of the active input method, as the callers that page candidate
// lists by it ask for. The system input method cannot be identified here:
// always 0 (the callers take their generic path).
struct ImeId {
    uint32_t id;
    uint32_t versionLow;
    uint32_t number;
};
uint32_t ImeGetImeId(ImeId* identity);
