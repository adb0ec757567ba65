// The quest log's detail pages (a quest's, the mission's) and their task
// rows. See QuestLog.h.
//
// A quest page asks the server for the quest's details once, when they are
// missing at creation, and fills itself when they arrive. Texts are the
// server's: an empty description or objective is shown empty and logged.
#include "Vh/Ui/Game/Quest/QuestLog.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Quest/Quest.h"
#include "Vh/Ui/Game/Quest/QuestSteps.h"
#include "Vh/Ui/Game/Quest/QuestTaskTracker.h"

#include <algorithm>
#include <string>

namespace {

// Builds the detail pane's two pages and their rows. The quest page keeps only a quest id: Fill
// reads the client's details, sets location and description, and sends the objectives to the
// decoder; OnFrameTextDecoded then cuts the decoded text into steps and adds a task row for each.
// The mission page takes its rows from the client's task enumeration and keeps them current
// through three messages keyed by objective id. Child frames are looked up again at each use, and
// validity is checked again after creations, as a frame may be gone by then.
constexpr uint32_t QUEST_PAGE_CHILD_STYLES = 0x300;
constexpr uint32_t QUEST_PAGE_TEXT_EMPTY = 1;
constexpr uint32_t QUEST_TASK_GAMEPAD_FLAGS = 48;
// The client's notices reach a page as FRAME_MSG_GAME plus the notice's code, and a page registers
// for those it handles in its OnFrameCreate.
constexpr uint32_t PAGE_MSG_DETAILS_SET = FRAME_MSG_GAME + CHAR_UI_QUEST_DESC;
constexpr uint32_t PAGE_MSG_OBJECTIVE_ADDED = FRAME_MSG_GAME + CHAR_UI_TASK_ADDED;
constexpr uint32_t PAGE_MSG_OBJECTIVE_DONE = FRAME_MSG_GAME + CHAR_UI_TASK_DONE;
constexpr uint32_t PAGE_MSG_OBJECTIVE_TEXT = FRAME_MSG_GAME + CHAR_UI_TASK_TEXT;
constexpr float QUEST_PAGE_UNLIMITED = 0;

// Walks the client's quest list from its start; index is the enumeration's cursor and must begin
// at 0. A quest that has left the log gives false, which keeps Fill and the request from acting on
// it.
bool QuestPageInLog(uint32_t quest) {
    uint32_t index = 0;
    for (uint32_t id = CharCliQuestEnum(&index); id != CHAR_QUEST_ENUM_END;
         id = CharCliQuestEnum(&index))
        if (id == quest)
            return true;
    return false;
}

// A missing child counts as height 0, so layout and measuring can add up heights without testing
// each child first.
float QuestPageHeight(FrameId frame, float width) {
    if (!frame)
        return 0;
    const float available[2] = {width, QUEST_PAGE_UNLIMITED};
    float size[2] = {0, 0};
    FrameCalcSize(frame, available, size);
    // A text without its string may measure below nothing.
    return std::max(0.0f, size[1]);
}

// Coded text counts as empty when it is null or starts with its terminator.
bool QuestTextEmpty(const char16_t* text) {
    return !text || text[0] == TEXT_TERM_FINAL;
}

// An objective's text as a row shows it: an empty one from the server is
// logged and shown as the empty text.
const char16_t* QuestObjectiveRowText(uint32_t objective, const char16_t* text) {
    if (!QuestTextEmpty(text))
        return QuestCodedText(text, "an objective's text");
    LogMsg(LOG_ERROR, "Objective %u has no text", objective);
    return TextEncodeId(QUEST_PAGE_TEXT_EMPTY);
}

// --- Task row -------------------------------------------------------------------

class CQuestTask : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    // p1 points to a slot that holds the create parameter, hence the double indirection.
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameGetMargins(uintptr_t p2) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void SetCompleted(bool completed);
    void SetText(const char16_t* coded) const;

    // The row's own record of its state; QUEST_TASK_MSG_GET_COMPLETED answers from it, so it holds
    // for rows without a bullet too.
    bool m_completed = false;
};

