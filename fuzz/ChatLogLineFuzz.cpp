// libFuzzer target: chat lines as other players write them, on every
// channel, through the chat log's line formatter and the rewrite of the
// decoded line (literal quotes, paragraphs, template links, censoring),
// without frames.
//
// Input: [channel u8][level u8][UTF-16LE message...]. The message is
// formatted as the coded line of a sender's message and, as the decoder
// would hand it back, as the sender header, the marker and the quoted
// message; the raw message is also rewritten as a whole decoded line (tags,
// quotes and markers of its own). Checks: the result is terminated; links
// only off channels 3 and 12, at most GM_CHAT_LOG_LINKS, of the account's
// template types, numbered from 2, with bounded names and codes; and at
// filter level 0 (no list to censor with) the text behind the header, read
// back through its quotes and links, is the message as written.
#include "fuzz/FuzzUtil.h"

#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Ui/Game/GmChatLog.h"

#include <string>

namespace {

const char16_t* LineFuzzDisclaimer(void*, uint32_t type) {
    return type ? u"Equipment" : u"Skills";
}

std::u16string Quoted(const std::u16string& text) {
    const std::string n = std::to_string(text.size());
    return u"<quote=" + std::u16string(n.begin(), n.end()) + u">" + text;
}

bool ReadNumber(const std::u16string& s, size_t* pos, uint64_t* value) {
    const size_t start = *pos;
    *value = 0;
    while (*pos < s.size() && s[*pos] >= u'0' && s[*pos] <= u'9' && *value < (1ull << 40))
        *value = *value * 10 + (s[(*pos)++] - u'0');
    return *pos > start;
}

bool Skip(const std::u16string& s, size_t* pos, const std::u16string& what) {
    if (s.compare(*pos, what.size(), what) != 0)
        return false;
    *pos += what.size();
    return true;
}

// The body behind the header as written: quoted pieces, paragraph marks of
// the observers' channel and links ("[" name "]" with the disclaimer
// dropped). False when the result holds anything else.
bool ReadBack(const std::u16string& out, size_t pos, uint32_t channel, std::u16string* text) {
    while (pos < out.size()) {
        uint64_t n = 0;
        if (Skip(out, &pos, u"<quote=")) {
            if (!ReadNumber(out, &pos, &n) || !Skip(out, &pos, u">") || n > out.size() - pos)
                return false;
            *text += out.substr(pos, size_t(n));
            pos += size_t(n);
        } else if (channel == 11 && Skip(out, &pos, u"<p>")) {
            *text += u"<p>";
        } else if (Skip(out, &pos, u"<a=")) {
            // [disclaimer</a><a=N color=C><quote=L>name</a><a=N color=@Quest>]</a>
            const size_t end = out.find(u"</a>", pos);
            if (end == std::u16string::npos)
                return false;
            pos = end + 4;
            if (!Skip(out, &pos, u"<a=") || (pos = out.find(u'>', pos)) == std::u16string::npos)
                return false;
            ++pos;
            if (!Skip(out, &pos, u"<quote=") || !ReadNumber(out, &pos, &n) ||
                !Skip(out, &pos, u">") || n > out.size() - pos)
                return false;
            *text += u"[" + out.substr(pos, size_t(n)) + u";";
            pos += size_t(n);
            if (!Skip(out, &pos, u"</a><a=") ||
                (pos = out.find(u">]</a>", pos)) == std::u16string::npos)
                return false;
            pos += 6;
            *text += u"]";
        } else {
            return false;
        }
    }
    return true;
}

void CheckLinks(uint32_t channel, const TArray<GmChatLogLink>& links) {
    FUZZ_CHECK(links.Count() <= GM_CHAT_LOG_LINKS);
    if (channel == 3 || channel == 12)
        FUZZ_CHECK(!links.Count());
    for (unsigned i = 0; i < links.Count(); ++i) {
        FUZZ_CHECK(links[i].number == i + 2);
        FUZZ_CHECK(links[i].templateType < ACCOUNT_TEMPLATE_TYPES);
        FUZZ_CHECK(links[i].code.Count() &&
                   links[i].code.Count() <= GM_CHAT_LOG_LINK_CODE_CHARS + 1);
        FUZZ_CHECK(links[i].name.Count() &&
                   links[i].name.Count() <= GM_CHAT_LOG_LINK_NAME_CHARS + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const ChatFilterHost host{[] { return int32_t(1); }, nullptr};
    ChatFilterSetHost(&host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    const uint32_t channel = input.U8() % 16;
    const uint32_t level = input.U8() % 4;
    const std::vector<uint8_t> rest = input.Rest();
    std::u16string message;
    for (size_t i = 0; i + 1 < rest.size() && message.size() < 2048; i += 2)
        message.push_back(char16_t(rest[i] | rest[i + 1] << 8));
    message = message.c_str();

    // The coded line: the prefix, the notice text and the message.
    TArray<char16_t> coded;
    const std::u16string sender =
        TextEncodeFormat(1643, {TextStr(7, u"Ann"), TextStr(8, message.c_str())});
    for (const bool stamps : {false, true}) {
        const char16_t* line = GmChatLogFormatLine(&coded, channel, sender.c_str(), 0, stamps);
        FUZZ_CHECK(line && TextValidateCoded(line));
    }

    const GmChatLogRewriteEnv env{level, LineFuzzDisclaimer, nullptr};
    TArray<char16_t> out;
    TArray<GmChatLogLink> links;
    const std::u16string header = u"<a=1><quote=3>Ann</a>: ";
    const std::u16string decoded = header + u"<quote>" + Quoted(message);
    FUZZ_CHECK(
        GmChatLogRewrite(channel, decoded.c_str(), uint32_t(decoded.size()), env, &out, &links));
    FUZZ_CHECK(out.Count() && !out.Top());
    CheckLinks(channel, links);
    const std::u16string result(out.Ptr());
    if (level == 0) {
        FUZZ_CHECK(result.compare(0, header.size(), header) == 0);
        std::u16string back;
        FUZZ_CHECK(ReadBack(result, header.size(), channel, &back));
        if (!links.Count())
            FUZZ_CHECK(back == message);
    }

    GmChatLogRewrite(channel, message.c_str(), uint32_t(message.size()), env, &out, &links);
    FUZZ_CHECK(out.Count() && !out.Top());
    CheckLinks(channel, links);

    TextRecycleScratch();
    FuzzUtil::DrainLog();
    return 0;
}
