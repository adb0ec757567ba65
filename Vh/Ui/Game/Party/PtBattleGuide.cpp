// The battle guide (see PtBattleGuide.h).
#include "Vh/Ui/Game/Party/PtBattleGuide.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstObserve.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Shows the list of battles offered in a guild hall or outpost and sends the player's choice to
// the party client. CBattleGuideFrame fills the list with CBattleGuideRowFrame rows keyed by
// battle slot, and looks a battle up again through s_bgSource when it needs one instead of keeping
// pointers. Row clicks and control changes come back as notifications, which refresh the buttons
// in UpdateControls or lead to Enter; a tournament battle passes through a confirmation dialog and
// Confirmed first. When the battles change, the list is rebuilt and a confirmation whose battle is
// gone is closed.
constexpr uint32_t BG_SORT_CODES[] = {2, 3, 5, 4, 7, 6, 0, 1};  // by battle type
constexpr uint32_t BG_TYPE_HIDDEN_A = 8;                        // never listed
constexpr uint32_t BG_TYPE_HIDDEN_B = 9;
// Both ends are inclusive. Types 8 and 9 lie inside the range although Fill leaves them out of the
// list.
constexpr uint32_t BG_TYPE_DETAILS_FIRST = 6;  // types 6..10 have tournament details
constexpr uint32_t BG_TYPE_DETAILS_LAST = 10;

constexpr uint32_t BG_TEXT_CANCEL = 24;
constexpr uint32_t BG_TEXT_DETAILS = 63141;
constexpr uint32_t BG_TEXT_TITLE_GUILD_HALL = 61770;
constexpr uint32_t BG_TEXT_TITLE_OUTPOST = 61771;
constexpr uint32_t BG_TEXT_LABEL_GUILD_HALL = 59813;
constexpr uint32_t BG_TEXT_LABEL_OUTPOST = 59814;
constexpr uint32_t BG_TEXT_CONFIRM_GUILD_HALL = 63142;
constexpr uint32_t BG_TEXT_CONFIRM_OUTPOST = 63143;
constexpr uint32_t BG_TEXT_ENTER_NONE = 59780;
constexpr uint32_t BG_TEXT_ENTER = 59871;
constexpr uint32_t BG_TEXT_ENTER_NAMED = 63140;
constexpr uint32_t BG_TEXT_ENTER_TOURNAMENT = 59783;
constexpr uint32_t BG_TEXT_ENTER_TICKET = 59784;
constexpr uint32_t BG_TEXT_NONE = 100298;

constexpr uint32_t BG_BUTTON_STYLES = 0x40100;
constexpr uint32_t BG_NAME_STYLES = 0x2c100;
constexpr uint32_t BG_VIEW_STYLES = 0x20000;
constexpr uint32_t BG_LABEL_STYLES = 0x100;
constexpr uint32_t BG_ROW_PICTURE_STYLES = 0x300;
constexpr uint32_t BG_ROW_DESCRIPTION_STYLES = 0x300;
constexpr uint32_t BG_ROW_TITLE_STYLES = 0x80300;
constexpr int32_t BG_ROW_TITLE_TEXT_STYLE = 8;
constexpr int32_t BG_ROW_HIGHLIGHT_LAYER = -1;
constexpr float BG_BUTTON_MIN_WIDTH = 100.0f;
constexpr float BG_EDGE_GAP = 3.0f;
constexpr float BG_LABEL_GAP = 5.0f;

constexpr uint32_t BG_ICON_ART = 283989;
constexpr uint32_t BG_ICON_COUNT = 4;
constexpr float BG_ICON_SIZE = 64.0f;

// A row's texts and icon by battle type: title and description in a guild
// hall, then in a type-15 outpost (BG_TEXT_NONE: no row for that kind).
struct BgTypeRow {
    uint32_t type;
    uint32_t guildHall[2];
    uint32_t outpost[2];
    // An index into s_bgIconList, so it must stay below BG_ICON_COUNT; the row checks this before
    // it fetches the picture.
    uint32_t icon;
};
constexpr BgTypeRow BG_TYPE_ROWS[] = {
    {0, {59785, 59786}, {59787, 59788}, 1},  {1, {BG_TEXT_NONE, BG_TEXT_NONE}, {59892, 59893}, 0},
    {2, {59807, 59808}, {59811, 59812}, 0},  {3, {59805, 59806}, {59809, 59810}, 0},
    {4, {59791, 59792}, {59874, 59875}, 0},  {5, {59789, 59790}, {59872, 59873}, 0},
    {6, {59795, 59796}, {59801, 59802}, 2},  {7, {59797, 59798}, {59803, 59804}, 3},
    {10, {63135, 63136}, {63137, 63138}, 2},
};

enum BgPrivateMsg : uint32_t {
    BG_ROW_MSG_DESELECT = CTL_FRAME_LIST_ITEM_MSG_DESELECT,
    BG_ROW_MSG_SELECT = CTL_FRAME_LIST_ITEM_MSG_SELECT,
    BG_MSG_UNSORTED_TYPE = FRAME_MSG_EX + 40,  // p1 the type: logged once per guide
};
constexpr uint32_t BG_ROW_NOTIFY_SELECT = CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST;
// Reaches the guide wrapped in the list's CTL_FRAME_LIST_NOTIFY_ITEM, with this id in the inner
// notification.
constexpr uint32_t BG_ROW_NOTIFY_ACTIVATE = 9;
constexpr uint32_t BG_UI_BATTLES = FRAME_MSG_GAME + PARTY_UI_BATTLES;