void CQuestTask::OnFrameCreate(uintptr_t p1) {
    const auto* create =
        reinterpret_cast<const QuestTaskCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
    ASSERT_TEXT(create, "msg.createParam");
    // The id is held in a local so that the checks after each creation need no member of this
    // object, should the row go away meanwhile.
    const FrameId row = m_frameId;
    FrameCreate(row, QUEST_PAGE_CHILD_STYLES, QUEST_TASK_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    if (!FrameIsValid(row))
        return;
    // The style decides only whether the bullet child exists. The other methods look the child up
    // and skip it when there is none, so they need no test of the style.
    if (!FrameTestStyles(row, QUEST_TASK_STYLE_NO_BULLET)) {
        FrameCreate(row, QUEST_PAGE_CHILD_STYLES, QUEST_TASK_CHILD_BULLET, UiCtlBulletProc, 0,
                    nullptr);
        if (!FrameIsValid(row))
            return;
    }
    // State and text are passed on to the children, so both calls come after the creations; made
    // earlier, SetCompleted would change m_completed and nothing on the screen.
    SetCompleted(create && create->completed);
    SetText(create ? create->codedText : nullptr);
    FrameSetGamepadFlags(row, 0, QUEST_TASK_GAMEPAD_FLAGS);
}

// Sets the record, the text's colour and layout flags, and the bullet together so they cannot
// disagree. Each value is set for both states, so a completed row can be opened again.
void CQuestTask::SetCompleted(bool completed) {
    m_completed = completed;
    if (const FrameId text = FrameGetChild(m_frameId, QUEST_TASK_CHILD_TEXT)) {
        CtlTextMlSetColor(text, completed ? QUEST_TASK_COLOR_DONE : QUEST_TASK_COLOR_OPEN);
        CtlTextMlSetLayoutFlags(text, completed ? QUEST_TASK_LAYOUT_DONE : 0);
    }
    if (const FrameId bullet = FrameGetChild(m_frameId, QUEST_TASK_CHILD_BULLET))
        FrameSendMsg(bullet, UI_CTL_BULLET_MSG_SET_ON, completed ? 1 : 0, 0);
}

void CQuestTask::SetText(const char16_t* coded) const {
    // The pages hand over the empty text for an empty server text.
    ASSERT_TEXT(!QuestTextEmpty(coded), "codedText && codedText[0]");
    const FrameId text = FrameGetChild(m_frameId, QUEST_TASK_CHILD_TEXT);
    if (text)
        CtlTextMlSetText(text, QuestTextEmpty(coded) ? TextEncodeId(QUEST_PAGE_TEXT_EMPTY) : coded);
}

void CQuestTask::OnFrameGetMargins(uintptr_t p2) {
    if (auto* margins = reinterpret_cast<float*>(p2)) {
        margins[0] = 0;
        margins[1] = 1;
        margins[2] = 0;
        margins[3] = 1;
    }
}

void CQuestTask::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    // Both placements share this array, the free area. The bullet goes first and takes its width
    // out of it, so the text gets what is left; without a bullet the text has the whole client
    // area.
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId bullet = FrameGetChild(m_frameId, QUEST_TASK_CHILD_BULLET))
        FrameMarginsPlace(bullet, FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                          margins, nullptr);
    if (const FrameId text = FrameGetChild(m_frameId, QUEST_TASK_CHILD_TEXT))
        FrameMarginsPlace(text, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE, margins, nullptr);
}

void CQuestTask::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc)
        return;
    // Measures the children in the same order as OnFrameLayout places them, with occupied
    // gathering the extent of both. A change to the order or the bullet's flags there has to be
    // made here as well, or the row's size will not fit its layout.
    float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
    float occupied[2] = {0, 0};
    if (const FrameId bullet = FrameGetChild(m_frameId, QUEST_TASK_CHILD_BULLET))
        FrameMarginsMeasure(bullet,
                            FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                            margins, occupied, nullptr);
    if (const FrameId text = FrameGetChild(m_frameId, QUEST_TASK_CHILD_TEXT))
        FrameMarginsMeasure(text,
                            FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE,
                            margins, occupied, nullptr);
    calc->outSize[0] = occupied[0];
    calc->outSize[1] = occupied[1];
}

