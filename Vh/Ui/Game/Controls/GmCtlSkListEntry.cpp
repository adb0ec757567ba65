// The skill list entry: one skill as a large icon, a small icon or a row.
// See GmCtlSkListEntry.h.
#include "Vh/Ui/Game/Controls/GmCtlSkListEntry.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkStat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "Vh/Ui/Game/GmTipSkill.h"

namespace {

// An entry shows one skill in one of three views and leaves selection, drag permission and sorting
// to its parent, which it notifies. Creation stores the skill, requests the decoded name and sets
// the tooltip, but the children are built only when a view is set, and are destroyed and rebuilt
// when it changes. Size, layout and lighting all branch on that same view mode. The decoded name
// can arrive before or after the row's text child exists, so both paths fill it in. Messages and
// notifications may destroy the entry and its object, hence the repeated checks of the frame id
// between steps.
constexpr uint32_t SKENTRY_NO_FLAGS = 0xFFFFFFFF;  // before the create record is read
constexpr uint32_t SKENTRY_NAME_STYLES = 0x80100;
constexpr uint32_t SKENTRY_ANNOTATION_STYLES = 0x88100;
constexpr int32_t SKENTRY_ANNOTATION_TEXT_STYLE = 2;
constexpr uint32_t SKENTRY_STAT_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr int32_t SKENTRY_SELECTION_LAYER = -1;
constexpr float SKENTRY_LARGE = 84;
constexpr float SKENTRY_SMALL = 44;
constexpr float SKENTRY_ROW_HEIGHT = 26;
constexpr uint32_t SKENTRY_LIST_HOT_KEY = 8;  // a drag from a list, not a bar slot

// Allocated on creation, kept in the frame's param slot and deleted when the frame is destroyed.
struct SkEntryObject {
    FrameId frameId = 0;
    uint32_t skillId = 0;
    uint32_t entryFlags = SKENTRY_NO_FLAGS;
    uint32_t agent = 0;
    TArray<char16_t> decodedName;  // terminated; empty before the first decode
    uint32_t viewMode = GM_CTL_SK_LIST_VIEW_NONE;
};

// Null before the create message and again after destruction.
SkEntryObject* SkEntryGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<SkEntryObject*>(*hdr->param);
}

// A decoded name counts its terminator, so even an empty one has a count of 1; a count of 0 means
// no decode has arrived yet.
const char16_t* SkEntryName(const SkEntryObject& obj) {
    return obj.decodedName.Count() ? obj.decodedName.Ptr() : u"";
}

bool SkEntryAnnotated(uint32_t entryFlags) {
    return (entryFlags & (GM_CTL_SK_LIST_ENTRY_ANNOTATION_A | GM_CTL_SK_LIST_ENTRY_ANNOTATION_B)) !=
           0;
}

// Annotation A wins when both flags are set. With neither set this would return B, so callers test
// SkEntryAnnotated first.
uint32_t SkEntryAnnotationText(uint32_t entryFlags) {
    return (entryFlags & GM_CTL_SK_LIST_ENTRY_ANNOTATION_A)
               ? GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_A
               : GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATION_B;
}

// The tooltip carries the agent as it is at this call, so it has to be set again whenever
// obj.agent changes. Without an agent it is asked for the range of values rather than those at one
// rank.
void SkEntrySetTip(const SkEntryObject& obj) {
    const TipSkillMsgCreate create{obj.skillId, 0,
                                   obj.agent ? TIP_SKILL_POWER_AGENT_RANK : TIP_SKILL_POWER_RANGE,
                                   obj.agent, 0};
    FrameSetTip(obj.frameId, 0, GmTipSkillProc, &create, sizeof(create));
}

