// The chat log of the HUD's chat window. See GmChatLog.h.
#include "Vh/Ui/Game/GmChatLog.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTouch.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Chat/ChatFilter.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmChat.h"

#include <cmath>
#include <new>

namespace {

// ---------------------------------------------------------------------------
// The rewrite

constexpr char16_t MARKER[] = u"<quote>";
// Length without the terminator; it must follow the literal. MARKER and QUOTE_OPEN differ in their
// seventh character, so no position matches both.
constexpr uint32_t MARKER_CHARS = 7;
constexpr char16_t QUOTE_OPEN[] = u"<quote=";
constexpr uint32_t QUOTE_OPEN_CHARS = 7;

// Compares within the n characters left and does not look for a terminator, so it also works on a
// slice in the middle of a text.
bool StartsWith(const char16_t* t, uint32_t n, const char16_t* prefix, uint32_t prefixChars) {
    if (n < prefixChars)
        return false;
    for (uint32_t i = 0; i < prefixChars; ++i)
        if (t[i] != prefix[i])
            return false;
    return true;
}

// A "<quote=N>" at t: its length and N (cut to what is left of the text).
bool ParseQuote(const char16_t* t, uint32_t n, uint32_t* tagChars, uint32_t* count) {
    if (!StartsWith(t, n, QUOTE_OPEN, QUOTE_OPEN_CHARS))
        return false;
    // Once the value passes 32 bits, further digits are read but not added, so a very long number
    // cannot wrap the 64-bit sum; the cut below then limits it to the remaining text.
    uint64_t value = 0;
    uint32_t i = QUOTE_OPEN_CHARS;
    for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i)
        if (value <= 0xffffffffu)
            value = value * 10 + uint32_t(t[i] - u'0');
    // At least one digit and a closing bracket are required. "<quote=>" and an unfinished
    // "<quote=12" are no tags and stay ordinary text.
    if (i == QUOTE_OPEN_CHARS || i >= n || t[i] != u'>')
        return false;
    *tagChars = i + 1;
    // For "<quote=9>abc" the tag takes 9 of 12 characters, so the count drops from 9 to 3. Callers
    // can therefore skip tag and literal together without passing the end.
    const uint64_t left = n - *tagChars;
    *count = uint32_t(value < left ? value : left);
    return true;
}

// The marker outside quoted literals (a name holding "<quote>" is no
// marker); n when there is none.
uint32_t FindMarker(const char16_t* t, uint32_t n) {
    // In "<quote=7><quote>x<quote>" the first tag is 9 characters long and covers 7 more, so the
    // scan jumps to index 16 and finds the real marker at 17.
    for (uint32_t i = 0; i < n;) {
        if (t[i] == u'<') {
            if (StartsWith(t + i, n - i, MARKER, MARKER_CHARS))
                return i;
            uint32_t tagChars = 0, count = 0;
            if (ParseQuote(t + i, n - i, &tagChars, &count)) {
                i += tagChars + count;
                continue;
            }
        }
        ++i;
    }
    return n;
}

// The text as written: quoted literals lose their quote tags (their
// characters stay as they are), everything else is copied.
void Unquote(const char16_t* t, uint32_t n, TArray<char16_t>* out) {
    // A literal is appended in one piece and not scanned again, so a tag inside it survives as
    // characters: "a<quote=3><p>b" becomes "a<p>b".
    for (uint32_t i = 0; i < n;) {
        uint32_t tagChars = 0, count = 0;
        if (t[i] == u'<' && ParseQuote(t + i, n - i, &tagChars, &count)) {
            out->Append(t + i + tagChars, count);
            i += tagChars + count;
            continue;
        }
        out->Add(t[i++]);
    }
}

// Appends without the terminator, so pieces can follow each other; GmChatLogRewrite adds the
// single 0 at the end.
void AppendText(TArray<char16_t>* out, const char16_t* text) {
    out->Append(text, unsigned(StrLen(text)));
}

// Wraps text in a literal whose count must equal the characters that follow, so markup typed by a
// player is shown and not interpreted. Nothing is written for an empty piece. The longest tag,
// with a ten-digit count, takes 18 characters and fits the buffer.
void AppendQuoted(TArray<char16_t>* out, const char16_t* text, uint32_t n) {
    if (!n)
        return;
    char16_t tag[24];
    StrPrintf(tag, 24, u"<quote=%u>", unsigned(n));
    AppendText(out, tag);
    out->Append(text, n);
}

// Returns n for "not found", also when from is already at n, so searches can be chained without a
// separate failure value.
uint32_t FindChar(const char16_t* t, uint32_t from, uint32_t n, char16_t c) {
    for (uint32_t i = from; i < n; ++i)
        if (t[i] == c)
            return i;
    return n;
}

// One link is written as three anchors with the same number, because the brackets and disclaimer
// have another colour than the name. A click on any of them reports that number. The name goes in
// as a literal, while the disclaimer is appended as it is.
void AppendLink(TArray<char16_t>* out, uint32_t number, uint32_t color, const char16_t* disclaimer,
                const char16_t* name, uint32_t nameChars) {
    char16_t tag[64];
    StrPrintf(tag, 64, u"<a=%u color=@Quest>[", unsigned(number));
    AppendText(out, tag);
    AppendText(out, disclaimer);
    AppendText(out, u"</a>");
    StrPrintf(tag, 64, u"<a=%u color=%u>", unsigned(number), unsigned(color));
    AppendText(out, tag);
    AppendQuoted(out, name, nameChars);
    AppendText(out, u"</a>");
    StrPrintf(tag, 64, u"<a=%u color=@Quest>]</a>", unsigned(number));
    AppendText(out, tag);
}

