// The multi-column list.
#include "Engine/Controls/CtlList.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A list of rows and columns that runs as a frame procedure: the functions at the end pack their
// arguments into messages, and CtlListProc hands each one to a helper that works on the
// CtlListRecord kept in the frame's parameter. Rows pass from coded text through decoding,
// measuring and page computing to drawing, and each stage keeps its result in the field until a
// change clears it. Scroll position, page size and hit tests all hang on those cached heights and
// on the positions that the last draw stored. Notifications and hooks run foreign code that may
// destroy the frame and the record with it, so helpers test FrameIsValid before they go on.
constexpr uint32_t CTL_LIST_NONE = CTL_LIST_INDEX_NULL;
// Bits of CtlListField::cache. MODELS says that the field's models are up to date, even when there
// are none, and SIZE that width and rowHeight hold its measure.
constexpr uint32_t CTL_LIST_CACHE_MODELS = 0x1;
constexpr uint32_t CTL_LIST_CACHE_SIZE = 0x2;
constexpr uint32_t CTL_LIST_CACHE_ROW = 0x4;  // column 0: the row's height in `tallest`
// The framework reports invalid layers as a bit set, so the layer numbers are turned into masks
// for CtlListDraw.
constexpr uint32_t CTL_LIST_MASK_FIELDS = 1u << CTL_LIST_LAYER_FIELDS;
constexpr uint32_t CTL_LIST_MASK_SELECTION = 1u << CTL_LIST_LAYER_SELECTION;
constexpr uint32_t CTL_LIST_KEY_DOWN = 28;
constexpr uint32_t CTL_LIST_KEY_LEFT = 29;
constexpr uint32_t CTL_LIST_KEY_RIGHT = 30;
constexpr uint32_t CTL_LIST_KEY_UP = 31;
constexpr float CTL_LIST_WHEEL_STEP = 120.0f;
// Slack in height that a draw allows before it drops a row, so that rounding does not lose a row
// that just fits.
constexpr float CTL_LIST_FIT = 0.25f;
// The much smaller slack used when CtlListComputePage and CtlListCalcSize count how many rows fit.
constexpr float CTL_LIST_PAGE_FIT = 0.00001f;
// A row that measures nothing still takes the height of the thin line, so
// that a page of empty rows stays finite.
constexpr float CTL_LIST_MIN_ROW = 3.0f;
// The decode tag table may grow to this many slots: a list holds a text per
// field, and a list of a server's 100,000 rows has 400,000 of them, which
// at the default limit chain hundreds deep in each slot.
constexpr unsigned CTL_LIST_TAG_SLOTS = 1u << 20;

// One field: a record of its row's array of fields (a row is one
// allocation, so a draw reads its fields in order, the words a draw of warm
// caches reads first); its image indices and data block share one block of
// their own, which grows when a set brings more than it holds. A field never
// moves: it is keyed by its decode tag in the list's tag table while it has
// a text.
struct CtlListField : THashKeyVal<uint32_t> {
    // CTL_LIST_CACHE bits; zero means that the field must be measured and its models built again.
    uint32_t cache = 0;
    uint32_t drawStamp = 0;  // column 0 only: the draw that last showed the row
    // Left and bottom edge in the frame, written by CtlListDrawRow. Hit tests, hover offsets and
    // the selection bar read it, so it is current just for rows of the last draw.
    float pos[2] = {0, 0};
    float drawnRect[2] = {0, 0};  // the width and height the models were built for
    // The field's own measured height. The row's height is the tallest of these and is kept in
    // column 0.
    float rowHeight = 0;
    // Height that answers to the pointer: the row's height, with the gap between rows added for
    // every row but row 0.
    float hitHeight = 0;
    float tallest = 0;  // column 0 only: the row's height while CTL_LIST_CACHE_ROW
    // Handles that the field owns; CtlListReleaseModels closes them.
    TArray<HGrModel> models{64};
    float width = 0;
    // CtlListClearCache steps back by this number to reach the row's first field, so it must match
    // the place in the array.
    uint32_t column = 0;  // the field's place in its row's array
    THashLink<CtlListField> link;
    uint32_t flags = 0;
    uint32_t value = 0;
    uint32_t color = 0;
    uint32_t layoutFlags = 0;
    // The fieldMask of the last insert or set. Its FIELD_COLOR bit decides whether the text is
    // drawn directly in its own colour or through the draw text messages.
    uint32_t mask = 0;
    TArray<char16_t> text{128};  // coded text, then the decoded text
    // Index in text where the decoded part starts, or CTL_LIST_NONE while the answer is awaited. A
    // coded text of two characters takes three units with its terminator, so its decoded text
    // starts at 3.
    uint32_t offsetResolved = CTL_LIST_NONE;
    uint32_t dataBytes = 0;
    uint8_t* data = nullptr;
    uint32_t imageCount = 0;
    uint32_t* images = nullptr;
    uint32_t imageRoom = 0;  // what the block holds
    uint32_t dataRoom = 0;
    // The one allocation behind images and data. Those two point into it and are not freed by
    // themselves.
    void* block = nullptr;

    // True once a text was set, even an empty or null one, because CtlListSetText stores the
    // terminator in any case.
    bool HasText() const {
        return text.Count() != 0;
    }
    bool Decoded() const {
        return offsetResolved != CTL_LIST_NONE;
    }
    const char16_t* DecodedText() const {
        return text.Ptr() + offsetResolved;
    }
};

using CtlListRow = CtlListField*;  // the row's fields, one per column

// memcpy that accepts a null source for no bytes.
void CtlListCopy(void* dst, const void* src, size_t bytes) {
    if (bytes)
        std::memcpy(dst, src, bytes);
}

// Last decode tag handed out, shared by all lists; it is raised before use, so the first tag is 1.
uint32_t s_listTag = 0;

// The state of one list, created with the frame and deleted on its destroy message. Row numbers in
// it count the header as row 0 when there is one, while scroll counts data rows alone. It owns its
// rows and one reference to the image list.
struct CtlListRecord {
    FrameId frameId = 0;
    // Client size of the last layout. The negative start makes the first layout count as a resize
    // and tells CtlListSelectRow that no layout has happened yet.
    float layoutSize[2] = {-1, -1};
    // Room for the fields: the width that the column fractions are taken of, without borders,
    // column gaps and scroll bar, and the height without borders.
    float dims[2] = {0, 0};
    HFrameImageList imageList = nullptr;
    // Data rows that fit on the last page. It is at least 1 and sets how far the list can scroll.
    uint32_t pageRows = 1;
    // Number of data rows before the first one shown, kept between 0 and MaxScroll by
    // CtlListScrollRows and the layout. With a header, scroll 0 starts at row 1.
    uint32_t scroll = 0;
    TArray<CtlListRow> rows{16};
    float scrollBarWidth = 0;
    uint32_t selection = CTL_LIST_NONE;
    CtlListField2 hover = {CTL_LIST_NONE, CTL_LIST_NONE};
    uint32_t drawnRows = 0;     // for hit tests; 0 after any change of rows or scroll
    uint32_t pageDataRows = 0;  // data rows of the last draw, for page steps
    CtlWheelAccum wheel = {};
    // Each column's fraction of dims[0]. They are filled during creation and not changed later,
    // which CtlListFreeRow needs to free as many fields as CtlListAllocRow made.
    TArray<float> widths{64};
    bool header = false;
    bool originBottom = false;
    bool ownerDraw = false;
    bool noSelection = false;
    bool scrollLeft = false;
    bool scrollAlways = false;
    uint32_t drawStamp = 0;
    bool pageStale = false;      // rows changed since the page was computed
    bool revealPending = false;  // selected before the first layout knew the page
    // Rows of the last draw, the ones whose models may have to be released when they leave the
    // view. These are plain pointers, so a row must be taken out before it is freed.
    TArray<CtlListRow> lastDrawn;
    // A draw's scratch: the rows placed, each column's snapped left edge and
    // its width.
    struct Placed {
        uint32_t row;
        float offset;
        float height;
    };
    TArray<Placed> placed;
    TArray<float> columnX;
    TArray<float> columnW;
    // Finds the field for a decoded text by its tag. A field that is destroyed drops out, so a
    // late answer finds nothing.
    THash<CtlListField> tags{&CtlListField::link};
    std::vector<HGrModel> scratch;  // the text layout's model output

    uint32_t Columns() const {
        return widths.Count();
    }
    uint32_t Count() const {
        return rows.Count();
    }
    uint32_t First() const {
        return header ? 1u : 0u;
    }
    // Signed, so that callers can subtract from it without wrapping when the list is empty.
    int64_t DataCount() const {
        return int64_t(rows.Count()) - int64_t(First());
    }
    // The scroll at which the last page is full: 10 data rows with a page of 4 give 6, and a list
    // shorter than its page gives 0.
    int64_t MaxScroll() const {
        return std::max<int64_t>(0, DataCount() - int64_t(pageRows));
    }
    // Also false for CTL_LIST_NONE, so a missing selection or hit can be passed in without a test
    // of its own.
    bool IsRow(uint32_t row) const {
        return row < rows.Count();
    }
};

// The frame's parameter holds the record's address; it is null before creation and after
// destruction.
CtlListRecord* CtlListGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<CtlListRecord*>(*hdr->param);
}

// Asks the list's own frame, so that a class pushed on it can answer. The structure starts zeroed,
// and the list's own answer leaves it so. The message may run foreign code, hence the validity
// tests after many of the calls.
CtlListMetrics CtlListAskMetrics(FrameId frameId) {
    CtlListMetrics metrics = {};
    FrameSendMsg(frameId, CTL_LIST_MSG_GET_METRICS, reinterpret_cast<uintptr_t>(&metrics), 0);
    return metrics;
}

float CtlListFontHeight(FrameId frameId) {
    return FrameTextStyleGetHeight(frameId, -1);
}

FrameId CtlListScrollBar(FrameId frameId) {
    return FrameGetChild(frameId, CTL_LIST_CHILD_SCROLL);
}

// ---------------------------------------------------------------------------
// Fields

void CtlListReleaseModels(CtlListField* field) {
    // Closes the field's references and drops the MODELS bit, so the next draw of the fields layer
    // builds the models again. The measured size is left alone.
    for (HGrModel model : field->models)
        HandleClose(HandleFrom(model));
    field->models.Trim(0);
    field->cache &= ~CTL_LIST_CACHE_MODELS;
}

// Also forgets the height of the field's row.
void CtlListClearCache(CtlListField* field) {
    CtlListReleaseModels(field);
    // The size goes as well, and the row's cached height must go with it because it was taken from
    // this field. The row is one array, so column 2 reaches column 0 by stepping back two fields.
    field->cache = 0;
    (field - field->column)->cache &= ~CTL_LIST_CACHE_ROW;
}

