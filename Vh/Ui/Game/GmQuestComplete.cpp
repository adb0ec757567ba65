// The completion celebration. See GmQuestComplete.h.
#include "Vh/Ui/Game/GmQuestComplete.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmCinematic.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Celebrates a completion: a 3D model plays one sequence while a title and a list of rewards fade
// in, stay a while and fade out, with most of the text repeated in the chat. GmQuestCompleteProc
// registers for five notices, and ShowNotice turns each into a model, a title and rewards,
// replacing whatever the notice before left on screen. GmQuestCompleteChoose picks the model and
// sequence from its arguments alone. The model, the title and the rewards each end by a timer of
// their own, and a repeated check destroys the frame once none of them is left.
constexpr uint32_t QC_STYLE_VIEWPORT = FRAME_STYLE_VIEWPORT;
constexpr uint32_t QC_TITLE_STYLES = 0x80100;
constexpr uint32_t QC_REWARDS_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t QC_FADE_IN_FLAGS = FRAME_FADE_FROM_SOURCE;
constexpr uint32_t QC_SIMPLE_REWARD = 4;
constexpr uint32_t QC_FLAG_PRIMARY = 1;    // COMPLETION_FLAG_PRIMARY
constexpr uint32_t QC_FLAG_SECONDARY = 2;  // COMPLETION_FLAG_SECONDARY
constexpr uint32_t QC_WHITE = 0xFFFFFFFF;
constexpr float QC_AMBIENT = 0.5f;

// The five ids have to stay consecutive: the registration loop runs from QC_NOTICE_QUEST to
// QC_NOTICE_LOCATION, and QcIsNotice tests the same range.
constexpr uint32_t QC_NOTICE_QUEST = CHAR_UI_NOTICE_78;           // 0x155
constexpr uint32_t QC_NOTICE_QUEST_CHAT = CHAR_UI_NOTICE_108;     // 0x156
constexpr uint32_t QC_NOTICE_MEDAL = CHAR_UI_REPORT;              // 0x157
constexpr uint32_t QC_NOTICE_NON_MEDAL = CHAR_UI_NOTICE_150;      // 0x158
constexpr uint32_t QC_NOTICE_LOCATION = CHAR_UI_NOTICE_LOCATION;  // 0x159

constexpr uint32_t QC_MODEL_QUEST = 301094;
constexpr uint32_t QC_MODEL_QUEST_CHAT = 301107;
constexpr uint32_t QC_MODEL_PARTY = 293044;
constexpr uint32_t QC_MODEL_KIND_2 = 175190;
constexpr uint32_t QC_MODEL_KIND_4_5 = 229493;
constexpr uint32_t QC_MODEL_NON_MEDAL = 9179;
constexpr uint32_t QC_SEQ_QUEST = 0x35E6AE29;
constexpr uint32_t QC_SEQ_LOCATION = 0xD08981E2;
// Indexed by medal minus one, like QC_SEQ_MEDAL, which differs from this table only in its first
// entry.
constexpr uint32_t QC_SEQ_PARTY_MEDAL[3] = {0xEED59343, 0x36375250, 0x3000A470};
constexpr uint32_t QC_SEQ_MEDAL[3] = {0x31E4DA33, 0x36375250, 0x3000A470};
constexpr uint32_t QC_SEQ_BOTH = 0x36375250;
constexpr uint32_t QC_SEQ_PRIMARY = 0xEED59343;
constexpr uint32_t QC_SEQ_SECONDARY = 0xEFFC3528;
constexpr uint32_t QC_SEQ_PRIMARY_AFTER_SECONDARY = 0xCB8A2E7F;
constexpr uint32_t QC_SEQ_SECONDARY_AFTER_PRIMARY = 0xB23844D1;

// Entry i belongs to fallback bit 1 << i, so the order has to follow the
// GM_QUEST_COMPLETE_FALLBACK_ bits. A new bit needs its text at the matching place.
const char* const QC_FALLBACK_TEXTS[] = {
    "a medal outside 1..3 plays medal 1's sequence",
    "a mission kind without a model of its own shows model 293044",
    "a notice gaining neither completion flag shows no model",
    "a simple reward among others is listed as a medal reward",
    "the rewards outgrow their text: the rest are left out",
    "the model file lacks the sequence: no model is shown",
};