// The choice for a row depends on where it stands, so this runs after each placement as well as
// after a view change. On a screen 1600 wide, a row from 900 to 1200 has its centre at 1050,
// beyond 800, and counts as the right half; a centre at exactly 800 does not.
void SkEntryPlaceTip(const SkEntryObject& obj) {
    const float none[2] = {0, 0};
    if (obj.viewMode == GM_CTL_SK_LIST_VIEW_ROW) {
        float frame[4], client[4], clip[4];
        FrameGetRects(obj.frameId, frame, client, clip);
        float screen[2];
        FrameGetScreenExtent(screen);
        // A row in the right half of the screen shows its tooltip to its left.
        if ((frame[0] + frame[2]) / 2 > screen[0] / 2)
            FrameSetTipPlacement(obj.frameId, 3, 12, none);
        else
            FrameSetTipPlacement(obj.frameId, 5, 10, none);
    } else if (obj.viewMode != GM_CTL_SK_LIST_VIEW_NONE) {
        FrameSetTipPlacement(obj.frameId, FRAME_TIP_PLACEMENT_DEFAULT, FRAME_TIP_ALIGNMENT_DEFAULT,
                             none);
    }
}

// What every skill image of the entry shows, the drag image's too.
void SkEntryDressImage(FrameId image, const SkEntryObject& obj) {
    // Each send may end with the image destroyed, so its id is tested again before the next one.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED,
                 GmSkIsAvailable(obj.skillId) ? 0 : 1, 0);
    if (FrameIsValid(image))
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_DARKENED,
                     (obj.entryFlags & GM_CTL_SK_LIST_ENTRY_DARKENED) ? 1 : 0, 0);
    if (FrameIsValid(image))
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, obj.skillId, 0);
}

void SkEntryUpdateName(const SkEntryObject& obj) {
    const FrameId name = FrameGetChild(obj.frameId, GM_CTL_SK_LIST_ENTRY_CHILD_NAME);
    // Not an error: the icon views have no name child, and the name may be decoded before a row is
    // built.
    if (!name)
        return;
    // A darkened entry with an annotation shows it in a child of its own, so its name stays bare.
    // Otherwise the annotation is merged into the name's text.
    if (SkEntryAnnotated(obj.entryFlags) && !(obj.entryFlags & GM_CTL_SK_LIST_ENTRY_DARKENED)) {
        TextBuffer annotation;
        // The format below refers to this buffer's text, so the buffer has to stay alive and
        // unchanged until the name is set.
        TextEncodeIdBuf(&annotation, SkEntryAnnotationText(obj.entryFlags));
        TextBuffer coded;
        CtlTextSetText(name, TextEncodeFormatBuf(&coded, GM_CTL_SK_LIST_ENTRY_TEXT_ANNOTATED_NAME,
                                                 {TextStr(TEXT_PARAM_STR1, SkEntryName(obj)),
                                                  TextCoded(TEXT_PARAM_CODED1, annotation.Ptr())}));
    } else {
        CtlTextSetDecodedText(name, SkEntryName(obj));
    }
}

// Returns 0 when the image could not be made or did not survive being dressed; the row builder
// then stops.
FrameId SkEntryCreateImage(const SkEntryObject& obj) {
    const FrameId image =
        FrameCreate(obj.frameId, 0, GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE, GmCtlSkImageProc, 0, nullptr);
    if (!image || !FrameIsValid(image))
        return 0;
    // The image gives up its mouse flags because the entry itself handles presses and mouse focus,
    // and lights the image by message.
    FrameSetMouseFlags(image, 0, ~0u);
    SkEntryDressImage(image, obj);
    return FrameIsValid(image) ? image : 0;
}

void SkEntryCreateStat(const SkEntryObject& obj, uint32_t code, uint32_t statType) {
    const GmCtlSkStatCreate create{obj.skillId, statType};
    const FrameId stat = FrameCreate(obj.frameId, SKENTRY_STAT_STYLES, code, GmCtlSkStatProc,
                                     reinterpret_cast<uintptr_t>(&create), nullptr);
    if (stat && FrameIsValid(stat))
        FrameSetMouseFlags(stat, 0, ~0u);
}

