// The guild tabard editor, its three pickers, the emblem entries and the
// arrow art (see VnGuildTabard.h).
#include "Vh/Ui/Game/Vendor/VnGuildTabard.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstGuild.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/UiError.h"

#include <cstring>

namespace {

// Lets a guild member design the guild's tabard, previews it on a doll and sends it to the server
// for a price. The editor holds one edited design; its colour, pattern and emblem pickers each
// keep their own part and write it into that design when asked. A user's change travels up as a
// notification, whereupon the editor pulls the part, refreshes the doll and rechecks the accept
// button. Guild messages swap the whole page between a help text and the full editor. Emblem
// entries and arrow buttons share image lists that live as long as their counted users.
constexpr uint32_t VN_GT_TEXT_HELP_EMPTY = 1037;
constexpr uint32_t VN_GT_TEXT_HELP_FULL = 1027;
constexpr uint32_t VN_GT_TEXT_ACCEPT = 35;
constexpr uint32_t VN_GT_TEXT_RANDOM = 34;
constexpr uint32_t VN_GT_TEXT_CANCEL = 967;
constexpr uint32_t VN_GT_TEXT_EMBLEM = 1029;
constexpr uint32_t VN_GT_TEXT_BACKGROUND = 1030;
constexpr uint32_t VN_GT_TEXT_PATTERN_BTN = 1031;
constexpr uint32_t VN_GT_TEXT_PATTERN = 1028;
constexpr uint32_t VN_GT_HELP_STYLES = 0x40000;
constexpr uint32_t VN_GT_BTN_STYLES = 0x40000;
constexpr uint32_t VN_GT_CANCEL_EMPTY_STYLES = 0x440000;
constexpr uint32_t VN_GT_GOLD_STYLES = 0x20000;
constexpr uint32_t VN_GT_HELP_TEXT_STYLE = 8;
constexpr uint32_t VN_GT_COLOR_CHECKED_STYLES = 0x180000;
constexpr uint32_t VN_GT_COLOR_BTN_STYLES = 0x80000;
constexpr uint32_t VN_GT_PATTERN_TEXT_STYLES = 0x4000;
constexpr uint32_t VN_GT_EMBLEM_VIEW_STYLES = 0xA000;
constexpr uint32_t VN_GT_ZOOM_CLASS_FLAGS = 8;
constexpr uint32_t VN_GT_COLOR_MID = 8;
constexpr uint32_t VN_GT_COLOR_GRID_ROWS = 4;
constexpr uint32_t VN_GT_COLORS = 3;
constexpr uint32_t VN_GT_CURRENT_COLOR_START = 1;  // the emblem's colour
constexpr uint32_t VN_GT_DOLL_VIEW = 1;
constexpr uint32_t VN_GT_DOLL_VIEW_ZOOMED = 6;
constexpr uint32_t VN_GT_EMBLEM_TEXTURE_FLAGS = 80;
constexpr uint32_t VN_GT_EMBLEM_TIMER = 0;
constexpr float VN_GT_EMBLEM_TIMER_SECONDS = 0.1f;
constexpr uint32_t VN_GT_EMBLEM_ROW_FLAGS = 0x94;
constexpr uint32_t VN_GT_UI_JOINED = FRAME_MSG_GAME + GUILD_UI_JOINED;
constexpr uint32_t VN_GT_UI_LEFT = FRAME_MSG_GAME + GUILD_UI_LEFT;
constexpr uint32_t VN_GT_UI_RANK = FRAME_MSG_GAME + GUILD_UI_RANK;
constexpr uint32_t VN_GT_UI_GOLD = FRAME_MSG_GAME + ITEM_UI_GOLD;
constexpr uint32_t VN_GT_FLAG_PENDING = 0x1;

// Where the archive has none of the forms, the editor's and the pickers'
// own: rows {child code, x, y, width, height, flags, width, height}.
constexpr uint32_t VN_GT_TL = FRAME_FORM_LEFT | FRAME_FORM_TOP;
constexpr uint32_t VN_GT_TR = FRAME_FORM_RIGHT | FRAME_FORM_TOP;
constexpr uint32_t VN_GT_BR = FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM;
constexpr uint32_t VN_GT_LRT = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP;
// In the form rows y counts down from the top, unlike in FrameSetRect calls. The cancel button at
// 432, 448 with 120 by 24 ends at 552, 472, which leaves a margin of 8 in the 560 by 480 page.
constexpr uint32_t VN_GT_FORM_SIZE[2] = {560, 480};
constexpr uint32_t VN_GT_FORM_EMPTY[2][8] = {
    {VN_GUILD_TABARD_CHILD_HELP, 8, 8, 544, 60, VN_GT_LRT, 544, 60},
    {VN_GUILD_TABARD_CHILD_CANCEL, 432, 448, 120, 24, VN_GT_BR, 120, 24},
};
// The number of rows is passed to FrameRegisterForm as a separate argument, so a row added here
// also needs the count in EnterFull raised from 10.
constexpr uint32_t VN_GT_FORM_FULL[10][8] = {
    {VN_GUILD_TABARD_CHILD_HELP, 8, 8, 544, 36, VN_GT_LRT, 544, 36},
    {VN_GUILD_TABARD_CHILD_DOLL, 8, 48, 200, 300, VN_GT_TL, 200, 300},
    {VN_GUILD_TABARD_CHILD_ZOOM, 184, 52, 21, 21, VN_GT_TL, 21, 21},
    {VN_GUILD_TABARD_CHILD_COLOR, 216, 48, 336, 150, VN_GT_TR, 336, 150},
    {VN_GUILD_TABARD_CHILD_PATTERN, 216, 204, 336, 40, VN_GT_TR, 336, 40},
    {VN_GUILD_TABARD_CHILD_EMBLEM, 8, 352, 544, 90, VN_GT_LRT, 544, 90},
    {VN_GUILD_TABARD_CHILD_GOLD, 8, 450, 160, 24, FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 160, 24},
    {VN_GUILD_TABARD_CHILD_ACCEPT, 176, 448, 120, 24, VN_GT_BR, 120, 24},
    {VN_GUILD_TABARD_CHILD_RANDOM, 304, 448, 120, 24, VN_GT_BR, 120, 24},
    {VN_GUILD_TABARD_CHILD_CANCEL, 432, 448, 120, 24, VN_GT_BR, 120, 24},
};
constexpr uint32_t VN_GT_FORM_COLOR_SIZE[2] = {336, 150};
// Three buttons of 108 with gaps of 6 fill the width of 336 exactly: they start at 0, 114 and 228.
// The palette and the slider below stretch with the page.
constexpr uint32_t VN_GT_FORM_COLOR[5][8] = {
    {VN_GUILD_TABARD_COLOR_CHILD_BACKGROUND, 0, 0, 108, 24, VN_GT_TL, 108, 24},
    {VN_GUILD_TABARD_COLOR_CHILD_EMBLEM, 114, 0, 108, 24, VN_GT_TL, 108, 24},
    {VN_GUILD_TABARD_COLOR_CHILD_PATTERN, 228, 0, 108, 24, VN_GT_TL, 108, 24},
    {VN_GUILD_TABARD_COLOR_CHILD_GRID, 0, 30, 336, 90, VN_GT_LRT, 336, 90},
    {VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS, 0, 126, 336, 20, VN_GT_LRT, 336, 20},
};
constexpr uint32_t VN_GT_FORM_PATTERN_SIZE[2] = {336, 40};
constexpr uint32_t VN_GT_FORM_PATTERN[5][8] = {
    {VN_GUILD_TABARD_PATTERN_CHILD_LEFT_LARGE, 0, 8, 21, 21, VN_GT_TL, 21, 21},
    {VN_GUILD_TABARD_PATTERN_CHILD_LEFT, 24, 8, 21, 21, VN_GT_TL, 21, 21},
    {VN_GUILD_TABARD_PATTERN_CHILD_TEXT, 50, 8, 236, 21, VN_GT_LRT, 236, 21},
    {VN_GUILD_TABARD_PATTERN_CHILD_RIGHT, 291, 8, 21, 21, VN_GT_TR, 21, 21},
    {VN_GUILD_TABARD_PATTERN_CHILD_RIGHT_LARGE, 315, 8, 21, 21, VN_GT_TR, 21, 21},
};
constexpr uint32_t VN_GT_FORM_EMBLEM_SIZE[2] = {544, 90};
constexpr uint32_t VN_GT_FORM_EMBLEM[1][8] = {
    {VN_GUILD_TABARD_EMBLEM_CHILD_VIEW, 0, 0, 544, 90,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 544, 90},
};

// Null selects the engine's generator; VnGuildTabardSetRandom replaces the source for all draws
// made by the pickers.
VnGuildTabardRandomFn s_random = nullptr;

HGrTexture VnGtLoad(const char16_t* fileName, uint32_t flags) {
    return GrTextureLoad(fileName, flags);
}
void VnGtSetImage(HFrameImageList list, uint32_t index, HGrTexture texture) {
    FrameImageListSetImage(list, index, texture, Coord2u{0, 0}, 0, 0);
}
void VnGtClose(HGrTexture texture) {
    HandleClose(HandleFrom(texture));
}
// The entries are matched by position, so their order must follow the fields of
// VnGuildTabardTextureOps.
constexpr VnGuildTabardTextureOps VN_GT_TEXTURE_OPS = {
    VnGtLoad, GrTextureRemoveLevel, GrTextureAdjustColor, VnGtSetImage, VnGtClose};
// Not null at any time, because VnGuildTabardSetTextureOps puts the default table back when given
// null. The emblem entries therefore call through it unchecked.
const VnGuildTabardTextureOps* s_textureOps = &VN_GT_TEXTURE_OPS;

uint32_t VnGtRandom() {
    return s_random ? s_random() : RandomGetUnsigned();
}

HFrameImageList VnGtArtList(uint32_t art, Coord2u image, Coord2u whole, uint32_t count,
                            uint32_t format, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, 7, flags, image, whole, path, count);
}

