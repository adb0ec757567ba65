// Title labels. See GmLabel.h.
#include "Vh/Ui/Game/GmLabel.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// The server's records share the request's layout.
static_assert(sizeof(GmLabelRequest) == sizeof(MissionUiMessageLine) &&
                  offsetof(GmLabelRequest, holdSeconds) ==
                      offsetof(MissionUiMessageLine, seconds) &&
                  offsetof(GmLabelRequest, colour) == offsetof(MissionUiMessageLine, colour),
              "UI message 0x10000029 carries a label request");

namespace {

// Shows a two-line title that fades in, holds, fades out and destroys itself. GmLabelShow and
// GmLabelShowMissionTitle each fill a record and pass it to CreateLabel, which first sends the
// labels already listed into their fade-out. The create message then builds two invisible text
// children, packs the times into the frame's user data and starts the first of three timers, and
// OnTimer moves the label from stage to stage. The sorted list s_labels is the only state shared
// between labels.
constexpr uint32_t GM_LABEL_STYLE_CLASS = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t GM_LABEL_TEXT_STYLES = 0x24100;
constexpr uint32_t GM_LABEL_TIMER_MAIN = 0;
constexpr uint32_t GM_LABEL_TIMER_SUB = 1;
constexpr uint32_t GM_LABEL_TIMER_OUT = 2;
constexpr float GM_LABEL_SUB_DELAY = 1.0f;
constexpr float GM_LABEL_GAP = 12.0f;
constexpr float GM_LABEL_DEFAULT_HOLD = 4.0f;
constexpr float GM_LABEL_DEFAULT_FADE = 2.0f;
constexpr float GM_LABEL_FADE_ALL_SECONDS = 1.0f;
constexpr uint32_t GM_LABEL_FADE_DESTROY = 1;
constexpr float GM_LABEL_TITLE_DELAY = 3.0f;
constexpr float GM_LABEL_TITLE_HOLD = 6.0f;
constexpr uint32_t GM_LABEL_TEXT_GUILD = 510;         // {name, tag}
constexpr uint32_t GM_LABEL_TEXT_GUILD_HELD = 33061;  // {subtitle, guild}

// Sorted by frame id without duplicates, as FindSorted requires. A label enters it on creation and
// leaves on destruction, or earlier when GmLabelFadeAll empties the list while the frames are
// still fading.
TArray<FrameId> s_labels;

// Whole seconds in 16 bits; what is not a positive finite number is 0.
uint32_t WholeSeconds(float seconds) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(seconds > 0.0f))
        return 0;
    // The cap is applied before rounding to keep the result within 16 bits: 70000 becomes 65535,
    // 2.5 becomes 3 and 0.4 becomes 0.
    return uint32_t(std::lround(std::min(seconds, 65535.0f)));
}
// Hold in the upper half and fade in the lower, so 4 and 2 seconds pack to 0x00040002. HoldOf and
// FadeOf undo this, and fractions of a second are lost on the way.
uint32_t PackTimes(float hold, float fade) {
    return WholeSeconds(hold) << 16 | WholeSeconds(fade);
}
float HoldOf(FrameId label) {
    return float(FrameGetUserData(label) >> 16 & 0xffff);
}
float FadeOf(FrameId label) {
    return float(FrameGetUserData(label) & 0xffff);
}

void Insert(FrameId label) {
    // When the id is not found, FindSorted leaves the position that keeps the order, and the
    // insertion uses it.
    unsigned at = 0;
    if (!s_labels.FindSorted(label, &at))
        s_labels.Insert(at, label);
}
void Remove(FrameId label) {
    unsigned at = 0;
    // The id can be missing, because GmLabelFadeAll clears the list before the faded frames are
    // destroyed; the later destroy message then changes nothing.
    if (s_labels.FindSorted(label, &at))
        s_labels.Delete(at);
}

