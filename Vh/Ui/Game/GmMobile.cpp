// The touch HUD's controls. See Vh/Ui/Game/GmMobile.h.
#include "Vh/Ui/Game/GmMobile.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmWeaponBar.h"
#include "Vh/Ui/Game/GmWeaponSlot.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <vector>

namespace {

using CtlInstance::Ptr;

// The create parameter of FRAME_MSG_CREATE.
uintptr_t CreateParam(uintptr_t p1) {
    // A null p1 gives 0. The cluster and the menu group then see a null record, and the touch menu
    // sees page 0.
    return p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
}
// Inspection of the group and the menu (tests): p2 the out record; an id
// clear of the tabbed dialog's own.
constexpr uint32_t MOBILE_MSG_INSPECT = 0x7ffffff0;
// The touch menu's answer to MOBILE_MSG_INSPECT. The menu group answers the same message with a
// single uint32_t, so the sender has to know which kind of frame it asks.
struct MenuInspect {
    uint32_t page;
    FrameId window;
};

// ---------------------------------------------------------------------------
// The action cluster.

struct SlotCell {
    uint32_t column;
    uint32_t row;
};
// Each entry is the first column and row of a slot two cells wide and two high. Slot 0 covers
// columns 1 and 2, rows 3 and 4; slot 4 covers columns 7 and 8, rows 8 and 9. The blocks stay
// clear of the weapon button and the targeting strip described below.
constexpr SlotCell SLOT_CELLS[GM_MOBILE_CLUSTER_SLOTS] = {
    {1, 3}, {3, 3}, {1, 1}, {3, 1}, {7, 8}, {9, 8}, {7, 6}, {9, 6},
};
// Of the creator's styles only these bits reach the slots, and SLOT_STYLE_EXTRA is always added:
// 0x2001 becomes 0x2000 | 0x8000 = 0xa000.
constexpr uint32_t SLOT_STYLE_MASK = 0x6000;
constexpr uint32_t SLOT_STYLE_EXTRA = 0x8000;
constexpr uint32_t SLOT_MODE_TYPE_OUTPOST = 1;
// The weapon-set button: columns 6 to 11, rows 0 to 5.
constexpr float WEAPON_BUTTON_COLUMN = 6;
constexpr float WEAPON_BUTTON_CELLS = 6;
// The targeting strip: columns 0 to 5, rows 7 and 8, a button two cells
// wide each.
constexpr uint32_t TARGET_PLACE_FLAGS = 0xc4;
constexpr uint32_t TARGET_ART_TEX_OP = 7;

// Holds the skill slots, the weapon-set button and the targeting buttons. No child ids are stored;
// Layout and SetAgent look the children up by code, so a child that couldn't be created is simply
// passed over.
class CGmMobileActionCluster : public CCtlInstance {
public:
    void Create(const GmMobileClusterCreate* create);
    void Destroy();
    void Layout(float width, float height);
    void SetAgent(uint32_t agent);

