// Texture sheets.
#include "Engine/Gr/GrSheet.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgMem.h"

// Packs many small textures into one page texture by cutting the page's rectangle into a binary
// tree whose leaves are free or used. An allocation finds or cuts a leaf of exactly the asked
// size, makes a texture over the page's shared data and ties it to the leaf through a record
// handed to the texture's destroy callback. When that texture goes, the callback frees the leaf
// and merges free siblings. Sheet and textures may go in either order, as the destructor detaches
// the records still in use. Free texels are counted apart from the tree, so both must change
// together.
struct CIGrSheetNode {
    static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4E;
    uint32_t guardValue = GUARD_VALUE;
    CIGrSheetNode* parent = nullptr;
    // Both null (a leaf) or both set: Insert and Free change them as a pair. Only a leaf is ever
    // marked used.
    CIGrSheetNode* child[2] = {nullptr, nullptr};
    bool used = false;
    // Right and bottom are exclusive: a leaf from left 64 to right 128 is 64 texels wide.
    uint32_t left = 0, top = 0, right = 0, bottom = 0;

    bool IsLeaf() const {
        return !child[0] && !child[1];
    }
    uint32_t Width() const {
        return right - left;
    }
    uint32_t Height() const {
        return bottom - top;
    }
};

// Sits in m_records while its texture lives and in m_spareRecords afterwards. A null sheet means
// the sheet went first; leaf then points into a deleted tree and must not be read.
struct CIGrSheetRecord {
    TLink<CIGrSheetRecord> link;
    CIGrSheetNode* leaf = nullptr;
    CIGrRectangleSheet* sheet = nullptr;
};

class CIGrRectangleSheet final : public CHandleObject {
public:
    CIGrRectangleSheet(const Coord2u& dims, uint32_t format, uint32_t flags);

    CIGrSheetNode* Insert(uint32_t w, uint32_t h, bool testOnly);
    void Free(CIGrSheetNode* node);
    CIGrTexture2dData* Page();
    CIGrTexture* Alloc(const Coord2u& dims, uint32_t outRect[4], CIGrSheetNode** leaf);
    void ReleaseRecord(CIGrSheetRecord* record);

    TList<CIGrSheetRecord> m_records{&CIGrSheetRecord::link};
    uint32_t m_flags;
    uint32_t m_format;
    uint32_t m_totalTexels;
    // The total less the area of the used leaves. It says nothing of shape: enough free texels may
    // still be scattered over leaves that are each too small.
    uint32_t m_freeTexels;
    CIGrSheetNode* m_root;
    // Nodes merged away by Free, kept for NewNode to reuse. Their guard value is zero, so a stale
    // pointer to one trips the guard asserts.
    TArray<CIGrSheetNode*> m_spareNodes;
    TArray<CIGrSheetRecord*> m_spareRecords;
    // Null until Page first needs it; the sheet then holds one reference.
    CIGrTexture* m_page = nullptr;

protected:
    ~CIGrRectangleSheet() override;

private:
    CIGrSheetNode* NewNode(CIGrSheetNode* parent, uint32_t l, uint32_t t, uint32_t r, uint32_t b);
    void FreeNode(CIGrSheetNode* node);
    void FreeTree(CIGrSheetNode* node);
};

namespace {

CIGrRectangleSheet* SheetResolve(HGrTextureSheet sheet) {
    auto* ptr =
        static_cast<CIGrRectangleSheet*>(HandleGetObject(HandleFrom(sheet), GR_TEXTURE_SHEET_TAG));
    ASSERT_TEXT(ptr, "ptr");
    return ptr;
}

// The unlink comes first because ReleaseRecord makes the record spare, and the next Alloc may link
// it again. With no sheet left there is no spare list to return to, so the record is deleted here.
void ReleaseCallback(CIGrTexture*, void* param) {
    auto* record = static_cast<CIGrSheetRecord*>(param);
    CIGrRectangleSheet* sheet = record->sheet;
    record->link.Unlink();
    if (sheet)
        sheet->ReleaseRecord(record);
    else
        delete record;
}

}  // namespace

CIGrRectangleSheet::CIGrRectangleSheet(const Coord2u& dims, uint32_t format, uint32_t flags)
    : m_flags(flags),
      m_format(format),
      m_totalTexels(dims.x * dims.y),
      m_freeTexels(dims.x * dims.y),
      m_root(nullptr),
      m_spareRecords(64) {
    m_root = NewNode(nullptr, 0, 0, dims.x, dims.y);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    if (m_page)
        m_page->Release();
    for (CIGrSheetRecord* record : m_spareRecords)
        delete record;
    // These records belong to textures that outlive the sheet. Clearing the sheet pointer makes
    // ReleaseCallback delete the record instead of calling into a destroyed sheet.
    while (CIGrSheetRecord* record = m_records.Head()) {
        record->sheet = nullptr;
        m_records.Unlink(record);
    }
    FreeTree(m_root);
    for (CIGrSheetNode* node : m_spareNodes)
        delete node;
}

