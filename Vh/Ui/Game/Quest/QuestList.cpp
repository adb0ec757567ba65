// The quest log's list: groups with headers, entries, one selection across
// the groups. See QuestLog.h.
//
// Selection runs bottom up: an entry's list selects it and tells its group,
// which asks the outer list to select the group (the group selected before
// clears its own entry, reported as a deselection) and then reports the new
// entry's tag. The quest list turns both into its notifications to the log.
#include "Vh/Ui/Game/Quest/QuestLog.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Quest/Quest.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds the quest list from three nested frame classes: the list holds groups by group key, a
// group holds a header and its entries by entry key, and an entry shows one tag's name over a
// selection frame. Adding goes downwards, creating the group and then the entry where they are
// missing. Names decode later, and the notification that reports it climbs back up to sort the
// affected item again. The classes talk only through frame messages and notifications, and they
// check frame ids again after calls that may have destroyed a frame.
constexpr QuestTag QUEST_LIST_TAG_NONE{QUEST_TYPE_NONE, 0xffffffff};
constexpr uint32_t QUEST_LIST_STYLES = 0x380;
constexpr uint32_t QUEST_GROUP_CHILD_STYLES = 0x300;
constexpr uint32_t QUEST_ENTRY_NAME_STYLES = 0x2000;
constexpr uint32_t QUEST_ENTRY_NAME_LAYOUT = 64;
constexpr uint32_t QUEST_ENTRY_GAMEPAD_FLAGS = 48;
// Below the name's layer, so that the highlight lies behind the text.
constexpr int32_t QUEST_ENTRY_SELECTION_LAYER = -1;
constexpr float QUEST_ENTRY_INSET = 4;

// Group messages (from the quest list) and notifications (to it).
enum QuestGroupMsg : uint32_t {
    // The first two values have to stay equal to the messages CtlFrameListSelectProc sends to its
    // items, because a group is an item of the outer list. OnOwnMessage accepts the range from
    // here to QUEST_GROUP_MSG_SELECT_ENTRY, so a message added after that one needs the upper
    // bound moved too.
    QUEST_GROUP_MSG_DESELECT = FRAME_MSG_EX,  // the outer list's 86
    QUEST_GROUP_MSG_SELECT,                   // the outer list's 87
    QUEST_GROUP_MSG_ADD,                      // p1 const QuestTag*
    QUEST_GROUP_MSG_IS_EMPTY,                 // p2 uint32_t*
    QUEST_GROUP_MSG_GET_NAME,                 // p2 TArray<char16_t>*: decoded
    QUEST_GROUP_MSG_GET_SELECTED,             // p2 QuestTag*
    QUEST_GROUP_MSG_GET_SORT_CODE,            // p2 uint32_t*
    QUEST_GROUP_MSG_REMOVE,                   // p1 const QuestTag*
    QUEST_GROUP_MSG_SELECT_ENTRY,             // p1 const QuestTag*
};
// Shares the list item's notification id, so the outer list's selection class takes a group's
// request like that of an ordinary item.
constexpr uint32_t QUEST_GROUP_NOTIFY_SELECT_REQUEST = CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST;
constexpr uint32_t QUEST_GROUP_NOTIFY_LOST = 9;      // p1 const QuestTag*
constexpr uint32_t QUEST_GROUP_NOTIFY_GAINED = 10;   // p1 const QuestTag*
constexpr uint32_t QUEST_GROUP_NOTIFY_DECODED = 11;  // the header's name

// Entry messages.
enum QuestEntryMsg : uint32_t {
    QUEST_ENTRY_MSG_DESELECT = CTL_FRAME_LIST_ITEM_MSG_DESELECT,
    QUEST_ENTRY_MSG_SELECT = CTL_FRAME_LIST_ITEM_MSG_SELECT,
    // Starts at +2 to leave room for the list's own deselect and select messages above.
    QUEST_ENTRY_MSG_IS_GUIDE = FRAME_MSG_EX + 2,  // p2 uint32_t*
    QUEST_ENTRY_MSG_GET_NAME,                     // p2 TArray<char16_t>*: decoded
    QUEST_ENTRY_MSG_GET_TAG,                      // p2 QuestTag*
    QUEST_ENTRY_MSG_REFRESH_NAME,
};
constexpr uint32_t QUEST_ENTRY_NOTIFY_DECODED = 9;

constexpr uint32_t LIST_MSG_MARKER = FRAME_MSG_GAME + CHAR_UI_QUEST_MARKER;

// Read only while the group is being created; the group copies the name, so the caller's text
// buffer may go away afterwards.
struct QuestGroupCreate {
    const char16_t* name;  // coded
    uint32_t sortCode;
};

// The open state of each group by coded name, for the program's life.
std::vector<std::pair<std::u16string, bool>>& QuestOpenStates() {
    static std::vector<std::pair<std::u16string, bool>> s_staticData;
    return s_staticData;
}

