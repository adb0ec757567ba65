// The task tracker. See QuestTaskTracker.h.
#include "Vh/Ui/Game/Quest/QuestTaskTracker.h"

#include "Vh/Ui/Game/Quest/Quest.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <string>

namespace {

// OnFrameCreate registers these ids one by one, 0x14c to 0x15c inclusive (17 messages), and
// OnOwnMessage forwards the same range. Both ends belong to it, so the two places must go on
// sharing these constants.
constexpr uint32_t TRACKER_MSG_FIRST = FRAME_MSG_GAME + 0x14c;
constexpr uint32_t TRACKER_MSG_LAST = FRAME_MSG_GAME + 0x15c;
// This message takes its own branch in OnQuestMessage, but it gets there through the range above.
// An id outside that range would be neither registered nor forwarded.
constexpr uint32_t TRACKER_MSG_DETAILS_SET = FRAME_MSG_GAME + CHAR_UI_QUEST_DESC;
constexpr uint32_t TRACKER_TEXT_EMPTY = 1;
constexpr uint32_t TRACKER_TEXT_LAYOUT_FLAGS = 16;
constexpr uint32_t TRACKER_TEXT_STYLE = 7;
constexpr uint32_t TRACKER_CHILD_STYLES = 0x300;
constexpr float TRACKER_ICON = 32;
constexpr float TRACKER_TEXT_WIDTH = 243;
constexpr float TRACKER_TEXT_HEIGHT = 64;
constexpr float TRACKER_TEXT_LEFT = 42;
constexpr float TRACKER_WIDTH = 275;

// A copy of a coded text (through its final terminator) into a buffer.
const char16_t* TrackerCopy(TextBuffer* buffer, const char16_t* coded) {
    unsigned length = 0;
    // The scan has no length limit: coded must not be null and must hold TEXT_TERM_FINAL. The
    // terminator is copied as well, so 5 units before it give a count of 6.
    while (coded[length] != TEXT_TERM_FINAL)
        ++length;
    // The buffer is sized before Ptr() is taken, because growing it may move its storage. For the
    // same reason coded must not point into the buffer being filled.
    buffer->SetCount(length + 1);
    std::copy_n(coded, length + 1, buffer->Ptr());
    return buffer->Ptr();
}

FrameId TrackerRoot(FrameId frame) {
    // Climbs until a frame has no parent. A frame without a parent is its own root, so a non-zero
    // frame gives a non-zero result.
    for (FrameId parent = FrameGetParent(frame); parent; parent = FrameGetParent(frame))
        frame = parent;
    return frame;
}

// The mission's name text, 0 without a mission row.
uint32_t TrackerMissionName(uint32_t mission) {
    // The range check comes before the table lookup, so an id at or above MISSIONS gives 0 without
    // reaching the table.
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    return row ? row->nameTextId : 0;
}

// Returns 0 for an id at or above MISSIONS or without a row. Refresh passes that 0 on and so hides
// the icon, while BuildQuestText replaces it with the quest icon.
uint32_t TrackerMissionPicture(uint32_t mission) {
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    return row ? row->fileId : 0;
}

// An objective's text; the server may send an empty one, which shows as
// the empty text with one log line.
const char16_t* TrackerObjectiveText(uint32_t objective) {
    // Both a null and an empty text take the fallback below, so the callers can put the result
    // straight into a format parameter.
    const CharTaskInfo info = CharCliTaskGet(objective);
    if (info.text && info.text[0])
        return QuestCodedText(info.text, "an objective's text");
    LogMsg(LOG_ERROR, "Objective %u has no text", objective);
    return TextEncodeId(TRACKER_TEXT_EMPTY);
}

// The container around the tracker. It creates the tracker as its child, switches it between shown
// and hidden by the window preference and gives it its place. What is followed is decided in
// CQuestTaskTracker alone, so the two share nothing but the child frame.
class CTaskTracker : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void ApplyPrefs() const;
};

