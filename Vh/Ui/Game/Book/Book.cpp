// The book window (BkMainProc, the game view's child 10): the frame that
// holds the body of the open book's kind, fills the book context and
// carries the page traffic to the item client. The server opens it (a book
// item was used) and closes it.
//
// Owns: the book context (from creation to destruction) and the body,
// child 0, whose class follows the open book's type.
// Invariants:
// - The window shows at most one book; using that book again closes it,
//   another book of the same type keeps the body, another type replaces it.
// - An open request the book context refuses (an item that is no book, a
//   book of no known type) leaves no window behind: the server's ids are
//   refused with a log line, never asserted.
// - Page requests go out only for pages the book defines, and a page is
//   put in only when the player carries its item.
#include "Vh/Ui/Game/Book/Book.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Book/BkArt.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "Vh/Ui/Game/Book/BkGrid.h"
#include "Vh/Ui/Game/Book/BkJournal.h"
#include "Vh/Ui/Game/Book/BkSinglePage.h"
#include "Vh/Ui/Game/Book/BkSpread.h"

namespace {

constexpr FrameProcFn BOOK_BODIES[] = {BkBookProc, BkJournalProc, BkGridBookProc,
                                       BkSinglePageBookProc};
constexpr uint32_t BOOK_BODY_CODE = 0;
constexpr uint32_t BOOK_BODY_STYLES = 0x200;
constexpr uint32_t BOOK_KEY_CLOSE = 9;

constexpr uint32_t BOOK_SOUND_FLAGS = 4;

// The server's sound id: played at the controlled character, which opens
// and closes the book; nothing without one or for an id the archive cannot
// name.
void BookSound(uint32_t file) {
    const uint32_t agent = CharCliAgentGetControlled();
    if (!file || !agent)
        return;
    if (file > FILE_ID_MAX) {
        LOG_THROTTLED(LOG_ERROR, "Book: sound file %u out of range; not played", file);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    AvCharPlayFile(agent, path, BOOK_SOUND_FLAGS);
}

class CBkMain : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameDestroy() override;
    void OnFrameKeyDown(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void Open(uint32_t item, bool closeIfSame, uint32_t sound);
    void ToBody(uint32_t msg) const {
        if (const FrameId body = FrameGetChild(m_frameId, BOOK_BODY_CODE))
            FrameSendMsg(body, msg, 0, 0);
    }
    void Close() const {
        FrameClose(m_frameId);
    }
    void CloseKeys() const {
        UiCtlDlgSetCloseKeys(m_frameId, true, true);
    }
    void PageRequest(uint32_t notify, uint32_t page) const;
};

bool CBkMain::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
    if (!hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CBkMain>(*hdr);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    const BkContext* context = BkContextGet();
    switch (hdr->msgId) {
        case FRAME_MSG_EX:  // {item, sound}: the server opened a book
            if (words)
                self->Open(words[0], true, words[1]);
            break;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED:
            self->ToBody(BK_BODY_MSG_ITEMS);
            break;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED:  // {inventory, item, ...}
            if (words && context->book < ITEM_BOOKS && words[1] == context->item)
                self->Close();
            else
                self->ToBody(BK_BODY_MSG_ITEMS);
            break;
        case FRAME_MSG_GAME + BK_UI_BOOK_CLOSE:  // {sound}
            if (words)
                BookSound(words[0]);
            self->Close();
            break;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED:  // {item}
            if (words && context->book < ITEM_BOOKS && words[0] == context->item)
                self->Open(words[0], false, 0);
            break;
        case FRAME_MSG_GAME + BK_UI_PREF_FLAG_CHANGED:  // {pref, value}
            if (words && words[0] == UI_CTL_DLG_PREF_FLAG_NO_ESCAPE)
                self->CloseKeys();
            break;
        default:
            return false;
    }
    *result = 0;
    return true;
}

void CBkMain::OnFrameCreate(uintptr_t) {
    const FrameId self = m_frameId;
    BkContextCreate();
    const uint32_t messages[] = {ITEM_UI_ITEM_PLACED, ITEM_UI_ITEM_REMOVED, BK_UI_BOOK_CLOSE,
                                 ITEM_UI_ITEM_CHANGED, BK_UI_PREF_FLAG_CHANGED};
    for (const uint32_t msg : messages)
        FrameRegisterMsg(self, FRAME_MSG_GAME + msg);
    CloseKeys();
    FrameSetMouseFlags(self, 0, ~0u);
}

void CBkMain::OnFrameDestroy() {
    BkArtFree();
    BkContextDestroy();
}

void CBkMain::OnFrameKeyDown(uintptr_t p1) {
    const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
    if (key && (key->key == BOOK_KEY_CLOSE || key->key == UI_CTL_DLG_KEY_CLOSE))
        Close();
}

void CBkMain::Open(uint32_t item, bool closeIfSame, uint32_t sound) {
    BkContext* context = BkContextGet();
    const bool wasOpen = context->book < ITEM_BOOKS;
    if (closeIfSame && wasOpen && item == context->item) {
        Close();
        return;
    }
    // The item id and what it names are the server's: a refused book
    // (logged by the context) leaves the open one, or no window at all.
    if (!BkContextOpen(item)) {
        if (!wasOpen)
            Close();
        return;
    }
    BookSound(sound);
    const FrameProcFn proc = BOOK_BODIES[context->bookType];
    const uint32_t msg = closeIfSame ? BK_BODY_MSG_OPEN : BK_BODY_MSG_CHANGED;
    FrameId body = FrameGetChild(m_frameId, BOOK_BODY_CODE);
    if (!body || !FrameHasClass(body, proc)) {
        if (body)
            FrameDestroy(body);
        // The body loads its book type's art.
        body = FrameCreate(m_frameId, BOOK_BODY_STYLES, BOOK_BODY_CODE, proc, 0, nullptr);
    }
    if (body)
        FrameSendMsg(body, msg, 0, 0);
    FrameInvalidateLayout(m_frameId);
}

void CBkMain::PageRequest(uint32_t notify, uint32_t page) const {
    const BkContext* context = BkContextGet();
    // Page indices come from our own pages; one outside the book is dropped
    // rather than sent.
    if (context->book >= ITEM_BOOKS || page == BK_PAGE_INDEX_TOC ||
        page >= context->bookDef.pageCount)
        return;
    if (notify == BK_BODY_NOTIFY_TAKE_OUT) {
        ItemCliMoveBookPage(context->item, page - 1, -1, ~0u);
    } else if (const uint32_t pageItem = BkUtilGetPageItem(page)) {
        ItemCliRequest102(context->item, pageItem, page - 1);
    }
}

void CBkMain::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->childCode != BOOK_BODY_CODE)
        return;
    const BkContext* context = BkContextGet();
    switch (notify->notifyId) {
        case BK_BODY_NOTIFY_CLOSE:
            Close();
            break;
        case BK_BODY_NOTIFY_USE:
            if (context->book < ITEM_BOOKS)
                ItemCliRequest101(context->item);
            break;
        case BK_BODY_NOTIFY_TAKE_OUT:
        case BK_BODY_NOTIFY_PUT_IN:
            PageRequest(notify->notifyId, uint32_t(notify->notifyData));
            break;
        default:
            break;
    }
}

void CBkMain::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (const FrameId body = FrameGetChild(m_frameId, BOOK_BODY_CODE); body && layout) {
        const float at[2] = {0, 0};
        const float size[2] = {layout->clientWidth, layout->clientHeight};
        FrameSetRect(body, at, size);
    }
}

void CBkMain::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const FrameId body = FrameGetChild(m_frameId, BOOK_BODY_CODE);
    if (calc && calc->outSize && body) {
        const float available[2] = {calc->availableWidth, calc->availableHeight};
        FrameCalcSize(body, available, calc->outSize);
    }
}

}  // namespace

uint32_t BkMainProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CBkMain>(hdr, p1, p2);
}