// Makes room in the field's block for at least imageCount images and
// dataBytes of data; the images and data it holds come along.
void CtlListReserve(CtlListField* field, uint32_t imageCount, uint32_t dataBytes) {
    // The room only grows. A request that fits costs nothing, and a new field with neither images
    // nor data keeps null pointers and no block.
    if (imageCount <= field->imageRoom && dataBytes <= field->dataRoom)
        return;
    // Each part keeps the larger of its old and new room, so growing one does not cut the other.
    // With room for 2 images and 8 bytes, a request for 3 images and 4 bytes allocates 3 * 4 + 8 =
    // 20 bytes.
    imageCount = std::max(imageCount, field->imageRoom);
    dataBytes = std::max(dataBytes, field->dataRoom);
    void* block = MEM_ALLOC(size_t(imageCount) * sizeof(uint32_t) + dataBytes, MEM_FLAG_ZERO);
    auto* images = static_cast<uint32_t*>(block);
    // Data starts after the room for images, not after the images in use, so the image count can
    // change within its room without moving the data.
    auto* data = reinterpret_cast<uint8_t*>(images + imageCount);
    // The old contents are copied before the old block is freed, since field->images and
    // field->data still point into it.
    CtlListCopy(images, field->images, field->imageCount * sizeof(uint32_t));
    CtlListCopy(data, field->data, field->dataBytes);
    if (field->block)
        MemFree(field->block);
    field->block = block;
    field->images = images;
    field->data = data;
    field->imageRoom = imageCount;
    field->dataRoom = dataBytes;
}

// Allocates the row as raw memory and constructs the fields in place, so it must be freed by
// CtlListFreeRow, which runs the destructors by hand.
CtlListRow CtlListAllocRow(uint32_t columns) {
    auto row = static_cast<CtlListRow>(MEM_ALLOC(columns * sizeof(CtlListField), MEM_FLAG_ZERO));
    // Zeroed memory is not enough: offsetResolved, for one, must start as CTL_LIST_NONE.
    for (uint32_t c = 0; c < columns; ++c)
        new (&row[c]) CtlListField;
    for (uint32_t c = 0; c < columns; ++c)
        row[c].column = c;
    return row;
}

// Frees everything the fields own and then the row itself. The caller takes the row out of
// record->rows and lastDrawn.
void CtlListFreeRow(CtlListRecord* record, CtlListRow row) {
    for (uint32_t c = 0; c < record->Columns(); ++c) {
        CtlListField* field = &row[c];
        CtlListReleaseModels(field);
        if (field->block)
            MemFree(field->block);
        field->~CtlListField();  // unlinks it from the tag table
    }
    MemFree(row);
}

void CtlListStartDecode(CtlListRecord* record, CtlListField* field) {
    // The tag is the hash key, so the field leaves the table before its key changes. A new tag for
    // each request also means that an answer to an earlier request no longer finds the field.
    if (field->link.IsLinked())
        record->tags.Unlink(field);
    field->SetKey(++s_listTag);
    record->tags.Add(field);
    // Comes last because the answer may arrive during this call, and CtlListProc finds the field
    // by its tag in the table.
    FrameDecodeText(record->frameId, field->text.Ptr(), field->GetKey());
}

// Replaces coded and decoded text alike and leaves the field undecoded; the caller starts the
// decode. A null text is stored as an empty one.
void CtlListSetText(CtlListField* field, const char16_t* coded) {
    field->text.Trim(0);
    const uint32_t length = coded ? uint32_t(std::char_traits<char16_t>::length(coded)) : 0;
    field->text.Append(coded ? coded : u"", length);
    field->text.Add(0);
    field->offsetResolved = CTL_LIST_NONE;
}

// Tells whether the parent must hear of the row's removal: some field holds a data block or a
// value other than zero.
bool CtlListRowHasCallerData(const CtlListRecord* record, CtlListRow row) {
    for (uint32_t c = 0; c < record->Columns(); ++c)
        if (row[c].dataBytes || row[c].value)
            return true;
    return false;
}

void CtlListClearRowCaches(CtlListRecord* record, uint32_t rowIndex) {
    // Quiet for a row that does not exist, so callers may pass a selection of CTL_LIST_NONE.
    if (!record->IsRow(rowIndex))
        return;
    for (uint32_t c = 0; c < record->Columns(); ++c)
        CtlListClearCache(&record->rows[rowIndex][c]);
}

void CtlListClearAllCaches(CtlListRecord* record) {
    for (uint32_t r = 0; r < record->Count(); ++r)
        CtlListClearRowCaches(record, r);
}

// The flags of column 0 speak for the whole row. The header fails on its index, whatever its
// flags.
bool CtlListIsSelectable(const CtlListRecord* record, uint32_t row) {
    return record->IsRow(row) && row >= record->First() &&
           !(record->rows[row][0].flags & CTL_LIST_FIELD_UNSELECTABLE);
}

// ---------------------------------------------------------------------------
// Measuring

uint32_t CtlListFieldLayoutFlags(const CtlListField* field) {
    return (field->flags & CTL_LIST_FIELD_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
}

// Answers from the field's cache or measures by one of three ways: the parent decides for an
// owner-drawn list, an undecoded text takes the minimum row, and the rest is laid out with the
// font. Width and height are the room offered for the text.
void CtlListMeasureField(CtlListRecord* record, uint32_t row, uint32_t column, float width,
                         float height, float size[2]) {
    CtlListField* field = &record->rows[row][column];
    if (field->cache & CTL_LIST_CACHE_SIZE) {
        size[0] = field->width;
        size[1] = field->rowHeight;
        return;
    }
    // An owner that does not fill in the size leaves it at zero.
    size[0] = size[1] = 0;
    const FrameId frameId = record->frameId;
    if (record->ownerDraw) {
        CtlListNotifyMeasure measure = {row, column, width, height, size};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_OWNER_MEASURE,
                          reinterpret_cast<uintptr_t>(&measure), 0);
    } else if (field->HasText() && !field->Decoded()) {
        size[1] = CTL_LIST_MIN_ROW;
    } else {
        const float fh = CtlListFontHeight(frameId);
        // Each image takes a square of the font's height and the text begins after them: a font
        // height of 16 and two images start the text at 32.
        const float start = fh * float(field->imageCount);
        // An empty field still takes a line, so rows stay even.
        size[0] = start;
        size[1] = fh;
        if (field->HasText()) {
            float bounds[4] = {0, 0, 0, 0};
            float cursor[2] = {start, 0};
            FrameTextParams params = {FRAME_TEXT_WANT_BOUNDS | FRAME_TEXT_HAS_CURSOR, bounds,
                                      nullptr, nullptr, cursor};
            const float rect[4] = {0, 0, width, height};
            FrameLayoutText(frameId, field->DecodedText(), GR_FONT_TEXT_NUL, rect,
                            CtlListFieldLayoutFlags(field), -1, field->layoutFlags, 0, &params,
                            nullptr);
            // Text reaching left of zero widens the field, so bounds from -2 to 50 give 52. A
            // field is at least as wide as its images and as tall as one line.
            size[0] = std::max(start, bounds[2] - std::min(bounds[0], 0.0f));
            size[1] = std::max(fh, bounds[3] - bounds[1]);
        }
    }
    // The owner may have destroyed the frame while answering, so nothing may be stored after that.
    if (!FrameIsValid(frameId))
        return;
    field->width = size[0];
    field->rowHeight = size[1];
    field->cache |= CTL_LIST_CACHE_SIZE;
}

// The height of a row: its tallest field. A row whose fields are all
// measured keeps it until one of them is cleared.
float CtlListRowHeight(CtlListRecord* record, uint32_t row) {
    CtlListField* const fields = record->rows[row];
    if (fields[0].cache & CTL_LIST_CACHE_ROW)
        return fields[0].tallest;
    float height = 0;
    // Measured fields answer from their cache and send nothing.
    uint32_t c = 0;
    // Takes the heights of leading measured columns and stops at the first column without one; the
    // loop further down continues from there with the height found so far.
    for (; c < record->Columns() && (fields[c].cache & CTL_LIST_CACHE_SIZE); ++c)
        height = std::max(height, fields[c].rowHeight);
    if (c == record->Columns()) {
        fields[0].tallest = std::max(height, CTL_LIST_MIN_ROW);
        fields[0].cache |= CTL_LIST_CACHE_ROW;
        return fields[0].tallest;
    }
    // This path does not store the row's height. The next call finds all the fields measured,
    // provided none was cleared since, and stores it then.
    for (; c < record->Columns(); ++c) {
        float size[2];
        CtlListMeasureField(record, row, c, record->widths[c] * record->dims[0], record->dims[1],
                            size);
        if (!FrameIsValid(record->frameId))
            return CTL_LIST_MIN_ROW;
        height = std::max(height, size[1]);
    }
    return std::max(height, CTL_LIST_MIN_ROW);
}

// ---------------------------------------------------------------------------
// Scrolling

void CtlListSendScrollPos(CtlListRecord* record) {
    const FrameId bar = CtlListScrollBar(record->frameId);
    if (!bar)
        return;
    const int64_t pos =
        record->originBottom ? record->MaxScroll() - int64_t(record->scroll) : record->scroll;
    CtlScrollSetPos(bar, int32_t(std::clamp<int64_t>(pos, 0, INT32_MAX)));
}

void CtlListSendScrollRange(CtlListRecord* record) {
    const FrameId bar = CtlListScrollBar(record->frameId);
    if (!bar)
        return;
    // Positions run from 0 to the last data row, so 10 data rows give 0 to 9, and an empty list
    // gives 0 to 0. The page is sent separately.
    const int64_t max = std::clamp<int64_t>(record->DataCount() - 1, 0, INT32_MAX);
    CtlScrollSetRange(bar, 0, int32_t(max));
}

void CtlListComputePage(CtlListRecord* record);

// Moves to data row s at the top of the page. Callers may pass targets outside the range, such as
// scroll - 1 at 0, since the value is signed and clamped here.
void CtlListScrollRows(CtlListRecord* record, int64_t s) {
    // MaxScroll depends on pageRows, so a page that row changes made stale is computed before the
    // clamp.
    if (record->pageStale)
        CtlListComputePage(record);
    s = std::clamp<int64_t>(s, 0, record->MaxScroll());
    // An unchanged position ends here without a redraw or a message to the bar.
    if (uint32_t(s) == record->scroll)
        return;
    record->scroll = uint32_t(s);
    // The stored field positions belong to the old scroll, so hit tests find nothing until the
    // next draw.
    record->drawnRows = 0;
    FrameContentClear(record->frameId);
    CtlListSendScrollPos(record);
}