CIGrSheetNode* CIGrRectangleSheet::NewNode(CIGrSheetNode* parent, uint32_t l, uint32_t t,
                                           uint32_t r, uint32_t b) {
    CIGrSheetNode* node;
    if (m_spareNodes.Count()) {
        node = m_spareNodes.Top();
        m_spareNodes.Pop();
        *node = CIGrSheetNode{};
    } else {
        node = new CIGrSheetNode;
    }
    node->parent = parent;
    node->left = l;
    node->top = t;
    node->right = r;
    node->bottom = b;
    return node;
}

void CIGrRectangleSheet::FreeNode(CIGrSheetNode* node) {
    ASSERT_TEXT(node->guardValue == CIGrSheetNode::GUARD_VALUE,
                "node->guardValue == Node::GUARD_VALUE");
    node->guardValue = 0;
    m_spareNodes.Add(node);
}

void CIGrRectangleSheet::FreeTree(CIGrSheetNode* root) {
    // Iterative: a deep tree never deepens the stack.
    TArray<CIGrSheetNode*> stack;
    stack.Add(root);
    while (stack.Count()) {
        CIGrSheetNode* node = stack.Top();
        stack.Pop();
        ASSERT_TEXT(node->guardValue == CIGrSheetNode::GUARD_VALUE,
                    "node->guardValue == Node::GUARD_VALUE");
        for (CIGrSheetNode* child : node->child) {
            if (child)
                stack.Add(child);
        }
        delete node;
    }
}

// Returns a leaf of exactly w by h, or null if no free leaf is large enough. A larger leaf is cut
// at most twice: one cut matches one side, the next the other. The cuts stay in the tree even with
// testOnly, so such a caller must pass the leaf to Free to merge them again.
CIGrSheetNode* CIGrRectangleSheet::Insert(uint32_t w, uint32_t h, bool testOnly) {
    // Depth-first with an explicit stack of nodes still to try, in the order
    // the recursive search would try them.
    TArray<CIGrSheetNode*> stack;
    stack.Add(m_root);
    while (stack.Count()) {
        CIGrSheetNode* node = stack.Top();
        stack.Pop();
        if (!node->IsLeaf()) {
            // The child to try first is pushed last. It is child[0] when its height equals h,
            // which fills rows of that height before the space beside or below them is cut.
            bool secondFirst = h != node->child[0]->Height();
            stack.Add(node->child[secondFirst ? 0 : 1]);
            stack.Add(node->child[secondFirst ? 1 : 0]);
            continue;
        }
        if (node->used || node->Width() < w || node->Height() < h)
            continue;
        if (node->Width() == w && node->Height() == h) {
            if (!testOnly)
                node->used = true;
            return node;
        }
        // Neither cut leaves an empty child, since the side being cut is longer than asked. For
        // 64x32 in an empty 256x256 sheet, the root is cut across into 256x32 and 256x224; the
        // upper strip, whose height now matches, is cut at 64 into the exact leaf and a free
        // 192x32. A second 64x32 takes 64..128 of that strip.
        bool isFirstChild = node->parent && node->parent->child[0] == node;
        if (h == node->Height() || (isFirstChild && w != node->Width())) {
            node->child[0] = NewNode(node, node->left, node->top, node->left + w, node->bottom);
            node->child[1] = NewNode(node, node->left + w, node->top, node->right, node->bottom);
        } else {
            node->child[0] = NewNode(node, node->left, node->top, node->right, node->top + h);
            node->child[1] = NewNode(node, node->left, node->top + h, node->right, node->bottom);
        }
        // The search goes on in child[0] (then, should it fail, child[1]).
        stack.Add(node->child[1]);
        stack.Add(node->child[0]);
    }
    return nullptr;
}

