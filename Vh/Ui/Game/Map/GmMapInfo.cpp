// The world map's info and travel panel (see GmMapInfo.h).
#include "Vh/Ui/Game/Map/GmMapInfo.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/Game/Map/GmMapWorld.h"
#include "Vh/Ui/UiMissionImage.h"
#include "Vh/Ui/UiTabard.h"

#include <string>

namespace {

constexpr uint32_t kInfoCancelStyles = 0x442000;
constexpr uint32_t kInfoTravelStyles = 0x444000;
constexpr uint32_t kInfoDistrictStyles = 0x5000;
constexpr uint32_t kInfoGapStyles = 0x4000;
constexpr uint32_t kInfoPortsStyles = CTL_FRAME_LIST_STYLE_SELECT_FIRST;
constexpr uint32_t kInfoPictureStyles = 0x1000;
constexpr uint32_t kInfoTextStyles = 0xA4000;
constexpr uint32_t kInfoPortsTitleStyles = 0x80000;
constexpr uint32_t kInfoViewStyles = 0x20000;
constexpr int32_t kInfoTextStyle = 8;
constexpr uint32_t kInfoGuildHall = 4;
constexpr uint32_t kInfoTextBreak = 2;
constexpr uint32_t kInfoTextGap = 7;
constexpr uint32_t kInfoTextNoFaction = 3;
constexpr uint32_t kInfoDoubleClick = 0x1;
constexpr uint32_t kInfoGamepadFlags = 64;
constexpr uint32_t kInfoDlgStyles = 0x28;
constexpr uint32_t kInfoMsgGetObject = FRAME_MSG_EX + 7;

// The page of one of the panel's scrolling views.
FrameId InfoPage(FrameId panel, uint32_t code) {
    // Gives 0 when the view was not created, which callers treat as nothing to update.
    const FrameId view = FrameGetChild(panel, code);
    return view ? CtlViewGetPage(view) : 0;
}

// State of one open panel, allocated on FRAME_MSG_CREATE, kept in the frame's param word and
// deleted on FRAME_MSG_DESTROY.
struct InfoPanel {
    FrameId frameId = 0;
    // The mission the panel was opened for; it stays fixed while destination follows the chosen
    // port.
    uint32_t clicked = 0;
    // Where travel would lead. A mission below MISSIONS is the one test for whether travel is
    // possible.
    UiCtlDistrict destination = UI_CTL_DISTRICT_NONE;
    // Held in the parent frame's coordinates and mapped into the panel's at each wedge rebuild.
    float anchor[2] = {0, 0};
    bool port = false;
    // Offered port missions, none in the clicked mission's world. Filled once in InfoCreate and
    // used to check later selections.
    TArray<uint32_t> ports{4};
    // Owned handle, closed when a new wedge replaces it and when the panel is destroyed.
    HGrModel wedge = nullptr;
};

// Clearing the pointer makes a second call harmless, so both the redraw and the destroy path can
// use it.
void InfoCloseWedge(InfoPanel* p) {
    if (p->wedge)
        HandleClose(static_cast<HHandle>(static_cast<void*>(p->wedge)));
    p->wedge = nullptr;
}

// The wedge from the clicked place (the screen's units) to the panel.
void InfoDraw(InfoPanel* p, const FrameMsgDraw& draw) {
    const FrameId parent = FrameGetParent(p->frameId);
    // Without a parent the anchor has no coordinate space to be mapped from, and with layer bit 0
    // clear the present wedge still stands.
    if (!(draw.invalidLayers & 1) || !parent)
        return;
    // Mapping works in place, so it gets a copy; the anchor must stay in parent units for the next
    // draw.
    float point[2] = {p->anchor[0], p->anchor[1]};
    FrameMapPoint(parent, point, p->frameId);
    HGrModel wedge = GmMapCreateCallout(point, draw.frame);
    if (!wedge)
        return;
    // The old wedge is closed only after the new one exists, so a failed callout leaves the panel
    // holding the previous handle.
    InfoCloseWedge(p);
    p->wedge = wedge;
    FrameContentAddModels(p->frameId, 1, &p->wedge, 1);
}

// Makes a mission the destination with its preferred district. Instance goes back to 0 so that a
// choice made for the previous port does not carry over. The children are not updated here;
// InfoRefresh has to run afterwards.
void InfoTakePort(InfoPanel* p, uint32_t mission) {
    p->destination.mission = mission;
    GmMapWorldGetSources().preferredDistrict(mission, &p->destination.territory,
                                             &p->destination.language);
    p->destination.instance = 0;
}

// Brings the children in line with the destination. Each child is looked up by code and skipped
// when absent, so the same routine serves the guild hall, port and plain layouts.
void InfoRefresh(InfoPanel* p) {
    // A port panel therefore shows the chosen port's picture, title and text, and falls back to
    // the clicked mission while no destination is set.
    const uint32_t mission =
        p->destination.mission < MISSIONS ? p->destination.mission : p->clicked;
    const ConstMission* row = GmMapGetMissionRow(mission);
    // Only rows with a frontier threshold can have a holder; for the others the null hides the
    // tabard.
    const GmMapTerritoryHolder* holder = GmMapMissionFrontierThreshold(row)
                                             ? GmMapWorldGetSources().territoryHolder(mission)
                                             : nullptr;
    if (const FrameId district = FrameGetChild(p->frameId, GM_MAP_INFO_CHILD_DISTRICT)) {
        // Works on a copy, because the district control may be given the successor's id while the
        // destination keeps the mission that was picked.
        UiCtlDistrict current = p->destination;
        if (row->flags & GM_MAP_MISSION_FLAG_SUCCESSOR) {
            ASSERT_TEXT(MISSIONS != row->successor, "MISSIONS != testMissionData.successor");
            current.mission = row->successor;
        } else {
            current.mission = mission;
        }
        FrameSendMsg(district, UI_CTL_DISTRICT_MSG_SET_CURRENT,
                     reinterpret_cast<uintptr_t>(&current), 0);
    }
    if (const FrameId picture = FrameGetChild(p->frameId, GM_MAP_INFO_CHILD_PICTURE))
        FrameSendMsg(picture, UI_MISSION_IMAGE_MSG_SET, mission, 0);
    if (const FrameId title = FrameGetChild(p->frameId, GM_MAP_INFO_CHILD_TITLE))
        CtlTextSetText(title, TextEncodeId(row->nameTextId));
    if (const FrameId desc = InfoPage(p->frameId, GM_MAP_INFO_CHILD_DESC)) {
        TArray<char16_t> coded;
        GmMapInfoBuildDescription(mission, &coded);
        CtlTextMlSetText(desc, coded.Ptr());
    }
    if (const FrameId tabard = FrameGetChild(p->frameId, GM_MAP_INFO_CHILD_TABARD)) {
        FrameShow(tabard, holder != nullptr);
        if (holder) {
            const UiTabardSource source{0, nullptr};
            FrameSendMsg(tabard, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&source), 0);
        }
    }
    // The same condition is tested again in InfoNotify before travel is reported.
    if (const FrameId travel = FrameGetChild(p->frameId, GM_MAP_INFO_CHILD_TRAVEL))
        FrameEnable(travel, p->destination.mission < MISSIONS);
}