bool CQuestTask::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                              uint32_t* result) {
    // Without an instance behind the header there is no object to act on, so the message is
    // reported as not handled and *result stays untouched.
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = CUiCtlInstance::Ptr<CQuestTask>(*hdr);
    switch (hdr->msgId) {
        case QUEST_TASK_MSG_SET_COMPLETED:
            self->SetCompleted(p1 != 0);
            break;
        case QUEST_TASK_MSG_SET_TEXT:
            self->SetText(reinterpret_cast<const char16_t*>(p1));
            break;
        // The answer is written as a 32-bit 1 or 0, the type the caller's pointer has.
        case QUEST_TASK_MSG_GET_COMPLETED:
            ASSERT_TEXT(p2, "completed");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = self->m_completed ? 1 : 0;
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

// --- Quest page -----------------------------------------------------------------

class CQuestChallengePage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLanguage(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTextDecoded(uintptr_t p1) override;

    bool Fill() const;

    // Stays 0 when the create parameter is refused. Such a page has no children and has registered
    // no messages.
    uint32_t m_quest = 0;
};

void CQuestChallengePage::OnFrameCreate(uintptr_t p1) {
    const auto* tag = reinterpret_cast<const QuestTag*>(*reinterpret_cast<const uintptr_t*>(p1));
    ASSERT_TEXT(tag, "msg.createParam");
    ASSERT_TEXT(!tag || tag->questType == QUEST_TYPE_CHALLENGE,
                "QUEST_TYPE_CHALLENGE == questTag.questType");
    if (!tag || tag->questType != QUEST_TYPE_CHALLENGE)
        return;
    m_quest = tag->challengeCode;
    const FrameId page = m_frameId;
    // Registered ahead of the request at the end of this method, so the page is already listening
    // when the answer is announced.
    FrameRegisterMsg(page, FRAME_MSG_LANGUAGE);
    FrameRegisterMsg(page, PAGE_MSG_DETAILS_SET);
    FrameCreate(page, QUEST_PAGE_CHILD_STYLES, QUEST_PAGE_CHILD_STEPS, CtlFrameListProc, 0,
                nullptr);
    if (!FrameIsValid(page))
        return;
    if (const FrameId location = FrameCreate(page, QUEST_PAGE_CHILD_STYLES,
                                             QUEST_PAGE_CHILD_LOCATION, CtlTextProc, 0, nullptr))
        CtlTextSetColor(location, QUEST_LOG_CAPTION_COLOR);
    if (!FrameIsValid(page))
        return;
    FrameCreate(page, QUEST_PAGE_CHILD_STYLES, QUEST_PAGE_CHILD_DESCRIPTION, CtlTextMlProc, 0,
                nullptr);
    if (!FrameIsValid(page))
        return;
    // Fill fails for a quest outside the log as well as for missing details; the second test lets
    // only the latter cause a request. The answer comes as PAGE_MSG_DETAILS_SET, which calls Fill
    // again.
    if (!Fill() && QuestPageInLog(m_quest))
        CharCliQuestRequestInfo(m_quest);
}

// Returns false, with the children untouched, when the quest is not in the log or its details are
// not there. It can run more than once on the same page, so each part must also replace or hide
// what an earlier run left.
bool CQuestChallengePage::Fill() const {
    CharQuestDesc details{};
    if (!QuestPageInLog(m_quest) || !CharCliQuestGetDesc(m_quest, &details))
        return false;
    const FrameId page = m_frameId;
    // The location line.
    const ConstMission* row =
        details.value < MISSIONS ? ConstMissionGetClientData(details.value) : nullptr;
    TextBuffer mission;
    if (row)
        TextEncodeIdBuf(&mission, row->nameTextId);
    // The value is compared with MISSIONS before the table is read, so one out of range counts as
    // having no mission, and the location text alone decides the line.
    const bool hasMission = row != nullptr;
    const bool hasLocation = !QuestTextEmpty(details.text3);
    TextBuffer location;
    TextBuffer line;
    if (hasLocation)
        TextConcatBuf(&location, QuestCodedText(details.text3, "a quest's location text"));
    // With both names the line is text 1127, location first and mission second. With one of them
    // it is text 1126 around that name. With neither, line keeps a count of 0 and the frame is
    // hidden below.
    if (hasMission && hasLocation)
        TextEncodeFormatBuf(&line, QUEST_LOG_TEXT_LOCATION_BOTH,
                            {TextCoded(TEXT_PARAM_CODED1, location.Ptr()),
                             TextCoded(TEXT_PARAM_CODED1 + 1, mission.Ptr())});
    else if (hasMission || hasLocation)
        TextEncodeFormatBuf(
            &line, QUEST_LOG_TEXT_LOCATION,
            {TextCoded(TEXT_PARAM_CODED1, hasMission ? mission.Ptr() : location.Ptr())});
    if (const FrameId locationFrame = FrameGetChild(page, QUEST_PAGE_CHILD_LOCATION)) {
        if (line.Count())
            CtlTextSetText(locationFrame, line.Ptr());
        // Hiding does more than blank the line: OnFrameLayout and OnFrameCalcSize leave a hidden
        // location out, together with its gap.
        FrameShow(locationFrame, line.Count() != 0);
    }
    // The steps come with the decoded objectives.
    const FrameId steps = FrameGetChild(page, QUEST_PAGE_CHILD_STEPS);
    // The old rows stay until the decoded text arrives and OnFrameTextDecoded replaces them.
    // Without objectives no decode is started, so the rows have to be cleared here.
    if (!QuestTextEmpty(details.desc2))
        FrameDecodeText(page, QuestCodedText(details.desc2, "a quest's objectives"), 0);
    else if (steps)
        CtlFrameListClear(steps);
    // The description.
    if (const FrameId description = FrameGetChild(page, QUEST_PAGE_CHILD_DESCRIPTION)) {
        if (!QuestTextEmpty(details.desc1)) {
            CtlTextMlSetText(description, QuestCodedText(details.desc1, "a quest's description"));
        } else {
            // The empty text replaces a description set by an earlier run. Fill still succeeds,
            // because the details themselves were there.
            CtlTextMlSetText(description, TextEncodeId(QUEST_PAGE_TEXT_EMPTY));
            LogMsg(LOG_ERROR, "No description text found for challenge %u", m_quest);
        }
    }
    // The children's heights depend on the texts just set, so their offsets have to be worked out
    // anew.
    FrameRequestLayout(page);
    return true;
}

// Both decodes this page starts are of the objectives, so the text is taken as such without a
// check. Decoding any other text on this frame would need a way to tell the two apart.
void CQuestChallengePage::OnFrameTextDecoded(uintptr_t p1) {
    const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
    const FrameId steps = FrameGetChild(m_frameId, QUEST_PAGE_CHILD_STEPS);
    if (!decoded || !steps)
        return;
    // The whole list is rebuilt each time, so a second decode, as after a change of language,
    // leaves no doubled rows. A null text gives an empty list.
    CtlFrameListClear(steps);
    // The decoded text lives in the decoder's buffer, which the rows' own
    // decodes reuse.
    const std::u16string objectives(decoded->text ? decoded->text : u"");
    // The reader points into objectives, which must outlive the loop. For "{s}Go north{sc}Find the
    // key" it yields "Go north" as open row 0 and "Find the key" as completed row 1.
    CQuestStepReader reader(objectives.c_str());
    QuestStep step{};
    TextBuffer coded;
    for (uint32_t index = 0; reader.Next(&step) && FrameIsValid(steps); ++index) {
        // A step is a stretch of the text without a terminator, so it is copied to get one. The
        // format then wraps the plain string into coded text, which is what a row takes.
        const std::u16string text(step.text, step.length);
        TextEncodeFormatBuf(&coded, QUEST_LOG_TEXT_STEP, {TextStr(TEXT_PARAM_STR1, text.c_str())});
        const QuestTaskCreate create{coded.Ptr(), step.completed ? 1u : 0u};
        // Rows keep the order of the text; each has a code of its own.
        CtlFrameListAddItem(steps, 0, index, QuestTaskProc, reinterpret_cast<uintptr_t>(&create));
    }
    FrameRequestLayout(m_frameId);
}

// The rows were made from text already decoded in the former language, so the objectives are
// decoded again and the rows rebuilt from the result.
void CQuestChallengePage::OnFrameLanguage(uintptr_t /*p1*/) {
    CharQuestDesc details{};
    if (QuestPageInLog(m_quest) && CharCliQuestGetDesc(m_quest, &details) &&
        !QuestTextEmpty(details.desc2))
        FrameDecodeText(m_frameId, QuestCodedText(details.desc2, "a quest's objectives"), 0);
}

void CQuestChallengePage::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    const float width = layout->clientWidth;
    const float height = layout->clientHeight;
    const float fh = FrameTextStyleGetHeight(m_frameId, FRAME_TEXT_STYLE_DEFAULT);
    const FrameId steps = FrameGetChild(m_frameId, QUEST_PAGE_CHILD_STEPS);
    const FrameId location = FrameGetChild(m_frameId, QUEST_PAGE_CHILD_LOCATION);
    const FrameId description = FrameGetChild(m_frameId, QUEST_PAGE_CHILD_DESCRIPTION);
    // Offsets run up from the frame's origin: steps at the bottom, the
    // description on top.
    const float h0 = QuestPageHeight(steps, width);
    if (steps) {
        const float offset[2] = {0, height - h0};
        const float size[2] = {width, h0};
        FrameSetRect(steps, offset, size);
    }
    // Example with height 200, fh 10, steps 40, location 12 and description 60: steps start at
    // 160, y becomes 150, the location starts at 138, y drops to 128, and the description starts
    // at 68.
    float y = height - h0 - fh;
    if (location && FrameIsShown(location)) {
        const float h2 = QuestPageHeight(location, width);
        y -= h2;
        const float offset[2] = {0, y};
        const float size[2] = {width, h2};
        FrameSetRect(location, offset, size);
        // A shown location that measures 0 gets no gap after it.
        if (h2 > 0)
            y -= fh;
    }
    if (description) {
        const float h1 = QuestPageHeight(description, width);
        const float offset[2] = {0, y - h1};
        const float size[2] = {width, h1};
        FrameSetRect(description, offset, size);
    }
}

void CQuestChallengePage::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc)
        return;
    const float width = calc->availableWidth;
    const float fh = FrameTextStyleGetHeight(m_frameId, FRAME_TEXT_STYLE_DEFAULT);
    const FrameId location = FrameGetChild(m_frameId, QUEST_PAGE_CHILD_LOCATION);
    // Steps, one line of gap and description, plus a second gap and the location when that is
    // shown. With the heights 40, 60 and 12 and fh 10 this is 132, and a page of that height puts
    // the description at offset 0.
    float height = QuestPageHeight(FrameGetChild(m_frameId, QUEST_PAGE_CHILD_STEPS), width) + fh +
                   QuestPageHeight(FrameGetChild(m_frameId, QUEST_PAGE_CHILD_DESCRIPTION), width);
    if (location && FrameIsShown(location))
        height += fh + QuestPageHeight(location, width);
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

