// The entry of another party in the invitation lists: its leader's name
// and professions, its member count (only from two members), the selection
// highlight and a tooltip listing every member. Targeting a player of that
// party in the world selects the entry.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"
#include "Vh/Ui/UiTip.h"

namespace {

// Draws one party as a selectable row and keeps it current. The only state is the party id; names,
// counts and members are read from the party client whenever a message calls for them. Creation
// builds the three children, fills them and then registers for target and party changes, which
// later run the same helpers. Selection makes a round trip: a click or a matching target only
// notifies the parent, and the highlight and colours change when PT_ENTRY_MSG_SELECT comes back.
constexpr uint32_t PE_NAME_STYLES = 0x8000;
constexpr uint32_t PE_COUNT_STYLES = 0x88000;
constexpr int32_t PE_SELECTION_LAYER = -1;
constexpr uint32_t PE_CLICK_KIND_DOUBLE = 3;
constexpr uint32_t PE_CLICK_KIND_SINGLE = 6;
constexpr uint32_t PE_TEXT_START = 1;
constexpr uint32_t PE_TEXT_BREAK = 2;
constexpr uint32_t PE_TIP_PLACEMENT_RIGHT = 10;
constexpr uint32_t PE_TIP_PLACEMENT_LEFT = 12;
// PeRefresh applies one of these two forms, depending on whether the count is shown.
constexpr char16_t PE_FORM_WITH_COUNT[] = u"PePartyEntry";
constexpr char16_t PE_FORM_WITHOUT_COUNT[] = u"PePartyEntry-NoCount";

// The messages after which the member list may read differently.
constexpr uint32_t PE_TIP_MSGS[] = {PARTY_UI_HENCHMAN_ADDED,   PARTY_UI_HENCHMAN_REMOVED,
                                    PARTY_UI_HENCHMEN_CLEARED, PARTY_UI_HERO_ADDED,
                                    PARTY_UI_HERO_REMOVED,     PARTY_UI_PLAYER_ADDED,
                                    PARTY_UI_PLAYER_REMOVED};

// Made on create and freed on destroy. The id does not change in between, so another party needs
// another entry.
struct PePartyEntry {
    uint32_t partyId = 0;
};

// The same party id can stand for an incoming or an outgoing invitation; the list's style on the
// entry frame tells which, and PeSelect needs both to match.
uint32_t PeTypeOf(FrameId frameId) {
    return FrameTestStyles(frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY) ? MEMBER_TYPE_INVITE_IN
                                                                        : MEMBER_TYPE_INVITE_OUT;
}

const char16_t* PeAgentProfessions(uint32_t agentId) {
    // Start at 0 so that the label gets defined values even if the lookup sets nothing.
    uint32_t primary = 0, secondary = 0;
    GmAgentInfo().professions(agentId, &primary, &secondary);
    return GmAgentLabelProfessions(primary, secondary, GmAgentInfo().level(agentId));
}

// Appends one member to the coded text. The caller says whether it is the last, because a break
// goes between lines but not after the final one.
void PeAppendLine(TextBuffer* text, uint32_t textId, uint32_t agentId, const char16_t* name,
                  bool last) {
    // A null and an empty name are treated alike: both show the no-name text.
    const char16_t* shown = name && name[0] ? name : TextEncodeId(PT_TEXT_NO_NAME);
    // Professions and name are copied into local buffers, which live until the format call below
    // has used them.
    TextBuffer professions;
    TextConcatBuf(&professions, PeAgentProfessions(agentId));
    TextBuffer nameCopy;
    TextConcatBuf(&nameCopy, shown);
    TextAppendFormatBuf(text, textId,
                        {TextCoded(TEXT_PARAM_CODED1, professions.Ptr()),
                         TextCoded(TEXT_PARAM_CODED1 + 1, nameCopy.Ptr())});
    if (!last)
        TextAppendIdBuf(text, PE_TEXT_BREAK);
}

// Holds only the party id and reads the members afresh for each text, so one tip serves the entry
// while its party changes.
class CPtPartyTip : public CUiTip {
public:
    explicit CPtPartyTip(uint32_t partyId) : m_partyId(partyId) {}