// Clears the handle after closing it, so a second call does nothing and the null tests in the
// drawing code see that the list is gone.
void VnGtCloseList(HFrameImageList* list) {
    if (*list) {
        HandleClose(HandleFrom(*list));
        *list = nullptr;
    }
}

// The arrow and zoom buttons' images, shared by every arrow art.
HFrameImageList s_arrowImgList = nullptr;
// Counts the frames that have drawn an arrow, not the frames that exist. The first one creates the
// list and the last one destroyed closes it.
uint32_t s_arrowUsers = 0;

// The emblem entries' layout images and one slot per entry.
HFrameImageList sm_layoutImgList = nullptr;
HFrameImageList sm_emblemImgList = nullptr;
uint32_t s_emblemUsers = 0;

// The first entry creates both lists, later ones only raise the count. The layout list comes from
// finished art, while the emblem list starts empty and gains a slot for each entry. Each call
// needs one matching VnGtEmblemListsRelease.
void VnGtEmblemListsAddRef() {
    if (s_emblemUsers++)
        return;
    sm_layoutImgList =
        VnGtArtList(VN_GUILD_TABARD_ART_EMBLEM_LAYOUT, Coord2u{64, 64}, Coord2u{256, 64}, 3, 19, 0);
    sm_emblemImgList = FrameImageListCreate(19, 0, 0, Coord2u{64, 64});
    if (sm_emblemImgList)
        FrameImageListAddLayer(sm_emblemImgList, 19, 7, 0);
}

// Closes the lists when the last entry goes. An entry must give its slot back before calling this,
// because the list may be gone afterwards.
void VnGtEmblemListsRelease() {
    ASSERT_TEXT(s_emblemUsers, "sm_emblemImgList");
    if (--s_emblemUsers)
        return;
    VnGtCloseList(&sm_layoutImgList);
    VnGtCloseList(&sm_emblemImgList);
}

// Views the guild record's words as the struct without copying, so the fields of GuildTabard must
// keep the order and size of those words.
const GuildTabard* VnGtAsTabard(const uint32_t* words) {
    return reinterpret_cast<const GuildTabard*>(words);
}

// ---------------------------------------------------------------------------
// Colour picker

class CVnGuildTabardColor : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    // Indexed by the child codes of the three colour buttons, so a clicked button's code is
    // directly the index of the colour it edits.
    ConstColorGuild m_colors[VN_GT_COLORS] = {};
    // Must match the button that OnFrameCreate gives the checked styles, the emblem's.
    uint32_t m_currColor = VN_GT_CURRENT_COLOR_START;

private:
    void Read(const GuildTabard& tabard);
    void Write(GuildTabard* tabard) const;
    void Random();
    void RefreshSlider() const;
    void RefreshGrid() const;
    void CheckButtons() const;
};

// Builds the buttons, palette and slider first, then loads the guild's design into them, or colour
// 0 at middle brightness when there is none. Read and the refresh methods look the children up by
// code, so they have to run after creation.
void CVnGuildTabardColor::OnFrameCreate(uintptr_t p1) {
    const auto* current =
        p1 ? reinterpret_cast<const GuildTabard*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    const FrameId self = m_frameId;
    const auto button = [self](uint32_t code, uint32_t styles, uint32_t text,
                               const char16_t* name) {
        FrameCreate(self, styles, code, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(text)), name);
    };
    button(VN_GUILD_TABARD_COLOR_CHILD_EMBLEM, VN_GT_COLOR_CHECKED_STYLES, VN_GT_TEXT_EMBLEM,
           u"BtnEmblem");
    button(VN_GUILD_TABARD_COLOR_CHILD_BACKGROUND, VN_GT_COLOR_BTN_STYLES, VN_GT_TEXT_BACKGROUND,
           u"BtnBackground");
    button(VN_GUILD_TABARD_COLOR_CHILD_PATTERN, VN_GT_COLOR_BTN_STYLES, VN_GT_TEXT_PATTERN_BTN,
           u"BtnPattern");
    uint32_t colors[COLOR_COUNT_GUILD];
    // The first palette is packed at middle brightness only to have something to show; RefreshGrid
    // rebuilds it with the current colour's own brightness before this method ends.
    for (uint32_t id = 0; id < COLOR_COUNT_GUILD; ++id)
        colors[id] = ConstColorPackGuild({id, VN_GT_COLOR_MID});
    const GmCtlColorPickCreate grid{
        colors, GM_CTL_COLOR_KIND_GUILD, 0, COLOR_COUNT_GUILD, VN_GT_COLOR_GRID_ROWS, -1};
    FrameCreate(self, 0, VN_GUILD_TABARD_COLOR_CHILD_GRID, GmCtlColorPickProc,
                reinterpret_cast<uintptr_t>(&grid), u"ColorPick");
    // The slider position is the brightness itself, from 0 to one less than the number of steps.
    if (const FrameId slider = FrameCreate(self, 0, VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS,
                                           UiCtlSliderProc, 0, u"Brightness"))
        CtlSliderSetRange(slider, 0, int32_t(COLOR_COUNT_GUILD_BRIGHTNESS - 1));
    if (!FrameIsValid(self))
        return;
    CheckButtons();
    if (current) {
        Read(*current);
    } else {
        for (ConstColorGuild& color : m_colors)
            color = {0, VN_GT_COLOR_MID};
        RefreshSlider();
        RefreshGrid();
    }
    FrameRegisterForm(self, u"VnGuildTabardColor", VN_GT_FORM_COLOR_SIZE, 5, VN_GT_FORM_COLOR);
}