// Shared by the rows but owned by PtBattleGuideProc, which creates it at class initialization and
// closes it at shutdown. A row leaves its picture unset while this is null.
HFrameImageList s_bgIconList = nullptr;

// ---------------------------------------------------------------------------
// The source of battles and tournaments

bool BgMissionTournament(uint32_t tournamentId, PtBattleTournament* out) {
    const MissionCliTournament* record = MissionCliTournamentGet(tournamentId);
    if (!record)
        return false;
    // The mission client keeps the record's leading byte values unnamed; the
    // first of them carries the ticket type.
    *out = {record->nameTextId, {record->values[0], record->values[1]}, record->bytes[0]};
    return true;
}

constexpr PtBattleGuideSource BG_PARTY_SOURCE = {PartyCliBattleEnum, PartyCliBattleGet,
                                                 BgMissionTournament};
// A copy of the source in use. Its functions may be null: a missing get or tournament acts as
// nothing found, and a missing enumerate as an empty list.
PtBattleGuideSource s_bgSource = BG_PARTY_SOURCE;

const PartyBattle* BgBattle(uint32_t battleId) {
    return s_bgSource.get ? s_bgSource.get(battleId) : nullptr;
}

bool BgTournament(uint32_t tournamentId, PtBattleTournament* out) {
    *out = {};
    // The output is zeroed before the lookup, so a failure leaves a name id of 0. Enter relies on
    // this to fall back to BG_TEXT_NONE.
    return s_bgSource.tournament && s_bgSource.tournament(tournamentId, out);
}

const BgTypeRow* BgRowOf(uint32_t type) {
    // Types 8 and 9 and those above 10 have no entry and give null, so the result must be checked
    // before use.
    for (const BgTypeRow& row : BG_TYPE_ROWS)
        if (row.type == type)
            return &row;
    return nullptr;
}

FrameId BgGuideOf(FrameId frame) {
    // The walk starts at the parent and climbs through the list and its view until it meets the
    // guide's class. Outside a guide it runs out of parents and gives 0.
    for (FrameId f = FrameGetParent(frame); f; f = FrameGetParent(f))
        if (FrameHasClass(f, PtBattleGuideProc))
            return f;
    return 0;
}