// A reward record's first four words: kind, a, b, c.
struct QcReward {
    // SetRewards copies this from the front of both CharReportRecord and CharNoticeEntry, so those
    // records fix the order and size of the fields.
    uint32_t kind, a, b, c;
};

// The object belongs to its frame: made on FRAME_MSG_CREATE and deleted on FRAME_MSG_DESTROY. It
// owns the model and light handles, while the texts are child frames that are looked up by code
// each time and not remembered here.
class CGmQuestComplete {
public:
    explicit CGmQuestComplete(FrameId frameId) : m_frameId(frameId) {}
    ~CGmQuestComplete() {
        CloseModel();
    }
    // A copy would close the same model and light a second time.
    CGmQuestComplete(const CGmQuestComplete&) = delete;
    CGmQuestComplete& operator=(const CGmQuestComplete&) = delete;

    void OnNotice(uint32_t n, uintptr_t p1);
    void ShowNotice(uint32_t n, uintptr_t p1);
    void OnTimer(uint32_t code);
    void OnRender(const FrameMsgRender3d& render);
    void OnLayout(float width, float height);
    void CloseModel();

private:
    void Fallback(uint32_t bits);
    void Chat(const char16_t* coded);
    void SetModel(const GmQuestCompleteChoice& choice);
    void SetTitle(const char16_t* title);
    void SetRewards(const uint8_t* records, uint32_t stride, uint32_t count, bool toChat);
    FrameId MakeText(uint32_t code, uint32_t styles, const char16_t* text, uint32_t timer);

    FrameId m_frameId;
    // Null while no model is showing; both OnRender and the check timer go by this.
    HModel m_model = nullptr;
    HGrLight m_light = nullptr;
    // Fallback bits already logged by this object.
    uint32_t m_logged = 0;
    uint32_t m_chatLines = 0;  // of the notice being shown
    // Refilled on each render, and a member so that its storage can be used again.
    TArray<HGrModel> m_parts;
};

// Logs each kind of fallback once in the object's life. With bits 0x3 and m_logged 0x1 only entry
// 1 is written, and m_logged becomes 0x3.
void CGmQuestComplete::Fallback(uint32_t bits) {
    for (uint32_t i = 0; i < std::size(QC_FALLBACK_TEXTS); ++i) {
        const uint32_t bit = 1u << i;
        if ((bits & bit) && !(m_logged & bit)) {
            m_logged |= bit;
            LogMsg(LOG_ERROR, "Completion celebration: %s", QC_FALLBACK_TEXTS[i]);
        }
    }
}

void CGmQuestComplete::Chat(const char16_t* coded) {
    CommCliShowCodedText(GM_QUEST_COMPLETE_CHAT_CHANNEL, coded);
    ++m_chatLines;
}

// May be called at any time and more than once, as each handle is cleared after closing. The
// timer, SetModel and the destructor all rely on this.
void CGmQuestComplete::CloseModel() {
    if (m_model) {
        HandleClose(HandleFrom(m_model));
        m_model = nullptr;
    }
    if (m_light) {
        HandleClose(HandleFrom(m_light));
        m_light = nullptr;
    }
}

void CGmQuestComplete::SetModel(const GmQuestCompleteChoice& choice) {
    // The timer of the previous model has to go first, or it would close the new model too early.
    FrameKillTimer(m_frameId, GM_QUEST_COMPLETE_TIMER_MODEL);
    CloseModel();
    ASSERT_TEXT(!m_model, "!m_model");
    ASSERT_TEXT(!m_light, "!m_light");
    // File 0 means no model. The old one has been closed by now, so a notice without a model also
    // ends the one before it.
    if (!choice.modelFile)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(choice.modelFile, path);
    const Coord3f origin{0, 0, 0};
    m_model = ModelCreate(path, origin, GM_QUEST_COMPLETE_MODEL_FLAGS, nullptr);
    if (!m_model)
        return;
    uint32_t count = 0, first = 0;
    ModelFindSequences(m_model, choice.sequence, &count, &first);
    // A model without the wanted sequence is closed again and not shown standing still; the
    // fallback is logged.
    if (count < 1) {
        Fallback(GM_QUEST_COMPLETE_FALLBACK_SEQUENCE);
        CloseModel();
        return;
    }
    ModelPlaySequence(m_model, choice.sequence, GM_QUEST_COMPLETE_SEQUENCE_MODE);
    m_light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &QC_WHITE, 1.0f);
    const Coord3f direction{1, -1, 1};
    GrLightSetDirection(m_light, &direction, false);
    GrLightSetAmbient(m_light, &QC_WHITE, QC_AMBIENT);
    // The light is off except while OnRender draws, so it does not light anything else.
    GrLightDisable(m_light);
    LogMsg(LOG_DEBUG, "Completion celebration: model %u, sequence 0x%08X",
           unsigned(choice.modelFile), unsigned(choice.sequence));
    // The model stays for one run of its sequence. A length that is zero, negative or not finite
    // becomes 0, so a broken file cannot keep the celebration open.
    const float seconds = ModelSequenceLength(m_model, first);
    FrameSetTimer(m_frameId, GM_QUEST_COMPLETE_TIMER_MODEL,
                  std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f);
}