// Finds the state by comparing the coded text itself, and adds an unknown name as open. The
// reference points into the vector, so use it at once: a later call with a new name, or a reset,
// can leave it dangling.
bool& QuestOpenState(const char16_t* name) {
    auto& states = QuestOpenStates();
    for (auto& [key, open] : states)
        if (key == name)
            return open;
    states.emplace_back(name, true);
    return states.back().second;
}

// The reverse of QuestEntryKey: 0 is the mission and 0x80000005 is quest 5. It expects a key made
// there, since a small nonzero key would wrap in the subtraction.
QuestTag QuestTagOfKey(uint32_t key) {
    if (!key)
        return QuestTag{QUEST_TYPE_MISSION, 0xffffffff};
    return QuestTag{QUEST_TYPE_CHALLENGE, key - QUEST_ENTRY_KEY_FIRST};
}

bool QuestIsQuestInLog(uint32_t quest) {
    uint32_t index = 0;
    for (uint32_t id = CharCliQuestEnum(&index); id != CHAR_QUEST_ENUM_END;
         id = CharCliQuestEnum(&index))
        if (id == quest)
            return true;
    return false;
}

// Asks an entry or a group for its decoded name through the given message. A frame that writes
// nothing, or text without an end mark, still yields a terminated string, which QuestCompareNames
// needs because it reads up to the first zero.
TArray<char16_t> QuestDecodedName(FrameId frame, uint32_t msg) {
    TArray<char16_t> name(100);
    FrameSendMsg(frame, msg, 0, reinterpret_cast<uintptr_t>(&name));
    if (!name.Count() || name[name.Count() - 1] != 0)
        name.Add(0);
    return name;
}

// Compares raw code units without case folding or language rules, so "Z" (0x5a) comes before "a"
// (0x61).
int QuestCompareNames(const TArray<char16_t>& a, const TArray<char16_t>& b) {
    return std::u16string_view(a.Ptr()).compare(std::u16string_view(b.Ptr()));
}

// Nonzero means that a belongs after b. Codes 0 and 3 give 0, which leaves a in front; only equal
// codes are decided by name, and equal names also give 0.
uint32_t QuestListCompareGroups(FrameId a, FrameId b) {
    uint32_t codeA = 0;
    uint32_t codeB = 0;
    FrameSendMsg(a, QUEST_GROUP_MSG_GET_SORT_CODE, 0, reinterpret_cast<uintptr_t>(&codeA));
    FrameSendMsg(b, QUEST_GROUP_MSG_GET_SORT_CODE, 0, reinterpret_cast<uintptr_t>(&codeB));
    if (codeA != codeB)
        return codeA > codeB;
    return QuestCompareNames(QuestDecodedName(a, QUEST_GROUP_MSG_GET_NAME),
                             QuestDecodedName(b, QUEST_GROUP_MSG_GET_NAME)) > 0;
}

// Guide quests come first: with a plain a and a guide b the result is 1, so a goes behind; the
// other way round it is 0. Names decide between two of the same sort.
uint32_t QuestEntryGroupCompareEntries(FrameId a, FrameId b) {
    uint32_t guideA = 0;
    uint32_t guideB = 0;
    FrameSendMsg(a, QUEST_ENTRY_MSG_IS_GUIDE, 0, reinterpret_cast<uintptr_t>(&guideA));
    FrameSendMsg(b, QUEST_ENTRY_MSG_IS_GUIDE, 0, reinterpret_cast<uintptr_t>(&guideB));
    if (guideA != guideB)
        return guideB;
    return QuestCompareNames(QuestDecodedName(a, QUEST_ENTRY_MSG_GET_NAME),
                             QuestDecodedName(b, QUEST_ENTRY_MSG_GET_NAME)) > 0;
}

// --- Entry --------------------------------------------------------------------