// Battles in ascending sort code; a row belongs after every row of its own
// code, so an added row goes in front of them.
uint32_t BgSort(FrameId a, FrameId b) {
    // A row's child code is its battle's slot, so the type is read from the source. A result of 1
    // puts a after b: type 0 against type 2 compares codes 2 and 5 and gives 0, while two rows of
    // type 2 compare 5 with 5 and give 1.
    const PartyBattle* lhs = BgBattle(FrameGetChildCode(a));
    const PartyBattle* rhs = BgBattle(FrameGetChildCode(b));
    // The list is refilled whenever the battles change.
    if (!lhs || !rhs)
        return 0;
    uint32_t codes[2] = {0, 0};
    const uint32_t types[2] = {lhs->type, rhs->type};
    // A type without a code keeps 0, the same as type 6, so it sorts among the first rows. The
    // guide is told because it remembers which types it has already logged.
    for (uint32_t i = 0; i < 2; ++i)
        if (!PtBattleTypeSortCode(types[i], &codes[i]))
            if (const FrameId guide = BgGuideOf(a))
                FrameSendMsg(guide, BG_MSG_UNSORTED_TYPE, types[i], 0);
    return codes[0] >= codes[1] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// A battle's row

struct BgRowCreate {
    uint32_t battleId;
    uint32_t guildHall;
};

// The row's title and description; false when the battle type has no row
// for the outpost kind (both texts empty then).
uint32_t BgRowTexts(const PartyBattle& battle, bool guildHall, TextBuffer* title,
                    TextBuffer* description) {
    const BgTypeRow* row = BgRowOf(battle.type);
    // Two cases end in the fallback below: a type absent from BG_TYPE_ROWS has no ids at all, and
    // one such as type 1 in a guild hall has an entry marked BG_TEXT_NONE.
    const uint32_t* ids = row ? (guildHall ? row->guildHall : row->outpost) : nullptr;
    if (!ids || ids[0] == BG_TEXT_NONE) {
        TextEncodeIdBuf(title, BG_TEXT_NONE);
        TextEncodeIdBuf(description, BG_TEXT_NONE);
        return 0;
    }
    const TextParam name = TextStr(TEXT_PARAM_STR1, battle.name);
    switch (battle.type) {
        case 2:
            TextEncodeFormatBuf(title, ids[0], {name});
            TextEncodeFormatBuf(description, ids[1], {name});
            break;
        case 4:
            TextEncodeFormatBuf(title, ids[0], {name});
            TextEncodeFormatBuf(description, ids[1],
                                {name, TextNum(TEXT_PARAM_NUM1, battle.value)});
            break;
        case PT_BATTLE_TYPE_TOURNAMENT_JOIN:
        case PT_BATTLE_TYPE_TOURNAMENT: {
            PtBattleTournament tournament{};
            // An unknown tournament still gets its title, formatted with the BG_TEXT_NONE text as
            // name; its counts and ticket type are then the zeros BgTournament left.
            const bool known = BgTournament(battle.tournamentId, &tournament);
            TextBuffer tournamentName;
            TextEncodeIdBuf(&tournamentName, known ? tournament.nameTextId : BG_TEXT_NONE);
            TextEncodeFormatBuf(title, ids[0],
                                {TextCoded(TEXT_PARAM_CODED1, tournamentName.Ptr())});
            // This type's description takes no parameters, so the ticket text and the counts are
            // needed only for the other tournament type.
            if (battle.type == PT_BATTLE_TYPE_TOURNAMENT) {
                TextEncodeIdBuf(description, ids[1]);
                break;
            }
            TextBuffer ticket;
            TextEncodeIdBuf(&ticket, ConstTournamentGetTicketTextId(tournament.ticketType));
            TextEncodeFormatBuf(description, ids[1],
                                {TextNum(TEXT_PARAM_NUM1, tournament.counts[0]),
                                 TextCoded(TEXT_PARAM_CODED1, ticket.Ptr()),
                                 TextNum(TEXT_PARAM_NUM1 + 1, tournament.counts[1])});
            break;
        }
        default:
            TextEncodeIdBuf(title, ids[0]);
            TextEncodeIdBuf(description, ids[1]);
            break;
    }
    return 1;
}

float BgHalfFont(FrameId frame) {
    // Half the line height is rounded up: a font height of 13 gives 6.5 and so 7. Rows use it both
    // as margin and as the gap between their parts.
    return std::ceil(FrameTextGetFont(frame, FRAME_TEXT_STYLE_DEFAULT).height / 2);
}

float BgMeasure(FrameId frame, float width, float* height) {
    float size[2] = {width, 0};
    // A missing or hidden frame measures 0 by 0, so a layout can add up sizes without checking
    // each child first.
    if (frame && FrameIsShown(frame)) {
        const float available[2] = {width, 0};
        FrameCalcSize(frame, available, size);
    } else {
        size[0] = size[1] = 0;
    }
    if (height)
        *height = size[1];
    return size[0];
}

void BgPlace(FrameId frame, float x, float y, float w, float h) {
    if (!frame)
        return;
    const float at[2] = {x, y};
    // Negative sizes are clamped, because a narrow client area can leave less than nothing for the
    // text: a width of 60 with the text starting at 78 gives -18, which is placed as 0.
    const float size[2] = {std::max(0.0f, w), std::max(0.0f, h)};
    FrameSetRect(frame, at, size);
}

class CBattleGuideRowFrame : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        // Without an instance behind the header there is no row to act for, so the message is left
        // to the shared instance procedure.
        if (!hdr->param || !*hdr->param)
            return false;
        if (hdr->msgId != BG_ROW_MSG_DESELECT && hdr->msgId != BG_ROW_MSG_SELECT)
            return false;
        // The row keeps no selected flag of its own. The list sends the select and deselect
        // messages, and the highlight child is what holds and shows the state.
        if (const FrameId highlight = FrameGetChild(hdr->frameId, PT_BATTLE_ROW_CHILD_HIGHLIGHT))
            FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, hdr->msgId == BG_ROW_MSG_SELECT,
                         0);
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t p1) override {
        // p1 points at a slot that holds the pointer given to CtlFrameListAddItem, hence the two
        // steps. That data is a local of Fill, so it may be read only during creation, and the
        // battle id is copied.
        const auto* create =
            p1 ? reinterpret_cast<const BgRowCreate*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(create, "m_battleId");
        if (!create)
            return;
        m_battleId = create->battleId;
        const FrameId self = m_frameId;
        const FrameId picture = FrameCreate(self, BG_ROW_PICTURE_STYLES, PT_BATTLE_ROW_CHILD_ICON,
                                            CtlImgProc, 0, nullptr);
        if (const FrameId highlight =
                FrameCreate(self, 0, PT_BATTLE_ROW_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr))
            FrameSetLayer(highlight, BG_ROW_HIGHLIGHT_LAYER);
        const FrameId description =
            FrameCreate(self, BG_ROW_DESCRIPTION_STYLES, PT_BATTLE_ROW_CHILD_DESCRIPTION,
                        CtlTextMlProc, 0, nullptr);
        const FrameId title = FrameCreate(self, BG_ROW_TITLE_STYLES, PT_BATTLE_ROW_CHILD_TITLE,
                                          CtlTextMlProc, 0, nullptr);
        // Creating children runs their procedures, and the row may be gone afterwards. The saved
        // frame id can be checked without touching the object.
        if (!FrameIsValid(self))
            return;
        // The children cover the row, so their mouse flags are taken away; presses and focus then
        // reach the row, whose handlers select it and light the highlight.
        for (FrameId child = FrameGetFirstChild(self); child; child = FrameGetNextSibling(child))
            FrameSetMouseFlags(child, 0, ~0u);
        const PartyBattle* battle = BgBattle(m_battleId);
        ASSERT_TEXT(battle, "partyBattle");
        if (!battle)
            return;
        TextBuffer titleText, descriptionText;
        BgRowTexts(*battle, create->guildHall != 0, &titleText, &descriptionText);
        if (title) {
            FrameSetTextStyle(title, BG_ROW_TITLE_TEXT_STYLE);
            CtlTextMlSetText(title, titleText.Ptr());
        }
        if (description)
            CtlTextMlSetText(description, descriptionText.Ptr());
        const BgTypeRow* row = BgRowOf(battle->type);
        const uint32_t icon = row ? row->icon : 0;
        ASSERT_TEXT(icon < BG_ICON_COUNT, "ICON_INDICES != imageIndex");
        if (picture && s_bgIconList && icon < BG_ICON_COUNT) {
            Coord2f texDims{}, texPos{};
            if (const HGrMaterial material =
                    FrameImageListGetImage(s_bgIconList, icon, &texDims, &texPos)) {
                const CtlImgImage image{material,
                                        {texDims.x, texDims.y},
                                        {texPos.x, texPos.y},
                                        {BG_ICON_SIZE, BG_ICON_SIZE}};
                FrameSendMsg(picture, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
                // The handle from the image list is this code's to close, and that happens only
                // after the picture has been sent the image.
                HandleClose(HandleFrom(material));
            }
        }
    }
    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0)
            return;
        // The frame id is copied because handling the selection may destroy the row and its
        // object. Selecting comes first, so when a double click then activates, Enter finds this
        // battle as the selected one.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, BG_ROW_NOTIFY_SELECT, 0, 0);
        if (FrameIsValid(self) && (mouse->flags & FRAME_MOUSE_DOUBLE))
            FrameNotifyParent(self, BG_ROW_NOTIFY_ACTIVATE, 0, 0);
    }
    void OnFrameMouseFocus(uintptr_t p1) override {
        if (const FrameId highlight = FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_HIGHLIGHT))
            FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        const float top = layout->clientHeight;
        const float h = BgHalfFont(m_frameId);
        BgPlace(FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_HIGHLIGHT), 0, 0, w, top);
        const FrameId picture = FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_ICON);
        float pictureH = 0;
        const float pictureW = BgMeasure(picture, 0, &pictureH);
        // Heights count up from the bottom edge, so subtracting from the top moves down. With h 7,
        // a row 90 high and a picture of 64 by 64, the picture lands at x 7, y 19 and the text
        // column starts at x 78.
        BgPlace(picture, h, top - h - pictureH, pictureW, pictureH);
        const float textX = h + pictureW + h;
        const float textW = w - textX;
        const FrameId title = FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_TITLE);
        float titleH = 0;
        // The title is measured at the real text width first, since its wrapped height decides
        // where the description goes.
        BgMeasure(title, textW, &titleH);
        BgPlace(title, textX, top - h - titleH, textW, titleH);
        const FrameId description = FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_DESCRIPTION);
        float descriptionH = 0;
        BgMeasure(description, textW, &descriptionH);
        BgPlace(description, textX, top - h - titleH - h - descriptionH, textW, descriptionH);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        const float h = BgHalfFont(m_frameId);
        float pictureH = 0, titleH = 0, descriptionH = 0;
        const float pictureW =
            BgMeasure(FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_ICON), 0, &pictureH);
        // This must stay equal to the text width in OnFrameLayout; otherwise the texts would wrap
        // differently there and no longer fit the height reported here.
        const float textW = calc->availableWidth - (h + pictureW + h);
        BgMeasure(FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_TITLE), textW, &titleH);
        BgMeasure(FrameGetChild(m_frameId, PT_BATTLE_ROW_CHILD_DESCRIPTION), textW, &descriptionH);
        calc->outSize[0] = calc->availableWidth;
        // The taller of the picture and the text column decides. With h 7, a picture of 64, a
        // title of 16 and a description of 40 the row is 14 + max(64, 63) = 78 high.
        calc->outSize[1] = 2 * h + std::max(pictureH, titleH + h + descriptionH);
    }

    uint32_t m_battleId = 0;
};

