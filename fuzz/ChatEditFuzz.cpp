// libFuzzer target: the chat edit line's state on names and lines of any
// characters (blanks, brackets, control characters, backslashes), as they
// come from whispers, friend notices and the player's typing. After every
// step: ChatCopyName keeps within its destination, ends on no blank and
// copies a prefix of the source after its leading blanks; the completion set
// is a row of well-formed coded strings, one per entry. At the end the
// history walks back through at most 50 lines.
//
// Input: steps of [op u8][...]: op % 8 is 0 a friend status notice [name u8]
// [status u8] (through the friend list's and the edit line's handlers); 1 a
// local friend [name u8]; 2 a whisper name [text]; 3 ChatCopyName [dest
// size u8][text]; 4 a sent line [text]; 5 older, newer or a reset cursor
// [u8]; 6 the deferred rebuild runs; 7 enable, disable or rebuild [u8]. A
// text is [length u8][length bytes], each byte one character (0 as 'x',
// 0xf0 and up as ideographs).
#include "fuzz/FuzzUtil.h"

#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

void (*s_due)();
void Defer(void (*run)()) {
    s_due = run;
}

std::u16string Text(FuzzUtil::CInput& in) {
    std::u16string text;
    const unsigned length = in.U8();
    for (unsigned k = 0; k < length; ++k) {
        const uint8_t b = in.U8();
        text.push_back(b == 0 ? u'x' : b >= 0xf0 ? char16_t(0x4e00 + b) : char16_t(b));
    }
    return text;
}

// A name of up to three letters from a byte, so that names meet.
std::u16string Name(uint8_t b) {
    std::u16string name;
    for (unsigned k = 0; k < 1u + b % 3; ++k)
        name.push_back(char16_t(u'a' + (b >> (2 + 2 * k)) % 4));
    return name;
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

void CopyName(FuzzUtil::CInput& in) {
    const uint32_t size = 1 + in.U8() % 40;
    const std::u16string source = Text(in);
    std::vector<char16_t> dest(size + 1, u'#');
    ChatCopyName(dest.data(), source.c_str(), size);
    FUZZ_CHECK(dest[size] == u'#');
    const std::u16string out(dest.data());
    FUZZ_CHECK(out.size() < size);
    FUZZ_CHECK(out.empty() || !IsSpace(out.back()));
    size_t start = 0;
    while (start < source.size() && IsSpace(source[start]))
        ++start;
    FUZZ_CHECK(source.compare(start, out.size(), out) == 0);
}

void Status(FuzzUtil::CInput& in) {
    const std::u16string name = Name(in.U8());
    GcFriendNotice n{};
    memcpy(n.name1, name.data(), 2 * name.size());
    memcpy(n.name2, name.data(), 2 * name.size());
    n.value = in.U8() % 6;
    std::vector<uint64_t> payload((sizeof(EventPostHdr) + sizeof(n) + 7) / 8);
    const EventPostHdr hdr{GC_NET_FRIEND_NOTICE, 0, nullptr, sizeof(n), 0};
    memcpy(payload.data(), &hdr, sizeof(hdr));
    memcpy(reinterpret_cast<uint8_t*>(payload.data()) + sizeof(hdr), &n, sizeof(n));
    uint32_t stop = 0;
    const EventInfo info{0, EVENT_POST, uint32_t(sizeof(hdr) + sizeof(n)), &stop, nullptr};
    FriendOnNotice(&info, payload.data());
    ChatEditOnNotice(&info, payload.data());
}

void CheckCompletionSet() {
    TArray<char16_t> set;
    ChatEditGetCompletionSet(&set);
    for (unsigned at = 0; at < set.Count();) {
        const char16_t* entry = set.Ptr() + at;
        const unsigned words = unsigned(std::char_traits<char16_t>::length(entry)) + 1;
        FUZZ_CHECK(at + words <= set.Count());
        FUZZ_CHECK(TextValidateCoded(entry, words));
        at += words;
    }
}

void CheckHistory() {
    ChatEditHistoryResetCursor();
    std::vector<const char16_t*> seen;
    for (unsigned k = 0; k <= CHAT_EDIT_HISTORY_MAX; ++k)
        if (const char16_t* line = ChatEditHistoryOlder();
            line && (seen.empty() || seen.back() != line))
            seen.push_back(line);
    FUZZ_CHECK(seen.size() <= CHAT_EDIT_HISTORY_MAX);
}

void (*const s_cursorSteps[3])() = {[] { ChatEditHistoryOlder(); }, [] { ChatEditHistoryNewer(); },
                                    ChatEditHistoryResetCursor};
void (*const s_switches[3])() = {ChatEditEnable, ChatEditDisable, ChatEditRebuild};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ChatEditSetDeferProc(Defer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    ChatEditInitialize();
    ChatEditEnable();
    for (int steps = 0; in.Left() && steps < 1024; ++steps) {
        switch (in.U8() % 8) {
            case 0:
                Status(in);
                break;
            case 1:
                FriendAdd(Name(in.U8()).c_str(), Name(in.U8()).c_str(), FRIEND_CATEGORY_LOCAL1);
                break;
            case 2:
                ChatEditAddWhisperName(Text(in).c_str());
                break;
            case 3:
                CopyName(in);
                break;
            case 4:
                if (const std::u16string line = Text(in); !line.empty())
                    ChatEditHistoryAdd(line.c_str());
                break;
            case 5:
                s_cursorSteps[in.U8() % 3]();
                break;
            case 6:
                if (void (*run)() = s_due) {
                    s_due = nullptr;
                    run();
                }
                break;
            default:
                s_switches[in.U8() % 3]();
                break;
        }
        CheckCompletionSet();
    }
    CheckHistory();
    ChatEditReset();
    s_due = nullptr;
    FriendReset();
    FuzzUtil::DrainLog();
    return 0;
}