// Makes only the stats the skill has. Energy and adrenaline share the cost child, and energy
// upkeep and sacrifice share the upkeep child, so a row has at most four. A skill with an energy
// cost, no activation time and a recharge gets two: cost and recharge.
void SkEntryCreateStats(const SkEntryObject& obj) {
    const ConstSkill& row = *ConstSkillGetData(obj.skillId);
    // row.energy is a key for this lookup, not the cost itself.
    const uint32_t energyCost = *ConstSkillGetEnergy(row.energy);
    // Only the low 16 bits count as the adrenaline cost; whatever stands above them must not make
    // a stat appear.
    const uint32_t adrenaline = row.adrenaline & 0xFFFF;
    ASSERT_TEXT(!(energyCost && adrenaline), "!(energyCost && skillData.adrenaline)");
    if (energyCost)
        SkEntryCreateStat(obj, GM_CTL_SK_LIST_ENTRY_CHILD_COST, GM_CTL_SK_STAT_ENERGY);
    else if (adrenaline)
        SkEntryCreateStat(obj, GM_CTL_SK_LIST_ENTRY_CHILD_COST, GM_CTL_SK_STAT_ADRENALINE);
    if (row.activation != 0.0f && FrameIsValid(obj.frameId))
        SkEntryCreateStat(obj, GM_CTL_SK_LIST_ENTRY_CHILD_ACTIVATION, GM_CTL_SK_STAT_ACTIVATION);
    // CONST_SKILL_NO_RECHARGE is a marker, not a time, so it gets no stat, just like 0.
    if (row.recharge && row.recharge != CONST_SKILL_NO_RECHARGE && FrameIsValid(obj.frameId))
        SkEntryCreateStat(obj, GM_CTL_SK_LIST_ENTRY_CHILD_RECHARGE, GM_CTL_SK_STAT_RECHARGE);
    if (!FrameIsValid(obj.frameId))
        return;
    // The skill table has no upkeep-value column: the upkeep-value stat never shows.
    const bool energyUpkeep = row.scale3[0] == CONST_SKILL_UPKEEP;
    ASSERT_TEXT(!(energyUpkeep && row.healthSacrifice),
                "!(hasEnergyUpkeep && skillData.healthSacrifice)");
    if (energyUpkeep)
        SkEntryCreateStat(obj, GM_CTL_SK_LIST_ENTRY_CHILD_UPKEEP, GM_CTL_SK_STAT_ENERGY_UPKEEP);
    else if (row.healthSacrifice)
        SkEntryCreateStat(obj, GM_CTL_SK_LIST_ENTRY_CHILD_UPKEEP, GM_CTL_SK_STAT_SACRIFICE);
}

// Builds the image, the selection, the name and then either the annotation or the stats. The entry
// may vanish while a child is created, so the build stops as soon as its frame is no longer valid.
void SkEntryCreateRow(const SkEntryObject& obj) {
    const FrameId entry = obj.frameId;
    if (!SkEntryCreateImage(obj) || !FrameIsValid(entry))
        return;
    const FrameId selection =
        FrameCreate(entry, 0, GM_CTL_SK_LIST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, 0, nullptr);
    if (!FrameIsValid(entry))
        return;
    if (selection && FrameIsValid(selection))
        FrameSetLayer(selection, SKENTRY_SELECTION_LAYER);
    const FrameId name = FrameCreate(entry, SKENTRY_NAME_STYLES, GM_CTL_SK_LIST_ENTRY_CHILD_NAME,
                                     CtlTextProc, 0, nullptr);
    if (!FrameIsValid(entry))
        return;
    if (name && FrameIsValid(name)) {
        FrameSetTextStyle(name, 0);
        const uint32_t flags = ConstSkillGetData(obj.skillId)->flags;
        // The purple flag takes precedence: a skill with both flags gets a purple name, not a gold
        // one.
        if (flags & GM_CTL_SK_LIST_ENTRY_FLAG_PURPLE)
            CtlTextSetColor(name, GM_CTL_SK_LIST_ENTRY_COLOR_PURPLE);
        else if (flags & CONST_SKILL_FLAG_ONE_PER_BAR)
            CtlTextSetColor(name, GM_CTL_SK_LIST_ENTRY_COLOR_GOLD);
        // On a later view change the name is already decoded and shows at once; before the first
        // decode this sets an empty text, which SkEntryDecoded replaces.
        SkEntryUpdateName(obj);
    }
    if (!FrameIsValid(entry))
        return;
    // The annotation takes the place of the stats, so this branch returns without making them.
    // SkEntryLayoutRow tells the two kinds of row apart by whether the annotation child exists.
    if ((obj.entryFlags & GM_CTL_SK_LIST_ENTRY_DARKENED) && SkEntryAnnotated(obj.entryFlags)) {
        const FrameId annotation = FrameCreate(
            entry, SKENTRY_ANNOTATION_STYLES, GM_CTL_SK_LIST_ENTRY_CHILD_ANNOTATION, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeId(SkEntryAnnotationText(obj.entryFlags))),
            nullptr);
        if (annotation && FrameIsValid(annotation))
            FrameSetTextStyle(annotation, SKENTRY_ANNOTATION_TEXT_STYLE);
        return;
    }
    SkEntryCreateStats(obj);
}