    // Size of one grid cell, worked out anew on each layout; fractions are kept so that the grid
    // fills the whole client area.
    float m_cellWidth = 0;
    float m_cellHeight = 0;
};

// Builds all the children. A null record means agent 0 and no styles from the creator. A child
// that fails to be created is skipped and the others are still made.
void CGmMobileActionCluster::Create(const GmMobileClusterCreate* create) {
    const uint32_t agent = create ? create->agent : 0;
    const uint32_t styles = ((create ? create->styles : 0) & SLOT_STYLE_MASK) | SLOT_STYLE_EXTRA;
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    // Taken before the children are created and given back in Destroy; the two calls must stay
    // paired.
    GmWeaponSlotAddRef();
    const SkillSlotMode mode{
        0, MissionCliGetMap() == MISSION_MAP_OUTPOST ? SLOT_MODE_TYPE_OUTPOST : 0};
    for (uint32_t slot = 0; slot < GM_MOBILE_CLUSTER_SLOTS; ++slot) {
        // The slot number serves both as the child code, used later for lookup, and as the slot's
        // create parameter.
        const FrameId id = FrameCreate(m_frameId, styles, slot, GmSkSlotProc, slot, nullptr);
        if (!id)
            continue;
        FrameSendMsg(id, SKILL_SLOT_MSG_SET_MODE, reinterpret_cast<uintptr_t>(&mode), 0);
        // With agent 0 nothing is sent and the slot keeps its initial state; GM_MOBILE_MSG_AGENT
        // can supply the agent later.
        if (agent)
            FrameSendMsg(id, SKILL_SLOT_MSG_SET_AGENT, agent, 0);
    }
    FrameCreate(m_frameId, 0, GM_MOBILE_CODE_WEAPON_BUTTON, GmMobileWeaponButtonProc, 0, nullptr);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GM_MOBILE_ART_TARGETING, path);
    HFrameImageList images =
        FrameImageListCreateFromArt(GR_FORMAT_DXT3, TARGET_ART_TEX_OP, 0, Coord2u{64, 64},
                                    Coord2u{256, 64}, path, GM_MOBILE_TARGET_BUTTONS);
    for (uint32_t i = 0; i < GM_MOBILE_TARGET_BUTTONS; ++i) {
        const FrameId button =
            FrameCreate(m_frameId, 0, GM_MOBILE_CODE_TARGET_FIRST + i, CtlBtnProc, 0, nullptr);
        if (!button)
            continue;
        // Puts GmMobileTargetButtonProc on top of the ordinary button, which hides the face and
        // adjusts the image metrics while clicks still come from CtlBtnProc.
        FramePushClass(button, GmMobileTargetButtonProc, 0);
        if (images)
            CtlBtnSetImage(button, images, i);
    }
    // This method owns the handle it got from the create call, so it closes it, but only after the
    // last button has been given its image from the list. Without a list the buttons exist with no
    // picture.
    if (images)
        HandleClose(HandleFrom(images));
    FrameRequestLayout(m_frameId);
}

void CGmMobileActionCluster::Destroy() {
    GmWeaponSlotRelease();
}

// Places everything in units of cells. With cells 20 wide and 16 high, slot 4 at column 7, row 8
// goes to 140, 128 with size 40 by 32, and the weapon button to 120, 0 with size 120 by 96.
void CGmMobileActionCluster::Layout(float width, float height) {
    m_cellWidth = width / float(GM_MOBILE_CLUSTER_COLUMNS);
    m_cellHeight = height / float(GM_MOBILE_CLUSTER_ROWS);
    const float slotSize[2] = {2 * m_cellWidth, 2 * m_cellHeight};
    for (uint32_t slot = 0; slot < GM_MOBILE_CLUSTER_SLOTS; ++slot) {
        if (const FrameId id = FrameGetChild(m_frameId, slot)) {
            const float offset[2] = {float(SLOT_CELLS[slot].column) * m_cellWidth,
                                     float(SLOT_CELLS[slot].row) * m_cellHeight};
            FrameSetRect(id, offset, slotSize);
        }
    }
    if (const FrameId button = FrameGetChild(m_frameId, GM_MOBILE_CODE_WEAPON_BUTTON)) {
        const float offset[2] = {WEAPON_BUTTON_COLUMN * m_cellWidth, 0};
        const float size[2] = {WEAPON_BUTTON_CELLS * m_cellWidth,
                               WEAPON_BUTTON_CELLS * m_cellHeight};
        FrameSetRect(button, offset, size);
    }
    // Left, top, right and bottom of the targeting strip. The one array is passed to every
    // placement, so each button takes its two cells from what the earlier ones left, and the loop
    // order is the order on screen.
    float strip[4] = {0, 7 * m_cellHeight, 6 * m_cellWidth, 9 * m_cellHeight};
    for (uint32_t i = 0; i < GM_MOBILE_TARGET_BUTTONS; ++i) {
        const FrameId button = FrameGetChild(m_frameId, GM_MOBILE_CODE_TARGET_FIRST + i);
        if (!button)
            continue;
        FrameMarginsParams params{
            FrameMarginsParams::INPUT_WIDTH_EXACT, 2 * m_cellWidth, 0, 0, 0, 0, 0};
        FrameMarginsPlace(button, TARGET_PLACE_FLAGS, strip, &params);
    }
}

