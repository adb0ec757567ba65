// The book bodies' drag and drop. See BkDrag.h.
#include "Vh/Ui/Game/Book/BkDrag.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/FrameCursor.h"
#include "Vh/Ui/Game/Book/BkContext.h"

uint32_t BkDragItem(const FrameMsgDrag& drag) {
    if (drag.value != BK_DRAG_ITEM || !drag.data)
        return 0;
    return *static_cast<const uint32_t*>(drag.data);
}

int32_t BkDragMissingPage(uint32_t item) {
    if (!item || !BkContextExists())
        return -1;
    const int32_t page = BkUtilFindPageOfItem(item);
    // A page past the book's own pages (a definition that numbers its page
    // beyond them) is no page of this book.
    if (page < 1 || uint32_t(page) > BkUtilGetPageCount())
        return -1;
    if ((BkContextGet()->bookDef.pageMask >> (page - 1)) & 1)
        return -1;
    return page;
}

uint32_t BkDragQuery(const FrameMsgDrag& drag) {
    return BkDragMissingPage(BkDragItem(drag)) > 0 ? BK_DROP_ACCEPT : BK_DROP_REFUSE;
}

void BkDragFeedback(FrameId source, uintptr_t effect) {
    char16_t path[FILE_ID_PATH_CHARS];
    const uint32_t hotSpot[2] = {0, 0};
    FileIdToPath(effect ? BK_CURSOR_ACCEPT : BK_CURSOR_REFUSE, path);
    FrameSetCursorArt(source, path, hotSpot);
    if (!effect) {
        FileIdToPath(BK_CURSOR_REFUSE_IMAGE, path);
        FrameUpdateCursorArt(source, path);
    }
}

bool BkDragMovedFar(const float press[2], float x, float y) {
    const float dx = x - press[0], dy = y - press[1];
    return dx * dx + dy * dy >= BK_DRAG_START_DISTANCE_SQ;
}
