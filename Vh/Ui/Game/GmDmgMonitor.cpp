// The damage monitor. See GmDmgMonitor.h.
#include "Vh/Ui/Game/GmDmgMonitor.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmEffectFloater.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "Vh/Ui/Game/GmTipSkill.h"
#include "Vh/Ui/UiIcon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t DMG_TEXT_STYLE = 7;
constexpr uint32_t DMG_TEXT_LAYOUT_FLAGS = 16;
constexpr uint32_t DMG_TEXT_COLOUR = 0xffff8080;
constexpr uint32_t DMG_NAME_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
// The count label starts hidden because a new row stands for a single hit; Hit shows it from the
// second hit on.
constexpr uint32_t DMG_COUNT_STYLES = 0x8000 | FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_HIDDEN;
constexpr uint32_t DMG_ICON_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t DMG_ICON_LIST_IMAGES = 10;
constexpr uint32_t DMG_ICON_PLACEHOLDER = 0xff404040;
constexpr float DMG_ICON_SIZE = 32.0f;
constexpr float DMG_COUNT_WIDTH = 25.0f;
constexpr float DMG_NAME_MIN_WIDTH = 100.0f;
constexpr float DMG_FADE_SECONDS = 0.25f;
// Below this opacity a fading row gives up its skill id, which makes it free for another skill.
constexpr float DMG_FREE_OPACITY = 0.05f;
// A row whose right edge lies beyond this share of the screen width is laid out from the right: on
// a screen 1600 wide, past 1200.
constexpr float DMG_MIRROR_FRACTION = 0.75f;
constexpr uint32_t DMG_HEALTH_DEAD = 0x10;
constexpr float DMG_TIP_OFFSET = 32.0f;

// The hit animation of the icon: it sits at the icon's centre, shows at
// once, and grows from 8 to 48 and settles at 32 within 0.1 s.
constexpr EffectFloaterKey2 DMG_HIT_POSITION[] = {
    {0.0f, 2, 16, 16},  {0.05f, 2, 16, 16}, {0.05f, 2, 16, 16}, {0.05f, 2, 16, 16},
    {0.05f, 2, 16, 16}, {0.05f, 2, 16, 16}, {0.05f, 2, 16, 16}, {0.05f, 2, 16, 16},
    {0.05f, 2, 16, 16}, {0.05f, 2, 16, 16}};
constexpr EffectFloaterKey DMG_HIT_OPACITY[] = {{0.0f, 0, 1.0f}};
constexpr EffectFloaterKey DMG_HIT_SIZE[] = {{0.0f, 0, 8.0f}, {0.05f, 2, 48.0f}, {0.05f, 2, 32.0f}};

float FontHeight(FrameId frame) {
    return FrameTextStyleGetHeight(frame, DMG_TEXT_STYLE);
}
// The icon's height plus half a text line left empty at the bottom of the row. With a text height
// of 14 a row is 7 + 32 = 39 high. The monitor's room checks and the row's own size both come from
// here, so they must stay in step.
float RowHeightOf(FrameId frame) {
    return FontHeight(frame) * 0.5f + DMG_ICON_SIZE;
}

bool IsMirrored(FrameId row) {
    float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {};
    FrameGetRects(row, rect, client, clip);
    FrameGetScreenExtent(extent);
    return rect[2] > extent[0] * DMG_MIRROR_FRACTION;
}

// A row shows the running damage of one skill. It is a reusable slot: m_skillId 0 marks it free,
// which happens once it has faded out, while the frame stays in the list until the monitor refills
// or removes it. The monitor reaches it by frame messages only.
class CGmDmgRow : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFramePrepare(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void Set(const GmDmgReport& report);
    void Hit();
    void Reset();
    GmDmgRowState State() const {
        return {m_damage, m_skillId, m_hits, m_age};
    }

private:
    void ShowHits();
    void PlaceTip(bool mirrored);

    // Seconds since the last Set, summed from the prepare messages. It starts the fade-out and
    // lets the monitor find the oldest row.
    float m_age = 0;
    // Starts at 1 because a row is created with its first report already in hand.
    uint32_t m_hits = 1;
    // Owned by the row and closed in OnFrameDestroy. It may be null, and then Set uses the plain
    // square.
    HFrameImageList m_images = nullptr;
    uint32_t m_imageIndex = 0;
    uint32_t m_damage = 0;
    // 0 while the row is free; otherwise an id below SKILLS.
    uint32_t m_skillId = 0;
};