// Also takes the unused leaf of a test-only Insert: the texel count then stays as it is and only
// the merging happens.
void CIGrRectangleSheet::Free(CIGrSheetNode* node) {
    for (;;) {
        ASSERT_TEXT(node->guardValue == CIGrSheetNode::GUARD_VALUE,
                    "node->guardValue == Node::GUARD_VALUE");
        ASSERT_TEXT(node->IsLeaf(), "!node->child[0] && !node->child[1]");
        if (node->used) {
            m_freeTexels += node->Width() * node->Height();
            ASSERT_TEXT(m_freeTexels <= m_totalTexels, "m_freeTexels <= rootWidth * rootHeight");
        }
        node->used = false;
        CIGrSheetNode* parent = node->parent;
        if (!parent)
            return;
        CIGrSheetNode* sibling = parent->child[0] == node ? parent->child[1] : parent->child[0];
        // Siblings merge only when both are free leaves. The parent then becomes a free leaf and
        // is tried with its own sibling, up to the root; it was never marked used, so its texels
        // are not counted twice.
        if (!sibling->IsLeaf() || sibling->used)
            return;
        FreeNode(parent->child[0]);
        FreeNode(parent->child[1]);
        parent->child[0] = parent->child[1] = nullptr;
        node = parent;
    }
}

// Creates the page on first use, so a sheet that never allocates has no texture. Modification is
// always enabled on it, whatever the sheet's flags.
CIGrTexture2dData* CIGrRectangleSheet::Page() {
    if (!m_page) {
        auto* data = new CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
        Coord2u dims = {m_root->Width(), m_root->Height()};
        if ((data->m_flags & GR_TEXTURE_CURSOR) &&
            (dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM))
            LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", GR_CURSOR_DIM, GR_CURSOR_DIM);
        else
            data->SetEmpty(m_format, dims, data->CalcLevels(dims, 0));
        m_page = IGrTextureCreateObject(data, false);
        m_page->AddRef();
    }
    return static_cast<CIGrTexture2dData*>(m_page->m_data);
}

CIGrTexture* CIGrRectangleSheet::Alloc(const Coord2u& dims, uint32_t outRect[4],
                                       CIGrSheetNode** leafOut) {
    // A cheap refusal before the tree search. On either failure outRect and leafOut are left
    // unwritten.
    if (m_freeTexels < dims.x * dims.y)
        return nullptr;
    CIGrSheetNode* leaf = Insert(dims.x, dims.y, false);
    if (!leaf)
        return nullptr;
    // The leaf matches dims exactly, so Free later adds back this same amount from the leaf's
    // sides.
    m_freeTexels -= dims.x * dims.y;
    outRect[0] = leaf->left;
    outRect[1] = leaf->top;
    outRect[2] = leaf->right;
    outRect[3] = leaf->bottom;
    CIGrTexture2dData* page = Page();
    CIGrSheetRecord* record;
    if (m_spareRecords.Count()) {
        record = m_spareRecords.Top();
        m_spareRecords.Pop();
    } else {
        record = new CIGrSheetRecord;
    }
    record->leaf = leaf;
    record->sheet = this;
    m_records.LinkTail(record);
    CIGrTexture* texture = IGrTextureCreateObject(page, false);
    // From here the texture's destruction returns the leaf. The record holds a plain pointer to
    // the sheet, not a reference, so live textures do not keep the sheet alive.
    IGrTextureSetDestroyCallback(texture, ReleaseCallback, record);
    *leafOut = leaf;
    return texture;
}

void CIGrRectangleSheet::ReleaseRecord(CIGrSheetRecord* record) {
    Free(record->leaf);
    record->leaf = nullptr;
    m_spareRecords.Add(record);
}

// The caller owns the reference added here and gives it up through IGrTextureSheetDestroy.
CIGrRectangleSheet* IGrTextureSheetCreate(const Coord2u& dims, uint32_t format, uint32_t flags) {
    auto* sheet = new CIGrRectangleSheet(dims, format, flags);
    sheet->AddRef();
    return sheet;
}

void IGrTextureSheetDestroy(CIGrRectangleSheet* sheet) {
    sheet->Release();
}

HGrTextureSheet GrTextureSheetCreate(const Coord2u& dims) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    IGrTextureInstall();
    auto* sheet = new CIGrRectangleSheet(dims, GR_FORMAT_ARGB8888, 0x10110);
    return HandleAs<HGrTextureSheet>(HandleCreate(sheet, "HGrTextureSheet", GR_TEXTURE_SHEET_TAG));
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const Coord2u& dims, uint32_t outRect[4]) {
    CIGrSheetNode* leaf = nullptr;
    CIGrTexture* texture = SheetResolve(sheet)->Alloc(dims, outRect, &leaf);
    return texture ? HandleAs<HGrTexture>(IGrTextureMakeHandle(texture, "HGrTexture")) : nullptr;
}