class CQuestEntry : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseFocus(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameRectChanged(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void RefreshName() const;
    void SetSelected(bool selected) const;
    bool IsGuide() const;

    // Holds the no-entry tag until OnFrameCreate has copied the real one, and does not change
    // after that.
    QuestTag m_tag = QUEST_LIST_TAG_NONE;
};

void CQuestEntry::OnFrameCreate(uintptr_t p1) {
    // p1 points to a word that holds the create parameter, hence the two reads. The tag belongs to
    // the caller and is copied, as it may live on the caller's stack.
    const auto* tag = reinterpret_cast<const QuestTag*>(*reinterpret_cast<const uintptr_t*>(p1));
    ASSERT_TEXT(tag, "msg.createParam");
    if (!tag)
        return;
    m_tag = *tag;
    // Kept in a local because creating a child or applying the form can destroy the entry, and
    // this object with it; the checks below must not read a member then.
    const FrameId entry = m_frameId;
    const FrameId selection =
        FrameCreate(entry, 0, QUEST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, 0, u"Selection");
    if (!FrameIsValid(entry))
        return;
    if (selection)
        FrameSetLayer(selection, QUEST_ENTRY_SELECTION_LAYER);
    const FrameId name = FrameCreate(entry, QUEST_ENTRY_NAME_STYLES, QUEST_ENTRY_CHILD_NAME,
                                     CtlTextMlProc, 0, u"TxtName");
    if (!FrameIsValid(entry))
        return;
    if (name) {
        CtlTextMlSetLayoutFlags(name, QUEST_ENTRY_NAME_LAYOUT);
        CtlTextMlSetColor(name, QUEST_ENTRY_COLOR);
        // Clears the name's mouse flags so that a press on the text reaches the entry, which is
        // what asks for the selection.
        FrameSetMouseFlags(name, 0, ~0u);
    }
    FrameApplyForm(entry, u"GmQuestLog-Entry");
    if (!FrameIsValid(entry))
        return;
    FrameSetGamepadFlags(entry, QUEST_ENTRY_GAMEPAD_FLAGS, 0);
    // The mission entry has no quest id that a marker message could match, so it does not
    // register.
    if (m_tag.questType == QUEST_TYPE_CHALLENGE)
        FrameRegisterMsg(entry, LIST_MSG_MARKER);
    // Comes last because it needs both the stored tag and the name child.
    RefreshName();
}

// The log is searched before the flags are read, so a quest that has already left it counts as no
// guide. The answer is worked out anew for each comparison, not cached.
bool CQuestEntry::IsGuide() const {
    return m_tag.questType == QUEST_TYPE_CHALLENGE && QuestIsQuestInLog(m_tag.challengeCode) &&
           (CharCliQuestGetInfo(m_tag.challengeCode).flags & CHAR_CHALLENGE_FLAG_GUIDE);
}

// Builds the coded name and hands it to the text control, which decodes it and reports back
// through OnFrameNotify. That report is what moves the entry to its sorted place, so nothing is
// sorted here.
void CQuestEntry::RefreshName() const {
    const FrameId name = FrameGetChild(m_frameId, QUEST_ENTRY_CHILD_NAME);
    if (!name)
        return;
    TextBuffer coded;
    if (m_tag.questType == QUEST_TYPE_MISSION) {
        TextEncodeIdBuf(&coded, QUEST_LOG_TEXT_MISSION);
    } else if (!QuestIsQuestInLog(m_tag.challengeCode)) {
        // The quest is gone but its entry is not yet removed; the text shown last stays.
        return;
    } else {
        const CharQuestInfo info = CharCliQuestGetInfo(m_tag.challengeCode);
        const char16_t* questName = QuestCodedText(info.name, "a quest's name");
        // An updated marker wraps the name as the parameter of another text, which also changes
        // the decoded string that the sort compares.
        if (info.flags & CHAR_QUEST_FLAG_MARKER_UPDATED)
            TextEncodeFormatBuf(&coded, QUEST_LOG_TEXT_UPDATED,
                                {TextCoded(TEXT_PARAM_CODED1, questName)});
        else
            TextConcatBuf(&coded, questName);
    }
    CtlTextMlSetText(name, coded.Ptr());
    // Setting the text may destroy the control, hence the check. The layout flags given at
    // creation last only until this first text is set.
    if (FrameIsValid(name))
        CtlTextMlSetLayoutFlags(name, 0);
}

// Changes only the look. Which entry is selected is kept by the list's selection class, which
// sends the select and deselect messages that lead here.
void CQuestEntry::SetSelected(bool selected) const {
    if (const FrameId selection = FrameGetChild(m_frameId, QUEST_ENTRY_CHILD_SELECTION))
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_PRESSED, selected ? 1 : 0, 0);
    if (const FrameId name = FrameGetChild(m_frameId, QUEST_ENTRY_CHILD_NAME))
        CtlTextMlSetColor(name, selected ? QUEST_ENTRY_COLOR_SELECTED : QUEST_ENTRY_COLOR);
}

void CQuestEntry::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Does not mark the entry itself: it asks the list, whose select message then calls
    // SetSelected. Buttons other than 0 are ignored.
    if (mouse && mouse->button == 0)
        FrameNotifyParent(m_frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
}

void CQuestEntry::OnFrameMouseFocus(uintptr_t p1) {
    // p1 is nonzero when the mouse enters and zero when it leaves.
    if (const FrameId selection = FrameGetChild(m_frameId, QUEST_ENTRY_CHILD_SELECTION))
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1 ? 1 : 0, 0);
}

void CQuestEntry::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Passes the decoding on to the entries' list, which wraps it for the group; the group then
    // sorts this entry again.
    if (notify && notify->childCode == QUEST_ENTRY_CHILD_NAME &&
        notify->notifyId == CTLML_NOTIFY_DECODED)
        FrameNotifyParent(m_frameId, QUEST_ENTRY_NOTIFY_DECODED, 0, 0);
}