// p1 points to the create parameter, which in turn holds the address of a GmDmgReport. Set copies
// the report's fields during this call, so the monitor can pass the address of a report that lives
// no longer than the call.
void CGmDmgRow::OnFrameCreate(uintptr_t p1) {
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "createParam");
    m_images = UiIconImageListCreate(DMG_ICON_LIST_IMAGES, 0);
    if (m_images)
        m_imageIndex = FrameImageListAllocImage(m_images);
    // Both labels must exist before Set runs below, since it writes the name and the hit count
    // into them.
    for (const uint32_t code : {GM_DMG_ROW_CHILD_COUNT, GM_DMG_ROW_CHILD_NAME}) {
        const FrameId text = FrameCreate(
            m_frameId, code == GM_DMG_ROW_CHILD_COUNT ? DMG_COUNT_STYLES : DMG_NAME_STYLES, code,
            CtlTextProc, 0, nullptr);
        FrameSetTextStyle(text, DMG_TEXT_STYLE);
        CtlTextSetLayoutFlags(text, DMG_TEXT_LAYOUT_FLAGS);
        CtlTextSetColor(text, DMG_TEXT_COLOUR);
        FrameSetMouseFlags(text, 0, ~0u);
    }
    Set(*reinterpret_cast<const GmDmgReport*>(param));
    FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
    FrameSetMouseFlags(m_frameId, 0, ~0u);
}

void CGmDmgRow::OnFrameDestroy() {
    if (m_images)
        HandleClose(HandleFrom(m_images));
    m_images = nullptr;
}

// Prepares a row for a different skill. Age, damage and skill are left alone because the Set that
// follows overwrites them; the hit count is the one value that Set keeps.
void CGmDmgRow::Reset() {
    m_hits = 1;
    FrameShow(FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_COUNT), false);
}

// Writes the text only. Whether the label can be seen is decided by Hit and Reset.
void CGmDmgRow::ShowHits() {
    const FrameId count = FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_COUNT);
    CtlTextSetText(count, TextEncodeFormat(GM_DMG_TEXT_HITS, {TextNum(TEXT_PARAM_NUM1, m_hits)}));
}

// The first call takes the count from 1 to 2 and reveals the label, so a single hit never shows a
// number.
void CGmDmgRow::Hit() {
    ++m_hits;
    ShowHits();
    FrameShow(FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_COUNT), true);
}

// Called for a new icon and again on layout, since a moved row may change sides. The icon may be
// missing if it could not be created.
void CGmDmgRow::PlaceTip(bool mirrored) {
    const FrameId icon = FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_ICON);
    if (icon)
        FrameSetTipPlacement(icon, mirrored ? 12 : 10, mirrored ? 10 : 12, nullptr);
}

// Replaces what the row shows: report.damage is stored as the new total, not added, so the caller
// does the summing. The skill id must be inside the skill table, as its record is read without a
// check; the monitor filters ids before sending them.
void CGmDmgRow::Set(const GmDmgReport& report) {
    // Brings back to full opacity a row that was already fading out when its skill hit again.
    FrameFadeOpacity(m_frameId, 1.0f, 1.0f, DMG_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    m_age = 0;
    m_damage = report.damage;
    m_skillId = report.skillId;
    const ConstSkill* row = ConstSkillGetData(report.skillId);
    CtlTextSetText(FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_NAME), TextEncodeId(row->nameTextId));

    // The new icon uses the same child code, so the old one has to go first. Building it anew even
    // for the same skill also replays the hit animation.
    if (const FrameId old = FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_ICON))
        FrameDestroy(old);
    // The icon's picture, or a plain square while the archive lacks it (the
    // icon still carries the tooltip).
    const float at[2] = {0, 0}, unit[2] = {1, 1};
    HGrModel model = nullptr;
    if (m_images) {
        // The one image slot allocated at creation is overwritten here, so reusing a row takes no
        // further slots.
        UiIconSetSkillImage(m_images, m_imageIndex, report.skillId, 0);
        Coord2f dims{}, pos{};
        if (HGrMaterial material = FrameImageListGetImage(m_images, m_imageIndex, &dims, &pos)) {
            const int32_t rect[4] = {int32_t(pos.x), int32_t(pos.y), int32_t(pos.x + dims.x),
                                     int32_t(pos.y + dims.y)};
            model = GmCtlSkMakeIconModel(material, rect, at, unit);
            HandleClose(HandleFrom(material));
        }
    }
    if (!model) {
        if (HGrMaterial plain =
                GrMaterialCreateSolid(DMG_ICON_PLACEHOLDER, FRAME_MATERIAL_FLAGS, 0)) {
            const int32_t rect[4] = {0, 0, 1, 1};
            model = GmCtlSkMakeIconModel(plain, rect, at, unit);
            HandleClose(HandleFrom(plain));
        }
    }
    if (model) {
        const EffectFloaterCreate create{model,
                                         {0, 0, 1, 1},
                                         {1, 1},
                                         DMG_HIT_OPACITY,
                                         std::size(DMG_HIT_OPACITY),
                                         DMG_HIT_POSITION,
                                         std::size(DMG_HIT_POSITION),
                                         DMG_HIT_SIZE,
                                         std::size(DMG_HIT_SIZE)};
        // The create block is a local whose address is passed on, and the row's model handle is
        // closed only after the frame has been created from it.
        const FrameId icon =
            FrameCreate(m_frameId, DMG_ICON_STYLES, GM_DMG_ROW_CHILD_ICON, GmEffectFloaterProc,
                        reinterpret_cast<uintptr_t>(&create), nullptr);
        HandleClose(HandleFrom(model));
        if (icon) {
            FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, 0);
            const TipSkillMsgCreate tip{report.skillId, 0, 1, 0, 0};
            FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
            PlaceTip(IsMirrored(m_frameId));
        }
    }
    ShowHits();
    FrameInvalidateLayout(m_frameId);
}