// ---------------------------------------------------------------------------
// The guide

class CBattleGuideFrame : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t) override;
    void OnFrameClose(uintptr_t p2) override {
        auto* breakClose = reinterpret_cast<uint32_t*>(p2);
        ASSERT_TEXT(breakClose, "breakClose");
        // Zero here lets the close go on. The party client is told on this path too, just as the
        // Cancel button tells it before destroying the frame.
        if (breakClose)
            *breakClose = 0;
        PartyCliBattleLeave();
    }
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId List() const {
        // The list is the page inside the view and not a direct child, so it is reached through
        // the view; the result is 0 while there is no view.
        const FrameId view = Child(PT_BATTLE_CHILD_LIST);
        return view ? CtlViewGetPage(view) : 0;
    }
    const PartyBattle* Selected() const {
        // Null when nothing is selected, and also when the selected slot no longer has a battle.
        // The pointer belongs to the source, so it should be fetched again after anything that can
        // change the battles.
        uint32_t battleId = 0;
        const FrameId list = List();
        if (!list || !CtlFrameListGetSelection(list, &battleId))
            return nullptr;
        return BgBattle(battleId);
    }
    // The outpost kind's stored name; null without the game UI context (a
    // guide torn down with the interface, or one of a bare game view).
    TArray<char16_t>* StoredName() const {
        if (!GmContextExists())
            return nullptr;
        GmContext* context = GmContextGet();
        return m_guildHall ? &context->battleNameGuildHall : &context->battleNameOutpost;
    }
    bool NameEmpty() const {
        // A missing name box counts as empty, which keeps Enter disabled for the battle type that
        // needs a name.
        const FrameId name = Child(PT_BATTLE_CHILD_NAME);
        return !name || CtlEditGetTextLength(name) == 0;
    }

    void Fill();
    void UpdateControls();
    void Enter();
    void Confirmed(uint32_t tournamentId);
    void BattlesChanged();

    // Decided once in OnFrameCreate. It picks the title, the row texts, the name's length limit
    // and which stored name is used.
    bool m_guildHall = false;
    bool m_elsewhere = false;
    TArray<uint32_t> m_loggedTypes;
};

