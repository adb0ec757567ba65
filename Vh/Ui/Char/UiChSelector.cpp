// The character selector's first form (see UiChSelector.h).
#include "Vh/Ui/Char/UiChSelector.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <cstring>

namespace {

constexpr uint32_t CHILD_CARDS = 0;
constexpr uint32_t CARDS_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t CARD_STYLES = CTL_TEXT_SELECTABLE_STYLE_SINGLE_LINE;
constexpr uint32_t CARDS_GROWTH = 64;

struct Card {
    bool named = false;
    GcCharacter info{};
    CUiChModel* model = nullptr;
};

// Items are coded by index + 1: the list's codes name their slots.
uint32_t CodeOf(uint32_t index) {
    return index + 1;
}

class CUiChSelector : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    ~CUiChSelector() override {
        Clear();
    }

    void OnFrameCreate(uintptr_t) override {
        FrameCreate(m_frameId, CARDS_STYLES, CHILD_CARDS, CtlFrameListSelectProc, 0, u"Cards");
    }
    void OnFrameNotify(uintptr_t p1) override;

private:
    FrameId Cards() const {
        const FrameId list = FrameGetChild(m_frameId, CHILD_CARDS);
        return list && !FrameIsDestroying(list) ? list : 0;
    }
    int32_t Find(const char16_t* name) const {
        if (!name || !name[0])
            return -1;
        for (uint32_t i = 0; i < m_cards.Count(); ++i)
            if (m_cards[i].named && !StrCmp(m_cards[i].info.name, name, CHSELECT_NAME_CHARS))
                return int32_t(i);
        return -1;
    }
    void ShowCard(uint32_t index) {
        const FrameId list = Cards();
        const FrameId item = list ? CtlFrameListGetItemFrameId(list, CodeOf(index)) : 0;
        if (!item)
            return;
        const Card& card = m_cards[index];
        char16_t name[CHSELECT_NAME_CHARS + 1] = {};
        if (card.named)
            std::memcpy(name, card.info.name, sizeof(card.info.name));
        CtlTextSelectableSetText(item, card.named ? name : CHSELECTOR_EMPTY_TEXT);
    }
    void Empty(uint32_t index) {
        Card& card = m_cards[index];
        if (card.model)
            card.model->Release();
        card = Card{};
    }
    void Clear() {
        for (uint32_t i = 0; i < m_cards.Count(); ++i)
            Empty(i);
        m_cards.SetCount(0);
    }

    void Add(const ChSelectSlot* slot) {
        const uint32_t index = m_cards.Count();
        Card& card = *m_cards.AddCount(1);
        card = Card{};
        if (slot && slot->record) {
            card.named = true;
            card.info = *slot->record;
            card.model = slot->model;
            if (card.model)
                card.model->AddRef();
        }
        if (const FrameId list = Cards()) {
            CtlFrameListAddItem(list, CARD_STYLES, CodeOf(index), CtlTextSelectableProc, 0);
            ShowCard(index);
        }
    }
    void ClearAll() {
        Clear();
        if (const FrameId list = Cards())
            CtlFrameListClear(list);
    }
    void Select(const char16_t* name) {
        const FrameId list = Cards();
        if (!list)
            return;
        if (!name) {
            m_quiet = true;
            CtlFrameListClearSelection(list);
            m_quiet = false;
            return;
        }
        const int32_t index = Find(name);
        if (index < 0)
            return;
        m_quiet = true;
        CtlFrameListSelectItem(list, CodeOf(uint32_t(index)));
        m_quiet = false;
    }
    int32_t Selected() const {
        const FrameId list = Cards();
        uint32_t code = 0;
        if (!list || !CtlFrameListGetSelection(list, &code) || !code || code > m_cards.Count())
            return -1;
        return int32_t(code - 1);
    }
    void Remove(const char16_t* name) {
        const int32_t index = Find(name);
        if (index < 0)
            return;
        Empty(uint32_t(index));
        ShowCard(uint32_t(index));
    }
    void Rename(const ChSelectRename* rename) {
        if (!rename)
            return;
        char16_t oldName[CHSELECT_NAME_CHARS + 1] = {};
        std::memcpy(oldName, rename->oldName, sizeof(rename->oldName));
        const int32_t index = Find(oldName);
        if (index < 0)
            return;
        Card& card = m_cards[uint32_t(index)];
        std::memcpy(card.info.name, rename->newName, sizeof(card.info.name));
        ShowCard(uint32_t(index));
    }
    void Pick(uint32_t code, bool activate) {
        if (!code || code > m_cards.Count())
            return;
        const uint32_t index = code - 1;
        char16_t name[CHSELECT_NAME_CHARS + 1] = {};
        const Card& card = m_cards[index];
        if (card.named)
            std::memcpy(name, card.info.name, sizeof(card.info.name));
        const ChSelectorPick pick{card.named ? name : nullptr, activate ? 1u : 0u, int32_t(index)};
        FrameNotifyParent(m_frameId, CHSELECTOR_NOTIFY_PICK, reinterpret_cast<uintptr_t>(&pick), 0);
    }

    TArray<Card> m_cards{CARDS_GROWTH};
    bool m_quiet = false;
};

bool CUiChSelector::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                 uint32_t* result) {
    if (hdr->msgId < CHSELECTOR_MSG_ADD_CARD || hdr->msgId > CHSELECTOR_MSG_RENAME)
        return false;
    *result = 0;
    if (!hdr->param || !*hdr->param)
        return true;
    auto* self = Ptr<CUiChSelector>(*hdr);
    switch (hdr->msgId) {
        case CHSELECTOR_MSG_ADD_CARD:
            self->Add(reinterpret_cast<const ChSelectSlot*>(p1));
            break;
        case CHSELECTOR_MSG_CLEAR:
            self->ClearAll();
            break;
        case CHSELECTOR_MSG_SELECT:
            self->Select(reinterpret_cast<const char16_t*>(p1));
            break;
        case CHSELECTOR_MSG_GET_SELECTED:
            if (p2)
                *reinterpret_cast<int32_t*>(p2) = self->Selected();
            break;
        case CHSELECTOR_MSG_REMOVE:
            self->Remove(reinterpret_cast<const char16_t*>(p1));
            break;
        default:
            self->Rename(reinterpret_cast<const ChSelectRename*>(p1));
            break;
    }
    return true;
}

void CUiChSelector::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->childCode != CHILD_CARDS || m_quiet)
        return;
    if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
        Pick(uint32_t(notify->notifyData), false);
    } else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
        const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
        if (item && item->notifyId == CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE)
            Pick(item->childCode, true);
    }
}

}  // namespace

uint32_t UiChSelectorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiChSelector>(hdr, p1, p2);
}
