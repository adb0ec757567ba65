// The entry point of decoding: hands coded text to the installed decoder.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"

#include <atomic>

namespace {

// Not owned here. The release store and the acquire load pair up, so a thread that sees the
// pointer also sees the fields filled in before it was installed.
std::atomic<const TextDecoder*> s_decoder{nullptr};

}  // namespace

void TextSetDecoder(const TextDecoder* decoder) {
    s_decoder.store(decoder, std::memory_order_release);
}

bool TextHasDecoder() {
    return s_decoder.load(std::memory_order_acquire) != nullptr;
}

// Both refusals call result with null before returning.
void TextDecode(const char16_t* coded, TextDecodeResultProc result, void* param) {
    ASSERT_TEXT(result, "result");
    if (!coded || !TextValidateCoded(coded)) {
        LogMsg(LOG_ERROR, "Text decode refused: the coded text is not well formed");
        result(param, nullptr);
        return;
    }
    // Loaded once, so the null test and the call use the same decoder even if another thread
    // installs a new one between them.
    const TextDecoder* decoder = s_decoder.load(std::memory_order_acquire);
    if (!decoder) {
        LogMsg(LOG_ERROR, "Text decode failed: no string files are loaded");
        result(param, nullptr);
        return;
    }
    decoder->decode(decoder->user, coded, result, param);
}
