// The campaign step. See CrChapter.h.
#include "Vh/Ui/Game/CharCreate/CrChapter.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"

namespace {

// Shows the campaigns as cards and passes the player's pick to the creation context.
// UiCtlInstanceProc hosts a CCrChapter per frame and routes frame messages to its overrides:
// creation takes the context and runs Build, which fills the carousel and makes the first choice.
// Later picks arrive as notifications from the carousel, go into the context as a chapter, and are
// passed on to the parent when they confirm.
constexpr uint32_t CRCH_CARDS_STYLES = 128;
constexpr int32_t CRCH_CARDS_TEXT_STYLE = 9;
constexpr uint32_t CRCH_TEXTURE_FLAGS = 64;
constexpr uint32_t CRCH_LAYER_FLAGS = 0x180;  // as the carousel's other cards
constexpr uint32_t CRCH_MATERIAL_FLAGS = 0x100;
const CardSelectParams CRCH_CAROUSEL = {0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 5};

// A card picture's one-stage material (none when the picture cannot be
// made: the card then shows the carousel's bare card).
HGrMaterial CrChCardMaterial(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, CRCH_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    // One operation and one flag word, matching the stage count of 1 in the call below.
    const uint32_t op = 0, layerFlags = CRCH_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            CRCH_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // The local texture handle is given up whether or not the material was made. The caller owns
    // the material handle that is returned.
    HandleClose(HandleFrom(texture));
    return material;
}

class CCrChapter : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        m_context =
            p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
        ASSERT_TEXT(m_context, "msg.createParam");
        Build();
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // The data is dereferenced below, so a selection without it is dropped along with
        // notifications from other children or of other kinds.
        if (!notify || notify->childCode != CR_CHAPTER_CHILD_CARDS ||
            notify->notifyId != CARDSELECT_NOTIFY_SELECT || !notify->notifyData)
            return;
        const auto* pick = reinterpret_cast<const CardSelectPick*>(notify->notifyData);
        ASSERT_TEXT(pick->index < CR_CHAPTER_CARDS, "chapter");
        // Card index 2 becomes chapter 3. The context is updated before the parent is notified, so
        // the next state already finds the new chapter.
        m_context->SetChapter(pick->index + 1);
        if (pick->activate)
            FrameNotifyParent(m_frameId, CR_CHAPTER_NOTIFY_NEXT, 0, 0);
    }

    void OnFrameShow(uintptr_t p1) override {
        if (p1)
            if (const FrameId cards = FrameGetChild(m_frameId, CR_CHAPTER_CHILD_CARDS))
                FrameSendMsg(cards, CARDSELECT_MSG_RESET_FADE, 0, 0);
    }

private:
    void Build() {
        // The child code must be free before the carousel is created under it, which lets Build
        // run again on the same frame.
        if (const FrameId old = FrameGetChild(m_frameId, CR_CHAPTER_CHILD_CARDS))
            FrameDestroy(old);
        const FrameId cards =
            FrameCreate(m_frameId, CRCH_CARDS_STYLES, CR_CHAPTER_CHILD_CARDS, UiCardSelectProc,
                        reinterpret_cast<uintptr_t>(&CRCH_CAROUSEL), u"Cards");
        // Without a carousel the context's chapter is left as it was.
        if (!cards)
            return;
        FrameSetTextStyle(cards, CRCH_CARDS_TEXT_STYLE);
        // One buffer serves all cards. Each turn overwrites it, so a card's text is sent within
        // the turn that encoded it.
        TextBuffer coded;
        for (uint32_t chapter = 1; chapter <= CR_CHAPTER_CARDS; ++chapter) {
            HGrMaterial material = CrChCardMaterial(CR_CHAPTER_ART[chapter - 1]);
            const CardSelectAddCard add{1, material, {0, 0, 1, 1}};
            // The card is added even with a null material; skipping it would shift later cards and
            // break index = chapter - 1.
            FrameSendMsg(cards, CARDSELECT_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&add), 0);
            // Our handle is done with once the card has been added.
            if (material)
                HandleClose(HandleFrom(material));
            const CardSelectSetText text{
                chapter - 1, 0, cards, TextEncodeIdBuf(&coded, ConstChapterGetNameTextId(chapter))};
            FrameSendMsg(cards, CARDSELECT_MSG_SET_CARD_TEXT, reinterpret_cast<uintptr_t>(&text),
                         0);
        }
        // Selection and context are set as a pair: card index 2 here, chapter 3 below. The second
        // call can already send a profession request to the server.
        FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, CR_CHAPTER_CARDS - 1, 0);
        m_context->SetChapter(CR_CHAPTER_CARDS);
    }

    // Borrowed from the create parameter, not freed here.
    CrContext* m_context = nullptr;
};

}  // namespace

uint32_t CrChapterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CCrChapter>(hdr, p1, p2);
}
