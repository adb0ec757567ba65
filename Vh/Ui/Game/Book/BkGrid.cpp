// The grid book. See BkGrid.h.
#include "Vh/Ui/Game/Book/BkGrid.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkDrag.h"
#include "Vh/Ui/Game/Book/BkPicture.h"
#include "Vh/Ui/Game/Book/BkSpread.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/UiTip.h"

#include <cmath>

namespace {

// Shows a book as a dialog with one small picture per page. The dialog turns the body messages
// into a fill message for its grid, which empties its list and adds a cell for each defined page;
// a cell keeps its page index and reads the rest from the book context. A change to the book or
// the player's items therefore rebuilds the cells instead of updating them. Taking a page out
// starts as a drag in its cell, while an item dropped to fill a page is handled by the dialog,
// which passes the page index to its parent.
constexpr uint32_t GRID_BOOK_STYLES = 0x20;
constexpr uint32_t GRID_DIALOG_FLAGS = UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_TITLE;
constexpr uint32_t GRID_CHILD_STYLES = 0x300;
constexpr uint32_t GRID_BOOK_MOUSE_FLAGS = 8;
constexpr uint32_t GRID_ART_BACKGROUND = 332773;
constexpr uint32_t GRID_ART_CELL = 332775;
constexpr uint32_t GRID_TEXTURE_FLAGS = 0x30;
constexpr uint32_t GRID_TEX_OP = 7;
constexpr uint32_t GRID_TEX_FLAGS = 18;
constexpr uint32_t GRID_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t GRID_TIP_TEXT_FLAGS = 255;
constexpr float GRID_OPACITY_MISSING = 0.5f;

// A picture control showing an archive texture in the grid's material form.
void GridSetArt(FrameId image, uint32_t art, const float extent[2], const float natural[2]) {
    if (!image)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    HGrTexture texture = GrTextureLoad(path, GRID_TEXTURE_FLAGS);
    // Stays null when the texture does not load; the control is then still called, with a null
    // material.
    HGrMaterial material = nullptr;
    if (texture) {
        const uint32_t op = GRID_TEX_OP, flags = GRID_TEX_FLAGS;
        material =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, GRID_MATERIAL_FLAGS, 0);
        // The texture handle is given up as soon as the material call has run, whether or not that
        // call gave a material.
        HandleClose(HandleFrom(texture));
    }
    const float origin[2] = {0, 0};
    CtlImgSetImage(image, material, natural, extent, origin);
    if (material)
        HandleClose(HandleFrom(material));
}

// A page picture of the grid (a cell's, or the drag image): the page's
// small picture, greyed and half transparent while the page is missing.
void GridPictureState(FrameId picture, uint32_t page) {
    if (!picture)
        return;
    BkPageInfo info{};
    // The definition is read below without a null check, so the page must be a defined one and not
    // the contents. SetPage and OnFrameMouseMove both make sure of that before they call.
    BkUtilGetPageInfo(page, &info);
    const BkPictureSource source{(info.def->words[2] & BK_PAGE_FLAG_COMPOSITE) ? 0u : 1u,
                                 info.def->fileId, BK_PICTURE_FORM_ICON, info.present ? 0u : 1u};
    // The source is a local passed by address, so the pointer is good only while this message is
    // being handled.
    FrameSendMsg(picture, BK_PICTURE_MSG_SET, reinterpret_cast<uintptr_t>(&source), 0);
    FrameSetOpacity(picture, info.present ? 1.0f : GRID_OPACITY_MISSING);
}

bool GridPageDefined(uint32_t page) {
    // The context test comes first because BkUtilGetPageCount asserts without a context. Index 0
    // and the unset value ~0u both fail the range test.
    return BkContextExists() && page >= 1 && page <= BkUtilGetPageCount();
}

// ---------------------------------------------------------------------------
// Cell