// The page: rows from the last one backward that fit below the header.
void CtlListComputePage(CtlListRecord* record) {
    // Cleared before measuring, so a text that is decoded meanwhile marks the page stale again.
    record->pageStale = false;
    const CtlListMetrics metrics = CtlListAskMetrics(record->frameId);
    float room = record->dims[1];
    if (record->header && record->Count())
        room -= CtlListRowHeight(record, 0) + metrics.rowGap;
    uint32_t rows = 0;
    float total = 0;
    // Counting starts at the last row because the page decides how far the list scrolls, and at
    // the end it must show the last rows whole. With room for 100, rows of 30 and a gap of 2, the
    // total goes 30, 62, 94 and then 126, so the page is 3.
    for (uint32_t r = record->Count(); r > record->First(); --r) {
        const float h = CtlListRowHeight(record, r - 1) + (rows ? metrics.rowGap : 0.0f);
        if (total + h > room + CTL_LIST_PAGE_FIT)
            break;
        total += h;
        ++rows;
    }
    // A last row taller than the room, or a list without rows, still makes a page of one, which
    // keeps scrolling and page steps going.
    rows = std::max(rows, 1u);
    if (rows != record->pageRows) {
        record->pageRows = rows;
        if (const FrameId bar = CtlListScrollBar(record->frameId))
            CtlScrollSetPage(bar, rows);
    }
}

// A page moves by the data rows drawn less one, in both directions.
int64_t CtlListPageStep(const CtlListRecord* record) {
    // Rows of the last draw count before the computed page. Five rows shown move by four, so one
    // row stays in sight; a step is at least 1.
    const int64_t shown = record->pageDataRows ? record->pageDataRows : record->pageRows;
    return std::max<int64_t>(1, shown - 1);
}

void CtlListScrollNotify(CtlListRecord* record, const FrameMsgNotify* notify) {
    // With the origin at the bottom a larger scroll shows rows higher up, so the bar's forward
    // direction lowers it.
    const int64_t f = record->originBottom ? -1 : 1;
    const int64_t scroll = record->scroll;
    switch (notify->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            CtlListScrollRows(record, scroll + f);
            break;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            CtlListScrollRows(record, scroll - f);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            CtlListScrollRows(record, scroll + f * CtlListPageStep(record));
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            CtlListScrollRows(record, scroll - f * CtlListPageStep(record));
            break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            const int64_t p = int32_t(uint32_t(notify->notifyData));
            // The reverse of the conversion in CtlListSendScrollPos.
            CtlListScrollRows(record, record->originBottom ? record->MaxScroll() - p : p);
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Selection

// Selects row (or none); with notify the parent hears 18 (the frame may be
// gone afterwards).
// Scrolls as little as brings the row into the rows shown.
void CtlListReveal(CtlListRecord* record, uint32_t row) {
    // Works in data rows, the unit of scroll, so the header is taken off first.
    const int64_t data = int64_t(row) - record->First();
    // The rows really drawn are used when they are known, otherwise the computed page. At scroll 0
    // with 4 rows shown, data row 6 scrolls to 6 - 4 + 1 = 3, which puts it last on the page.
    const int64_t shown =
        record->drawnRows ? int64_t(record->drawnRows) - record->First() : record->pageRows;
    if (data < int64_t(record->scroll))
        CtlListScrollRows(record, data);
    else if (data >= int64_t(record->scroll) + std::max<int64_t>(shown, 1))
        CtlListScrollRows(record, data - std::max<int64_t>(shown, 1) + 1);
}

void CtlListSelectRow(CtlListRecord* record, uint32_t row, bool notify) {
    // Such a list ignores the call entirely, so the parent hears nothing either.
    if (record->noSelection)
        return;
    // A row that cannot be selected drops the selection instead of leaving the old one.
    if (row != CTL_LIST_NONE && !CtlListIsSelectable(record, row))
        row = CTL_LIST_NONE;
    if (row != record->selection) {
        // The selected row's text goes through a different draw message, so the models of the old
        // row, and of the new one below, must be built again.
        CtlListClearRowCaches(record, record->selection);
        record->selection = row;
        // Before the first layout the page is not known: the row is brought
        // into view once it is, not against a page of one row.
        record->revealPending = row != CTL_LIST_NONE && record->layoutSize[0] < 0;
        if (row != CTL_LIST_NONE && !record->revealPending)
            CtlListReveal(record, row);
        CtlListClearRowCaches(record, row);
        FrameContentClear(record->frameId);
    }
    // Sent even when the selection did not change, so a click on the selected row is reported
    // again. It comes last because the frame may be gone afterwards.
    if (notify)
        FrameNotifyParent(record->frameId, CTL_LIST_NOTIFY_SELECTION, uintptr_t(record->selection),
                          0);
}

// ---------------------------------------------------------------------------
// Rows

void CtlListRangeChanged(CtlListRecord* record) {
    // The page is marked stale instead of being computed, so adding many rows in turn does not
    // measure the last page each time. The next layout or scroll computes it.
    record->pageStale = true;
    FrameInvalidateLayout(record->frameId);
    FrameRequestLayout(record->frameId);
    FrameContentClear(record->frameId);
    CtlListSendScrollRange(record);
    // Here the bar's position is counted from MaxScroll, which moves with the number of rows, so
    // it must be sent again even though scroll stays the same.
    if (record->originBottom)
        CtlListSendScrollPos(record);
}

// Takes one item for each column. The index is read from the first item alone; without one, or
// with one past the end, the row is appended.
void CtlListInsertRow(CtlListRecord* record, const CtlListItem* items) {
    ASSERT_TEXT(items, "msg");
    const uint32_t count = record->Count();
    uint32_t insert = count;
    if (items[0].fieldMask & CtlListItem::FIELD_INDEX)
        insert = std::min(items[0].index, count);
    // Only the header itself goes before the header.
    if (record->header && count && insert == CTL_LIST_INDEX_HEADER)
        insert = 1;
    const uint32_t columns = record->Columns();
    CtlListRow row = CtlListAllocRow(columns);
    for (uint32_t c = 0; c < columns; ++c) {
        const CtlListItem& item = items[c];
        // A null pointer counts as no images whatever imageCount says, and the same holds for the
        // data block, so the copies below get no bytes.
        const uint32_t images =
            (item.fieldMask & CtlListItem::FIELD_IMAGES) && item.images ? item.imageCount : 0;
        const uint32_t bytes =
            (item.fieldMask & CtlListItem::FIELD_DATA) && item.data ? item.dataBytes : 0;
        CtlListField* field = &row[c];
        // Reserving comes before the counts are set, because CtlListReserve copies as many old
        // entries as the counts say, and a new field has none.
        CtlListReserve(field, images, bytes);
        field->imageCount = images;
        field->dataBytes = bytes;
        CtlListCopy(field->images, item.images, images * sizeof(uint32_t));
        CtlListCopy(field->data, item.data, bytes);
        field->mask = item.fieldMask;
        if (item.fieldMask & CtlListItem::FIELD_FLAGS)
            field->flags = item.flags;
        if (item.fieldMask & CtlListItem::FIELD_VALUE)
            field->value = item.value;
        if (item.fieldMask & CtlListItem::FIELD_COLOR) {
            field->color = item.color;
            field->layoutFlags = item.layoutFlags;
        }
        if (item.fieldMask & CtlListItem::FIELD_TEXT)
            CtlListSetText(field, item.text);
    }
    record->rows.Insert(insert, row);
    // Keeps the selection on the same row: with row 3 selected, an insert at 3 makes it 4.
    if (record->selection != CTL_LIST_NONE && record->selection >= insert)
        ++record->selection;
    // The index may now name a different row, so the hover is dropped without a leave notification
    // and the next mouse move finds it anew.
    record->hover = {CTL_LIST_NONE, CTL_LIST_NONE};
    // Decodes may arrive at once, so they start once the row is in place.
    for (uint32_t c = 0; c < columns; ++c)
        if (row[c].HasText())
            CtlListStartDecode(record, &row[c]);
    if (!FrameIsValid(record->frameId))
        return;
    CtlListRangeChanged(record);
}

void CtlListForgetDrawn(CtlListRecord* record, CtlListRow row) {
    // CtlListDraw reads the rows of the last draw again, so a row about to be freed must leave
    // this array. Order does not matter there, and a row is in it at most once.
    for (uint32_t i = 0; i < record->lastDrawn.Count(); ++i)
        if (record->lastDrawn[i] == row) {
            record->lastDrawn.DeleteUnordered(i);
            return;
        }
}

// Step 1 of a removal; false when the frame went away in the notification.
bool CtlListRemoveOne(CtlListRecord* record, uint32_t index) {
    const FrameId frameId = record->frameId;
    record->hover = {CTL_LIST_NONE, CTL_LIST_NONE};
    // The parent is told while the row still stands, so it can read the data and value with
    // CtlListGetItem and release what they refer to.
    if (CtlListRowHasCallerData(record, record->rows[index])) {
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_ROW_REMOVED, index, 0);
        if (!FrameIsValid(frameId))
            return false;
        if (!record->IsRow(index))
            return true;  // the parent removed rows itself
    }
    // Read after the notification, since the parent may have changed the rows meanwhile.
    CtlListRow row = record->rows[index];
    CtlListForgetDrawn(record, row);
    CtlListFreeRow(record, row);
    record->rows.Delete(index);
    return true;
}

void CtlListRemoveAt(CtlListRecord* record, uint32_t index) {
    const FrameId frameId = record->frameId;
    // CTL_LIST_NONE means the selected row. Without a selection it stays CTL_LIST_NONE and fails
    // the row test that follows.
    if (index == CTL_LIST_NONE)
        index = record->selection;
    if (!record->IsRow(index) || (record->header && index == CTL_LIST_INDEX_HEADER))
        return;
    if (!CtlListRemoveOne(record, index))
        return;
    // Scrolling to the present position only applies the clamp, as there is now one row less to
    // scroll over.
    CtlListScrollRows(record, record->scroll);
    bool notify = false;
    // Rows after the removed one moved up by one: a selection of 5 becomes 4 when row 2 goes. The
    // row itself is the same, so no notification follows.
    if (record->selection != CTL_LIST_NONE && record->selection > index) {
        --record->selection;
    } else if (record->selection == index) {
        // The nearest selectable row at the same index or above it, else the
        // first below it.
        uint32_t pick = CTL_LIST_NONE;
        // The row that followed has moved to this index and is tried first, then the rows before
        // it. When row 4 of 5 was removed the search starts at row 3, the new last one.
        for (int64_t r = std::min<int64_t>(index, int64_t(record->Count()) - 1);
             r >= int64_t(record->First()); --r)
            if (CtlListIsSelectable(record, uint32_t(r))) {
                pick = uint32_t(r);
                break;
            }
        for (uint32_t r = index + 1; pick == CTL_LIST_NONE && r < record->Count(); ++r)
            if (CtlListIsSelectable(record, r))
                pick = r;
        record->selection = pick;
        // The picked row now needs the look of a selected one; for CTL_LIST_NONE this does
        // nothing.
        CtlListClearRowCaches(record, pick);
        notify = true;
    }
    record->drawnRows = 0;
    CtlListRangeChanged(record);
    // CtlListRangeChanged marked the page stale, so this call computes it without the removed row
    // and clamps the scroll once more.
    CtlListScrollRows(record, record->scroll);
    if (notify)
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_SELECTION, uintptr_t(record->selection), 0);
}