// Setting the current view again does nothing, which spares the children a rebuild. A new entry
// has view mode none, so the first valid view always builds them.
void SkEntrySetView(SkEntryObject* obj, uint32_t view) {
    ASSERT_TEXT(view <= GM_CTL_SK_LIST_VIEW_ROW, "No valid case for switch variable 'm_viewMode'");
    if (view > GM_CTL_SK_LIST_VIEW_ROW || view == obj->viewMode)
        return;
    const FrameId entry = obj->frameId;
    // Stored before the children go, so a message handled during the rebuild already follows the
    // new view.
    obj->viewMode = view;
    FrameDestroyChildren(entry);
    if (!FrameIsValid(entry))
        return;
    if (view == GM_CTL_SK_LIST_VIEW_ROW)
        SkEntryCreateRow(*obj);
    else
        SkEntryCreateImage(*obj);
    if (!FrameIsValid(entry))
        return;
    // The tooltip's side depends on the view as well as the position, so it is set again here
    // without waiting for the next placement.
    SkEntryPlaceTip(*obj);
    FrameRequestLayout(entry);
    if (FrameIsValid(entry))
        FrameInvalidateLayout(entry);
}

// Leaves the view mode at none: until a view is set, the entry has no children and a size of 0.
void SkEntryCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    // p1 points at the create parameter, which is itself a pointer to the entry's data, hence the
    // double read. The fields are copied, so the owner's record need not outlive the call.
    const auto* data =
        reinterpret_cast<const GmCtlSkListEntryData*>(*reinterpret_cast<uintptr_t*>(p1));
    ASSERT_TEXT(data, "msg.createParam");
    ASSERT_TEXT(!data || data->skillId, "m_skillId");
    auto* obj = new SkEntryObject;
    obj->frameId = hdr->frameId;
    if (data) {
        obj->skillId = data->skillId;
        obj->entryFlags = data->entryFlags;
    }
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    // The object is already stored in the frame, so a decode that answers at once finds it. Tag 0
    // makes the answer ask the parent to re-sort.
    FrameDecodeText(hdr->frameId, TextEncodeId(ConstSkillGetData(obj->skillId)->nameTextId), 0);
    SkEntrySetTip(*obj);
    // Lets the entry hear of language changes, on which it decodes its name again.
    FrameRegisterMsg(hdr->frameId, FRAME_MSG_LANGUAGE);
}

// Selects first, so a press selects the skill even when the drag is then refused. After each
// notification the frame is tested before obj is read again, because the parent may have destroyed
// the entry.
void SkEntryBeginDrag(const SkEntryObject& obj, uint32_t button) {
    const FrameId entry = obj.frameId;
    FrameNotifyParent(entry, GM_CTL_SK_LIST_ENTRY_NOTIFY_SELECT, 0, 0);
    if (!FrameIsValid(entry))
        return;
    // Starts as a refusal, so a parent that does not answer gets no drag.
    uint32_t allow = 0;
    FrameNotifyParent(entry, GM_CTL_SK_LIST_ENTRY_NOTIFY_ALLOW_DRAG, 0,
                      reinterpret_cast<uintptr_t>(&allow));
    if (!FrameIsValid(entry) || !allow)
        return;
    // The default size, which stands unless the parent writes another.
    float size[2] = {GM_CTL_SK_LIST_ENTRY_DRAG_SIDE, GM_CTL_SK_LIST_ENTRY_DRAG_SIDE};
    FrameNotifyParent(entry, GM_CTL_SK_LIST_ENTRY_NOTIFY_DRAG_SIZE, 0,
                      reinterpret_cast<uintptr_t>(size));
    if (!FrameIsValid(entry))
        return;
    // Half the final size keeps the pointer at the middle of the image: a 64 x 64 image is held at
    // 32, 32. It is worked out after the parent's answer for that reason.
    const float hotSpot[2] = {size[0] * 0.5f, size[1] * 0.5f};
    // Without a drag image the drag still starts, only with no picture from here.
    if (const FrameId drag = FrameCreateDragFrame(0, GmCtlSkImageProc, 0, hotSpot, nullptr)) {
        float offset[2] = {0, 0};
        // Reads back the offset the frame got on creation, so that setting the size below keeps
        // its position.
        FrameGetPlacement(drag, offset, nullptr, nullptr, nullptr);
        FrameSetRect(drag, offset, size);
        SkEntryDressImage(drag, obj);
    }
    if (!FrameIsValid(entry))
        return;
    const SkillDragData data{obj.skillId, obj.agent, SKENTRY_LIST_HOT_KEY};
    FrameBeginDrag(entry, button, 0, MOUSE_OP_DRAG_SKILL, &data, sizeof(data));
}

