// The faction page of the attributes window. See
// Vh/Ui/Game/Attributes/Attributes.h.
#include "Vh/Ui/Game/Attributes/Attributes.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>

namespace {

// Shows one row for each faction, with a name, an icon, a tip and a bar of available points
// against the most that can be held. The page procedure builds a list inside a view, adds the rows
// and lets AfacChooseRows decide which are visible and which carry the first and last flags. Those
// flags reach a row as a message and control its top gap and its divider. Each row listens for
// stat and faction messages itself and refreshes its own bar, so the page only reacts when the set
// of visible rows may change.
constexpr uint32_t AFAC_VIEW_STYLES = 0x20080;
constexpr uint32_t AFAC_CHILD_STYLES = 0x300;
constexpr uint32_t AFAC_NAME_STYLES = 0x80300;
constexpr uint32_t AFAC_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t AFAC_BAR_SKIN = 6;
constexpr uint32_t AFAC_TEXT_BAR = 31262;
constexpr uint32_t AFAC_TEXT_NONE = 3;
constexpr uint32_t AFAC_ICON_TEXTURE_FLAGS = 32;
constexpr float AFAC_GAP = 6;
constexpr float AFAC_ICON = 32;

// One faction's fixed data. Its position in AFAC_ROWS is the faction number, so the order of the
// table can't change on its own.
struct AfacRow {
    uint32_t availStat;
    uint32_t earnedStat;
    uint32_t tipText;
    uint32_t icon;
};
constexpr AfacRow AFAC_ROWS[ATTRIB_FACTIONS] = {
    {1, 2, 695, 191406}, {3, 4, 696, 191408}, {11, 12, 27708, 191412}, {5, 6, 95124, 369945}};
// Rows 0, 1 and 3 appear once points were earned with one of them.
constexpr uint32_t AFAC_SHOWN_BY[] = {2, 4, 6};
// This row is never hidden by AfacChooseRows and is moved to the top of the list. It has no entry
// in AFAC_SHOWN_BY, whose numbers are the earned stats of the other three rows and must stay in
// step with AFAC_ROWS.
constexpr uint32_t AFAC_ALWAYS = 2;

class CAttribFactionTip : public CUiTip {
public:
    explicit CAttribFactionTip(uint32_t faction) : m_faction(faction) {}
    // The tip reports the earned total, not the available points on the bar. A faction outside the
    // table gets a fixed text instead of an out-of-range read.
    const char16_t* GetText() override {
        if (m_faction >= ATTRIB_FACTIONS)
            return TextEncodeId(AFAC_TEXT_NONE);
        return TextEncodeFormat(
            AFAC_ROWS[m_faction].tipText,
            {TextNum(TEXT_PARAM_NUM1, CharCliGetStat(AttribFactionEarnedStat(m_faction)))});
    }
    // The same message reports a change of any stat, with the stat's number in p1, so only a
    // change of this faction's earned stat makes the text stale.
    bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) override {
        return msgId == FRAME_MSG_GAME + CHAR_UI_STAT &&
               uint32_t(p1) == AttribFactionEarnedStat(m_faction);
    }
    void GetMessages(TArray<uint32_t>* msgIds) override {
        msgIds->Add(FRAME_MSG_GAME + CHAR_UI_STAT);
    }

private:
    uint32_t m_faction;
};

// Creation record handed to UiTipProc. It carries the factory and the faction together, and
// AttribFactionTipCreate reads the faction back out of it.
struct AfacTipCreate {
    UiTipFactory factory;
    uint32_t faction;
};

CUiTip* AttribFactionTipCreate(const void* record) {
    ASSERT_TEXT(record, "createParam");
    return new CAttribFactionTip(static_cast<const AfacTipCreate*>(record)->faction);
}

// Per-row state, allocated on the create message, kept in the frame's parameter slot and deleted
// on destroy. Flags start at 0, meaning neither first nor last, until AfacChooseRows sends others.
struct AfacObject {
    FrameId frameId;
    uint32_t faction;
    uint32_t flags;
};

// Reads both numbers afresh on each call, so callers need only know that something changed. With
// 3000 available and a most of 10000, the bar stands at 3000 of 10000 and its text gets the same
// two numbers.
void AfacUpdate(const AfacObject& row) {
    ASSERT_TEXT(row.faction < ATTRIB_FACTIONS, "charStatFactionAvail < CHAR_STATS");
    const FrameId bar = FrameGetChild(row.frameId, ATTRIB_FACTION_CHILD_BAR);
    if (!bar)
        return;
    const uint32_t avail = CharCliGetStat(AFAC_ROWS[row.faction].availStat);
    const uint32_t most = CharCliGetFactionValue(row.faction);
    CtlProgressSetMax(bar, most);
    CtlProgressSetValue(bar, avail);
    CtlProgressSetText(bar, TextEncodeFormat(AFAC_TEXT_BAR, {TextNum(TEXT_PARAM_NUM1, avail),
                                                             TextNum(TEXT_PARAM_NUM1 + 1, most)}));
}