void CtlListClearRows(CtlListRecord* record) {
    const FrameId frameId = record->frameId;
    // Rows go from the end, so no row has to move up and the header stays. Each removal may notify
    // the parent, and the loop stops if that destroys the frame.
    while (record->Count() > record->First()) {
        if (!CtlListRemoveOne(record, record->Count() - 1))
            return;
    }
    // The selection is dropped without a notification; the parent hears just of rows that carried
    // data or a value.
    record->selection = CTL_LIST_NONE;
    record->drawnRows = 0;
    record->pageDataRows = 0;
    record->scroll = 0;
    record->hover = {CTL_LIST_NONE, CTL_LIST_NONE};
    CtlListClearAllCaches(record);
    FrameInvalidateLayout(frameId);
    FrameContentClear(frameId);
    FrameRequestLayout(frameId);
    if (const FrameId bar = CtlListScrollBar(frameId)) {
        CtlScrollSetRange(bar, 0, 0);
        CtlScrollSetPos(bar, 0);
    }
    // With no data rows left the page becomes 1. It is computed at once, since pageStale is not
    // set here.
    CtlListComputePage(record);
}

// Set (message 101): the masked parts of one field.
void CtlListSetField(CtlListRecord* record, const CtlListItem& item) {
    if (!record->IsRow(item.index) || item.column >= record->Columns()) {
        LogMsg(LOG_ERROR, "List %u: refused to set field %u of row %u (%u rows, %u columns)",
               unsigned(record->frameId), item.column, item.index, record->Count(),
               record->Columns());
        return;
    }
    CtlListField* field = &record->rows[item.index][item.column];
    const uint32_t images =
        (item.fieldMask & CtlListItem::FIELD_IMAGES) && item.images ? item.imageCount : 0;
    const uint32_t bytes =
        (item.fieldMask & CtlListItem::FIELD_DATA) && item.data ? item.dataBytes : 0;
    // Room is made before anything is written; old images and data move along, so parts that the
    // mask leaves out survive.
    CtlListReserve(field, images, bytes);
    // This replaces the mask of the last insert or set and is not merged with it. A set without
    // FIELD_COLOR therefore sends the text through the draw text messages again.
    field->mask = item.fieldMask;
    if (item.fieldMask & CtlListItem::FIELD_FLAGS)
        field->flags = item.flags;
    // The bit with a null pointer empties the images, while a missing bit keeps them; the data
    // block below works the same way.
    if (item.fieldMask & CtlListItem::FIELD_IMAGES) {
        CtlListCopy(field->images, item.images, images * sizeof(uint32_t));
        field->imageCount = images;
    }
    if (item.fieldMask & CtlListItem::FIELD_DATA) {
        CtlListCopy(field->data, item.data, bytes);
        field->dataBytes = bytes;
    }
    if (item.fieldMask & CtlListItem::FIELD_VALUE)
        field->value = item.value;
    if (item.fieldMask & CtlListItem::FIELD_COLOR) {
        field->color = item.color;
        field->layoutFlags = item.layoutFlags;
    }
    CtlListClearCache(field);
    const bool text = (item.fieldMask & CtlListItem::FIELD_TEXT) != 0;
    if (text)
        CtlListSetText(field, item.text);
    FrameContentClear(record->frameId);
    // Decoding starts last, because its answer may arrive during the call and must find the field
    // in its new state.
    if (text) {
        FrameRequestLayout(record->frameId);
        CtlListStartDecode(record, field);
    }
}

// Returns the first data row whose field matches every part named in the mask; the header is
// passed over. An empty mask matches the first data row.
uint32_t CtlListFindRow(const CtlListRecord* record, const CtlListItem& criteria) {
    if (criteria.column >= record->Columns())
        return CTL_LIST_NONE;
    const uint32_t mask = criteria.fieldMask;
    for (uint32_t r = record->First(); r < record->Count(); ++r) {
        const CtlListField* field = &record->rows[r][criteria.column];
        // Compares coded texts, not what is shown. The length includes the terminator, so a stored
        // text of two characters does not match a longer one that begins with it. A field still
        // waiting for its decode does not match.
        if ((mask & CtlListItem::FIELD_TEXT) &&
            (!field->Decoded() || !criteria.text ||
             std::char_traits<char16_t>::compare(field->text.Ptr(), criteria.text,
                                                 field->offsetResolved) != 0))
            continue;
        if ((mask & CtlListItem::FIELD_FLAGS) && field->flags != criteria.flags)
            continue;
        // Images match as a prefix: criteria with two images fit a field with three if the first
        // two are equal. The data block is compared in the same way.
        if ((mask & CtlListItem::FIELD_IMAGES) &&
            (criteria.imageCount > field->imageCount ||
             (criteria.imageCount &&
              std::memcmp(field->images, criteria.images, criteria.imageCount * 4) != 0)))
            continue;
        if ((mask & CtlListItem::FIELD_DATA) &&
            (criteria.dataBytes > field->dataBytes ||
             (criteria.dataBytes && std::memcmp(field->data, criteria.data, criteria.dataBytes))))
            continue;
        if ((mask & CtlListItem::FIELD_VALUE) && field->value != criteria.value)
            continue;
        if ((mask & CtlListItem::FIELD_COLOR) &&
            (field->color != criteria.color || field->layoutFlags != criteria.layoutFlags))
            continue;
        return r;
    }
    return CTL_LIST_NONE;
}

// Fills in the masked parts of the item. An index of CTL_LIST_NONE on entry asks for the selected
// row; on return it says that there was no such field.
void CtlListGetField(const CtlListRecord* record, CtlListItem* item) {
    if (item->index == CTL_LIST_NONE)
        item->index = record->selection;
    if (!record->IsRow(item->index) || item->column >= record->Columns()) {
        item->index = CTL_LIST_NONE;
        return;
    }
    const CtlListField* field = &record->rows[item->index][item->column];
    const uint32_t mask = item->fieldMask;
    if ((mask & CtlListItem::FIELD_TEXT) && item->text && item->textCapacity) {
        auto* out = const_cast<char16_t*>(item->text);
        const char16_t* decoded = field->Decoded() ? field->DecodedText() : u"";
        const uint32_t length = uint32_t(std::char_traits<char16_t>::length(decoded));
        // One unit is kept for the terminator: five characters into a capacity of 4 give three and
        // a zero. An undecoded text reads as empty.
        const uint32_t n = std::min(length, item->textCapacity - 1);
        CtlListCopy(out, decoded, n * sizeof(char16_t));
        out[n] = 0;
    }
    if (mask & CtlListItem::FIELD_FLAGS)
        item->flags = field->flags;
    if (mask & CtlListItem::FIELD_IMAGES) {
        // The count is the buffer's room on entry. With 5 images stored and room for 3, three are
        // copied and the count returns 3; with a null pointer it returns 5, so a caller can ask
        // first how much it needs. Data bytes follow the same rule.
        const uint32_t n = std::min(item->imageCount, field->imageCount);
        if (item->images)
            CtlListCopy(const_cast<uint32_t*>(item->images), field->images, n * 4);
        item->imageCount = item->images ? n : field->imageCount;
    }
    if (mask & CtlListItem::FIELD_DATA) {
        const uint32_t n = std::min(item->dataBytes, field->dataBytes);
        if (item->data)
            CtlListCopy(const_cast<void*>(item->data), field->data, n);
        item->dataBytes = item->data ? n : field->dataBytes;
    }
    if (mask & CtlListItem::FIELD_VALUE)
        item->value = field->value;
    if (mask & CtlListItem::FIELD_COLOR) {
        item->color = field->color;
        item->layoutFlags = field->layoutFlags;
    }
}

void CtlListMoveAt(CtlListRecord* record, const CtlListMove& move) {
    const uint32_t src = move.srcIndex, dst = move.dstIndex;
    if (!record->IsRow(src) || !record->IsRow(dst) ||
        (record->header && (src == CTL_LIST_INDEX_HEADER || dst == CTL_LIST_INDEX_HEADER))) {
        LogMsg(LOG_ERROR, "List %u: refused to move row %u to %u (%u rows)",
               unsigned(record->frameId), src, dst, record->Count());
        return;
    }
    CtlListRow row = record->rows[src];
    // The row is taken out before it is put in, so dst is its index after the move.
    record->rows.Delete(src);
    record->rows.Insert(dst, row);
    uint32_t& sel = record->selection;
    // The selection follows its row. Moving row 2 to 5 turns a selection of 4 into 3, and moving
    // row 5 to 2 turns a selection of 3 into 4.
    if (sel == src)
        sel = dst;
    else if (sel != CTL_LIST_NONE && src < sel && sel <= dst)
        --sel;
    else if (sel != CTL_LIST_NONE && dst <= sel && sel < src)
        ++sel;
    record->hover = {CTL_LIST_NONE, CTL_LIST_NONE};
    record->drawnRows = 0;
    FrameContentClear(record->frameId);
}

// ---------------------------------------------------------------------------
// Drawing