// The disclaimer of a type, as plain text for the link: a disclaimer is
// decoded text of the program's own strings.
const char16_t* Disclaimer(const GmChatLogRewriteEnv& env, uint32_t type) {
    // Both a missing callback and a null answer become an empty string, so AppendLink can append
    // the result unchecked.
    const char16_t* text = env.disclaimer ? env.disclaimer(env.user, type) : nullptr;
    return text ? text : u"";
}

// The template links of the message body: appends the body to out.
void TemplatePass(uint32_t channel, const char16_t* body, uint32_t n,
                  const GmChatLogRewriteEnv& env, TArray<char16_t>* out,
                  TArray<GmChatLogLink>* links) {
    // The first body character not yet written to out. Each accepted link moves it past the
    // closing bracket, and whatever remains when the loop ends is appended as a literal after it.
    uint32_t pos = 0;
    // On these two channels templates are not turned into links; the whole body goes out as one
    // literal.
    if (channel != 3 && channel != 12) {
        // Numbers start at 2 because 1 is LINK_SENDER, which LineLinkClicked handles before it
        // looks at the template links.
        uint32_t number = 2;
        char16_t name[GM_CHAT_LOG_LINK_NAME_CHARS + 1];
        char16_t code[GM_CHAT_LOG_LINK_CODE_CHARS + 1];
        while (links->Count() < GM_CHAT_LOG_LINKS) {
            // In "try [Bow;AbCd] now" open is 4, semi 8 and close 13, which gives a name of 3 and
            // a code of 4 characters, and pos becomes 14. The conditions on the start positions
            // keep a failed search at n.
            const uint32_t open = FindChar(body, pos, n, u'[');
            const uint32_t semi = FindChar(body, open + 1 < n ? open + 1 : n, n, u';');
            const uint32_t close = FindChar(body, semi + 1 < n ? semi + 1 : n, n, u']');
            // An incomplete form, an empty name or an empty code ends the search for the whole
            // body, so the rest of the line stays plain text, as it does for the other breaks
            // below.
            if (open >= n || semi >= n || close >= n || semi == open + 1 || close == semi + 1)
                break;
            const uint32_t nameChars = semi - open - 1, codeChars = close - semi - 1;
            // The lengths are checked before the copies because name and code are fixed buffers
            // with room for one terminator beyond these limits.
            if (nameChars > GM_CHAT_LOG_LINK_NAME_CHARS || codeChars > GM_CHAT_LOG_LINK_CODE_CHARS)
                break;
            StrCopy(code, body + semi + 1, codeChars + 1);
            const uint32_t type = GmChatLogTemplateType(code, codeChars);
            if (type >= ACCOUNT_TEMPLATE_TYPES)
                break;
            StrCopy(name, body + open + 1, nameChars + 1);
            // The name is filtered before its length is taken, since the count in the quote tag
            // has to match the text that is really appended.
            ChatFilterText(name, env.filterLevel);
            const uint32_t censoredChars = uint32_t(StrLen(name));
            AppendQuoted(out, body + pos, open - pos);
            AppendLink(out, number, GmChatGetChannelTextColor(channel), Disclaimer(env, type), name,
                       censoredChars);
            // The link keeps what a later click needs: the code as written and the filtered name,
            // both with their terminators.
            GmChatLogLink& link = *links->AddCount(1);
            link.number = number;
            link.templateType = type;
            link.code.Append(code, codeChars + 1);
            link.name.Append(name, censoredChars + 1);
            ++number;
            pos = close + 1;
        }
    }
    AppendQuoted(out, body + pos, n - pos);
}

}  // namespace

// ACCOUNT_TEMPLATE_TYPES is the answer for "no template"; for example "Ab-C" fails at the hyphen
// and never reaches the classifier. The classifier gets no length, so the code must also be
// terminated.
uint32_t GmChatLogTemplateType(const char16_t* code, uint32_t length) {
    // The reader stops at the first character outside its alphabet; a code
    // with one in it is no code.
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t c = code[i];
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                              (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (!alphabet)
            return ACCOUNT_TEMPLATE_TYPES;
    }
    switch (AccountCliTemplateClassifyCode(code)) {
        case ACCOUNT_TEMPLATE_READ_SKILL:
            return ACCOUNT_TEMPLATE_TYPE_SKILL;
        case ACCOUNT_TEMPLATE_READ_EQUIP:
            return ACCOUNT_TEMPLATE_TYPE_EQUIP;
        default:
            return ACCOUNT_TEMPLATE_TYPES;
    }
}

// Everything before the marker is copied with its markup, and everything after it is treated as
// player text. On channel 3 "Al: <quote><quote=2>hi" becomes "Al: <quote=2>hi". Without a marker
// the text is copied unchanged, no links are made and the result is false. In both cases out ends
// with a terminator.
bool GmChatLogRewrite(uint32_t channel, const char16_t* decoded, uint32_t length,
                      const GmChatLogRewriteEnv& env, TArray<char16_t>* out,
                      TArray<GmChatLogLink>* links) {
    out->Trim(0);
    links->Trim(0);
    const uint32_t marker = FindMarker(decoded, length);
    if (marker == length) {
        out->Append(decoded, length);
        out->Add(0);
        return false;
    }
    out->Append(decoded, marker);
    // The body as written; on the observers' channel each paragraph ends a
    // line of its own.
    // The body's storage is kept from line to line (the interface thread's
    // own): a line costs no allocation once it has grown.
    static TArray<char16_t> s_body(128);
    // The storage is shared by all calls, and b points into it while env.disclaimer runs. That
    // callback must not start another rewrite, or the body would change under the loop.
    TArray<char16_t>& body = s_body;
    body.Trim(0);
    Unquote(decoded + marker + MARKER_CHARS, length - marker - MARKER_CHARS, &body);
    // Taken only after Unquote has finished, because appending can move the array's storage.
    const char16_t* b = body.Ptr();
    uint32_t n = body.Count();
    // For "a<p>b" this writes "a" as a literal and "<p>" as live markup, and leaves "b" for the
    // template pass. The loop ends at the first "<" that does not open "<p>"; from there on the
    // text is literal, later paragraphs included.
    if (channel == 11) {
        for (;;) {
            const uint32_t lt = FindChar(b, 0, n, u'<');
            if (lt >= n || !StartsWith(b + lt, n - lt, u"<p>", 3))
                break;
            AppendQuoted(out, b, lt);
            AppendText(out, u"<p>");
            b += lt + 3;
            n -= lt + 3;
        }
    }
    TemplatePass(channel, b, n, env, out, links);
    // The terminator has to be there before the filter runs, since the filter is given only a
    // pointer.
    out->Add(0);
    ChatFilterText(out->Ptr(), env.filterLevel);
    return true;
}