// The entry's form places the name in the archive's layouts; without it the
// name stands inset by QUEST_ENTRY_INSET over the whole-row selection.
void CQuestEntry::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    // Left, top, right and bottom edges. The selection is placed before the insets so that it
    // covers the whole row; at width 200 the name then runs from 4 to 196.
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId selection = FrameGetChild(m_frameId, QUEST_ENTRY_CHILD_SELECTION))
        FrameMarginsPlace(selection, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          nullptr);
    FrameMarginsInset(QUEST_ENTRY_INSET, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(QUEST_ENTRY_INSET, FRAME_MARGINS_RIGHT, margins);
    if (const FrameId name = FrameGetChild(m_frameId, QUEST_ENTRY_CHILD_NAME))
        FrameMarginsPlace(name, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CENTRE, margins, nullptr);
}

void CQuestEntry::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc)
        return;
    // Allows for the inset on both sides: a width of 200 leaves 192 for the text, and anything
    // below 8 is held at 0.
    const float available[2] = {std::max(0.0f, calc->availableWidth - 2 * QUEST_ENTRY_INSET), 0};
    float size[2] = {0, 0};
    if (const FrameId name = FrameGetChild(m_frameId, QUEST_ENTRY_CHILD_NAME))
        FrameCalcSize(name, available, size);
    // Claims the full width so that the selection spans the row. The height is the text's plus one
    // inset, so a text 14 high gives a row of 18.
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = std::max(0.0f, size[1]) + QUEST_ENTRY_INSET;
}

void CQuestEntry::OnFrameRectChanged(uintptr_t /*p1*/) {
    // Only writes a debug line with the new place; the mission entry has no quest id to log.
    if (m_tag.questType == QUEST_TYPE_CHALLENGE)
        QuestEntryLogPlace(m_frameId, m_tag.challengeCode);
}

bool CQuestEntry::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    // Without an instance there is no object to act on, so the message is reported as not handled.
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = CUiCtlInstance::Ptr<CQuestEntry>(*hdr);
    *result = 0;
    switch (hdr->msgId) {
        case QUEST_ENTRY_MSG_DESELECT:
        case QUEST_ENTRY_MSG_SELECT:
            self->SetSelected(hdr->msgId == QUEST_ENTRY_MSG_SELECT);
            return true;
        case QUEST_ENTRY_MSG_IS_GUIDE:
            ASSERT_TEXT(p2, "isGuide");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = self->IsGuide() ? 1 : 0;
            return true;
        case QUEST_ENTRY_MSG_GET_NAME: {
            ASSERT_TEXT(p2, "decodedName");
            const FrameId name = FrameGetChild(hdr->frameId, QUEST_ENTRY_CHILD_NAME);
            // Without a name child the array is left as it came, a case that QuestDecodedName
            // covers by adding the end mark.
            if (p2 && name)
                CtlTextMlGetDecodedText(name, reinterpret_cast<TArray<char16_t>*>(p2));
            return true;
        }
        case QUEST_ENTRY_MSG_GET_TAG:
            ASSERT_TEXT(p2, "questTag");
            if (p2)
                *reinterpret_cast<QuestTag*>(p2) = self->m_tag;
            return true;
        case QUEST_ENTRY_MSG_REFRESH_NAME:
            self->RefreshName();
            return true;
        // Reaches every quest entry that registered for it, so the id picks the one concerned. The
        // others still report the message as handled.
        case LIST_MSG_MARKER: {
            const auto* quest = reinterpret_cast<const CharUiQuest*>(p1);
            if (quest && quest->id == self->m_tag.challengeCode)
                self->RefreshName();
            return true;
        }
        default:
            return false;
    }
}

// --- Group --------------------------------------------------------------------

class CQuestEntryGroup : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // Looked up at each use instead of being stored, so that a list destroyed in the meantime is
    // found missing.
    FrameId Entries() const {
        return FrameGetChild(m_frameId, QUEST_GROUP_CHILD_ENTRIES);
    }
    void Add(const QuestTag& tag) const;
    void Remove(const QuestTag& tag) const;
    void SelectEntry(const QuestTag& tag) const;
    void SelectFirst() const;
    QuestTag Selected() const;

    // The group's own copy of the text. It feeds the header and is also the key under which the
    // open state is remembered.
    std::u16string m_name;  // coded
    uint32_t m_sortCode = 0;
};