void CtlListPlaceModels(const CtlListField* field) {
    if (!field->models.Count())
        return;
    // Models are built around the origin, so moving a field needs a new transform and no new
    // models. Push and pop leave the surrounding world transform as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{field->pos[0], field->pos[1], 0});
    for (HGrModel model : field->models)
        GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Builds the models of a field whose cache holds none (the default look or
// the owner's); false when the frame went away.
bool CtlListDrawField(CtlListRecord* record, uint32_t row, uint32_t column, const float rect[4]) {
    const FrameId frameId = record->frameId;
    CtlListField* field = &record->rows[row][column];
    // Old models are closed first, because everything below adds to the array.
    CtlListReleaseModels(field);
    if (record->ownerDraw) {
        // The parent adds its models straight to the field's array, and the list closes them later
        // like its own.
        CtlListNotifyDraw draw = {row,
                                  column,
                                  {rect[0], rect[1], rect[2], rect[3]},
                                  {field->pos[0], field->pos[1]},
                                  &field->models};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_OWNER_DRAW, reinterpret_cast<uintptr_t>(&draw),
                          0);
        if (!FrameIsValid(frameId))
            return false;
        // Looked up again, since the parent may have changed the rows while it drew.
        field = &record->rows[row][column];
        field->cache |= CTL_LIST_CACHE_MODELS;
        return true;
    }
    if (field->HasText() && !field->Decoded()) {
        // Not decoded yet: a thin black line along the bottom.
        const float line[4] = {rect[0], rect[1] + 1, rect[2], rect[1] + 2};
        HGrMaterial material = GrMaterialCreateSolid(0xff000000, FRAME_MATERIAL_FLAGS, 0);
        const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
        HGrModel model = nullptr;
        FrameContentAddMaterialQuad(frameId, line, material, texPos, texDims, CTL_LIST_LAYER_FIELDS,
                                    &model);
        HandleClose(HandleFrom(material));
        if (model)
            field->models.Add(model);
        // Marking the line as valid keeps it until the decoded text arrives, which clears the
        // cache and brings the real text.
        field->cache |= CTL_LIST_CACHE_MODELS;
        return true;
    }
    const float fh = CtlListFontHeight(frameId);
    if (field->HasText()) {
        float cursor[2] = {fh * float(field->imageCount), 0};
        FrameTextParams params = {FRAME_TEXT_HAS_CURSOR, nullptr, nullptr, nullptr, cursor};
        const uint32_t layoutFlags = CtlListFieldLayoutFlags(field);
        record->scratch.clear();
        // A field with its own colour is drawn here directly. Other texts are sent as a message to
        // the list's own frame, so a class pushed on it can draw them its own way.
        if (field->mask & CtlListItem::FIELD_COLOR) {
            FrameContentAddText(frameId, field->DecodedText(), GR_FONT_TEXT_NUL, rect, layoutFlags,
                                -1, field->layoutFlags, field->color, &params, &record->scratch,
                                CTL_LIST_LAYER_FIELDS);
        } else {
            // Selected comes before unselectable: the selected row uses the selected message
            // whatever the field's flags say.
            const uint32_t hook = row == record->selection ? CTL_LIST_MSG_DRAW_TEXT_SELECTED
                                  : (field->flags & CTL_LIST_FIELD_UNSELECTABLE)
                                      ? CTL_LIST_MSG_DRAW_TEXT_UNSELECTABLE
                                      : CTL_LIST_MSG_DRAW_TEXT;
            FrameSendTextMsg(frameId, hook, field->DecodedText(), GR_FONT_TEXT_NUL, rect,
                             layoutFlags, 0, field->value, &params, &record->scratch);
            if (!FrameIsValid(frameId))
                return false;
            field = &record->rows[row][column];
        }
        // The handles pass from the scratch array to the field, which closes them from now on.
        for (HGrModel model : record->scratch)
            field->models.Add(model);
        record->scratch.clear();
    }
    if (record->imageList && fh > 0) {
        // Only whole icons are drawn: a width of 50 with a font height of 16 has room for three,
        // as 48 fits and 64 does not. They stand at the top of the field, in the space that the
        // text cursor skipped.
        for (uint32_t i = 0; i < field->imageCount && float(i + 1) * fh <= rect[2] - rect[0]; ++i) {
            const float icon[4] = {rect[0] + float(i) * fh, rect[3] - fh,
                                   rect[0] + float(i + 1) * fh, rect[3]};
            HGrModel model = nullptr;
            FrameContentAddImage(frameId, icon, record->imageList, field->images[i],
                                 CTL_LIST_LAYER_FIELDS, &model);
            if (model)
                field->models.Add(model);
        }
    }
    field->cache |= CTL_LIST_CACHE_MODELS;
    return true;
}

// Places and draws row r at offset o; false when the frame went away.
// The columns' edges are snapped once per draw (record->columnX) and each
// row's bottom once: a point snaps coordinate by coordinate.
bool CtlListDrawRow(CtlListRecord* record, const CtlListMetrics& metrics, uint32_t row, float o,
                    float h, bool drawFields) {
    // The vertical axis points up. Rows placed from the top need converting: in a height of 100 a
    // row of 10 at offset 20 has its bottom at 70, plus the border.
    float bottom[2] = {0,
                       (record->originBottom ? o : record->dims[1] - o - h) + metrics.bottomBorder};
    FrameSnapPoint(bottom);
    // The gap is counted with the row below it, so the pointer finds no dead strip between rows.
    const float hit = row == 0 ? h : h + metrics.rowGap;
    const uint32_t columns = record->Columns();
    CtlListRow fields = record->rows[row];
    for (uint32_t c = 0; c < columns; ++c) {
        CtlListField* field = &fields[c];
        const float w = record->columnW.Ptr()[c];
        // Models are built at the field's origin and moved: only a new
        // size builds them again.
        if (field->drawnRect[0] != w || field->drawnRect[1] != h) {
            CtlListReleaseModels(field);
            field->drawnRect[0] = w;
            field->drawnRect[1] = h;
        }
        // Positions are stored even if the fields layer is not being drawn, because the selection
        // bar and hit tests read them.
        field->pos[0] = record->columnX.Ptr()[c];
        field->pos[1] = bottom[1];
        field->hitHeight = hit;
        if (!drawFields)
            continue;
        if (field->cache & CTL_LIST_CACHE_MODELS) {
            // Warm: its models are added again and moved, and nothing is sent.
            if (field->models.Count()) {
                FrameContentAddModels(record->frameId, field->models.Count(), field->models.Ptr(),
                                      CTL_LIST_LAYER_FIELDS);
                CtlListPlaceModels(field);
            }
            continue;
        }
        const float rect[4] = {0, 0, w, h};
        // The field position set above must stand before this call, as an owner that draws is told
        // it.
        if (!CtlListDrawField(record, row, c, rect))
            return false;
        fields = record->rows[row];  // the hooks may have changed the rows
        CtlListPlaceModels(&fields[c]);
    }
    return true;
}

void CtlListDraw(CtlListRecord* record, const FrameMsgDraw* draw) {
    const FrameId frameId = record->frameId;
    const bool drawFields = (draw->invalidLayers & CTL_LIST_MASK_FIELDS) != 0;
    const bool drawSelection = (draw->invalidLayers & CTL_LIST_MASK_SELECTION) != 0;
    if (!drawFields && !drawSelection)
        return;
    const CtlListMetrics metrics = CtlListAskMetrics(frameId);
    if (!FrameIsValid(frameId))
        return;
    // A row that overshoots the room by less than this slack is still shown.
    const float limit = record->dims[1] + CTL_LIST_FIT;
    TArray<CtlListRecord::Placed>& placed = record->placed;
    placed.Trim(0);
    float y = 0;
    bool fits = true;
    // The header is placed first and does not scroll. If it does not fit, no data rows are placed
    // either.
    if (record->header && record->Count()) {
        const float h = CtlListRowHeight(record, 0);
        if (h <= limit) {
            placed.Add({0, 0, h});
            y = h;
        } else {
            fits = false;
        }
    }
    uint32_t dataRows = 0;
    for (uint32_t r = record->scroll + record->First(); fits && r < record->Count(); ++r) {
        const CtlListField& first = record->rows[r][0];
        // The cached height is read directly, so a list whose rows are all measured draws without
        // asking again.
        float h = first.tallest;
        if (!(first.cache & CTL_LIST_CACHE_ROW)) {
            h = CtlListRowHeight(record, r);  // may send measuring messages
            if (!FrameIsValid(frameId))
                return;
        }
        // A gap goes before each row but the first one placed, so the first data row gets one just
        // below a header.
        const float gap = dataRows ? metrics.rowGap : (placed.Count() ? metrics.rowGap : 0.0f);
        // Placing stops at the first row that does not fit whole; a partly visible row is not
        // drawn.
        if (y + gap + h > limit)
            break;
        placed.Add({r, y + gap, h});
        y += gap + h;
        ++dataRows;
    }
    // This count includes the header, which hit tests take off again; the count for page steps
    // covers data rows only.
    record->drawnRows = placed.Count();
    record->pageDataRows = dataRows;

    // Rows that left the view give their models back.
    const uint32_t stamp = ++record->drawStamp;
    // Stamping the placed rows lets the next loop tell which earlier rows are gone without
    // searching for them. Models are thus held for little more than the rows on screen.
    for (const CtlListRecord::Placed& p : placed)
        record->rows[p.row][0].drawStamp = stamp;
    for (CtlListRow row : record->lastDrawn)
        if (row[0].drawStamp != stamp)
            for (uint32_t c = 0; c < record->Columns(); ++c)
                CtlListReleaseModels(&row[c]);
    record->lastDrawn.Trim(0);
    for (const CtlListRecord::Placed& p : placed)
        record->lastDrawn.Add(record->rows[p.row]);

    record->columnX.Trim(0);
    record->columnW.Trim(0);
    // A bar on the left pushes the columns to the right by its width.
    float x = (record->scrollLeft ? record->scrollBarWidth : 0.0f) + metrics.leftBorder;
    for (uint32_t c = 0; c < record->Columns(); ++c) {
        // A copy of x is snapped and x itself stays exact, so rounding does not add up from column
        // to column. With a left border of 4, a gap of 2 and widths of 50 and 150, the columns
        // start at 4 and 56.
        float edge[2] = {x, 0};
        FrameSnapPoint(edge);
        record->columnX.Add(edge[0]);
        record->columnW.Add(record->widths[c] * record->dims[0]);
        x += metrics.columnGap + record->columnW[c];
    }
    for (uint32_t i = 0; i < placed.Count(); ++i) {
        // A copy and a fresh row test for each step, because draw hooks may add or remove rows
        // while the loop runs.
        const CtlListRecord::Placed p = placed[i];
        if (!record->IsRow(p.row) ||
            !CtlListDrawRow(record, metrics, p.row, p.offset, p.height, drawFields))
            return;
        if (!FrameIsValid(frameId))
            return;
    }
    // The bar is drawn after the rows because it takes its place from the position that
    // CtlListDrawRow stored in column 0. A selected row out of view draws nothing.
    if (drawSelection && record->IsRow(record->selection)) {
        for (const CtlListRecord::Placed& p : placed)
            if (p.row == record->selection) {
                const CtlListField* first = &record->rows[p.row][0];
                const float rect[4] = {first->pos[0], first->pos[1],
                                       first->pos[0] + record->dims[0], first->pos[1] + p.height};
                FrameDrawElement(frameId, CTL_LIST_ELEMENT_SELECTION, 0, rect,
                                 CTL_LIST_LAYER_SELECTION, nullptr);
                break;
            }
    }
}

// {row, column} of the field under the point, or none.
CtlListField2 CtlListHitField(const CtlListRecord* record, float x, float y) {
    CtlListField2 none = {CTL_LIST_NONE, CTL_LIST_NONE};
    // After a change that made the stored positions out of date this is zero, and no field is hit
    // until the next draw.
    if (!record->drawnRows)
        return none;
    auto test = [&](uint32_t row, CtlListField2* out) {
        for (uint32_t c = 0; c < record->Columns(); ++c) {
            const CtlListField* f = &record->rows[row][c];
            const float w = record->widths[c] * record->dims[0];
            // The left and bottom edges belong to the field and the right and top ones do not, so
            // touching fields cannot both claim a point. Points in a column gap hit nothing.
            if (f->pos[0] <= x && x < f->pos[0] + w && f->pos[1] <= y &&
                y < f->pos[1] + f->hitHeight) {
                *out = {row, c};
                return true;
            }
        }
        return false;
    };
    CtlListField2 hit = none;
    uint32_t dataDrawn = record->drawnRows;
    if (record->header && record->Count()) {
        if (test(0, &hit))
            return hit;
        // The header was one of the drawn rows; the rest are data rows that follow from scroll.
        --dataDrawn;
    }
    for (uint32_t i = 0; i < dataDrawn; ++i) {
        const uint64_t row = uint64_t(record->scroll) + record->First() + i;
        if (row >= record->Count())
            break;  // a stale draw: rows went away since
        if (test(uint32_t(row), &hit))
            return hit;
    }
    return none;
}

void CtlListToParent(FrameId frameId, float x, float y, float out[2]) {
    out[0] = x;
    out[1] = y;
    FrameMapPoint(frameId, out, FrameGetParent(frameId));
}

void CtlListSetHover(CtlListRecord* record, CtlListField2 hover, float x, float y) {
    const FrameId frameId = record->frameId;
    // Moves within one field send nothing.
    if (hover.row == record->hover.row && hover.column == record->hover.column)
        return;
    auto notify = [&](uint32_t id, CtlListField2 at) {
        // No field, or one that no longer exists, needs no notification and counts as success, so
        // the enter notification still follows.
        if (!record->IsRow(at.row) || at.column >= record->Columns())
            return true;
        const CtlListField* f = &record->rows[at.row][at.column];
        float parent[2];
        CtlListToParent(frameId, x, y, parent);
        const CtlListNotifyHover note = {at.row,    at.column,     f->value,     parent[0],
                                         parent[1], x - f->pos[0], y - f->pos[1]};
        FrameNotifyParent(frameId, id, reinterpret_cast<uintptr_t>(&note), 0);
        return FrameIsValid(frameId);
    };
    const CtlListField2 old = record->hover;
    // Stored before either notification, so nothing is written to the record after the parent has
    // run.
    record->hover = hover;
    if (!notify(CTL_LIST_NOTIFY_HOVER_LEAVE, old))
        return;
    notify(CTL_LIST_NOTIFY_HOVER_ENTER, hover);
}

void CtlListMouseDown(CtlListRecord* record, const FrameMsgMouse* mouse) {
    const FrameId frameId = record->frameId;
    const CtlListField2 hit = CtlListHitField(record, mouse->x, mouse->y);
    // Column 0 must allow the row to be selected, and the clicked field must not be marked
    // unselectable itself.
    if (!record->IsRow(hit.row) || !CtlListIsSelectable(record, hit.row) ||
        (record->rows[hit.row][hit.column].flags & CTL_LIST_FIELD_UNSELECTABLE))
        return;
    CtlListSelectRow(record, hit.row, true);
    // The selection notification may have destroyed the frame or removed the row, so both are
    // tested before the press is reported. In a list without selection the press is still
    // reported.
    if (!FrameIsValid(frameId) || !record->IsRow(hit.row))
        return;
    float parent[2];
    CtlListToParent(frameId, mouse->x, mouse->y, parent);
    if (mouse->button == 0 && (mouse->flags & FRAME_MOUSE_DOUBLE)) {
        const CtlListNotifyPoint note = {hit.row, hit.column, parent[0], parent[1]};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_DOUBLE_CLICK, reinterpret_cast<uintptr_t>(&note),
                          0);
    } else if (mouse->button == 0 && mouse->buttons == 0x1) {
        const CtlListField* f = &record->rows[hit.row][hit.column];
        const CtlListNotifyPress note = {hit.row,
                                         hit.column,
                                         f->value,
                                         parent[0],
                                         parent[1],
                                         mouse->x - f->pos[0],
                                         mouse->y - f->pos[1],
                                         record->widths[hit.column] * record->dims[0],
                                         f->rowHeight,
                                         mouse->buttons,
                                         mouse->modifiers};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_PRESS, reinterpret_cast<uintptr_t>(&note), 0);
    }
}