// Passes the agent on to all the slots. Unlike Create it also sends 0, so an agent can be taken
// away again.
void CGmMobileActionCluster::SetAgent(uint32_t agent) {
    for (uint32_t slot = 0; slot < GM_MOBILE_CLUSTER_SLOTS; ++slot)
        if (const FrameId id = FrameGetChild(m_frameId, slot))
            FrameSendMsg(id, SKILL_SLOT_MSG_SET_AGENT, agent, 0);
}

// The layout's desired size when it asks for more than nothing, else the
// default's.
uint32_t CalcSizeAfterDefault(CCtlInstance* instance, const FrameMsgHdr* hdr, uintptr_t p1,
                              uintptr_t p2) {
    // The default runs first and fills the caller's size; its result is returned in either case.
    const uint32_t result = FrameDefProc(hdr, p1, p2);
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return result;
    // A separate array, so that the default's size in calc->outSize survives when the layout asks
    // for nothing. If either number is set, both are copied.
    float wanted[2] = {0, 0};
    const FrameMsgCalcSize layoutCalc{calc->availableWidth, calc->availableHeight, wanted};
    CtlInstance::HandleLayout(instance, hdr, reinterpret_cast<uintptr_t>(&layoutCalc), p2);
    if (wanted[0] != 0 || wanted[1] != 0) {
        calc->outSize[0] = wanted[0];
        calc->outSize[1] = wanted[1];
    }
    return result;
}

// ---------------------------------------------------------------------------
// The weapon-set button.

constexpr uint32_t NO_POINTER = 0xffffffffu;
constexpr uint32_t WEAPON_BAR_STYLES = 128;

class CGmMobileWeaponButton : public CCtlInstance {
public:
    // The mouse button whose press is being tracked, or NO_POINTER. The first press claims it, and
    // only the release of that same button gives it up.
    uint32_t m_pointer = NO_POINTER;
};

// ---------------------------------------------------------------------------
// The menu button group.

constexpr float ENTRY_SHARE = 0.9f;
// Half of what ENTRY_SHARE leaves over, (1 - 0.9) / 2, which centres an entry in the height of the
// group.
constexpr float ENTRY_TOP_GAP = 0.05f;
constexpr uint32_t VALUES_GROWTH = 64;

// A main button, child 0, that unfolds a row of entry buttons. Entry i of the create record is
// child i + 1, and its value is m_values[i]; layout, toggling and click handling all depend on
// this offset by one.
class CGmMobileMenuButton : public CCtlInstance {
public:
    void Create(const GmMobileMenuCreate* create);
    void Toggle();
    void Layout(float height);

    // Also gives the number of entries: the loops over the children run up to its size, whether or
    // not each button could be created.
    std::vector<uint32_t> m_values;
    uint32_t m_expanded = 0;
};

// Makes an image button without a drawn face, for the main button and the entries alike. Returns 0
// if the frame can't be created, and Create then has nothing to hide.
FrameId MakeFaceButton(FrameId parent, uint32_t code, HFrameImageList images, uint32_t index) {
    const FrameId button = FrameCreate(parent, 0, code, CtlBtnProc, 0, nullptr);
    if (!button)
        return 0;
    FramePushClass(button, GmMobileMenuButtonFaceProc, 0);
    CtlBtnSetImage(button, images, index);
    return button;
}