class CBkGridCell : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseMove(uintptr_t p1) override;
    void OnFrameMouseUp(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

private:
    void SetPage(uint32_t page);
    bool Present() const {
        // GridPageDefined has to hold before the shift: it keeps m_page between 1 and the page
        // count, so the shift amount is never negative or too large. A cell without a page counts
        // as not present.
        return GridPageDefined(m_page) && (BkContextGet()->bookDef.pageMask >> (m_page - 1)) & 1;
    }

    // Where button 0 went down; it has meaning only while m_armed is set.
    float m_press[2] = {0, 0};
    // Set by a press that may become a drag, and cleared when the drag starts or ends or when
    // button 0 is released.
    bool m_armed = false;
    // The start value is no valid page, so mouse messages do nothing until SetPage has run.
    uint32_t m_page = ~0u;
};

bool CBkGridCell::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
    // Without an instance behind the frame there is no cell to act on, so the message is reported
    // as not handled.
    if (!hdr->param || !*hdr->param)
        return false;
    auto* cell = Ptr<CBkGridCell>(*hdr);
    switch (hdr->msgId) {
        case BK_GRID_CELL_MSG_SET_PAGE:
            cell->SetPage(uint32_t(p1));
            break;
        // Ends what OnFrameMouseMove began: the drag image it created is destroyed here, on the
        // cell that was the source of the drag.
        case FRAME_MSG_DRAG_END:
            cell->m_armed = false;
            FrameDestroyDragFrame();
            break;
        case FRAME_MSG_DRAG_MOVE:
            // Only a book page drag changes the cursor. The result field carries the target's
            // answer, and any value but 0 gives the accepting cursor.
            if (const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
                drag && drag->value == BK_DRAG_BOOK_PAGE)
                BkDragFeedback(hdr->frameId, drag->result);
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

void CBkGridCell::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    if (const FrameId back = FrameCreate(self, GRID_CHILD_STYLES, BK_GRID_CELL_CHILD_BACKGROUND,
                                         CtlImgProc, 0, nullptr)) {
        FrameSetMouseFlags(back, 0, ~0u);
        const float extent[2] = {1, 1}, natural[2] = {BK_GRID_CELL_SIZE, BK_GRID_CELL_SIZE};
        GridSetArt(back, GRID_ART_CELL, extent, natural);
    }
    if (const FrameId picture = FrameCreate(self, GRID_CHILD_STYLES, BK_GRID_CELL_CHILD_PICTURE,
                                            BkPictureProc, 0, nullptr))
        FrameSetLayer(picture, 1);
}

void CBkGridCell::SetPage(uint32_t page) {
    m_page = page;
    const FrameId self = m_frameId;
    // The old tip goes before the page is checked, so a cell given an undefined page does not keep
    // the tip of its former one.
    FrameClearTip(self);
    if (!GridPageDefined(page))
        return;
    GridPictureState(FrameGetChild(self, BK_GRID_CELL_CHILD_PICTURE), page);
    BkPageInfo info{};
    BkUtilGetPageInfo(page, &info);
    // A present page gets its title as the tip. A missing page never uses its title: it shows the
    // tip of the player's item that would fill it, or no tip when the player has none.
    const char16_t* title = info.present ? BkUtilGetPageTitle(info) : nullptr;
    if (title) {
        // The size is in bytes and includes the terminator: a title of 3 characters gives (3 + 1)
        // * 2 = 8.
        FrameSetTip(self, 0, UiTipTextProc, title,
                    uint32_t((StrLen(title) + 1) * sizeof(char16_t)));
    } else if (!info.present && info.inventoryItem) {
        // The tip of the carried item that would fill the page.
        const GmTipItemCreate tip{info.inventoryItem, GRID_TIP_TEXT_FLAGS};
        FrameSetTip(self, 0, GmTipItemProc, &tip, sizeof(tip));
    }
}

void CBkGridCell::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Only a page that is in the book can be dragged out, so a press on a missing page leaves the
    // cell unarmed.
    if (!mouse || mouse->button != 0 || !Present())
        return;
    BkPageInfo info{};
    BkUtilGetPageInfo(m_page, &info);
    // Present() has just shown that the page is defined, so def is not null here. Pages without
    // the take-out flag cannot be dragged.
    if (!(info.def->words[2] & BK_PAGE_FLAG_TAKE_OUT))
        return;
    m_press[0] = mouse->x;
    m_press[1] = mouse->y;
    // The press only arms the cell; the drag itself waits for OnFrameMouseMove, so a plain click
    // takes nothing out.
    m_armed = true;
}