void AfacLoadIcon(FrameId icon, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    // The texture handle belongs to this function and is closed at the end whether or not the
    // material could be made. The early return has nothing to close.
    HGrTexture texture = GrTextureLoad(path, AFAC_ICON_TEXTURE_FLAGS);
    if (!texture)
        return;  // not in the archive: the icon stays empty
    const uint32_t op = 7;
    const uint32_t layerFlags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    if (material) {
        const CtlImgImage image{material, {1.0f, 1.0f}, {0.0f, 0.0f}, {AFAC_ICON, AFAC_ICON}};
        FrameSendMsg(icon, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
        // The image is set on the icon before this function gives up its own handle to the
        // material.
        HandleClose(HandleFrom(material));
    }
    HandleClose(HandleFrom(texture));
}

// Builds the row's children. Any of them may fail to be created, so later code looks each one up
// and skips it when absent.
void AfacCreate(AfacObject& row) {
    const FrameId self = row.frameId;
    ASSERT_TEXT(row.faction < ATTRIB_FACTIONS, "faction < CHAR_FACTIONS");
    if (const FrameId name = FrameCreate(
            self, AFAC_NAME_STYLES, ATTRIB_FACTION_CHILD_NAME, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeId(ConstCharGetFactionTextId(row.faction))),
            nullptr))
        CtlTextSetColor(name, AFAC_NAME_COLOR);
    if (const FrameId bar = FrameCreate(self, AFAC_CHILD_STYLES, ATTRIB_FACTION_CHILD_BAR,
                                        UiCtlProgressProc, 0, nullptr)) {
        FrameSetMouseFlags(bar, 0, ~0u);
        FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, AFAC_BAR_SKIN, 0);
    }
    if (const FrameId icon =
            FrameCreate(self, 0, ATTRIB_FACTION_CHILD_ICON, CtlImgProc, 0, nullptr))
        AfacLoadIcon(icon, AFAC_ROWS[row.faction].icon);
    const float offset[2] = {0, 0};
    // The tip belongs to the row frame itself, not to the name, bar or icon inside it.
    FrameSetTipPlacement(self, 10, 3, offset);
    const AfacTipCreate tip{AttribFactionTipCreate, row.faction};
    FrameSetTip(self, 0, UiTipProc, &tip, sizeof(tip));
    // A new row has flags 0, so it starts with a divider. AttribRowSetFlags relies on this: it
    // removes or adds the divider only when the last flag changes.
    if (!(row.flags & ATTRIB_ROW_LAST))
        AttribRowCreateDivider(self, ATTRIB_FACTION_CHILD_DIVIDER);
    AfacUpdate(row);
    // The bar combines a stat with the faction value, so the row listens for both kinds of
    // message. It registers for the messages of all factions and picks out its own in
    // AttribFactionProc.
    FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_STAT);
    for (uint32_t n = 0; n < ATTRIB_FACTIONS; ++n)
        FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_FACTION_0 + n);
}

// Places children from the top down. The top edge is margins[3] and it falls as room is used, so
// the difference from an earlier value is the height taken so far. AfacCalcSize must add up the
// same gaps.
void AfacLayout(const AfacObject& row, float width, float height) {
    const FrameId self = row.frameId;
    float margins[4] = {0, 0, width, height};
    if (!(row.flags & ATTRIB_ROW_FIRST))
        FrameMarginsInset(AFAC_GAP, FRAME_MARGINS_TOP, margins);
    const float top = margins[3];
    const float left = margins[0], right = margins[2];
    if (const FrameId icon = FrameGetChild(self, ATTRIB_FACTION_CHILD_ICON)) {
        FrameMarginsParams params{};
        params.inputMask =
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.width = params.height = AFAC_ICON;
        // The icon is placed in a copy and only the new left edge is taken back. Placing it in the
        // margins directly could also use up height that the name and bar need beside it.
        float box[4] = {margins[0], margins[1], margins[2], margins[3]};
        FrameMarginsPlace(icon, 0x94, box, &params);
        margins[0] = box[0];
    }
    FrameMarginsInset(4, FRAME_MARGINS_LEFT, margins);
    for (uint32_t code : {ATTRIB_FACTION_CHILD_NAME, ATTRIB_FACTION_CHILD_BAR})
        if (const FrameId child = FrameGetChild(self, code))
            FrameMarginsPlace(child, 304, margins, nullptr);
    // Pads the block to at least the icon's height. If name and bar took 26, another 6 are removed
    // to reach 32; if they took 40, nothing is.
    FrameMarginsInset(std::max(0.0f, AFAC_ICON - (top - margins[3])), FRAME_MARGINS_TOP, margins);
    // The full width is restored so that the divider also runs below the icon.
    margins[0] = left;
    margins[2] = right;
    if (!(row.flags & ATTRIB_ROW_LAST)) {
        FrameMarginsInset(AFAC_GAP, FRAME_MARGINS_TOP, margins);
        if (const FrameId divider = FrameGetChild(self, ATTRIB_FACTION_CHILD_DIVIDER))
            FrameMarginsPlace(divider, 304, margins, nullptr);
    }
}