void CGmMobileMenuButton::Create(const GmMobileMenuCreate* create) {
    if (!create)
        return;
    MakeFaceButton(m_frameId, 0, create->mainImageList, create->mainImageIndex);
    m_values.reserve(std::max<size_t>(VALUES_GROWTH, create->count));
    for (uint32_t i = 0; i < create->count; ++i) {
        const GmMobileMenuEntry& button = create->entries[i];
        ASSERT_TEXT(button.imageList, "button.imageList");
        // Entries start hidden to match m_expanded being 0; the first Toggle shows them.
        if (const FrameId id =
                MakeFaceButton(m_frameId, i + 1, button.imageList, button.imageIndex))
            FrameShow(id, false);
        // Added even when the button above failed, since skipping it would shift the values of all
        // later entries against their child codes.
        m_values.push_back(button.value);
    }
}

// Flips between folded and unfolded. The state changes first because the showing, the size request
// and the gamepad target all read it.
void CGmMobileMenuButton::Toggle() {
    m_expanded = !m_expanded;
    for (uint32_t i = 1; i <= m_values.size(); ++i)
        FrameShowOptional(FrameGetChild(m_frameId, i), m_expanded != 0);
    FrameRequestLayout(m_frameId);
    // The game view sizes the group: it lays out again for the new width.
    if (const FrameId parent = FrameGetParent(m_frameId))
        FrameRequestLayout(parent);
    // Focus is asked for only when unfolded; the gamepad target message then leads on to the first
    // entry. Folding gives the focus back.
    if (m_expanded)
        FrameGamepadRequestFocus(m_frameId);
    else
        FrameGamepadReleaseFocus(m_frameId);
}

// Works from the height alone. At height 100 the main button is 100 square, entries are 90 square,
// entry 1 starts at x 100, entry 2 at 190, and both sit at y 5.
void CGmMobileMenuButton::Layout(float height) {
    if (const FrameId main = FrameGetChild(m_frameId, 0)) {
        const float offset[2] = {0, 0}, size[2] = {height, height};
        FrameSetRect(main, offset, size);
    }
    const float side = ENTRY_SHARE * height;
    for (uint32_t i = 1; i <= m_values.size(); ++i) {
        if (const FrameId id = FrameGetChild(m_frameId, i)) {
            const float offset[2] = {height + float(i - 1) * side, ENTRY_TOP_GAP * height};
            const float size[2] = {side, side};
            FrameSetRect(id, offset, size);
        }
    }
}