void CBattleGuideFrame::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    const ConstMission* mission = PtGetMissionRow();
    const uint32_t type = mission ? mission->kind[1] : 0;
    m_guildHall = type == PT_BATTLE_MISSION_TYPE_GUILD_HALL;
    if ((!m_guildHall && type != PT_BATTLE_MISSION_TYPE_OUTPOST) ||
        MissionCliGetMap() != MISSION_MAP_OUTPOST) {
        // The map changed between the request to open and the open.
        LogMsg(LOG_ERROR, "Battle guide opened outside a battle outpost (mission type %u, map %u)",
               type, MissionCliGetMap());
        // The frame is still being created, so it is only marked here and gets no children;
        // OnOwnMessage destroys it when FRAME_MSG_POST_CREATE arrives.
        m_elsewhere = true;
        return;
    }
    const struct {
        uint32_t code;
        uint32_t text;
    } buttons[] = {{PT_BATTLE_CHILD_ENTER, BG_TEXT_ENTER_NONE},
                   {PT_BATTLE_CHILD_CANCEL, BG_TEXT_CANCEL},
                   {PT_BATTLE_CHILD_DETAILS, BG_TEXT_DETAILS}};
    for (const auto& button : buttons)
        if (const FrameId frame =
                FrameCreate(self, BG_BUTTON_STYLES, button.code, UiCtlBtnProc, 0, nullptr))
            CtlBtnSetText(frame, TextEncodeId(button.text));
    if (const FrameId name =
            FrameCreate(self, BG_NAME_STYLES, PT_BATTLE_CHILD_NAME, UiCtlEditProc, 0, nullptr))
        FrameSendMsg(name, CTL_EDIT_MSG_SET_MAX_CHARS,
                     m_guildHall ? PT_BATTLE_NAME_CHARS_GUILD_HALL : PT_BATTLE_NAME_CHARS_OUTPOST,
                     0);
    const CtlViewChild page{0, CtlFrameListProc, 0};
    if (const FrameId view = FrameCreate(self, BG_VIEW_STYLES, PT_BATTLE_CHILD_LIST, UiCtlViewProc,
                                         reinterpret_cast<uintptr_t>(&page), nullptr)) {
        FramePushClass(view, UiCtlBackgroundProc, 0);
        // The view creates the list as its page, so it is fetched back from there. The selection
        // class and the sort procedure must be in place before Fill adds the first row.
        if (const FrameId list = CtlViewGetPage(view)) {
            FramePushClass(list, CtlFrameListSelectProc, 0);
            CtlFrameListSetSortProc(list, BgSort);
        }
    }
    FrameCreate(self, BG_LABEL_STYLES, PT_BATTLE_CHILD_LABEL, CtlTextProc,
                reinterpret_cast<uintptr_t>(
                    TextEncodeId(m_guildHall ? BG_TEXT_LABEL_GUILD_HALL : BG_TEXT_LABEL_OUTPOST)),
                nullptr);
    if (!FrameIsValid(self))
        return;
    Fill();
    const TArray<char16_t>* stored = StoredName();
    // The stored array counts its terminator, so even an empty name has one element. The save in
    // OnFrameNotify keeps this rule.
    ASSERT_TEXT(!stored || stored->Count(), "nameStorage->Ptr()");
    if (const FrameId name = Child(PT_BATTLE_CHILD_NAME); name && stored && stored->Count())
        CtlEditSetText(name, stored->Ptr());
    // The type is remembered, not the slot: the first listed row of that type is selected, which
    // may be a different battle from the one selected last time.
    const uint32_t lastType =
        GmContextExists() ? GmContextGet()->partyBattleSelection : PT_BATTLE_TYPE_NONE;
    if (const FrameId list = List())
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextSibling(row))
            if (const PartyBattle* battle = BgBattle(FrameGetChildCode(row));
                battle && battle->type == lastType) {
                CtlFrameListSelectItem(list, FrameGetChildCode(row));
                break;
            }
    FrameSetTitle(self,
                  TextEncodeId(m_guildHall ? BG_TEXT_TITLE_GUILD_HALL : BG_TEXT_TITLE_OUTPOST));
    // Runs after the stored name and the selection are in place, since both decide whether Enter
    // is enabled.
    UpdateControls();
    // Registered last, so a change of battles meets a guide whose rows and controls are complete.
    FrameRegisterMsg(self, BG_UI_BATTLES);
}