// Measures what AfacLayout will use. The record is const but its outSize is a pointer, so the
// result can still be written through it.
void AfacCalcSize(const AfacObject& row, const FrameMsgCalcSize& calc) {
    const FrameId self = row.frameId;
    float margins[4] = {0, 0, calc.availableWidth, calc.availableHeight};
    float used[2] = {0, 0};
    if (!(row.flags & ATTRIB_ROW_FIRST))
        FrameMarginsReserve(margins, used, AFAC_GAP, FRAME_MARGINS_TOP);
    // The text column is measured in its own copy with 36 units reserved on the left, the icon's
    // 32 and the gap of 4, so that its height can be compared with the icon's before being added.
    float block[4] = {margins[0], margins[1], margins[2], margins[3]};
    float blockUsed[2] = {0, 0};
    FrameMarginsReserve(block, blockUsed, AFAC_ICON + 4, FRAME_MARGINS_LEFT);
    for (uint32_t code : {ATTRIB_FACTION_CHILD_NAME, ATTRIB_FACTION_CHILD_BAR})
        if (const FrameId child = FrameGetChild(self, code))
            FrameMarginsMeasure(child, 304, block, blockUsed, nullptr);
    used[0] = std::max(used[0], blockUsed[0]);
    // For a middle row whose name and bar take 26, the height is 6 for the top gap, 32 for the
    // block and 6 before the divider, plus the divider's own height.
    used[1] += std::max(blockUsed[1], AFAC_ICON);
    if (!(row.flags & ATTRIB_ROW_LAST)) {
        used[1] += AFAC_GAP;
        if (const FrameId divider = FrameGetChild(self, ATTRIB_FACTION_CHILD_DIVIDER)) {
            float size[2] = {0, 0};
            FrameCalcNaturalSize(divider, size);
            used[1] += size[1];
        }
    }
    calc.outSize[0] = used[0];
    calc.outSize[1] = std::max(used[1], AFAC_ICON);
}

// The list is not a direct child of the page: it is the page of the view, and is 0 when the view
// is absent.
FrameId AfacList(FrameId page) {
    const FrameId view = FrameGetChild(page, ATTRIB_PAGE_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Which rows show, faction 2's on top, and the order flags of each.
void AfacChooseRows(FrameId page) {
    const FrameId list = AfacList(page);
    if (!list)
        return;
    // One answer serves the three optional rows, so they appear or vanish together. Either the
    // current mission lies in the faction world, or at least one of their earned stats is not
    // zero.
    bool shown = ConstMissionGetClientData(MissionCliGetMissionId())->world == ATTRIB_FACTION_WORLD;
    for (const uint32_t stat : AFAC_SHOWN_BY)
        shown = shown || CharCliGetStat(stat) != 0;
    for (uint32_t faction = 0; faction < ATTRIB_FACTIONS; ++faction)
        if (faction != AFAC_ALWAYS)
            CtlFrameListShowItem(list, faction, shown);
    CtlFrameListMoveItem(list, AFAC_ALWAYS, CTL_FRAME_LIST_FIRST, 0);
    // Both start at a number no row has, so if the list finds no shown item, no row is marked. The
    // search must follow the showing and moving above, since both affect which items are at the
    // ends.
    uint32_t first = ATTRIB_FACTIONS, last = ATTRIB_FACTIONS;
    CtlFrameListFindShownItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &first);
    CtlFrameListFindShownItem(list, CTL_FRAME_LIST_LAST, 0, nullptr, &last);
    uint32_t code = 0;
    // Walks hidden rows too, which get flags 0. When only faction 2 shows, first and last are both
    // 2, so that row gets both flags and has neither a top gap nor a divider.
    for (bool more = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code); more;
         more = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code)) {
        uint32_t flags = 0;
        if (CtlFrameListIsItemShown(list, code))
            flags = (code == first ? ATTRIB_ROW_FIRST : 0) | (code == last ? ATTRIB_ROW_LAST : 0);
        if (const FrameId row = CtlFrameListGetItemFrameId(list, code))
            FrameSendMsg(row, ATTRIB_ROW_MSG_FLAGS, flags, 0);
    }
}

}  // namespace