// Checks exactly the button whose code equals m_currColor and unchecks the other two, so the three
// act as one choice.
void CVnGuildTabardColor::CheckButtons() const {
    for (uint32_t code = 0; code < VN_GT_COLORS; ++code)
        if (const FrameId button = FrameGetChild(m_frameId, code))
            CtlBtnSetChecked(button, code == m_currColor);
}

void CVnGuildTabardColor::RefreshSlider() const {
    if (const FrameId slider = FrameGetChild(m_frameId, VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS))
        CtlSliderSetValue(slider, int32_t(m_colors[m_currColor].brightness));
}

// Repacks the whole palette at the current colour's brightness, so each swatch shows what picking
// it would give. Must follow any change of brightness or of the colour being edited.
void CVnGuildTabardColor::RefreshGrid() const {
    const FrameId grid = FrameGetChild(m_frameId, VN_GUILD_TABARD_COLOR_CHILD_GRID);
    if (!grid)
        return;
    uint32_t colors[COLOR_COUNT_GUILD];
    for (uint32_t id = 0; id < COLOR_COUNT_GUILD; ++id)
        colors[id] = ConstColorPackGuild({id, m_colors[m_currColor].brightness});
    const GmCtlColorPickRebuild rebuild{colors, int32_t(m_colors[m_currColor].colorId)};
    FrameSendMsg(grid, GM_CTL_COLOR_PICK_MSG_REBUILD, reinterpret_cast<uintptr_t>(&rebuild), 0);
}

// Colour 0 is the background (word 0), 1 the emblem (word 2), 2 the
// pattern (word 1).
void CVnGuildTabardColor::Read(const GuildTabard& tabard) {
    m_colors[0] = ConstColorUnpackGuild(tabard.backgroundColor);
    m_colors[1] = ConstColorUnpackGuild(tabard.emblemColor);
    m_colors[2] = ConstColorUnpackGuild(tabard.patternColor);
    // The colour being edited stays the same; only the controls showing its value are brought up
    // to date. The parent is not notified, since the values came from outside.
    RefreshSlider();
    RefreshGrid();
}

// Fills the three colour words and leaves the rest of the design alone, so the pickers can write
// into one struct in any order.
void CVnGuildTabardColor::Write(GuildTabard* tabard) const {
    tabard->backgroundColor = ConstColorPackGuild(m_colors[0]);
    tabard->emblemColor = ConstColorPackGuild(m_colors[1]);
    tabard->patternColor = ConstColorPackGuild(m_colors[2]);
}

// The masks keep both draws below their counts, and they can reach each value only if the counts
// are powers of two. The editor is not notified here; it asks for the result itself after sending
// the random message.
void CVnGuildTabardColor::Random() {
    for (ConstColorGuild& color : m_colors) {
        color.brightness = VnGtRandom() & (COLOR_COUNT_GUILD_BRIGHTNESS - 1);
        color.colorId = VnGtRandom() & (COLOR_COUNT_GUILD - 1);
    }
    RefreshSlider();
    RefreshGrid();
}

void CVnGuildTabardColor::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    switch (notify->childCode) {
        case VN_GUILD_TABARD_COLOR_CHILD_BACKGROUND:
        case VN_GUILD_TABARD_COLOR_CHILD_EMBLEM:
        case VN_GUILD_TABARD_COLOR_CHILD_PATTERN:
            // A click only changes which of the three colours is edited. The design stays the
            // same, so the parent hears nothing, but slider and palette must switch to the other
            // colour's values.
            if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
                return;
            ASSERT_TEXT(notify->childCode < VN_GT_COLORS, "m_currColor < arrsize(m_colors)");
            m_currColor = notify->childCode;
            CheckButtons();
            RefreshSlider();
            RefreshGrid();
            return;
        case VN_GUILD_TABARD_COLOR_CHILD_BRIGHTNESS:
            if (notify->notifyId != CTL_SLIDER_NOTIFY_CHANGED &&
                notify->notifyId != CTL_SLIDER_NOTIFY_RELEASED)
                return;
            // The slider already shows the new value, so only the palette is rebuilt. Both moving
            // and releasing lead here, which updates the doll during the drag.
            m_colors[m_currColor].brightness =
                uint32_t(notify->notifyData) & (COLOR_COUNT_GUILD_BRIGHTNESS - 1);
            RefreshGrid();
            FrameNotifyParent(m_frameId, VN_GUILD_TABARD_NOTIFY_CHANGED, 0, 0);
            return;
        case VN_GUILD_TABARD_COLOR_CHILD_GRID:
            // A pick outside the palette is dropped, because the colour id is later packed into
            // the design without another check.
            if (notify->notifyId != GM_CTL_COLOR_PICK_NOTIFY_PICKED ||
                notify->notifyData >= COLOR_COUNT_GUILD)
                return;
            m_colors[m_currColor].colorId = uint32_t(notify->notifyData);
            FrameNotifyParent(m_frameId, VN_GUILD_TABARD_NOTIFY_CHANGED, 0, 0);
            return;
        default:
            return;
    }
}

// The range test relies on the random message being the lowest, the read message the highest and
// the write message between them. What is neither random nor write is handled as read, so a new
// message in this range would need its own branch.
bool CVnGuildTabardColor::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                       uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg < VN_GUILD_TABARD_PICKER_MSG_RANDOM || msg > VN_GUILD_TABARD_PICKER_MSG_READ)
        return false;
    ASSERT_TEXT(*hdr->param, "obj");
    auto* picker = Ptr<CVnGuildTabardColor>(*hdr);
    *result = 0;
    if (msg == VN_GUILD_TABARD_PICKER_MSG_RANDOM) {
        picker->Random();
    } else if (msg == VN_GUILD_TABARD_PICKER_MSG_WRITE) {
        ASSERT_TEXT(p2, "tabard");
        picker->Write(reinterpret_cast<GuildTabard*>(p2));
    } else {
        ASSERT_TEXT(p1, "tabard");
        picker->Read(*reinterpret_cast<const GuildTabard*>(p1));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Pattern picker

class CVnGuildTabardPattern : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    // The variant counts within one pattern, so the pair acts like a two-digit number that
    // VnGuildTabardPatternStep moves up and down.
    uint32_t m_pattern = 0;
    uint32_t m_variant = 0;
};

void CVnGuildTabardPattern::OnFrameCreate(uintptr_t p1) {
    const auto* current =
        p1 ? reinterpret_cast<const GuildTabard*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    // Without a valid guild design both values stay 0. No control shows them, so nothing has to be
    // refreshed.
    if (current) {
        m_pattern = current->pattern;
        m_variant = current->patternVariant;
    }
    const FrameId self = m_frameId;
    FrameCreate(self, VN_GT_PATTERN_TEXT_STYLES, VN_GUILD_TABARD_PATTERN_CHILD_TEXT, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_GT_TEXT_PATTERN)), u"TxtPattern");
    // The art number becomes the class flags of the pushed arrow proc, where
    // VnGuildTabardArrowImage turns it into an image pair: 1, 0, 2 and 4 give the idle images 0,
    // 2, 4 and 6.
    const struct {
        uint32_t code;
        uint32_t art;
        const char16_t* name;
    } arrows[] = {{VN_GUILD_TABARD_PATTERN_CHILD_LEFT_LARGE, 1, u"BtnLeftLarge"},
                  {VN_GUILD_TABARD_PATTERN_CHILD_LEFT, 0, u"BtnLeft"},
                  {VN_GUILD_TABARD_PATTERN_CHILD_RIGHT, 2, u"BtnRight"},
                  {VN_GUILD_TABARD_PATTERN_CHILD_RIGHT_LARGE, 4, u"BtnRightLarge"}};
    for (const auto& arrow : arrows)
        if (const FrameId button =
                FrameCreate(self, VN_GT_BTN_STYLES, arrow.code, UiCtlBtnProc, 0, arrow.name))
            FramePushClass(button, VnGuildTabardArrowArtProc, arrow.art);
    FrameRegisterForm(self, u"VnGuldTabardPattern", VN_GT_FORM_PATTERN_SIZE, 5, VN_GT_FORM_PATTERN);
}

