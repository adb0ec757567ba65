// The auto-complete edit. See CtlEditAutoComplete.h.
#include "Engine/Controls/CtlEditAutoComplete.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"

#include <algorithm>

namespace {

constexpr uint32_t CTL_AUTO_COMPLETE_LIST_STYLES = FRAME_STYLE_EPHEMERAL | FRAME_STYLE_POPUP |
                                                   FRAME_STYLE_RELAYOUT_PARENT |
                                                   CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
// The style bits are pinned as a number, so a flag that changes its value in a shared header stops
// the build here instead of quietly changing the list.
static_assert(CTL_AUTO_COMPLETE_LIST_STYLES == 0x20128);
// Items start hidden: a word shows only once its text has resolved and been matched against the
// typed text, so one still being decoded never flashes up unmatched.
constexpr uint32_t CTL_AUTO_COMPLETE_ITEM_STYLES =
    FRAME_STYLE_HIDDEN | CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE |
    CTL_TEXT_SELECTABLE_STYLE_SINGLE_LINE | CTL_TEXT_SELECTABLE_STYLE_SELECT_ON_HOVER;
static_assert(CTL_AUTO_COMPLETE_ITEM_STYLES == 0xE001);
constexpr int32_t CTL_AUTO_COMPLETE_LIST_LAYER = -1;
constexpr unsigned CTL_AUTO_COMPLETE_TEXT_CHUNK = 128;

// One word of the set, keyed by its coded text without case.
struct CtlAutoCompleteWord : THashKeyStr<char16_t, true> {
    explicit CtlAutoCompleteWord(const char16_t* word) : THashKeyStr(word) {}
    THashLink<CtlAutoCompleteWord> link;
    // Stamp of the last word set that held this word; CtlAutoCompleteSetWords deletes the entries
    // whose stamp is not the current one.
    uint32_t generation = 0;
    uint32_t itemId = 0;  // the list item's child code
};

// The class's state for one edit, held in the frame's class parameter from create to destroy. The
// words and the typed text outlive any list, so a list can be destroyed and built again from them.
// Destroying the edit deletes the record, and a call that sends messages or changes frames may
// lead to that. The functions here therefore keep the frame id in a local and test FrameIsValid on
// it before they touch the record again.
struct CtlAutoCompleteRecord {
    FrameId frameId = 0;
    // Holds at least the terminator from creation on, so Count() - 1 is a valid length. Completing
    // and walking change the edit's text but leave this alone, which is how the typed text can be
    // put back.
    TArray<char16_t> typed{CTL_AUTO_COMPLETE_TEXT_CHUNK};  // as the user last left it, terminated
    THashDeclare<CtlAutoCompleteWord, &CtlAutoCompleteWord::link> words;
    // Counts up and takes no id back from a removed word, so a new word's item does not get the
    // code of an item that is just going away.
    uint32_t nextItemId = 0;
    uint32_t generation = 0;
    FrameId listId = 0;  // the list this edit made, until its destroy notification
    // Up or Down put a word in the edit: the next change is measured against
    // it, not against the typed text (a Backspace there is no typing forward).
    bool walked = false;
    uint32_t walkedLength = 0;
    bool off = false;  // another class holds child 0: no list for the frame's life
};

// Null before creation, after destruction and on a frame that was refused; CtlEditAutoCompleteProc
// sends those cases to CtlAutoCompleteInert.
CtlAutoCompleteRecord* CtlAutoCompleteOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<CtlAutoCompleteRecord*>(*hdr->param);
}

// The list while it is this edit's and alive, else 0.
FrameId CtlAutoCompleteList(const CtlAutoCompleteRecord* record) {
    // The child code alone is not enough, since another class may have put its own frame at child
    // 0; the id must also match the one stored when this class made the list.
    const FrameId child = FrameGetChild(record->frameId, CTL_EDIT_AUTO_COMPLETE_CHILD_LIST);
    return child && child == record->listId && !FrameIsDestroying(child) ? child : 0;
}