    // The two operators belong together: a block from MemAlloc has to go back through MemFree when
    // the tip is deleted.
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, 0, __FILE__, __LINE__);
    }
    static void operator delete(void* block) {
        MemFree(block);
    }

    // Lists each player followed by that player's heroes, then the henchmen. The pointer returned
    // is into m_text, so the next call rewrites what it points to.
    const char16_t* GetText() override {
        m_text.SetCount(0);
        TextEncodeIdBuf(&m_text, PE_TEXT_START);
        const uint32_t players = PartyCliGetPlayerCount(m_partyId);
        const uint32_t heroes = PartyCliGetHeroCount(m_partyId);
        const uint32_t henchmen = PartyCliGetHenchmanCount(m_partyId);
        // Tells which line is last. With two players, one hero and one henchman the total is 4,
        // and the fourth line, the henchman, gets no break. This relies on every hero's owner
        // being among the players.
        const uint32_t total = players + heroes + henchmen;
        uint32_t shown = 0;
        for (uint32_t i = 0; i < players; ++i) {
            const PartyPlayer* player = PartyCliGetPlayer(m_partyId, i);
            ASSERT_TEXT(player, "player");
            PeAppendLine(&m_text, PT_TEXT_MEMBER_LINE, CharCliPlayerGetAgent(player->playerId),
                         CharCliPlayerGetCodedName(player->playerId), ++shown == total);
            for (uint32_t k = 0; k < heroes; ++k) {
                const PartyHero* hero = PartyCliGetHero(m_partyId, k);
                // The hero list covers the whole party, so it is scanned once per player and
                // filtered by owner.
                if (hero && hero->ownerPlayerId == player->playerId)
                    PeAppendLine(&m_text, PT_TEXT_HERO_LINE, hero->agentId,
                                 CharCliAgentGetName(hero->agentId), ++shown == total);
            }
        }
        for (uint32_t i = 0; i < henchmen; ++i) {
            const PartyHenchman* henchman = PartyCliGetHenchman(m_partyId, i);
            ASSERT_TEXT(henchman, "henchman");
            PeAppendLine(&m_text, PT_TEXT_MEMBER_LINE, henchman->agentId,
                         CharCliAgentGetName(henchman->agentId), ++shown == total);
        }
        return m_text.Ptr();
    }
    // The first word of each of these messages is taken as the party id; a change in another
    // party, or a message without words, leaves the text valid.
    bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t) override {
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        for (uint32_t n : PE_TIP_MSGS)
            if (msgId == FRAME_MSG_GAME + n)
                return words && words[0] == m_partyId;
        return false;
    }
    // Uses the same table as IsStaleFor, so a message added there is both asked for and
    // recognised.
    void GetMessages(TArray<uint32_t>* msgIds) override {
        for (uint32_t n : PE_TIP_MSGS)
            msgIds->Add(FRAME_MSG_GAME + n);
    }

private:
    uint32_t m_partyId;
    TextBuffer m_text;
};

// PeMakeTip casts the record it is given back to this type, so the two must change together.
struct PeTipCreate {
    UiTipFactory factory;
    uint32_t partyId;
};

CUiTip* PeMakeTip(const void* record) {
    return new CPtPartyTip(static_cast<const PeTipCreate*>(record)->partyId);
}

// Can be run again at any time: it derives tip, count, form and layout from the current member
// count alone.
void PeRefresh(FrameId frameId, const PePartyEntry& entry) {
    const uint32_t count = PtUtilGetMemberCount(entry.partyId);
    const FrameId countText = FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_COUNT);
    // With fewer than two members the entry's name already says everything, so count and tooltip
    // both go.
    if (count < 2) {
        FrameClearTip(frameId);
        FrameShow(countText, false);
        FrameApplyForm(frameId, PE_FORM_WITHOUT_COUNT);
    } else {
        // An existing tip is kept, since it rebuilds its own text when the members change.
        if (!FrameHasTip(frameId)) {
            const PeTipCreate create{PeMakeTip, entry.partyId};
            FrameSetTip(frameId, 0, UiTipProc, &create, sizeof(create));
        }
        CtlTextSetText(countText,
                       TextEncodeFormat(PT_TEXT_MEMBER_COUNT, {TextNum(TEXT_PARAM_NUM1, count)}));
        FrameShow(countText, true);
        FrameApplyForm(frameId, PE_FORM_WITH_COUNT);
    }
    FrameRequestLayout(frameId);
}

