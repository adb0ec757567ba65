// The effects monitor. See GmEffect.h.
#include "Vh/Ui/Game/GmEffect.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharScore.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Game/GmEffectIcon.h"
#include "Vh/Ui/Game/GmHelpGuide.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps a frame filled with effect icons for one agent, in one of two modes chosen by a style bit:
// effects on the agent plus tally, morale and mission icons, or the effects the agent maintains.
// Setting the agent rebuilds the icons from the character data, and registered game messages then
// add to them. Each icon is created under a code derived from what it shows, sorted into a group
// and placed by the layout pass. Icons notify the monitor when they want to be activated or
// removed. Orientation is worked out at placement and passed on to every icon.
constexpr float GM_EFFECT_DEFAULT_ICON = 52.0f;
constexpr uint32_t GM_EFFECT_ICON_STYLES = 0x300;
constexpr uint32_t GM_EFFECT_UI_TALLY = FRAME_MSG_GAME + CHAR_UI_AGENT_VALUE;
constexpr uint32_t GM_EFFECT_UI_MORALE = FRAME_MSG_GAME + CHAR_UI_MORALE;
constexpr uint32_t GM_EFFECT_UI_TARGET_ADDED = FRAME_MSG_GAME + CHAR_UI_EFFECT_TARGET_ADDED;
constexpr uint32_t GM_EFFECT_UI_SOURCE_ADDED = FRAME_MSG_GAME + CHAR_UI_EFFECT_SOURCE_ADDED;
// Effects whose skill has this type get an icon but are not passed to the help guide.
constexpr uint32_t GM_EFFECT_SKIP_HELP_TYPE = 8;

// One per monitor frame, allocated on create and freed on destroy. Some icons are created with the
// address of agentId, so the object must stay where it is while they exist.
struct EffectMonitor {
    FrameId frameId;
    uint32_t agentId = 0;
    float maxIcon = GM_EFFECT_DEFAULT_ICON;
    // Only ever goes up, even across a change of agent, so the icon created or activated last has
    // the highest layer number.
    int32_t nextLayer = 0;
    // The flags last sent to the icons. An icon created later gets them in CreateIcon, so the two
    // must not drift apart.
    uint32_t orientation = 0;
    // 0 leaves the computed direction alone, 1 clears and 2 sets the flag for the direction in
    // which the icons run.
    uint32_t override_ = 0;
    // While an icon is being made its notifications wait: it has no group
    // yet, and a removal is carried out once the create has returned.
    bool creating = false;
    // Reset before each create, so a removal noted for one icon cannot destroy the next.
    bool removeMade = false;
    // The last placement, so that a new override applies at once.
    FrameMsgPlaced placed{};
    // False until the first placement; an override set before then is only stored, and that
    // placement applies it.
    bool hasPlaced = false;
};

EffectMonitor* MonitorGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<EffectMonitor*>(*hdr->param);
}

// Child codes below the upkeep range's end belong to icons. Children with higher codes are left
// out of sorting, counting, layout and orientation messages.
bool IsIconCode(uint32_t code) {
    return code < GM_EFFECT_UPKEEP_TERM;
}

// Icons are square, so the smallest limit decides: 200 by 40 with a maximum of 52 gives 40. The
// floor of 1 keeps the divisions by the cell size valid when the frame has no area.
float Cell(float w, float h, float maxIcon) {
    return std::max(1.0f, std::min({w, h, maxIcon}));
}

// Sort groups of skill effect icons by skill type (the rest take 13).
uint32_t SkillTypeGroup(uint32_t type) {
    switch (type) {
        case 8:
            return 4;
        case 4:
            return 5;
        case 22:
            return 6;
        case 5:
            return 7;
        case 10:
            return 8;
        case 3:
            return 9;
        case 19:
            return 10;
        case 12:
            return 11;
        case 6:
            return 12;
        default:
            // Type 0, which SkillTypeOf returns for a skill without a data row, ends up without a
            // group, as does 30 or above.
            return type >= 1 && type <= 29 ? 13 : GM_EFFECT_GROUP_NONE;
    }
}