// The page inside the list's view, whose children are the word items. Callers that loop or send
// messages ask for it again each time, because the list may go away between two calls.
FrameId CtlAutoCompletePage(const CtlAutoCompleteRecord* record) {
    const FrameId list = CtlAutoCompleteList(record);
    return list ? CtlViewGetPage(list) : 0;
}

// Sends the presets through the frame's procedures, so a skin overwrites just the fields it wants;
// this class's own handler leaves them as they are. The handlers that run could destroy the edit,
// so callers test the frame before they go on with the record.
CtlEditAutoCompleteList CtlAutoCompleteQuery(FrameId frameId) {
    CtlEditAutoCompleteList look = {CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};
    FrameSendMsg(frameId, CTL_EDIT_AUTO_COMPLETE_MSG_QUERY_LIST, 0,
                 reinterpret_cast<uintptr_t>(&look));
    return look;
}

// Empties text, then fills it with the edit's text and a terminator.
void CtlAutoCompleteEditText(FrameId frameId, TArray<char16_t>* text) {
    const uint32_t length = CtlEditGetTextLength(frameId);
    // One unit more for the terminator. The first unit is zeroed below, so the result is an empty
    // string even if nothing gets copied.
    text->SetCount(length + 1);
    (*text)[0] = 0;
    CtlEditGetText(frameId, text->Ptr(), length + 1);
    // The count is taken again from what was really copied, so that Count() - 1 is the true length
    // even when the copy came out shorter than the length asked for.
    text->SetCount(StrLen(text->Ptr()) + 1);
}

// The first length characters of text equal prefix, case folded.
bool CtlAutoCompleteBegins(const char16_t* text, const char16_t* prefix, uint32_t length) {
    return !length || StrCmpI(text, prefix, length) == 0;
}

bool CtlAutoCompleteMatches(const CtlAutoCompleteRecord* record, const TArray<char16_t>& text) {
    // A count of 1 is just the terminator, meaning an empty or unresolved text, and does not
    // match. With nothing typed the prefix length is 0, so every word that has text matches.
    return text.Count() > 1 &&
           CtlAutoCompleteBegins(text.Ptr(), record->typed.Ptr(), record->typed.Count() - 1);
}

void CtlAutoCompleteDestroyList(CtlAutoCompleteRecord* record) {
    // A list already being destroyed comes back as 0 and is not destroyed twice. The stored id
    // stays until the destroy notification clears it.
    if (const FrameId list = CtlAutoCompleteList(record))
        FrameDestroy(list);
}

// The item for a word; false when the edit is gone.
bool CtlAutoCompleteAddItem(CtlAutoCompleteRecord* record, FrameId page, FrameProcFn itemProc,
                            const CtlAutoCompleteWord* word) {
    const FrameId frameId = record->frameId;
    // A skin may answer with no item procedure: the list then stays without items, which is no
    // failure.
    if (!itemProc)
        return true;
    // The item's child code is the word's id, and its notifications carry that code back to
    // CtlAutoCompleteItemEvent. The coded text goes along as the create parameter.
    CtlFrameListAddItem(page, CTL_AUTO_COMPLETE_ITEM_STYLES, word->itemId, itemProc,
                        reinterpret_cast<uintptr_t>(word->GetString()));
    return FrameIsValid(frameId);
}