// The range test relies on the four arrow buttons having consecutive codes from large left to
// large right. The button's code is handed on as the step to take.
void CVnGuildTabardPattern::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != CTLBTN_NOTIFY_CLICKED ||
        notify->childCode < VN_GUILD_TABARD_PATTERN_CHILD_LEFT_LARGE ||
        notify->childCode > VN_GUILD_TABARD_PATTERN_CHILD_RIGHT_LARGE)
        return;
    VnGuildTabardPatternStep(notify->childCode, &m_pattern, &m_variant);
    FrameNotifyParent(m_frameId, VN_GUILD_TABARD_NOTIFY_CHANGED, 0, 0);
}

// Reading and randomizing change only the two members and send no notification; the editor fetches
// the result with the write message.
bool CVnGuildTabardPattern::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                         uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg < VN_GUILD_TABARD_PICKER_MSG_RANDOM || msg > VN_GUILD_TABARD_PICKER_MSG_READ)
        return false;
    ASSERT_TEXT(*hdr->param, "obj");
    auto* picker = Ptr<CVnGuildTabardPattern>(*hdr);
    *result = 0;
    if (msg == VN_GUILD_TABARD_PICKER_MSG_RANDOM) {
        picker->m_pattern = VnGtRandom() % VN_GUILD_TABARD_PATTERNS;
        picker->m_variant = VnGtRandom() % VN_GUILD_TABARD_VARIANTS;
    } else if (msg == VN_GUILD_TABARD_PICKER_MSG_WRITE) {
        ASSERT_TEXT(p2, "tabard");
        auto* tabard = reinterpret_cast<GuildTabard*>(p2);
        tabard->pattern = picker->m_pattern;
        tabard->patternVariant = picker->m_variant;
        // The flags word has no control of its own, so it is carried over from the guild's present
        // design. Otherwise an unchanged design could differ in that word and the byte comparison
        // in UpdateAccept would take it for a change.
        const GuildTabard* current = VnGuildTabardGetCurrent();
        tabard->flags = current ? current->flags : 0;
    } else {
        ASSERT_TEXT(p1, "tabard");
        const auto* tabard = reinterpret_cast<const GuildTabard*>(p1);
        picker->m_pattern = tabard->pattern;
        picker->m_variant = tabard->patternVariant;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Emblem entry

class CVnGuildTabardEmblemEntry : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;

    uint32_t m_index = 0;
    uint32_t m_slot = 0;
    // Kept apart from m_slot because 0 may be a real slot, so the number alone cannot say that
    // there is none.
    bool m_haveSlot = false;
    bool m_selected = false;
    HGrTexture m_texture = nullptr;
};

// The create parameter is the emblem's index itself, not a pointer. The shared lists must have a
// user before a slot can be taken. If the texture fails to load, the entry still works and shows
// only the layout images.
void CVnGuildTabardEmblemEntry::OnFrameCreate(uintptr_t p1) {
    m_index = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
    VnGtEmblemListsAddRef();
    if (sm_emblemImgList) {
        m_slot = FrameImageListAllocImage(sm_emblemImgList);
        m_haveSlot = true;
    }
    const uint32_t* fileId = ConstEmblemGetSymbolFileId(m_index);
    ASSERT_TEXT(fileId && *fileId, "fileId");
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(*fileId, path);
    m_texture = s_textureOps->load(path, VN_GT_EMBLEM_TEXTURE_FLAGS);
    if (!m_texture)
        return;
    // The emblem's finest level is more than the entry shows.
    s_textureOps->removeLevel(m_texture, false);
    ConstColorTransform tint{};
    // All entries get the same tint, that of the last colour at the highest brightness. The
    // guild's chosen colours are not shown in the strip, so a change of colour needs no reload
    // here.
    ConstColorGetGuildTransform({COLOR_COUNT_GUILD - 1, COLOR_COUNT_GUILD_BRIGHTNESS - 1}, &tint);
    s_textureOps->adjustColor(m_texture, tint.t[0], tint.t[1], tint.t[2], tint.t[3], tint.t[4]);
}

// The slot goes back before the release, since releasing the last user closes the list.
// OnFrameCreate adds its user before any early return, so the release here is matched even if the
// texture did not load.
void CVnGuildTabardEmblemEntry::OnFrameDestroy() {
    if (m_haveSlot && sm_emblemImgList)
        FrameImageListFreeImage(sm_emblemImgList, m_slot);
    if (m_texture)
        s_textureOps->close(m_texture);
    m_texture = nullptr;
    VnGtEmblemListsRelease();
}

void CVnGuildTabardEmblemEntry::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (calc && calc->outSize) {
        calc->outSize[0] = VN_GUILD_TABARD_EMBLEM_SIZE;
        calc->outSize[1] = VN_GUILD_TABARD_EMBLEM_SIZE;
    }
}

// Each bit of invalidLayers stands for one layer and only the marked layers are filled again.
// Layer 0 holds layout image 2 and layer 1 the emblem. A selected entry has image 1 on layer 2 and
// image 0 on layer 3; otherwise image 0 sits on layer 2.
void CVnGuildTabardEmblemEntry::OnFrameDraw(uintptr_t p1) {
    const auto& draw = *reinterpret_cast<const FrameMsgDraw*>(p1);
    const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
    const FrameId self = m_frameId;
    if ((draw.invalidLayers & 0x1) && sm_layoutImgList)
        FrameContentAddImage(self, rect, sm_layoutImgList, 2, 0, nullptr);
    if ((draw.invalidLayers & 0x2) && m_haveSlot && m_texture) {
        // The texture is put into the slot just before it is drawn, so creating an entry does not
        // fill the list with images that are never shown.
        s_textureOps->setImage(sm_emblemImgList, m_slot, m_texture);
        FrameContentAddImage(self, rect, sm_emblemImgList, m_slot, 1, nullptr);
    }
    if (!sm_layoutImgList)
        return;
    if (m_selected) {
        if (draw.invalidLayers & 0x4)
            FrameContentAddImage(self, rect, sm_layoutImgList, 1, 2, nullptr);
        if (draw.invalidLayers & 0x8)
            FrameContentAddImage(self, rect, sm_layoutImgList, 0, 3, nullptr);
    } else if (draw.invalidLayers & 0x4) {
        FrameContentAddImage(self, rect, sm_layoutImgList, 0, 2, nullptr);
    }
}

// The entry does not select itself. It reports the press, and the picker sends the select message
// to the old and the new entry, which keeps a single entry marked.
void CVnGuildTabardEmblemEntry::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (mouse && mouse->button == 0)
        FrameNotifyParent(m_frameId, VN_GUILD_TABARD_NOTIFY_CHANGED, 0, 0);
}