bool CQuestChallengePage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                       uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = CUiCtlInstance::Ptr<CQuestChallengePage>(*hdr);
    switch (hdr->msgId) {
        case QUEST_PAGE_MSG_GET_TAG:
            ASSERT_TEXT(p2, "questTag");
            if (p2)
                *reinterpret_cast<QuestTag*>(p2) = QuestTag{QUEST_TYPE_CHALLENGE, self->m_quest};
            break;
        // The notice may concern another quest, so its id is compared first. If Fill fails even
        // now, that is logged and the page keeps what it shows.
        case PAGE_MSG_DETAILS_SET: {
            const auto* quest = reinterpret_cast<const CharUiQuest*>(p1);
            if (quest && quest->id == self->m_quest && !self->Fill())
                LogMsg(LOG_ERROR, "Quest %u: details announced but missing", self->m_quest);
            break;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

// --- Mission page ---------------------------------------------------------------

class CQuestMissionPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // The rows are not direct children: the view holds the frame list as its page. The result can
    // be 0, so callers test it.
    FrameId Rows() const {
        return CtlViewGetPage(FrameGetChild(m_frameId, QUEST_MISSION_PAGE_CHILD_VIEW));
    }
    void AddRow(uint32_t objective, const char16_t* text, uint32_t flags) const;
};

void CQuestMissionPage::OnFrameCreate(uintptr_t p1) {
    // The tag is checked but not kept, since QUEST_PAGE_MSG_GET_TAG answers with a fixed mission
    // tag.
    const auto* tag = reinterpret_cast<const QuestTag*>(*reinterpret_cast<const uintptr_t*>(p1));
    ASSERT_TEXT(tag, "msg.createParam");
    ASSERT_TEXT(!tag || tag->questType == QUEST_TYPE_MISSION,
                "QUEST_TYPE_MISSION == questTag.questType");
    const FrameId page = m_frameId;
    // Tells the view to use a frame list as its page; this is the list Rows returns.
    const CtlViewChild rows{0, CtlFrameListProc, 0};
    FrameCreate(page, QUEST_PAGE_CHILD_STYLES, QUEST_MISSION_PAGE_CHILD_VIEW, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&rows), nullptr);
    if (!FrameIsValid(page))
        return;
    uint32_t index = 0;
    // Adding a row creates frames, so the page's validity is tested again before each further row.
    for (uint32_t id = CharCliTaskEnum(&index); id != CHAR_QUEST_ENUM_END && FrameIsValid(page);
         id = CharCliTaskEnum(&index)) {
        const CharTaskInfo info = CharCliTaskGet(id);
        AddRow(id, info.text, info.flags);
    }
    if (!FrameIsValid(page))
        return;
    FrameRegisterMsg(page, PAGE_MSG_OBJECTIVE_ADDED);
    FrameRegisterMsg(page, PAGE_MSG_OBJECTIVE_DONE);
    FrameRegisterMsg(page, PAGE_MSG_OBJECTIVE_TEXT);
}