void CtlListDragNotify(CtlListRecord* record, uint32_t msgId, const FrameMsgDrag* drag) {
    // Indexed by the distance from FRAME_MSG_DRAG_END, so the order must follow the message
    // numbers. The zero entry stands for a number that CtlListProc does not pass on.
    static const uint32_t IDS[] = {CTL_LIST_NOTIFY_DRAG_END, CTL_LIST_NOTIFY_DRAG_MOVE,
                                   CTL_LIST_NOTIFY_DROP, 0, CTL_LIST_NOTIFY_DRAG_OVER};
    const uint32_t id = IDS[msgId - FRAME_MSG_DRAG_END];
    const CtlListField2 hit = CtlListHitField(record, drag->x, drag->y);
    // A drag outside the rows is still reported, with the row left as CTL_LIST_NONE.
    CtlListNotifyDrag note = {CTL_LIST_NONE, 0, 0, 0, 0, 0, drag};
    float parent[2];
    CtlListToParent(record->frameId, drag->x, drag->y, parent);
    note.x = parent[0];
    note.y = parent[1];
    if (record->IsRow(hit.row)) {
        // Value and offsets are those of column 0, whichever column is under the pointer.
        const CtlListField* f = &record->rows[hit.row][0];
        note.row = hit.row;
        note.value = f->value;
        note.fieldX = drag->x - f->pos[0];
        note.fieldY = drag->y - f->pos[1];
    }
    FrameNotifyParent(record->frameId, id, reinterpret_cast<uintptr_t>(&note), 0);
}

void CtlListKey(CtlListRecord* record, uint32_t key) {
    const uint32_t sel = record->selection;
    const uint32_t count = record->Count();
    uint32_t pick = CTL_LIST_NONE;
    if (key == CTL_LIST_KEY_DOWN || key == CTL_LIST_KEY_RIGHT) {
        // Without a selection, down begins at the first data row and up at the last row. Rows that
        // cannot be selected are stepped over.
        for (uint32_t r = sel == CTL_LIST_NONE ? record->First() : sel + 1; r < count; ++r)
            if (CtlListIsSelectable(record, r)) {
                pick = r;
                break;
            }
    } else if (key == CTL_LIST_KEY_UP || key == CTL_LIST_KEY_LEFT) {
        for (int64_t r = sel == CTL_LIST_NONE ? int64_t(count) - 1 : int64_t(sel) - 1;
             r >= int64_t(record->First()); --r)
            if (CtlListIsSelectable(record, uint32_t(r))) {
                pick = uint32_t(r);
                break;
            }
    }
    // At the end of the list no further row is found, and the present one is selected again:
    // nothing moves, but the parent is notified.
    CtlListSelectRow(record, pick == CTL_LIST_NONE ? sel : pick, true);
}

void CtlListLayout(CtlListRecord* record, const FrameMsgLayout* layout) {
    const FrameId frameId = record->frameId;
    // The first layout counts as a resize too, because layoutSize starts negative.
    const bool resized = layout->clientWidth != record->layoutSize[0] ||
                         layout->clientHeight != record->layoutSize[1];
    if (resized) {
        CtlListClearAllCaches(record);
        record->layoutSize[0] = layout->clientWidth;
        record->layoutSize[1] = layout->clientHeight;
    }
    const CtlListMetrics metrics = CtlListAskMetrics(frameId);
    if (!FrameIsValid(frameId))
        return;
    const float baseWidth = layout->clientWidth - metrics.leftBorder - metrics.rightBorder -
                            metrics.columnGap * float(record->Columns());
    // The bar's width from the last layout is used as a first guess, since whether the bar is
    // needed depends on the page, which in turn depends on this width.
    record->dims[0] = std::max(0.0f, baseWidth - record->scrollBarWidth);
    record->dims[1] =
        std::max(0.0f, layout->clientHeight - metrics.bottomBorder - metrics.topBorder);
    CtlListComputePage(record);
    const FrameId bar = CtlListScrollBar(frameId);
    float barWidth = 0;
    if (bar) {
        // Range and page are sent before the bar is asked, so its answer rests on the present
        // rows.
        CtlListSendScrollRange(record);
        CtlScrollSetPage(bar, record->pageRows);
        const bool show = record->scrollAlways || CtlScrollIsNeeded(bar);
        FrameShow(bar, show);
        if (show) {
            float free[4] = {0, 0, layout->clientWidth, layout->clientHeight};
            FrameMarginsParams params = {};
            FrameMarginsPlace(
                bar, 0xC0u | (record->scrollLeft ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT), free,
                &params);
            // A quarter of the font height is left free beside the bar: a bar of 16 with a font
            // height of 16 takes 20.
            barWidth = params.outWidth + CtlListFontHeight(frameId) * 0.25f;
        }
    }
    // The guess was wrong, so texts may wrap differently. All sizes are dropped and the page is
    // counted again at the real width.
    if (barWidth != record->scrollBarWidth) {
        record->scrollBarWidth = barWidth;
        record->dims[0] = std::max(0.0f, baseWidth - barWidth);
        CtlListClearAllCaches(record);
        CtlListComputePage(record);
    }
    // Clamped directly, as the position is sent to the bar below in any case.
    record->scroll = uint32_t(std::clamp<int64_t>(record->scroll, 0, record->MaxScroll()));
    // A selection made before the first layout can be brought into view now that the page is
    // known. The flag goes first, so it happens once.
    if (record->revealPending) {
        record->revealPending = false;
        if (record->selection != CTL_LIST_NONE)
            CtlListReveal(record, record->selection);
    }
    CtlListSendScrollPos(record);
    if (resized)
        FrameContentClear(frameId);
}