void SkEntryLayoutImage(FrameId entry, float width, float height) {
    // The inset of 2 at each edge leaves an 80 x 80 image in a large entry of 84, and 40 x 40 in a
    // small one of 44.
    float margins[4] = {0, 0, width, height};
    FrameMarginsInset(2, FRAME_MARGINS_EDGE_FLAGS, margins);
    if (const FrameId image = FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(image, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          &params);
    }
}

// Places a child when it exists; false when the entry went away.
bool SkEntryPlace(FrameId entry, uint32_t code, uint32_t flags, float margins[4],
                  FrameMarginsParams* params, bool* placed) {
    *placed = false;
    // A missing child is no failure: the result is true and placed stays false, which lets the row
    // reserve that child's column.
    const FrameId child = FrameGetChild(entry, code);
    if (!child)
        return true;
    FrameMarginsPlace(child, flags, margins, params);
    *placed = true;
    return FrameIsValid(entry);
}

// One margins rectangle is used up from both sides, so the order of the calls decides the
// positions. The selection gets the full width, the image then takes the left, the annotation or
// stats take the right, and the name gets what remains.
void SkEntryLayoutRow(FrameId entry, float width, float height) {
    constexpr uint32_t FILL = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
    constexpr uint32_t STAT = FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTRE;
    float margins[4] = {0, 0, width, height};
    bool placed = false;
    FrameMarginsParams params{};
    FrameMarginsInset(1, FRAME_MARGINS_BOTTOM, margins);
    if (!SkEntryPlace(entry, GM_CTL_SK_LIST_ENTRY_CHILD_SELECTION, FILL, margins, &params, &placed))
        return;
    FrameMarginsInset(1, FRAME_MARGINS_LEFT, margins);
    // The image is a square 2 less than the height left. In a row of 26, the inset of 1 at the
    // bottom leaves 25 and a side of 23. The test keeps the side from going negative in a very low
    // row.
    const float side = margins[3] - margins[1] - 2 > 0 ? margins[3] - margins[1] - 2 : 0;
    params = {};
    params.inputMask =
        FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
    params.width = side;
    params.height = side;
    if (!SkEntryPlace(entry, GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE,
                      FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE, margins,
                      &params, &placed))
        return;
    FrameMarginsInset(2, FRAME_MARGINS_RIGHT, margins);
    if (FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_ANNOTATION)) {
        // The inset of 8 is meant for the annotation alone. The name takes its own 8 further down,
        // so without restoring the edge it would sit at 16.
        const float top = margins[3];
        FrameMarginsInset(8, FRAME_MARGINS_TOP, margins);
        params = {};
        if (!SkEntryPlace(entry, GM_CTL_SK_LIST_ENTRY_CHILD_ANNOTATION,
                          FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT,
                          margins, &params, &placed))
            return;
        margins[3] = top;
    } else {
        // Columns from the right; a missing stat keeps its column's width.
        const uint32_t columns[] = {
            GM_CTL_SK_LIST_ENTRY_CHILD_RECHARGE, GM_CTL_SK_LIST_ENTRY_CHILD_ACTIVATION,
            GM_CTL_SK_LIST_ENTRY_CHILD_COST, GM_CTL_SK_LIST_ENTRY_CHILD_UPKEEP};
        // With a column kept for each missing stat, costs line up from row to row even when one
        // skill has no activation time.
        for (const uint32_t code : columns) {
            params = {};
            params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
            // A minimum, so a wider stat can take more than its column.
            params.width = GM_CTL_SK_LIST_ENTRY_STAT_COLUMN;
            if (!SkEntryPlace(entry, code, STAT, margins, &params, &placed))
                return;
            // A placed stat has already taken its width from the margins, so only a missing one is
            // subtracted here. Upkeep is the leftmost column with nothing to line up beyond it, so
            // when it is missing the name gets its room.
            if (!placed && code != GM_CTL_SK_LIST_ENTRY_CHILD_UPKEEP)
                FrameMarginsInset(GM_CTL_SK_LIST_ENTRY_STAT_COLUMN, FRAME_MARGINS_RIGHT, margins);
        }
    }
    FrameMarginsInset(3, FRAME_MARGINS_LEFT, margins);
    FrameMarginsInset(5, FRAME_MARGINS_RIGHT, margins);
    FrameMarginsInset(8, FRAME_MARGINS_TOP, margins);
    params = {};
    // The result can be ignored because nothing touches the entry after this.
    SkEntryPlace(entry, GM_CTL_SK_LIST_ENTRY_CHILD_NAME,
                 FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, margins,
                 &params, &placed);
}