// Builds the coded line in a fixed order: optional time stamp and space, optional notice prefix,
// then the message. The buffer is emptied first, so it may be reused, but text from an earlier
// call is lost.
const char16_t* GmChatLogFormatLine(TArray<char16_t>* buffer, uint32_t channel,
                                    const char16_t* coded, uint64_t fileTime, bool timeStamps) {
    buffer->Trim(0);
    if (timeStamps) {
        char16_t color[16];
        StrPrintf(color, 16, u"%u", unsigned(GM_CHAT_TIME_STAMP_COLOR));
        TextEncodeFormatBuf(buffer, GM_CHAT_TEXT_TIME_STAMP,
                            {TextStr(7, color), TextCoded(11, ConstTimeFormatClock(fileTime, 0))});
        TextAppendFormatBuf(buffer, GM_CHAT_TEXT_SPACE, {TextStr(7, u" ")});
    } else {
        // Gives the appends below a start when there is no stamp.
        TextEncodeIdBuf(buffer, GM_CHAT_TEXT_EMPTY);
    }
    if (channel == CHAT_CHANNEL_NOTICE)
        TextAppendIdBuf(buffer, GM_CHAT_TEXT_NOTICE);
    return TextConcatBuf(buffer, coded);
}

namespace {

// ---------------------------------------------------------------------------
// A line

constexpr uint32_t LINE_TEXT_STYLES = 0x8200;
constexpr uint32_t LINE_LAYOUT_FLAGS = 24;
constexpr uint32_t LINE_LINK_VALUE = 24;
constexpr uint32_t LINE_HOVER_COLOR = 0xffff0000;
// Reserved for the sender's name; TemplatePass numbers its links from 2 so that they never collide
// with it.
constexpr uint32_t LINK_SENDER = 1;
constexpr uint32_t LINK_TEXT_CHARS = 256;

// Notifications of a line to the log (through the list and the view).
constexpr uint32_t LINE_NOTIFY_DISCLAIMER = 49;  // p1 type, p2 TArray<char16_t>*
constexpr uint32_t LINE_NOTIFY_NAME = 50;        // p1 const char16_t*
constexpr uint32_t LINE_NOTIFY_EMPTY = 51;       // p1 const uint32_t* item code

// State of one line of the log. The coded text goes to the text control, comes back decoded, and
// is turned into rewritten and links; coded stays as it was, so the line can be decoded again at
// any time. The arrays are members so that a recycled line reuses their storage.
struct LineRecord {
    uint32_t channel = 3;
    // The line's display time is over. It hides the line only while the log is inactive.
    bool expired = false;
    // The last rewrite produced no text, so the log must not show the line.
    bool empty = false;
    TArray<GmChatLogLink> links{6};
    TArray<char16_t> coded{128};
    TArray<char16_t> rewritten{128};
    TArray<char16_t> disclaimer{128};
    FrameId frameId = 0;
};

// The record hangs on the frame's parameter from create to destroy; a message that needs it
// outside that span hits the assertion.
LineRecord* LineOf(const FrameMsgHdr* hdr) {
    auto* line = reinterpret_cast<LineRecord*>(*hdr->param);
    ASSERT_TEXT(line, "ptr");
    return line;
}

// The rewrite's disclaimer callback. The line does not hold the texts itself: it sends its own
// array up with a notification, and OnViewNotify fills it before the call returns. The pointer is
// good until the next call, which empties the array.
const char16_t* LineDisclaimer(void* user, uint32_t type) {
    auto* line = static_cast<LineRecord*>(user);
    line->disclaimer.Trim(0);
    FrameNotifyParent(line->frameId, LINE_NOTIFY_DISCLAIMER, type,
                      reinterpret_cast<uintptr_t>(&line->disclaimer));
    // The last element must be the terminator. The log keeps this by storing texts with it and by
    // adding a lone 0 while a text is not decoded yet.
    ASSERT_TEXT(line->disclaimer.Count() && !line->disclaimer.Top(),
                "decodedDisclaimerText.Top() && !*decodedDisclaimerText.Top()");
    return line->disclaimer.Ptr();
}

// Gives the line a new message, both for fresh lines and for recycled ones. The empty flag,
// channel and colours are set before the text, because LineDecoded reads the channel and may raise
// the flag when the control hands the decoded text back.
void LineSetContent(LineRecord* line, const GmChatLineContent& content) {
    line->empty = false;
    const uint64_t fileTime = (uint64_t(content.timeHigh) << 32) | content.timeLow;
    const bool timeStamps = PrefIsInitialized() && PrefGetFlag(GM_CHAT_PREF_TIME_STAMPS);
    GmChatLogFormatLine(&line->coded, content.channel, content.coded, fileTime, timeStamps);
    line->channel = content.channel;
    const FrameId text = FrameGetChild(line->frameId, 0);
    CtlTextMlSetColor(text, GmChatGetChannelTextColor(content.channel));
    const uint32_t linkColor = GmChatGetChannelLinkColor(content.channel);
    FrameSendMsg(text, CTLML_MSG_SET_LINK_COLOR, reinterpret_cast<uintptr_t>(&linkColor), 0);
    CtlTextMlSetText(text, line->coded.Ptr());
}

// The array works in both directions: the control passes the decoded text in, and the rewritten
// text with its terminator replaces it for display.
void LineDecoded(LineRecord* line, TArray<char16_t>* decoded) {
    const uint32_t length = decoded->Count() ? uint32_t(StrLen(decoded->Ptr())) : 0;
    const GmChatLogRewriteEnv env{PrefIsInitialized() ? PrefGetChatFilterLevel() : 0,
                                  LineDisclaimer, line};
    GmChatLogRewrite(line->channel, decoded->Ptr() ? decoded->Ptr() : u"", length, env,
                     &line->rewritten, &line->links);
    decoded->Trim(0);
    decoded->Append(line->rewritten.Ptr(), line->rewritten.Count());
    // Reading the first element is valid even for an empty line, since the rewrite ends with a
    // terminator. The log is told so that it hides the item and leaves no blank row.
    if (!line->rewritten.Ptr()[0]) {
        line->empty = true;
        // Passed by address, so the receiver has to read it during the notification.
        const uint32_t code = FrameGetChildCode(line->frameId);
        FrameNotifyParent(line->frameId, LINE_NOTIFY_EMPTY, reinterpret_cast<uintptr_t>(&code), 0);
    }
}

// Handles a click on the sender or a template. For the sender, a nonzero second value targets that
// player's agent and zero sends the name up to the window. A template number is looked up in the
// links of the last rewrite; an unknown number does nothing.
void LineLinkClicked(LineRecord* line, uint32_t number, uintptr_t second) {
    const FrameId text = FrameGetChild(line->frameId, 0);
    if (number == LINK_SENDER) {
        char16_t linkText[LINK_TEXT_CHARS];
        CtlTextMlGetLinkText(text, LINK_SENDER, linkText, LINK_TEXT_CHARS);
        if (second) {
            char16_t name[CHAT_WHISPER_NAME_CHARS + 1];
            ChatCopyName(name, linkText, CHAT_WHISPER_NAME_CHARS + 1);
            // Each lookup gives 0 on failure, so a name with no player or agent here leaves both
            // the target and the key focus as they are.
            const uint32_t player = CharCliPlayerFindByName(name);
            const uint32_t agent = player ? CharCliPlayerGetAgent(player) : 0;
            if (agent && AvValidate(agent)) {
                FrameSetKeyFocus(0);
                AvSelectSetTarget(agent);
            }
        } else {
            FrameNotifyParent(line->frameId, LINE_NOTIFY_NAME,
                              reinterpret_cast<uintptr_t>(linkText), 0);
        }
        return;
    }
    for (unsigned i = 0; i < line->links.Count(); ++i) {
        const GmChatLogLink& link = line->links[i];
        if (link.number != number)
            continue;
        ASSERT_TEXT(link.templateType < ACCOUNT_TEMPLATE_TYPES,
                    "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
        // The code is copied into the message, but the name is only a pointer into this line's
        // links. Receivers that want to keep the name must copy it during the broadcast.
        GmChatTemplateLinkMsg msg{0, link.templateType, TArray<char16_t>(128), link.name.Ptr()};
        msg.code.Append(link.code.Ptr(), link.code.Count());
        FrameBroadcastMsg(GM_UI_CHAT_TEMPLATE_LINK, reinterpret_cast<uintptr_t>(&msg), 0);
        return;
    }
}

}  // namespace

// Every handled message still falls through to FrameDefProc, unlike in GmChatLogProc, where many
// cases return 0 directly.
uint32_t GmChatLogLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // Constructed in raw memory, which is why the destroy case calls the destructor itself
            // before it frees the block.
            auto* line = new (MemAlloc(sizeof(LineRecord), 0, __FILE__, __LINE__)) LineRecord;
            line->frameId = frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(line);
            const FrameId text =
                FrameCreate(frameId, LINE_TEXT_STYLES, 0, CtlTextMlProc, 0, nullptr);
            if (text) {
                FrameSetMouseFlags(text, 0, ~0u);
                // The revertable mode is what lets the line rewrite decoded text in LineDecoded
                // and go back to the coded text for GM_CHAT_LINE_MSG_REDECODE.
                CtlTextMlSetRevertable(text, true);
                CtlTextMlSetLayoutFlags(text, LINE_LAYOUT_FLAGS);
                FrameSendMsg(text, CTLML_MSG_SET_LINK_VALUE, LINE_LINK_VALUE, 0);
                CtlTextMlSetLinkHoverColor(text, LINE_HOVER_COLOR);
            }
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (auto* line = reinterpret_cast<LineRecord*>(*hdr->param)) {
                line->~LineRecord();
                MemFree(line);
                *hdr->param = 0;
            }
            break;
        // Returns the control to its coded text, so that it is decoded and rewritten again with
        // the present disclaimers and filter level.
        case GM_CHAT_LINE_MSG_REDECODE:
            FrameSendMsg(FrameGetChild(frameId, 0), CTLML_MSG_REVERT, 0, 0);
            break;
        case GM_CHAT_LINE_MSG_GET_EXPIRED:
            *reinterpret_cast<uint32_t*>(p2) = LineOf(hdr)->expired;
            break;
        case GM_CHAT_LINE_MSG_SET_EXPIRED:
            LineOf(hdr)->expired = p1 != 0;
            break;
        case GM_CHAT_LINE_MSG_SET_CONTENT:
            LineSetContent(LineOf(hdr), *reinterpret_cast<const GmChatLineContent*>(p1));
            break;
        case GM_CHAT_LINE_MSG_GET_SHOWN:
            *reinterpret_cast<uint32_t*>(p2) = !LineOf(hdr)->empty;
            break;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0,
                                                    GmChatGetLineSpacing(TextGetLanguage())};
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId text = FrameGetChild(frameId, 0)) {
                const float offset[2] = {0, 0};
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(text, offset, size);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            if (const FrameId text = FrameGetChild(frameId, 0)) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(text, available, calc->outSize);
            }
            break;
        }
        // The margin above depends on the language, 6 for some and 2 for the rest, so the old
        // layout no longer fits after a change.
        case FRAME_MSG_LANGUAGE:
            FrameInvalidateLayout(frameId);
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Only the text control, child 0, is of interest here.
            if (notify->childCode != 0)
                break;
            if (notify->notifyId == CTLML_NOTIFY_REVERTABLE)
                LineDecoded(LineOf(hdr), reinterpret_cast<TArray<char16_t>*>(notify->notifyParam));
            else if (notify->notifyId == CTLML_NOTIFY_LINK_CLICK)
                LineLinkClicked(LineOf(hdr), uint32_t(notify->notifyData), notify->notifyParam);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