// The objective's id serves as the item's code, unlike the index on the quest page, so later
// messages can find the row. An objective that already has a row is left as it is, with its text
// and state.
void CQuestMissionPage::AddRow(uint32_t objective, const char16_t* text, uint32_t flags) const {
    const FrameId rows = Rows();
    if (!rows || CtlFrameListGetItemFrameId(rows, objective))
        return;
    TextBuffer coded;
    TextConcatBuf(&coded, QuestObjectiveRowText(objective, text));
    const QuestTaskCreate create{coded.Ptr(), (flags & QUEST_OBJECTIVE_FLAG_DONE) ? 1u : 0u};
    // The flag asks for a bullet while the style removes it, so the sense is turned round: flags
    // with only the done bit give a completed row without a bullet.
    const uint32_t styles = (flags & QUEST_OBJECTIVE_FLAG_BULLET) ? 0 : QUEST_TASK_STYLE_NO_BULLET;
    CtlFrameListAddItem(rows, styles, objective, QuestTaskProc,
                        reinterpret_cast<uintptr_t>(&create));
}

void CQuestMissionPage::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    const FrameId view = FrameGetChild(m_frameId, QUEST_MISSION_PAGE_CHILD_VIEW);
    if (!layout || !view)
        return;
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    FrameMarginsPlace(view, FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                      margins, nullptr);
}