// Makes a text child that fades in, and sets the timer that later fades it out. The child's
// validity is tested again after each step that could destroy it, and 0 is returned once it is
// gone.
FrameId CGmQuestComplete::MakeText(uint32_t code, uint32_t styles, const char16_t* text,
                                   uint32_t timer) {
    const FrameId child = FrameCreate(m_frameId, styles, code, CtlTextMlProc, 0, nullptr);
    if (!child || !FrameIsValid(child))
        return 0;
    FrameSetMouseFlags(child, 0, ~0u);
    FramePushClass(child, UiCtlTipProc, 0);
    if (FrameIsValid(child))
        CtlTextMlSetText(child, text);
    if (!FrameIsValid(child))
        return 0;
    FrameFadeOpacity(child, 0.0f, 1.0f, GM_QUEST_COMPLETE_TEXT_FADE, QC_FADE_IN_FLAGS);
    // Set on the celebration's frame and not on the child, since OnTimer handles it there.
    FrameSetTimer(m_frameId, timer, GM_QUEST_COMPLETE_TEXT_LIFE);
    return child;
}

// Takes away the old title and its timer before anything else, so a null or empty title simply
// leaves none. A title that is shown goes to the chat as well.
void CGmQuestComplete::SetTitle(const char16_t* title) {
    FrameKillTimer(m_frameId, GM_QUEST_COMPLETE_TIMER_TITLE);
    if (const FrameId old = FrameGetChild(m_frameId, GM_QUEST_COMPLETE_CHILD_TITLE))
        FrameDestroy(old);
    if (!title || !title[0])
        return;
    MakeText(GM_QUEST_COMPLETE_CHILD_TITLE, QC_TITLE_STYLES, title, GM_QUEST_COMPLETE_TIMER_TITLE);
    Chat(title);
}

// Appends one segment; false (the buffer as before) when it would pass the
// word limit.
template <class Append>
bool QcAppendWithin(TextBuffer* buffer, Append append) {
    // The copy is taken before append runs, because append may add several segments and all of
    // them have to be undone together.
    TextBuffer before;
    before.SetCount(buffer->Count());
    for (uint32_t i = 0; i < buffer->Count(); ++i)
        before[i] = (*buffer)[i];
    append(buffer);
    if (buffer->Count() <= GM_QUEST_COMPLETE_REWARD_WORDS)
        return true;
    // Puts back the words as well as the count, so the result does not depend on append leaving
    // the earlier words alone.
    buffer->SetCount(before.Count());
    for (uint32_t i = 0; i < before.Count(); ++i)
        (*buffer)[i] = before[i];
    return false;
}

// The id is checked against MISSIONS before the table is read. Out of range, or without a row, the
// text id is 0.
uint32_t QcMissionNameText() {
    const uint32_t mission = MissionCliGetMissionId();
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    return row ? row->nameTextId : 0;
}

