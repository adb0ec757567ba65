// The gadget messages' receive stubs and the gadget text buffer. See
// Vh/Gadget/Gadget.h.
#include "Vh/Gadget/Gadget.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Vh/Char/CharMsg.h"

#include <cstring>

namespace {

constexpr uint32_t GADGET_MSG_FIRST = 263;
constexpr uint32_t GADGET_MSG_LAST = 277;

// The text being collected from 267 messages, with its terminator, and the
// connection it came on: a text cut by the connection's end is dropped.
TArray<char16_t> s_text;
uint32_t s_textConn;

// Must run before 267 or 268 touches s_text. GadgetMsgReset leaves s_textConn alone, so the new
// serial is stored here; otherwise every later piece would empty the buffer again.
void ForgetTextOfAnotherConn() {
    if (s_textConn != CharMsgGetConnSerial()) {
        GadgetMsgReset();
        s_textConn = CharMsgGetConnSerial();
    }
}

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint32_t GadgetMsgStub(const void* record, void*) {
    const uint8_t* p = static_cast<const uint8_t*>(record);
    const uint32_t id = LoadU32(p);
    switch (id) {
        case 263: {
            // 10 404 404 104 2017
            GadgetMsgRecord rec{LoadU32(p + 8), LoadU32(p + 12), uint8_t(LoadU32(p + 16))};
            // rec lives on the stack, so the client can use its pointer only until the call
            // returns.
            const CharMsgArg args[] = {CharMsgArg::Value(LoadU32(p + 4)),
                                       CharMsgArg::Ptr(&rec, sizeof(rec)),
                                       CharMsgArg::Ptr(p + 20, 64)};
            CharMsgCallClient(CHAR_MSG_CLIENT_GADGET, id, args, 3);
            break;
        }
        // The text field runs from byte 8 to 252, which is 244 bytes or 122 units: 121 of text and
        // the terminator.
        case 266: {
            // 104 7a17 404 204, for the character client.
            CharMsgTextRecord rec{LoadU32(p + 4), reinterpret_cast<const char16_t*>(p + 8),
                                  LoadU32(p + 252), LoadU32(p + 256)};
            const CharMsgArg args[] = {CharMsgArg::Ptr(&rec, sizeof(rec))};
            CharMsgCallClient(CHAR_MSG_CLIENT_CHARACTER, id, args, 1);
            break;
        }
        case 267: {
            ForgetTextOfAnotherConn();
            const char16_t* text = reinterpret_cast<const char16_t*>(p + 4);
            const unsigned units = StrLen(text);
            // The count includes the terminator, and the next piece starts on top of it. With
            // "abc" held the count is 4 and at is 3; adding "de" makes the count 6 and copies
            // three units, the last being the new terminator.
            const unsigned at = s_text.Count() ? s_text.Count() - 1 : 0;
            // The limit includes the terminator. A piece that does not fit is dropped whole, and
            // the text collected before it stays for 268.
            if (at + units + 1 > GADGET_TEXT_MAX_UNITS) {
                LOG_THROTTLED(LOG_ERROR, "Gadget text longer than %u units; the rest is dropped",
                              GADGET_TEXT_MAX_UNITS - 1);
                break;
            }
            s_text.SetCount(at + units + 1);
            memcpy(&s_text[at], text, (units + 1) * sizeof(char16_t));
            break;
        }
        case 268: {
            ForgetTextOfAnotherConn();
            // An empty 267 text still leaves a count of 1, so the client then gets an empty text,
            // not null.
            const CharMsgArg args[] = {CharMsgArg::Value(LoadU32(p + 4)),
                                       s_text.Count()
                                           ? CharMsgArg::Ptr(s_text.Ptr(), uint32_t(s_text.Bytes()))
                                           : CharMsgArg::Ptr(nullptr, 0)};
            CharMsgCallClient(CHAR_MSG_CLIENT_GADGET, id, args, 2);
            // Only after the call, since the argument points into s_text.
            GadgetMsgReset();
            break;
        }
        default:
            CharMsgForward(CHAR_MSG_CLIENT_GADGET, record);
            break;
    }
    return 1;
}

}  // namespace

void GadgetMsgInstall() {
    for (uint32_t id = GADGET_MSG_FIRST; id <= GADGET_MSG_LAST; ++id)
        CharMsgSetRecvHandler(id, GadgetMsgStub);
}

void GadgetMsgReset() {
    s_text.Destroy();
}