namespace {

// ---------------------------------------------------------------------------
// The log

constexpr uint32_t VIEW_STYLES = 0x92080;
// The decode tags are the template types themselves, so the decoded text can be stored in
// disclaimers under its tag.
constexpr uint32_t TAG_DISCLAIMER_SKILLS = ACCOUNT_TEMPLATE_TYPE_SKILL;
constexpr uint32_t TAG_DISCLAIMER_EQUIPMENT = ACCOUNT_TEMPLATE_TYPE_EQUIP;

// State of the whole log. Items have the codes 0 to itemCount - 1 and keep them when they are
// recycled; the same code also names the item's timer on the log's frame. The disclaimers are
// stored here once and lent to the lines on request.
struct LogRecord {
    FrameId frameId = 0;
    uint32_t itemCount = 0;
    bool active = false;
    CtlViewScrollState vert{};  // the view's vertical state at its last report
    TArray<char16_t> disclaimers[ACCOUNT_TEMPLATE_TYPES] = {TArray<char16_t>(128),
                                                            TArray<char16_t>(128)};
    // Holds the line being composed by LineOfMessage; the next message overwrites it.
    TArray<char16_t> scratch{128};
};

LogRecord* LogOf(const FrameMsgHdr* hdr) {
    auto* log = reinterpret_cast<LogRecord*>(*hdr->param);
    ASSERT_TEXT(log, "ptr");
    return log;
}

FrameId ViewOf(const LogRecord* log) {
    return FrameGetChild(log->frameId, 0);
}

// Gives 0 when the view is missing, and the functions that add or walk lines then do nothing.
FrameId PageOf(const LogRecord* log) {
    const FrameId view = ViewOf(log);
    return view ? CtlViewGetPage(view) : 0;
}

uint32_t PageMarginsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_GET_MARGINS) {
        *reinterpret_cast<FrameMargins*>(p2) = {12, 0, 0, 0};
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The last scroll position is max - page + 1: with max 99 and page 20 it is 80, so 80 is the
// bottom and 79 is not. The cast keeps the sum signed when the content is shorter than the page;
// max 9 gives -10, and position 0 counts as the bottom.
bool AtBottom(const CtlViewScrollState& state) {
    return !(state.pos < state.max - int32_t(state.page) + 1);
}

// Puts one message at the end of the list. Until CHAT_LOG_SIZE items exist a new one is made;
// after that the oldest is moved to the end and filled again. Replayed lines start expired and
// transparent, so old history does not flash up when the log is created.
void AddLine(LogRecord* log, uint32_t channel, const char16_t* coded, uint64_t time,
             bool replayed) {
    ASSERT_TEXT(log->itemCount <= CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
    const FrameId view = ViewOf(log), page = PageOf(log);
    if (!page)
        return;
    FrameId item = 0;
    uint32_t code = 0;
    if (log->itemCount == CHAT_LOG_SIZE) {
        CtlFrameListFindItem(page, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        ASSERT_TEXT(item, "itemFrameId");
        // Taking a visible line off the top shifts all the others up. For a player who has
        // scrolled up, the position is moved by the height of that line, so a 16 high line turns
        // 200 into 184 and the text being read stays in place.
        if (log->active && FrameIsShown(item)) {
            CtlViewScrollState state{};
            CtlViewGetVertScroll(view, &state);
            if (!AtBottom(state)) {
                float rect[4];
                CtlFrameListGetItemRect(page, code, rect);
                CtlViewSetVertScrollPos(view, state.pos - int32_t(std::lround(rect[3] - rect[1])));
            }
        }
        // The item keeps its code while its place changes, so from here on the codes no longer
        // follow the order on screen.
        CtlFrameListMoveItem(page, code, CTL_FRAME_LIST_LAST, 0);
    } else {
        // Codes are handed out without gaps, which ForEachLine and the wrap in Rebuild rely on.
        // The count grows only once the item exists, so a failed creation leaves no hole.
        code = log->itemCount;
        item = CtlFrameListAddItem(page, 0, code, GmChatLogLineProc, 0);
        if (!item)
            return;
        FrameSetMouseFlags(item, 0, ~0u);
        ++log->itemCount;
    }
    // Done before the content is set: a line that turns out empty asks to be hidden through
    // LINE_NOTIFY_EMPTY, and showing it afterwards would undo that.
    CtlFrameListShowItem(page, code, !ChatLogIsChannelHidden(channel));
    const GmChatLineContent content{coded, channel, uint32_t(time), uint32_t(time >> 32)};
    FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_CONTENT, reinterpret_cast<uintptr_t>(&content), 0);
    FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_EXPIRED, replayed ? 1 : 0, 0);
    const float opacity = replayed ? 0.0f : 1.0f;
    // Set for every line because a recycled item can still have the opacity its last fade left
    // behind.
    FrameFadeOpacity(item, opacity, opacity, 0, FRAME_FADE_FROM_SOURCE);
    // While the log is inactive nobody is reading back, so the view is sent to the end with every
    // line.
    if (!log->active) {
        CtlViewScrollState state{};
        CtlViewGetVertScroll(view, &state);
        CtlViewSetVertScrollPos(view, state.max);
    }
    // ChannelHidden reads the channel back from here when the filters change.
    FrameSetUserData(item, channel);
    // A recycled code can still have its old message's timer running, which would expire the new
    // message too early.
    FrameKillTimer(log->frameId, code);
    FrameSetTimer(log->frameId, code, GM_CHAT_LOG_SHOW_SECONDS);
}

// Visits the lines by code, not by screen order, and skips codes without a frame. Callbacks may
// show or hide items, but should not depend on the order.
template <class Fn>
void ForEachLine(const LogRecord* log, Fn fn) {
    const FrameId page = PageOf(log);
    if (!page)
        return;
    for (uint32_t code = 0; code < log->itemCount; ++code)
        if (const FrameId item = CtlFrameListGetItemFrameId(page, code))
            fn(page, item, code);
}

// The answer comes back through p2; it stays 0 if the item does not handle the message.
uint32_t LineQuery(FrameId item, uint32_t msg) {
    uint32_t value = 0;
    FrameSendMsg(item, msg, 0, reinterpret_cast<uintptr_t>(&value));
    return value;
}

bool ChannelHidden(FrameId item) {
    return ChatLogIsChannelHidden(uint32_t(FrameGetUserData(item)));
}

// Decides anew which lines show after the log changes between active and inactive. An active log
// ignores expiry and restores full opacity, so faded lines come back; an inactive one leaves out
// expired lines. Empty lines and hidden channels stay out in both cases.
void Reevaluate(LogRecord* log) {
    ForEachLine(log, [log](FrameId page, FrameId item, uint32_t code) {
        bool visible;
        if (log->active) {
            FrameFadeOpacity(item, 1.0f, 1.0f, 0, FRAME_FADE_FROM_SOURCE);
            visible = true;
        } else {
            visible = !LineQuery(item, GM_CHAT_LINE_MSG_GET_EXPIRED);
        }
        if (visible)
            visible = LineQuery(item, GM_CHAT_LINE_MSG_GET_SHOWN) && !ChannelHidden(item);
        CtlFrameListShowItem(page, code, visible);
    });
}

void SetActive(LogRecord* log, bool active) {
    // Set before anything else because Reevaluate, called at the end, chooses its rule by this
    // flag.
    log->active = active;
    const FrameId view = ViewOf(log), page = PageOf(log);
    if (active) {
        FrameSetMouseFlags(view, 0x11, 0x28);
        FrameSetMouseFlags(page, 0x11, 0x28);
    } else {
        FrameSetMouseFlags(page, 0, ~0u);
        FrameSetMouseFlags(view, 0, ~0u);
    }
    FrameSendMsg(view, CTL_VIEW_MSG_SHOW_BARS, active ? 1 : 0, 0);
    Reevaluate(log);
}

// Applies the channel filters to all lines at full opacity. Expiry is not considered, so lines
// that had already faded are shown again as well.
void FilterChanged(LogRecord* log) {
    ForEachLine(log, [](FrameId page, FrameId item, uint32_t code) {
        const bool visible = LineQuery(item, GM_CHAT_LINE_MSG_GET_SHOWN) != 0;
        FrameFadeOpacity(item, 1.0f, 1.0f, 0, FRAME_FADE_FROM_SOURCE);
        CtlFrameListShowItem(page, code, visible && !ChannelHidden(item));
    });
}

// The chat module's history, oldest first, into the lines from the first
// list item on (their codes wrap at the log's size).
void Rebuild(LogRecord* log) {
    const FrameId page = PageOf(log);
    if (!page)
        return;
    uint32_t first = 0;
    if (!CtlFrameListFindItem(page, CTL_FRAME_LIST_FIRST, 0, nullptr, &first))
        return;
    uint32_t position = 0, channel = 0, n = 0;
    uint64_t time = 0;
    while (const char16_t* text = ChatLogEnum(&position, &channel, &time)) {
        // The mask wraps the codes and needs CHAT_LOG_SIZE to be a power of two. If the size were
        // 8 and the first code 5, the messages would go to 5, 6, 7, 0, 1 and so on. The counter
        // also advances past a code without an item, so later messages keep their places.
        const FrameId item = CtlFrameListGetItemFrameId(page, (first + n++) & (CHAT_LOG_SIZE - 1));
        if (!item)
            continue;
        const GmChatLineContent content{text, channel, uint32_t(time), uint32_t(time >> 32)};
        // Only the content is replaced; expiry, opacity and the running timers stay with the item.
        FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_CONTENT, reinterpret_cast<uintptr_t>(&content), 0);
    }
}