// Replaces the rewards text. The records come as raw bytes with a stride because two record types
// share this code. A single simple reward gets a sentence of its own, anything else a heading with
// one line per reward. toChat sends the same rewards to the chat.
void CGmQuestComplete::SetRewards(const uint8_t* records, uint32_t stride, uint32_t count,
                                  bool toChat) {
    FrameKillTimer(m_frameId, GM_QUEST_COMPLETE_TIMER_REWARDS);
    if (const FrameId old = FrameGetChild(m_frameId, GM_QUEST_COMPLETE_CHILD_REWARDS))
        FrameDestroy(old);
    // With no rewards the old text is already gone and no new one is made.
    if (!count)
        return;
    if (!records) {
        LogMsg(LOG_ERROR, "Completion celebration: %u rewards without their records",
               unsigned(count));
        return;
    }
    auto reward = [&](uint32_t i) {
        QcReward out;
        // Copied bytewise, so the records need no particular type or alignment. The index is
        // widened before the multiplication.
        std::memcpy(&out, records + size_t(i) * stride, sizeof(out));
        return out;
    };
    TextBuffer blurb;
    uint32_t shown = count;
    const QcReward first = reward(0);
    // The text depends on which of the three numbers are set. With a = 500, b = 0, c = 2 it is
    // text 64899 with 500 and 2, so c takes the place of argument 2. When a is 0, text 3 is used
    // whatever b and c hold.
    if (count == 1 && first.kind == QC_SIMPLE_REWARD) {
        if (!first.a)
            TextEncodeIdBuf(&blurb, 3);
        else if (!first.b && !first.c)
            TextEncodeFormatBuf(&blurb, 1237, {TextNum(1, first.a)});
        else if (!first.b)
            TextEncodeFormatBuf(&blurb, 64899, {TextNum(1, first.a), TextNum(2, first.c)});
        else if (!first.c)
            TextEncodeFormatBuf(&blurb, 61802, {TextNum(1, first.a), TextNum(2, first.b)});
        else
            TextEncodeFormatBuf(&blurb, 61803,
                                {TextNum(1, first.a), TextNum(2, first.b), TextNum(3, first.c)});
        if (toChat)
            Chat(blurb.Ptr());
    } else {
        TextEncodeIdBuf(&blurb, GM_QUEST_COMPLETE_TEXT_REWARDS);
        for (uint32_t i = 0; i < count; ++i) {
            const QcReward r = reward(i);
            // Kind 4 has its own texts only when it stands alone. In a list it gets a medal line
            // like the rest, and that is logged.
            if (r.kind == QC_SIMPLE_REWARD)
                Fallback(GM_QUEST_COMPLETE_FALLBACK_SIMPLE);
            TextBuffer medal;
            TextEncodeIdBuf(&medal, ConstCharGetMissionMedalTextId(r.kind));
            // Separator and line go in as one step, so a reward that does not fit leaves no stray
            // separator behind.
            const bool fits = QcAppendWithin(&blurb, [&](TextBuffer* b) {
                TextAppendIdBuf(b, GM_QUEST_COMPLETE_TEXT_SEPARATOR);
                TextAppendFormatBuf(b, GM_QUEST_COMPLETE_TEXT_REWARD_LINE,
                                    {TextNum(1, r.a), TextNum(2, r.b), TextNum(3, r.c),
                                     TextCoded(10, medal.Ptr())});
            });
            if (!fits) {
                Fallback(GM_QUEST_COMPLETE_FALLBACK_REWARDS);
                // The chat loop below stops at the same place. If the fifth reward does not fit, i
                // is 4, and both the screen and the chat list the first four.
                shown = i;
                break;
            }
        }
        if (toChat) {
            TextBuffer mission;
            TextEncodeIdBuf(&mission, QcMissionNameText());
            // The chat gets one line per reward instead of one block, each with the mission's name
            // as argument 11.
            for (uint32_t i = 0; i < shown; ++i) {
                const QcReward r = reward(i);
                TextBuffer medal, line;
                TextEncodeIdBuf(&medal, ConstCharGetMissionMedalTextId(r.kind));
                TextEncodeFormatBuf(&line, GM_QUEST_COMPLETE_TEXT_REWARD_CHAT,
                                    {TextNum(1, r.a), TextNum(2, r.b), TextNum(3, r.c),
                                     TextCoded(10, medal.Ptr()), TextCoded(11, mission.Ptr())});
                Chat(line.Ptr());
            }
        }
    }
    if (!FrameIsValid(m_frameId))
        return;
    ASSERT_TEXT(blurb.Ptr(), "codedRewardsBlurb.Ptr()");
    MakeText(GM_QUEST_COMPLETE_CHILD_REWARDS, QC_REWARDS_STYLES, blurb.Ptr(),
             GM_QUEST_COMPLETE_TIMER_REWARDS);
}

void CGmQuestComplete::OnNotice(uint32_t n, uintptr_t p1) {
    if (!p1)
        return;
    m_chatLines = 0;
    // Kept in a local because ShowNotice may end the frame and this object with it; members may be
    // read afterwards only if the frame is still valid.
    const FrameId self = m_frameId;
    ShowNotice(n, p1);
    if (FrameIsValid(self))
        LogMsg(LOG_DEBUG, "Completion celebration: notice 0x%X, %u lines to the chat",
               unsigned(FRAME_MSG_GAME + n), unsigned(m_chatLines));
}