// The player at index 0 stands for the leader. With no players left, player id 0 is sent.
void PeShowLeader(FrameId frameId, const PePartyEntry& entry) {
    const PartyPlayer* leader = PartyCliGetPlayer(entry.partyId, 0);
    FrameSendMsg(FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_NAME), AGENT_LABEL_MSG_SET_PLAYER,
                 leader ? leader->playerId : 0, 0);
}

// Only ever selects. A target that is no player or is not in this party changes nothing, so losing
// the target does not deselect the entry.
void PeCheckTarget(FrameId frameId, const PePartyEntry& entry, uint32_t agentId) {
    const uint32_t playerId = agentId ? AvCharGetPlayerId(agentId) : 0;
    if (playerId && PartyCliFindPlayer(entry.partyId, playerId, nullptr))
        PtEntry::NotifySelection(frameId, PeTypeOf(frameId), 1, entry.partyId);
}

void PeSelect(FrameId frameId, const PePartyEntry& entry, const PartySelection* selection) {
    if (!selection || selection->id != entry.partyId || selection->memberType != PeTypeOf(frameId))
        return;
    // The valid word is the new state: nonzero presses the highlight and sets the selected colour,
    // zero undoes both.
    FrameSendMsg(FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_SELECTION),
                 GM_CTL_SELECTION_MSG_PRESSED, selection->valid, 0);
    const uint32_t color = selection->valid ? PT_COLOR_SELECTED : PT_COLOR_NORMAL;
    // The colour goes by the address of a local, so the label has to read it during the call.
    FrameSendMsg(FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_NAME), AGENT_LABEL_MSG_SET_COLOR,
                 reinterpret_cast<uintptr_t>(&color), 0);
    CtlTextSetColor(FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_COUNT), color);
}

// Reacts to button 0 inside the entry. A party without players sends no click broadcast but is
// still reported as selected.
void PeOnMouseDown(FrameId frameId, const PePartyEntry& entry, const FrameMsgMouse& mouse) {
    if (mouse.button != 0 || !mouse.inside)
        return;
    if (const PartyPlayer* leader = PartyCliGetPlayer(entry.partyId, 0))
        FrameBroadcastWords(
            PT_UI_CLICK_PLAYER,
            {mouse.flags & FRAME_MOUSE_DOUBLE ? PE_CLICK_KIND_DOUBLE : PE_CLICK_KIND_SINGLE,
             leader->playerId});
    PtEntry::NotifySelection(frameId, PeTypeOf(frameId), 1, entry.partyId);
}

// Without a form entry (no form file): the highlight fills the entry, the
// count stands at the right, the name fills the rest.
void PeLayout(FrameId frameId, float width, float height) {
    // The space still free: each placement may take its share, so the order of the calls matters.
    float margins[4] = {0, 0, width, height};
    const FrameId selection = FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_SELECTION);
    if (!FrameHasFormControl(selection)) {
        // The highlight gets its own copy of the rectangle, so it takes no space from the count
        // and the name.
        float all[4] = {0, 0, width, height};
        FrameMarginsPlace(selection, 0x60, all, nullptr);
    }
    const FrameId count = FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_COUNT);
    // Goes before the name, which fills whatever width the count leaves. A hidden count takes
    // none.
    if (FrameIsShown(count) && !FrameHasFormControl(count))
        FrameMarginsPlace(count, FRAME_MARGINS_RIGHT | FRAME_MARGINS_TAKE_WIDTH, margins, nullptr);
    const FrameId name = FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_NAME);
    if (!FrameHasFormControl(name))
        FrameMarginsPlace(name, 0x60, margins, nullptr);
}

// Measures in the order PeLayout places, count first and then name. The highlight is left out
// because it follows the entry's size.
void PeCalcSize(FrameId frameId, const FrameMsgCalcSize& calc) {
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    const FrameId count = FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_COUNT);
    if (FrameIsShown(count))
        FrameMarginsMeasure(count, FRAME_MARGINS_RIGHT | FRAME_MARGINS_TAKE_WIDTH, margins, used,
                            nullptr);
    FrameMarginsMeasure(FrameGetChild(frameId, PT_PARTY_ENTRY_CHILD_NAME), 0x30, margins, used,
                        nullptr);
    calc.outSize[0] = used[0];
    calc.outSize[1] = used[1];
}

}  // namespace