void CQuestEntryGroup::OnFrameCreate(uintptr_t p1) {
    const auto* create =
        reinterpret_cast<const QuestGroupCreate*>(*reinterpret_cast<const uintptr_t*>(p1));
    ASSERT_TEXT(create && create->name, "msg.createParam");
    if (!create || !create->name)
        return;
    // Copied before the header is made, because the header's create parameter points into this
    // string.
    m_name = create->name;
    m_sortCode = create->sortCode;
    const FrameId group = m_frameId;
    // The header takes its name through an array of words, here just one: the pointer to the coded
    // text.
    const uintptr_t words[1] = {reinterpret_cast<uintptr_t>(m_name.c_str())};
    const FrameId header =
        FrameCreate(group, QUEST_GROUP_CHILD_STYLES, QUEST_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                    reinterpret_cast<uintptr_t>(words), nullptr);
    if (!FrameIsValid(group))
        return;
    const FrameId list = FrameCreate(group, QUEST_GROUP_CHILD_STYLES, QUEST_GROUP_CHILD_ENTRIES,
                                     CtlFrameListProc, 0, nullptr);
    if (!FrameIsValid(group) || !list)
        return;
    // The pushed class adds single selection to the plain frame list. The sort procedure is set
    // before any entry arrives, as entries come only with later messages.
    FramePushClass(list, CtlFrameListSelectProc, 0);
    CtlFrameListSetSortProc(list, QuestEntryGroupCompareEntries);
    // The header and the entry list are both set from the remembered state, so that the arrow and
    // what is shown agree from the start.
    const bool open = QuestOpenState(m_name.c_str());
    if (header)
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open ? 1 : 0, 0);
    // The message to the header may have destroyed the group; Entries() looks the list up again
    // for the same reason.
    if (FrameIsValid(group))
        FrameShowOptional(Entries(), open);
}

// An entry that is already there is left alone, so adding the same tag twice does no harm. The
// tag's address need only hold during the call, as the new entry copies it.
void CQuestEntryGroup::Add(const QuestTag& tag) const {
    uint32_t key = 0;
    const FrameId list = Entries();
    if (!list || !QuestEntryKey(tag, &key) || CtlFrameListGetItemFrameId(list, key))
        return;
    CtlFrameListAddItem(list, 0, key, QuestEntryProc, reinterpret_cast<uintptr_t>(&tag));
}

// Does nothing for a tag this group does not hold, which CQuestList::Remove relies on when it asks
// the groups one after another.
void CQuestEntryGroup::Remove(const QuestTag& tag) const {
    uint32_t key = 0;
    const FrameId list = Entries();
    if (list && QuestEntryKey(tag, &key) && CtlFrameListGetItemFrameId(list, key))
        CtlFrameListRemoveItem(list, key);
}

// Selects the entry first and the group second. When the outer list then tells the group to select
// itself, SelectFirst finds a selection and leaves it alone; the other order would pick the first
// entry instead.
void CQuestEntryGroup::SelectEntry(const QuestTag& tag) const {
    uint32_t key = 0;
    const FrameId list = Entries();
    if (!list || !QuestEntryKey(tag, &key) || !CtlFrameListGetItemFrameId(list, key))
        return;
    CtlFrameListSelectItem(list, key);
    // OnFrameNotify sends this request too when the selection changes. Repeating it here covers an
    // entry that was already selected, where the list may have no change to report.
    if (FrameIsValid(m_frameId))
        FrameNotifyParent(m_frameId, QUEST_GROUP_NOTIFY_SELECT_REQUEST, 0, 0);
}

// Answers the outer list's select message. It picks the first entry only if nothing is selected
// yet, so an entry the player has just clicked keeps the selection.
void CQuestEntryGroup::SelectFirst() const {
    const FrameId list = Entries();
    CtlFrameListSelection selection{};
    if (!list)
        return;
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_SELECTION, 0,
                 reinterpret_cast<uintptr_t>(&selection));
    uint32_t first = 0;
    if (!selection.hasSelection &&
        CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &first))
        CtlFrameListSelectItem(list, first);
}

// Turns the selected item's code back into a tag; without a list or a selection the result is the
// no-entry tag.
QuestTag CQuestEntryGroup::Selected() const {
    const FrameId list = Entries();
    CtlFrameListSelection selection{};
    if (list)
        FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
    return selection.hasSelection ? QuestTagOfKey(selection.selectedCode) : QUEST_LIST_TAG_NONE;
}