// Follows either the mission's objectives or one quest. OnQuestMessage picks, Refresh shows what
// is known at once, and for a quest the step lines come later: missing details are requested and
// announced by message, then the objectives text is decoded and arrives in OnFrameTextDecoded,
// where BuildQuestText adds the steps.
class CQuestTaskTracker : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLanguage(uintptr_t p1) override;
    void OnFrameRectChanged(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTextDecoded(uintptr_t p1) override;

    void OnQuestMessage(uint32_t msgId, uintptr_t p1);

    uint32_t m_index = 0;
    // The followed pair. QuestTrackerPick sets at most one of the two: with an objective the quest
    // is QUEST_TRACKER_NONE. Both at QUEST_TRACKER_NONE means nothing is followed, which is also
    // the state before the first pick.
    uint32_t m_questId = QUEST_TRACKER_NONE;
    uint32_t m_objectiveId = QUEST_TRACKER_NONE;
    // The half of the root frame in which the middle of the parent's client area lies, kept by
    // OnFrameRectChanged. OnFrameLayout puts the icon on the left when this is true and on the
    // right otherwise.
    bool m_onLeft = true;

private:
    FrameId Text() const {
        return FrameGetChild(m_frameId, QUEST_TRACKER_CODE_TEXT);
    }
    FrameId Icon() const {
        return FrameGetChild(m_frameId, QUEST_TRACKER_CODE_ICON);
    }
    void Refresh(uint32_t quest, uint32_t objective, bool requestDetails);
    void BuildQuestText(uint32_t quest, const char16_t* decoded);
    void SetText(const char16_t* coded) const;
    void SetIcon(uint32_t fileId) const;
    void Clear() const;

    // m_text holds the text under construction and m_previous a copy of the part that goes into
    // the next format call. They are separate so that a format call does not read from the buffer
    // it writes.
    TextBuffer m_text{64};
    TextBuffer m_previous{64};
};

// --- Container ---------------------------------------------------------------

void CTaskTracker::OnFrameCreate(uintptr_t /*p1*/) {
    // The child has to exist before ApplyPrefs runs, since that looks it up by its code and does
    // nothing when it is missing.
    FrameCreate(m_frameId, TRACKER_CHILD_STYLES, QUEST_TRACKER_CODE, QuestTaskTrackerProc, 1,
                nullptr);
    ApplyPrefs();
    FrameRegisterMsg(m_frameId, PREF_MSG_WINDOW);
}

void CTaskTracker::ApplyPrefs() const {
    // The tracker keeps following while hidden: only its shown state moves.
    if (const FrameId tracker = FrameGetChild(m_frameId, QUEST_TRACKER_CODE))
        FrameShow(tracker, PrefGetWindowVisible(QUEST_TRACKER_PREF_WINDOW));
}

void CTaskTracker::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    const FrameId tracker = FrameGetChild(m_frameId, QUEST_TRACKER_CODE);
    // A hidden tracker is neither measured nor placed.
    if (!layout || !tracker || !FrameIsShown(tracker))
        return;
    const float available[2] = {TRACKER_WIDTH, TRACKER_ICON};
    float size[2] = {0, 0};
    // The tracker answers this from its own OnFrameCalcSize, so the height follows the current
    // text. With the icon's 32 as the least, a text 50 high gives 50 and one 20 high gives 32.
    FrameCalcSize(tracker, available, size);
    const float offset[2] = {0, 0};
    const float rect[2] = {0, std::max(TRACKER_ICON, size[1])};
    FrameSetRect(tracker, offset, rect);
}

void CTaskTracker::OnFrameCalcSize(uintptr_t p1) {
    // The reported size is fixed at 275 x 32 and does not depend on the tracker's text or on
    // whether it is shown.
    if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
        calc->outSize[0] = TRACKER_WIDTH;
        calc->outSize[1] = TRACKER_ICON;
    }
}

bool CTaskTracker::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                uint32_t* result) {
    // hdr->param leads to the instance pointer, which must be there before Ptr is used. Other
    // messages return false and stay unhandled here. A change of another window's preference
    // counts as handled but alters nothing.
    if (hdr->msgId != PREF_MSG_WINDOW || !hdr->param || !*hdr->param)
        return false;
    const auto* msg = reinterpret_cast<const PrefMsgWindow*>(p1);
    if (msg && msg->pref == QUEST_TRACKER_PREF_WINDOW)
        CUiCtlInstance::Ptr<CTaskTracker>(*hdr)->ApplyPrefs();
    *result = 0;
    return true;
}

// --- Tracker -----------------------------------------------------------------