void SkEntryCalcSize(const SkEntryObject& obj, const FrameMsgCalcSize& calc) {
    switch (obj.viewMode) {
        case GM_CTL_SK_LIST_VIEW_LARGE:
            calc.outSize[0] = calc.outSize[1] = SKENTRY_LARGE;
            break;
        case GM_CTL_SK_LIST_VIEW_SMALL:
            calc.outSize[0] = calc.outSize[1] = SKENTRY_SMALL;
            break;
        case GM_CTL_SK_LIST_VIEW_ROW:
            calc.outSize[0] = calc.availableWidth;
            calc.outSize[1] = SKENTRY_ROW_HEIGHT;
            break;
        case GM_CTL_SK_LIST_VIEW_NONE:
            // Without a view the entry takes no room in its list.
            calc.outSize[0] = calc.outSize[1] = 0;
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'm_viewMode'");
            break;
    }
}

// The light of the view's own child: the skill image's message in the icon
// views, the selection's in the row.
void SkEntryLight(const SkEntryObject& obj, uint32_t imageMsg, uint32_t selectionMsg, bool on) {
    // The icon views have no selection child, so their image shows the light itself. In view mode
    // none, or when the child is missing, the request is dropped.
    if (obj.viewMode == GM_CTL_SK_LIST_VIEW_LARGE || obj.viewMode == GM_CTL_SK_LIST_VIEW_SMALL) {
        if (const FrameId image = FrameGetChild(obj.frameId, GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE))
            FrameSendMsg(image, imageMsg, on ? 1 : 0, 0);
    } else if (obj.viewMode == GM_CTL_SK_LIST_VIEW_ROW) {
        if (const FrameId selection =
                FrameGetChild(obj.frameId, GM_CTL_SK_LIST_ENTRY_CHILD_SELECTION))
            FrameSendMsg(selection, selectionMsg, on ? 1 : 0, 0);
    }
}

void SkEntryDecoded(SkEntryObject* obj, const FrameMsgTextDecoded& decoded) {
    // A decode without a text is stored as an empty name, so later readers still find a terminated
    // string.
    const char16_t* text = decoded.text ? decoded.text : u"";
    uint32_t length = 0;
    while (text[length])
        ++length;
    obj->decodedName.SetCount(0);
    // The terminator is stored too: a name of three characters gives a count of 4.
    obj->decodedName.Append(text, length + 1);
    // Copied first because updating the name sends to a child, after which obj may no longer
    // exist.
    const FrameId entry = obj->frameId;
    SkEntryUpdateName(*obj);
    // Only a decode with tag 0, such as the one from creation, asks for a re-sort. A language
    // change passes on its own tag, and any other value skips the notification.
    if (decoded.tag == 0 && FrameIsValid(entry))
        FrameNotifyParent(entry, GM_CTL_SK_LIST_ENTRY_NOTIFY_RESORT, 0, 0);
}

}  // namespace

