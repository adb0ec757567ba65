// The hero unlock page (see VnUnlockHero.h).
#include "Vh/Ui/Game/Vendor/VnUnlockHero.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>

namespace {

constexpr uint32_t kUhTextHelp = 54517;
constexpr uint32_t kUhTextUnlock = 35046;
constexpr uint32_t kUhTextClose = 967;
constexpr uint32_t kUhTextStyles = 0x100;
constexpr uint32_t kUhButtonStyles = 0x40100;
constexpr uint32_t kUhDetailStyles = 0x100;
constexpr uint32_t kUhViewStyles = 0x20100;
constexpr uint32_t kUhEntriesStyles = 0x18000;
constexpr uint32_t kUhNameStyles = 0x20300;
constexpr uint32_t kUhPriceStyles = 0x80300;
constexpr uint32_t kUhTextLayoutFlags = 64;
constexpr uint32_t kUhDollStyles = DOLL_STYLE_SCALED;
constexpr uint32_t kUhLabelStyles = 0x24100;
constexpr uint32_t kUhDescriptionStyles = 0x20000;
constexpr int32_t kUhPriceTextStyle = 1;
constexpr int32_t kUhNameTextStyle = 8;
constexpr int32_t kUhProfessionTextStyle = 7;
constexpr float kUhDetailHeight = 150;
constexpr float kUhButtonMinWidth = 100;
constexpr uint32_t kUhUiStat = FRAME_MSG_GAME + CHAR_UI_STAT;
constexpr uint32_t kUhUiHeroes = FRAME_MSG_GAME + CHAR_UI_HERO_LIST;

uint32_t UhPoints() {
    return CharCliGetStat(VN_REWARD_POINTS_STAT);
}

uint32_t UhPriceColor(const VnHeroDef& def) {
    if (def.flags & VN_UNLOCK_HERO_FLAG_UNLOCKED)
        return VN_UNLOCK_HERO_COLOR_UNLOCKED;
    return UhPoints() < def.price ? VN_UNLOCK_HERO_COLOR_SHORT : VN_UNLOCK_HERO_COLOR_PLAIN;
}

FrameMarginsParams UhParams(uint32_t inputMask = 0, float width = 0, float height = 0) {
    return FrameMarginsParams{inputMask, width, height, 0, 0, 0, 0};
}

void UhPlace(FrameId child, uint32_t flags, float margins[4], FrameMarginsParams params) {
    if (child && FrameIsShown(child))
        FrameMarginsPlace(child, flags, margins, &params);
}

// ---------------------------------------------------------------------------
// Entry

class CVnUnlockHeroEntry : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseFocus(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void SetSelected(bool selected) const;
    void SetPrice() const;

    VnHeroDef m_def{};
};

void CVnUnlockHeroEntry::OnFrameCreate(uintptr_t p1) {
    const auto* words =
        p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(words, "msg.createParam");
    const uint32_t hero = words[VN_UNLOCK_HERO_WORD_HERO];
    const ConstHero* row = ConstHeroGetClientData(hero);
    m_def = {hero,
             words[VN_UNLOCK_HERO_WORD_PROFESSION],
             words[VN_UNLOCK_HERO_WORD_APPEARANCE2],
             words[VN_UNLOCK_HERO_WORD_APPEARANCE1],
             row->unlockPrice,
             words[VN_UNLOCK_HERO_WORD_FLAGS] & VN_UNLOCK_HERO_FLAG_UNLOCKED};
    const FrameId self = m_frameId;
    if (const FrameId name = FrameCreate(self, kUhNameStyles, VN_UNLOCK_HERO_ENTRY_CHILD_NAME,
                                         CtlTextProc, 0, nullptr)) {
        TextBuffer heroName, profession;
        TextEncodeIdBuf(&heroName, row->nameTextId);
        TextEncodeIdBuf(&profession, ConstCharGetProfessionName(m_def.profession));
        CtlTextSetText(name,
                       TextEncodeFormat(VN_UNLOCK_HERO_TEXT_ENTRY_NAME,
                                        {TextCoded(TEXT_PARAM_CODED1, heroName.Ptr()),
                                         TextCoded(TEXT_PARAM_CODED1 + 1, profession.Ptr())}));
        CtlTextSetLayoutFlags(name, kUhTextLayoutFlags);
    }
    if (const FrameId price = FrameCreate(self, kUhPriceStyles, VN_UNLOCK_HERO_ENTRY_CHILD_PRICE,
                                          CtlTextProc, 0, nullptr))
        CtlTextSetLayoutFlags(price, kUhTextLayoutFlags);
    if (const FrameId highlight = FrameCreate(self, 0, VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT,
                                              GmCtlSelectionProc, 0, nullptr))
        FrameSetLayer(highlight, -1);
    SetSelected(false);
    SetPrice();
    FrameRegisterMsg(self, kUhUiStat);
}

void CVnUnlockHeroEntry::SetSelected(bool selected) const {
    if (const FrameId highlight = Child(VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, selected ? 1 : 0, 0);
    if (const FrameId name = Child(VN_UNLOCK_HERO_ENTRY_CHILD_NAME))
        CtlTextSetColor(name,
                        selected ? VN_UNLOCK_HERO_COLOR_SELECTED : VN_UNLOCK_HERO_COLOR_PLAIN);
}

void CVnUnlockHeroEntry::SetPrice() const {
    const FrameId price = Child(VN_UNLOCK_HERO_ENTRY_CHILD_PRICE);
    if (!price)
        return;
    if (m_def.flags & VN_UNLOCK_HERO_FLAG_UNLOCKED)
        CtlTextSetText(price, TextEncodeId(VN_UNLOCK_HERO_TEXT_ENTRY_UNLOCKED));
    else
        CtlTextSetText(price, TextEncodeFormat(VN_UNLOCK_HERO_TEXT_ENTRY_PRICE,
                                               {TextNum(TEXT_PARAM_NUM1, m_def.price)}));
    CtlTextSetColor(price, UhPriceColor(m_def));
}

void CVnUnlockHeroEntry::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (!mouse || mouse->button != 0)
        return;
    FrameNotifyParent(m_frameId,
                      (mouse->flags & FRAME_MOUSE_DOUBLE)
                          ? VN_UNLOCK_HERO_ENTRY_NOTIFY_DOUBLE_CLICKED
                          : VN_UNLOCK_HERO_ENTRY_NOTIFY_CLICKED,
                      0, 0);
}

void CVnUnlockHeroEntry::OnFrameMouseFocus(uintptr_t p1) {
    if (const FrameId highlight = Child(VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
}

void CVnUnlockHeroEntry::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsInset(1, 0x11, margins);
    UhPlace(Child(VN_UNLOCK_HERO_ENTRY_CHILD_HIGHLIGHT), 0x60, margins, UhParams());
    FrameMarginsInset(2, 0x11, margins);
    FrameMarginsInset(4, 0xC, margins);
    FrameMarginsParams price = UhParams();
    if (const FrameId child = Child(VN_UNLOCK_HERO_ENTRY_CHILD_PRICE))
        FrameMarginsPlace(child, 0x8A, margins, &price);
    FrameMarginsInset(4, FRAME_MARGINS_RIGHT, margins);
    UhPlace(Child(VN_UNLOCK_HERO_ENTRY_CHILD_NAME), 0x60, margins, UhParams());
}

void CVnUnlockHeroEntry::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = 2 * FrameGetDefaultFontHeight() + 6;
}

bool CVnUnlockHeroEntry::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                      uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_UNLOCK_HERO_ENTRY_MSG_UNSELECT && msg != VN_UNLOCK_HERO_ENTRY_MSG_SELECT &&
        msg != VN_UNLOCK_HERO_ENTRY_MSG_GET_DEF && msg != VN_UNLOCK_HERO_ENTRY_MSG_UNLOCKED &&
        msg != kUhUiStat)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    CVnUnlockHeroEntry* entry = Ptr<CVnUnlockHeroEntry>(*hdr);
    switch (msg) {
        case VN_UNLOCK_HERO_ENTRY_MSG_UNSELECT:
        case VN_UNLOCK_HERO_ENTRY_MSG_SELECT:
            entry->SetSelected(msg == VN_UNLOCK_HERO_ENTRY_MSG_SELECT);
            break;
        case VN_UNLOCK_HERO_ENTRY_MSG_GET_DEF:
            ASSERT_TEXT(p2, "heroDef");
            *reinterpret_cast<VnHeroDef*>(p2) = entry->m_def;
            break;
        case VN_UNLOCK_HERO_ENTRY_MSG_UNLOCKED:
            entry->m_def.flags |= VN_UNLOCK_HERO_FLAG_UNLOCKED;
            entry->SetPrice();
            break;
        default:  // a statistic changed
            if (p1 == VN_REWARD_POINTS_STAT)
                entry->SetPrice();
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Detail panel

class CVnUnlockHeroDetail : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void ShowAll(bool shown) const;
    void Show(const VnHeroDef& def) const;
};