void CQuestEntryGroup::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    // The notifications below can destroy this group, so validity is tested on a local copy of the
    // id.
    const FrameId group = m_frameId;
    if (notify->childCode == QUEST_GROUP_CHILD_HEADER) {
        if (notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            const bool open = notify->notifyData != 0;
            FrameShowOptional(Entries(), open);
            if (!FrameIsValid(group))
                return;
            // The group's height counts the entries only while they are shown, so opening or
            // closing it needs a new layout.
            FrameInvalidateLayout(group);
            FrameRequestLayout(group);
            // Written only after the validity check, since m_name dies with the group.
            QuestOpenState(m_name.c_str()) = open;
        } else if (notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_DECODED) {
            FrameNotifyParent(group, QUEST_GROUP_NOTIFY_DECODED, 0, 0);
        }
        return;
    }
    if (notify->childCode != QUEST_GROUP_CHILD_ENTRIES)
        return;
    switch (notify->notifyId) {
        case CTL_FRAME_LIST_NOTIFY_SELECTED: {
            // The request goes out before the gain is reported. Going from quest 5 in one group to
            // quest 9 in another, the parent hears that 5 was lost and then that 9 was gained.
            FrameNotifyParent(group, QUEST_GROUP_NOTIFY_SELECT_REQUEST, 0, 0);
            if (!FrameIsValid(group))
                return;
            // For this notification the data is the item's code. The tag lives on the stack, so
            // receivers must copy it before they return.
            const QuestTag tag = QuestTagOfKey(uint32_t(notify->notifyData));
            FrameNotifyParent(group, QUEST_GROUP_NOTIFY_GAINED, reinterpret_cast<uintptr_t>(&tag),
                              0);
            break;
        }
        case CTL_FRAME_LIST_NOTIFY_DESELECTED: {
            // Also reached when the outer list deselects this group, because clearing the entry
            // list reports the entry it had.
            const QuestTag tag = QuestTagOfKey(uint32_t(notify->notifyData));
            FrameNotifyParent(group, QUEST_GROUP_NOTIFY_LOST, reinterpret_cast<uintptr_t>(&tag), 0);
            break;
        }
        case CTL_FRAME_LIST_NOTIFY_ITEM: {
            // Here the data points to the entry's own notification, whose childCode is the entry's
            // key in this list.
            const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
            // The entry was placed before its text was known, so it is sorted again now that the
            // names can be compared.
            if (item && item->notifyId == QUEST_ENTRY_NOTIFY_DECODED)
                CtlFrameListSortItem(Entries(), item->childCode);
            break;
        }
        default:
            break;
    }
}

void CQuestEntryGroup::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    // Shared by both placements: the header takes its height off the top, and the list fills what
    // is left. With 100 in all and a header of 20, the entries get 80.
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId header = FrameGetChild(m_frameId, QUEST_GROUP_CHILD_HEADER))
        FrameMarginsPlace(header,
                          FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP,
                          margins, nullptr);
    const FrameId list = Entries();
    if (list && FrameIsShown(list))
        FrameMarginsPlace(list, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          nullptr);
}

void CQuestEntryGroup::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc)
        return;
    const float available[2] = {calc->availableWidth, 0};
    // Adds up the parts shown: a header of 20 and entries of 60 make 80 when open and 20 when
    // closed. OnFrameLayout has to leave out a hidden list in the same way.
    float height = 0;
    float size[2] = {0, 0};
    if (const FrameId header = FrameGetChild(m_frameId, QUEST_GROUP_CHILD_HEADER)) {
        FrameCalcSize(header, available, size);
        height += std::max(0.0f, size[1]);
    }
    const FrameId list = Entries();
    if (list && FrameIsShown(list)) {
        // Reset because the header's size is still in the array and would be counted twice if the
        // list wrote nothing.
        size[0] = size[1] = 0;
        FrameCalcSize(list, available, size);
        height += std::max(0.0f, size[1]);
    }
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = height;
}

bool CQuestEntryGroup::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                    uint32_t* result) {
    if (!hdr->param || !*hdr->param || hdr->msgId < FRAME_MSG_EX ||
        hdr->msgId > QUEST_GROUP_MSG_SELECT_ENTRY)
        return false;
    auto* self = CUiCtlInstance::Ptr<CQuestEntryGroup>(*hdr);
    const auto* tag = reinterpret_cast<const QuestTag*>(p1);
    *result = 0;
    switch (hdr->msgId) {
        case QUEST_GROUP_MSG_DESELECT:
            // Clearing makes the entry list report the deselected entry, and that report becomes
            // QUEST_GROUP_NOTIFY_LOST.
            if (const FrameId list = self->Entries())
                CtlFrameListClearSelection(list);
            break;
        case QUEST_GROUP_MSG_SELECT:
            self->SelectFirst();
            break;
        case QUEST_GROUP_MSG_ADD:
            if (tag)
                self->Add(*tag);
            break;
        case QUEST_GROUP_MSG_IS_EMPTY:
            ASSERT_TEXT(p2, "isEmpty");
            // A group whose entry list is missing counts as empty, so that the quest list removes
            // it too.
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) =
                    !self->Entries() || CtlFrameListIsEmpty(self->Entries()) ? 1 : 0;
            break;
        case QUEST_GROUP_MSG_GET_NAME: {
            ASSERT_TEXT(p2, "decodedNameText");
            const FrameId header = FrameGetChild(hdr->frameId, QUEST_GROUP_CHILD_HEADER);
            if (p2 && header)
                FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0, p2);
            break;
        }
        case QUEST_GROUP_MSG_GET_SELECTED:
            ASSERT_TEXT(p2, "questTag");
            if (p2)
                *reinterpret_cast<QuestTag*>(p2) = self->Selected();
            break;
        case QUEST_GROUP_MSG_GET_SORT_CODE:
            ASSERT_TEXT(p2, "sortCode");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = self->m_sortCode;
            break;
        case QUEST_GROUP_MSG_REMOVE:
            if (tag)
                self->Remove(*tag);
            break;
        case QUEST_GROUP_MSG_SELECT_ENTRY:
            if (tag)
                self->SelectEntry(*tag);
            break;
        default:
            break;
    }
    return true;
}