// Answers with the widest row and the summed height of the rows, from the top, that fit the
// offered height. The header counts like any other row.
void CtlListCalcSize(CtlListRecord* record, const FrameMsgCalcSize* calc) {
    const CtlListMetrics metrics = CtlListAskMetrics(record->frameId);
    const float width = calc->availableWidth - metrics.leftBorder - metrics.rightBorder -
                        metrics.columnGap * float(record->Columns() ? record->Columns() - 1 : 0);
    const float height = calc->availableHeight - metrics.bottomBorder - metrics.topBorder;
    float widest = 0, total = 0;
    for (uint32_t r = 0; r < record->Count(); ++r) {
        float rowWidth = 0, rowHeight = 0;
        for (uint32_t c = 0; c < record->Columns(); ++c) {
            float size[2];
            CtlListMeasureField(record, r, c, record->widths[c] * width, height, size);
            if (!FrameIsValid(record->frameId))
                return;
            rowWidth += size[0];
            rowHeight = std::max(rowHeight, size[1]);
        }
        const float gap = total > 0 ? metrics.rowGap : 0.0f;
        // The first row with a height is taken even if it is too tall, so the answer does not
        // shrink to the borders alone.
        if (total > 0 && total + gap + rowHeight > height + CTL_LIST_PAGE_FIT)
            break;
        total += gap + rowHeight;
        widest = std::max(widest, rowWidth);
    }
    calc->outSize[0] = widest + metrics.leftBorder + metrics.rightBorder +
                       metrics.columnGap * float(record->Columns() ? record->Columns() - 1 : 0);
    calc->outSize[1] = total + metrics.bottomBorder + metrics.topBorder;
}