// Only the frame rectangle is used; the other two arrays are there because FrameGetRects fills all
// three.
float FrameHeight(FrameId frame) {
    float frameRect[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(frame, frameRect, client, clip);
    return frameRect[3] - frameRect[1];
}

// ---------------------------------------------------------------------------
// The touch menu.

struct MenuPage {
    uint32_t textId;
    // Identifies the page everywhere: in the tab record, as the child code of the page's window,
    // and in the message that reports a chosen tab. The values don't follow the tab order.
    uint32_t page;
    uint32_t dialog;  // GM_DLG_COUNT: the settings panel
};
// In tab order.
constexpr MenuPage MENU_PAGES[] = {
    {849, 5, GM_DLG_INVENTORY}, {706, 15, GM_DLG_ATTRIBUTES},     {699, 8, GM_DLG_MAP_WINDOW},
    {1116, 13, GM_DLG_QUEST},   {52266, 11, GM_DLG_PARTY_SEARCH}, {1343, 1, GM_DLG_FRIENDS},
    {1344, 2, GM_DLG_GUILD},    {827, 9, GM_DLG_OBSERVE_SELECT},  {1151, 14, GM_DLG_SCORE_CHART},
    {854, 10, GM_DLG_COUNT},    {69097, 3, GM_DLG_HELP_GUIDE},
};
constexpr const char16_t MENU_TITLE[] = u"Test Title for Combined Status";

// GM_DLG_COUNT must be caught before the lookup, as it stands for the settings panel and not for a
// row of the dialog table.
FrameProcFn PageProc(const MenuPage& page) {
    return page.dialog == GM_DLG_COUNT ? DlgOptionsProc : GmViewGetDialogRow(page.dialog).proc;
}

class CGmMobileMenu : public CCtlInstance {
public:
    void ShowPage(uint32_t page);

    // Starts just outside the range that ShowPage accepts, so the first request never looks like
    // the page already shown.
    uint32_t m_page = MOBILE_MENU_PAGES;
    FrameId m_window = 0;
};

// Swaps the page window and sends the tab records. The old window is destroyed before the new one
// is created, so at most one page exists at a time.
void CGmMobileMenu::ShowPage(uint32_t page) {
    ASSERT_TEXT(page < MOBILE_MENU_PAGES, "page < MOBILE_MENU_PAGES");
    // Choosing the current tab again keeps its window, and with it whatever state the page has.
    if (page == m_page)
        return;
    // The page's window may have been destroyed by other means since it was made, so the stored id
    // is checked before use.
    if (m_window && FrameIsValid(m_window))
        FrameDestroy(m_window);
    // Cleared because the loop sets it only if a row matches. A page in range but without a row,
    // such as 0, leaves the menu with its tabs and no window.
    m_window = 0;
    m_page = page;
    for (const MenuPage& row : MENU_PAGES) {
        UiCtlDlgTab tab{row.textId, row.page, PageProc(row), 0};
        // All rows are sent as tabs, but only the matching one gets a window and is marked
        // current.
        if (row.page == page) {
            m_window =
                FrameCreate(m_frameId, GM_MOBILE_MENU_PAGE_STYLES, page, tab.pageProc, 0, nullptr);
            tab.makeCurrent = 1;
        }
        FrameSendMsg(m_frameId, UI_CTL_DLG_TABBED_MSG_ADD_TAB, reinterpret_cast<uintptr_t>(&tab),
                     0);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void GmMobileActionClusterGetGrid(uint32_t* rows, uint32_t* cols) {
    ASSERT_TEXT(rows && cols, "rows && cols");
    *rows = GM_MOBILE_CLUSTER_ROWS;
    *cols = GM_MOBILE_CLUSTER_COLUMNS;
}

// One unit per cell, not pixels: columns give the width and rows the height, so the result
// expresses the cluster's proportions.
void GmMobileActionClusterGetSize(float* width, float* height) {
    uint32_t rows = 0, cols = 0;
    GmMobileActionClusterGetGrid(&rows, &cols);
    *width = float(cols);
    *height = float(rows);
}

// Connects the frame to its CGmMobileActionCluster and turns clicks on its children into
// notifications for its own parent. Handlers other than create check the parameter word first,
// since a message may come when there is no instance.
uint32_t GmMobileActionClusterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Has to run first: it creates the instance that Ptr fetches on the next line.
            const uint32_t result = CtlInstanceProc<CGmMobileActionCluster>(hdr, p1, p2);
            Ptr<CGmMobileActionCluster>(*hdr)->Create(
                reinterpret_cast<const GmMobileClusterCreate*>(CreateParam(p1)));
            return result;
        }
        case FRAME_MSG_DESTROY:
            // The instance's own cleanup comes before the break, as CtlInstanceProc then handles
            // the destroy message itself.
            if (*hdr->param)
                Ptr<CGmMobileActionCluster>(*hdr)->Destroy();
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!n || n->notifyId != CTLBTN_NOTIFY_CLICKED)
                break;
            // The parent hears GM_MOBILE_NOTIFY_ACT for the weapon button and GM_MOBILE_NOTIFY_KEY
            // with a command for a targeting button. Clicks from any other child go on to the
            // normal handling.
            if (n->childCode == GM_MOBILE_CODE_WEAPON_BUTTON) {
                FrameNotifyParent(hdr->frameId, GM_MOBILE_NOTIFY_ACT, 0, 0);
                return 0;
            }
            // The range check also guards the table access below, where the distance from the
            // first code is the index.
            if (n->childCode >= GM_MOBILE_CODE_TARGET_FIRST &&
                n->childCode < GM_MOBILE_CODE_TARGET_FIRST + GM_MOBILE_TARGET_BUTTONS) {
                FrameNotifyParent(
                    hdr->frameId, GM_MOBILE_NOTIFY_KEY,
                    GM_MOBILE_TARGET_COMMANDS[n->childCode - GM_MOBILE_CODE_TARGET_FIRST], 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                layout && *hdr->param)
                Ptr<CGmMobileActionCluster>(*hdr)->Layout(layout->clientWidth,
                                                          layout->clientHeight);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CALC_SIZE:
            if (*hdr->param)
                return CalcSizeAfterDefault(Ptr<CGmMobileActionCluster>(*hdr), hdr, p1, p2);
            break;
        case GM_MOBILE_MSG_AGENT:
            if (*hdr->param)
                Ptr<CGmMobileActionCluster>(*hdr)->SetAgent(uint32_t(p1));
            return 0;
        default:
            break;
    }
    return CtlInstanceProc<CGmMobileActionCluster>(hdr, p1, p2);
}