// False when the edit is gone.
bool CtlAutoCompleteCreateList(CtlAutoCompleteRecord* record) {
    // Returning true says only that the edit still exists, not that there is a list: completion
    // may be off, the skin may want no list, or the old one may still be going. Callers ask for
    // the page again afterwards.
    const FrameId frameId = record->frameId;
    if (record->off)
        return true;
    if (const FrameId child = FrameGetChild(frameId, CTL_EDIT_AUTO_COMPLETE_CHILD_LIST)) {
        if (FrameIsDestroying(child) || child == record->listId)
            return true;  // the last list is on its way out
        // Child 0 is neither dying nor ours. The flag is not cleared again, so the error is logged
        // once per edit, and from then on the edit's messages pass through CtlAutoCompleteInert.
        record->off = true;
        LogMsg(LOG_ERROR,
               "Auto-complete edit %u: another class made child %u; completion is off for "
               "this edit",
               unsigned(frameId), unsigned(CTL_EDIT_AUTO_COMPLETE_CHILD_LIST));
        return true;
    }
    ASSERT_TEXT(!FrameGetChild(frameId, CTL_EDIT_AUTO_COMPLETE_CHILD_LIST),
                "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    const CtlEditAutoCompleteList look = CtlAutoCompleteQuery(frameId);
    if (!FrameIsValid(frameId))
        return false;
    // A skin that clears the list procedure gets an edit without a list.
    if (!look.listProc)
        return true;
    // Tells the view to make its page with the selecting frame list, whose selection
    // CtlAutoCompleteWalk reads and moves. It is passed by address and so must live until
    // FrameCreate returns.
    const CtlViewChild pageChild = {0, CtlFrameListSelectProc, 0};
    const FrameId list =
        FrameCreate(frameId, CTL_AUTO_COMPLETE_LIST_STYLES, CTL_EDIT_AUTO_COMPLETE_CHILD_LIST,
                    look.listProc, reinterpret_cast<uintptr_t>(&pageChild), nullptr);
    if (!FrameIsValid(frameId))
        return false;
    if (!FrameIsValid(list))
        return true;
    // Must be stored before any item is added. An item with cached text reports it while being
    // added, and both the notification handler and CtlAutoCompletePage accept the list only by
    // this id; without it the item would stay unsorted and hidden.
    record->listId = list;
    FrameSetLayer(list, CTL_AUTO_COMPLETE_LIST_LAYER);
    const FrameId page = CtlViewGetPage(list);
    if (!page)
        return FrameIsValid(frameId);
    // The order is set first: an item whose text is cached resolves while it
    // is being added, and is sorted then.
    CtlFrameListSetSortProc(page, CtlTextSelectableCompareFrames);
    for (const CtlAutoCompleteWord* word : record->words) {
        if (!CtlAutoCompleteAddItem(record, page, look.itemProc, word))
            return false;
        // Adding an item can bring the list down while the edit lives on; the rest of the words
        // are then left for the next list.
        if (!FrameIsValid(page))
            return true;
    }
    return true;
}

// Shows the items whose resolved text begins with the typed text and hides
// the others; unresolved ones stay as they are.
void CtlAutoCompleteFilter(const CtlAutoCompleteRecord* record, FrameId page) {
    // The codes are gathered before anything is shown or hidden, so the walk over the siblings is
    // finished before the page changes. Each code is then looked up anew, and an item that has
    // gone meanwhile is skipped.
    TArray<uint32_t> codes;
    for (FrameId item = FrameGetFirstChild(page); item; item = FrameGetNextSibling(item))
        codes.Add(FrameGetChildCode(item));
    TArray<char16_t> text(CTL_AUTO_COMPLETE_TEXT_CHUNK);
    for (const uint32_t code : codes) {
        const FrameId item = CtlFrameListGetItemFrameId(page, code);
        if (!item)
            continue;
        CtlTextSelectableGetText(item, &text);
        if (text.Count() <= 1)
            continue;
        CtlFrameListShowItem(page, code, CtlAutoCompleteMatches(record, text));
        if (!FrameIsValid(page))
            return;
    }
}

// The first shown word completes the typed text; the completed tail is
// selected so that further typing replaces it.
void CtlAutoCompleteComplete(const CtlAutoCompleteRecord* record, uint32_t typedLength) {
    const FrameId frameId = record->frameId;
    const FrameId page = CtlAutoCompletePage(record);
    FrameId item = 0;
    if (!page || !CtlFrameListFindShownItem(page, CTL_FRAME_LIST_FIRST, 0, &item, nullptr))
        return;
    TArray<char16_t> word(CTL_AUTO_COMPLETE_TEXT_CHUNK);
    CtlTextSelectableGetText(item, &word);
    // A word shorter than the typed text would take characters away from the user.
    if (word.Count() - 1 < typedLength)
        return;
    CtlEditSetText(frameId, word.Ptr());
    if (!FrameIsValid(frameId))
        return;
    // The edit filters and limits the word: the selection holds to what it kept.
    const uint32_t kept = CtlEditGetTextLength(frameId);
    // The caret goes to the end and the anchor to the end of the typed part. With "abc" typed and
    // "abcdef" as the first word, caret 6 and anchor 3 select "def". If the edit kept fewer units
    // than were typed, both ends meet at the kept length.
    CtlEditSetSelection(frameId, kept, std::min(typedLength, kept));
}

// Runs on the edit's own change notification: stores the new text as typed, brings the list up to
// date, then completes only if the text grew. Typing "c" after "ab" gives 3 > 2 and completes to
// "abcdef" with "def" selected. A Backspace there leaves "abc", and 3 > 3 fails, so the word is
// not forced back on the user.
void CtlAutoCompleteTextChanged(const FrameMsgHdr* hdr, CtlAutoCompleteRecord* record) {
    const FrameId frameId = record->frameId;
    TArray<char16_t> text(CTL_AUTO_COMPLETE_TEXT_CHUNK);
    CtlAutoCompleteEditText(frameId, &text);
    const uint32_t length = text.Count() - 1;
    // The typed text is stored first: items resolving from here on (while
    // the list is made, or later) are matched against it.
    const uint32_t before = record->walked ? record->walkedLength : record->typed.Count() - 1;
    record->walked = false;
    record->typed.SetCount(0);
    record->typed.Append(text.Ptr(), text.Count());
    if (!length && !(hdr->styles & CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALWAYS)) {
        CtlAutoCompleteDestroyList(record);
        return;
    }
    // Text set while the edit lacks the focus is still remembered as typed, but opens no list and
    // completes nothing.
    if (!FrameHasKeyFocus(frameId))
        return;
    if (const FrameId page = CtlAutoCompletePage(record)) {
        CtlAutoCompleteFilter(record, page);
        if (!FrameIsValid(frameId))
            return;
    } else if (!CtlAutoCompleteList(record) && !CtlAutoCompleteCreateList(record)) {
        // A failed creation means the edit and its record are gone, so nothing below may run.
        return;
    }
    // Asked again because showing items or making the list runs other procedures, which may have
    // moved the focus.
    if (!FrameHasKeyFocus(frameId))
        return;
    // Also ends a walk: when the text did not grow, the highlighted word no longer stands for what
    // is in the edit, so the selection is dropped and the next Down starts at the first shown
    // word.
    if (length > before)
        CtlAutoCompleteComplete(record, length);
    else if (const FrameId page = CtlAutoCompletePage(record))
        CtlFrameListClearSelection(page);
}

// Up and Down: the neighbouring shown word, or the typed text back past the ends.
void CtlAutoCompleteWalk(CtlAutoCompleteRecord* record, bool down) {
    const FrameId frameId = record->frameId;
    const FrameId list = CtlAutoCompleteList(record);
    const FrameId page = list ? CtlViewGetPage(list) : 0;
    if (!page)
        return;
    FrameId found = 0;
    uint32_t selected = 0;
    // With no selected item Down starts at the first shown word and Up at the last. With two shown
    // words, three presses of Down give the first, the second and then the typed text; a fourth
    // starts over at the first.
    if (CtlFrameListGetSelection(page, &selected) && CtlFrameListGetItemFrameId(page, selected)) {
        CtlFrameListFindShownItem(page, down ? CTL_FRAME_LIST_AFTER : CTL_FRAME_LIST_BEFORE,
                                  selected, &found, nullptr);
        if (!found) {
            CtlFrameListClearSelection(page);
            if (!FrameIsValid(frameId))
                return;
            // The edit holds the typed text again, so the next change is measured against the
            // typed length and not against the word that was left.
            record->walked = false;
            CtlEditSetText(frameId, record->typed.Ptr());
            return;
        }
    } else if (!CtlFrameListFindShownItem(page, down ? CTL_FRAME_LIST_FIRST : CTL_FRAME_LIST_LAST,
                                          0, &found, nullptr)) {
        return;
    }
    CtlFrameListSelectItem(page, FrameGetChildCode(found));
    // Selecting notifies, and a handler may remove the edit or the item; the item's text is read
    // only while both exist.
    if (!FrameIsValid(frameId) || !FrameIsValid(found))
        return;
    TArray<char16_t> word(CTL_AUTO_COMPLETE_TEXT_CHUNK);
    CtlTextSelectableGetText(found, &word);
    CtlEditSetText(frameId, word.Ptr());
    if (!FrameIsValid(frameId))
        return;
    record->walked = true;
    // Read back from the edit, which may have filtered or cut the word, so that one more character
    // typed counts as growth and a Backspace does not.
    record->walkedLength = CtlEditGetTextLength(frameId);
    if (!FrameIsValid(list) || !FrameIsValid(found))
        return;
    float offset[2] = {0, 0}, size[2] = {0, 0};
    FrameGetPlacement(found, offset, size, nullptr, nullptr);
    // The item's placement as left, bottom, right and top for the view to scroll to; a size below
    // zero counts as zero, so the rectangle is never turned inside out.
    const float rect[4] = {offset[0], offset[1], offset[0] + std::max(size[0], 0.0f),
                           offset[1] + std::max(size[1], 0.0f)};
    CtlViewShowRect(list, rect);
}

// An item's own notification, passed up by the list.
void CtlAutoCompleteItemEvent(CtlAutoCompleteRecord* record, const FrameMsgNotify* event) {
    const FrameId frameId = record->frameId;
    const FrameId page = CtlAutoCompletePage(record);
    // The event's child code is the word's id. An event for an item that has already been removed
    // finds nothing and is dropped.
    const FrameId item = page ? CtlFrameListGetItemFrameId(page, event->childCode) : 0;
    if (!item)
        return;
    TArray<char16_t> word(CTL_AUTO_COMPLETE_TEXT_CHUNK);
    switch (event->notifyId) {
        case CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE: {
            CtlTextSelectableGetText(item, &word);
            CtlEditSetText(frameId, word.Ptr());
            if (!FrameIsValid(frameId))
                return;
            // Caret at the end and anchor at 0 select the whole word, so the next character typed
            // replaces it. The length is asked of the edit because it may have kept less than the
            // word.
            CtlEditSetSelection(frameId, CtlEditGetTextLength(frameId), 0);
            if (FrameIsValid(frameId))
                CtlAutoCompleteDestroyList(record);
            return;
        }
        case CTL_TEXT_SELECTABLE_NOTIFY_TEXT_RESOLVED:
            // Whatever the decode's tag: a language change decodes again
            // with its notice flag as the tag, and the new text sorts and
            // matches as any other.
            CtlFrameListSortItem(page, event->childCode);
            // Sorting may run other code, so the item is tested before its text is read. Showing
            // it comes last, when it is already in its place.
            if (!FrameIsValid(item))
                return;
            CtlTextSelectableGetText(item, &word);
            CtlFrameListShowItem(page, event->childCode, CtlAutoCompleteMatches(record, word));
            return;
        default:
            return;
    }
}

// A word set replaces the last one; the words that stay keep their entries,
// ids and items. False when the edit is gone.
bool CtlAutoCompleteSetWords(CtlAutoCompleteRecord* record, const CtlEditAutoCompleteWords* set) {
    // The buffer is a run of words with zeros between them. Words found in the table get the new
    // stamp, others are added with a fresh id, and a second pass deletes what was not stamped. A
    // word repeated in the buffer, even in another case, finds the entry already there and adds no
    // second item.
    const FrameId frameId = record->frameId;
    // Two alternating stamps are enough: a finished set leaves only words with its own stamp, so
    // flipping the bits makes all of them old at once. The first set uses 0xFFFFFFFF, the second
    // 0, the third 0xFFFFFFFF again.
    record->generation = ~record->generation;
    const uint32_t generation = record->generation;
    FrameProcFn itemProc = nullptr;
    bool asked = false;
    const char16_t* buffer = set->buffer;
    // A null buffer counts as an empty set, so every word and its item are removed.
    const uint32_t length = buffer ? set->length : 0;
    TArray<char16_t> text(CTL_AUTO_COMPLETE_TEXT_CHUNK);
    for (uint32_t at = 0; at < length;) {
        // The last word needs no terminator, as the length ends it too. For the 7 units "ab", 0,
        // 0, "cd", 0 the loop takes "ab" at 0, skips the empty run at 3, takes "cd" at 4 and stops
        // at 7.
        uint32_t end = at;
        while (end < length && buffer[end])
            ++end;
        if (end > at) {
            text.SetCount(0);
            text.Append(buffer + at, end - at);
            text.Add(0);
            if (CtlAutoCompleteWord* word = record->words.Find(text.Ptr())) {
                word->generation = generation;
            } else {
                word = new CtlAutoCompleteWord(text.Ptr());
                word->generation = generation;
                word->itemId = record->nextItemId++;
                record->words.Add(word);
                // With no list open the word is only stored; CtlAutoCompleteCreateList adds an
                // item for it later.
                if (const FrameId page = CtlAutoCompletePage(record)) {
                    // The skin is asked at most once per set, and only when a new word meets an
                    // open list.
                    if (!asked) {
                        itemProc = CtlAutoCompleteQuery(frameId).itemProc;
                        asked = true;
                        if (!FrameIsValid(frameId))
                            return false;
                    }
                    if (!CtlAutoCompleteAddItem(record, page, itemProc, word))
                        return false;
                }
            }
        }
        at = end + 1;
    }
    for (CtlAutoCompleteWord* word = record->words.Head(); word;) {
        // Fetched before the word may be deleted; the item id below is copied for the same reason.
        CtlAutoCompleteWord* next = record->words.Next(word);
        if (word->generation != generation) {
            const uint32_t itemId = word->itemId;
            delete word;
            const FrameId page = CtlAutoCompletePage(record);
            if (page && CtlFrameListGetItemFrameId(page, itemId)) {
                CtlFrameListRemoveItem(page, itemId);
                if (!FrameIsValid(frameId))
                    return false;
            }
        }
        word = next;
    }
    return true;
}

// Why the class cannot work on this frame, or null.
const char* CtlAutoCompleteRefusal(const FrameMsgHdr* hdr) {
    // The class leans on the edit's text, selection and change notifications, and needs child 0
    // for its list; a frame that fails any of these tests gets no record.
    if (!FrameHasClass(hdr->frameId, CtlEditProc))
        return "a frame that is not an edit";
    if (hdr->styles & CTL_EDIT_STYLE_MULTILINE)
        return "a multi-line edit, whose scroll bar is its child 0";
    if (FrameGetChild(hdr->frameId, CTL_EDIT_AUTO_COMPLETE_CHILD_LIST))
        return "a frame whose child 0 is taken";
    return nullptr;
}

// Without a record (refused) or turned off, the class passes messages on;
// a word set stops here (the edit's 98 would read it as its model query).
uint32_t CtlAutoCompleteInert(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // A null first parameter is let through, as it is then the edit's own query for its model.
    if ((hdr->msgId == CTL_EDIT_AUTO_COMPLETE_MSG_SET_WORDS && p1) ||
        hdr->msgId == CTL_EDIT_AUTO_COMPLETE_MSG_QUERY_LIST)
        return 0;
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    CtlAutoCompleteRecord* record = CtlAutoCompleteOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlEditProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            if (const char* refusal = CtlAutoCompleteRefusal(hdr)) {
                LogMsg(LOG_ERROR, "Auto-complete edit %u: refused on %s", unsigned(frameId),
                       refusal);
                // Creation itself does not fail: the parameter stays 0, and the frame lives on
                // without completion.
                return 0;
            }
            record = new CtlAutoCompleteRecord;
            record->frameId = frameId;
            // The terminator of an empty text; without it Count() - 1 would wrap around in the
            // matching and in the first change.
            record->typed.Add(0);
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                record->words.DeleteAll();
                delete record;
                *hdr->param = 0;
            }
            return 0;
        default:
            break;
    }
    if (!record || record->off)
        return CtlAutoCompleteInert(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
            // Up and Down are used up here and not passed to the edit, whether or not a list is
            // open.
            if (key == OS_KEY_DOWN || key == OS_KEY_UP) {
                CtlAutoCompleteWalk(record, key == OS_KEY_DOWN);
                return 0;
            }
            break;
        }
        case FRAME_MSG_KEY_FOCUS:
            // Losing the focus closes the list. Gaining it opens one at once only with the
            // show-always style; otherwise the list waits for the first change.
            if (!p1)
                CtlAutoCompleteDestroyList(record);
            else if ((hdr->styles & CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALWAYS) &&
                     !CtlAutoCompleteList(record))
                CtlAutoCompleteCreateList(record);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Only this class's list is listened to. Both code and id must match, so notifications
            // from the edit's other children, or from a foreign frame at child 0, go straight on
            // to the edit.
            if (notify->childCode != CTL_EDIT_AUTO_COMPLETE_CHILD_LIST || !record->listId ||
                notify->childFrameId != record->listId)
                break;
            if (notify->notifyId == FRAME_NOTIFY_DESTROY) {
                // From here on a new list can be made and recognised.
                record->listId = 0;
            } else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify->notifyData) {
                CtlAutoCompleteItemEvent(
                    record, reinterpret_cast<const FrameMsgNotify*>(notify->notifyData));
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_NOTIFY_SELF:
            if (reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                CtlAutoCompleteTextChanged(hdr, record);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        case FRAME_MSG_LAYOUT: {
            const FrameId list = CtlAutoCompleteList(record);
            if (!list)
                break;
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const CtlEditAutoCompleteList look = CtlAutoCompleteQuery(frameId);
            if (!FrameIsValid(frameId))
                return 0;
            const float* edit = layout->frame;
            // The list is as wide as the edit less its x offset plus the skin's extra: an edit
            // from 100 to 300 with offset 10 and extra 0 offers 190. The width does not go below
            // 0.
            const float available[2] = {
                std::max(0.0f, edit[2] - edit[0] - look.xOffset + look.widthExtra), look.maxHeight};
            float size[2] = {0, 0};
            FrameCalcSize(list, available, size);
            if (!FrameIsValid(frameId))
                return 0;
            if (!FrameIsValid(list))
                break;
            // Y grows upwards, so the list first hangs below the edit's lower edge. For an edit
            // from 40 to 60, a gap of 2 and a list 50 high it starts at 40 - 2 - 50 = -12; if that
            // is still below 0 once mapped, the list moves to 60 plus the upper gap.
            float offset[2] = {edit[0] + look.xOffset, edit[1] - look.gapBelow - size[1]};
            // A copy is mapped for the test, because the list is placed in the edit's own
            // coordinates.
            float onScreen[2] = {offset[0], offset[1]};
            FrameMapPoint(frameId, onScreen, 0);
            if (onScreen[1] < 0)
                offset[1] = edit[3] + look.gapAbove;  // no room below: above the edit
            FrameSetRect(list, offset, size);
            break;
        }
        case CTL_EDIT_AUTO_COMPLETE_MSG_SET_WORDS:
            if (!p1)
                break;  // the edit's model query
            if (!CtlAutoCompleteSetWords(record,
                                         reinterpret_cast<const CtlEditAutoCompleteWords*>(p1)))
                return 0;
            return 0;
        case CTL_EDIT_AUTO_COMPLETE_MSG_QUERY_LIST:
            return 0;  // the sender preset the defaults
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The length counts char16_t units, including the zeros between the words. The set is a local
// passed by address, which works because the send returns only after the message was handled.
void CtlEditAutoCompleteSetWords(FrameId frameId, const char16_t* buffer, uint32_t length) {
    const CtlEditAutoCompleteWords words = {buffer, length};
    FrameSendMsg(frameId, CTL_EDIT_AUTO_COMPLETE_MSG_SET_WORDS, reinterpret_cast<uintptr_t>(&words),
                 0);
}

// Works from the frame alone, without the record, so it takes whatever live frame is at child 0; 0
// when there is none or it is being destroyed.
FrameId CtlEditAutoCompleteGetListPage(FrameId frameId) {
    const FrameId list = FrameGetChild(frameId, CTL_EDIT_AUTO_COMPLETE_CHILD_LIST);
    return list && !FrameIsDestroying(list) ? CtlViewGetPage(list) : 0;
}