uint32_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkEntryObject* obj = SkEntryGet(hdr);
    // Handled before the null test below, since there is no object yet at this point. Any other
    // message that finds no object gets the default handling.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkEntryCreate(hdr, p1);
        return 0;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    const FrameId entry = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Only button 0 selects and drags; presses of other buttons are consumed without
            // effect.
            if (mouse && mouse->button == 0)
                SkEntryBeginDrag(*obj, mouse->button);
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            SkEntryLight(*obj, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT, GM_CTL_SELECTION_MSG_HIGHLIGHT,
                         p1 != 0);
            return 0;
        case FRAME_MSG_DRAG_END:
            FrameDestroyDragFrame();
            return 0;
        case FRAME_MSG_PLACED:
            SkEntryPlaceTip(*obj);
            // Leaves the switch instead of returning, so the default handling of the placement
            // still runs.
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (obj->viewMode == GM_CTL_SK_LIST_VIEW_ROW)
                SkEntryLayoutRow(entry, layout->clientWidth, layout->clientHeight);
            else if (obj->viewMode != GM_CTL_SK_LIST_VIEW_NONE)
                SkEntryLayoutImage(entry, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            SkEntryCalcSize(*obj, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_TEXT_DECODED:
            SkEntryDecoded(obj, *reinterpret_cast<const FrameMsgTextDecoded*>(p1));
            return 0;
        case FRAME_MSG_LANGUAGE:
            FrameDecodeText(entry, TextEncodeId(ConstSkillGetData(obj->skillId)->nameTextId),
                            reinterpret_cast<const FrameMsgPair*>(p1)->second);
            return 0;
        case GM_CTL_SK_LIST_ENTRY_MSG_DROP_HIGHLIGHT_OFF:
            // Switching off ignores the style that blocks switching on, so a highlight can be
            // cleared on any entry.
            SkEntryLight(*obj, GM_CTL_SKILL_IMAGE_MSG_SET_DROP_HIGHLIGHT,
                         GM_CTL_SELECTION_MSG_PRESSED, false);
            return 0;
        case GM_CTL_SK_LIST_ENTRY_MSG_DROP_HIGHLIGHT_ON:
            if (!(hdr->styles & GM_CTL_SK_LIST_ENTRY_STYLE_NO_DROP_HIGHLIGHT))
                SkEntryLight(*obj, GM_CTL_SKILL_IMAGE_MSG_SET_DROP_HIGHLIGHT,
                             GM_CTL_SELECTION_MSG_PRESSED, true);
            return 0;
        case GM_CTL_SK_LIST_ENTRY_MSG_GET_NAME: {
            ASSERT_TEXT(p2, "decodedText");
            auto* out = reinterpret_cast<TArray<char16_t>*>(p2);
            if (!out)
                return 0;
            // Replaces what the caller's array held. Before the first decode the caller gets an
            // empty, terminated string with a count of 1.
            out->SetCount(0);
            const char16_t* name = SkEntryName(*obj);
            uint32_t length = 0;
            while (name[length])
                ++length;
            out->Append(name, length + 1);
            return 0;
        }
        case GM_CTL_SK_LIST_ENTRY_MSG_GET_ENTRY:
            ASSERT_TEXT(p2, "entry");
            if (p2)
                *reinterpret_cast<GmCtlSkListEntryData*>(p2) = {obj->skillId, obj->entryFlags};
            return 0;
        case GM_CTL_SK_LIST_ENTRY_MSG_SET_AGENT:
            // An unchanged agent keeps its tooltip. The agent is also handed over with the skill
            // when a drag begins.
            if (obj->agent != uint32_t(p1)) {
                obj->agent = uint32_t(p1);
                SkEntrySetTip(*obj);
            }
            return 0;
        case GM_CTL_SK_LIST_ENTRY_MSG_SET_VIEW:
            SkEntrySetView(obj, uint32_t(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