// Turns a press and release into CTLBTN_NOTIFY_CLICKED, the same notification an ordinary button
// sends. The cluster can therefore treat this frame like its other buttons and recognise it by
// child code.
uint32_t GmMobileWeaponButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = CtlInstanceProc<CGmMobileWeaponButton>(hdr, p1, p2);
            FrameCreate(hdr->frameId, 0, 0, GmWeaponSetIconProc, 0, nullptr);
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && *hdr->param) {
                auto* button = Ptr<CGmMobileWeaponButton>(*hdr);
                // A second button pressed while the first is held doesn't take over, so one press
                // and release gives one click.
                if (button->m_pointer == NO_POINTER)
                    button->m_pointer = mouse->button;
            }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_MOUSE_UP:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && *hdr->param) {
                auto* button = Ptr<CGmMobileWeaponButton>(*hdr);
                if (button->m_pointer != NO_POINTER && button->m_pointer == mouse->button) {
                    // Reset before the parent is told, so the button is ready for a new press
                    // whatever the parent does in response.
                    button->m_pointer = NO_POINTER;
                    FrameNotifyParent(hdr->frameId, CTLBTN_NOTIFY_CLICKED, 0, 0);
                }
            }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                if (const FrameId slot = FrameGetChild(hdr->frameId, 0)) {
                    const float offset[2] = {0, 0};
                    const float size[2] = {layout->clientWidth, layout->clientHeight};
                    FrameSetRect(slot, offset, size);
                }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                // Takes all the space offered and skips the default; the cluster's layout sets the
                // real size.
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = calc->availableHeight;
                return 0;
            }
            break;
        default:
            break;
    }
    return CtlInstanceProc<CGmMobileWeaponButton>(hdr, p1, p2);
}

namespace {

// Shared by the two button classes below. It swallows the drawing of the face, leaving the image,
// and adjusts the metrics; everything else passes through.
uint32_t FaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, float inset) {
    if (hdr->msgId == FRAME_MSG_DRAW_ELEMENT) {
        const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
        if (element && element->element == CTLBTN_ELEMENT_FACE)
            return 0;
    } else if (hdr->msgId == CTLBTN_MSG_GET_METRICS) {
        // The default fills in the metrics first, since running it afterwards could overwrite the
        // values set here.
        const uint32_t result = FrameDefProc(hdr, p1, p2);
        if (auto* metrics = reinterpret_cast<CtlBtnMetrics*>(p2)) {
            metrics->imageMode = CTLBTN_IMAGE_FIT;
            // An inset of 0 means leave the default insets alone, not set them to 0.
            if (inset != 0)
                std::fill(std::begin(metrics->imageInsets), std::end(metrics->imageInsets), inset);
        }
        return result;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t GmMobileTargetButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FaceProc(hdr, p1, p2, -8.0f);
}

uint32_t GmMobileMenuButtonFaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FaceProc(hdr, p1, p2, 0.0f);
}