// Ages the row and retires it when its time is up. Age keeps counting while the fade is held back,
// so an overdue row starts to fade at the first prepare after the hold ends.
void CGmDmgRow::OnFramePrepare(uintptr_t p1) {
    m_age += p1 ? *reinterpret_cast<const float*>(p1) : 0.0f;
    const uint32_t controlled = CharCliAgentGetControlled();
    AvStat health{};
    // Without a controlled agent or a health stat the character counts as not dead, and the rows
    // fade as usual.
    const bool dead =
        controlled && AvGetHealthStat(controlled, &health) && (health.flags & DMG_HEALTH_DEAD);
    const FrameId icon = FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_ICON);
    const bool pointed = icon && FrameGetMouseFocus() == icon;
    // Rows stay while the controlled character is dead, so the last damage can be read, and while
    // the mouse is on the icon. An observer's rows fade even if the controlled agent is dead. A
    // free row is skipped.
    if ((MissionCliIsObserver() || !dead) && !pointed && m_skillId) {
        if (m_age > GM_DMG_ROW_FADE_AGE)
            FrameFadeOpacity(m_frameId, 1.0f, 0.0f, DMG_FADE_SECONDS, 0);
        if (FrameGetOpacity(m_frameId) < DMG_FREE_OPACITY)
            m_skillId = 0;
    }
    FrameContentClear(m_frameId);
}

// Example with text height 14 and a row of 200 by 39: the icon is at x 0, the count at 7 + 32 =
// 39, and the name at 39 + 14 + 25 = 78 with 122 left for it. Mirrored, the icon is at 200 - 32 =
// 168, the count at 200 - 39 - 25 = 136 and the name at 0.
void CGmDmgRow::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout.clientWidth, h = layout.clientHeight;
    if (w == 0 || h == 0)
        return;
    const bool mirrored = IsMirrored(m_frameId);
    const float tipOffset[2] = {mirrored ? -DMG_TIP_OFFSET : DMG_TIP_OFFSET, 0};
    FrameSetTipPlacement(m_frameId, mirrored ? 12 : 10, mirrored ? 12 : 10, tipOffset);
    PlaceTip(mirrored);
    const float font = FontHeight(m_frameId);
    const float bottom = font * 0.5f;
    // From the near edge (left, or right when mirrored): icon, hit count,
    // name.
    auto place = [&](FrameId child, float from, float width, float height) {
        if (!child)
            return;
        const float x = mirrored ? w - from - width : from;
        // Centres the child in the part above the empty half line: in a row 39 high with 7 empty,
        // text 14 high sits at 7 + (32 - 14) / 2 = 16.
        const float at[2] = {x, bottom + (h - bottom - height) / 2};
        const float size[2] = {width, height};
        FrameSetRect(child, at, size);
    };
    place(FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_ICON), 0, DMG_ICON_SIZE, DMG_ICON_SIZE);
    float from = font * 0.5f + DMG_ICON_SIZE;
    place(FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_COUNT), from, DMG_COUNT_WIDTH, font);
    from += font + DMG_COUNT_WIDTH;
    const FrameId name = FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_NAME);
    const float left = w - from;
    // Too narrow for a readable name: it is hidden, and a later, wider layout shows it again.
    if (left < DMG_NAME_MIN_WIDTH) {
        FrameShow(name, false);
        return;
    }
    FrameShow(name, true);
    place(name, from, left, font);
}