uint32_t SkillTypeOf(uint32_t skill) {
    const ConstSkill* row = ConstSkillGetData(skill);
    return row ? row->type : 0;
}

// Moves an icon to the end of its sort group and brings it to a new layer. The group is computed
// on first use and kept in the icon's user data. An icon that already has a group and stands in
// the right place is left alone, with no activate message.
void Activate(EffectMonitor* monitor, FrameId icon, uint32_t code) {
    bool assigned = false;
    uint32_t group = uint32_t(FrameGetUserData(icon));
    if (group == GM_EFFECT_GROUP_NONE) {
        // Only codes in the skill range carry a skill id; for the others skill and type stay 0 and
        // the code alone decides the group.
        const uint32_t skill = code >= GM_EFFECT_SKILL_FIRST && code < GM_EFFECT_UPKEEP_FIRST
                                   ? code - GM_EFFECT_SKILL_FIRST
                                   : 0;
        const uint32_t type = skill ? SkillTypeOf(skill) : 0;
        group = GmEffectSortGroup(code, type);
        if (group == GM_EFFECT_GROUP_NONE)
            LogMsg(LOG_ERROR,
                   "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a "
                   "sort group. (Skill: %u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
                   type, skill);
        FrameSetUserData(icon, group);
        assigned = true;
    }
    // Find the first other icon of a higher group. With groups 0, 4, 4, 9 an icon of group 4 goes
    // before the 9, behind its equals; if there is no higher group, before stays 0, which stands
    // for the end of the list.
    FrameId before = 0;
    for (FrameId child = FrameGetFirstChild(monitor->frameId); child;
         child = FrameGetNextSibling(child)) {
        if (child == icon || !IsIconCode(FrameGetChildCode(child)))
            continue;
        if (uint32_t(FrameGetUserData(child)) <= group)
            continue;
        before = child;
        break;
    }
    const FrameId next = FrameGetNextSibling(icon);
    const bool inPlace = before ? next == before : !next;
    // A newly assigned group forces the activate message even when the icon needs no move, so a
    // new icon is activated once in any case.
    if (!inPlace || assigned) {
        if (!inPlace) {
            FrameReorder(icon, FRAME_REORDER_BEFORE, before);
            FrameInvalidateLayout(monitor->frameId);
        }
    } else {
        return;
    }
    FrameSendMsg(icon, EFFECT_ICON_MSG_ACTIVATE, 0, 0);
    FrameSetLayer(icon, monitor->nextLayer++);
}

// Creates, sorts and activates an icon; the code must not be in use yet. Returns 0 if the create
// failed or the icon asked to be removed while it was being made. The param may point to a
// caller's local variable, which lives only for the duration of the call.
FrameId CreateIcon(EffectMonitor* monitor, uint32_t code, FrameProcFn proc, uintptr_t param) {
    ASSERT_TEXT(!FrameGetChild(monitor->frameId, code), "!FrameGetChild(ThisFrame(), effectCode)");
    const uint32_t styles =
        GM_EFFECT_ICON_STYLES |
        (FrameTestStyles(monitor->frameId, GM_EFFECT_STYLE_COMPACT) ? EFFECT_ICON_STYLE_COMPACT
                                                                    : 0);
    monitor->creating = true;
    monitor->removeMade = false;
    const FrameId icon = FrameCreate(monitor->frameId, styles, code, proc, param, nullptr);
    monitor->creating = false;
    if (!icon || !FrameIsValid(icon))
        return 0;
    if (monitor->removeMade) {
        FrameDestroy(icon);
        return 0;
    }
    FrameSetLayer(icon, monitor->nextLayer++);
    FrameSendMsg(icon, EFFECT_ICON_MSG_ORIENTATION, monitor->orientation, 0);
    // Marks the icon as unsorted, which makes Activate compute its group. This has to come before
    // the call below, as Activate reads the user data first.
    FrameSetUserData(icon, GM_EFFECT_GROUP_NONE);
    FrameReorder(icon, FRAME_REORDER_BEFORE, 0);
    Activate(monitor, icon, code);
    return icon;
}