void CBattleGuideFrame::Fill() {
    const FrameId list = List();
    if (!list)
        return;
    // Clearing the list drops the selection, so it is saved by slot and restored only if that slot
    // is listed again. Otherwise nothing is selected, and the callers bring the controls in line
    // with UpdateControls.
    uint32_t selected = 0;
    const bool hadSelection = CtlFrameListGetSelection(list, &selected);
    CtlFrameListClear(list);
    // The walk starts at 0, the source advances the cursor and a null battle ends it.
    uint32_t cursor = 0;
    while (const PartyBattle* battle =
               s_bgSource.enumerate ? s_bgSource.enumerate(&cursor) : nullptr) {
        if (battle->type == BG_TYPE_HIDDEN_A || battle->type == BG_TYPE_HIDDEN_B)
            continue;
        const BgRowCreate create{battle->slot, m_guildHall};
        // The slot becomes the row's child code, which BgSort and Selected later hand to BgBattle
        // as the battle id. Any other code here would break sorting and selection alike.
        CtlFrameListAddItem(list, 0, battle->slot, PtBattleGuideRowProc,
                            reinterpret_cast<uintptr_t>(&create));
    }
    if (hadSelection && CtlFrameListGetItemFrameId(list, selected))
        CtlFrameListSelectItem(list, selected);
}

void CBattleGuideFrame::UpdateControls() {
    // Text, enabled state and visibility are all worked out afresh from the selection and the name
    // box, so this can be called after any change. Without a selection Enter is disabled and shows
    // its neutral text.
    const PartyBattle* battle = Selected();
    uint32_t text = BG_TEXT_ENTER_NONE;
    bool enabled = false;
    if (battle) {
        switch (battle->type) {
            case 0:
            case 1:
            case 2:
            case 4:
                text = BG_TEXT_ENTER;
                enabled = true;
                break;
            case PT_BATTLE_TYPE_NAMED:
                text = BG_TEXT_ENTER_NAMED;
                // This type depends on typed text. The box's change notification calls this method
                // again, so the first character enables the button and deleting the last one
                // disables it.
                enabled = !NameEmpty();
                break;
            case 5:
                text = BG_TEXT_ENTER_NAMED;
                enabled = true;
                break;
            case PT_BATTLE_TYPE_TOURNAMENT_JOIN:
                text = BG_TEXT_ENTER_TOURNAMENT;
                enabled = true;
                break;
            case PT_BATTLE_TYPE_TOURNAMENT: {
                PtBattleTournament tournament{};
                text = BG_TEXT_ENTER_TICKET;
                // Only a known tournament with the blocked ticket type disables the button; when
                // the tournament cannot be found, Enter stays available.
                enabled = !BgTournament(battle->tournamentId, &tournament) ||
                          tournament.ticketType != PT_BATTLE_TICKET_BLOCKED;
                break;
            }
            case PT_BATTLE_TYPE_UNSORTED:
                text = BG_TEXT_ENTER_TOURNAMENT;
                // The enabled flag stays false, so this type shows the tournament text but cannot
                // be entered.
                break;
            default:
                break;
        }
    }
    if (const FrameId enter = Child(PT_BATTLE_CHILD_ENTER)) {
        CtlBtnSetText(enter, TextEncodeId(text));
        FrameEnable(enter, enabled);
    }
    const uint32_t type = battle ? battle->type : PT_BATTLE_TYPE_NONE;
    FrameShowOptional(Child(PT_BATTLE_CHILD_DETAILS),
                      type >= BG_TYPE_DETAILS_FIRST && type <= BG_TYPE_DETAILS_LAST);
    const bool named = type == PT_BATTLE_TYPE_NAMED;
    FrameShowOptional(Child(PT_BATTLE_CHILD_NAME), named);
    FrameShowOptional(Child(PT_BATTLE_CHILD_LABEL), named);
    // Showing or hiding the name row changes the height left for the list, so the children have to
    // be placed again.
    FrameRequestLayout(m_frameId);
}