void CBkGridCell::OnFrameMouseMove(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Presence is tested again because the page may have left the book since the press. The
    // distance is compared squared against 9: a move of (2, 2) gives 8 and does not start the
    // drag, a move of (3, 0) gives 9 and does.
    if (!mouse || !m_armed || !Present() || !BkDragMovedFar(m_press, mouse->x, mouse->y))
        return;
    // Disarmed before the drag begins, so further mouse moves cannot start a second one from the
    // same press.
    m_armed = false;
    // Half a cell in both directions keeps the centre of the image at the mouse.
    const float hotSpot[2] = {BK_GRID_CELL_SIZE / 2, BK_GRID_CELL_SIZE / 2};
    if (const FrameId image = FrameCreateDragFrame(0, BkPictureProc, 0, hotSpot, nullptr)) {
        float offset[2] = {0, 0};
        // Only the position is wanted from the placement; it is handed back to FrameSetRect
        // unchanged together with the size of a cell.
        FrameGetPlacement(image, offset, nullptr, nullptr, nullptr);
        const float size[2] = {BK_GRID_CELL_SIZE, BK_GRID_CELL_SIZE};
        FrameSetRect(image, offset, size);
        GridPictureState(image, m_page);
    }
    // The drag carries the page number counted from 0, so page index 4 is sent as 3. The book item
    // goes with it to tell which book the page belongs to.
    const uint32_t data[2] = {BkContextGet()->item, m_page - 1};
    // Stands outside the test above, so the drag begins even when no image frame could be made.
    FrameBeginDrag(m_frameId, 0, 0, BK_DRAG_BOOK_PAGE, data, sizeof(data));
}

void CBkGridCell::OnFrameMouseUp(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Releasing another button leaves the cell armed, since button 0 is the one that armed it.
    if (mouse && mouse->button == 0)
        m_armed = false;
}

void CBkGridCell::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    FrameMarginsPlace(FrameGetChild(m_frameId, BK_GRID_CELL_CHILD_BACKGROUND), 0x60, margins,
                      &params);
    const FrameId picture = FrameGetChild(m_frameId, BK_GRID_CELL_CHILD_PICTURE);
    if (picture && FrameIsShown(picture)) {
        // Margins and parameters are set afresh so that the picture is placed in the whole client
        // area, whatever the first call left in them.
        margins[0] = margins[1] = 0;
        margins[2] = layout.clientWidth;
        margins[3] = layout.clientHeight;
        params = {};
        FrameMarginsPlace(picture, 0x2, margins, &params);
    }
}

void CBkGridCell::OnFrameCalcSize(uintptr_t p1) {
    // The answer ignores the available space. GridCellSize relies on this when it measures one
    // cell with no space offered.
    if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1); calc && calc->outSize)
        calc->outSize[0] = calc->outSize[1] = BK_GRID_CELL_SIZE;
}

// ---------------------------------------------------------------------------
// Grid

void GridCellSize(const TArray<FrameId>& items, float cell[2]) {
    // An empty list leaves the cell size at zero, which makes the size of the whole grid zero as
    // well.
    cell[0] = cell[1] = 0;
    if (!items.Count())
        return;
    const float available[2] = {0, 0};
    // The first cell stands for all of them, which holds because each cell answers the same fixed
    // size.
    FrameCalcSize(items[0], available, cell);
}

void GridArrange(FrameId, const TArray<FrameId>& items, const FrameMsgLayout* layout) {
    float cell[2];
    GridCellSize(items, cell);
    // Fill adds the pages in order, so list position i holds page i + 1.
    for (uint32_t i = 0; i < items.Count(); ++i) {
        float at[2];
        BkGridCellOffset(i, cell, layout ? layout->clientHeight : 0, at);
        FrameSetRect(items[i], at, cell);
    }
}