// Creates a text child and gives it the panel's text style. A null coded string is allowed for
// text set later, as with the title.
FrameId InfoText(FrameId parent, uint32_t styles, uint32_t code, const char16_t* coded,
                 const char16_t* name) {
    const FrameId text =
        FrameCreate(parent, styles, code, CtlTextProc, reinterpret_cast<uintptr_t>(coded), name);
    if (text)
        FrameSetTextStyle(text, kInfoTextStyle);
    return text;
}

// Builds the panel in a fixed order: state, children, form, destination, then the first refresh.
// The refresh finds its targets by child code and reads the destination, so both must be ready
// before it runs.
void InfoCreate(InfoPanel* p, const GmMapInfoCreate& create) {
    const FrameId f = p->frameId;
    const ConstMission* row = GmMapGetMissionRow(create.mission);
    const bool hall = GmMapMissionType(row) == kInfoGuildHall;
    p->port = (row->flags & GM_MAP_MISSION_FLAG_PORT) != 0;
    p->clicked = create.mission;
    p->anchor[0] = create.anchor[0];
    p->anchor[1] = create.anchor[1];

    if (const FrameId border =
            FrameCreate(f, 0, GM_MAP_INFO_CHILD_BORDER, UiCtlBackgroundProc, 0, u"BorderThumb"))
        FrameSetLayer(border, 2);
    if (const FrameId cancel = FrameCreate(f, kInfoCancelStyles, GM_MAP_INFO_CHILD_CANCEL,
                                           UiCtlBtnProc, 0, u"BtnCancel"))
        CtlBtnSetText(cancel, TextEncodeId(GM_MAP_INFO_TEXT_CANCEL));
    if (const FrameId travel = FrameCreate(f, kInfoTravelStyles, GM_MAP_INFO_CHILD_TRAVEL,
                                           UiCtlBtnProc, 0, u"BtnTravel"))
        CtlBtnSetText(travel, TextEncodeId(GM_MAP_INFO_TEXT_TRAVEL));
    // Guild halls get no district selector, and InfoRefresh passes over the missing child.
    if (!hall)
        FrameCreate(f, kInfoDistrictStyles, GM_MAP_INFO_CHILD_DISTRICT, UiCtlDistrictProc, 0,
                    u"District");
    if (p->port) {
        FrameCreate(f, kInfoGapStyles, GM_MAP_INFO_CHILD_GAP_PORTS, UiCtlDividerProc, 0,
                    u"GapPorts");
        const CtlViewChild page{kInfoPortsStyles, CtlFrameListSelectProc, 0};
        // Stays 0 if the view cannot be created. The ports are still recorded below, so the panel
        // can take a default destination without a list.
        FrameId list = 0;
        if (const FrameId view =
                FrameCreate(f, kInfoViewStyles, GM_MAP_INFO_CHILD_PORTS, UiCtlViewProc,
                            reinterpret_cast<uintptr_t>(&page), u"ListPorts")) {
            FramePushClass(view, UiCtlBackgroundProc, 0);
            list = CtlViewGetPage(view);
        }
        TArray<uint32_t> ports{8};
        GmMapGetPorts(row->world, &ports);
        for (uint32_t port : ports) {
            // GmMapGetPorts does not leave out ports of the source world itself, so they are
            // dropped here. For a mission of world 1, ports in worlds 1, 2 and 1 leave just the
            // middle one.
            if (GmMapGetMissionRow(port)->world == row->world)
                continue;
            // The mission id also serves as the item code, which is why a list selection can be
            // used directly as a mission.
            p->ports.Add(port);
            if (list)
                CtlFrameListAddItem(list, 0, port, CtlTextSelectableProc,
                                    reinterpret_cast<uintptr_t>(
                                        TextEncodeId(GmMapGetMissionRow(port)->nameTextId)));
        }
        InfoText(f, kInfoPortsTitleStyles, GM_MAP_INFO_CHILD_PORTS_TITLE,
                 TextEncodeId(GM_MAP_INFO_TEXT_PORTS), u"TxtPorts");
    }
    if (const FrameId picture = FrameCreate(f, kInfoPictureStyles, GM_MAP_INFO_CHILD_PICTURE,
                                            UiMissionImageProc, 0, u"ImgThumb"))
        FrameSetLayer(picture, 0);
    if (const FrameId tabard =
            FrameCreate(f, 0, GM_MAP_INFO_CHILD_TABARD, UiTabardProc, 0, u"TabardAlliance")) {
        FrameSetLayer(tabard, 1);
        // Starts hidden; InfoRefresh shows it once the displayed mission has a territory holder.
        FrameShow(tabard, false);
    }
    const CtlViewChild descPage{0, CtlTextMlProc, 0};
    FrameCreate(f, kInfoViewStyles, GM_MAP_INFO_CHILD_DESC, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&descPage), u"TxtDesc");
    // No text yet, since the title depends on the destination and is set by InfoRefresh.
    InfoText(f, kInfoTextStyles, GM_MAP_INFO_CHILD_TITLE, nullptr, u"TxtTitle");

    // A guild hall that is also a port has no form of its own.
    ASSERT_TEXT(!(hall && p->port), "");
    FrameApplyForm(f, hall      ? u"GmMapInfo-GuildHall"
                      : p->port ? u"GmMapInfo-UsingPortList"
                                : u"GmMapInfo");
    // An ordinary location is its own destination, whereas a port leads to one of the listed
    // missions.
    if (!p->port) {
        InfoTakePort(p, create.mission);
    } else if (p->ports.Count()) {
        // The first port is the default when there is no list to ask. If the list has no
        // selection, the first item is selected and the value set again, so nothing the failed
        // query may have written is used.
        uint32_t selected = p->ports[0];
        const FrameId list = InfoPage(f, GM_MAP_INFO_CHILD_PORTS);
        if (list && !CtlFrameListGetSelection(list, &selected)) {
            CtlFrameListSelectItem(list, p->ports[0]);
            selected = p->ports[0];
        }
        InfoTakePort(p, selected);
    } else {
        // Every port lies in this world: nothing to travel to.
        LogMsg(LOG_DEBUG, "Map info: port %u lists no port of another world", create.mission);
    }
    InfoRefresh(p);
    // From here on a territory message runs InfoRefresh again, which looks the holder up afresh.
    FrameRegisterMsg(f, GM_MAP_UI_TERRITORY);
    FrameSetGamepadFlags(f, kInfoGamepadFlags, 0);
}

