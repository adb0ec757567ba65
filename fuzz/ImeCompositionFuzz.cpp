// The input-method layer fed what the system input method and the edit
// controls may send: compositions and commits as SDL events (any bytes, any
// caret), extended editing events, the edit's text and selection at any
// positions, keys and focus loss. Every composition record must stay inside
// its own block and text.
#include "Base/Os/Ime.h"
#include "Base/Os/Linux/Input/InputInternal.h"
#include "Base/Rtl/Mem.h"

#include "fuzz/FuzzUtil.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace {

// The data pointer of an empty vector may be null, which memcpy must not be given even for zero
// bytes. The caller makes sure that dest has room.
void Copy(void* dest, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty())
        std::memcpy(dest, bytes.data(), bytes.size());
}

// Empties the message queue and checks each composition record: a header, then UTF-16 text with
// its terminator, then at most one clause. Three units of text give textBytes 8 and length 3, with
// the zero at text[3].
void CheckRecords() {
    OsMsg record{};
    while (OsInputGetMsg(&record)) {
        if (record.kind == OS_MSG_IME_COMPOSITION) {
            FUZZ_CHECK(record.payload);
            ImeCompositionHeader h;
            std::memcpy(&h, record.payload, sizeof(h));
            FUZZ_CHECK(record.value == sizeof(h) + h.textBytes + h.clauseBytes);
            FUZZ_CHECK(MemSize(record.payload) >= record.value);
            FUZZ_CHECK(h.textBytes >= 2 && h.textBytes % 2 == 0);
            unsigned length = h.textBytes / 2 - 1;
            const auto* text = reinterpret_cast<const char16_t*>(
                static_cast<const uint8_t*>(record.payload) + sizeof(h));
            FUZZ_CHECK(text[length] == 0);
            // Positions count UTF-16 units, and each may equal length, which is the place just
            // after the last unit.
            FUZZ_CHECK(h.compStart <= h.compEnd && h.compEnd <= length && h.cursor <= length);
            FUZZ_CHECK(h.compEnd - h.compStart <= IME_MAX_COMPOSITION);
            FUZZ_CHECK(h.clauseCount <= 1 && h.clauseBytes == h.clauseCount * sizeof(ImeClause));
            FUZZ_CHECK(h.composing || !h.clauseCount);
        }
        // Payloads of every message kind are released here, as taking a message makes this loop
        // their owner.
        MemFree(record.payload);
        record = OsMsg{};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    ImeInitialize();
    ImeAttachWindow(1);
    // Window 1 is attached above, named in every event below and given to ImeShutdown at the end;
    // the numbers must agree.
    uint32_t quit = 0;
    while (in.Left()) {
        SDL_Event event{};
        switch (in.U8() % 8) {
            case 0: {
                event.type = SDL_TEXTEDITING;
                event.edit.windowID = 1;
                // The remainder is at most one less than the buffer size, and the event starts
                // zeroed, so a terminator always follows the copied bytes.
                std::vector<uint8_t> bytes = in.Block(in.U8() % sizeof(event.edit.text));
                Copy(event.edit.text, bytes);
                // The signed cast lets the caret be negative, from -128 to 127, and it need not
                // fit the text.
                event.edit.start = int8_t(in.U8());
                OsInputSdlEvent(event, &quit);
                break;
            }
            case 1: {
                event.type = SDL_TEXTINPUT;
                event.text.windowID = 1;
                std::vector<uint8_t> bytes = in.Block(in.U8() % sizeof(event.text.text));
                Copy(event.text.text, bytes);
                OsInputSdlEvent(event, &quit);
                break;
            }
            case 2: {
                event.type = SDL_TEXTEDITING_EXT;
                event.editExt.windowID = 1;
                std::vector<uint8_t> bytes = in.Block(in.U16() % 1024);
                // SDL's own allocator is used because extended editing text is released with
                // SDL_free. The extra byte holds the terminator, even when the block is empty.
                event.editExt.text = static_cast<char*>(SDL_malloc(bytes.size() + 1));
                Copy(event.editExt.text, bytes);
                event.editExt.text[bytes.size()] = 0;
                event.editExt.start = int16_t(in.U16());
                OsInputSdlEvent(event, &quit);  // frees the text
                break;
            }
            case 3: {
                std::vector<uint8_t> bytes = in.Block(2 * (in.U8() % 64));
                // The spare unit keeps the buffer non-empty and gives an odd last byte somewhere
                // to go: 5 bytes make 3 units of room, of which 2 are passed on.
                std::vector<char16_t> units(bytes.size() / 2 + 1);
                Copy(units.data(), bytes);
                ImeSetText(units.data(), unsigned(bytes.size() / 2));
                break;
            }
            case 4: {
                // The three values are taken as they come, so start may lie after end and any of
                // them beyond the text. Declaring them in this order fixes which input byte each
                // one gets.
                unsigned cursor = in.U8(), start = in.U8(), end = in.U8();
                ImeSetSelection(cursor, start, end);
                break;
            }
            case 5:
                event.type = SDL_KEYDOWN;
                event.key.windowID = 1;
                event.key.keysym.scancode = SDL_SCANCODE_A;
                OsInputSdlEvent(event, &quit);
                break;
            case 6:
                event.type = SDL_WINDOWEVENT;
                event.window.windowID = 1;
                event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
                OsInputSdlEvent(event, &quit);
                break;
            default:
                // A remainder of 7 drains the queue in mid-run, so records are checked between
                // events as well as at the end.
                CheckRecords();
                break;
        }
    }
    // Records still queued from the last events are checked and freed before the layer is shut
    // down. The shutdown and reset then keep state from reaching the next input, which runs in the
    // same process.
    CheckRecords();
    ImeShutdown(1);
    OsInputReset();
    FuzzUtil::DrainLog();
    return 0;
}