void CQuestTaskTracker::OnFrameCreate(uintptr_t p1) {
    const uintptr_t create = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    m_index = uint32_t(create) - 1;
    const FrameId text = FrameCreate(m_frameId, TRACKER_CHILD_STYLES, QUEST_TRACKER_CODE_TEXT,
                                     CtlTextMlProc, 0, nullptr);
    if (text) {
        // Together with the hidden icon below this is the state for following nothing. It has to
        // be set here because the first pick returns early when it finds neither a quest nor an
        // objective.
        CtlTextMlSetText(text, TextEncodeId(TRACKER_TEXT_EMPTY));
        CtlTextMlSetLayoutFlags(text, TRACKER_TEXT_LAYOUT_FLAGS);
        FrameSetTextStyle(text, TRACKER_TEXT_STYLE);
        FrameSetMouseFlags(text, 0, ~0u);
    }
    if (const FrameId icon = FrameCreate(m_frameId, TRACKER_CHILD_STYLES, QUEST_TRACKER_CODE_ICON,
                                         CtlImgProc, 0, nullptr)) {
        FrameSetLayer(icon, 1);
        FrameShow(icon, false);
    }
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    for (uint32_t msg = TRACKER_MSG_FIRST; msg <= TRACKER_MSG_LAST; ++msg)
        FrameRegisterMsg(m_frameId, msg);
    // Messages sent before the registration above did not reach this frame, so the current state
    // is picked once by hand. An id other than the details message leads to the pick, and that
    // branch does not read p1.
    OnQuestMessage(TRACKER_MSG_FIRST, 0);
}

void CQuestTaskTracker::OnQuestMessage(uint32_t msgId, uintptr_t p1) {
    // Answers the request made by Refresh. Details of other quests are ignored, and so are those
    // of this quest once objectives have taken its place, because m_questId is then
    // QUEST_TRACKER_NONE. Passing false keeps the answer from causing another request.
    if (msgId == TRACKER_MSG_DETAILS_SET) {
        const auto* quest = reinterpret_cast<const uint32_t*>(p1);
        if (quest && *quest == m_questId)
            Refresh(m_questId, QUEST_TRACKER_NONE, false);
        return;
    }
    uint32_t objective = QUEST_TRACKER_NONE;
    const uint32_t quest = QuestTrackerPick(&objective);
    // A quest that is already followed is not rebuilt. A picked objective goes on to Refresh even
    // when its id is the same as before, because the second or third line may have changed while
    // the first stayed.
    if (quest == m_questId && objective == QUEST_TRACKER_NONE)
        return;
    m_questId = quest;
    m_objectiveId = objective;
    Refresh(quest, objective, true);
}

// The texts are put together again for the same pair without a new pick. A quest's steps are read
// from decoded text, so they have to go through the decoder again as well.
void CQuestTaskTracker::OnFrameLanguage(uintptr_t /*p1*/) {
    Refresh(m_questId, m_objectiveId, true);
}

void CQuestTaskTracker::SetText(const char16_t* coded) const {
    if (const FrameId text = Text())
        CtlTextMlSetText(text, coded);
}

// Puts back the state that OnFrameCreate sets up. The text child gets the empty text rather than
// null.
void CQuestTaskTracker::Clear() const {
    SetText(TextEncodeId(TRACKER_TEXT_EMPTY));
    SetIcon(0);
}

void CQuestTaskTracker::SetIcon(uint32_t fileId) const {
    const FrameId icon = Icon();
    if (!icon)
        return;
    // The picture itself comes with the archive's art; the image control
    // shows the graphics core's placeholder until then.
    FrameShow(icon, fileId != 0);
}