// Fills a new log from the chat module's history, so that a window created again shows the earlier
// lines once it is activated.
void Replay(LogRecord* log) {
    uint32_t position = 0, channel = 0;
    uint64_t time = 0;
    while (const char16_t* text = ChatLogEnum(&position, &channel, &time))
        AddLine(log, channel, text, time, true);
}

// The results arrive as FRAME_MSG_TEXT_DECODED with the template type as tag. Until then links are
// written with an empty disclaimer.
void DecodeDisclaimers(LogRecord* log) {
    FrameDecodeText(log->frameId, TextEncodeId(GM_CHAT_TEXT_DISCLAIMER_EQUIPMENT),
                    TAG_DISCLAIMER_EQUIPMENT);
    FrameDecodeText(log->frameId, TextEncodeId(GM_CHAT_TEXT_DISCLAIMER_SKILLS),
                    TAG_DISCLAIMER_SKILLS);
}

// Sends the lines back through decoding and rewriting. The coded texts stay as they are, so a
// changed time stamp setting needs Rebuild instead.
void RedecodeAll(LogRecord* log) {
    ForEachLine(log, [](FrameId, FrameId item, uint32_t) {
        FrameSendMsg(item, GM_CHAT_LINE_MSG_REDECODE, 0, 0);
    });
}

