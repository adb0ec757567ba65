// libFuzzer target: the chat log's notices (posted events 45-50, of any
// length, some claiming more bytes than the post holds) mixed with the chat
// window's hold and ready calls, log lines and the passing of time, on a
// running event context. After every step the log walks oldest first,
// holds at most 512 lines, none of channel 7, each well formed; every input
// ends with ChatShutdown, so the leak check sees whatever it failed to free.
//
// Input: steps of [op u8][...]: op % 6 is 0 a notice: [kind u8 (45 + % 6)]
// [length u16 % 1024][claimed-more u8][payload bytes...]; 1 ready; 2 hold;
// 3 advances the clock by [u32]; 4 adds a line [id u8][channel u8 % 15];
// 5 a whisper of a small name and text: [name u8][text u8].
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/TimeClock.h"
#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatLog.h"
#include "tests/TestUtil/Event/GameThread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The process clock, moved by the input (the whisperers' window reads it).
std::atomic<uint32_t> s_nowMs{0};
uint32_t FuzzMs() {
    return s_nowMs.load();
}
uint64_t FuzzFileTime() {
    return 132223104000000000ull + uint64_t(s_nowMs.load()) * 10000;  // from 2020
}
constexpr TimeClock s_clock{FuzzMs, FuzzFileTime};

const ChatLogHost s_host = {
    [](const char16_t*) -> uint32_t { return 0; },
    [] {},
    [](const uint8_t key[16], char16_t name[CHAT_WHISPER_NAME_CHARS]) {
        if (key[0] & 1)
            return false;
        std::memcpy(name, u"ab", 6);
        return true;
    },
    [](const char16_t*, const void*, uint32_t) { return false; },
    nullptr,
};

void Post(uint32_t kind, const std::vector<uint8_t>& payload, uint32_t claimed) {
    std::vector<uint64_t> block((sizeof(EventPostHdr) + payload.size() + 7) / 8 + 1);
    const EventPostHdr hdr{kind, 0, nullptr, uint32_t(payload.size()) + claimed, 0};
    std::memcpy(block.data(), &hdr, sizeof(hdr));
    if (!payload.empty())
        std::memcpy(reinterpret_cast<uint8_t*>(block.data()) + sizeof(hdr), payload.data(),
                    payload.size());
    uint32_t stop = 0;
    const EventInfo info{0, EVENT_POST, uint32_t(sizeof(hdr) + payload.size()), &stop, nullptr};
    ChatLogOnNotice(&info, block.data());
}

// A name or text of up to three letters from a byte.
std::vector<uint8_t> Small(uint8_t b, size_t slotChars) {
    std::vector<uint8_t> out(2 * (slotChars ? slotChars : 4), 0);
    for (unsigned k = 0; k < b % 4u; ++k)
        out[2 * k] = uint8_t('a' + (b >> (2 + 2 * k)) % 4);
    return out;
}

void CheckLog() {
    uint32_t position = 0;
    uint32_t channel = 0;
    uint64_t time = 0;
    unsigned lines = 0;
    while (const char16_t* text = ChatLogEnum(&position, &channel, &time)) {
        FUZZ_CHECK(++lines <= CHAT_LOG_LINES);
        FUZZ_CHECK(channel < COMM_TYPES && channel != CHAT_CHANNEL_NEVER_LOGGED);
        FUZZ_CHECK(TextValidateCoded(text));
    }
    FUZZ_CHECK(channel == COMM_TYPES && time == 0);
}

void RunInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    ChatInitialize();
    for (int steps = 0; in.Left() && steps < 256; ++steps) {
        switch (in.U8() % 6) {
            case 0: {
                const uint32_t kind = CHAT_NOTICE_WHISPER + in.U8() % 6;
                const size_t length = in.U16() % 1024;
                const uint32_t claimed = in.U8() % 8 == 0 ? 2 : 0;
                Post(kind, in.Block(length), claimed);
                break;
            }
            case 1:
                ChatLogSetReady();
                break;
            case 2:
                ChatLogHold();
                break;
            case 3:
                s_nowMs += in.U32();
                break;
            case 4: {
                const uint32_t id = in.U8();
                ChatLogAdd(TextEncodeId(id), in.U8() % COMM_TYPES);
                break;
            }
            default: {
                std::vector<uint8_t> whisper = {9, 0, 0, 0};
                const std::vector<uint8_t> name = Small(in.U8(), CHAT_WHISPER_NAME_CHARS);
                const std::vector<uint8_t> text = Small(in.U8(), 0);
                whisper.insert(whisper.end(), name.begin(), name.end());
                whisper.insert(whisper.end(), text.begin(), text.end());
                Post(CHAT_NOTICE_WHISPER, whisper, 0);
                break;
            }
        }
        CheckLog();
        TextRecycleScratch();
    }
    ChatShutdown();
    FuzzUtil::DrainLog();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TimeSetClock(&s_clock);
    ChatLogSetHost(&s_host);
    if (!CGameThread::Start())
        FuzzUtil::Fail("the event context did not start");
    // The executive ends before the statics that check it are destroyed.
    std::atexit(CGameThread::Stop);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!CGameThread::Run([&] { RunInput(data, size); }))
        FuzzUtil::Fail("the input did not end in time");
    return 0;
}
