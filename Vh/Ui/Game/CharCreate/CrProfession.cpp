// The profession step. See CrProfession.h.
#include "Vh/Ui/Game/CharCreate/CrProfession.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"

// Offers the professions of the current campaign as cards and shows the name and description of
// the one the context holds. Build fills the carousel and records in m_cards which profession each
// card stands for; Update writes the texts from the context. A picked card is turned back into a
// profession through m_cards and sent to the context as a request. The texts change only when the
// context's message comes back through OnOwnMessage.
const uint32_t CR_PROFESSION_DESC_TEXTS[10] = {425, 428, 429, 430,   431,
                                               432, 426, 427, 31546, 31547};

namespace {

constexpr uint32_t CRPR_CARDS_STYLES = 128;
constexpr uint32_t CRPR_DESC_STYLES = 0x24100;
constexpr uint32_t CRPR_NAME_STYLES = 0x24000;
constexpr int32_t CRPR_CARDS_TEXT_STYLE = 9;
constexpr int32_t CRPR_NAME_TEXT_STYLE = 8;
constexpr uint32_t CRPR_TEXTURE_FLAGS = 32;
constexpr uint32_t CRPR_LAYER_FLAGS = 0x180;  // as the carousel's other cards
constexpr uint32_t CRPR_MATERIAL_FLAGS = 0x180;
constexpr uint32_t CRPR_CARDS_GROWTH = 64;
constexpr uint32_t CRPR_LABEL_FLAGS = 1;
// Both ends are inclusive. Update indexes the description table by profession - 1, so the table
// needs one entry for each value in this range.
constexpr uint32_t CRPR_FIRST = 1;
constexpr uint32_t CRPR_LAST = 10;
// The text languages that show the profession's name over its description.
constexpr uint32_t CRPR_NAME_LANGUAGES[4] = {1, 6, 7, 8};
constexpr char16_t CRPR_FORM[] = u"CharCreate-Profession";
// Card layouts: the first campaign's six cards, the others' eight.
const CardSelectParams CRPR_CAROUSEL_FIRST = {0.33296216f, 1.3f, 0.0f, 0.988989f, 1.0f, 8};
// The two sets differ only in the last field, 8 against 10, which is two more than the card count
// in each case. Build passes their address as the create parameter.
const CardSelectParams CRPR_CAROUSEL_OTHER = {0.33296216f, 1.3f, 0.0f, 0.988989f, 1.0f, 10};

// Makes a one-layer material from the profession's picture; profession 3 uses file 265623. The
// caller must close the handle it gets. Null means that the texture did not load.
HGrMaterial CrPrCardMaterial(uint32_t profession) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(CR_PROFESSION_ART_BASE + profession, path);
    HGrTexture texture = GrTextureLoad(path, CRPR_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    const uint32_t op = 0, layerFlags = CRPR_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            CRPR_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // The local texture handle is closed once the material has been made from it, or each rebuild
    // would leak one per card.
    HandleClose(HandleFrom(texture));
    return material;
}

class CCrProfession : public CUiCtlInstance {
public:
    // Returns true when the message is handled here. A chapter change only rebuilds the cards, a
    // profession change only refreshes the texts, and a sex change does both.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        if (hdr->msgId != CR_MSG_SEX_CHANGED && hdr->msgId != CR_MSG_CHAPTER_CHANGED &&
            hdr->msgId != CR_MSG_PROFESSION_CHANGED)
            return false;
        *result = 0;
        // Without an instance in the slot there is nothing to update, but the message still counts
        // as handled.
        if (!hdr->param || !*hdr->param)
            return true;
        auto* self = Ptr<CCrProfession>(*hdr);
        if (hdr->msgId != CR_MSG_PROFESSION_CHANGED)
            self->Build();
        if (hdr->msgId != CR_MSG_CHAPTER_CHANGED)
            self->Update();
        return true;
    }

    void OnFrameCreate(uintptr_t p1) override {
        m_context =
            p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
        ASSERT_TEXT(m_context, "msg.createParam");
        if (const FrameId desc = FrameCreate(m_frameId, CRPR_DESC_STYLES, CR_PROFESSION_CHILD_DESC,
                                             CtlTextProc, 0, nullptr))
            FramePushClass(desc, UiCtlTipProc, 0);
        if (const FrameId name = FrameCreate(m_frameId, CRPR_NAME_STYLES, CR_PROFESSION_CHILD_NAME,
                                             CtlTextProc, 0, u"Name")) {
            FramePushClass(name, UiCtlTipProc, 0);
            FrameSetTextStyle(name, CRPR_NAME_TEXT_STYLE);
        }
        // The description and name frames must exist by now, because Update writes into them. The
        // form follows once the cards exist too, and Language runs after it so that the name's
        // visibility is settled last.
        Build();
        Update();
        FrameApplyForm(m_frameId, CRPR_FORM);
        Language(TextGetLanguage());
        FrameRegisterMsg(m_frameId, CR_MSG_CHAPTER_CHANGED);
        FrameRegisterMsg(m_frameId, CR_MSG_PROFESSION_CHANGED);
        FrameRegisterMsg(m_frameId, CR_MSG_SEX_CHANGED);
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
    }

    void OnFrameLanguage(uintptr_t p1) override {
        if (const auto* pair = reinterpret_cast<const FrameMsgPair*>(p1))
            Language(uint32_t(pair->first));
    }

    // The card index is only a position, so m_cards must translate it. In chapter 3, where the
    // cards are professions 1 to 6, 9 and 10, index 6 means profession 9.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->childCode != CR_PROFESSION_CHILD_CARDS ||
            notify->notifyId != CARDSELECT_NOTIFY_SELECT || !notify->notifyData)
            return;
        const auto* pick = reinterpret_cast<const CardSelectPick*>(notify->notifyData);
        ASSERT_TEXT(pick->index < m_cards.Count(), "index < m_cards.Count()");
        m_context->RequestProfession(m_cards[pick->index]);
        // The request goes out before the parent is told to move on, so the choice is already on
        // its way when the next state begins.
        if (pick->activate)
            FrameNotifyParent(m_frameId, CR_PROFESSION_NOTIFY_NEXT, 0, 0);
    }

    void OnFrameShow(uintptr_t p1) override {
        // Only becoming visible restarts the fade; hiding leaves the carousel as it is.
        if (p1)
            if (const FrameId cards = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_CARDS))
                FrameSendMsg(cards, CARDSELECT_MSG_RESET_FADE, 0, 0);
    }

    // Centres the description, which is measured against half the client width. In a client area
    // 600 wide, text measuring 280 starts at x = 160. A width of 281 gives 159.5, which is snapped
    // to a pixel.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const FrameId desc = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESC);
        if (!layout || !desc)
            return;
        const float available[2] = {layout->clientWidth / 2, 0};
        float size[2] = {0, 0};
        FrameCalcSize(desc, available, size);
        const float offset[2] = {FrameSnapToPixel((layout->clientWidth - size[0]) / 2),
                                 CR_PROFESSION_DESC_Y};
        FrameSetRect(desc, offset, size);
    }