// A message of the character client: the line text and its channel.
const char16_t* LineOfMessage(LogRecord* log, uint32_t msgId, uintptr_t p1, uint32_t* channel) {
    // The composed forms are written here, while plain text is returned straight from the message.
    // Either way the caller must use the result before the next message arrives.
    TArray<char16_t>* buffer = &log->scratch;
    switch (msgId) {
        case GM_UI_CHAT_TEXT: {
            const auto* msg = reinterpret_cast<const CharUiSpeech*>(p1);
            *channel = msg->channel;
            return msg->text;
        }
        case GM_UI_CHAT_AGENT: {
            const auto* msg = reinterpret_cast<const CharUiSpeechAgent*>(p1);
            *channel = msg->value;
            return TextEncodeFormatBuf(buffer, GM_CHAT_TEXT_SENDER_LINE,
                                       {TextCoded(10, msg->shortText), TextCoded(11, msg->text)});
        }
        case GM_UI_CHAT_SENDER: {
            const auto* msg = reinterpret_cast<const CharUiSpeechSender*>(p1);
            *channel = msg->value;
            const char16_t* tag = msg->shortText;
            // A sender with a tag is encoded in two steps: name and tag first, and that result
            // then takes the sender's place in the line. The local array has to live until the
            // second encoding is done.
            if (tag && tag[0]) {
                TArray<char16_t> sender(128);
                TextEncodeFormatBuf(&sender, GM_CHAT_TEXT_SENDER_TAG,
                                    {TextStr(7, msg->sender ? msg->sender : u""), TextStr(8, tag)});
                return TextEncodeFormatBuf(buffer, GM_CHAT_TEXT_SENDER_LINE,
                                           {TextCoded(10, sender.Ptr()), TextCoded(11, msg->text)});
            }
            return TextEncodeFormatBuf(
                buffer, GM_CHAT_TEXT_SENDER_LINE,
                {TextStr(7, msg->sender ? msg->sender : u""), TextCoded(11, msg->text)});
        }
        case GM_UI_CHAT_PLAYER: {
            const auto* msg = reinterpret_cast<const CharUiSpeechPlayer*>(p1);
            *channel = msg->value;
            const char16_t* sender = CharCliPlayerGetCodedName(msg->player);
            uint32_t text = GM_CHAT_TEXT_SENDER_LINE;
            // Channel 11 gets the observers' form only while this client observes; otherwise it
            // uses the ordinary sender line. Channel 1 has a form of its own.
            if (msg->value == 11 && MissionCliIsObserver())
                text = GM_CHAT_TEXT_OBSERVER_LINE;
            else if (msg->value == 1)
                text = GM_CHAT_TEXT_TEAM_LINE;
            return TextEncodeFormatBuf(
                buffer, text,
                {sender ? TextCoded(10, sender) : TextStr(7, u""), TextCoded(11, msg->text)});
        }
        default:
            return nullptr;
    }
}