void CVnUnlockHeroDetail::OnFrameCreate(uintptr_t /*p1*/) {
    const FrameId self = m_frameId;
    if (const FrameId doll = FrameCreate(self, kUhDollStyles, VN_UNLOCK_HERO_DETAIL_CHILD_MODEL,
                                         GmDollProc, 0, nullptr)) {
        const GmDollCamera camera{1, 1, 4};
        FrameSendMsg(doll, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera), 0);
    }
    if (const FrameId name = FrameCreate(self, kUhLabelStyles, VN_UNLOCK_HERO_DETAIL_CHILD_NAME,
                                         UiCtlLabelProc, 0, nullptr))
        FrameSetTextStyle(name, kUhNameTextStyle);
    if (const FrameId profession = FrameCreate(
            self, kUhLabelStyles, VN_UNLOCK_HERO_DETAIL_CHILD_PROFESSION, CtlTextProc, 0, nullptr))
        FrameSetTextStyle(profession, kUhProfessionTextStyle);
    const CtlViewChild page{0, CtlTextProc, 0};
    FrameCreate(self, kUhDescriptionStyles, VN_UNLOCK_HERO_DETAIL_CHILD_DESCRIPTION, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&page), nullptr);
    ShowAll(false);
}

void CVnUnlockHeroDetail::ShowAll(bool shown) const {
    for (uint32_t code = VN_UNLOCK_HERO_DETAIL_CHILD_MODEL;
         code <= VN_UNLOCK_HERO_DETAIL_CHILD_DESCRIPTION; ++code)
        if (const FrameId child = Child(code))
            FrameShow(child, shown);
}