// Handles what the children report. The panel does not travel itself: it notifies its parent, and
// the destination can then be fetched with GM_MAP_INFO_MSG_GET_DESTINATION.
void InfoNotify(InfoPanel* p, const FrameMsgNotify& n) {
    switch (n.childCode) {
        case GM_MAP_INFO_CHILD_CANCEL:
            if (n.notifyId == 7)
                FrameDestroy(p->frameId);
            break;
        case GM_MAP_INFO_CHILD_TRAVEL:
            if (n.notifyId == 7 && p->destination.mission < MISSIONS)
                FrameNotifyParent(p->frameId, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0);
            break;
        case GM_MAP_INFO_CHILD_DISTRICT:
            // The mission is deliberately not copied, because the selector may have been given a
            // successor's id, which would overwrite the picked mission.
            if (n.notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN && n.notifyData) {
                const auto* chosen = reinterpret_cast<const UiCtlDistrict*>(n.notifyData);
                p->destination.territory = chosen->territory;
                p->destination.language = chosen->language;
                p->destination.instance = chosen->instance;
            }
            break;
        case GM_MAP_INFO_CHILD_PORTS:
            if (n.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                const auto port = uint32_t(n.notifyData);
                // An id that is not in the list is ignored. Selecting a port also replaces any
                // district chosen earlier, since InfoTakePort loads the new port's preferred one.
                for (uint32_t listed : p->ports)
                    if (listed == port) {
                        InfoTakePort(p, port);
                        InfoRefresh(p);
                    }
            } else if (n.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && n.notifyData) {
                // The list passes on an item's own notification inside its own, so two records are
                // unpacked before the mouse data is reached. The double click travels to the
                // current destination, as set by a selection; the item's code is not read here.
                const auto* item = reinterpret_cast<const FrameMsgNotify*>(n.notifyData);
                if (item->notifyId == CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE && item->notifyData) {
                    const auto* mouse = reinterpret_cast<const uint32_t*>(item->notifyData);
                    // The mouse record's second word: its flags.
                    if ((mouse[1] & kInfoDoubleClick) && p->destination.mission < MISSIONS)
                        FrameNotifyParent(p->frameId, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0);
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Replaces coded with the mission's text. Without a frontier threshold that is the plain
// description; with one, the holder's lines or a no-holder line come first, then a gap and the
// description.
void GmMapInfoBuildDescription(uint32_t mission, TArray<char16_t>* coded) {
    const ConstMission* row = GmMapGetMissionRow(mission);
    std::u16string text;
    if (GmMapMissionFrontierThreshold(row)) {
        if (const GmMapTerritoryHolder* holder = GmMapWorldGetSources().territoryHolder(mission)) {
            // The alliance text is encoded first and then nested as an argument of the holder
            // line. A null name or tag is replaced by an empty string.
            const std::u16string alliance = TextEncodeFormat(
                GM_MAP_INFO_TEXT_ALLIANCE, {TextStr(7, holder->name ? holder->name : u""),
                                            TextStr(8, holder->tag ? holder->tag : u"")});
            text = TextEncodeFormat(GM_MAP_INFO_TEXT_HOLDER, {TextCoded(10, alliance.c_str())});
            text = TextAppendId(text.c_str(), kInfoTextBreak);
            // The faction names are not in the constant tables yet: every
            // faction shows the neutral word.
            const std::u16string faction = TextEncodeId(kInfoTextNoFaction);
            text = TextAppendFormat(text.c_str(), GM_MAP_INFO_TEXT_FACTION,
                                    {TextCoded(11, faction.c_str()), TextNum(1, holder->points)});
        } else {
            text = TextEncodeId(GM_MAP_INFO_TEXT_NO_HOLDER);
        }
        text = TextAppendId(text.c_str(), kInfoTextGap);
        text = TextAppendId(text.c_str(), row->descTextId);
    } else {
        text = TextEncodeId(row->descTextId);
    }
    // Earlier contents are discarded. The closing zero lets Ptr() be used as a terminated string
    // and is included in the count, so 5 characters give a count of 6.
    coded->SetCount(0);
    for (char16_t c : text)
        coded->Add(c);
    coded->Add(0);
}

// Dispatches in two stages. The first switch covers class setup, creation and destruction, where
// the panel may not exist; the second runs only with a panel.
uint32_t GmMapInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* p = reinterpret_cast<InfoPanel*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1)) {
                if (create->baseProc)
                    *create->baseProc = UiCtlDlgProc;
                // The styles are added with OR, so those already set remain.
                if (create->styles)
                    *create->styles |= kInfoDlgStyles;
            }
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!p, "!*hdr.param");
            // p1 points to a word that holds the address of the create record, hence the two
            // steps.
            const auto* param = reinterpret_cast<const uintptr_t*>(p1);
            const auto* create = param ? reinterpret_cast<const GmMapInfoCreate*>(*param) : nullptr;
            ASSERT_TEXT(create, "msg.createParam");
            p = new InfoPanel;
            p->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(p);
            // The param word is already set, so a message that arrives while the children are
            // being built finds the panel.
            InfoCreate(p, *create);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (p)
                InfoCloseWedge(p);
            // Clearing the param word after the delete sends any later message down the default
            // path instead of to freed memory.
            delete p;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!p)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            // Default drawing comes first and its result is what the caller gets; the wedge does
            // not affect it.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (p1)
                InfoDraw(p, *reinterpret_cast<const FrameMsgDraw*>(p1));
            return result;
        }
        case FRAME_MSG_NOTIFY:
            // Cancel may destroy the frame within this call, and the panel with it, so p must not
            // be used afterwards.
            if (p1)
                InfoNotify(p, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return FrameDefProc(hdr, p1, p2);
        case GM_MAP_INFO_MSG_GET_DESTINATION: {
            auto* out = reinterpret_cast<UiCtlDistrict*>(p2);
            ASSERT_TEXT(out, "travelDestination");
            *out = p->destination;
            // The record is written in either case; only a return of 1 says that its mission can
            // be travelled to.
            return p->destination.mission < MISSIONS ? 1 : 0;
        }
        case kInfoMsgGetObject:
            return 0;
        case GM_MAP_UI_TERRITORY:
            InfoRefresh(p);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