// --- List ---------------------------------------------------------------------

class CQuestList : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // Returns 0 until OnFrameCreate has made the list; the callers test for that.
    FrameId Groups() const {
        return FrameGetChild(m_frameId, QUEST_LIST_CHILD_GROUPS);
    }
    void Add(const QuestTag& tag) const;
    void Remove(const QuestTag& tag) const;
    void Select(const QuestTag& tag) const;
    QuestTag Selected() const;
};

void CQuestList::OnFrameCreate(uintptr_t /*p1*/) {
    const FrameId groups = FrameCreate(m_frameId, QUEST_LIST_STYLES, QUEST_LIST_CHILD_GROUPS,
                                       CtlFrameListProc, 0, nullptr);
    if (!groups || !FrameIsValid(m_frameId))
        return;
    // Groups are items with a selection of their own, so at most one group is selected. Together
    // with a single entry per group, this gives one selection across the whole list.
    FramePushClass(groups, CtlFrameListSelectProc, 0);
    CtlFrameListSetSortProc(groups, QuestListCompareGroups);
}

// Finds the group by key and creates it only when missing. An existing group keeps the name and
// sort code of the quest that created it, even if this quest would give others.
void CQuestList::Add(const QuestTag& tag) const {
    QuestGroup group{};
    TextBuffer name;
    const FrameId groups = Groups();
    if (!groups || !QuestGroupOf(tag, &group, &name))
        return;
    FrameId frame = CtlFrameListGetItemFrameId(groups, group.key);
    if (!frame) {
        // Points into the local text buffer, which lives until this function returns; the group
        // has copied the name by then.
        const QuestGroupCreate create{name.Ptr(), group.sortCode};
        frame = CtlFrameListAddItem(groups, 0, group.key, QuestEntryGroupProc,
                                    reinterpret_cast<uintptr_t>(&create));
    }
    if (frame && FrameIsValid(frame))
        FrameSendMsg(frame, QUEST_GROUP_MSG_ADD, reinterpret_cast<uintptr_t>(&tag), 0);
}

// Asks the groups in turn instead of computing the one concerned: by now the quest may have left
// the log, where QuestGroupOf would fail, or its flags may have moved it to another group.
void CQuestList::Remove(const QuestTag& tag) const {
    const FrameId groups = Groups();
    if (!groups)
        return;
    // Empty groups are collected and removed after the walk, because the search for the next item
    // starts from the current item's code and needs that item to be still there.
    std::vector<uint32_t> empty;
    FrameId item = 0;
    uint32_t code = 0;
    bool found = CtlFrameListFindItem(groups, CTL_FRAME_LIST_FIRST, 0, &item, &code);
    while (found && item) {
        FrameSendMsg(item, QUEST_GROUP_MSG_REMOVE, reinterpret_cast<uintptr_t>(&tag), 0);
        uint32_t isEmpty = 0;
        // Removing the entry may have destroyed the group; isEmpty then stays 0 and its code is
        // not collected.
        if (FrameIsValid(item))
            FrameSendMsg(item, QUEST_GROUP_MSG_IS_EMPTY, 0, reinterpret_cast<uintptr_t>(&isEmpty));
        if (isEmpty)
            empty.push_back(code);
        if (!FrameIsValid(groups))
            return;
        // code goes in as the item to continue after and comes back as the next one.
        found = CtlFrameListFindItem(groups, CTL_FRAME_LIST_AFTER, code, &item, &code);
    }
    for (uint32_t key : empty)
        if (FrameIsValid(groups))
            CtlFrameListRemoveItem(groups, key);
}

void CQuestList::Select(const QuestTag& tag) const {
    const FrameId groups = Groups();
    if (!groups)
        return;
    // Clearing the outer selection reaches the selected group as a deselect message, which in turn
    // clears its entry.
    if (tag.questType == QUEST_TYPE_NONE) {
        CtlFrameListClearSelection(groups);
        return;
    }
    QuestGroup group{};
    TextBuffer name;
    // The group is worked out from the quest's present state, so this fails if the quest has left
    // the log or if its present group was not created here.
    const FrameId frame =
        QuestGroupOf(tag, &group, &name) ? CtlFrameListGetItemFrameId(groups, group.key) : 0;
    if (!frame) {
        LogMsg(LOG_ERROR, "Quest list: no group for the entry to select");
        return;
    }
    // Goes to the group and not to the outer list: selecting the group directly would let
    // SelectFirst choose the entry.
    FrameSendMsg(frame, QUEST_GROUP_MSG_SELECT_ENTRY, reinterpret_cast<uintptr_t>(&tag), 0);
}