void CVnUnlockHeroDetail::Show(const VnHeroDef& def) const {
    const ConstHero* row = ConstHeroGetClientData(def.hero);
    if (const FrameId doll = Child(VN_UNLOCK_HERO_DETAIL_CHILD_MODEL)) {
        const Coord3f at{0, 0, 0};
        // The words are the server's: a hero without a model shows none.
        HComposite composite =
            def.appearance2 && def.appearance1
                ? CompositeCreateMonster(def.appearance2, def.appearance1, at, nullptr, nullptr)
                : nullptr;
        FrameSendMsg(doll, DOLL_MSG_SET_COMPOSITE, reinterpret_cast<uintptr_t>(composite), 0);
        if (composite)
            HandleClose(HandleFrom(composite));
    }
    if (const FrameId name = Child(VN_UNLOCK_HERO_DETAIL_CHILD_NAME))
        CtlTextSetText(name, TextEncodeId(row->nameTextId));
    if (const FrameId profession = Child(VN_UNLOCK_HERO_DETAIL_CHILD_PROFESSION))
        CtlTextSetText(profession, TextEncodeId(ConstCharGetProfessionName(def.profession)));
    if (const FrameId view = Child(VN_UNLOCK_HERO_DETAIL_CHILD_DESCRIPTION))
        if (const FrameId text = CtlViewGetPage(view))
            CtlTextSetText(text, TextEncodeId(row->textIds[0]));
    ShowAll(true);
}

void CVnUnlockHeroDetail::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    UhPlace(Child(VN_UNLOCK_HERO_DETAIL_CHILD_MODEL), 0x94, margins,
            UhParams(FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                     96, layout.clientHeight + 64));
    UhPlace(Child(VN_UNLOCK_HERO_DETAIL_CHILD_NAME), 0x130, margins, UhParams());
    UhPlace(Child(VN_UNLOCK_HERO_DETAIL_CHILD_PROFESSION), 0x130, margins, UhParams());
    FrameMarginsInset(FrameGetDefaultFontHeight(), FRAME_MARGINS_TOP, margins);
    UhPlace(Child(VN_UNLOCK_HERO_DETAIL_CHILD_DESCRIPTION), 0x60, margins, UhParams());
}