// The notice id decides what p1 points to: a CharUiReport for QC_NOTICE_MEDAL, a CharUiNotice for
// the others. The model is set first, then the title, then the rewards, and each step clears its
// own part of the previous notice.
void CGmQuestComplete::ShowNotice(uint32_t n, uintptr_t p1) {
    uint32_t fallbacks = 0;
    const bool flag4 = PartyCliIsFlag4Set();
    if (n == QC_NOTICE_MEDAL) {
        const auto* report = reinterpret_cast<const CharUiReport*>(p1);
        const uint32_t mission = MissionCliGetMissionId();
        const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
        // The mission's kind is the second word of its row.
        const uint32_t kind = row ? row->world : 0;
        SetModel(GmQuestCompleteChoose(n, flag4, kind, report->value, 0, 0, &fallbacks));
        Fallback(fallbacks);
        SetTitle(report->text);
        if (FrameIsValid(m_frameId))
            SetRewards(reinterpret_cast<const uint8_t*>(report->records), sizeof(CharReportRecord),
                       report->count, true);
        return;
    }
    const auto* notice = reinterpret_cast<const CharUiNotice*>(p1);
    const bool flags = n == QC_NOTICE_NON_MEDAL;
    // The flag words are read for QC_NOTICE_NON_MEDAL alone; for the other notices both values are
    // 0.
    const uint32_t before = flags ? notice->flags[0] : 0;
    const uint32_t gained = flags ? notice->flags[1] : 0;
    SetModel(GmQuestCompleteChoose(n, flag4, 0, 0, before, gained, &fallbacks));
    Fallback(fallbacks);
    // These notices carry no title (their first word is 0).
    SetTitle(nullptr);
    // One chat line for each flag gained now, both if both were. Flags held before are not
    // announced again.
    if (flags) {
        if (gained & QC_FLAG_PRIMARY)
            Chat(TextEncodeId(GM_QUEST_COMPLETE_TEXT_PRIMARY));
        if (gained & QC_FLAG_SECONDARY)
            Chat(TextEncodeId(GM_QUEST_COMPLETE_TEXT_SECONDARY));
    }
    // QC_NOTICE_QUEST is the one notice whose rewards stay out of the chat.
    if (FrameIsValid(m_frameId))
        SetRewards(reinterpret_cast<const uint8_t*>(notice->entries), sizeof(CharNoticeEntry),
                   notice->count, n != QC_NOTICE_QUEST);
}

// Ends one part per timer code: the model closes at once, a text fades out first.
void CGmQuestComplete::OnTimer(uint32_t code) {
    const FrameId self = m_frameId;
    switch (code) {
        case GM_QUEST_COMPLETE_TIMER_MODEL:
            CloseModel();
            break;
        case GM_QUEST_COMPLETE_TIMER_TITLE:
        case GM_QUEST_COMPLETE_TIMER_REWARDS: {
            const uint32_t child = code == GM_QUEST_COMPLETE_TIMER_TITLE
                                       ? GM_QUEST_COMPLETE_CHILD_TITLE
                                       : GM_QUEST_COMPLETE_CHILD_REWARDS;
            // The child is destroyed at the end of its fade, so the check timer still finds it,
            // and keeps the frame, until the fade is over.
            if (const FrameId text = FrameGetChild(self, child))
                FrameFadeOpacity(text, 1.0f, 0.0f, GM_QUEST_COMPLETE_TEXT_FADE, FRAME_FADE_DESTROY);
            break;
        }
        case GM_QUEST_COMPLETE_TIMER_CHECK:
            // Also true for a frame that has shown nothing yet, so a new frame has to receive its
            // notice before the first check or it goes away. While anything is left, the check is
            // set again.
            if (!m_model && !FrameGetChild(self, GM_QUEST_COMPLETE_CHILD_TITLE) &&
                !FrameGetChild(self, GM_QUEST_COMPLETE_CHILD_REWARDS))
                FrameDestroy(self);  // the record goes with it: nothing after this
            else
                FrameSetTimer(self, GM_QUEST_COMPLETE_TIMER_CHECK, GM_QUEST_COMPLETE_CHECK);
            break;
        default:
            break;
    }
}