bool CVnGuildTabardEmblemEntry::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                             uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_SELECT &&
        msg != VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_GET)
        return false;
    ASSERT_TEXT(*hdr->param, "obj");
    auto* entry = Ptr<CVnGuildTabardEmblemEntry>(*hdr);
    *result = 0;
    if (msg == VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_GET) {
        ASSERT_TEXT(p2, "out");
        auto* out = reinterpret_cast<uint32_t*>(p2);
        out[0] = entry->m_index;
        out[1] = entry->m_selected ? 1 : 0;
        return true;
    }
    // The content is cleared only on a real change. Clearing is what brings on a new drawing, in
    // which the layout images move between layers 2 and 3.
    if (entry->m_selected != (p1 != 0)) {
        entry->m_selected = p1 != 0;
        FrameContentClear(hdr->frameId);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Emblem picker

// Two rows: the first half of the entries, then the rest below them.
void VnGtEmblemRows(const TArray<FrameId>& items, float* width, float* height, bool place) {
    const uint32_t count = items.Count();
    // The half is rounded down, so an odd entry goes to the lower row: 7 entries give 3 above and
    // 4 below, a strip 4 entries wide and 2 high. A single entry lands in the lower row and the
    // strip is one entry high.
    const uint32_t half = uint32_t(float(count) * 0.5f);
    float rowWidth[2] = {0, 0};
    float rowHeight[2] = {0, 0};
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t row = n < half ? 0 : 1;
        if (place) {
            // The position counts up from the bottom, so the upper row starts one entry height
            // above 0. The row's width so far is the left edge of its next entry.
            const float at[2] = {rowWidth[row], row ? 0 : VN_GUILD_TABARD_EMBLEM_SIZE};
            const float size[2] = {VN_GUILD_TABARD_EMBLEM_SIZE, VN_GUILD_TABARD_EMBLEM_SIZE};
            FrameSetRect(items[n], at, size);
        }
        rowWidth[row] += VN_GUILD_TABARD_EMBLEM_SIZE;
        rowHeight[row] = VN_GUILD_TABARD_EMBLEM_SIZE;
    }
    *width = rowWidth[0] > rowWidth[1] ? rowWidth[0] : rowWidth[1];
    *height = rowHeight[0] + rowHeight[1];
}

void VnGtEmblemArrange(FrameId /*list*/, const TArray<FrameId>& items,
                       const FrameMsgLayout* /*layout*/) {
    float width = 0, height = 0;
    VnGtEmblemRows(items, &width, &height, true);
}

// Uses the same routine as the arranging, without placing, so the size reported to the view and
// the space the entries fill cannot drift apart.
void VnGtEmblemCalcSize(FrameId /*list*/, const TArray<FrameId>& items,
                        const FrameMsgCalcSize* calc) {
    if (!calc || !calc->outSize)
        return;
    VnGtEmblemRows(items, &calc->outSize[0], &calc->outSize[1], false);
}

class CVnGuildTabardEmblem : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

    // Stays a valid index as long as there is an emblem: Select refuses others. It starts at 0,
    // and OnFrameCreate marks entry 0 to match.
    uint32_t m_current = 0;

private:
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frameId, VN_GUILD_TABARD_EMBLEM_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }
    void Select(uint32_t index);
    void ScrollToCurrent() const;
    void Random();
};

// Builds the strip, marks the current emblem and starts a timer for scrolling to it. Scrolling at
// once would be too early, as the view has no scroll range until it has been laid out.
void CVnGuildTabardEmblem::OnFrameCreate(uintptr_t p1) {
    const auto* current =
        p1 ? reinterpret_cast<const GuildTabard*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    const FrameId self = m_frameId;
    const CtlViewChild page{0, CtlFrameListProc, 0};
    FrameCreate(self, VN_GT_EMBLEM_VIEW_STYLES, VN_GUILD_TABARD_EMBLEM_CHILD_VIEW, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), u"Emblems");
    // Each entry's item code and its create parameter are both the emblem's index, so codes in
    // notifications and lookups by m_current need no translation.
    if (const FrameId list = List()) {
        CtlFrameListSetArrangeProc(list, VnGtEmblemArrange);
        CtlFrameListSetCalcSizeProc(list, VnGtEmblemCalcSize);
        for (uint32_t index = 0; index < ConstGuildGetValidEmblemCount(); ++index)
            CtlFrameListAddItem(list, 0, index, VnGuildTabardEmblemEntryProc, index);
        // Select returns early when the index is already current, so entry 0 has to be marked by
        // hand here. If the guild uses another emblem, Select below moves the mark.
        if (const FrameId first = CtlFrameListGetItemFrameId(list, m_current))
            FrameSendMsg(first, VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_SELECT, 1, 0);
    }
    if (!FrameIsValid(self))
        return;
    if (current)
        Select(current->emblem);
    FrameRegisterForm(self, u"VnGuildTabardEmblem", VN_GT_FORM_EMBLEM_SIZE, 1, VN_GT_FORM_EMBLEM);
    FrameSetTimer(self, VN_GT_EMBLEM_TIMER, VN_GT_EMBLEM_TIMER_SECONDS);
}

// Unmarks the old entry before m_current changes, because the old index is needed to find it.
// Indices out of range are ignored, as is the current one. Neither scrolls nor notifies; callers
// do that where they need it.
void CVnGuildTabardEmblem::Select(uint32_t index) {
    if (index >= ConstGuildGetValidEmblemCount() || index == m_current)
        return;
    const FrameId list = List();
    if (const FrameId old = list ? CtlFrameListGetItemFrameId(list, m_current) : 0)
        FrameSendMsg(old, VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_SELECT, 0, 0);
    m_current = index;
    if (const FrameId entry = list ? CtlFrameListGetItemFrameId(list, m_current) : 0)
        FrameSendMsg(entry, VN_GUILD_TABARD_EMBLEM_ENTRY_MSG_SELECT, 1, 0);
}

// Does nothing without a view or an entry. The list has to be laid out first, because the position
// is read from the entry's placement.
void CVnGuildTabardEmblem::ScrollToCurrent() const {
    const FrameId view = FrameGetChild(m_frameId, VN_GUILD_TABARD_EMBLEM_CHILD_VIEW);
    const FrameId list = List();
    const FrameId entry = list ? CtlFrameListGetItemFrameId(list, m_current) : 0;
    if (!view || !entry)
        return;
    // The entry's left edge in the strip is its scroll position.
    float at[2] = {0, 0};
    FrameGetPlacement(entry, at, nullptr, nullptr, nullptr);
    CtlViewSetHorzScrollPos(view, int32_t(at[0]));
}

// Avoids drawing the emblem already shown by taking the next one: with 10 emblems and 9 current, a
// draw of 9 becomes (9 + 1) % 10 = 0. With a single emblem it stays at 0. At least one valid
// emblem is required, since the draw is taken modulo the count.
void CVnGuildTabardEmblem::Random() {
    const uint32_t count = ConstGuildGetValidEmblemCount();
    uint32_t index = VnGtRandom() % count;
    if (index == m_current)
        index = (index + 1) % count;
    Select(index);
    ScrollToCurrent();
}

void CVnGuildTabardEmblem::OnFrameTimer(uintptr_t p1) {
    const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
    if (!timer || timer->code != VN_GT_EMBLEM_TIMER)
        return;
    CtlViewScrollState horz{};
    if (const FrameId view = FrameGetChild(m_frameId, VN_GUILD_TABARD_EMBLEM_CHILD_VIEW))
        CtlViewGetHorzScroll(view, &horz);
    // A range of zero means the view has no layout yet or everything fits. The timer is set again,
    // so the test repeats every 0.1 seconds until there is room to scroll; then the strip scrolls
    // once and the timer is not renewed.
    if (horz.max <= horz.min) {
        FrameSetTimer(m_frameId, VN_GT_EMBLEM_TIMER, VN_GT_EMBLEM_TIMER_SECONDS);
        return;
    }
    ScrollToCurrent();
}