// Receives what the view reports: its content size, and notifications of single lines that the
// list passes on wrapped in one of its own.
void OnViewNotify(const FrameMsgHdr* hdr, LogRecord* log, const FrameMsgNotify& notify) {
    if (notify.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE) {
        // The view follows new lines unless the player had scrolled up.
        const auto* size = reinterpret_cast<const CtlViewContentSize*>(notify.notifyData);
        if (!size)
            return;
        // The state before the growth decides. After a new line the old position is no longer the
        // bottom, so testing the new state would stop the view from following. A page of 0 means
        // no report has come yet, and the view then goes to the end.
        const CtlViewScrollState before = log->vert;
        log->vert = size->vert;
        if (before.page && !AtBottom(before))
            return;
        CtlViewSetVertScrollPos(ViewOf(log), size->vert.max - int32_t(size->vert.page) + 1);
        // Read back so that the stored state has the position just set; with the older one the
        // next report would look as if the player had scrolled up.
        CtlViewGetVertScroll(ViewOf(log), &log->vert);
        return;
    }
    if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
        return;
    // The outer notification comes from the list; its data points to the line's own, whose fields
    // are read below.
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
    if (!item)
        return;
    switch (item->notifyId) {
        case LINE_NOTIFY_DISCLAIMER: {
            const uint32_t type = uint32_t(item->notifyData);
            ASSERT_TEXT(type < ACCOUNT_TEMPLATE_TYPES,
                        "templateType < arrsize(m_decodedTemplateDisclaimers)");
            auto* out = reinterpret_cast<TArray<char16_t>*>(item->notifyParam);
            ASSERT_TEXT(out, "decodedDisclaimerText");
            const TArray<char16_t>& stored = log->disclaimers[type];
            // Stored texts include their terminator. While a text is not decoded yet a single 0 is
            // returned, which satisfies the assertion in LineDisclaimer.
            if (stored.Count())
                out->Append(stored.Ptr(), stored.Count());
            else
                out->Add(0);
            break;
        }
        case LINE_NOTIFY_NAME:
            // Passes the clicked name on to the chat window. It still points into the line's stack
            // buffer, so the window must use or copy it during the call.
            FrameNotifyParent(hdr->frameId, GM_CHAT_LOG_NOTIFY_NAME, item->notifyData, 0);
            break;
        case LINE_NOTIFY_EMPTY: {
            const uint32_t code = *reinterpret_cast<const uint32_t*>(item->notifyData);
            if (const FrameId page = PageOf(log))
                CtlFrameListShowItem(page, code, false);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// Owns the log's record and connects its sources: chat messages add lines, timers expire them, and
// preference, language and decode messages refresh those already there.
uint32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!obj");
            auto* log = new (MemAlloc(sizeof(LogRecord), 0, __FILE__, __LINE__)) LogRecord;
            log->frameId = frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(log);
            FrameSetMouseFlags(frameId, 0, ~0u);
            const CtlViewChild page{0, CtlFrameListProc, 0};
            const FrameId view = FrameCreate(frameId, VIEW_STYLES, 0, UiCtlViewProc,
                                             reinterpret_cast<uintptr_t>(&page), nullptr);
            if (view) {
                if (const FrameId list = CtlViewGetPage(view))
                    FramePushClass(list, PageMarginsProc, 0);
                SetActive(log, false);
            }
            // The history is added before the disclaimers are decoded; their arrival then
            // redecodes the lines, so links in replayed messages get their text as well.
            Replay(log);
            DecodeDisclaimers(log);
            for (const uint32_t msg :
                 {uint32_t(FRAME_MSG_LANGUAGE), GM_UI_CHAT_TEXT, GM_UI_CHAT_AGENT,
                  GM_UI_CHAT_SENDER, GM_UI_CHAT_PLAYER, GM_UI_CHAT_REDECODE, PREF_MSG_FLAG})
                FrameRegisterMsg(frameId, msg);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (auto* log = reinterpret_cast<LogRecord*>(*hdr->param)) {
                log->~LogRecord();
                MemFree(log);
                *hdr->param = 0;
            }
            break;
        case GM_CHAT_LOG_MSG_SET_ACTIVE:
            SetActive(LogOf(hdr), p1 != 0);
            return 0;
        case GM_CHAT_LOG_MSG_SET_TOUCH:
            if (const FrameId view = ViewOf(LogOf(hdr))) {
                if (p1)
                    FrameSetTouchFlags(view, 1, 0);
                else
                    FrameSetTouchFlags(view, 0, ~0u);
            }
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == 0)
                OnViewNotify(hdr, LogOf(hdr), *notify);
            break;
        }
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            ASSERT_TEXT(decoded->tag < ACCOUNT_TEMPLATE_TYPES,
                        "templateType < arrsize(m_decodedTemplateDisclaimers)");
            LogRecord* log = LogOf(hdr);
            TArray<char16_t>& stored = log->disclaimers[decoded->tag];
            stored.Trim(0);
            // The terminator is stored too, because lines receive the array's contents as they are
            // and assert that it ends with 0.
            stored.Append(decoded->text, unsigned(StrLen(decoded->text)) + 1);
            // Links already shown contain the previous or empty disclaimer and are written again.
            RedecodeAll(log);
            return 0;
        }
        case FRAME_MSG_TIMER: {
            LogRecord* log = LogOf(hdr);
            // The timer's code is the item's code, as set in AddLine.
            const uint32_t code = reinterpret_cast<const FrameMsgTimer*>(p1)->code;
            const FrameId page = PageOf(log);
            if (const FrameId item = page ? CtlFrameListGetItemFrameId(page, code) : 0) {
                // Marked even while the log is active, so that the line disappears when the player
                // leaves the log; only the fade is held back.
                FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_EXPIRED, 1, 0);
                if (!log->active)
                    FrameFadeOpacity(item, 1.0f, 0.0f, GM_CHAT_LOG_FADE_SECONDS, 0);
            }
            return 0;
        }
        // The texts depend on the language, so they are requested again; the lines follow when the
        // results arrive.
        case FRAME_MSG_LANGUAGE:
            DecodeDisclaimers(LogOf(hdr));
            break;
        case GM_UI_CHAT_TEXT:
        case GM_UI_CHAT_AGENT:
        case GM_UI_CHAT_SENDER:
        case GM_UI_CHAT_PLAYER: {
            LogRecord* log = LogOf(hdr);
            uint32_t channel = COMM_TYPES;
            const char16_t* coded = LineOfMessage(log, hdr->msgId, p1, &channel);
            // Messages without text and those on the channel that is kept out of the log add no
            // line.
            if (coded && channel != CHAT_CHANNEL_NEVER_LOGGED)
                AddLine(log, channel, coded, TimeGetFileTime(), false);
            return 0;
        }
        case GM_UI_CHAT_REDECODE:
            RedecodeAll(LogOf(hdr));
            return 0;
        case PREF_MSG_FLAG: {
            const uint32_t pref = reinterpret_cast<const PrefMsgValue*>(p1)->pref;
            // These preferences only change which lines are visible. The time stamp is part of a
            // line's coded text, so its preference needs the lines composed again from the
            // history.
            if (pref >= 4 && pref <= 10)
                FilterChanged(LogOf(hdr));
            else if (pref == GM_CHAT_PREF_TIME_STAMPS)
                Rebuild(LogOf(hdr));
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