void CGmQuestComplete::OnRender(const FrameMsgRender3d& render) {
    if (!m_model)
        return;
    // A negative or non-finite time counts as 0, so the model holds its pose for that render.
    const float elapsed = std::isfinite(render.elapsed) && render.elapsed > 0 ? render.elapsed : 0;
    // Emptied so that parts of the previous render are not drawn again.
    m_parts.SetCount(0);
    ModelAnimate(m_model, elapsed, &m_parts, 0);
    // Both transforms are pushed here and popped at the end, which leaves the caller's projection
    // and view as they were.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    FrameSetPerspective(m_frameId, GM_QUEST_COMPLETE_FOV, GM_QUEST_COMPLETE_FAR, 0);
    // Up is negative z, so the eye at z = -35 is 35 above the model's origin, looking at it from
    // 250 along y.
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 250, -35}, Coord3f{0, 0, 0}, Coord3f{0, 0, -1});
    const uint32_t noColor = 0;
    // Clears depth but not colour: the model is drawn over the existing picture without being
    // hidden by depth left there.
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, noColor);
    if (m_light)
        GrLightEnable(m_light);
    if (const uint32_t count = m_parts.Count()) {
        GrModelArraySetFrustum(count, m_parts.Ptr());
        // The fog in force is saved, replaced by none for the model and restored after the draw.
        GrDevicePushFog(nullptr);
        GrDeviceSetFog(nullptr, noColor, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        GrDeviceRenderModels(nullptr, count, m_parts.Ptr(), 0);
        GrDevicePopFog(nullptr);
    }
    if (m_light)
        GrLightDisable(m_light);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Centres both texts and holds them clear of the cinematic bars, the title from the edge at height
// and the rewards from the edge at 0. At a width of 800 a text 200 wide starts at (800 - 200) / 2
// = 300.
void CGmQuestComplete::OnLayout(float width, float height) {
    const float bar = GmCinematicBarSize(width, height);
    const float unlimited[2] = {width, 0.0f};
    if (const FrameId title = FrameGetChild(m_frameId, GM_QUEST_COMPLETE_CHILD_TITLE)) {
        float size[2] = {};
        FrameCalcSize(title, unlimited, size);
        const float offset[2] = {(width - size[0]) / 2,
                                 height - bar - GM_QUEST_COMPLETE_TITLE_GAP - size[1]};
        FrameSetRect(title, offset, size);
    }
    if (const FrameId rewards = FrameGetChild(m_frameId, GM_QUEST_COMPLETE_CHILD_REWARDS)) {
        float size[2] = {};
        FrameCalcSize(rewards, unlimited, size);
        const float offset[2] = {(width - size[0]) / 2, bar + GM_QUEST_COMPLETE_REWARDS_GAP};
        FrameSetRect(rewards, offset, size);
    }
}

bool QcIsNotice(uint32_t msgId) {
    return msgId >= FRAME_MSG_GAME + QC_NOTICE_QUEST &&
           msgId <= FRAME_MSG_GAME + QC_NOTICE_LOCATION;
}

}  // namespace