void GridCalcSize(FrameId, const TArray<FrameId>& items, const FrameMsgCalcSize* calc) {
    if (!calc || !calc->outSize)
        return;
    float cell[2];
    GridCellSize(items, cell);
    BkGridSize(items.Count(), cell, calc->outSize);
}

class CBkGrid : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        if (hdr->msgId != BK_GRID_MSG_FILL || !hdr->param || !*hdr->param)
            return false;
        Ptr<CBkGrid>(*hdr)->Fill();
        *result = 0;
        return true;
    }
    void OnFrameCreate(uintptr_t) override {
        if (const FrameId list = FrameCreate(m_frameId, GRID_CHILD_STYLES, BK_GRID_CHILD_LIST,
                                             CtlFrameListProc, 0, nullptr)) {
            // Both hooks take the cell size from GridCellSize and the column count from
            // BK_GRID_COLUMNS, so the size reported for the list fits the places given to its
            // cells. Changing one means changing the other.
            CtlFrameListSetArrangeProc(list, GridArrange);
            CtlFrameListSetCalcSizeProc(list, GridCalcSize);
        }
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
        if (const FrameId list = FrameGetChild(m_frameId, BK_GRID_CHILD_LIST)) {
            const float at[2] = {0, 0}, size[2] = {layout.clientWidth, layout.clientHeight};
            FrameSetRect(list, at, size);
        }
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (const FrameId list = FrameGetChild(m_frameId, BK_GRID_CHILD_LIST);
            list && calc && calc->outSize) {
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            // The list passes this on to GridCalcSize, so the grid is as large as its rows of
            // cells. Without a list the caller's size is left untouched.
            FrameCalcSize(list, available, calc->outSize);
        }
    }

private:
    void Fill() {
        const FrameId list = FrameGetChild(m_frameId, BK_GRID_CHILD_LIST);
        if (!list)
            return;
        // The old cells go first because another book may define a different number of pages, and
        // kept cells would appear twice.
        CtlFrameListClear(list);
        // A book without page definitions keeps an empty grid.
        const uint32_t pages = BkUtilGetPageCount();
        // Starts at 1 because the contents page has no definition and gets no cell. Missing pages
        // do get one, which GridPictureState shows faded.
        for (uint32_t page = 1; page <= pages; ++page)
            if (const FrameId cell =
                    CtlFrameListAddItem(list, GRID_CHILD_STYLES, page, BkGridCellProc, 0))
                FrameSendMsg(cell, BK_GRID_CELL_MSG_SET_PAGE, page, 0);
        // Asked for once, after the last cell is in, since a new page count can change the number
        // of rows.
        FrameInvalidateLayout(m_frameId);
    }
};

// ---------------------------------------------------------------------------
// Grid book

class CBkGridBook : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override {
        if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1); calc && calc->outSize)
            calc->outSize[0] = calc->outSize[1] = BK_GRID_BOOK_SIZE;
    }

private:
    void Refresh() const {
        // Used for opening as well as for later changes, so both take the same full rebuild.
        if (const FrameId grid = FrameGetChild(m_frameId, BK_GRID_BOOK_CHILD_GRID)) {
            FrameEnable(grid, true);
            FrameSendMsg(grid, BK_GRID_MSG_FILL, 0, 0);
        }
    }
};