FrameId MakeText(FrameId label, uint32_t code, int32_t style, uint32_t colour,
                 const char16_t* text) {
    const FrameId child = FrameCreate(label, GM_LABEL_TEXT_STYLES, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(child, style);
    CtlTextSetColor(child, colour);
    CtlTextSetText(child, text ? text : u"");
    FrameSetMouseFlags(child, 0, ~0u);
    // Both texts start fully transparent; the timer stages fade each one in.
    FrameSetOpacity(child, 0.0f);
    return child;
}

void OnCreate(FrameId label, const GmLabelRecord& record) {
    FrameSetMouseFlags(label, 0, ~0u);
    Insert(label);
    MakeText(label, GM_LABEL_CHILD_TEXT, GM_LABEL_TEXT_STYLE_MAIN, record.colour, record.text);
    // Created even when there is no second line, since OnLayout asserts that both children exist.
    MakeText(label, GM_LABEL_CHILD_SUB_TEXT, record.subTextStyle, record.colour, record.subText);
    // Stored before the timer is set, because OnTimer reads its times back from the user data.
    FrameSetUserData(label, PackTimes(record.holdSeconds, record.fadeSeconds));
    FrameSetTimer(label, GM_LABEL_TIMER_MAIN, std::max(record.delaySeconds, 0.0f));
}

// Each stage kills its own timer first, so it runs once per label. A mission title (delay 3, hold
// 6, fade 2) starts its main text at 3 seconds and its second line at 4, begins to fade out at 9
// and is gone at 11.
void OnTimer(FrameId label, uint32_t code) {
    const float fade = FadeOf(label);
    switch (code) {
        case GM_LABEL_TIMER_MAIN:
            FrameKillTimer(label, GM_LABEL_TIMER_MAIN);
            FrameFadeOpacity(FrameGetChild(label, GM_LABEL_CHILD_TEXT), 0.0f, 1.0f, fade, 0);
            FrameSetTimer(label, GM_LABEL_TIMER_SUB, GM_LABEL_SUB_DELAY);
            // The hold runs from the start of the fade-in, not from its end, so it includes the
            // fade. A hold that was rounded to 0 asks for the fade-out without delay.
            FrameSetTimer(label, GM_LABEL_TIMER_OUT, HoldOf(label));
            break;
        case GM_LABEL_TIMER_SUB:
            FrameKillTimer(label, GM_LABEL_TIMER_SUB);
            FrameFadeOpacity(FrameGetChild(label, GM_LABEL_CHILD_SUB_TEXT), 0.0f, 1.0f, fade, 0);
            break;
        case GM_LABEL_TIMER_OUT:
            FrameKillTimer(label, GM_LABEL_TIMER_OUT);
            // Fades the label frame itself rather than the two texts, and the flag has the frame
            // destroyed at the end of the fade, which leads to Remove.
            FrameFadeOpacity(label, 1.0f, 0.0f, fade, GM_LABEL_FADE_DESTROY);
            break;
        default:
            break;
    }
}

void OnLayout(FrameId label, const FrameMsgLayout& layout) {
    const FrameId text = FrameGetChild(label, GM_LABEL_CHILD_TEXT);
    const FrameId subText = FrameGetChild(label, GM_LABEL_CHILD_SUB_TEXT);
    ASSERT_TEXT(text, "textId");
    ASSERT_TEXT(subText, "subTextId");
    const float available[2] = {layout.clientWidth, layout.clientHeight};
    float mainSize[2] = {}, subSize[2] = {};
    FrameCalcSize(text, available, mainSize);
    FrameCalcSize(subText, available, subSize);
    // Centres both lines and the gap as one block. With a height of 300, a main text of 40 and a
    // second line of 20, the block is 72 high, so the second line sits at 114 and the main text at
    // 114 + 20 + 12 = 146. The gap counts even when the second line is empty.
    const float subY = (layout.clientHeight - (mainSize[1] + subSize[1] + GM_LABEL_GAP)) / 2;
    const float subAt[2] = {(layout.clientWidth - subSize[0]) / 2, subY};
    const float mainAt[2] = {(layout.clientWidth - mainSize[0]) / 2,
                             subY + subSize[1] + GM_LABEL_GAP};
    FrameSetRect(subText, subAt, subSize);
    FrameSetRect(text, mainAt, mainSize);
}

// Text 510 with a guild's name and tag.
void GuildLine(TextBuffer* out, uint32_t guild) {
    const char16_t* name = GuildCliGetName(guild);
    const char16_t* tag = GuildCliGetTag(guild);
    // A name or tag that is not available becomes an empty string, so the format always gets both
    // of its parameters.
    TextEncodeFormatBuf(out, GM_LABEL_TEXT_GUILD,
                        {TextStr(TEXT_PARAM_STR1, name ? name : u""),
                         TextStr(TEXT_PARAM_STR1 + 1, tag ? tag : u"")});
}

FrameId CreateLabel(FrameId parent, uint32_t childCode, const GmLabelRecord& record) {
    // Must come before the creation: the new label enters s_labels in its create message and would
    // otherwise be faded out together with the old ones.
    GmLabelFadeAll();
    // The record and the texts it points to belong to the caller's stack, so the create message
    // has to use them up before this call returns.
    return FrameCreate(parent, 0, childCode, GmLabelProc, reinterpret_cast<uintptr_t>(&record),
                       nullptr);
}

}  // namespace