// A plain holder that keeps no instance: its one child, the weapon bar with code 0, is stretched
// over the client area at each layout.
uint32_t GmMobileWeaponClusterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
        const uint32_t result = FrameDefProc(hdr, p1, p2);
        FrameCreate(hdr->frameId, WEAPON_BAR_STYLES, 0, GmMobileWeaponBarProc, 0, nullptr);
        return result;
    }
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
            if (const FrameId bar = FrameGetChild(hdr->frameId, 0)) {
                const float offset[2] = {0, 0};
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(bar, offset, size);
            }
        return FrameDefProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc && calc->outSize) {
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = calc->availableHeight;
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// Builds on GmWeaponBarProc, named as the base when the class is created, and replaces only its
// layout and size. Both cases return without calling the default, because the base would otherwise
// arrange the sets its own way.
uint32_t GmMobileWeaponBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->baseProc = GmWeaponBarProc;
            return 0;
        case FRAME_MSG_LAYOUT: {
            // The bar's own overlapping layout is replaced: the four sets
            // side by side, a quarter of the width each.
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (!layout)
                return 0;
            // With a client width of 400 each set is 100 wide and set 2 starts at 200. A missing
            // set leaves its quarter empty, as the others don't move up.
            const float quarter = layout->clientWidth / 4;
            for (uint32_t set = 0; set < 4; ++set) {
                if (const FrameId slot = FrameGetChild(hdr->frameId, GmWeaponSlotChildCode(set))) {
                    const float offset[2] = {float(set) * quarter, 0};
                    const float size[2] = {quarter, layout->clientHeight};
                    FrameSetRect(slot, offset, size);
                }
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = calc->availableHeight;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Runs the menu group: the main button folds and unfolds it, and an entry reports its value to the
// parent.
uint32_t GmMobileMenuButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = CtlInstanceProc<CGmMobileMenuButton>(hdr, p1, p2);
            Ptr<CGmMobileMenuButton>(*hdr)->Create(
                reinterpret_cast<const GmMobileMenuCreate*>(CreateParam(p1)));
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!n || n->notifyId != CTLBTN_NOTIFY_CLICKED || !*hdr->param)
                break;
            auto* group = Ptr<CGmMobileMenuButton>(*hdr);
            if (n->childCode == 0) {
                group->Toggle();
                return 0;
            }
            // Child 0 was dealt with above, so the subtraction can't wrap. Child 3 gives index 2,
            // the third value.
            const uint32_t index = n->childCode - 1;
            ASSERT_TEXT(index < group->m_values.size(), "index < m_count");
            // The group stays unfolded after a choice; the parent can fold it with
            // GM_MOBILE_MENU_MSG_TOGGLE.
            FrameNotifyParent(hdr->frameId, GM_MOBILE_MENU_NOTIFY_ENTRY, group->m_values[index], 0);
            return 0;
        }
        case GM_MOBILE_MENU_MSG_TOGGLE:
            if (*hdr->param)
                Ptr<CGmMobileMenuButton>(*hdr)->Toggle();
            return 0;
        case MOBILE_MSG_INSPECT:
            if (p2 && *hdr->param)
                *reinterpret_cast<uint32_t*>(p2) = Ptr<CGmMobileMenuButton>(*hdr)->m_expanded;
            return 0;
        case FRAME_MSG_GAMEPAD_TARGET:
            if (auto* target = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
                target && *hdr->param) {
                // Unfolded, the gamepad is sent on to the first entry. Folded, it aims at the
                // middle of the main button, which is a square as high as the group, so half the
                // height serves for both x and y.
                if (Ptr<CGmMobileMenuButton>(*hdr)->m_expanded) {
                    target->redirect = FrameGetChild(hdr->frameId, 1);
                } else {
                    const float h = FrameHeight(hdr->frameId);
                    target->x = h / 2;
                    target->y = h / 2;
                }
                return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                layout && *hdr->param)
                Ptr<CGmMobileMenuButton>(*hdr)->Layout(layout->clientHeight);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            if (calc && calc->outSize && *hdr->param) {
                const auto* group = Ptr<CGmMobileMenuButton>(*hdr);
                const float h = calc->availableHeight;
                calc->outSize[1] = h;
                // Unfolded, a full height is reserved for each entry though Layout makes them 0.9
                // of it: at height 100 with two entries the width is 300, of which 280 is used.
                calc->outSize[0] = group->m_expanded ? h + h * float(group->m_values.size()) : h;
            }
            return result;
        }
        default:
            break;
    }
    return CtlInstanceProc<CGmMobileMenuButton>(hdr, p1, p2);
}