// Shows the given pair. The objective branch finishes the text here; the quest branch shows the
// name and leaves the steps to the decoder. requestDetails tells whether missing quest details may
// be asked for: true after a pick or a language change, false when the details have just been
// announced.
void CQuestTaskTracker::Refresh(uint32_t quest, uint32_t objective, bool requestDetails) {
    if (quest == QUEST_TRACKER_NONE && objective == QUEST_TRACKER_NONE) {
        Clear();
        return;
    }
    if (objective != QUEST_TRACKER_NONE) {
        // The objective argument merely selects this branch. The ids are read afresh, so the lines
        // match the current flags even if that objective has been completed since the pick.
        uint32_t ids[QUEST_TRACKER_LINES] = {};
        const uint32_t count = QuestTrackerOpenObjectives(ids);
        // Nothing open any more (the language changed after the last
        // objective was completed): the empty line, no icon.
        if (!count) {
            Clear();
            return;
        }
        const uint32_t mission = MissionCliGetMissionId();
        const uint32_t name = TrackerMissionName(mission);
        const char16_t* heading = TextEncodeId(name ? name : TRACKER_TEXT_EMPTY);
        // The list's elements are evaluated left to right, so the heading is copied before
        // TrackerObjectiveText runs. That call may use TextEncodeId again, and the copy keeps the
        // heading independent of the buffer behind the earlier result.
        TextEncodeFormatBuf(&m_text, QUEST_TRACKER_TEXT_FIRST,
                            {TextCoded(TEXT_PARAM_CODED1, TrackerCopy(&m_previous, heading)),
                             TextCoded(TEXT_PARAM_CODED1 + 1, TrackerObjectiveText(ids[0]))});
        // Each pass wraps the text so far as the first parameter of the next one. Three objectives
        // nest as MORE(MORE(FIRST(name, a), b), c). The copy into m_previous is needed because
        // m_text is the output of the same call.
        for (uint32_t i = 1; i < count; ++i) {
            TextEncodeFormatBuf(
                &m_text, QUEST_TRACKER_TEXT_MORE,
                {TextCoded(TEXT_PARAM_CODED1, TrackerCopy(&m_previous, m_text.Ptr())),
                 TextCoded(TEXT_PARAM_CODED1 + 1, TrackerObjectiveText(ids[i]))});
        }
        SetIcon(TrackerMissionPicture(mission));
        SetText(m_text.Ptr());
        FrameContentClear(m_frameId);
        return;
    }
    // The name goes up at once with an empty second part, so the player sees the quest while its
    // details are on the way or being decoded. It also stays when the details have no objectives
    // text.
    if (QuestTrackerIsInLog(quest)) {
        const CharQuestInfo info = CharCliQuestGetInfo(quest);
        SetText(TextEncodeFormat(
            QUEST_TRACKER_TEXT_FIRST,
            {TextCoded(TEXT_PARAM_CODED1, QuestCodedText(info.name, "a quest's name")),
             TextCoded(TEXT_PARAM_CODED1 + 1, TextEncodeId(TRACKER_TEXT_EMPTY))}));
        SetIcon(QUEST_TRACKER_QUEST_ICON);
    } else {
        return;
    }
    CharQuestDesc details{};
    // Known details go to the decoder with the quest id as tag, which comes back in
    // OnFrameTextDecoded. Unknown ones are requested, and their arrival leads back here through
    // the details message.
    if (CharCliQuestGetDesc(quest, &details)) {
        if (details.desc2 && details.desc2[0])
            FrameDecodeText(m_frameId, QuestCodedText(details.desc2, "a quest's objectives"),
                            quest);
    } else if (requestDetails) {
        CharCliQuestRequestInfo(quest);
    } else {
        // Details announced for this quest must be there.
        ASSERT_TEXT(false, "false");
    }
}

void CQuestTaskTracker::BuildQuestText(uint32_t quest, const char16_t* decoded) {
    // The quest may have left the log between the decode request and its result. It is then no
    // longer followed and no steps are built.
    if (!QuestTrackerIsInLog(quest)) {
        m_questId = m_objectiveId = QUEST_TRACKER_NONE;
        return;
    }
    const CharQuestInfo info = CharCliQuestGetInfo(quest);
    uint32_t icon = QUEST_TRACKER_QUEST_ICON;
    CharQuestDesc details{};
    // A value equal to MISSIONS stands for no mission here. A mission without a picture falls back
    // to the quest icon too, so icon is not 0 and SetIcon shows it.
    if (CharCliQuestGetDesc(quest, &details) && details.value != MISSIONS) {
        icon = TrackerMissionPicture(details.value);
        if (!icon)
            icon = QUEST_TRACKER_QUEST_ICON;
    }
    // The decoded text lives in the decoder's buffer, which setting the
    // tracker's own text may reuse.
    const std::u16string objectives(decoded ? decoded : u"");
    QuestStep steps[QUEST_TRACKER_LINES] = {};
    const uint32_t count = QuestTrackerOpenSteps(objectives.c_str(), steps);
    LogMsg(LOG_DEBUG, "Task tracker: quest %u with %u open steps", quest, count);
    char16_t line[256];
    // The first step is joined to the quest's name and later ones to the text so far, as in
    // Refresh. Without an open step the loop does not run, and the text with the name alone stays.
    for (uint32_t i = 0; i < count; ++i) {
        // The step is cut to fit with its terminator: 300 characters become 255, and the zero goes
        // to line[255].
        const uint32_t length = std::min<uint32_t>(steps[i].length, std::size(line) - 1);
        std::copy_n(steps[i].text, length, line);
        line[length] = 0;
        const char16_t* soFar = TrackerCopy(
            &m_previous, i ? m_text.Ptr() : QuestCodedText(info.name, "a quest's name"));
        TextEncodeFormatBuf(
            &m_text, i ? QUEST_TRACKER_TEXT_MORE : QUEST_TRACKER_TEXT_FIRST,
            {TextCoded(TEXT_PARAM_CODED1, soFar), TextStr(TEXT_PARAM_STR1 + 1, line)});
        SetText(m_text.Ptr());
        if (!i)
            SetIcon(icon);
    }
}

