// The store item details page (see StoreDetails.h).
#include "Vh/Ui/Store/StoreDetails.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Store/StoreCatalog.h"
#include "Vh/Ui/Store/StoreControls.h"
#include "Vh/Ui/Store/StoreFile.h"
#include "Vh/Ui/Store/StoreMsg.h"
#include "Vh/Ui/Store/StoreSkillList.h"
#include "Vh/Ui/UiRoot.h"

#include <algorithm>

namespace {

// Lies above every valid item index, so Show refuses it. GET_ITEM hands the same value out while
// nothing has been shown.
constexpr uint32_t kDetailsNone = uint32_t(-1);

// Places one child in the space left in margins. The call also moves the edges in margins past the
// child, so the order of calls is the order on the page. A missing or hidden child returns early
// and uses up no space. A width or height of 0 means no exact size is asked for, and the child's
// own measure counts.
void DetailsPlace(FrameId child, uint32_t flags, float margins[4], float width = 0,
                  float height = 0) {
    if (!child || !FrameIsShown(child))
        return;
    FrameMarginsParams params{};
    if (width > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_WIDTH_EXACT;
        params.width = width;
    }
    if (height > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.height = height;
    }
    FrameMarginsPlace(child, flags, margins, &params);
}

// One details page. Every change of the shown item goes through Show, which sets the children's
// contents and visibility by the row's detailsKind and then invalidates the layout.
// OnFrameCalcSize and OnFrameLayout read the same kind again from m_item, so the three must agree
// on which children a kind uses. Messages and notifications only choose what to show, or toggle
// the skill list.
class CStoreDetails : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        // hdr->param points to the slot holding the instance pointer. While the slot is missing or
        // empty there is no page to act on, so the message is reported as not handled.
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CStoreDetails>(*hdr);
        switch (hdr->msgId) {
            case STORE_DETAILS_MSG_SHOW:
                self->Show(uint32_t(p1));
                return true;
            case STORE_DETAILS_MSG_GET_ITEM:
                if (auto* item = reinterpret_cast<uint32_t*>(p2))
                    *item = self->m_item;
                return true;
            case STORE_MSG_ADD_TO_CART:
            case STORE_MSG_REMOVE_TO_CART:
            case STORE_MSG_UPDATE_TO_CART:
                // Its texts may depend on the cart.
                if (self->m_item != kDetailsNone)
                    self->Show(self->m_item);
                return true;
            case STORE_MSG_CART_ITEM_REPLACED:
                // Only a replacement of the shown row matters here. With item 60 shown, a record
                // 60 to 64 moves the page to 64, while a record 58 to 59 leaves it alone.
                if (const auto* replace = reinterpret_cast<const StoreCartReplace*>(p1);
                    replace && replace->oldIndex == self->m_item)
                    self->Show(replace->newIndex);
                return true;
            case STORE_MSG_CART_REGION_CHANGED:
                self->SwitchRegion();
                return true;
            default:
                return false;
        }
    }

    void OnFrameCreate(uintptr_t /*p1*/) override {
        // All children exist from the start, whatever the item. Show then only changes contents
        // and visibility, so going from one item to another creates and destroys nothing.
        FrameCreate(m_frameId, 0x300, STORE_DETAILS_CHILD_PICTURE, CtlImgProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, STORE_DETAILS_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, STORE_DETAILS_CHILD_RIBBON_SALE, StoreRibbonProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, STORE_DETAILS_CHILD_RIBBON_OFFER, StoreRibbonProc, 1,
                    nullptr);
        if (const FrameId skills = FrameCreate(m_frameId, 0x301, STORE_DETAILS_CHILD_SKILLS,
                                               StoreSkillListProc, 0, nullptr)) {
            FramePushClass(skills, UiCtlDlgProc, 1);
            // The open list is laid over the middle of the page and overlaps its other children,
            // so it gets a layer of its own.
            FrameSetLayer(skills, 1);
        }
        // The caption is encoded into this local buffer, which has to outlive the
        // CTLBTN_MSG_SET_TEXT call below.
        TextBuffer caption;
        FrameCreate(m_frameId, 0x10301, STORE_DETAILS_CHILD_SKILLS_BUTTON, UiCtlBtnProc, 0,
                    nullptr);
        if (const FrameId button = FrameGetChild(m_frameId, STORE_DETAILS_CHILD_SKILLS_BUTTON))
            FrameSendMsg(
                button, CTLBTN_MSG_SET_TEXT,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, STORE_TEXT_DETAILS_SKILLS)),
                0);
        // These are the cart messages OnOwnMessage handles. A new cart case there needs its id
        // here too. The two STORE_DETAILS_MSG ids are not listed, because they are meant for this
        // one page.
        for (uint32_t msg :
             {uint32_t(STORE_MSG_ADD_TO_CART), uint32_t(STORE_MSG_REMOVE_TO_CART),
              uint32_t(STORE_MSG_CART_ITEM_REPLACED), uint32_t(STORE_MSG_CART_REGION_CHANGED),
              uint32_t(STORE_MSG_UPDATE_TO_CART)})
            FrameRegisterMsg(m_frameId, msg);
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        if (notify->childCode == STORE_DETAILS_CHILD_TEXT &&
            notify->notifyId == CTLML_NOTIFY_LINK_CLICK && m_item != kDetailsNone) {
            // notifyData carries the link number from the marked-up text. The page to open depends
            // on the shown item as well, so the same description link can lead to different pages.
            // A URL id of 0 means the link opens nothing.
            if (const uint32_t url =
                    StoreDetailsLinkUrl(uint32_t(notify->notifyData), m_item, GcApiGetTerritory()))
                UiLaunchUrlId(url);
        } else if (notify->childCode == STORE_DETAILS_CHILD_SKILLS_BUTTON &&
                   notify->notifyId == FRAME_NOTIFY_EX) {
            if (const FrameId skills = FrameGetChild(m_frameId, STORE_DETAILS_CHILD_SKILLS))
                FrameShow(skills, !FrameIsShown(skills));
            // A hidden list is skipped by OnFrameLayout, so it needs a new layout pass to get its
            // rectangle when it appears.
            FrameInvalidateLayout(m_frameId);
            StorePlayClickSound();
        } else if (notify->childCode == STORE_DETAILS_CHILD_SKILLS &&
                   notify->notifyId == FRAME_NOTIFY_CLOSE) {
            // The list asks to close itself. It is hidden and not destroyed, because the button
            // must be able to open it again.
            FrameShow(notify->childFrameId, false);
            if (const FrameId button = FrameGetChild(m_frameId, STORE_DETAILS_CHILD_SKILLS_BUTTON))
                FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED, 0, 0);
            // Reports the close request as dealt with through the sender's flag, where it supplied
            // one.
            if (auto* handled = reinterpret_cast<uint32_t*>(notify->notifyParam))
                *handled = 1;
        }
    }

    // Lays the page out from the top: the text, then for skill packs the button and the picture
    // below it. The spacings must match those summed in OnFrameCalcSize, or the scrolled page gets
    // too little height.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (m_item == kDetailsNone)
            return;
        const float h = FrameGetDefaultFontHeight() / 2;
        const uint32_t kind = ConstStoreGetData(m_item)->detailsKind;
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
        FrameMarginsInset(h, FRAME_MARGINS_LEFT, margins);
        // The text works on its own copy of the margins, because its wider right inset must not
        // narrow what is placed after it.
        float text[4] = {margins[0], margins[1], margins[2], margins[3]};
        FrameMarginsInset(STORE_DETAILS_TEXT_INSET, FRAME_MARGINS_RIGHT, text);
        DetailsPlace(Child(STORE_DETAILS_CHILD_TEXT),
                     FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP,
                     text);
        // Takes over only the vertical edge that placing the text has moved, so the button starts
        // below the text while the left and right edges stay as they were.
        margins[3] = text[3];
        if (kind == STORE_DETAILS_KIND_SKILL_PACK) {
            FrameMarginsInset(STORE_DETAILS_BUTTON_GAP, FRAME_MARGINS_TOP, margins);
            FrameMarginsInset(h, FRAME_MARGINS_BOTTOM, margins);
            FrameMarginsInset(h, FRAME_MARGINS_RIGHT, margins);
            DetailsPlace(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON),
                         FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                         margins);
            FrameMarginsInset(h, FRAME_MARGINS_TOP, margins);
            DetailsPlace(Child(STORE_DETAILS_CHILD_PICTURE),
                         FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT,
                         margins, STORE_DETAILS_PICTURE, STORE_DETAILS_PICTURE);
            if (const FrameId skills = Child(STORE_DETAILS_CHILD_SKILLS);
                skills && FrameIsShown(skills)) {
                // The list does not take part in the margins. It covers the middle 80 percent of
                // the page: a client area of 400 x 300 gives offset 40, 30 and size 320 x 240,
                // leaving the same border on the far sides.
                const float offset[2] = {layout->clientWidth * 0.1f, layout->clientHeight * 0.1f};
                const float size[2] = {layout->clientWidth * 0.8f, layout->clientHeight * 0.8f};
                FrameSetRect(skills, offset, size);
            }
        }
    }

    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (m_item == kDetailsNone)
            return;
        const float h = FrameGetDefaultFontHeight() / 2;
        const uint32_t kind = ConstStoreGetData(m_item)->detailsKind;
        if (kind == 2)
            return;
        float text[2] = {0, 0};
        if (const FrameId description = Child(STORE_DETAILS_CHILD_TEXT)) {
            // The width the text gets in OnFrameLayout: h on the left, STORE_DETAILS_TEXT_INSET on
            // the right. With a font height of 16 and 500 available, that is 500 - 30 - 8 = 462.
            // The lower bound of 1 keeps a very narrow view from asking for a zero or negative
            // width.
            const float available[2] = {
                std::max(calc->availableWidth - STORE_DETAILS_TEXT_INSET - h, 1.0f),
                calc->availableHeight};
            FrameCalcSize(description, available, text);
        }
        float height = text[1] + 2 * h;
        if (kind == STORE_DETAILS_KIND_SKILL_PACK) {
            float button[2] = {0, 0};
            if (const FrameId skillsButton = Child(STORE_DETAILS_CHILD_SKILLS_BUTTON)) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                FrameCalcSize(skillsButton, available, button);
            }
            // The button and the picture below the text.
            height += 2 * h + STORE_DETAILS_BUTTON_GAP + button[1] + STORE_DETAILS_PICTURE;
        }
        // The page takes the full width it is offered, so only its height varies with the item.
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = height;
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }

    // Makes item the shown one and refreshes all children. It is also called with the item already
    // shown, to rebuild texts after a cart change, so it must not return early for an unchanged
    // index. An index out of range is ignored and the page keeps its item.
    void Show(uint32_t item) {
        if (item >= STORE_ITEMS)
            return;
        m_item = item;
        for (uint32_t code : {STORE_DETAILS_CHILD_RIBBON_SALE, STORE_DETAILS_CHILD_RIBBON_OFFER})
            if (const FrameId ribbon = Child(code))
                FrameShow(ribbon, false);
        const ConstStoreRow* row = ConstStoreGetData(item);
        for (uint32_t i = 0; i < 4; ++i)
            m_ready[i] = row->fileIds[i] && StoreFileIsReady(row->fileIds[i]);
        TextBuffer name;
        TextEncodeIdBuf(&name, row->nameTextId);
        TextBuffer description;
        const FrameId text = Child(STORE_DETAILS_CHILD_TEXT);
        const FrameId button = Child(STORE_DETAILS_CHILD_SKILLS_BUTTON);
        const FrameId picture = Child(STORE_DETAILS_CHILD_PICTURE);
        switch (row->detailsKind) {
            case 0:
            case 1:
                // The row's description text names its parameters by number, so these numbers are
                // a contract with the texts: 1 to 3 are file ids and 10 is the encoded name. The
                // name buffer must stay alive until the description is formatted.
                TextEncodeFormatBuf(&description, row->descTextId,
                                    {TextNum(1, row->fileIds[0]), TextNum(2, row->fileIds[1]),
                                     TextNum(3, row->fileIds[2]), TextCoded(10, name.Ptr())});
                if (text)
                    CtlTextMlSetText(text, description.Ptr());
                if (button)
                    FrameShow(button, false);
                if (picture)
                    FrameShow(picture, false);
                break;
            case STORE_DETAILS_KIND_SKILL_PACK: {
                StoreSkillCounts counts{};
                // The list has to be built before the description is formatted, because building
                // it fills counts. Without the list child the counts stay 0.
                if (const FrameId skills = Child(STORE_DETAILS_CHILD_SKILLS))
                    FrameSendMsg(skills, STORE_SKILL_LIST_MSG_BUILD, item,
                                 reinterpret_cast<uintptr_t>(&counts));
                // The numbering differs from kinds 0 and 1: parameter 3 is the total skill count
                // and the third file id moves to 6. With 10 core and 5 pack skills, parameters 3,
                // 4 and 5 are 15, 10 and 5.
                TextEncodeFormatBuf(&description, row->descTextId,
                                    {TextNum(1, row->fileIds[0]), TextNum(2, row->fileIds[1]),
                                     TextNum(3, counts.core + counts.pack), TextNum(4, counts.core),
                                     TextNum(5, counts.pack), TextNum(6, row->fileIds[2]),
                                     TextCoded(10, name.Ptr())});
                if (text)
                    CtlTextMlSetText(text, description.Ptr());
                if (button) {
                    FrameShow(button, true);
                    // The list is hidden further down, so the button must show the closed state as
                    // well.
                    FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED, 0, 0);
                }
                if (picture) {
                    SetPicture(picture, row->fileIds[3]);
                    FrameShow(picture, true);
                }
                break;
            }
            default:
                break;
        }
        // Each Show closes the list, including one caused by a cart message while the list is
        // open.
        if (const FrameId skills = Child(STORE_DETAILS_CHILD_SKILLS))
            FrameShow(skills, false);
        FrameContentClear(m_frameId);
        // The new text and the changed visibility alter the page's height, so it has to be
        // measured and placed again.
        FrameInvalidateLayout(m_frameId);
    }

    static void SetPicture(FrameId picture, uint32_t fileId) {
        if (!fileId)
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        HGrMaterial material = StoreCreateArtMaterial(path, false);
        if (!material)
            return;
        const float natural[2] = {STORE_DETAILS_PICTURE, STORE_DETAILS_PICTURE};
        const float texSize[2] = {1, 1};
        const float texOrigin[2] = {0, 0};
        CtlImgSetImage(picture, material, natural, texSize, texOrigin);
        // StoreCreateArtMaterial leaves ownership with its caller, so this handle is closed here
        // once the picture has been given the material.
        HandleClose(HandleFrom(material));
    }

    void SwitchRegion() {
        if (m_item == kDetailsNone)
            return;
        const uint32_t region = StoreGetRegion();
        // A row made for exactly the new region stays. Any other row goes through the search,
        // which may also return the same item.
        if (ConstStoreGetData(m_item)->region == region)
            return;
        Show(StoreDetailsRegionItem(m_item, region));
    }

    bool m_ready[4] = {};
    // Either kDetailsNone or an index below STORE_ITEMS. Show is the only writer and checks the
    // range, so the other methods look up the row after testing only for kDetailsNone.
    uint32_t m_item = kDetailsNone;
};

}  // namespace