// Asks in two steps, first for the selected group and then for the entry selected in it. If either
// step finds nothing, the no-entry tag is returned.
QuestTag CQuestList::Selected() const {
    const FrameId groups = Groups();
    CtlFrameListSelection selection{};
    if (groups)
        FrameSendMsg(groups, CTL_FRAME_LIST_MSG_GET_SELECTION, 0,
                     reinterpret_cast<uintptr_t>(&selection));
    QuestTag tag = QUEST_LIST_TAG_NONE;
    if (const FrameId group =
            selection.hasSelection ? CtlFrameListGetItemFrameId(groups, selection.selectedCode) : 0)
        FrameSendMsg(group, QUEST_GROUP_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&tag));
    return tag;
}

void CQuestList::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Only wrapped notifications from the groups matter here. The outer list's own selection
    // changes are left out, as the groups report the tags themselves.
    if (!notify || notify->childCode != QUEST_LIST_CHILD_GROUPS ||
        notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
        return;
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
    if (!item)
        return;
    switch (item->notifyId) {
        case QUEST_GROUP_NOTIFY_LOST:
            // Handed on unchanged: the data is the group's pointer to a tag on its stack, so the
            // log must copy it during the call.
            FrameNotifyParent(m_frameId, QUEST_LIST_NOTIFY_DESELECTED, item->notifyData, 0);
            break;
        case QUEST_GROUP_NOTIFY_GAINED:
            FrameNotifyParent(m_frameId, QUEST_LIST_NOTIFY_SELECTED, item->notifyData, 0);
            break;
        case QUEST_GROUP_NOTIFY_DECODED:
            // childCode is the group's key. Until its header's name is decoded, a group cannot be
            // placed properly among others of the same sort code.
            CtlFrameListSortItem(Groups(), item->childCode);
            break;
        default:
            break;
    }
}

void CQuestList::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    if (const FrameId groups = Groups()) {
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        FrameMarginsPlace(groups, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          nullptr);
    }
}

void CQuestList::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc)
        return;
    const float available[2] = {calc->availableWidth, calc->availableHeight};
    float size[2] = {0, 0};
    if (const FrameId groups = Groups())
        FrameCalcSize(groups, available, size);
    // Reports the groups' own size, not the full available width as an entry does; without a list
    // it is 0 by 0.
    calc->outSize[0] = size[0];
    calc->outSize[1] = size[1];
}

bool CQuestList::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                              uint32_t* result) {
    // Messages outside the range from add to select are reported as not handled, as is any message
    // without an instance.
    if (!hdr->param || !*hdr->param || hdr->msgId < QUEST_LIST_MSG_ADD ||
        hdr->msgId > QUEST_LIST_MSG_SELECT)
        return false;
    auto* self = CUiCtlInstance::Ptr<CQuestList>(*hdr);
    const auto* tag = reinterpret_cast<const QuestTag*>(p1);
    *result = 0;
    switch (hdr->msgId) {
        case QUEST_LIST_MSG_ADD:
            if (tag)
                self->Add(*tag);
            break;
        case QUEST_LIST_MSG_GET_SELECTED:
            ASSERT_TEXT(p2, "questTag");
            if (p2)
                *reinterpret_cast<QuestTag*>(p2) = self->Selected();
            break;
        case QUEST_LIST_MSG_REMOVE:
            if (tag)
                self->Remove(*tag);
            break;
        case QUEST_LIST_MSG_SELECT:
            if (tag)
                self->Select(*tag);
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

uint32_t QuestListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestList>(hdr, p1, p2);
}

uint32_t QuestEntryGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestEntryGroup>(hdr, p1, p2);
}

uint32_t QuestEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CQuestEntry>(hdr, p1, p2);
}

void QuestEntryLogPlace(FrameId entry, uint32_t quest) {
    float rect[4] = {};
    float client[4] = {};
    float clip[4] = {};
    FrameGetRects(entry, rect, client, clip);
    FrameId root = entry;
    // Climbs until a frame has no parent; an entry without one is its own root.
    for (FrameId parent = FrameGetParent(root); parent; parent = FrameGetParent(root))
        root = parent;
    float screen[4] = {};
    // Overwrites the client and clip rectangles of the first call, which are not used. Only the
    // root's outer size goes into the log line, as right minus left and bottom minus top.
    FrameGetRects(root, screen, client, clip);
    LogMsg(LOG_DEBUG,
           "Quest log: entry of quest %u at %.0f,%.0f-%.0f,%.0f of the root (%.0f x %.0f)", quest,
           double(rect[0]), double(rect[1]), double(rect[2]), double(rect[3]),
           double(screen[2] - screen[0]), double(screen[3] - screen[1]));
}

void QuestListResetOpenStates() {
    // Groups created after this start open again, while those already on screen stay as they are
    // until they are made anew.
    QuestOpenStates().clear();
    // Asks the vector to give back its memory as well, since clear alone keeps the capacity.
    QuestOpenStates().shrink_to_fit();
}