void CGmDmgRow::OnFrameCalcSize(uintptr_t p1) {
    const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = RowHeightOf(m_frameId);
}

// Handles the row's own message range and leaves the rest to the caller. Without an instance
// behind the frame nothing is handled and the output is not written. The getters write through p2,
// which must point to a value of the matching type.
bool CGmDmgRow::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    if (hdr->msgId < GM_DMG_ROW_MSG_RESET || hdr->msgId > GM_DMG_ROW_MSG_GET_HITS || !*hdr->param)
        return false;
    auto* row = Ptr<CGmDmgRow>(*hdr);
    switch (hdr->msgId) {
        case GM_DMG_ROW_MSG_RESET:
            row->Reset();
            break;
        case GM_DMG_ROW_MSG_GET_AGE:
            *reinterpret_cast<float*>(p2) = row->m_age;
            break;
        case GM_DMG_ROW_MSG_GET_DATA:
            *reinterpret_cast<GmDmgReport*>(p2) = {row->m_damage, row->m_skillId};
            break;
        case GM_DMG_ROW_MSG_HIT:
            row->Hit();
            break;
        case GM_DMG_ROW_MSG_GET_HITS:
            *reinterpret_cast<uint32_t*>(p2) = row->m_hits;
            break;
        // GM_DMG_ROW_MSG_SET arrives here, with the report in p1.
        default:
            row->Set(*reinterpret_cast<const GmDmgReport*>(p1));
            break;
    }
    *result = 0;
    return true;
}

// Turns damage messages into rows. It keeps no table of skills: Add asks the rows themselves for
// their skill and age, so the list's children are the only record of what is shown.
class CGmDmgMonitor : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    void Add(const GmDmgReport& report);
    FrameId List() const {
        return FrameGetChild(m_frameId, GM_DMG_MONITOR_CHILD_LIST);
    }

    float m_width = 0;
    // Height from the last layout, used by Add to decide whether another row fits. It is 0 until
    // then, so a report that arrives earlier finds no room and is dropped.
    float m_height = 0;
    // Counts up and is not reused when a row goes, so a row's code identifies it when
    // OnFrameLayout removes it.
    uint32_t m_nextCode = 0;
};

void CGmDmgMonitor::OnFrameCreate(uintptr_t /*p1*/) {
    FrameRegisterMsg(m_frameId, GM_DMG_MONITOR_UI_DAMAGE);
    const FrameId list =
        FrameCreate(m_frameId, 0, GM_DMG_MONITOR_CHILD_LIST, CtlFrameListProc, 0, nullptr);
    FrameSetMouseFlags(list, 0, ~0u);
    FrameSetMouseFlags(m_frameId, 0, ~0u);
}