void CVnGuildTabardEmblem::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->childCode != VN_GUILD_TABARD_EMBLEM_CHILD_VIEW ||
        notify->notifyId != CTL_FRAME_LIST_NOTIFY_ITEM)
        return;
    // The entry's notification arrives wrapped: the outer one comes from the view, and its data
    // points to the entry's own. The inner child code is the emblem's index.
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
    if (!item || item->notifyId != VN_GUILD_TABARD_NOTIFY_CHANGED)
        return;
    ASSERT_TEXT(item->childCode < ConstGuildGetValidEmblemCount(),
                "index < ConstGuildGetValidEmblemCount()");
    // The mark is moved before the parent is told, because the editor answers by asking this
    // picker for m_current. No scrolling is needed, since the pressed entry is already in view.
    Select(item->childCode);
    FrameNotifyParent(m_frameId, VN_GUILD_TABARD_NOTIFY_CHANGED, 0, 0);
}

bool CVnGuildTabardEmblem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                        uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg < VN_GUILD_TABARD_PICKER_MSG_RANDOM || msg > VN_GUILD_TABARD_PICKER_MSG_READ)
        return false;
    ASSERT_TEXT(*hdr->param, "obj");
    auto* picker = Ptr<CVnGuildTabardEmblem>(*hdr);
    *result = 0;
    if (msg == VN_GUILD_TABARD_PICKER_MSG_RANDOM) {
        picker->Random();
    } else if (msg == VN_GUILD_TABARD_PICKER_MSG_WRITE) {
        ASSERT_TEXT(p2, "tabard");
        reinterpret_cast<GuildTabard*>(p2)->emblem = picker->m_current;
    } else {
        ASSERT_TEXT(p1, "tabard");
        // Select alone would leave the strip where it was, so a design set from outside is also
        // scrolled to. The parent is not notified.
        picker->Select(reinterpret_cast<const GuildTabard*>(p1)->emblem);
        picker->ScrollToCurrent();
    }
    return true;
}

// ---------------------------------------------------------------------------
// The editor

class CVnGuildTabard : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    uint32_t m_flags = 0;
    uint32_t m_price = 0;
    uint32_t m_mode = VN_GUILD_TABARD_MODE_NONE;
    // The design shown on the doll and sent to the server. It is compared with the guild's record
    // byte for byte, so each word must be filled in, including the flags that no control shows.
    GuildTabard m_edited{};
    // Tells what the next click does, not the present state: true means the next click zooms in.
    // It starts true because EnterFull sets the doll to the normal view.
    bool m_zoom = true;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void DestroyChildren() const;
    void EnterEmpty();
    void EnterFull();
    void RandomDesign();
    void ShowOnDoll() const;
    void UpdateAccept() const;
    void PickerChanged(uint32_t code);
    void OnUi(uint32_t msg, const uint32_t* words);
};

// The price has to be stored before EnterFull, which shows it and uses it for the accept button.
// Whether the player has a guild decides which of the two views is built.
void CVnGuildTabard::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "msg.createParam");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_GUILD_TABARD,
                "tabDesc->service == CHAR_TRANSACTION_GUILD_TABARD");
    m_price = service->value;
    if (GuildCliGetPlayerGuildId())
        EnterFull();
    else
        EnterEmpty();
}

// Fetches the next sibling before each destruction, because the link cannot be read from a
// destroyed frame. Used when the whole view is swapped, so the new view can reuse the same child
// codes.
void CVnGuildTabard::DestroyChildren() const {
    for (FrameId child = FrameGetFirstChild(m_frameId); child;) {
        const FrameId next = FrameGetNextSibling(child);
        FrameDestroy(child);
        child = next;
    }
}

// Only joining a guild matters in this view, so that is the only message registered. OnUi must
// unregister it before EnterFull takes over.
void CVnGuildTabard::EnterEmpty() {
    ASSERT_TEXT(m_mode == VN_GUILD_TABARD_MODE_NONE, "m_mode == MODE_NONE");
    m_mode = VN_GUILD_TABARD_MODE_EMPTY;
    const FrameId self = m_frameId;
    FrameRegisterMsg(self, VN_GT_UI_JOINED);
    FrameCreate(self, VN_GT_HELP_STYLES, VN_GUILD_TABARD_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_GT_TEXT_HELP_EMPTY)), u"TxtHelp");
    FrameCreate(self, VN_GT_CANCEL_EMPTY_STYLES, VN_GUILD_TABARD_CHILD_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_GT_TEXT_CANCEL)), u"BtnCancel");
    FrameRegisterForm(self, u"VnGuildTabard-Empty", VN_GT_FORM_SIZE, 2, VN_GT_FORM_EMPTY);
}

// Builds the children, has the three pickers start from the guild's design and then fills
// m_edited: a copy of that design if there is one, else a random one. The messages registered here
// are the same five that OnUi unregisters when the player leaves the guild; the two lists must
// stay alike.
void CVnGuildTabard::EnterFull() {
    ASSERT_TEXT(m_mode == VN_GUILD_TABARD_MODE_NONE, "m_mode == MODE_NONE");
    m_mode = VN_GUILD_TABARD_MODE_FULL;
    const FrameId self = m_frameId;
    for (const uint32_t msg : {VN_UI_TRANSACTION_FAILED, VN_UI_TRANSACTION_DONE, VN_GT_UI_GOLD,
                               VN_GT_UI_RANK, VN_GT_UI_LEFT})
        FrameRegisterMsg(self, msg);
    if (const FrameId help = FrameCreate(
            self, VN_GT_HELP_STYLES, VN_GUILD_TABARD_CHILD_HELP, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeId(VN_GT_TEXT_HELP_FULL)), u"TxtHelp"))
        FrameSetTextStyle(help, VN_GT_HELP_TEXT_STYLE);
    if (const FrameId doll =
            FrameCreate(self, 0, VN_GUILD_TABARD_CHILD_DOLL, GmAgentDollProc, 0, u"Doll")) {
        FrameSetLayer(doll, -1);
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, CharCliAgentGetControlled(), 0);
        const GmAgentDollFraming view{VN_GT_DOLL_VIEW, 0};
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, reinterpret_cast<uintptr_t>(&view), 0);
    }
    if (const FrameId zoom = FrameCreate(self, VN_GT_BTN_STYLES, VN_GUILD_TABARD_CHILD_ZOOM,
                                         UiCtlBtnProc, 0, u"BtnZoom"))
        FramePushClass(zoom, VnGuildTabardArrowArtProc, VN_GT_ZOOM_CLASS_FLAGS);
    const GuildTabard* current = VnGuildTabardGetCurrent();
    // Null when the guild has no valid design. The pickers then start from their own defaults,
    // which RandomDesign replaces at the end of this method.
    const uintptr_t create = reinterpret_cast<uintptr_t>(current);
    FrameCreate(self, 0, VN_GUILD_TABARD_CHILD_COLOR, VnGuildTabardColorProc, create,
                u"ColorPicker");
    FrameCreate(self, 0, VN_GUILD_TABARD_CHILD_PATTERN, VnGuildTabardPatternProc, create,
                u"PatternPicker");
    FrameCreate(self, 0, VN_GUILD_TABARD_CHILD_EMBLEM, VnGuildTabardEmblemProc, create,
                u"EmblemPicker");
    if (const FrameId gold = FrameCreate(self, VN_GT_GOLD_STYLES, VN_GUILD_TABARD_CHILD_GOLD,
                                         GmGoldProc, 0, u"Gold"))
        FrameSendMsg(gold, GOLD_MSG_SET_AMOUNT, m_price, 0);
    const struct {
        uint32_t code;
        uint32_t text;
        const char16_t* name;
    } buttons[] = {{VN_GUILD_TABARD_CHILD_ACCEPT, VN_GT_TEXT_ACCEPT, u"BtnAccept"},
                   {VN_GUILD_TABARD_CHILD_RANDOM, VN_GT_TEXT_RANDOM, u"BtnRandom"},
                   {VN_GUILD_TABARD_CHILD_CANCEL, VN_GT_TEXT_CANCEL, u"BtnCancel"}};
    for (const auto& button : buttons)
        FrameCreate(self, VN_GT_BTN_STYLES, button.code, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(button.text)), button.name);
    // Creating the children runs their procs, so the form, the doll and the accept button are
    // touched only if the editor frame still exists.
    if (!FrameIsValid(self))
        return;
    FrameRegisterForm(self, u"VnGuildTabard-Full", VN_GT_FORM_SIZE, 10, VN_GT_FORM_FULL);
    if (current) {
        // Copies the record, so edits do not reach the guild's data. The pickers were created from
        // the same record, so nothing has to be pulled from them here.
        m_edited = *current;
        ShowOnDoll();
        UpdateAccept();
    } else {
        RandomDesign();
    }
}