void EnsureTally(EffectMonitor* monitor) {
    if (CharCliAgentGetTally(monitor->agentId) &&
        !FrameGetChild(monitor->frameId, GM_EFFECT_CODE_TALLY))
        CreateIcon(monitor, GM_EFFECT_CODE_TALLY, GmEffectTallyIconProc,
                   reinterpret_cast<uintptr_t>(&monitor->agentId));
}

// A morale of 100 calls for no icon. This only adds one; taking it away again is left to the
// icon's remove notification.
void EnsureMorale(EffectMonitor* monitor) {
    if (CharCliAgentGetMorale(monitor->agentId) != 100 &&
        !FrameGetChild(monitor->frameId, GM_EFFECT_CODE_MORALE))
        CreateIcon(monitor, GM_EFFECT_CODE_MORALE, GmEffectMoraleIconProc,
                   reinterpret_cast<uintptr_t>(&monitor->agentId));
}

// Mission progress has a single icon with a fixed code. Other effects share one icon per skill,
// with the code made from the skill id, so an id of 0 or past the limit is refused before it is
// added to the range start.
void AddEffect(EffectMonitor* monitor, const CharEffectTarget& record) {
    if (record.skill == EFFECT_SKILL_MISSION_PROGRESS) {
        if (!FrameGetChild(monitor->frameId, GM_EFFECT_CODE_MISSION))
            CreateIcon(monitor, GM_EFFECT_CODE_MISSION, GmEffectMissionIconProc,
                       reinterpret_cast<uintptr_t>(&monitor->agentId));
        return;
    }
    if (!record.skill || record.skill >= GM_EFFECT_ID_LIMIT) {
        LogMsg(LOG_DEBUG, "Effects: effect of skill %u on agent %u ignored", record.skill,
               monitor->agentId);
        return;
    }
    const uint32_t code = GM_EFFECT_SKILL_FIRST + record.skill;
    if (!FrameGetChild(monitor->frameId, code)) {
        const EffectSkillIconCreate create{monitor->agentId, record.skill};
        // The record is sent only to an icon made here; the icon may be missing even after a
        // successful create if it asked to be removed meanwhile.
        if (const FrameId icon = CreateIcon(monitor, code, GmEffectSkillIconProc,
                                            reinterpret_cast<uintptr_t>(&create)))
            FrameSendMsg(icon, EFFECT_ICON_MSG_ADD_RECORD, reinterpret_cast<uintptr_t>(&record), 0);
    }
    if (SkillTypeOf(record.skill) != GM_EFFECT_SKIP_HELP_TYPE && HelpGuideHasContext())
        HelpGuideAddSkill(record.skill);
}

// One icon per maintained effect id; a second record with the same id is logged and dropped, since
// CreateIcon asserts that the code is free.
void AddUpkeep(EffectMonitor* monitor, const CharEffectSource& record) {
    if (!record.buffId || record.buffId >= GM_EFFECT_ID_LIMIT) {
        LogMsg(LOG_DEBUG, "Effects: maintained effect %u of agent %u ignored", record.buffId,
               monitor->agentId);
        return;
    }
    const uint32_t code = GM_EFFECT_UPKEEP_FIRST + record.buffId;
    if (FrameGetChild(monitor->frameId, code)) {
        LogMsg(LOG_DEBUG, "Effects: maintained effect %u of agent %u shown already", record.buffId,
               monitor->agentId);
        return;
    }
    const EffectUpkeepIconCreate create{monitor->agentId, record};
    CreateIcon(monitor, code, GmEffectUpkeepIconProc, reinterpret_cast<uintptr_t>(&create));
}