void CQuestTaskTracker::OnFrameTextDecoded(uintptr_t p1) {
    const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
    if (!decoded)
        return;
    // The tag is the quest id that Refresh gave to FrameDecodeText.
    BuildQuestText(uint32_t(decoded->tag), decoded->text);
    FrameContentClear(m_frameId);
}

void CQuestTaskTracker::OnFrameRectChanged(uintptr_t p1) {
    const auto* placed = reinterpret_cast<const FrameMsgPlaced*>(p1);
    const FrameId parent = FrameGetParent(m_frameId);
    const FrameId root = TrackerRoot(m_frameId);
    if (!placed || !parent)
        return;
    // The side is judged by the middle of the parent's client area, mapped to the root, and not by
    // the tracker's own place. In a root 1600 wide a centre at 400 means left; 1200 means right,
    // and so does exactly 800.
    float centre[2] = {placed->parentClientWidth / 2, placed->parentClientHeight / 2};
    FrameMapPoint(parent, centre, root);
    float size[2] = {0, 0};
    FrameGetPlacement(root, nullptr, size, nullptr, nullptr);
    const bool onLeft = centre[0] < size[0] / 2;
    // The layout is redone just when the side flips, so movement within one half costs nothing.
    if (onLeft != m_onLeft) {
        m_onLeft = onLeft;
        FrameInvalidateLayout(m_frameId);
    }
}

void CQuestTaskTracker::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    const FrameId text = Text();
    ASSERT_TEXT(text, "labelFrameId");
    if (!layout)
        return;
    const float available[2] = {TRACKER_TEXT_WIDTH, TRACKER_TEXT_HEIGHT};
    float size[2] = {0, 0};
    FrameCalcSize(text, available, size);
    // c is the height of the row, and the upper edges of text and icon both lie on it. A text 20
    // high gives c = 32, the text at 12 and the icon at 0; a text 50 high gives c = 50, the text
    // at 0 and the icon at 18.
    const float c = std::max(size[1], TRACKER_ICON);
    const float textOffset[2] = {m_onLeft ? TRACKER_TEXT_LEFT : 0, c - size[1]};
    FrameSetRect(text, textOffset, size);
    // On the right side, in a frame 275 wide, the icon starts at 275 - 32 = 243, just where the
    // text's greatest width ends.
    if (const FrameId icon = Icon()) {
        const float* r = layout->frame;
        const float iconOffset[2] = {m_onLeft ? r[0] : r[2] - TRACKER_ICON,
                                     r[1] + c - TRACKER_ICON};
        const float iconSize[2] = {TRACKER_ICON, TRACKER_ICON};
        FrameSetRect(icon, iconOffset, iconSize);
    }
}

void CQuestTaskTracker::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const FrameId text = Text();
    if (!calc || !text)
        return;
    // The limits must match those in OnFrameLayout. Otherwise the text could wrap differently
    // there and need another height than the one reported here.
    const float available[2] = {TRACKER_TEXT_WIDTH, TRACKER_TEXT_HEIGHT};
    float size[2] = {0, 0};
    FrameCalcSize(text, available, size);
    calc->outSize[0] = TRACKER_WIDTH;
    calc->outSize[1] = std::max(TRACKER_ICON, size[1]);
}