void CVnGuildTabard::ShowOnDoll() const {
    if (const FrameId doll = Child(VN_GUILD_TABARD_CHILD_DOLL))
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_EMBLEM, reinterpret_cast<uintptr_t>(&m_edited), 0);
}

// First lets the three pickers draw, then collects their parts into m_edited. The collecting is
// needed because a random draw sends no change notification. The parts do not overlap, so the
// order of writing does not matter.
void CVnGuildTabard::RandomDesign() {
    for (const uint32_t code :
         {VN_GUILD_TABARD_CHILD_COLOR, VN_GUILD_TABARD_CHILD_PATTERN, VN_GUILD_TABARD_CHILD_EMBLEM})
        if (const FrameId picker = Child(code))
            FrameSendMsg(picker, VN_GUILD_TABARD_PICKER_MSG_RANDOM, 0, 0);
    for (const uint32_t code :
         {VN_GUILD_TABARD_CHILD_COLOR, VN_GUILD_TABARD_CHILD_EMBLEM, VN_GUILD_TABARD_CHILD_PATTERN})
        if (const FrameId picker = Child(code))
            FrameSendMsg(picker, VN_GUILD_TABARD_PICKER_MSG_WRITE, 0,
                         reinterpret_cast<uintptr_t>(&m_edited));
    ShowOnDoll();
    UpdateAccept();
}

// Works the state out afresh from the pending flag, guild, gold, rank and design, so it can be
// called after any of them changed. Gold equal to the price is enough: 50 carried for a price of
// 50 passes.
void CVnGuildTabard::UpdateAccept() const {
    const FrameId accept = Child(VN_GUILD_TABARD_CHILD_ACCEPT);
    if (!accept)
        return;
    const GuildTabard* current = VnGuildTabardGetCurrent();
    // Sending the design the guild already has would cost the price for nothing new, so it counts
    // as unchanged. Without a valid current design, anything counts as changed.
    const bool unchanged = current && std::memcmp(current, &m_edited, sizeof(m_edited)) == 0;
    FrameEnable(accept, !(m_flags & VN_GT_FLAG_PENDING) && GuildCliGetPlayerGuildId() &&
                            ItemCliGetGold() >= m_price &&
                            GuildCliGetPlayerRank() >= VN_GUILD_TABARD_MIN_RANK && !unchanged);
}

// Pulls only the part of the picker that reported; the other parts of m_edited are still up to
// date from earlier changes.
void CVnGuildTabard::PickerChanged(uint32_t code) {
    if (const FrameId picker = Child(code))
        FrameSendMsg(picker, VN_GUILD_TABARD_PICKER_MSG_WRITE, 0,
                     reinterpret_cast<uintptr_t>(&m_edited));
    ShowOnDoll();
    UpdateAccept();
}

void CVnGuildTabard::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId != 7)
        return;
    switch (notify->childCode) {
        case VN_GUILD_TABARD_CHILD_COLOR:
        case VN_GUILD_TABARD_CHILD_EMBLEM:
        case VN_GUILD_TABARD_CHILD_PATTERN:
            PickerChanged(notify->childCode);
            break;
        case VN_GUILD_TABARD_CHILD_ZOOM:
            if (const FrameId doll = Child(VN_GUILD_TABARD_CHILD_DOLL)) {
                // The view is chosen before m_zoom is flipped: the first click finds true and sets
                // view 6, the second finds false and goes back to view 1.
                const GmAgentDollFraming view{m_zoom ? VN_GT_DOLL_VIEW_ZOOMED : VN_GT_DOLL_VIEW, 0};
                FrameSendMsg(doll, AGENT_DOLL_MSG_SET_FRAMING, reinterpret_cast<uintptr_t>(&view),
                             0);
            }
            m_zoom = !m_zoom;
            break;
        case VN_GUILD_TABARD_CHILD_ACCEPT:
            // A second click before the reply is ignored here, even if the button has not been
            // disabled yet.
            if (m_flags & VN_GT_FLAG_PENDING)
                break;
            // The address of the first field stands for the whole record, so backgroundColor must
            // stay first in GuildTabard with the other words behind it in order.
            CharCliSendMsg56(m_price, &m_edited.backgroundColor);
            m_flags |= VN_GT_FLAG_PENDING;
            // Comes after the flag is set, because the flag is what disables the button here.
            UpdateAccept();
            break;
        case VN_GUILD_TABARD_CHILD_RANDOM:
            RandomDesign();
            break;
        case VN_GUILD_TABARD_CHILD_CANCEL:
            FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

// Joining or leaving a guild rebuilds the page, rank and gold only recheck the accept button, and
// the two transaction messages fall through to the end.
void CVnGuildTabard::OnUi(uint32_t msg, const uint32_t* words) {
    switch (msg) {
        case VN_GT_UI_JOINED:
            if (m_mode != VN_GUILD_TABARD_MODE_EMPTY)
                return;
            // The order matters: the old children go first because the new view reuses their
            // codes, and the mode is reset because EnterFull asserts it. The new layout is
            // requested last, when the new children exist.
            DestroyChildren();
            FrameUnregisterMsg(m_frameId, VN_GT_UI_JOINED);
            m_mode = VN_GUILD_TABARD_MODE_NONE;
            EnterFull();
            FrameRequestLayout(m_frameId);
            return;
        case VN_GT_UI_LEFT:
            if (m_mode != VN_GUILD_TABARD_MODE_FULL)
                return;
            DestroyChildren();
            for (const uint32_t done : {VN_UI_TRANSACTION_FAILED, VN_UI_TRANSACTION_DONE,
                                        VN_GT_UI_GOLD, VN_GT_UI_RANK, VN_GT_UI_LEFT})
                FrameUnregisterMsg(m_frameId, done);
            m_mode = VN_GUILD_TABARD_MODE_NONE;
            // The empty view does not listen for transaction replies, so the flag could never be
            // cleared there and would block the accept button after joining another guild.
            m_flags &= ~VN_GT_FLAG_PENDING;
            EnterEmpty();
            FrameRequestLayout(m_frameId);
            return;
        case VN_GT_UI_RANK:
        case VN_GT_UI_GOLD:
            UpdateAccept();
            return;
        default:
            break;
    }
    // Only the transaction messages get here. A reply counts if its first word is this service and
    // a request of this editor is pending; the second word is the error code.
    if (!words || words[0] != CHAR_TRANSACTION_GUILD_TABARD || !(m_flags & VN_GT_FLAG_PENDING))
        return;
    m_flags &= ~VN_GT_FLAG_PENDING;
    if (msg == VN_UI_TRANSACTION_DONE) {
        FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
        return;
    }
    // The pending flag is already cleared at this point, so the button can come back and the
    // player can try again with the same design.
    UpdateAccept();
    UiErrorCreateBox(
        m_frameId, VN_GUILD_TABARD_CHILD_HELP,
        TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_GUILD_TABARD, words[1])), false,
        false);
}