void CVnUnlockHeroDetail::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = calc->availableHeight > 0 ? std::min(calc->availableHeight, kUhDetailHeight)
                                                 : kUhDetailHeight;
}

bool CVnUnlockHeroDetail::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                       uint32_t* result) {
    if (hdr->msgId != VN_UNLOCK_HERO_DETAIL_MSG_HIDE &&
        hdr->msgId != VN_UNLOCK_HERO_DETAIL_MSG_SHOW)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    const CVnUnlockHeroDetail* detail = Ptr<CVnUnlockHeroDetail>(*hdr);
    if (hdr->msgId == VN_UNLOCK_HERO_DETAIL_MSG_HIDE || !p1)
        detail->ShowAll(false);
    else
        detail->Show(*reinterpret_cast<const VnHeroDef*>(p1));
    return true;
}

// ---------------------------------------------------------------------------
// Hero list

class CVnUnlockHeroList : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId Entries() const {
        const FrameId view = Child(VN_UNLOCK_HERO_LIST_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }
    FrameId Entry(uint32_t hero) const {
        const FrameId entries = Entries();
        return entries ? CtlFrameListGetItemFrameId(entries, hero) : 0;
    }
    void Add(const uint32_t* words) const;
    void SelectionChanged(uint32_t hero) const;
};

void CVnUnlockHeroList::OnFrameCreate(uintptr_t /*p1*/) {
    FrameCreate(m_frameId, kUhDetailStyles, VN_UNLOCK_HERO_LIST_CHILD_DETAIL,
                VnUnlockHeroDetailProc, 0, nullptr);
    const CtlViewChild page{kUhEntriesStyles, CtlFrameListSelectProc, 0};
    if (const FrameId view =
            FrameCreate(m_frameId, kUhViewStyles, VN_UNLOCK_HERO_LIST_CHILD_VIEW, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
}

void CVnUnlockHeroList::Add(const uint32_t* words) const {
    const FrameId entries = Entries();
    if (!entries)
        return;
    const uint32_t hero = words[VN_UNLOCK_HERO_WORD_HERO];
    if (const FrameId existing = CtlFrameListGetItemFrameId(entries, hero)) {
        // The same hero offered again keeps its place; it may have been
        // unlocked meanwhile.
        if (words[VN_UNLOCK_HERO_WORD_FLAGS] & VN_UNLOCK_HERO_FLAG_UNLOCKED)
            FrameSendMsg(existing, VN_UNLOCK_HERO_ENTRY_MSG_UNLOCKED, 0, 0);
        return;
    }
    CtlFrameListAddItem(entries, 0, hero, VnUnlockHeroEntryProc,
                        reinterpret_cast<uintptr_t>(words));
}

void CVnUnlockHeroList::SelectionChanged(uint32_t hero) const {
    const FrameId self = m_frameId;
    FrameNotifyParent(self, VN_UNLOCK_HERO_LIST_NOTIFY_SELECTED, hero, 0);
    if (!FrameIsValid(self))
        return;
    const FrameId detail = Child(VN_UNLOCK_HERO_LIST_CHILD_DETAIL);
    if (!detail)
        return;
    const FrameId entry = hero ? Entry(hero) : 0;
    if (!entry) {
        FrameSendMsg(detail, VN_UNLOCK_HERO_DETAIL_MSG_HIDE, 0, 0);
        return;
    }
    VnHeroDef def{};
    FrameSendMsg(entry, VN_UNLOCK_HERO_ENTRY_MSG_GET_DEF, 0, reinterpret_cast<uintptr_t>(&def));
    FrameSendMsg(detail, VN_UNLOCK_HERO_DETAIL_MSG_SHOW, reinterpret_cast<uintptr_t>(&def), 0);
    FrameRequestLayout(self);
}

void CVnUnlockHeroList::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX ||
        notify->childCode != VN_UNLOCK_HERO_LIST_CHILD_VIEW)
        return;
    switch (notify->notifyId) {
        case CTL_FRAME_LIST_NOTIFY_SELECTED:
            SelectionChanged(uint32_t(notify->notifyData));
            break;
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            SelectionChanged(0);
            break;
        case CTL_FRAME_LIST_NOTIFY_ITEM: {
            const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
            if (item && item->notifyId == VN_UNLOCK_HERO_ENTRY_NOTIFY_DOUBLE_CLICKED)
                FrameNotifyParent(m_frameId, VN_UNLOCK_HERO_LIST_NOTIFY_ACTIVATE, 0, 0);
            break;
        }
        default:
            break;
    }
}