// Reads nothing but its arguments and adds bits to fallbacks without clearing any, so the caller
// starts it at 0. A result of {0, 0} means that no model is shown.
GmQuestCompleteChoice GmQuestCompleteChoose(uint32_t n, bool partyFlag4, uint32_t missionKind,
                                            uint32_t medal, uint32_t flagsBefore,
                                            uint32_t flagsGained, uint32_t* fallbacks) {
    switch (n) {
        case QC_NOTICE_QUEST:
            return {QC_MODEL_QUEST, QC_SEQ_QUEST};
        case QC_NOTICE_QUEST_CHAT:
            return {QC_MODEL_QUEST_CHAT, QC_SEQ_QUEST};
        case QC_NOTICE_LOCATION:
            return {QC_MODEL_PARTY, QC_SEQ_LOCATION};
        case QC_NOTICE_MEDAL: {
            // For medal 0 this wraps to the largest value, but the range test below replaces it
            // before any table is read.
            uint32_t index = medal - 1;
            if (medal < 1 || medal > 3) {
                *fallbacks |= GM_QUEST_COMPLETE_FALLBACK_MEDAL;
                index = 0;
            }
            // The party flag settles the model here, so the mission kind is not looked at and
            // raises no fallback.
            if (partyFlag4)
                return {QC_MODEL_PARTY, QC_SEQ_PARTY_MEDAL[index]};
            uint32_t model = QC_MODEL_PARTY;
            // For instance kind 2 with medal 3 gives model 175190 with sequence 0x3000A470. A kind
            // without a model keeps the party's model and is logged.
            if (missionKind == 2) {
                model = QC_MODEL_KIND_2;
            } else if (missionKind == 4 || missionKind == 5) {
                model = QC_MODEL_KIND_4_5;
            } else {
                *fallbacks |= GM_QUEST_COMPLETE_FALLBACK_KIND;
            }
            return {model, QC_SEQ_MEDAL[index]};
        }
        case QC_NOTICE_NON_MEDAL: {
            if (partyFlag4) {
                // The party case goes by all flags held so far: before = 1 and gained = 2 make 3,
                // so the sequence for both plays. Other bits are masked off, as they would spoil
                // the comparisons.
                const uint32_t f =
                    (flagsBefore | flagsGained) & (QC_FLAG_PRIMARY | QC_FLAG_SECONDARY);
                if (f == (QC_FLAG_PRIMARY | QC_FLAG_SECONDARY))
                    return {QC_MODEL_PARTY, QC_SEQ_BOTH};
                if (f == QC_FLAG_PRIMARY)
                    return {QC_MODEL_PARTY, QC_SEQ_PRIMARY};
                if (f == QC_FLAG_SECONDARY)
                    return {QC_MODEL_PARTY, QC_SEQ_SECONDARY};
                *fallbacks |= GM_QUEST_COMPLETE_FALLBACK_FLAGS;
                return {0, 0};
            }
            // Without the party flag the sequence shows what was gained now, and the earlier flags
            // only choose the variant: gained 1 after 2 gives QC_SEQ_PRIMARY_AFTER_SECONDARY.
            // Primary is tested first, so it wins when both are gained at once.
            if (flagsGained & QC_FLAG_PRIMARY)
                return {QC_MODEL_NON_MEDAL, (flagsBefore & QC_FLAG_SECONDARY)
                                                ? QC_SEQ_PRIMARY_AFTER_SECONDARY
                                                : QC_SEQ_PRIMARY};
            if (flagsGained & QC_FLAG_SECONDARY)
                return {QC_MODEL_NON_MEDAL, (flagsBefore & QC_FLAG_PRIMARY)
                                                ? QC_SEQ_SECONDARY_AFTER_PRIMARY
                                                : QC_SEQ_SECONDARY};
            *fallbacks |= GM_QUEST_COMPLETE_FALLBACK_FLAGS;
            return {0, 0};
        }
        default:
            return {0, 0};
    }
}

uint32_t GmQuestCompleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<CGmQuestComplete*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= QC_STYLE_VIEWPORT;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!obj, "!*hdr.param");
            if (obj)
                break;
            obj = new CGmQuestComplete(self);
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            FrameSetMouseFlags(self, 0, ~0u);
            for (uint32_t n = QC_NOTICE_QUEST; n <= QC_NOTICE_LOCATION; ++n)
                FrameRegisterMsg(self, FRAME_MSG_GAME + n);
            // The first check; from then on OnTimer sets it again itself.
            FrameSetTimer(self, GM_QUEST_COMPLETE_TIMER_CHECK, GM_QUEST_COMPLETE_CHECK);
            break;
        case FRAME_MSG_DESTROY:
            FrameKillTimer(self, GM_QUEST_COMPLETE_TIMER_MODEL);
            // The destructor closes the model and light if they are still open.
            delete obj;
            *hdr->param = 0;
            break;
        default:
            if (!obj)
                break;
            if (QcIsNotice(hdr->msgId)) {
                // Notices and timers can destroy this frame, and obj with it, so obj must not be
                // used after either call.
                obj->OnNotice(hdr->msgId - FRAME_MSG_GAME, p1);
                return 0;
            }
            if (hdr->msgId == FRAME_MSG_TIMER && p1) {
                obj->OnTimer(reinterpret_cast<const FrameMsgTimer*>(p1)->code);
                return 0;
            }
            if (hdr->msgId == FRAME_MSG_RENDER_3D && p1) {
                obj->OnRender(*reinterpret_cast<const FrameMsgRender3d*>(p1));
                return 0;
            }
            if (hdr->msgId == FRAME_MSG_LAYOUT && p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                obj->OnLayout(layout->clientWidth, layout->clientHeight);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