// Rebuilds the monitor for another agent; the same agent again is a no-op, and 0 leaves it empty.
// The old icons go before agentId changes, because some were given its address, and the new id is
// stored before any icon is made from it.
void SetAgent(EffectMonitor* monitor, uint32_t agent) {
    if (agent == monitor->agentId)
        return;
    FrameDestroyChildren(monitor->frameId);
    monitor->agentId = agent;
    if (!agent)
        return;
    uint32_t index = 0;
    if (FrameTestStyles(monitor->frameId, GM_EFFECT_STYLE_UPKEEP)) {
        while (const CharEffectSource* source = CharCliAgentEnumEffectSources(agent, &index))
            AddUpkeep(monitor, *source);
        return;
    }
    EnsureTally(monitor);
    EnsureMorale(monitor);
    // A record may go while icons are made (a floater's handlers run):
    // copy each one first.
    while (const CharEffectTarget* target = CharCliAgentEnumEffectTargets(agent, &index)) {
        const CharEffectTarget record = *target;
        AddEffect(monitor, record);
    }
}

// Recomputes the flags from the frame's centre, mapped out of the monitor's own coordinates so
// that it can be compared with the screen extent. Icons are told and the layout is redone only
// when the flags differ.
void UpdateOrientation(EffectMonitor* monitor, const FrameMsgPlaced& placed) {
    monitor->placed = placed;
    monitor->hasPlaced = true;
    const float size[2] = {placed.width, placed.height};
    float centre[2] = {size[0] / 2, size[1] / 2};
    FrameMapPoint(monitor->frameId, centre, 0);
    float screen[2] = {0, 0};
    FrameGetScreenExtent(screen);
    const uint32_t flags = GmEffectOrientation(centre, size, screen, monitor->override_);
    if (flags == monitor->orientation)
        return;
    monitor->orientation = flags;
    for (FrameId child = FrameGetFirstChild(monitor->frameId); child;
         child = FrameGetNextSibling(child))
        if (IsIconCode(FrameGetChildCode(child)))
            FrameSendMsg(child, EFFECT_ICON_MSG_ORIENTATION, flags, 0);
    FrameInvalidateLayout(monitor->frameId);
}

// Fills lines of square cells along the longer side, starting from the corner the orientation
// names. At 200 by 104 with a maximum of 52 the cell is 52, with 3 cells per line and 2 lines;
// with the right flag set, x runs 148, 96, 44 and then starts again at 148 on the next line.
void Layout(const EffectMonitor& monitor, float w, float h) {
    const float cell = Cell(w, h, monitor.maxIcon);
    const bool right = monitor.orientation & EFFECT_ORIENT_RIGHT;
    const bool lower = monitor.orientation & EFFECT_ORIENT_LOWER;
    const float x0 = right ? w - cell : 0, dx = right ? -cell : cell;
    // Y grows upwards here: the lower flag starts at the bottom edge and stacks up, otherwise
    // icons start at the top and go down.
    const float y0 = lower ? 0 : h - cell, dy = lower ? cell : -cell;
    const bool alongY = w < h;
    const uint32_t perLine = uint32_t(std::floor((alongY ? h : w) / cell));
    const uint32_t lines = uint32_t(std::floor((alongY ? w : h) / cell));
    float at[2] = {x0, y0};
    uint32_t inLine = 0;
    const float size[2] = {cell, cell};
    for (FrameId child = FrameGetFirstChild(monitor.frameId); child;
         child = FrameGetNextSibling(child)) {
        if (!IsIconCode(FrameGetChildCode(child)))
            continue;
        FrameSetRect(child, at, size);
        if (alongY)
            at[1] += dy;
        else
            at[0] += dx;
        // With room for just one line there is no wrapping, and further icons carry on past the
        // edge.
        if (lines >= 2 && ++inLine >= perLine) {
            inLine = 0;
            if (alongY) {
                at[1] = y0;
                at[0] += dx;
            } else {
                at[0] = x0;
                at[1] += dy;
            }
        }
    }
}

uint32_t CountIcons(FrameId monitor) {
    uint32_t n = 0;
    for (FrameId child = FrameGetFirstChild(monitor); child; child = FrameGetNextSibling(child))
        n += IsIconCode(FrameGetChildCode(child)) ? 1 : 0;
    return n;
}