void CVnUnlockHeroList::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    if (const FrameId detail = Child(VN_UNLOCK_HERO_LIST_CHILD_DETAIL)) {
        const float available[2] = {layout.clientWidth, layout.clientHeight};
        float size[2] = {0, 0};
        FrameCalcSize(detail, available, size);
        // A list too short for the panel shows the entries alone.
        const bool fits = size[1] <= layout.clientHeight / 2;
        FrameShow(detail, fits);
        if (fits)
            UhPlace(detail, 0x121, margins,
                    UhParams(FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, size[1]));
    }
    UhPlace(Child(VN_UNLOCK_HERO_LIST_CHILD_VIEW), 0x60, margins, UhParams());
}

bool CVnUnlockHeroList::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                     uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_UNLOCK_HERO_LIST_MSG_ADD && msg != VN_UNLOCK_HERO_LIST_MSG_GET_DEF &&
        msg != VN_UNLOCK_HERO_LIST_MSG_UNLOCKED)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    const CVnUnlockHeroList* list = Ptr<CVnUnlockHeroList>(*hdr);
    if (msg == VN_UNLOCK_HERO_LIST_MSG_ADD) {
        ASSERT_TEXT(p1, "heroRecord");
        list->Add(reinterpret_cast<const uint32_t*>(p1));
        return true;
    }
    const FrameId entry = list->Entry(uint32_t(p1));
    ASSERT_TEXT(entry, "heroFrame");
    if (!entry)
        return true;
    if (msg == VN_UNLOCK_HERO_LIST_MSG_GET_DEF)
        FrameSendMsg(entry, VN_UNLOCK_HERO_ENTRY_MSG_GET_DEF, 0, p2);
    else
        FrameSendMsg(entry, VN_UNLOCK_HERO_ENTRY_MSG_UNLOCKED, 0, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Page

class CVnUnlockHero : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    bool IsUnlocked(uint32_t hero) const {
        return m_unlocked.BitTest(hero);
    }
    void SetUnlocked(uint32_t hero) {
        if (hero < HEROES)
            m_unlocked.SetBit(hero, true);
    }
    uint32_t Price() const {
        return ConstHeroGetClientData(m_selection)->unlockPrice;
    }
    void FillPoints() const;
    void UpdatePrice() const;
    void UpdateButton() const;
    void Offered(const CharUiHeroList& heroes);
    void Unlock();
    void OnUi(uint32_t msg, uintptr_t p1);

    uint32_t m_pendingHero = 0;
    uint32_t m_selection = 0;
    CBitArray m_unlocked;  // bit per hero id
};