bool CBkGridBook::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    // Handled before the instance test below, because class creation sets up the frame's styles
    // and base procedure and does not need a book object.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->styles |= GRID_BOOK_STYLES;
        *create->baseProc = UiCtlDlgProc;
        *create->baseFlags = GRID_DIALOG_FLAGS;
        *result = 0;
        return true;
    }
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CBkGridBook>(*hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE:
            // The window closes the book: the dialog stays until it does.
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            FrameNotifyParent(hdr->frameId, BK_BODY_NOTIFY_CLOSE, 0, 0);
            break;
        case BK_BODY_MSG_OPEN: {
            const char16_t* name = BkUtilGetBookName();
            // The name is null when the context has no valid item; an empty title then replaces
            // that of the book shown before.
            FrameSetTitle(hdr->frameId, name ? name : u"");
            self->Refresh();
            break;
        }
        case BK_BODY_MSG_CHANGED:
        // Items count as a change too: the tip of a missing page depends on whether the player has
        // the item that fills it.
        case BK_BODY_MSG_ITEMS:
            self->Refresh();
            break;
        case FRAME_MSG_DROP:
            if (const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1)) {
                // A drag of any other kind gives item 0, which yields page -1, so dropping a book
                // page here is refused by the same path.
                const int32_t page = BkDragMissingPage(BkDragItem(*drag));
                if (drag->result)
                    *reinterpret_cast<uint32_t*>(drag->result) =
                        page > 0 ? BK_DROP_ACCEPT : BK_DROP_REFUSE;
                // The page is not marked as present here. The parent is told which page to fill,
                // and the cells change only when a later body message refreshes the grid.
                if (page > 0)
                    FrameNotifyParent(hdr->frameId, BK_BODY_NOTIFY_PUT_IN, uint32_t(page), 0);
            }
            break;
        case FRAME_MSG_DRAG_OVER:
            // Applies the same test as the drop without telling the parent, so the answer shown
            // while hovering agrees with the one given on release.
            if (const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1); drag && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) = BkDragQuery(*drag);
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

void CBkGridBook::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    BkArtLoad(2);
    FrameSetMouseFlags(self, GRID_BOOK_MOUSE_FLAGS, 0);
    if (const FrameId back = FrameCreate(self, GRID_CHILD_STYLES, BK_GRID_BOOK_CHILD_BACKGROUND,
                                         CtlImgProc, 0, nullptr)) {
        const float extent[2] = {1, 0.5f}, natural[2] = {256, 512};
        GridSetArt(back, GRID_ART_BACKGROUND, extent, natural);
    }
    // Created empty; the cells arrive with the first body message that calls Refresh.
    FrameCreate(self, GRID_CHILD_STYLES, BK_GRID_BOOK_CHILD_GRID, BkGridProc, 0, nullptr);
}

void CBkGridBook::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    FrameMarginsParams params{};
    FrameMarginsPlace(FrameGetChild(m_frameId, BK_GRID_BOOK_CHILD_BACKGROUND), 0x60, margins,
                      &params);
    // The grid gets its own full-size array, so its placement does not depend on what the
    // background call did with the other one.
    float all[4] = {0, 0, layout.clientWidth, layout.clientHeight};
    params = {};
    FrameMarginsPlace(FrameGetChild(m_frameId, BK_GRID_BOOK_CHILD_GRID), 0x2, all, &params);
}

}  // namespace

void BkGridCellOffset(uint32_t index, const float cell[2], float height, float out[2]) {
    out[0] = float(index % BK_GRID_COLUMNS) * cell[0];
    // Rows run from the highest y downwards. If there were 3 columns, with cells of 64 and a
    // height of 200, index 4 would fall in column 1 of row 1, giving x = 64 and y = 200 - 64 - 64
    // = 72.
    out[1] = height - cell[1] - float(index / BK_GRID_COLUMNS) * cell[1];
}

void BkGridSize(uint32_t count, const float cell[2], float out[2]) {
    // Rounds up so that a partly filled last row still counts. With 3 columns, 7 cells would give
    // (7 + 2) / 3 = 3 rows, and 0 cells give none.
    const uint32_t rows = (count + BK_GRID_COLUMNS - 1) / BK_GRID_COLUMNS;
    // The width covers all columns even when there are fewer cells than that, so a short book does
    // not narrow the grid.
    out[0] = float(BK_GRID_COLUMNS) * cell[0];
    out[1] = float(rows) * cell[1];
}

uint32_t BkGridBookProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkGridBook>(hdr, p1, p2);
}

uint32_t BkGridProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkGrid>(hdr, p1, p2);
}

uint32_t BkGridCellProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkGridCell>(hdr, p1, p2);
}