uint32_t GmLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= GM_LABEL_STYLE_CLASS;
            return 0;
        case FRAME_MSG_CREATE: {
            // The first parameter points to a word holding the record's address; a null at either
            // level fails the assertion.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            ASSERT_TEXT(param, "data.createParam");
            OnCreate(hdr->frameId, *reinterpret_cast<const GmLabelRecord*>(param));
            break;
        }
        case FRAME_MSG_DESTROY:
            Remove(hdr->frameId);
            break;
        case FRAME_MSG_LAYOUT:
            OnLayout(hdr->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_TIMER:
            OnTimer(hdr->frameId, reinterpret_cast<const FrameMsgTimer*>(p1)->code);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

FrameId GmLabelShow(FrameId parent, uint32_t childCode, const GmLabelRequest* request) {
    // Returns before CreateLabel, so a missing request leaves the labels now on screen alone.
    if (!request) {
        LogMsg(LOG_ERROR, "GmLabelShow: a label request without its record");
        return 0;
    }
    // An empty second line counts as none, and emphasis then has no effect on the style.
    const bool subText = request->subText && request->subText[0];
    // The label starts without delay. A hold of 0, a negative one, NaN or infinity is replaced by
    // 4 seconds; a small positive one such as 0.3 is kept here but rounds to 0 when it is packed.
    const GmLabelRecord record{
        request->text,
        request->subText,
        subText && request->emphasis ? GM_LABEL_TEXT_STYLE_SUB_EMPHASIS : GM_LABEL_TEXT_STYLE_SUB,
        request->colour,
        0.0f,
        request->holdSeconds > 0.0f && std::isfinite(request->holdSeconds) ? request->holdSeconds
                                                                           : GM_LABEL_DEFAULT_HOLD,
        GM_LABEL_DEFAULT_FADE};
    return CreateLabel(parent, childCode, record);
}

uint32_t GmLabelGetAreaSubtitle(uint32_t areaKind) {
    switch (areaKind) {
        case 0:
            return 819;
        case 1:
        case 12:
        case 15:
            return 23682;
        case 2:
        case 14:
            return 23681;
        case 4:
            // Not encoded as a text by GmLabelShowMissionTitle, which compares against it to put
            // the guild's name and tag in its place.
            return GM_LABEL_SUBTITLE_GUILD;
        case 5:
        case 6:
            return 31435;
        case 7:
            return 818;
        case 8:
            return 1213;
        case 9:
            return 820;
        case 10:
            return 32240;
        case 11:
            return 31434;
        case 13:
            return 32241;
        case 18:
            return 71287;
        case 19:
            return 77605;
        default:
            // No subtitle: kinds such as 3, 16 and 17 end here, and the title then shows its name
            // alone unless a guild holds the map.
            return 0;
    }
}

FrameId GmLabelShowMissionTitle(FrameId parent) {
    const uint32_t mission = MissionCliGetMissionId();
    if (mission == GM_LABEL_NO_TITLE_MISSION)
        return 0;
    const uint32_t areaKind = GmMissionGetAreaKind(mission);
    // Kinds 2, 14 and 18 get a title on every map state, the others only while the map is an
    // outpost.
    if (areaKind != 2 && areaKind != 14 && areaKind != 18 &&
        MissionCliGetMap() != MISSION_MAP_OUTPOST)
        return 0;

    // The record made below points into these buffers, so they must stay alive and unchanged until
    // CreateLabel has returned.
    TextBuffer main, guildText, subtitle;
    TextEncodeIdBuf(&main, ConstMissionGetClientData(mission)->nameTextId);
    int32_t subStyle = GM_LABEL_TEXT_STYLE_SUB;
    const uint32_t subtitleId = GmLabelGetAreaSubtitle(areaKind);
    if (subtitleId == GM_LABEL_SUBTITLE_GUILD) {
        // The hall's guild comes with the guild client's data; without it
        // the hall shows its name alone.
        if (const uint32_t guild = GuildCliGetHallGuildId()) {
            GuildLine(&subtitle, guild);
            subStyle = GM_LABEL_TEXT_STYLE_SUB_EMPHASIS;
        } else {
            LogMsg(LOG_DEBUG, "GmLabel: guild hall %u without a hall guild", mission);
        }
    } else if (subtitleId) {
        TextEncodeIdBuf(&subtitle, subtitleId);
    }
    // A map another guild holds names that guild below the area's subtitle
    // (the hall's own subtitle names it already).
    if (const uint32_t holder = GuildCliGetMissionGuild(mission);
        holder && subtitleId != GM_LABEL_SUBTITLE_GUILD) {
        GuildLine(&guildText, holder);
        // A separate buffer, because the subtitle is one of the inputs of the text being built; it
        // is replaced only once the combined text is complete. An area without a subtitle
        // contributes an empty string.
        TextBuffer held;
        TextEncodeFormatBuf(&held, GM_LABEL_TEXT_GUILD_HELD,
                            {TextCoded(TEXT_PARAM_CODED1, subtitle.Count() ? subtitle.Ptr() : u""),
                             TextCoded(TEXT_PARAM_CODED1 + 1, guildText.Ptr())});
        subtitle.Copy(held);
        subStyle = GM_LABEL_TEXT_STYLE_SUB_EMPHASIS;
    }
    // A subtitle buffer with nothing in it is passed as null, which MakeText turns into an empty
    // text.
    const GmLabelRecord record{main.Ptr(),
                               subtitle.Count() ? subtitle.Ptr() : nullptr,
                               subStyle,
                               0,
                               GM_LABEL_TITLE_DELAY,
                               GM_LABEL_TITLE_HOLD,
                               GM_LABEL_DEFAULT_FADE};
    return CreateLabel(parent, 0, record);
}

void GmLabelFadeAll() {
    for (const FrameId label : s_labels) {
        if (!FrameIsValid(label))
            continue;
        // All three stages are cancelled first; otherwise a pending one could still start its own
        // fade on a label that is already on its way out.
        FrameKillTimer(label, GM_LABEL_TIMER_MAIN);
        FrameKillTimer(label, GM_LABEL_TIMER_SUB);
        FrameKillTimer(label, GM_LABEL_TIMER_OUT);
        FrameFadeOpacity(label, 1.0f, 0.0f, GM_LABEL_FADE_ALL_SECONDS, GM_LABEL_FADE_DESTROY);
    }
    // Emptied at once, so a second call does not restart these fades and GmLabelGetLive no longer
    // reports the labels.
    s_labels.SetCount(0);
}

// Copies at most max ids in ascending order but returns the full number, so a caller can tell that
// its array was too small: with 3 labels and max 2 it writes 2 ids and returns 3.
unsigned GmLabelGetLive(FrameId* out, unsigned max) {
    const unsigned count = std::min(max, s_labels.Count());
    std::copy_n(s_labels.begin(), count, out);
    return s_labels.Count();
}