bool CQuestTaskTracker::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                     uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* tracker = CUiCtlInstance::Ptr<CQuestTaskTracker>(*hdr);
    // The answer goes through p2 as two words, quest first. A null p2 is accepted and still counts
    // as handled.
    if (hdr->msgId == QUEST_TRACKER_MSG_GET_FOLLOWED) {
        if (auto* out = reinterpret_cast<uint32_t*>(p2)) {
            out[0] = tracker->m_questId;
            out[1] = tracker->m_objectiveId;
        }
    } else if (hdr->msgId >= TRACKER_MSG_FIRST && hdr->msgId <= TRACKER_MSG_LAST) {
        tracker->OnQuestMessage(hdr->msgId, p1);
    } else {
        return false;
    }
    *result = 0;
    return true;
}

}  // namespace

// --- Picking -------------------------------------------------------------------

uint32_t QuestTrackerPick(uint32_t* objective) {
    *objective = QUEST_TRACKER_NONE;
    uint32_t index = 0;
    // One enumerated task is enough to choose objectives over the quest, even if it is done. With
    // all of them done both results are QUEST_TRACKER_NONE, and the active quest is not consulted.
    if (CharCliTaskEnum(&index) != CHAR_QUEST_ENUM_END) {
        uint32_t ids[QUEST_TRACKER_LINES] = {};
        if (QuestTrackerOpenObjectives(ids))
            *objective = ids[0];
        return QUEST_TRACKER_NONE;
    }
    uint32_t active = 0;
    return CharCliQuestGetActive(&active, nullptr, nullptr) ? active : QUEST_TRACKER_NONE;
}

uint32_t QuestTrackerOpenObjectives(uint32_t ids[QUEST_TRACKER_LINES]) {
    uint32_t count = 0;
    uint32_t index = 0;
    // Takes open objectives in enumeration order and stops at three. With five objectives of which
    // the first and third are done, the second, fourth and fifth are returned. Entries of ids past
    // the count are not written.
    for (uint32_t id = CharCliTaskEnum(&index);
         id != CHAR_QUEST_ENUM_END && count < QUEST_TRACKER_LINES; id = CharCliTaskEnum(&index))
        if (!(CharCliTaskGet(id).flags & QUEST_OBJECTIVE_FLAG_DONE))
            ids[count++] = id;
    return count;
}

uint32_t QuestTrackerOpenSteps(const char16_t* decoded, QuestStep steps[QUEST_TRACKER_LINES]) {
    uint32_t count = 0;
    CQuestStepReader reader(decoded);
    QuestStep step{};
    // Completed steps are skipped and do not use up a line. The reader is not asked for more once
    // three open steps are found.
    while (count < QUEST_TRACKER_LINES && reader.Next(&step))
        if (!step.completed)
            steps[count++] = step;
    return count;
}

bool QuestTrackerIsInLog(uint32_t quest) {
    // QUEST_TRACKER_NONE lies above the limit too.
    if (quest >= QUEST_TRACKER_QUEST_LIMIT)
        return false;
    uint32_t index = 0;
    for (uint32_t id = CharCliQuestEnum(&index); id != CHAR_QUEST_ENUM_END;
         id = CharCliQuestEnum(&index))
        if (id == quest)
            return true;
    return false;
}

uint32_t TaskTrackerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CTaskTracker>(hdr, p1, p2);
}

uint32_t QuestTaskTrackerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestTaskTracker>(hdr, p1, p2);
}

uint32_t QuestTaskTrackerGetQuest(FrameId tracker) {
    // Filled beforehand so that a frame which does not answer the message reads as following
    // nothing.
    uint32_t followed[2] = {QUEST_TRACKER_NONE, QUEST_TRACKER_NONE};
    FrameSendMsg(tracker, QUEST_TRACKER_MSG_GET_FOLLOWED, 0, reinterpret_cast<uintptr_t>(followed));
    return followed[0];
}

uint32_t QuestTaskTrackerGetObjective(FrameId tracker) {
    uint32_t followed[2] = {QUEST_TRACKER_NONE, QUEST_TRACKER_NONE};
    FrameSendMsg(tracker, QUEST_TRACKER_MSG_GET_FOLLOWED, 0, reinterpret_cast<uintptr_t>(followed));
    return followed[1];
}