void CBattleGuideFrame::Enter() {
    const FrameId enter = Child(PT_BATTLE_CHILD_ENTER);
    // The enter notification of the name box and a double click on a row lead here as well, so the
    // button's enabled state is the common gate for all three ways in.
    if (!enter || !FrameIsEnabled(enter))
        return;
    const PartyBattle* battle = Selected();
    if (!battle)
        return;
    const FrameId self = m_frameId;
    if (battle->type == PT_BATTLE_TYPE_TOURNAMENT) {
        PtBattleTournament tournament{};
        BgTournament(battle->tournamentId, &tournament);
        TextBuffer name;
        TextEncodeIdBuf(&name, tournament.nameTextId ? tournament.nameTextId : BG_TEXT_NONE);
        PtCreateMsgDialog(
            self, PT_BATTLE_CHILD_CONFIRM,
            TextEncodeFormat(m_guildHall ? BG_TEXT_CONFIRM_GUILD_HALL : BG_TEXT_CONFIRM_OUTPOST,
                             {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
        // The dialog carries the tournament id and not the slot, so Confirmed can find the battle
        // again even if the list was refilled while the dialog was open.
        if (const FrameId confirm = Child(PT_BATTLE_CHILD_CONFIRM))
            FrameSetUserData(confirm, battle->tournamentId);
        return;
    }
    // Sized for the guild hall limit plus the terminator, and zeroed, so battle types that take no
    // name send an empty one.
    char16_t name[PT_BATTLE_NAME_CHARS_GUILD_HALL + 1] = {};
    if (battle->type == PT_BATTLE_TYPE_NAMED)
        if (const FrameId box = Child(PT_BATTLE_CHILD_NAME))
            CtlEditGetText(box, name, uint32_t(std::size(name)));
    PartyCliBattleChoose(battle->slot, name);
    // Destroying the guide also brings the destroy notifications of the name box and the list,
    // where OnFrameNotify stores the typed name and the selected type.
    FrameDestroy(self);
}

void CBattleGuideFrame::Confirmed(uint32_t tournamentId) {
    // The slot is looked up at the moment of confirming. Id and type must both match, because
    // PT_BATTLE_TYPE_TOURNAMENT_JOIN battles use a tournament id too and must not be chosen here.
    uint32_t cursor = 0;
    const PartyBattle* found = nullptr;
    while (const PartyBattle* battle =
               s_bgSource.enumerate ? s_bgSource.enumerate(&cursor) : nullptr)
        if (battle->tournamentId == tournamentId && battle->type == PT_BATTLE_TYPE_TOURNAMENT) {
            found = battle;
            break;
        }
    // The confirmation goes with its battle (BattlesChanged).
    ASSERT_TEXT(found, "battleId");
    if (!found)
        return;
    PartyCliBattleChoose(found->slot, u"");
    FrameDestroy(m_frameId);
}

void CBattleGuideFrame::BattlesChanged() {
    // Fill has to come first, since UpdateControls reads the selection that Fill restores or
    // loses.
    Fill();
    UpdateControls();
    const FrameId confirm = Child(PT_BATTLE_CHILD_CONFIRM);
    if (!confirm)
        return;
    // An open confirmation stays while a battle of its tournament still exists, whatever its slot.
    // Once none is left the dialog is destroyed, so it cannot confirm a battle that is gone.
    const auto tournamentId = uint32_t(FrameGetUserData(confirm));
    uint32_t cursor = 0;
    while (const PartyBattle* battle =
               s_bgSource.enumerate ? s_bgSource.enumerate(&cursor) : nullptr)
        if (battle->tournamentId == tournamentId && battle->type == PT_BATTLE_TYPE_TOURNAMENT)
            return;
    FrameDestroy(confirm);
}

void CBattleGuideFrame::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    const uint32_t id = notify->notifyId;
    switch (notify->childCode) {
        case PT_BATTLE_CHILD_ENTER:
            if (id == CTLBTN_NOTIFY_CLICKED)
                Enter();
            return;
        case PT_BATTLE_CHILD_CANCEL:
            if (id == CTLBTN_NOTIFY_CLICKED) {
                PartyCliBattleLeave();
                FrameDestroy(m_frameId);
            }
            return;
        case PT_BATTLE_CHILD_DETAILS:
            if (id == CTLBTN_NOTIFY_CLICKED)
                if (const PartyBattle* battle = Selected()) {
                    // Receivers get the address of this local, so the id can be read only while
                    // the broadcast runs and has to be copied to be kept.
                    const uint32_t tournamentId = battle->tournamentId;
                    FrameBroadcastMsg(PT_BATTLE_UI_AUTO_TOURN_OPEN,
                                      reinterpret_cast<uintptr_t>(&tournamentId), 0);
                }
            return;
        case PT_BATTLE_CHILD_CONFIRM:
            // Only this button confirms; any other notification of the dialog leaves the battle
            // unchosen and the guide open.
            if (id == DLG_MSG_NOTIFY_BTN_6)
                Confirmed(uint32_t(FrameGetUserData(notify->childFrameId)));
            return;
        case PT_BATTLE_CHILD_NAME:
            if (id == CTL_EDIT_NOTIFY_CHANGED) {
                UpdateControls();
            } else if (id == CTL_EDIT_NOTIFY_ENTER) {
                Enter();
            } else if (id == FRAME_NOTIFY_DESTROY) {
                TArray<char16_t>* stored = StoredName();
                const FrameId box = notify->childFrameId;
                if (!stored || !box)
                    return;
                // The length leaves out the terminator, so one element is added: a name of 5
                // characters is stored as 6, and an empty one as a single zero.
                const uint32_t length = CtlEditGetTextLength(box);
                stored->SetCount(length + 1);
                CtlEditGetText(box, stored->Ptr(), length + 1);
                (*stored)[length] = 0;
            }
            return;
        case PT_BATTLE_CHILD_LIST:
            if (id == CTL_FRAME_LIST_NOTIFY_DESELECTED || id == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                UpdateControls();
            } else if (id == CTL_FRAME_LIST_NOTIFY_ITEM) {
                // The list passes on its rows' own notifications in this wrapper, so the inner id
                // tells an activation from the others.
                const auto* inner = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
                if (inner && inner->notifyId == BG_ROW_NOTIFY_ACTIVATE)
                    Enter();
            } else if (id == FRAME_NOTIFY_DESTROY) {
                // Kept for the next guide, whose OnFrameCreate looks for a row of this type;
                // without a selection PT_BATTLE_TYPE_NONE is stored.
                const PartyBattle* battle = Selected();
                if (GmContextExists())
                    GmContextGet()->partyBattleSelection =
                        battle ? battle->type : PT_BATTLE_TYPE_NONE;
            }
            return;
        default:
            return;
    }
}

// The buttons 1, 0 and 2 from the right along the bottom; above them the
// name row while it is shown; the list fills the rest.
void CBattleGuideFrame::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout->clientWidth;
    float right = w;
    float buttonsH = 0;
    for (const uint32_t code :
         {PT_BATTLE_CHILD_CANCEL, PT_BATTLE_CHILD_ENTER, PT_BATTLE_CHILD_DETAILS}) {
        const FrameId button = Child(code);
        // A hidden button is skipped and leaves no gap. In a width of 400, Cancel with a natural
        // width of 80 is widened to 100 and placed at 300, then Enter with 120 goes to 180.
        if (!button || !FrameIsShown(button))
            continue;
        float size[2] = {0, 0};
        FrameCalcNaturalSize(button, size);
        const float bw = std::max(size[0], BG_BUTTON_MIN_WIDTH);
        BgPlace(button, right - bw, 0, bw, size[1]);
        right -= bw;
        buttonsH = std::max(buttonsH, size[1]);
    }
    // The lower edge of whatever comes next. Buttons 24 high put it at 27, and a name row 20 high
    // then moves it to 27 + 20 + 3 = 50, where the list begins.
    float bottom = buttonsH + BG_EDGE_GAP;
    const FrameId name = Child(PT_BATTLE_CHILD_NAME);
    const FrameId label = Child(PT_BATTLE_CHILD_LABEL);
    if (name && FrameIsShown(name)) {
        float labelSize[2] = {0, 0};
        if (label)
            FrameCalcNaturalSize(label, labelSize);
        float nameH = 0;
        // The label takes its natural width and the box the rest: in a width of 400 a label of 60
        // leaves 400 - 60 - 5 = 335. Both get the height of the taller one, so they line up.
        BgMeasure(name, w - labelSize[0] - BG_LABEL_GAP, &nameH);
        const float rowH = std::max(labelSize[1], nameH);
        BgPlace(label, 0, bottom, labelSize[0], rowH);
        BgPlace(name, labelSize[0] + BG_LABEL_GAP, bottom, w - labelSize[0] - BG_LABEL_GAP, rowH);
        bottom += rowH + BG_EDGE_GAP;
    }
    BgPlace(Child(PT_BATTLE_CHILD_LIST), 0, bottom, w, layout->clientHeight - bottom);
}

bool CBattleGuideFrame::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t,
                                     uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* guide = Ptr<CBattleGuideFrame>(*hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_POST_CREATE:
            // A guide opened in the right place returns false, so the message still gets its
            // normal handling; only a marked one is destroyed.
            if (!guide->m_elsewhere)
                return false;
            FrameDestroy(hdr->frameId);
            break;
        case BG_UI_BATTLES:
            guide->BattlesChanged();
            break;
        case BG_MSG_UNSORTED_TYPE: {
            const auto type = uint32_t(p1);
            // Sorting compares the same row several times, so without this check one type would
            // fill the log.
            if (std::find(guide->m_loggedTypes.begin(), guide->m_loggedTypes.end(), type) !=
                guide->m_loggedTypes.end())
                break;
            guide->m_loggedTypes.Add(type);
            LogMsg(LOG_ERROR,
                   "Battle type %u is not being handled by "
                   "CBattleGuideFrame::BattleTypeToSortCodeLut()!",
                   type);
            break;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

}  // namespace

bool PtBattleTypeSortCode(uint32_t type, uint32_t* code) {
    // Type 4 gives 7 and type 6 gives 0. The code is written on failure too, as 0, so a caller
    // that ignores the result still has a defined value to sort by.
    const bool known = type < std::size(BG_SORT_CODES);
    *code = known ? BG_SORT_CODES[type] : 0;
    return known;
}

void PtBattleGuideSetSource(const PtBattleGuideSource* source) {
    // The struct is copied, so the caller's own need not outlive the call, and null brings back
    // the party client. A guide already open is not refilled here; its rows follow at the next
    // change of battles.
    s_bgSource = source ? *source : BG_PARTY_SOURCE;
}

uint32_t PtBattleGuideRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBattleGuideRowFrame>(hdr, p1, p2);
}

uint32_t PtBattleGuideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_bgIconList, "!sm_iconImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(BG_ICON_ART, path);
            // A sheet of 128 by 128 has room for four icons of 64 by 64, which matches
            // BG_ICON_COUNT and the indices 0 to 3 in BG_TYPE_ROWS.
            s_bgIconList = FrameImageListCreateFromArt(19, 7, 18, Coord2u{64, 64},
                                                       Coord2u{128, 128}, path, BG_ICON_COUNT);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_bgIconList)
                HandleClose(HandleFrom(s_bgIconList));
            // Null lets a later initialization pass its assertion and keeps rows from using the
            // closed list.
            s_bgIconList = nullptr;
            return 0;
        default:
            return UiCtlInstanceProc<CBattleGuideFrame>(hdr, p1, p2);
    }
}