// An unknown faction yields CHAR_STATS, the end of the stat range, so comparing the result with a
// real stat number finds no match.
uint32_t AttribFactionAvailStat(uint32_t faction) {
    return faction < ATTRIB_FACTIONS ? AFAC_ROWS[faction].availStat : CHAR_STATS;
}

uint32_t AttribFactionEarnedStat(uint32_t faction) {
    return faction < ATTRIB_FACTIONS ? AFAC_ROWS[faction].earnedStat : CHAR_STATS;
}

uint32_t AttribFactionPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The view creates the frame list as its page, which is why the rows are added through
            // AfacList and not to this frame.
            const CtlViewChild page{0, CtlFrameListProc, 0};
            if (const FrameId view =
                    FrameCreate(self, AFAC_VIEW_STYLES, ATTRIB_PAGE_CHILD_VIEW, UiCtlViewProc,
                                reinterpret_cast<uintptr_t>(&page), nullptr))
                FramePushClass(view, UiCtlBackgroundProc, 0);
            if (const FrameId list = AfacList(self))
                for (uint32_t faction = 0; faction < ATTRIB_FACTIONS; ++faction)
                    CtlFrameListAddItem(list, 0, faction, AttribFactionProc, faction);
            // Needs the rows to exist already, since it shows, moves and flags them by their
            // codes.
            AfacChooseRows(self);
            FrameRegisterMsg(self, FRAME_MSG_GAME + CHAR_UI_STAT);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_STAT:
            // Only the earned stats of the optional rows can change what is visible. Changes to
            // the bars are left to the rows, which are registered for this message too.
            for (const uint32_t stat : AFAC_SHOWN_BY)
                if (uint32_t(p1) == stat) {
                    AfacChooseRows(self);
                    break;
                }
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const FrameId view = FrameGetChild(self, ATTRIB_PAGE_CHILD_VIEW); view && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
                FrameMarginsPlace(view, 0x60, margins, nullptr);
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

void AttribRowCreateDivider(FrameId row, uint32_t dividerCode) {
    FrameCreate(row, AFAC_CHILD_STYLES, dividerCode, UiCtlDividerProc, 0, nullptr);
}

// Keeps the divider in step with the last flag: a row has one exactly while it is not last. Going
// from 0 to last destroys it, and losing the last flag creates it again. The row must have been
// built to match the old flags.
void AttribRowSetFlags(FrameId row, uint32_t dividerCode, uint32_t newFlags, uint32_t* flags) {
    if (newFlags == *flags)
        return;
    const uint32_t changed = newFlags ^ *flags;
    *flags = newFlags;
    if (changed & ATTRIB_ROW_LAST) {
        if (newFlags & ATTRIB_ROW_LAST) {
            if (const FrameId divider = FrameGetChild(row, dividerCode))
                FrameDestroy(divider);
        } else {
            AttribRowCreateDivider(row, dividerCode);
        }
    }
    // Also needed when only the first flag changed, as that alters the top gap without touching
    // the divider.
    FrameRequestLayout(row);
}

uint32_t AttribFactionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* row = reinterpret_cast<AfacObject*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!row, "!*hdr.param");
            // The create parameter is the faction number. Without one the row gets 4, one past the
            // last row listed in AFAC_ROWS, which the range check in AfacCreate is there to catch.
            row = new AfacObject{hdr->frameId,
                                 p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 4u, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(row);
            AfacCreate(*row);
            return 0;
        case FRAME_MSG_DESTROY:
            delete row;
            *hdr->param = 0;
            // Leaves the switch so that the default procedure sees the destroy message as well;
            // the deleted row is not used again.
            break;
        case FRAME_MSG_LAYOUT:
            ASSERT_TEXT(row, "ptr");
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                AfacLayout(*row, layout.clientWidth, layout.clientHeight);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            ASSERT_TEXT(row, "ptr");
            if (p1)
                AfacCalcSize(*row, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case ATTRIB_ROW_MSG_FLAGS:
            ASSERT_TEXT(row, "ptr");
            AttribRowSetFlags(hdr->frameId, ATTRIB_FACTION_CHILD_DIVIDER, uint32_t(p1),
                              &row->flags);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_STAT:
            if (row && uint32_t(p1) == AttribFactionAvailStat(row->faction))
                AfacUpdate(*row);
            return 0;
        default:
            // The faction is coded in the message number itself. A message for faction 2 gives a
            // difference of 2, so row 2 updates while row 1 takes the message and does nothing.
            if (row && hdr->msgId >= FRAME_MSG_GAME + CHAR_UI_FACTION_0 &&
                hdr->msgId < FRAME_MSG_GAME + CHAR_UI_FACTION_0 + ATTRIB_FACTIONS) {
                if (hdr->msgId - (FRAME_MSG_GAME + CHAR_UI_FACTION_0) == row->faction)
                    AfacUpdate(*row);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