uint32_t StoreDetailsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreDetails>(hdr, p1, p2);
}

// Link 1 depends on the territory alone, links 2 and 3 on the item alone. The item numbers are
// catalog indexes written out here, so renumbering the catalog means changing them too.
uint32_t StoreDetailsLinkUrl(uint32_t link, uint32_t item, uint32_t territory) {
    if (link == 1)
        return territory == 2 ? 49 : 48;
    if (link == 2) {
        switch (item) {
            case 58:
                return 41;
            case 59:
                return 42;
            case 60:
                return 43;
            case 61:
                return 40;
            case 63:
                return 44;
            default:
                break;
        }
        // Items 88 to 90 sit inside the gap between these two ranges and have their own page. Item
        // 75 gives 50, item 89 gives 51 and item 62 gives 0.
        if ((item >= 69 && item <= 87) || (item >= 91 && item <= 100))
            return 50;
        if (item >= 88 && item <= 90)
            return 51;
        return 0;
    }
    if (link == 3) {
        if (item == 58 || item == 59)
            return 46;
        if (item == 60)
            return 45;
        if (item == 63)
            return 47;
    }
    return 0;
}

uint32_t StoreDetailsRegionItem(uint32_t item, uint32_t region) {
    const ConstStoreRow* row = ConstStoreGetData(item);
    // Guards the category lookup below. A row outside the known categories has no run to search,
    // so the item stays.
    if (row->category >= ConstStoreGetCategoryCount())
        return item;
    const ConstStoreCategory* run = ConstStoreGetCategory(row->category);
    const uint32_t product = StoreGetProductCode(item);
    // first and last are positions in the sorted order, both inclusive. They are not item indexes,
    // which is why the result is other->id and not position.
    for (uint32_t position = run->first; position <= run->last; ++position) {
        const ConstStoreRow* other = ConstStoreGetSortedData(position);
        if (StoreGetProductCode(other->id) == product && StoreRowFitsRegion(other, region))
            return other->id;
    }
    // No row of this product fits the new region. This pass deliberately tests row->region, the
    // old item's region, and ignores the product, so it can return a different product of the same
    // category.
    for (uint32_t position = run->first; position <= run->last; ++position) {
        const ConstStoreRow* other = ConstStoreGetSortedData(position);
        if (StoreRowFitsRegion(other, row->region))
            return other->id;
    }
    return item;
}
