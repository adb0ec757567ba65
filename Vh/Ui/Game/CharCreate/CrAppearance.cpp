// The appearance step. See CrAppearance.h.
#include "Vh/Ui/Game/CharCreate/CrAppearance.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiArt.h"

#include <algorithm>
#include <cmath>

namespace {

// Lets the player choose four looks of the new character, each in its own picker: a grid of small
// dolls where every doll wears one choice. A press on a doll or a key in the active picker writes
// the choice to the shared CrContext, and the CR_MSG change messages then tell the pickers to move
// the selection mark and renew their dolls. The group frame lays the pickers out in two columns
// and keeps one of them active, switching when a picker reports focus. A picker that is not active
// only notes what has gone stale and catches up when it is activated. Outside the appearance state
// an activation is merely recorded, and it is carried out when that state is entered.
constexpr uint32_t CRAP_PICK_STYLES = 256;
constexpr uint32_t CRAP_CELL_STYLES = 0x18200;
constexpr uint32_t CRAP_LABEL_TEXT_STYLE = 8;
constexpr uint32_t CRAP_LABEL_COLOR = 0xffffeab8;
constexpr uint32_t CRAP_CLICK_SOUND = 175328;  // the interface's press sound
constexpr uint32_t CRAP_KEYS[] = {28, 29, 30, 31};
constexpr uint32_t CRAP_KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;
constexpr uint32_t CRAP_ITEM_MASK = 0xfffffff0;  // -16: the dolls wear no items
constexpr uint32_t CRAP_HEIGHT_ALL_ONES = 0xf;
// Time for a fade across the whole opacity range; a cell shortens it in proportion to the distance
// it still has to go.
constexpr float CRAP_FADE = 0.5f;
constexpr float CRAP_FADE_STEP = 0.031f;
constexpr float CRAP_DIM = 0.1f;
constexpr float CRAP_SPRING_TIME = 0.075f;
constexpr float CRAP_HOVER_SIZE = 78.2f;
constexpr float CRAP_HOVER_LIFT = 5.1f;
constexpr float CRAP_SELECTION_INSET[2] = {8.1f, 7.1f};
constexpr float CRAP_SELECTION_SIZE = 85.1f;
constexpr float CRAP_SIDE = 20, CRAP_BOTTOM = 36, CRAP_BETWEEN = 40;
// Both timers may share the number 0 because they run on different frames: this one on the picker,
// the fade timer on each cell.
constexpr uint32_t CRAP_FILL_TIMER = 0;
constexpr uint32_t CRAP_FADE_TIMER = 0;
// Our own cell messages (the doll below uses 86..100).
constexpr uint32_t CRAP_CELL_MSG_SELECT = FRAME_MSG_EX + 30;  // p1 flag
constexpr uint32_t CRAP_CELL_MSG_FADE = FRAME_MSG_EX + 31;    // p1 const float[2] {to, duration}

struct CrApRow {
    const char16_t* name;
    uint32_t property;
    uint32_t preset;
    uint32_t label;
};
// Rows are looked up by picker id, which is also the picker's child code in the group, so their
// order has to follow the CR_APPEARANCE_PICK_ values.
constexpr CrApRow CRAP_PICKERS[CR_APPEARANCE_PICKERS] = {
    {u"HairStyle", CHAR_APPEARANCE_HAIR_STYLE, 5, 415},
    {u"HairColor", CHAR_APPEARANCE_HAIR_COLOR, 5, 416},
    {u"FaceType", CHAR_APPEARANCE_FACE, 4, 419},
    {u"SkinColor", CHAR_APPEARANCE_SKIN_COLOR, 3, 417},
};
// Only the order of creation. The child code stays the picker's id, and CrApGroupLayout has its
// own stacking order.
constexpr uint32_t CRAP_CREATE_ORDER[CR_APPEARANCE_PICKERS] = {
    CR_APPEARANCE_PICK_SKIN_COLOR, CR_APPEARANCE_PICK_HAIR_STYLE, CR_APPEARANCE_PICK_HAIR_COLOR,
    CR_APPEARANCE_PICK_FACE};

void CrApClick() {
    char16_t sound[FILE_ID_PATH_CHARS];
    FileIdToPath(CRAP_CLICK_SOUND, sound);
    UiPlaySound(sound, 0);
}

// ---------------------------------------------------------------------------
// Cells: a doll with a frame round it, a hover lift and its own fade.

struct CrApCell {
    FrameId frameId;
    CrContext* context;
    uint32_t property;
    // Both the choice this doll shows and its place in the grid; it is fixed for the life of the
    // cell.
    uint32_t index;
    bool hover;
    bool selected;
    // A running fade goes from fadeFrom to fadeTo; fadeTime adds up the timer's time until it
    // reaches fadeDuration.
    float fadeFrom, fadeTo, fadeDuration, fadeTime;
    CSmoothDamp size, lift;
};

// Sets only where the springs are heading; the tick does the moving. A selected cell stays
// enlarged after the mouse leaves it.
void CrApCellTargets(CrApCell* cell) {
    const bool up = cell->hover || cell->selected;
    cell->size.target = up ? CRAP_HOVER_SIZE : CR_APPEARANCE_CELL_SIZE;
    cell->lift.target = up ? CRAP_HOVER_LIFT : 0;
}

// Cell i's lower left corner in a picker of this height: rows of four from
// the top.
void CrApGrid(uint32_t index, float height, float at[2]) {
    const uint32_t row = index / CR_APPEARANCE_COLUMNS;
    const uint32_t column = index % CR_APPEARANCE_COLUMNS;
    at[0] = float(column) * CR_APPEARANCE_PITCH + 8;
    // The y axis points up, so rows count down from the top. At the height CrAppearancePickHeight
    // gives, the last row ends up 27 - 23 = 4 above the bottom edge, and in a two-row picker the
    // first row sits one pitch higher.
    at[1] = height - float(row + 1) * CR_APPEARANCE_PITCH - 23;
}

void CrApCellGrid(const CrApCell& cell, float height, float at[2]) {
    CrApGrid(cell.index, height, at);
}

void CrApCellPlace(const CrApCell& cell) {
    // The picker's height is read afresh on each call, so cells follow a picker that has been laid
    // out anew without being told.
    const FrameId picker = FrameGetParent(cell.frameId);
    float size[2] = {};
    FrameGetPlacement(picker, nullptr, size, nullptr, nullptr);
    float at[2];
    CrApCellGrid(cell, size[1], at);
    const float side = cell.size.current;
    // Half the growth is taken off both coordinates to keep the cell centred on its slot: a side
    // 10 larger than at rest moves the corner 5 left and 5 down. The lift is then added to y
    // alone.
    const float grow = (side - CR_APPEARANCE_CELL_SIZE) / 2;
    const float offset[2] = {at[0] - grow, at[1] - grow + cell.lift.current};
    const float extent[2] = {side, side};
    FrameShiftTo(cell.frameId, offset, extent);
}

void CrApCellOpacity(const CrApCell& cell, float opacity) {
    FrameSetOpacity(cell.frameId, std::clamp(opacity, 0.0f, 1.0f));
}

uint32_t CrApCellProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The frame's parameter slot holds the cell. It is null until the create message has run and
    // again after destroy, hence the null checks in the handlers.
    auto* cell = reinterpret_cast<CrApCell*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = GmDollProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!cell, "!obj");
            const auto* create =
                p1 ? reinterpret_cast<const CrApCell*>(*reinterpret_cast<const uintptr_t*>(p1))
                   : nullptr;
            ASSERT_TEXT(create, "msg.createParam");
            // The creator's seed lives on its stack, so it is copied here; the frame id and the
            // springs are set afterwards because the seed leaves them zero.
            cell = new CrApCell(*create);
            cell->frameId = hdr->frameId;
            // Both springs start with current equal to target, so a new cell is at rest at its
            // normal size.
            cell->size = {CRAP_SPRING_TIME, CR_APPEARANCE_CELL_SIZE, CR_APPEARANCE_CELL_SIZE, 0};
            cell->lift = {CRAP_SPRING_TIME, 0, 0, 0};
            *hdr->param = reinterpret_cast<uintptr_t>(cell);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            // Breaking instead of returning lets the default handling run for the create message
            // as well, which the doll underneath needs.
            break;
        }
        case FRAME_MSG_DESTROY:
            delete cell;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (cell && (draw->invalidLayers & 0x1)) {
                // The highlight is drawn 2.5 units outside the cell on every side, so it frames
                // the doll instead of covering it.
                const float rect[4] = {draw->frame[0] - 2.5f, draw->frame[1] - 2.5f,
                                       draw->frame[2] + 2.5f, draw->frame[3] + 2.5f};
                UiArtDrawHighlight(hdr->frameId, rect, 0, false, cell->hover, nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (cell) {
                // The context takes the index of the choice, not the stored value. Nothing is
                // marked here: the selection moves when CR_MSG_APPEARANCE_CHANGED reaches the
                // pickers.
                cell->context->SetAppearance(cell->property, cell->index);
                CrApClick();
                FrameNotifyParent(hdr->frameId, CR_APPEARANCE_PICK_NOTIFY_FOCUS, 0, 0);
            }
            break;
        case FRAME_MSG_MOUSE_FOCUS:
            if (cell) {
                cell->hover = p1 != 0;
                CrApCellTargets(cell);
                // A hovered cell is larger than its slot, so it is raised above its neighbours on
                // layer 1 while staying below the selection ring on layer 4.
                FrameSetLayer(hdr->frameId, cell->hover ? 2 : 1);
                // The highlight depends on hover and is painted only when the layer is invalid, so
                // the old content has to be dropped for the change to show.
                FrameContentClear(hdr->frameId);
            }
            break;
        case FRAME_MSG_TICK:
            // A hidden cell neither springs nor moves; it is placed again on its first tick after
            // being shown.
            if (cell && p1 && FrameIsShown(hdr->frameId)) {
                const float elapsed = reinterpret_cast<const FrameMsgTick*>(p1)->elapsed;
                cell->size.Update(elapsed);
                cell->lift.Update(elapsed);
                CrApCellPlace(*cell);
            }
            break;
        case FRAME_MSG_TIMER:
            if (cell && p1 && reinterpret_cast<const FrameMsgTimer*>(p1)->code == CRAP_FADE_TIMER) {
                cell->fadeTime += reinterpret_cast<const FrameMsgTimer*>(p1)->time;
                const float t = cell->fadeDuration > 0
                                    ? std::min(cell->fadeTime / cell->fadeDuration, 1.0f)
                                    : 1.0f;
                CrApCellOpacity(*cell, cell->fadeFrom + (cell->fadeTo - cell->fadeFrom) * t);
                // The timer is armed again for each step, and the fade ends by not arming it once
                // t reaches 1.
                if (t < 1)
                    FrameSetTimer(hdr->frameId, CRAP_FADE_TIMER, CRAP_FADE_STEP);
                return 0;
            }
            break;
        case CRAP_CELL_MSG_SELECT:
            if (cell) {
                cell->selected = p1 != 0;
                CrApCellTargets(cell);
            }
            return 0;
        case CRAP_CELL_MSG_FADE:
            if (cell && p1) {
                const auto* fade = reinterpret_cast<const float*>(p1);
                // An unfinished fade hands over where it stands.
                const float now = FrameGetOpacity(hdr->frameId);
                cell->fadeFrom = now;
                cell->fadeTo = fade[0];
                // Scaling by the distance left keeps the speed constant. With a full duration of
                // 0.5, a cell caught at 0.4 on its way out returns to 1 in 0.5 * 0.6 = 0.3.
                cell->fadeDuration = fade[1] * std::fabs(fade[0] - now);
                cell->fadeTime = 0;
                // The timer of an earlier fade must go first, or its pending step would advance
                // the new one early.
                FrameKillTimer(hdr->frameId, CRAP_FADE_TIMER);
                // Reached when the cell already stands at the wanted opacity or the fade has no
                // length; the value is set at once and no timer is needed.
                if (cell->fadeDuration <= 0)
                    CrApCellOpacity(*cell, fade[0]);
                else
                    FrameSetTimer(hdr->frameId, CRAP_FADE_TIMER, CRAP_FADE_STEP);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// Pickers.

struct CrApPick {
    FrameId frameId;
    CrContext* context;
    uint32_t property;
    uint32_t active;
    // Set when another property changed, so the dolls show an outdated look; cleared when the
    // staggered fill starts over.
    uint32_t refill;
    // Set when sex or profession changed, so the choices themselves may mean other values; cleared
    // by CrApRefillAll.
    uint32_t relayout;
    // The next cell the staggered fill will dress; it equals the choice count when the pass is
    // complete.
    uint32_t fillCount;
    uint32_t state;
    bool loggedCap;
};

// The number of cells in use: what race, sex and profession offer, capped at the cells that exist.
// The cap is logged once per picker, since this runs on nearly every message.
uint32_t CrApCount(CrApPick* pick) {
    const CrContext& c = *pick->context;
    const uint32_t n =
        CrContext::CountChoices(pick->property, c.GetRace(), c.GetSex(), c.GetProfession());
    if (n > CR_APPEARANCE_CELLS && !pick->loggedCap) {
        pick->loggedCap = true;
        LogMsg(LOG_ERROR, "Character creation: property %u offers %u choices; showing %u",
               pick->property, n, CR_APPEARANCE_CELLS);
    }
    return std::min(n, CR_APPEARANCE_CELLS);
}

// Turns the stored value back into a choice index. The result is not limited to the cells shown,
// so CrApPickKey clamps it before moving from it.
uint32_t CrApSelected(const CrApPick& pick) {
    const CrContext& c = *pick.context;
    return CrContext::ValueToChoice(pick.property, c.GetProperty(pick.property), c.GetRace(),
                                    c.GetSex(), c.GetProfession());
}

FrameId CrApCellFrame(const CrApPick& pick, uint32_t i) {
    return FrameGetChild(pick.frameId, CR_APPEARANCE_CHILD_CELL + i);
}

void CrApFill(const CrApPick& pick, uint32_t i) {
    const CrContext& c = *pick.context;
    // The doll gets the character's whole current look with just this picker's property swapped
    // for choice i. That is why a change of any other visible property makes the dolls stale.
    const uint32_t value =
        CrContext::ChoiceToValue(pick.property, i, c.GetRace(), c.GetSex(), c.GetProfession());
    if (const FrameId cell = CrApCellFrame(pick, i))
        FrameSendMsg(cell, DOLL_MSG_SET_APPEARANCE,
                     CrAppearanceCellWord(c.GetAppearance(), pick.property, value), 0);
}

void CrApHideFrom(const CrApPick& pick, uint32_t n) {
    for (uint32_t i = n; i < CR_APPEARANCE_CELLS; ++i)
        if (const FrameId cell = CrApCellFrame(pick, i))
            FrameShow(cell, false);
}

// The ring is placed from the grid slot, not from the cell's frame, so it does not follow the
// cell's growth or lift.
void CrApPlaceSelection(const CrApPick& pick, uint32_t sel) {
    const FrameId ring = FrameGetChild(pick.frameId, CR_APPEARANCE_CHILD_SELECTION);
    if (!ring)
        return;
    float size[2] = {};
    FrameGetPlacement(pick.frameId, nullptr, size, nullptr, nullptr);
    float at[2];
    CrApGrid(sel, size[1], at);
    at[0] -= CRAP_SELECTION_INSET[0];
    at[1] -= CRAP_SELECTION_INSET[1];
    const float extent[2] = {CRAP_SELECTION_SIZE, CRAP_SELECTION_SIZE};
    FrameSetRect(ring, at, extent);
}

// Enough when only this picker's own property changed: each doll overrides that property with its
// own choice, so no doll needs dressing again.
void CrApUpdateSelection(CrApPick* pick) {
    const uint32_t n = CrApCount(pick);
    const uint32_t sel = CrApSelected(*pick);
    for (uint32_t i = 0; i < n; ++i)
        if (const FrameId cell = CrApCellFrame(*pick, i))
            FrameSendMsg(cell, CRAP_CELL_MSG_SELECT, i == sel, 0);
    CrApPlaceSelection(*pick, sel);
    CrApHideFrom(*pick, n);
}

// Dresses every offered cell in one go, unlike CrApFillStep. It is used after a change of sex or
// profession, when the old dolls may stand for choices that no longer exist.
void CrApRefillAll(CrApPick* pick) {
    pick->relayout = 0;
    const uint32_t n = CrApCount(pick);
    const uint32_t sel = CrApSelected(*pick);
    for (uint32_t i = 0; i < n; ++i) {
        CrApFill(*pick, i);
        if (const FrameId cell = CrApCellFrame(*pick, i))
            FrameSendMsg(cell, CRAP_CELL_MSG_SELECT, i == sel, 0);
    }
    CrApPlaceSelection(*pick, sel);
    CrApHideFrom(*pick, n);
}

void CrApFillStep(CrApPick* pick) {
    // The count is read again at each step, so a pass stops early if fewer choices are offered.
    // With 6 choices, six calls dress cells 0 to 5 and arm the timer, and the seventh finds
    // fillCount at 6 and lets it lapse.
    if (pick->fillCount >= CrApCount(pick))
        return;
    FrameSetTimer(pick->frameId, CRAP_FILL_TIMER, CR_APPEARANCE_FILL_PERIOD);
    CrApFill(*pick, pick->fillCount);
    ++pick->fillCount;
}

// Starts the staggered pass from the first cell, which is dressed immediately. The pending timer
// is killed first so that steps of the old pass do not mix with the new one.
void CrApRestartFill(CrApPick* pick) {
    pick->refill = 0;
    FrameKillTimer(pick->frameId, CRAP_FILL_TIMER);
    pick->fillCount = 0;
    CrApFillStep(pick);
}

void CrApFade(FrameId frame, float from, float to) {
    if (frame)
        FrameFadeOpacity(frame, from, to, CRAP_FADE, 0);
}

void CrApActivate(CrApPick* pick, bool active) {
    // Recorded before the state check, so a picker chosen in another state is remembered;
    // CR_MSG_STATE_CHANGED calls back with this flag on entering the appearance state.
    pick->active = active ? 1 : 0;
    if (pick->context->GetState() != CREATE_STATE_APPEARANCE)
        return;
    const uint32_t n = CrApCount(pick);
    for (uint32_t i = 0; i < n; ++i) {
        const FrameId cell = CrApCellFrame(*pick, i);
        if (!cell)
            continue;
        // Dolls are seen only in the active picker; the others fade theirs out and keep a dimmed
        // background.
        const float fade[2] = {active ? 1.0f : 0.0f, CRAP_FADE};
        FrameSendMsg(cell, CRAP_CELL_MSG_FADE, reinterpret_cast<uintptr_t>(fade), 0);
        if (active) {
            FrameShow(cell, true);
            // A random start between 0 and 2 keeps the dolls from moving in step.
            const float phase = RandomGetFloatRange(0, 2);
            FrameSendMsg(cell, DOLL_MSG_SET_ANIM_DELAY, reinterpret_cast<uintptr_t>(&phase), 0);
        }
    }
    CrApHideFrom(*pick, n);
    // Here lit is the value the background ends at and dim the value it starts from, in both
    // directions: 0.1 to 1 when activated, 1 to 0.1 when deactivated.
    const float lit = active ? 1.0f : CRAP_DIM, dim = active ? CRAP_DIM : 1.0f;
    CrApFade(FrameGetChild(pick->frameId, CR_APPEARANCE_CHILD_BACKGROUND), dim, lit);
    CrApFade(FrameGetChild(pick->frameId, CR_APPEARANCE_CHILD_SELECTION), active ? 0.0f : 1.0f,
             active ? 1.0f : 0.0f);
    if (!active)
        return;
    // Work put off while the picker was inactive is done now, which spares dressing dolls nobody
    // sees.
    if (pick->relayout)
        CrApRefillAll(pick);
    if (pick->refill)
        CrApRestartFill(pick);
    // Gaining focus makes the picker notify the group. Because active is already set by then, the
    // group finds it active and does not start another switch.
    FrameSetKeyFocus(pick->frameId);
}

// The label: a text control over the banner band.
uint32_t CrApLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_DRAW: {
            // The text control draws first and its result is kept as the return value; the banner
            // is added only when the base layer is being redrawn.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw->invalidLayers & 0x1)
                UiArtAddBanner(hdr->frameId, 256, 0);
            return result;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

void CrApPickCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    const auto* create = p1 ? reinterpret_cast<const CrAppearancePickCreate*>(
                                  *reinterpret_cast<const uintptr_t*>(p1))
                            : nullptr;
    ASSERT_TEXT(create && create->context, "msg.createParam");
    // Stored in the frame's slot before any child is made, so a message that arrives while the
    // children are being created finds the picker.
    auto* pick = new CrApPick{
        hdr->frameId, create->context, create->property, 0, 0, 0, 0, CREATE_STATE_APPEARANCE,
        false};
    *hdr->param = reinterpret_cast<uintptr_t>(pick);
    const FrameId frame = hdr->frameId;
    if (const FrameId background = FrameCreate(frame, 0, CR_APPEARANCE_CHILD_BACKGROUND,
                                               UiArtPanelProc, 0, u"Background")) {
        FrameSetOpacity(background, CRAP_DIM);
        FrameSetLayer(background, 0);
    }
    uint32_t label = 0;
    for (const CrApRow& row : CRAP_PICKERS)
        if (row.property == pick->property)
            label = row.label;
    if (const FrameId text =
            FrameCreate(frame, 0, CR_APPEARANCE_CHILD_LABEL, CrApLabelProc, 0, u"Label")) {
        FrameSetTextStyle(text, CRAP_LABEL_TEXT_STYLE);
        CtlTextSetText(text, TextEncodeId(label));
        const uint32_t color = CRAP_LABEL_COLOR;
        FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
        // With no mouse flags the label does not take presses meant for the picker. The ring below
        // gets the same, or it would cover the selected cell from the mouse.
        FrameSetMouseFlags(text, 0, ~0u);
    }
    if (const FrameId ring = FrameCreate(frame, 0, CR_APPEARANCE_CHILD_SELECTION,
                                         UiCtlAnimSelectionProc, 0, u"Selection")) {
        FrameSetOpacity(ring, 0);
        FrameSetLayer(ring, 4);
        FrameSetMouseFlags(ring, 0, ~0u);
    }
    const GmDollCamera camera{0, 0, create->dollPreset};
    const uint32_t n = CrApCount(pick);
    // All cells are made up front, even those not offered yet, because a later change of sex or
    // profession can raise the count and nothing creates cells after this.
    for (uint32_t i = 0; i < CR_APPEARANCE_CELLS; ++i) {
        CrApCell seed{};
        seed.context = pick->context;
        seed.property = pick->property;
        seed.index = i;
        char16_t name[16];
        StrPrintf(name, 16, u"Face%u", i + 1);
        const FrameId cell = FrameCreate(frame, CRAP_CELL_STYLES, CR_APPEARANCE_CHILD_CELL + i,
                                         CrApCellProc, reinterpret_cast<uintptr_t>(&seed), name);
        if (!cell)
            continue;
        FrameSetLayer(cell, 1);
        // Cells start hidden and fully transparent; CrApActivate shows them and fades them in.
        FrameShow(cell, false);
        FrameSetOpacity(cell, 0);
        FrameSendMsg(cell, DOLL_MSG_SET_FRAMING, create->dollPreset, 1);
        FrameSendMsg(cell, DOLL_MSG_SET_ITEM_MASK, CRAP_ITEM_MASK, 0);
        FrameSendMsg(cell, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera), 0);
        if (i < n)  // the others get their word when a profession or sex offers them
            CrApFill(*pick, i);
    }
    // A provisional mark, so that one cell counts as selected from the start; CrApUpdateSelection
    // replaces it with the real choice.
    if (const FrameId first = CrApCellFrame(*pick, 0))
        FrameSendMsg(first, CRAP_CELL_MSG_SELECT, 1, 0);
    for (uint32_t msg : {CR_MSG_SEX_CHANGED, CR_MSG_APPEARANCE_CHANGED, CR_MSG_PROFESSION_CHANGED,
                         CR_MSG_STATE_CHANGED})
        FrameRegisterMsg(frame, msg);
    FrameApplyForm(frame, u"CharCreate-AppearancePick");
    for (uint32_t key : CRAP_KEYS)
        FrameRegisterKey(frame, key, CRAP_KEY_FLAGS);
}

void CrApPickKey(CrApPick* pick, uint32_t key) {
    const uint32_t n = CrApCount(pick);
    // The empty case has to leave here, since n - 1 below would wrap round and
    // CrAppearanceNavigate needs at least one choice.
    if (!pick->active || !n)
        return;
    const uint32_t current = std::min(CrApSelected(*pick), n - 1);
    const uint32_t next = CrAppearanceNavigate(key, current, n);
    ASSERT_TEXT(next < n, "newValue >= 0 && newValue < (signed)valueCount");
    // As with a press, only the context is written; the ring and cells follow from the change
    // message.
    pick->context->SetAppearance(pick->property, next);
}

// ---------------------------------------------------------------------------
// The group.

struct CrApGroup {
    FrameId frameId;
    CrContext* context;
};

// Messages every picker, so the one losing its place fades out as the new one lights up. If picker
// is null no child matches and all are deactivated.
void CrApActivateOnly(const CrApGroup& group, FrameId picker) {
    for (uint32_t p = 0; p < CR_APPEARANCE_PICKERS; ++p)
        if (const FrameId child = FrameGetChild(group.frameId, p))
            FrameSendMsg(child, CR_APPEARANCE_PICK_MSG_ACTIVATE, child == picker, 0);
}

void CrApGroupLayout(const CrApGroup& group, const FrameMsgLayout& layout) {
    float bottom[2] = {CRAP_BOTTOM, CRAP_BOTTOM};  // left column, right column
    // The order is the stacking order from the bottom up: hair style below hair colour on the
    // left, face below skin colour on the right.
    for (uint32_t p : {CR_APPEARANCE_PICK_HAIR_STYLE, CR_APPEARANCE_PICK_HAIR_COLOR,
                       CR_APPEARANCE_PICK_FACE, CR_APPEARANCE_PICK_SKIN_COLOR}) {
        const FrameId child = FrameGetChild(group.frameId, p);
        if (!child)
            continue;
        const CrContext& c = *group.context;
        // Must be the same capped count as CrApCount, or the height given here would differ from
        // the one the picker reports in FRAME_MSG_CALC_SIZE.
        const uint32_t n = std::min(CrContext::CountChoices(CRAP_PICKERS[p].property, c.GetRace(),
                                                            c.GetSex(), c.GetProfession()),
                                    CR_APPEARANCE_CELLS);
        const float size[2] = {CR_APPEARANCE_PICK_WIDTH, CrAppearancePickHeight(n)};
        const uint32_t column = p == CR_APPEARANCE_PICK_FACE || p == CR_APPEARANCE_PICK_SKIN_COLOR;
        const float x = column ? layout.clientWidth - CRAP_SIDE - size[0] : CRAP_SIDE;
        const float offset[2] = {x, bottom[column]};
        FrameSetRect(child, offset, size);
        // The next picker in the column starts above this one. A first picker with two rows is 2 *
        // pitch + 27 high, so the second starts at 36 + 2 * pitch + 27 + 40.
        bottom[column] += size[1] + CRAP_BETWEEN;
    }
}

}  // namespace

float CrAppearancePickHeight(uint32_t choices) {
    // Rounds up to whole rows: with four columns, 5 choices give (5 + 3) / 4 = 2 rows. No choices
    // give no rows, leaving only the 27 units for the label band and margin.
    const uint32_t rows = (choices + CR_APPEARANCE_COLUMNS - 1) / CR_APPEARANCE_COLUMNS;
    return float(rows) * CR_APPEARANCE_PITCH + 27;
}

// Moves the choice index through a grid of four columns, wrapping at the edges. It needs current <
// count, and the result then stays below count. The arithmetic is signed so that a step below 0
// can be detected; the literal 4s have to match CR_APPEARANCE_COLUMNS.
uint32_t CrAppearanceNavigate(uint32_t key, uint32_t current, uint32_t count) {
    const auto l = int32_t(current), n = int32_t(count);
    int32_t next = l;
    switch (key) {
        case 28:
            // One row down, or back to the top of the same column. With 10 choices, 5 goes to 9,
            // while 7 would reach 11 and so goes to 3.
            next = l + 4 >= n ? l % 4 : l + 4;
            break;
        case 29:
            next = l - 1 < 0 ? n - 1 : l - 1;
            break;
        case 30:
            next = l + 1 >= n ? 0 : l + 1;
            break;
        case 31:
            next = l - 4;
            if (next < 0) {
                // From the top row, go to the same column of the last row, and one row higher if
                // that slot is empty. With 10 choices, 1 becomes -3 + 12 = 9; 3 becomes 11, which
                // does not exist, so it drops to 7.
                next += (n + 3) / 4 * 4;
                if (next >= n)
                    next -= 4;
            }
            break;
        default:
            break;
    }
    return uint32_t(next);
}

uint32_t CrAppearanceCellWord(uint32_t word, uint32_t property, uint32_t value) {
    // Packing all ones yields the bits of the property's field, so the old value is cleared before
    // the new one is put in.
    word = (word & ~CharCliAppearancePack(property, 0xffffffffu)) |
           CharCliAppearancePack(property, value);
    // Setting every bit of the body scale gives all dolls the same height whatever the character's
    // own, so they fill their cells alike. It is also why pickers ignore changes of that property.
    return word | CharCliAppearancePack(CHAR_APPEARANCE_BODY_SCALE, CRAP_HEIGHT_ALL_ONES);
}

uint32_t CrAppearancePickProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* pick = reinterpret_cast<CrApPick*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CrApPickCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            delete pick;
            *hdr->param = 0;
            break;
        case FRAME_MSG_KEY_DOWN:
            if (pick && p1) {
                const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
                if (key >= 28 && key <= 31) {
                    CrApPickKey(pick, key);
                    // These four keys are consumed even when CrApPickKey ignores them because the
                    // picker is inactive or empty.
                    return 1;
                }
            }
            break;
        case FRAME_MSG_KEY_FOCUS:
            if (pick && p1)
                FrameNotifyParent(hdr->frameId, CR_APPEARANCE_PICK_NOTIFY_FOCUS, 0, 0);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (pick)
                FrameNotifyParent(hdr->frameId, CR_APPEARANCE_PICK_NOTIFY_FOCUS, 0, 0);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // A press anywhere in the picker (its background, a cell) counts
            // as focus in it.
            if (pick && notify &&
                (notify->notifyId == CR_APPEARANCE_PICK_NOTIFY_FOCUS ||
                 notify->notifyId == FRAME_NOTIFY_MOUSE_DOWN)) {
                // Sent on from the picker's own frame, so the group sees the picker's child code
                // and not the cell's.
                FrameNotifyParent(hdr->frameId, CR_APPEARANCE_PICK_NOTIFY_FOCUS, 0, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (pick) {
                // The default layout runs first so that the rectangles set below have the last
                // word.
                const uint32_t result = FrameDefProc(hdr, p1, p2);
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                const float origin[2] = {0, 0};
                if (const FrameId background =
                        FrameGetChild(hdr->frameId, CR_APPEARANCE_CHILD_BACKGROUND))
                    FrameSetRect(background, origin, size);
                if (const FrameId label = FrameGetChild(hdr->frameId, CR_APPEARANCE_CHILD_LABEL)) {
                    const float at[2] = {8, layout->clientHeight - 24};
                    const float extent[2] = {layout->clientWidth - 16, 24};
                    FrameSetRect(label, at, extent);
                }
                // Grid positions are measured from the top, so a new height moves the ring's slot.
                // Cells need nothing here because their tick places them.
                CrApPlaceSelection(*pick, CrApSelected(*pick));
                return result;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (pick && p1) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc->outSize[0] = CR_APPEARANCE_PICK_WIDTH;
                calc->outSize[1] = CrAppearancePickHeight(CrApCount(pick));
                return 0;
            }
            break;
        case FRAME_MSG_TIMER:
            if (pick && p1 && reinterpret_cast<const FrameMsgTimer*>(p1)->code == CRAP_FILL_TIMER) {
                CrApFillStep(pick);
                return 0;
            }
            break;
        case CR_APPEARANCE_PICK_MSG_ACTIVATE:
            if (pick)
                CrApActivate(pick, p1 != 0);
            return 0;
        case CR_APPEARANCE_PICK_MSG_GET_STATE:
            if (pick && p2)
                *reinterpret_cast<CrAppearancePickState*>(p2) = {
                    pick->property, pick->active, CrApCount(pick), CrApSelected(*pick),
                    pick->fillCount};
            return 0;
        case CR_MSG_APPEARANCE_CHANGED:
            if (pick) {
                if (uint32_t(p1) == pick->property)
                    CrApUpdateSelection(pick);
                else if (uint32_t(p1) != CHAR_APPEARANCE_BODY_SCALE &&
                         uint32_t(p1) != CHAR_APPEARANCE_PROFESSION) {
                    pick->refill = 1;
                    if (pick->active)
                        CrApRestartFill(pick);
                }
            }
            return 0;
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            if (pick) {
                pick->relayout = 1;
                // A different number of choices can change the row count and with it the picker's
                // height.
                FrameRequestLayout(hdr->frameId);
                if (pick->active)
                    CrApRefillAll(pick);
            }
            return 0;
        case CR_MSG_STATE_CHANGED:
            if (pick) {
                pick->state = pick->context->GetState();
                if (pick->state == CREATE_STATE_APPEARANCE) {
                    // Repeats the activation with the remembered flag, because CrApActivate did
                    // nothing visible while another state was showing.
                    CrApActivate(pick, pick->active != 0);
                    CrApUpdateSelection(pick);
                }
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CrAppearanceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* group = reinterpret_cast<CrApGroup*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!group, "!*hdr.param");
            auto* context =
                p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1))
                   : nullptr;
            ASSERT_TEXT(context, "m_context");
            group = new CrApGroup{hdr->frameId, context};
            *hdr->param = reinterpret_cast<uintptr_t>(group);
            for (uint32_t p : CRAP_CREATE_ORDER) {
                // Lives only for this pass of the loop; CrApPickCreate copies what it needs during
                // FrameCreate.
                const CrAppearancePickCreate create{context, CRAP_PICKERS[p].property,
                                                    CRAP_PICKERS[p].preset};
                FrameCreate(hdr->frameId, CRAP_PICK_STYLES, p, CrAppearancePickProc,
                            reinterpret_cast<uintptr_t>(&create), CRAP_PICKERS[p].name);
            }
            FrameApplyForm(hdr->frameId, u"CharCreate-AppearanceGroup");
            // The group listens as well as the pickers, since a picker that changes height moves
            // the one stacked above it.
            FrameRegisterMsg(hdr->frameId, CR_MSG_SEX_CHANGED);
            FrameRegisterMsg(hdr->frameId, CR_MSG_PROFESSION_CHANGED);
            // Done after the loop so that all four pickers exist to receive the message; hair
            // style is the one that starts active.
            CrApActivateOnly(*group, FrameGetChild(hdr->frameId, CR_APPEARANCE_PICK_HAIR_STYLE));
            break;
        }
        case FRAME_MSG_DESTROY:
            delete group;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (group && notify && notify->notifyId == CR_APPEARANCE_PICK_NOTIFY_FOCUS &&
                notify->childCode < CR_APPEARANCE_PICKERS) {
                const FrameId picker = FrameGetChild(hdr->frameId, notify->childCode);
                CrAppearancePickState state{};
                FrameSendMsg(picker, CR_APPEARANCE_PICK_MSG_GET_STATE, 0,
                             reinterpret_cast<uintptr_t>(&state));
                // An already active picker is left alone, otherwise every press inside it would
                // restart its fades and take the key focus again.
                if (!state.active)
                    CrApActivateOnly(*group, picker);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (group && p1) {
                const uint32_t result = FrameDefProc(hdr, p1, p2);
                CrApGroupLayout(*group, *reinterpret_cast<const FrameMsgLayout*>(p1));
                return result;
            }
            break;
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            FrameRequestLayout(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