bool GrTextureSheetCanFit(HGrTextureSheet sheet, const Coord2u& dims) {
    CIGrRectangleSheet* ptr = SheetResolve(sheet);
    uint32_t texels = dims.x * dims.y;
    if (ptr->m_freeTexels < texels)
        return false;
    if (texels >= ptr->m_totalTexels / 4)
        return true;
    CIGrSheetNode* leaf = ptr->Insert(dims.x, dims.y, true);
    if (!leaf)
        return false;
    // The test marked nothing used, so this only undoes the cuts it made.
    ptr->Free(leaf);
    return true;
}

// False does not promise that a given size fits, as the free texels may be split among small
// leaves.
bool GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return SheetResolve(sheet)->m_freeTexels == 0;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrRectangleSheet* ptr = SheetResolve(sheet);
    // Called for its effect: m_page is null until the first Page call.
    ptr->Page();
    return HandleAs<HGrTexture>(IGrTextureMakeHandle(ptr->m_page, "HGrTexture"));
}

// Allocates dataDims texels and copies that much of the image's top left corner into the page;
// dims is the full size of the caller's image. Returns null when nothing fits, otherwise a texture
// with a reference for the caller, which Alloc itself does not add.
CIGrTexture* IGrTextureSheetAllocBits(CIGrRectangleSheet* sheet, const Coord2u& dataDims,
                                      void** bits, uint32_t format, const Coord2u& dims,
                                      uint32_t levels, uint32_t outRect[4]) {
    ASSERT_TEXT(dataDims.x <= dims.x && dataDims.y <= dims.y,
                "dataDims.x <= dims.x && dataDims.y <= dims.y");
    CIGrSheetNode* leaf = nullptr;
    CIGrTexture* texture = sheet->Alloc(dataDims, outRect, &leaf);
    if (!texture)
        return nullptr;
    texture->AddRef();
    CIGrTexture2dData* page = sheet->Page();
    bool mipLevels = page->m_levels > 1;
    ASSERT_TEXT(mipLevels || levels == 1, "!mipLevels || levels == 1");
    // The caller's image as a temporary source texture of its own dims.
    auto* source =
        new CIGrTexture2dData(GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS);
    source->AddRef();
    bool rejected = false;
    source->StoreBits(bits, format, dims, levels, levels, false, &rejected);
    // The page must have contents before the copy, which covers only this leaf's rectangle. Its
    // existing level count is kept.
    if (!page->m_ready)
        page->SetEmpty(sheet->m_format, {sheet->m_root->Width(), sheet->m_root->Height()},
                       page->m_levels);
    IGrTextureModBlt(page, source, outRect[0], outRect[1], 0, 0, dataDims.x, dataDims.y, 0, 0);
    source->Release();
    return texture;
}

CIGrRectangleSheet* IGrTextureSheetOf(const CIGrTexture* texture, uint32_t outRect[4]) {
    // The destroy callback identifies a sheet's texture; only after this check may the parameter
    // be read as a record.
    if (texture->m_destroyProc != ReleaseCallback)
        return nullptr;
    const auto* record = static_cast<const CIGrSheetRecord*>(texture->m_destroyParam);
    // The sheet is tested before the leaf is followed, because a destroyed sheet leaves the leaf
    // pointer dangling.
    if (!record->sheet || !record->leaf)
        return nullptr;
    const CIGrSheetNode* leaf = record->leaf;
    outRect[0] = leaf->left;
    outRect[1] = leaf->top;
    outRect[2] = leaf->right;
    outRect[3] = leaf->bottom;
    return record->sheet;
}

void** IGrTextureSheetPageBits(CIGrRectangleSheet* sheet, const CIGrTexture* texture) {
    // Checking m_page first keeps this query from creating a page. A texture belongs to this sheet
    // when it shares the page's data.
    if (!sheet->m_page || texture->m_data != sheet->m_page->m_data)
        return nullptr;
    const CIGrTexture2dData* page = sheet->Page();
    // Direct access is given only to a ready, single-level page with no entries in m_mods. The
    // bits returned are the whole page's, so the caller must offset to its own rectangle.
    if (!page->m_ready || !page->m_bits || page->m_levels != 1 || page->m_mods.Count())
        return nullptr;
    return page->m_bits;
}

// Adds the rectangle to the page's dirty area, for callers that wrote through the pointer from
// IGrTextureSheetPageBits.
void IGrTextureSheetWritten(CIGrRectangleSheet* sheet, const uint32_t rect[4]) {
    sheet->Page()->AddDirtyRect(rect[0], rect[1], rect[2], rect[3]);
}