bool CVnGuildTabard::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                  uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_GT_UI_JOINED && msg != VN_GT_UI_LEFT && msg != VN_GT_UI_RANK &&
        msg != VN_GT_UI_GOLD && msg != VN_UI_TRANSACTION_FAILED && msg != VN_UI_TRANSACTION_DONE)
        return false;
    // Without an instance there is nothing to update, so the message is reported as unhandled.
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    Ptr<CVnGuildTabard>(*hdr)->OnUi(msg, reinterpret_cast<const uint32_t*>(p1));
    return true;
}

}  // namespace

// Checks the words a texture or table lookup depends on. A packed colour must lie below the number
// of colours times the number of brightness steps. The flags word is not checked.
bool VnGuildTabardIsValid(const uint32_t words[7]) {
    const GuildTabard& tabard = *VnGtAsTabard(words);
    const uint32_t colors = COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS;
    return tabard.backgroundColor < colors && tabard.patternColor < colors &&
           tabard.emblemColor < colors && tabard.pattern < VN_GUILD_TABARD_PATTERNS &&
           tabard.patternVariant < VN_GUILD_TABARD_VARIANTS &&
           tabard.emblem < ConstGuildGetValidEmblemCount();
}

// Returns a view into the guild's own record, not a copy, or null when there is no record or it is
// out of range. Callers treat both null cases as a guild without a design, and the pointer should
// not be kept across guild changes.
const GuildTabard* VnGuildTabardGetCurrent() {
    const uint32_t* words = GuildCliGetEmblem(GuildCliGetPlayerGuildId());
    if (!words)
        return nullptr;
    if (!VnGuildTabardIsValid(words)) {
        // One line per bad record, however often the editor asks for it.
        static uint32_t s_logged[GUILD_EMBLEM_VALUES] = {};
        if (std::memcmp(s_logged, words, sizeof(s_logged)) != 0) {
            std::memcpy(s_logged, words, sizeof(s_logged));
            LogMsg(LOG_ERROR,
                   "Vendor: the guild's tabard {%u %u %u %u %u %u} is out of range; treated as "
                   "none",
                   words[0], words[1], words[2], words[3], words[4], words[5]);
        }
        return nullptr;
    }
    return VnGtAsTabard(words);
}

// The small arrows walk through all variants and carry into the pattern at either end; the large
// ones change the pattern and keep the variant. Both wrap around, so the values stay in range if
// they were in range before.
void VnGuildTabardPatternStep(uint32_t button, uint32_t* pattern, uint32_t* variant) {
    const auto previous = [](uint32_t p) { return p == 0 ? VN_GUILD_TABARD_PATTERNS - 1 : p - 1; };
    const auto next = [](uint32_t p) { return p + 1 >= VN_GUILD_TABARD_PATTERNS ? 0 : p + 1; };
    switch (button) {
        case VN_GUILD_TABARD_PATTERN_CHILD_LEFT_LARGE:
            *pattern = previous(*pattern);
            break;
        case VN_GUILD_TABARD_PATTERN_CHILD_LEFT:
            // At variant 0 the variant is first set to the count and the pattern moved back, so
            // the shared decrement below ends on the last variant. From pattern 0, variant 0 this
            // gives the last pattern with its last variant.
            if (*variant == 0) {
                *variant = VN_GUILD_TABARD_VARIANTS;
                *pattern = previous(*pattern);
            }
            --*variant;
            break;
        case VN_GUILD_TABARD_PATTERN_CHILD_RIGHT:
            // The exact reverse of the small left arrow: past the last variant it returns to 0 and
            // carries into the next pattern.
            if (++*variant >= VN_GUILD_TABARD_VARIANTS) {
                *variant = 0;
                *pattern = next(*pattern);
            }
            break;
        case VN_GUILD_TABARD_PATTERN_CHILD_RIGHT_LARGE:
            *pattern = next(*pattern);
            break;
        default:
            break;
    }
}

uint32_t VnGuildTabardArrowImage(uint32_t classFlags, bool pushed) {
    // The images come in pairs, idle before pushed, and base is the pushed one. Flag 8, the zoom
    // button, gives 9 pushed and 8 idle; no flag gives 3 and 2. If several flags were set, the
    // lowest would win.
    const uint32_t base = (classFlags & 1)   ? 1
                          : (classFlags & 2) ? 5
                          : (classFlags & 4) ? 7
                          : (classFlags & 8) ? 9
                                             : 3;
    return pushed ? base : base - 1;
}

// Replaces the calls for all entries at once. A texture is closed through the table in force at
// that time, so a switch while entries exist would hand it to another table than the one that
// loaded it.
void VnGuildTabardSetTextureOps(const VnGuildTabardTextureOps* ops) {
    s_textureOps = ops ? ops : &VN_GT_TEXTURE_OPS;
}

void VnGuildTabardSetRandom(VnGuildTabardRandomFn fn) {
    s_random = fn;
}

uint32_t VnGuildTabardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildTabard>(hdr, p1, p2);
}

uint32_t VnGuildTabardColorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildTabardColor>(hdr, p1, p2);
}

uint32_t VnGuildTabardPatternProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildTabardPattern>(hdr, p1, p2);
}

uint32_t VnGuildTabardEmblemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildTabardEmblem>(hdr, p1, p2);
}

uint32_t VnGuildTabardEmblemEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildTabardEmblemEntry>(hdr, p1, p2);
}

// Pushed over a button: its face is the arrow image (no caption, no
// margins); the shared list is counted by the frames that drew with it.
uint32_t VnGuildTabardArrowArtProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto& draw = *reinterpret_cast<const FrameMsgDraw*>(p1);
            // The frame's parameter word serves as a mark that this frame has been counted, so
            // repeated drawing raises the count only once.
            if (!*hdr->param) {
                if (!s_arrowUsers++)
                    s_arrowImgList = VnGtArtList(VN_GUILD_TABARD_ART_ARROWS, Coord2u{21, 21},
                                                 Coord2u{128, 64}, 10, 3, 18);
                *hdr->param = 1;
            }
            // The button is asked for its state at each drawing. The answer starts at 0, so a
            // button that does not reply is drawn idle.
            uint32_t pushed = 0;
            FrameSendMsg(hdr->frameId, CTLBTN_MSG_GET_PUSHED, 0,
                         reinterpret_cast<uintptr_t>(&pushed));
            if ((draw.invalidLayers & 0x1) && s_arrowImgList) {
                const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
                FrameContentAddImage(hdr->frameId, rect, s_arrowImgList,
                                     VnGuildTabardArrowImage(hdr->classFlags, pushed != 0), 0,
                                     nullptr);
            }
            // Returns without passing the message on, so the button does not draw its own face
            // over or under the arrow.
            return 0;
        }
        case FRAME_MSG_GET_MARGINS:
            return 0;
        case FRAME_MSG_DESTROY:
            // A frame destroyed before it ever drew was not counted and must not lower the count.
            // The message then still goes on to the button, which has its own cleanup to do.
            if (*hdr->param) {
                *hdr->param = 0;
                if (!--s_arrowUsers)
                    VnGtCloseList(&s_arrowImgList);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