// Messages that create or free the entry object, or that come for the class or the proc, are dealt
// with in the first switch; everything after it reads the object.
uint32_t PtPartyEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The party id travels as the create parameter's value itself, not behind a pointer.
            const auto partyId = uint32_t(PtEntry::CreateParam(p1));
            ASSERT_TEXT(partyId, "msg.createParam");
            PePartyEntry* entry = PtEntry::Make<PePartyEntry>(hdr);
            FrameSetMouseFlags(hdr->frameId, PtEntry::MOUSE_FLAGS, 0);
            entry->partyId = partyId;
            const FrameId frameId = hdr->frameId;
            FrameCreate(frameId, PE_NAME_STYLES, PT_PARTY_ENTRY_CHILD_NAME, GmAgentLabelProc, 0,
                        u"NameProf");
            const FrameId selection = FrameCreate(frameId, 0, PT_PARTY_ENTRY_CHILD_SELECTION,
                                                  GmCtlSelectionProc, 0, u"Selection");
            FrameSetLayer(selection, PE_SELECTION_LAYER);
            FrameCreate(frameId, PE_COUNT_STYLES, PT_PARTY_ENTRY_CHILD_COUNT, CtlTextProc, 0,
                        u"TxtCount");
            // The entry takes the clicks and shows the tooltip: its children
            // only draw.
            for (uint32_t code : {PT_PARTY_ENTRY_CHILD_NAME, PT_PARTY_ENTRY_CHILD_SELECTION,
                                  PT_PARTY_ENTRY_CHILD_COUNT})
                FrameSetMouseFlags(FrameGetChild(frameId, code), 0, ~0u);
            // These calls look the children up by code, so they have to follow the creation above.
            PeRefresh(frameId, *entry);
            PeShowLeader(frameId, *entry);
            // The message registered below reports later changes only, so the target that already
            // stands is checked once here.
            PeCheckTarget(frameId, *entry, AvSelectGetTarget());
            FrameRegisterMsg(frameId, FRAME_MSG_GAME + PT_UI_TARGET_CHANGED);
            PtRegisterPartyMsgs(frameId);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<PePartyEntry>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    const FrameId frameId = hdr->frameId;
    const PePartyEntry& entry = *PtEntry::Obj<PePartyEntry>(hdr);
    switch (hdr->msgId) {
        case PT_ENTRY_MSG_SELECT:
            PeSelect(frameId, entry, reinterpret_cast<const PartySelection*>(p1));
            return 0;
        case FRAME_MSG_GAME + PT_UI_TARGET_CHANGED: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (words)
                PeCheckTarget(frameId, entry, words[0]);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1))
                PeOnMouseDown(frameId, entry, *mouse);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_PLACED: {
            // The two placements trade places with the half of the screen the entry is in, so this
            // is worked out again whenever the frame is placed.
            const bool right = PtEntry::IsRightOfCentre(frameId);
            const float offset[2] = {0, 0};
            FrameSetTipPlacement(frameId, right ? PE_TIP_PLACEMENT_RIGHT : PE_TIP_PLACEMENT_LEFT,
                                 right ? PE_TIP_PLACEMENT_LEFT : PE_TIP_PLACEMENT_RIGHT, offset);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            PeLayout(frameId, layout->clientWidth, layout->clientHeight);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_CALC_SIZE:
            PeCalcSize(frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            return 0;  // the children's own notices stay here
        default:
            if (PtUtilIsPartyChangeMsg(hdr->msgId)) {
                const auto* words = reinterpret_cast<const uint32_t*>(p1);
                // Party changes reach the entries of other parties too; the first word tells whose
                // change it is.
                if (!words || words[0] != entry.partyId)
                    return 0;
                PeRefresh(frameId, entry);
                // The removed player may have been the one at index 0, so the name is set anew.
                // Other changes leave the name alone.
                if (hdr->msgId == FRAME_MSG_GAME + PARTY_UI_PLAYER_REMOVED)
                    PeShowLeader(frameId, entry);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}