// The answer comes through the inspect message. The variable starts at 0, so a frame that doesn't
// reply counts as folded.
bool GmMobileMenuButtonIsExpanded(FrameId group) {
    uint32_t expanded = 0;
    FrameSendMsg(group, MOBILE_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&expanded));
    return expanded != 0;
}

// Sits on the tabbed dialog as its base class: the base draws and reports the tabs, and this
// procedure decides which page window is shown.
uint32_t GmMobileMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1)) {
                *create->baseProc = UiCtlDlgTabbedProc;
                *create->baseFlags = GM_MOBILE_MENU_BASE_STYLE;
            }
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t result = CtlInstanceProc<CGmMobileMenu>(hdr, p1, p2);
            FrameSetTitle(hdr->frameId, TextEncodeFormat(UI_TEXT_LITERAL,
                                                         {TextStr(TEXT_PARAM_STR1, MENU_TITLE)}));
            // The create parameter is the page to open with. The instance must exist by now, and
            // ShowPage asserts that the page is in range.
            Ptr<CGmMobileMenu>(*hdr)->ShowPage(uint32_t(CreateParam(p1)));
            return result;
        }
        case UI_CTL_DLG_TABBED_MSG_CHOSEN:
            if (const auto* tab = reinterpret_cast<const UiCtlDlgTab*>(p1); tab && *hdr->param)
                Ptr<CGmMobileMenu>(*hdr)->ShowPage(tab->page);
            return 0;
        case FRAME_MSG_LAYOUT: {
            // Done before the default layout. The size in p1 is then used to stretch the page
            // window after the default has run.
            UiCtlPlaceFullScreen(hdr->frameId);
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // The page's window fills the client area (a floating dialog
            // places itself nowhere in the touch layout).
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (layout && *hdr->param)
                if (const FrameId window = Ptr<CGmMobileMenu>(*hdr)->m_window;
                    window && FrameIsValid(window)) {
                    const float offset[2] = {0, 0};
                    const float size[2] = {layout->clientWidth, layout->clientHeight};
                    FrameSetRect(window, offset, size);
                }
            return result;
        }
        case FRAME_MSG_CALC_SIZE:
            return FrameDefProc(hdr, p1, p2);
        case MOBILE_MSG_INSPECT:
            if (p2 && *hdr->param) {
                const auto* menu = Ptr<CGmMobileMenu>(*hdr);
                *reinterpret_cast<MenuInspect*>(p2) = {menu->m_page, menu->m_window};
            }
            return 0;
        default:
            break;
    }
    return CtlInstanceProc<CGmMobileMenu>(hdr, p1, p2);
}

uint32_t GmMobileMenuGetPage(FrameId menu, FrameId* window) {
    // Holds the answer given if the menu doesn't reply: a page number out of range and no window.
    // The window pointer itself must not be null, as it is written without a check.
    MenuInspect record{MOBILE_MENU_PAGES, 0};
    FrameSendMsg(menu, MOBILE_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    *window = record.window;
    return record.page;
}