// Picks a row in this order: the one already showing the skill, then the first free one, then a
// new one if there is room, and last the oldest, whose contents are replaced even if it has not
// faded.
void CGmDmgMonitor::Add(const GmDmgReport& report) {
    if (!report.skillId)
        return;
    if (report.skillId >= SKILLS) {
        LogMsg(LOG_ERROR, "GmDmgMonitor: damage from unknown skill %u ignored", report.skillId);
        return;
    }
    if (HelpGuideHasContext())
        HelpGuideAddSkill(report.skillId);
    FrameId free = 0, oldest = 0;
    unsigned rows = 0;
    // Below any real age, so that a row set just now, with age 0, can still be chosen as the
    // oldest.
    float oldestAge = -1.0f;
    for (FrameId row = FrameGetFirstChild(List()); row; row = FrameGetNextSibling(row), ++rows) {
        GmDmgReport data{};
        FrameSendMsg(row, GM_DMG_ROW_MSG_GET_DATA, 0, reinterpret_cast<uintptr_t>(&data));
        if (data.skillId == report.skillId) {
            // The row's total and the new damage are added here because Set only replaces: 40
            // shown and 25 more gives 65. HIT then raises the count, which SET leaves as it was.
            const GmDmgReport sum{data.damage + report.damage, report.skillId};
            FrameSendMsg(row, GM_DMG_ROW_MSG_SET, reinterpret_cast<uintptr_t>(&sum), 0);
            FrameSendMsg(row, GM_DMG_ROW_MSG_HIT, 0, 0);
            return;
        }
        // The walk goes on after a free row is found, since a later row may already show this
        // skill.
        if (!data.skillId && !free)
            free = row;
        float age = 0;
        FrameSendMsg(row, GM_DMG_ROW_MSG_GET_AGE, 0, reinterpret_cast<uintptr_t>(&age));
        if (age > oldestAge) {
            oldestAge = age;
            oldest = row;
        }
    }
    // Counts the new row in: with rows 39 high and a height of 100, a second row fits (78) but a
    // third does not (117).
    if (!free && float(rows + 1) * RowHeightOf(m_frameId) <= m_height) {
        CtlFrameListAddItem(List(), 0, m_nextCode++, GmDmgMonitorRowProc,
                            reinterpret_cast<uintptr_t>(&report));
        return;
    }
    const FrameId target = free ? free : oldest;
    if (!target)
        return;  // no room for a single row
    // RESET comes first so that SET writes the count text for one hit, not the count of the skill
    // that was there before.
    FrameSendMsg(target, GM_DMG_ROW_MSG_RESET, 0, 0);
    FrameSendMsg(target, GM_DMG_ROW_MSG_SET, reinterpret_cast<uintptr_t>(&report), 0);
}

// Remembers the room for Add and drops the rows that no longer fit, whether in use or free; the
// totals of dropped rows are lost.
void CGmDmgMonitor::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth == 0 || layout.clientHeight == 0)
        return;
    m_width = layout.clientWidth;
    m_height = layout.clientHeight;
    const float at[2] = {0, 0}, size[2] = {m_width, m_height};
    FrameSetRect(List(), at, size);
    // Rounds down to whole rows: a height of 100 with rows 39 high keeps 2.
    const auto fit = unsigned(std::floor(m_height / RowHeightOf(m_frameId)));
    // The codes are gathered first because removing a row during the walk would break the step to
    // its next sibling.
    TArray<uint32_t> codes;
    unsigned index = 0;
    for (FrameId row = FrameGetFirstChild(List()); row; row = FrameGetNextSibling(row), ++index)
        if (index >= fit)
            codes.Add(FrameGetChildCode(row));
    for (unsigned i = codes.Count(); i-- > 0;)
        CtlFrameListRemoveItem(List(), codes[i]);
}

void CGmDmgMonitor::OnFrameCalcSize(uintptr_t p1) {
    const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = calc.availableHeight;
}

bool CGmDmgMonitor::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                 uint32_t* result) {
    if (hdr->msgId != GM_DMG_MONITOR_UI_DAMAGE || !*hdr->param)
        return false;
    // A message without a report is still taken as handled; it just adds nothing.
    if (const auto* report = reinterpret_cast<const GmDmgReport*>(p1))
        Ptr<CGmDmgMonitor>(*hdr)->Add(*report);
    *result = 0;
    return true;
}

}  // namespace

uint32_t GmDmgMonitorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmDmgMonitor>(hdr, p1, p2);
}

// Also serves as the row's class: GmDmgMonitorGetRow recognises a row by this procedure.
uint32_t GmDmgMonitorRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmDmgRow>(hdr, p1, p2);
}

float GmDmgMonitorRowHeight(FrameId monitor) {
    return RowHeightOf(monitor);
}

// Returns false and leaves state untouched if the frame is gone or is not a row. A free row still
// gives true, with skill id 0 and the damage it last showed, so callers must check the id.
bool GmDmgMonitorGetRow(FrameId row, GmDmgRowState* state) {
    if (!FrameIsValid(row) || !FrameHasClass(row, GmDmgMonitorRowProc))
        return false;
    GmDmgReport data{};
    FrameSendMsg(row, GM_DMG_ROW_MSG_GET_DATA, 0, reinterpret_cast<uintptr_t>(&data));
    float age = 0;
    FrameSendMsg(row, GM_DMG_ROW_MSG_GET_AGE, 0, reinterpret_cast<uintptr_t>(&age));
    uint32_t hits = 0;
    FrameSendMsg(row, GM_DMG_ROW_MSG_GET_HITS, 0, reinterpret_cast<uintptr_t>(&hits));
    *state = {data.damage, data.skillId, hits, age};
    return true;
}