void CQuestMissionPage::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const FrameId view = FrameGetChild(m_frameId, QUEST_MISSION_PAGE_CHILD_VIEW);
    if (!calc || !view)
        return;
    // Uses the same flags as OnFrameLayout, so the measured size matches the placement. Without a
    // view the method returns earlier and leaves outSize alone.
    float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
    float occupied[2] = {0, 0};
    FrameMarginsMeasure(view, FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                        margins, occupied, nullptr);
    calc->outSize[0] = occupied[0];
    calc->outSize[1] = occupied[1];
}

bool CQuestMissionPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                     uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = CUiCtlInstance::Ptr<CQuestMissionPage>(*hdr);
    switch (hdr->msgId) {
        case QUEST_PAGE_MSG_GET_TAG:
            ASSERT_TEXT(p2, "questTag");
            if (p2)
                *reinterpret_cast<QuestTag*>(p2) = QuestTag{QUEST_TYPE_MISSION, 0xffffffff};
            break;
        case PAGE_MSG_OBJECTIVE_ADDED:
            // The notice carries the objective's flags in its value field.
            if (const auto* task = reinterpret_cast<const CharUiTask*>(p1))
                self->AddRow(task->id, task->text, task->value);
            break;
        case PAGE_MSG_OBJECTIVE_DONE:
        case PAGE_MSG_OBJECTIVE_TEXT: {
            const auto* id = reinterpret_cast<const uint32_t*>(p1);
            const FrameId rows = self->Rows();
            // Both messages point to an objective's id. One without a row here is ignored, not
            // added.
            const FrameId row = id && rows ? CtlFrameListGetItemFrameId(rows, *id) : 0;
            if (!row)
                break;
            if (hdr->msgId == PAGE_MSG_OBJECTIVE_DONE) {
                // The notice can only complete a row; nothing this page handles sets one back to
                // open.
                FrameSendMsg(row, QUEST_TASK_MSG_SET_COMPLETED, 1, 0);
            } else {
                TextBuffer coded;
                // The message brings the id alone, so the new text is read from the client. An
                // empty one is replaced before it is sent, as SetText asserts that the text is not
                // empty.
                TextConcatBuf(&coded, QuestObjectiveRowText(*id, CharCliTaskGet(*id).text));
                FrameSendMsg(row, QUEST_TASK_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(coded.Ptr()),
                             0);
            }
            break;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

}  // namespace

uint32_t QuestChallengePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestChallengePage>(hdr, p1, p2);
}

uint32_t QuestMissionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestMissionPage>(hdr, p1, p2);
}

// Both pages name this procedure when they add their rows.
uint32_t QuestTaskProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestTask>(hdr, p1, p2);
}