void CtlListOnCreate(const FrameMsgHdr* hdr, CtlListRecord* record, const CtlListCreate* create) {
    const FrameId frameId = hdr->frameId;
    record->frameId = frameId;
    // Set before any row is added, so the tag table can grow with the first texts.
    record->tags.SetGrowLimit(CTL_LIST_TAG_SLOTS);
    record->header = (hdr->styles & CTL_LIST_STYLE_HEADER) != 0;
    record->originBottom = (hdr->styles & CTL_LIST_STYLE_ORIGIN_BOTTOM) != 0;
    record->ownerDraw = (hdr->styles & CTL_LIST_STYLE_OWNER_DRAW) != 0;
    record->noSelection = (hdr->styles & CTL_LIST_STYLE_NO_SELECTION) != 0;
    record->scrollLeft = (hdr->styles & CTL_LIST_STYLE_SCROLL_LEFT) != 0;
    record->scrollAlways = (hdr->styles & CTL_LIST_STYLE_SCROLL_ALWAYS) != 0;
    CtlWheelAccumInit(&record->wheel, CTL_LIST_WHEEL_STEP, 1);
    FrameSetMouseFlags(frameId, FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL, 0);
    FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
    FrameCreate(frameId, 0, CTL_LIST_CHILD_SCROLL, CtlScrollProc, 0, nullptr);
    if (!FrameIsValid(frameId))
        return;
    if (create) {
        ASSERT_TEXT(create->columns, "create->columns");
        ASSERT_TEXT(!record->widths.Count(), "!m_widths.Count()");
        // The last column takes what the others leave, so create->widths needs one entry less than
        // there are columns: 0.5 and 0.25 for three columns give a last one of 0.25.
        float remaining = 1;
        for (uint32_t c = 0; c + 1 < create->columns; ++c) {
            const float w = create->widths[c];
            ASSERT_TEXT(w > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
            ASSERT_TEXT(w <= remaining, "colWidth <= remainingWidth");
            record->widths.Add(w);
            remaining -= w;
        }
        // Rounding may leave a tiny negative rest, which becomes zero.
        record->widths.Add(std::max(remaining, 0.0f));
    } else {
        record->widths.Add(1.0f);
    }
    if (record->header) {
        ASSERT_TEXT(!record->originBottom,
                    "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
        ASSERT_TEXT(create, "create");
        ASSERT_TEXT(create->headerItems, "create->headerItems");
        TArray<CtlListItem> items;
        for (uint32_t c = 0; c < record->Columns(); ++c) {
            // The caller's items are copied because the index and flags are changed. The header is
            // forced to row 0 and made unselectable, and flags that the caller gave are kept.
            CtlListItem item = create->headerItems[c];
            item.fieldMask |= CtlListItem::FIELD_INDEX;
            item.index = CTL_LIST_INDEX_HEADER;
            // Without the bit the caller's flags do not count, so they start from zero before the
            // unselectable bit is added.
            if (!(item.fieldMask & CtlListItem::FIELD_FLAGS)) {
                item.fieldMask |= CtlListItem::FIELD_FLAGS;
                item.flags = 0;
            }
            item.flags |= CTL_LIST_FIELD_UNSELECTABLE;
            items.Add(item);
        }
        CtlListInsertRow(record, items.Ptr());
        if (!FrameIsValid(frameId))
            return;
    }
    CtlListComputePage(record);
}

void CtlListDestroy(CtlListRecord* record) {
    // Rows go before the record: freeing them needs its column count, and their destructors unlink
    // them from its tag table.
    for (CtlListRow row : record->rows)
        CtlListFreeRow(record, row);
    record->rows.Trim(0);
    if (record->imageList)
        HandleClose(HandleFrom(record->imageList));
    delete record;
}

}  // namespace

// Messages the list answers itself return 0 here, and the others go on to FrameDefProc. Where
// foreign code may have destroyed the frame, the case returns before touching the record or the
// default handling again.
uint32_t CtlListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    CtlListRecord* record = CtlListGet(hdr);
    const FrameId frameId = hdr->frameId;
    // Without a record only the two creation messages are handled; anything else that arrives
    // before creation or after destruction takes the default path.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!record, "!obj");
            // Stored in the frame before CtlListOnCreate runs, since creation already sends
            // messages that come back here and need the record.
            record = new CtlListRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            CtlListOnCreate(
                hdr, record,
                reinterpret_cast<const CtlListCreate*>(*reinterpret_cast<uintptr_t*>(p1)));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_POST_CREATE: {
            const CtlListMetrics metrics = CtlListAskMetrics(frameId);
            if (!FrameIsValid(frameId))
                return 0;
            if (metrics.scrollProc)
                if (const FrameId bar = CtlListScrollBar(frameId))
                    FramePushClass(bar, metrics.scrollProc, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlListDestroy(record);
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            CtlListDraw(record, reinterpret_cast<const FrameMsgDraw*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_KEY_DOWN:
            CtlListKey(record, reinterpret_cast<const FrameMsgKey*>(p1)->key);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            CtlListMouseDown(record, reinterpret_cast<const FrameMsgMouse*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Buttons 0 and 2 are the left and right ones. The release names the selected row, not
            // the row under the pointer, and goes to the list's own frame first, so a pushed class
            // can take it.
            if (record->selection != CTL_LIST_NONE && (mouse->button == 0 || mouse->button == 2)) {
                const CtlListRelease release = {record->selection, 0, mouse->x, mouse->y};
                FrameSendMsg(
                    frameId,
                    mouse->button == 0 ? CTL_LIST_MSG_LEFT_RELEASE : CTL_LIST_MSG_RIGHT_RELEASE,
                    reinterpret_cast<uintptr_t>(&release), 0);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Hover stands still while a button is held.
            if (!mouse->buttons) {
                CtlListSetHover(record, CtlListHitField(record, mouse->x, mouse->y), mouse->x,
                                mouse->y);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            // A zero parameter means that the pointer left, which ends the hover with a leave
            // notification.
            if (!p1) {
                CtlListSetHover(record, {CTL_LIST_NONE, CTL_LIST_NONE}, 0, 0);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        case FRAME_MSG_MOUSE_WHEEL: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            float amount;
            // The wheel message carries its amount as a float in the bits of the button field, so
            // they are copied and not converted.
            CtlListCopy(&amount, &mouse->button, sizeof(amount));
            const float steps = CtlWheelAccumAdd(&record->wheel, amount);
            const int64_t f = record->originBottom ? -1 : 1;
            // Only the sign counts: each message that completes a step moves one row. Turning
            // forward goes toward the top, whichever end the list starts from.
            if (steps > 0)
                CtlListScrollRows(record, int64_t(record->scroll) - f);
            else if (steps < 0)
                CtlListScrollRows(record, int64_t(record->scroll) + f);
            break;
        }
        case FRAME_MSG_DRAG_END:
        case FRAME_MSG_DRAG_MOVE:
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_OVER:
            CtlListDragNotify(record, hdr->msgId, reinterpret_cast<const FrameMsgDrag*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The bar's notifications are used up here; those of other children go on to the
            // default handling.
            if (notify->childCode == CTL_LIST_CHILD_SCROLL &&
                FrameHasClass(notify->childFrameId, CtlScrollProc)) {
                CtlListScrollNotify(record, notify);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            CtlListLayout(record, reinterpret_cast<const FrameMsgLayout*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_CALC_SIZE:
            CtlListCalcSize(record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_TEXT_STYLE:
            // Every measured height rests on the font, so all rows are measured again.
            CtlListClearAllCaches(record);
            FrameInvalidateLayout(frameId);
            FrameContentClear(frameId);
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            CtlListField* field = record->tags.Find(uint32_t(decoded->tag));
            if (!field)
                return 0;  // the field went away before its text arrived
            // The coded text stays in front and the decoded one follows it, so a language change
            // can decode it anew.
            if (field->Decoded())
                field->text.Trim(field->offsetResolved);  // a second decode replaces the first
            else
                field->offsetResolved = field->text.Count();
            const char16_t* text = decoded->text ? decoded->text : u"";
            field->text.Append(text, uint32_t(std::char_traits<char16_t>::length(text)));
            field->text.Add(0);
            // The field had the height of a waiting row until now, so its size, its row's height
            // and the page are all out of date.
            CtlListClearCache(field);
            record->pageStale = true;
            FrameInvalidateLayout(frameId);
            FrameRequestLayout(frameId);
            FrameContentClear(frameId);
            return 0;
        }
        case FRAME_MSG_LANGUAGE:
            // Cuts every text back to its coded part and asks for it again. The fields fall back
            // to the thin line until the answers come.
            for (uint32_t r = 0; r < record->Count(); ++r)
                for (uint32_t c = 0; c < record->Columns(); ++c) {
                    CtlListField* field = &record->rows[r][c];
                    if (!field->HasText())
                        continue;
                    if (field->Decoded())
                        field->text.Trim(field->offsetResolved);
                    field->offsetResolved = CTL_LIST_NONE;
                    CtlListClearCache(field);
                    CtlListStartDecode(record, field);
                    if (!FrameIsValid(frameId))
                        return 0;
                }
            FrameContentClear(frameId);
            break;
        case CTL_LIST_MSG_ADD_ROW:
            CtlListInsertRow(record, reinterpret_cast<const CtlListItem*>(p1));
            return 0;
        case CTL_LIST_MSG_CLEAR:
            CtlListClearRows(record);
            return 0;
        case CTL_LIST_MSG_REMOVE_ROW:
            CtlListRemoveAt(record, uint32_t(p1));
            return 0;
        case CTL_LIST_MSG_INVALIDATE: {
            const auto* at = reinterpret_cast<const CtlListField2*>(p1);
            // CTL_LIST_NONE stands for all rows or all columns. In a list of one column the column
            // number does not matter.
            const bool allColumns = at->column == CTL_LIST_NONE || record->Columns() == 1;
            for (uint32_t r = 0; r < record->Count(); ++r) {
                if (at->row != CTL_LIST_NONE && r != at->row)
                    continue;
                for (uint32_t c = 0; c < record->Columns(); ++c)
                    if (allColumns || c == at->column)
                        CtlListClearCache(&record->rows[r][c]);
            }
            FrameContentClear(frameId);
            return 0;
        }
        case CTL_LIST_MSG_FIND: {
            auto* criteria = reinterpret_cast<CtlListItem*>(p1);
            ASSERT_TEXT(criteria->column < record->Columns(), "column < m_widths.Count()");
            criteria->index = CtlListFindRow(record, *criteria);
            return 0;
        }
        case CTL_LIST_MSG_HIT_TEST: {
            auto* hit = reinterpret_cast<CtlListHitTest*>(p1);
            const CtlListField2 at = CtlListHitField(record, hit->x, hit->y);
            hit->outRow = at.row;
            hit->outColumn = at.column;
            return 0;
        }
        case CTL_LIST_MSG_GET_ITEM:
            CtlListGetField(record, reinterpret_cast<CtlListItem*>(p1));
            return 0;
        case CTL_LIST_MSG_GET_COUNT:
            *reinterpret_cast<uint32_t*>(p1) = record->Count();
            return 0;
        case CTL_LIST_MSG_GET_METRICS:
            return 0;  // the record stays zeroed: no borders, no gaps
        case CTL_LIST_MSG_GET_SCROLL:
            *reinterpret_cast<uint32_t*>(p1) = record->scroll;
            return 0;
        case CTL_LIST_MSG_GET_SELECTION:
            *reinterpret_cast<uint32_t*>(p1) = record->selection;
            return 0;
        case CTL_LIST_MSG_LEFT_RELEASE:
        case CTL_LIST_MSG_RIGHT_RELEASE: {
            const auto* release = reinterpret_cast<const CtlListRelease*>(p1);
            if (!record->IsRow(release->row))
                return 0;
            CtlListRelease note = {release->row, 0, 0, 0};
            float parent[2];
            CtlListToParent(frameId, release->x, release->y, parent);
            note.x = parent[0];
            note.y = parent[1];
            FrameNotifyParent(frameId,
                              hdr->msgId == CTL_LIST_MSG_LEFT_RELEASE
                                  ? CTL_LIST_NOTIFY_LEFT_RELEASE
                                  : CTL_LIST_NOTIFY_RIGHT_RELEASE,
                              reinterpret_cast<uintptr_t>(&note), 0);
            return 0;
        }
        case CTL_LIST_MSG_MOVE_ROW:
            CtlListMoveAt(record, *reinterpret_cast<const CtlListMove*>(p1));
            return 0;
        case CTL_LIST_MSG_SET_IMAGE_LIST: {
            const auto imageList = reinterpret_cast<HFrameImageList>(p1);
            // The new list gets its reference before the old one loses its own, so setting the
            // same list again cannot drop the last reference. Null removes the image list.
            if (imageList)
                HandleDuplicate(HandleFrom(imageList));
            if (record->imageList)
                HandleClose(HandleFrom(record->imageList));
            record->imageList = imageList;
            CtlListClearAllCaches(record);
            FrameContentClear(frameId);
            return 0;
        }
        case CTL_LIST_MSG_SET_ITEM:
            CtlListSetField(record, *reinterpret_cast<const CtlListItem*>(p1));
            return 0;
        case CTL_LIST_MSG_SCROLL_TO: {
            const uint32_t row = uint32_t(p1);
            ASSERT_TEXT(row < record->Count(), "index < m_rowArray.Count()");
            // The row number counts the header, and scroll does not. For the header itself this
            // gives -1, which is clamped to the top.
            CtlListScrollRows(record, int64_t(row) - record->First());
            return 0;
        }
        case CTL_LIST_MSG_PUSH_SCROLL_CLASS: {
            const FrameId bar = CtlListScrollBar(frameId);
            ASSERT_TEXT(bar, "scroll");
            FramePushClass(bar, reinterpret_cast<FrameProcFn>(p1), 0);
            return 0;
        }
        case CTL_LIST_MSG_SELECT: {
            const uint32_t row = uint32_t(p1);
            ASSERT_TEXT(row == CTL_LIST_NONE || row < record->Count(),
                        "index == -1 || index < m_rowArray.Count()");
            // A selection made by code is not reported to the parent.
            CtlListSelectRow(record, row, false);
            return 0;
        }
        case CTL_LIST_MSG_DRAW_TEXT:
        case CTL_LIST_MSG_DRAW_TEXT_UNSELECTABLE:
        case CTL_LIST_MSG_DRAW_TEXT_SELECTED: {
            if (!FrameContentIsRebuilding(frameId, CTL_LIST_LAYER_FIELDS))
                return 0;  // a skin's call outside a draw adds nothing
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            // The default look: the message is turned back into a text request. Its out array is
            // the scratch array of CtlListDrawField, which collects the models from there.
            FrameTextRequest request = {
                text->text,
                text->textLength,
                {text->rect[0], text->rect[1], text->rect[2], text->rect[3]},
                text->layoutFlags,
                text->textFlags,
                text->value,
                static_cast<FrameTextParams*>(const_cast<void*>(text->data)),
                static_cast<std::vector<HGrModel>*>(text->out)};
            FrameContentAddTextRequest(frameId, request);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// items must hold one entry for each column; the first one's index decides where the row goes.
void CtlListAddRow(FrameId frameId, const CtlListItem* items) {
    ASSERT_TEXT(items, "items");
    FrameSendMsg(frameId, CTL_LIST_MSG_ADD_ROW, reinterpret_cast<uintptr_t>(items), 0);
}

void CtlListClear(FrameId frameId) {
    FrameSendMsg(frameId, CTL_LIST_MSG_CLEAR, 0, 0);
}

// CTL_LIST_NONE removes the selected row. The header and rows that do not exist are left alone.
void CtlListRemoveRow(FrameId frameId, uint32_t row) {
    FrameSendMsg(frameId, CTL_LIST_MSG_REMOVE_ROW, row, 0);
}

// CTL_LIST_NONE for the row or the column means all of them. Sizes are measured again too, not
// just the drawing.
void CtlListInvalidate(FrameId frameId, uint32_t row, uint32_t column) {
    const CtlListField2 at = {row, column};
    FrameSendMsg(frameId, CTL_LIST_MSG_INVALIDATE, reinterpret_cast<uintptr_t>(&at), 0);
}

// Works on a copy because the answer comes back in the item's index; the result is CTL_LIST_NONE
// when no row matches.
uint32_t CtlListFind(FrameId frameId, const CtlListItem& criteria) {
    CtlListItem item = criteria;
    item.index = CTL_LIST_NONE;
    FrameSendMsg(frameId, CTL_LIST_MSG_FIND, reinterpret_cast<uintptr_t>(&item), 0);
    return item.index;
}

// Tests against the last draw, so it finds nothing between a scroll and the next draw. Either
// result pointer may be null.
bool CtlListHit(FrameId frameId, float x, float y, uint32_t* row, uint32_t* column) {
    CtlListHitTest hit = {x, y, CTL_LIST_NONE, CTL_LIST_NONE};
    FrameSendMsg(frameId, CTL_LIST_MSG_HIT_TEST, reinterpret_cast<uintptr_t>(&hit), 0);
    if (row)
        *row = hit.outRow;
    if (column)
        *column = hit.outColumn;
    return hit.outRow != CTL_LIST_NONE;
}

// False when the row or column does not exist, in which case item->index is set to CTL_LIST_NONE.
bool CtlListGetItem(FrameId frameId, CtlListItem* item) {
    ASSERT_TEXT(item, "item");
    FrameSendMsg(frameId, CTL_LIST_MSG_GET_ITEM, reinterpret_cast<uintptr_t>(item), 0);
    return item->index != CTL_LIST_NONE;
}

// The header is included in the count.
uint32_t CtlListGetCount(FrameId frameId) {
    uint32_t count = 0;
    FrameSendMsg(frameId, CTL_LIST_MSG_GET_COUNT, reinterpret_cast<uintptr_t>(&count), 0);
    return count;
}

// The result counts data rows, so with a header the first row shown below it is one higher.
uint32_t CtlListGetScroll(FrameId frameId) {
    uint32_t scroll = 0;
    FrameSendMsg(frameId, CTL_LIST_MSG_GET_SCROLL, reinterpret_cast<uintptr_t>(&scroll), 0);
    return scroll;
}

uint32_t CtlListGetSelection(FrameId frameId) {
    uint32_t selection = CTL_LIST_NONE;
    FrameSendMsg(frameId, CTL_LIST_MSG_GET_SELECTION, reinterpret_cast<uintptr_t>(&selection), 0);
    return selection;
}

// dstIndex is the row's place after the move. The header can neither move nor be displaced.
void CtlListMoveRow(FrameId frameId, uint32_t srcIndex, uint32_t dstIndex) {
    const CtlListMove move = {srcIndex, dstIndex};
    FrameSendMsg(frameId, CTL_LIST_MSG_MOVE_ROW, reinterpret_cast<uintptr_t>(&move), 0);
}

// The list takes its own reference, so the caller keeps and closes its own.
void CtlListSetImageList(FrameId frameId, HFrameImageList imageList) {
    FrameSendMsg(frameId, CTL_LIST_MSG_SET_IMAGE_LIST, reinterpret_cast<uintptr_t>(imageList), 0);
}

void CtlListSetItem(FrameId frameId, const CtlListItem& item) {
    FrameSendMsg(frameId, CTL_LIST_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item), 0);
}

// Brings the row to the top of the page, or as near to it as the end of the list allows.
void CtlListScrollTo(FrameId frameId, uint32_t row) {
    FrameSendMsg(frameId, CTL_LIST_MSG_SCROLL_TO, row, 0);
}

// CTL_LIST_NONE clears the selection, and so does a row that cannot be selected. The parent is not
// notified.
void CtlListSelect(FrameId frameId, uint32_t row) {
    FrameSendMsg(frameId, CTL_LIST_MSG_SELECT, row, 0);
}