// Handles requests from icons. While one is being created nothing is acted on: a removal is
// remembered for CreateIcon, and an activation can be dropped because CreateIcon activates the
// icon itself.
void OnNotify(EffectMonitor* monitor, const FrameMsgNotify& notify) {
    if (notify.childCode >= GM_EFFECT_UPKEEP_TERM || !FrameIsValid(notify.childFrameId))
        return;
    if (monitor->creating) {
        monitor->removeMade |= notify.notifyId == EFFECT_ICON_NOTIFY_REMOVE;
        return;
    }
    if (notify.notifyId == EFFECT_ICON_NOTIFY_ACTIVATE) {
        Activate(monitor, notify.childFrameId, notify.childCode);
    } else if (notify.notifyId == EFFECT_ICON_NOTIFY_REMOVE) {
        FrameDestroy(notify.childFrameId);
        FrameInvalidateLayout(monitor->frameId);
    }
}

}  // namespace

float GmEffectGetDefaultIconSize() {
    return GM_EFFECT_DEFAULT_ICON;
}

// Lower groups come first: mission, morale, tally, maintained effects, then skill effects from 4
// to 13 by type. The code must not be 0; skillType matters only for codes outside the fixed and
// upkeep ones.
uint32_t GmEffectSortGroup(uint32_t code, uint32_t skillType) {
    ASSERT_TEXT(code, "effectCode");
    switch (code) {
        case GM_EFFECT_CODE_MISSION:
            return 0;
        case GM_EFFECT_CODE_MORALE:
            return 1;
        case GM_EFFECT_CODE_TALLY:
            return 2;
        default:
            break;
    }
    if (code >= GM_EFFECT_UPKEEP_FIRST)
        return 3;
    return SkillTypeGroup(skillType);
}

// With the fill style the whole available area is taken. Otherwise the size fits the icons: 5
// icons in 200 by 104 with a maximum of 52 give 2 lines and 3 columns, so 156 by 104. No icons, or
// a short side below 1, gives 0 by 0.
void GmEffectCalcSize(uint32_t styles, float maxIcon, uint32_t icons, float availableWidth,
                      float availableHeight, float out[2]) {
    if (styles & GM_EFFECT_STYLE_FILL) {
        out[0] = availableWidth;
        out[1] = availableHeight;
        return;
    }
    out[0] = out[1] = 0;
    const float cell = Cell(availableWidth, availableHeight, maxIcon);
    const bool horizontal = availableHeight <= availableWidth;
    const float cross = horizontal ? availableHeight : availableWidth;
    const float main = horizontal ? availableWidth : availableHeight;
    const uint32_t lines = uint32_t(std::floor(cross / cell));
    if (!lines || !icons)
        return;
    const float crossSize = float(std::min(lines, icons)) * cell;
    // If the long side holds fewer than two cells, the size is one cell whatever the icon count.
    const float mainSize =
        std::floor(main / cell) < 2 ? cell : std::ceil(float(icons) / float(lines)) * cell;
    out[horizontal ? 0 : 1] = mainSize;
    out[horizontal ? 1 : 0] = crossSize;
}

// A centre of (900, 100) on a 1600 by 900 screen with a size of 300 by 52 gives right and lower.
// An exact middle counts as right but not as lower.
uint32_t GmEffectOrientation(const float centre[2], const float size[2], const float screen[2],
                             uint32_t override_) {
    uint32_t flags = 0;
    if (centre[0] >= screen[0] / 2)
        flags |= EFFECT_ORIENT_RIGHT;
    if (centre[1] < screen[1] / 2)
        flags |= EFFECT_ORIENT_LOWER;
    if (size[0] < size[1])
        flags |= EFFECT_ORIENT_VERTICAL;
    // The override touches only the flag along the longer side: lower for a tall monitor, right
    // for a wide or square one. In the example above, override 1 would leave just lower.
    const uint32_t bit =
        (flags & EFFECT_ORIENT_VERTICAL) ? EFFECT_ORIENT_LOWER : EFFECT_ORIENT_RIGHT;
    if (override_ == 1)
        flags &= ~bit;
    else if (override_ == 2)
        flags |= bit;
    return flags;
}