private:
    // The name frame always exists if its creation succeeded; an unlisted language only hides it,
    // so a later language change can show it again.
    void Language(uint32_t language) {
        bool shown = false;
        for (uint32_t listed : CRPR_NAME_LANGUAGES)
            shown |= listed == language;
        if (const FrameId name = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
            FrameShow(name, shown);
    }

    // The old carousel is destroyed first because the new one takes the same child code.
    void Build() {
        if (const FrameId old = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_CARDS))
            FrameDestroy(old);
        const CardSelectParams& params =
            m_context->GetChapter() == 1 ? CRPR_CAROUSEL_FIRST : CRPR_CAROUSEL_OTHER;
        const FrameId cards =
            FrameCreate(m_frameId, CRPR_CARDS_STYLES, CR_PROFESSION_CHILD_CARDS, UiCardSelectProc,
                        reinterpret_cast<uintptr_t>(&params), u"Cards");
        // Emptied before the check below, so that a failed creation does not leave professions
        // listed for cards that no longer exist.
        m_cards.SetCount(0);
        if (!cards)
            return;
        FrameSetTextStyle(cards, CRPR_CARDS_TEXT_STYLE);
        // One buffer serves all the titles. Each pass overwrites it, so a card's text is sent
        // before the next pass begins.
        TextBuffer coded;
        for (uint32_t profession = CRPR_FIRST; profession <= CRPR_LAST; ++profession) {
            if (!m_context->ProfessionFitsChapter(profession))
                continue;
            // Read before the Add, so it is the new card's own position. Exactly one add message
            // must follow each Add, or the carousel's indices and m_cards drift apart.
            const uint32_t index = m_cards.Count();
            m_cards.Add(profession);
            HGrMaterial material = CrPrCardMaterial(profession);
            // The card is added even if its material is null, which keeps the numbering intact
            // when a picture fails to load.
            const CardSelectAddCard add{1, material, {0, 0, 0.8984375f, 0.876953125f}};
            FrameSendMsg(cards, CARDSELECT_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&add), 0);
            if (material)
                HandleClose(HandleFrom(material));
            const CardSelectSetText text{
                index, CRPR_LABEL_FLAGS, cards,
                TextEncodeIdBuf(&coded, ConstCharGetProfessionTitle(profession))};
            FrameSendMsg(cards, CARDSELECT_MSG_SET_CARD_TEXT, reinterpret_cast<uintptr_t>(&text),
                         0);
            // Sent after the card has been added, since the index must refer to an existing card.
            if (profession == CRPR_FIRST)
                FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, index, 0);
        }
    }

    // The name buffer is used twice, as the name frame's text and as the parameter put into the
    // description, so it must live to the end of the method.
    void Update() {
        const uint32_t profession = m_context->GetProfession();
        TextBuffer name;
        TextEncodeIdBuf(&name, ConstCharGetProfessionName(profession));
        if (const FrameId child = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
            CtlTextSetText(child, name.Ptr());
        const FrameId desc = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESC);
        if (!desc)
            return;
        // Outside 1 to 10 the description is emptied. For profession 0 the unsigned index below
        // would wrap around and read far outside the table.
        if (profession < CRPR_FIRST || profession > CRPR_LAST) {
            CtlTextSetDecodedText(desc, u"");
            return;
        }
        TextBuffer text;
        // The table starts at profession 1, so profession 7 reads element 6, text 426.
        CtlTextSetText(desc, TextEncodeFormatBuf(&text, CR_PROFESSION_DESC_TEXTS[profession - 1],
                                                 {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
    }

    // Set in OnFrameCreate before the first Build or Update, both of which use it without a check.
    CrContext* m_context = nullptr;
    TArray<uint32_t> m_cards{CRPR_CARDS_GROWTH};
};

}  // namespace

uint32_t CrProfessionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CCrProfession>(hdr, p1, p2);
}