void CVnUnlockHero::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "msg.createParam");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_UNLOCK_HERO,
                "CHAR_TRANSACTION_UNLOCK_HERO == createParam.service");
    const FrameId self = m_frameId;
    if (const FrameId help =
            FrameCreate(self, kUhTextStyles, VN_UNLOCK_HERO_CHILD_HELP, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(help, TextEncodeId(kUhTextHelp));
    if (const FrameId points =
            FrameCreate(self, kUhTextStyles, VN_UNLOCK_HERO_CHILD_POINTS, CtlTextProc, 0, nullptr))
        CtlTextSetColor(points, VN_UNLOCK_HERO_COLOR_POINTS);
    if (const FrameId price =
            FrameCreate(self, kUhTextStyles, VN_UNLOCK_HERO_CHILD_PRICE, CtlTextProc, 0, nullptr))
        FrameSetTextStyle(price, kUhPriceTextStyle);
    if (const FrameId unlock = FrameCreate(self, kUhButtonStyles, VN_UNLOCK_HERO_CHILD_UNLOCK,
                                           UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(unlock, TextEncodeId(kUhTextUnlock));
    if (const FrameId close = FrameCreate(self, kUhButtonStyles, VN_UNLOCK_HERO_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(close, TextEncodeId(kUhTextClose));
    FrameCreate(self, 0, VN_UNLOCK_HERO_CHILD_LIST, VnUnlockHeroListProc, 0, nullptr);
    FillPoints();
    UpdatePrice();
    UpdateButton();
    for (const uint32_t msg :
         {kUhUiStat, VN_UI_TRANSACTION_FAILED, kUhUiHeroes, VN_UI_TRANSACTION_DONE})
        FrameRegisterMsg(self, msg);
}

void CVnUnlockHero::FillPoints() const {
    if (const FrameId points = Child(VN_UNLOCK_HERO_CHILD_POINTS))
        CtlTextSetText(points, TextEncodeFormat(VN_UNLOCK_HERO_TEXT_POINTS,
                                                {TextNum(TEXT_PARAM_NUM1, UhPoints())}));
}

void CVnUnlockHero::UpdatePrice() const {
    const FrameId price = Child(VN_UNLOCK_HERO_CHILD_PRICE);
    if (!price)
        return;
    FrameShow(price, m_selection != 0);
    if (!m_selection)
        return;
    if (IsUnlocked(m_selection)) {
        TextBuffer name;
        TextEncodeIdBuf(&name, ConstHeroGetClientData(m_selection)->nameTextId);
        CtlTextSetText(price, TextEncodeFormat(VN_UNLOCK_HERO_TEXT_UNLOCKED,
                                               {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
        CtlTextSetColor(price, VN_UNLOCK_HERO_COLOR_UNLOCKED);
        return;
    }
    const uint32_t cost = Price();
    CtlTextSetText(price,
                   TextEncodeFormat(VN_UNLOCK_HERO_TEXT_PRICE, {TextNum(TEXT_PARAM_NUM1, cost)}));
    CtlTextSetColor(price,
                    UhPoints() < cost ? VN_UNLOCK_HERO_COLOR_SHORT : VN_UNLOCK_HERO_COLOR_PLAIN);
}

void CVnUnlockHero::UpdateButton() const {
    if (const FrameId unlock = Child(VN_UNLOCK_HERO_CHILD_UNLOCK))
        FrameEnable(unlock, m_selection && !m_pendingHero && !IsUnlocked(m_selection) &&
                                UhPoints() >= Price());
}

void CVnUnlockHero::Offered(const CharUiHeroList& heroes) {
    m_unlocked.TArray<uint32_t>::Trim(0);
    const FrameId list = Child(VN_UNLOCK_HERO_CHILD_LIST);
    const uint32_t count = std::min(heroes.count, CHAR_MSG_HERO_ITEMS);
    for (uint32_t i = 0; heroes.entries && i < count; ++i) {
        const uint32_t* words = heroes.entries + size_t(i) * CHAR_MSG_HERO_ENTRY_WORDS;
        const uint32_t hero = words[VN_UNLOCK_HERO_WORD_HERO];
        // The hero table is indexed by this id.
        if (!hero || hero >= HEROES) {
            LogMsg(LOG_DEBUG, "Hero unlock: offered hero %u unknown; not listed", hero);
            continue;
        }
        if (words[VN_UNLOCK_HERO_WORD_FLAGS] & VN_UNLOCK_HERO_FLAG_UNLOCKED)
            SetUnlocked(hero);
        if (list)
            FrameSendMsg(list, VN_UNLOCK_HERO_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(words), 0);
    }
    UpdatePrice();
    UpdateButton();
}

void CVnUnlockHero::Unlock() {
    ASSERT_TEXT(!m_pendingHero, "!m_pendingHero");
    ASSERT_TEXT(m_selection, "m_selection");
    m_pendingHero = m_selection;
    CharCliSendMsg59(m_selection | VN_UNLOCK_HERO_ANSWER);
    UpdateButton();
}

void CVnUnlockHero::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_UNLOCK_HERO_CHILD_LIST:
            if (notify->notifyId == VN_UNLOCK_HERO_LIST_NOTIFY_ACTIVATE) {
                if (const FrameId unlock = Child(VN_UNLOCK_HERO_CHILD_UNLOCK))
                    CtlBtnPress(unlock);
            } else if (notify->notifyId == VN_UNLOCK_HERO_LIST_NOTIFY_SELECTED) {
                m_selection = uint32_t(notify->notifyData);
                UpdateButton();
                UpdatePrice();
                FrameRequestLayout(m_frameId);
            }
            break;
        case VN_UNLOCK_HERO_CHILD_UNLOCK:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Unlock();
            break;
        case VN_UNLOCK_HERO_CHILD_CLOSE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

void CVnUnlockHero::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    const float font = FrameGetDefaultFontHeight();
    UhPlace(Child(VN_UNLOCK_HERO_CHILD_HELP), 0x130, margins, UhParams());
    FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
    UhPlace(Child(VN_UNLOCK_HERO_CHILD_POINTS), 0x118, margins, UhParams());
    FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
    float buttons[4] = {margins[0], margins[1], margins[2], margins[3]};
    FrameMarginsParams close = UhParams(FrameMarginsParams::INPUT_WIDTH_MIN, kUhButtonMinWidth);
    FrameMarginsParams unlock = close;
    if (const FrameId button = Child(VN_UNLOCK_HERO_CHILD_CLOSE))
        FrameMarginsPlace(button, 0x89, buttons, &close);
    if (const FrameId button = Child(VN_UNLOCK_HERO_CHILD_UNLOCK))
        FrameMarginsPlace(button, 9, buttons, &unlock);
    FrameMarginsInset(font / 2 + std::max({0.0f, close.outHeight, unlock.outHeight}),
                      FRAME_MARGINS_BOTTOM, margins);
    UhPlace(Child(VN_UNLOCK_HERO_CHILD_PRICE), 0x109, margins, UhParams());
    FrameMarginsInset(font, FRAME_MARGINS_BOTTOM, margins);
    UhPlace(Child(VN_UNLOCK_HERO_CHILD_LIST), 0x60, margins, UhParams());
}

void CVnUnlockHero::OnUi(uint32_t msg, uintptr_t p1) {
    if (msg == kUhUiStat) {
        if (p1 == VN_REWARD_POINTS_STAT) {
            FillPoints();
            UpdatePrice();
            UpdateButton();
        }
        return;
    }
    if (!p1)
        return;
    if (msg == kUhUiHeroes) {
        Offered(*reinterpret_cast<const CharUiHeroList*>(p1));
        return;
    }
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    if (words[0] != CHAR_TRANSACTION_UNLOCK_HERO || !m_pendingHero)
        return;
    const uint32_t hero = m_pendingHero;
    m_pendingHero = 0;
    if (msg == VN_UI_TRANSACTION_FAILED) {
        UpdateButton();
        if (const FrameId old = Child(VN_UNLOCK_HERO_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorCreateBox(
            m_frameId, VN_UNLOCK_HERO_CHILD_ERROR,
            TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_UNLOCK_HERO, words[1])), false,
            false);
        return;
    }
    SetUnlocked(hero);
    if (const FrameId list = Child(VN_UNLOCK_HERO_CHILD_LIST))
        FrameSendMsg(list, VN_UNLOCK_HERO_LIST_MSG_UNLOCKED, hero, 0);
    UpdatePrice();
    UpdateButton();
}

bool CVnUnlockHero::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                 uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != kUhUiStat && msg != kUhUiHeroes && msg != VN_UI_TRANSACTION_FAILED &&
        msg != VN_UI_TRANSACTION_DONE)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    Ptr<CVnUnlockHero>(*hdr)->OnUi(msg, p1);
    return true;
}

}  // namespace

uint32_t VnUnlockHeroProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockHero>(hdr, p1, p2);
}

uint32_t VnUnlockHeroListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockHeroList>(hdr, p1, p2);
}

uint32_t VnUnlockHeroEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockHeroEntry>(hdr, p1, p2);
}

uint32_t VnUnlockHeroDetailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnUnlockHeroDetail>(hdr, p1, p2);
}