// The frame's param slot owns the monitor from create to destroy. Outside that span the other
// messages go to the default handler, so the cases in the second switch can rely on a monitor.
uint32_t GmEffectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    EffectMonitor* monitor = MonitorGet(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            monitor = new EffectMonitor{hdr->frameId};
            *hdr->param = reinterpret_cast<uintptr_t>(monitor);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);  // its icons take the mouse
            FrameRegisterMsg(hdr->frameId, GM_EFFECT_UI_TALLY);
            FrameRegisterMsg(hdr->frameId, GM_EFFECT_UI_MORALE);
            FrameRegisterMsg(hdr->frameId, GM_EFFECT_UI_TARGET_ADDED);
            FrameRegisterMsg(hdr->frameId, GM_EFFECT_UI_SOURCE_ADDED);
            return 0;
        case FRAME_MSG_DESTROY:
            delete monitor;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!monitor)
        return FrameDefProc(hdr, p1, p2);
    // The style decides which game messages count: target effects, tally and morale for a normal
    // monitor, source effects for an upkeep one. Each must also name the current agent, and a
    // monitor without an agent ignores them.
    const bool upkeep = FrameTestStyles(hdr->frameId, GM_EFFECT_STYLE_UPKEEP) != 0;
    switch (hdr->msgId) {
        case GM_EFFECT_MSG_SET_AGENT:
            SetAgent(monitor, uint32_t(p1));
            return 0;
        case GM_EFFECT_MSG_SET_ICON_SIZE:
            // p1 points to the new maximum; null or an unchanged size does nothing.
            if (const auto* size = reinterpret_cast<const float*>(p1);
                size && *size != monitor->maxIcon) {
                monitor->maxIcon = *size;
                FrameInvalidateLayout(hdr->frameId);
                FrameRequestLayout(hdr->frameId);
            }
            return 0;
        case GM_EFFECT_MSG_SET_ORIENTATION:
            // Values above 2 are ignored. The flags are recomputed from the stored placement, as
            // no new placed message need follow.
            if (uint32_t(p1) <= 2 && uint32_t(p1) != monitor->override_) {
                monitor->override_ = uint32_t(p1);
                if (monitor->hasPlaced)
                    UpdateOrientation(monitor, monitor->placed);
                FrameInvalidateLayout(hdr->frameId);
            }
            return 0;
        case GM_EFFECT_UI_TALLY: {
            const auto* value = reinterpret_cast<const CharUiAgentValue*>(p1);
            if (!upkeep && value && monitor->agentId && value->agent == monitor->agentId)
                EnsureTally(monitor);
            return 0;
        }
        case GM_EFFECT_UI_MORALE: {
            const auto* value = reinterpret_cast<const CharUiMorale*>(p1);
            if (!upkeep && value && monitor->agentId && value->agent == monitor->agentId)
                EnsureMorale(monitor);
            return 0;
        }
        case GM_EFFECT_UI_TARGET_ADDED: {
            const auto* added = reinterpret_cast<const CharUiEffectTarget*>(p1);
            if (!upkeep && added && added->target && monitor->agentId &&
                added->agent == monitor->agentId)
                AddEffect(monitor, *added->target);
            return 0;
        }
        case GM_EFFECT_UI_SOURCE_ADDED: {
            const auto* added = reinterpret_cast<const CharUiEffectSource*>(p1);
            if (upkeep && added && added->source && monitor->agentId &&
                added->agent == monitor->agentId)
                AddUpkeep(monitor, *added->source);
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            if (p1)
                OnNotify(monitor, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_PLACED:
            if (p1)
                UpdateOrientation(monitor, *reinterpret_cast<const FrameMsgPlaced*>(p1));
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                Layout(*monitor, layout->clientWidth, layout->clientHeight);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize)
                GmEffectCalcSize(hdr->styles, monitor->maxIcon, CountIcons(hdr->frameId),
                                 calc->availableWidth, calc->availableHeight, calc->outSize);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
