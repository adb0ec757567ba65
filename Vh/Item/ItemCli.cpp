// The item client's context, the item table, the item type table, the item
// queries and the item-level message handlers. See Vh/Item/ItemCli.h.
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"
#include "Vh/Item/ItemTimer.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstItem.h"

using namespace ItemClient;

namespace {

void* ContextCreate() {
    return PropObjectCreate<ItemCliContext>();
}
// The reset runs through ItemCliGetContext, so it works on whatever context the slot holds, not on
// the pointer passed in; the slot must still hold this object at that moment. It has to come
// before the object goes, because the context's arrays hold plain pointers to items, bags and
// inventories that are freed one by one.
void ContextDestroy(void* object) {
    if (!object)
        return;
    ItemCliReset();
    PropObjectDestroy<ItemCliContext>(object);
}
const TPropModule<PROP_SLOT_ITEM, ContextCreate, ContextDestroy> s_propModule;

const ItemCliServices s_noServices{};
// Never null: without installed services it points at an empty table, so callers test only the
// single callback they want and not the table itself.
const ItemCliServices* s_services = &s_noServices;

// ---------------------------------------------------------------------------
// Item types

struct ItemTypeRow {
    // Meaningful as a slot only when below ITEM_EQUIP_SLOTS; ItemTypeGetEquipSlotMask turns other
    // values into an empty mask.
    uint8_t equipSlot;
    uint32_t nameTextId;
    // Bits 0 to 5 say which upgrade targets of s_targetBits the type accepts, bits 6, 7 and 8
    // which component kind fits, and bit 9 adds a condition in the strict component test. For
    // example 0x1e9 has bits 0, 3, 5, 6, 7 and 8 set: it takes targets 40, 38 and 37 and can take
    // each of the three component kinds.
    uint32_t fitMask;
};

constexpr uint32_t CLI_NO_TEXT = 100298;

// Indexed directly by item type, four types to a full line, so the order is part of the data. A
// row left out would shift the types after it and leave a zeroed row at the end, which reads as
// equip slot 0 and text id 0.
constexpr ItemTypeRow s_typeRows[ITEM_TYPES] = {
    {2, 37284, 0x0},   {0, CLI_NO_TEXT, 0x400}, {0, 37285, 0x1e9},       {9, CLI_NO_TEXT, 0x0},
    {5, 37287, 0x182}, {0, 37288, 0x1e9},       {0, CLI_NO_TEXT, 0x400}, {2, 37289, 0x182},
    {9, 37290, 0x0},   {9, 37291, 0x0},         {9, 37292, 0x0},         {9, 37293, 0x0},
    {1, 37294, 0x351}, {6, 37295, 0x182},       {9, CLI_NO_TEXT, 0x0},   {0, 37297, 0x1e9},
    {4, 37308, 0x182}, {9, 37309, 0x0},         {9, 37310, 0x0},         {3, 37311, 0x182},
    {9, 37312, 0x0},   {9, 37313, 0x0},         {0, 37314, 0x365},       {9, CLI_NO_TEXT, 0x0},
    {1, 37316, 0x351}, {2, CLI_NO_TEXT, 0x400}, {0, 37317, 0x1e5},       {0, 37318, 0x1e9},
    {0, 37319, 0x400}, {9, 37320, 0x0},         {9, 37322, 0x0},         {9, 37379, 0x0},
    {0, 37380, 0x1e9}, {9, CLI_NO_TEXT, 0x0},   {9, 37381, 0x0},         {0, 37382, 0x1e9},
    {0, 37383, 0x1e9}, {9, 37395, 0x400},       {9, 37384, 0x400},       {9, 37403, 0x400},
    {9, 37397, 0x400}, {9, 56061, 0x400},       {0, 57908, 0x400},       {9, 69414, 0x0},
    {7, 89031, 0x2},   {8, 89032, 0x2},
};

// Upgrade target types and the mask bit of the base type that accepts them.
constexpr struct {
    uint32_t target;
    uint32_t bit;
} s_targetBits[] = {{0, 1}, {37, 5}, {38, 3}, {39, 4}, {40, 0}, {41, 2}};

// ---------------------------------------------------------------------------
// Items

CItem* ItemAssert(uint32_t itemId) {
    // For callers that must already know the item exists. Queries that may be asked about an
    // unknown id use ItemFind and test the result instead.
    CItem* item = ItemFind(itemId);
    ASSERT_TEXT(item, "item");
    return item;
}
CItem* ItemAssertDetailed(uint32_t itemId) {
    CItem* item = ItemAssert(itemId);
    ASSERT_TEXT(item->IsDetailHigh(), "item->IsDetailHigh()");
    return item;
}

void FreeText(char16_t*& text) {
    MemFree(text);
    text = nullptr;
}
// An empty value is stored as null, so testing the pointer is enough to know whether a text
// exists; ItemCliCanCustomize and ItemCliHasCustomText depend on that. The old text is freed
// before the copy is made, so value must not point into it.
void SetText(char16_t*& text, const char16_t* value) {
    FreeText(text);
    if (value && *value)
        text = StrDup(value);
}

// Puts the item back to the state before its details came: no modifier words, no texts, no price,
// and the detail flag off. With codeCount at 0 the modifier searches do not touch the null code
// pointer. The price goes too, so a caller that wants to keep it must save it first, as ItemSet
// does.
void DropDetails(CItem* item) {
    MemFree(item->code);
    item->code = nullptr;
    item->codeCount = 0;
    FreeText(item->customText);
    FreeText(item->baseName);
    FreeText(item->name);
    FreeText(item->singularName);
    FreeText(item->description);
    item->internalFlags &= uint8_t(~ITEM_INTERNAL_DETAIL_HIGH);
    item->price = 0;
}

// Does nothing for an item that is not assigned, so it can be called on the way to every update or
// destruction. The flag is cleared before the service is told, so asking again from inside the
// callback ends at the first test.
void EndAssignment(CItem* item) {
    if (!(item->internalFlags & ITEM_INTERNAL_ASSIGNED))
        return;
    AssignDrop(item);
    item->internalFlags &= uint8_t(~ITEM_INTERNAL_ASSIGNED);
    if (Services().assignEnd)
        Services().assignEnd(Services().user, item->itemId);
}

void ComposeWith(CItemName& names, const ItemCliNameInput& input, uint32_t composeFlags,
                 uint32_t valueParam, ItemCliNames* out) {
    names.Compose(input.baseName, input.quantity, input.type, valueParam, composeFlags,
                  input.itemFlags, input.value, input.price, input.codeCount, input.code,
                  &out->name, &out->singularName, &out->description);
}

// Composes the cached texts; the singular name only when asked.
void ComposeCache(CItem* item, bool singular) {
    const ItemCliNameInput input{item->baseName,   item->quantity,   item->data.type,
                                 item->data.flags, item->data.value, item->price,
                                 item->code,       item->codeCount,  0};
    ItemCliNames out{nullptr, nullptr, nullptr};
    if (Services().composeNames)
        Services().composeNames(Services().user, input, &out);
    else
        ComposeWith(ItemCliGetContext()->names, input, ITEM_NAME_ALL, 0, &out);
    // The results may point at the item's own texts: copy before freeing.
    char16_t* name = out.name && *out.name ? StrDup(out.name) : nullptr;
    // Message 313 changes only the quantity and passes false for singular, which leaves the cached
    // singular name as it was. Copies of empty results become null, like the texts stored by
    // SetText.
    char16_t* single =
        singular && out.singularName && *out.singularName ? StrDup(out.singularName) : nullptr;
    char16_t* description = out.description && *out.description ? StrDup(out.description) : nullptr;
    FreeText(item->name);
    item->name = name;
    if (singular) {
        FreeText(item->singularName);
        item->singularName = single;
    }
    FreeText(item->description);
    item->description = description;
}

// Composes an item's texts for the interface into the context's buffers.
void ComposeText(CItem* item, uint32_t flags, uint32_t count, uint32_t value, const char16_t** name,
                 const char16_t** description) {
    // This path uses the context's own composer even when a composeNames service is installed. The
    // texts it returns belong to the context, not to the item, so a caller that keeps them must
    // copy them.
    ItemCliContext* context = ItemCliGetContext();
    const char16_t* single = nullptr;
    // A count of 0 stands for the item's own quantity. Bit 2 of flags chooses between the two
    // names: when set, the composer writes the full name straight to the caller; when clear, it
    // writes the singular name to the local, which is then handed over as the name.
    context->names.Compose(item->baseName, count ? count : item->quantity, item->data.type, value,
                           flags, item->data.flags, item->data.value, item->price, item->codeCount,
                           item->code, name && (flags & 2) ? name : nullptr,
                           name && !(flags & 2) ? &single : nullptr, description);
    if (name && !(flags & 2))
        *name = single;
}

// The description with the lines that flags 0x4 and 0x10 add.
const char16_t* ExtraLines(const CItem* item, uint32_t flags, const char16_t* description) {
    // The custom text needs both flag 0x4 and a stored text, and text 77462 needs both flag 0x10
    // and the item's own flag 0x40000000. When neither applies, the description is returned as it
    // came, null included, and the shared buffer is left alone.
    const bool custom = (flags & 0x4) && item->customText;
    const bool line77462 = (flags & 0x10) && (item->data.flags & 0x40000000);
    if (!custom && !line77462)
        return description;
    // The result lives in a buffer of the context, so the next call that adds lines overwrites it.
    // Text 2 is appended only when something already stands in the buffer, which keeps it from
    // opening the result when there is no description.
    TextBuffer& out = ItemCliGetContext()->textOut[1];
    out.SetCount(0);
    if (description && *description)
        TextConcatBuf(&out, description);
    if (custom) {
        if (out.Count())
            TextAppendIdBuf(&out, 2);
        TextAppendFormatBuf(&out, 2503, {TextStr(7, item->customText)});
    }
    if (line77462) {
        if (out.Count())
            TextAppendIdBuf(&out, 2);
        TextAppendIdBuf(&out, 77462);
    }
    return out.Ptr();
}

// Texts of a constant row: its name text, quantity 1, the given words.
void ComposeRow(uint32_t nameTextId, uint32_t type, uint32_t itemFlags, uint32_t flags,
                uint32_t wordCount, const uint32_t* words, const char16_t** name,
                const char16_t** description) {
    ItemCliContext* context = ItemCliGetContext();
    TextEncodeIdBuf(&context->textBase, nameTextId);
    const char16_t* outName = nullptr;
    const char16_t* outDescription = nullptr;
    if (Services().composeNames) {
        // The service expects the words in the form an item stores them, closed by the terminator,
        // so they are copied to a local array with one spare place. Three words become a code of
        // four, with the terminator at index 3. Words beyond the limit are cut off here. The array
        // lasts only for this call.
        uint32_t code[ITEM_CODE_MAX_WORDS + 1];
        const uint32_t count = wordCount < ITEM_CODE_MAX_WORDS ? wordCount : ITEM_CODE_MAX_WORDS;
        if (count)
            memcpy(code, words, 4 * count);
        code[count] = ITEM_CODE_TERMINATOR;
        const ItemCliNameInput input{
            context->textBase.Ptr(), 1, type, itemFlags, 0, 0, code, count + 1, flags};
        ItemCliNames out{nullptr, nullptr, nullptr};
        Services().composeNames(Services().user, input, &out);
        if (name)
            *name = out.name;
        if (description)
            *description = out.description;
        return;
    }
    // Without a service the composer takes the caller's words directly, with their plain count and
    // no terminator added.
    context->names.Compose(context->textBase.Ptr(), 1, type, 0, flags, itemFlags, 0, 0, wordCount,
                           words, &outName, nullptr, &outDescription);
    if (name)
        *name = outName;
    if (description)
        *description = outDescription;
}

struct ItemSetArgs {
    uint32_t itemId;
    // Two values in one word: the low 31 bits are the file id, and the top bit asks for the file
    // to be fetched. 0x80001234 therefore means file 0x1234 with a fetch, and 0x1234 the same file
    // without one.
    uint32_t fileWord;
    uint32_t type;
    uint32_t material;
    uint32_t dyeColor;
    // Counted from one, so that 0 can mean no formula: 5 is stored as formula 4, while 0 is stored
    // as ITEM_FORMULAS with the extra value cleared.
    uint32_t formulaWord;
    uint32_t formulaExtra;
    uint32_t flags;
    uint32_t value;
};

// Creation and general update; returns the item and whether it existed.
CItem* ItemSet(const ItemSetArgs& args, bool* existed) {
    ItemCliContext* context = ItemCliGetContext();
    CItem* item = ItemFind(args.itemId);
    uint32_t price = 0;
    if (item) {
        // An update in place ends the assignment and discards all details, including the custom
        // text, since new details may or may not follow. The price is read before DropDetails
        // zeroes it and is put back below. Of the internal flags only the inventory one survives;
        // the mark and the agent id are not touched.
        EndAssignment(item);
        price = item->price;
        DropDetails(item);
        item->internalFlags &= ITEM_FLAG_INTERNAL_INVENTORY;
        *existed = true;
    } else {
        // The array is indexed by item id and a null entry means an unused id, so the new part
        // must be zeroed. With 10 entries and id 14 it grows to 15 and entries 10 to 14 are
        // cleared. The array grows to whatever id it is given, which is why RecvItemSet checks the
        // id limit first.
        if (context->itemArray.Count() <= args.itemId) {
            const unsigned old = context->itemArray.Count();
            context->itemArray.SetCount(args.itemId + 1);
            context->itemArray.Zero(old, args.itemId + 1 - old);
        }
        // The zeroed memory gives a new item null texts, no bags and no flags, so the shared code
        // below can treat it like an existing item whose details were dropped.
        item = static_cast<CItem*>(MEM_ALLOC(sizeof(CItem), MEM_FLAG_ZERO));
        item->itemId = args.itemId;
        context->itemArray[args.itemId] = item;
        *existed = false;
    }
    item->data.fileId = args.fileWord & 0x7fffffff;
    item->data.type = uint8_t(args.type);
    item->data.material = uint8_t(args.material);
    item->data.dyeColor = uint16_t(args.dyeColor);
    item->data.value = args.value;
    item->data.flags = args.flags;
    item->quantity = 1;
    item->profession = ITEM_PROFESSION_ANY;
    if (args.formulaWord) {
        item->formula = uint16_t(args.formulaWord - 1);
        item->formulaExtra = uint8_t(args.formulaExtra);
    } else {
        item->formula = uint16_t(ITEM_FORMULAS);
        item->formulaExtra = 0;
    }
    item->price = price;
    if (!item->IsInInventory()) {
        // An item outside the inventory's bags keeps no place; a bag that
        // still held it (one detached from its inventory) lets it go.
        if (item->holdingBag)
            ItemUnlinkSilently(item);
        item->slot = 0;
        item->equipSetMask = 0;
    }
    // A fetch needs the top bit of the file word, an item that is not composite, and an installed
    // service. The id passed on is the one already stripped of the top bit.
    if ((args.fileWord & 0x80000000) && !(args.flags & ITEM_FLAG_COMPOSITE) &&
        Services().fetchFiles) {
        const uint32_t fileId = item->data.fileId;
        Services().fetchFiles(Services().user, item->itemId, &fileId, 1);
    }
    return item;
}

// Details: the definition value, quantity, coded base name and modifier words.
void ItemSetDetails(CItem* item, uint32_t defValue, uint32_t quantity, const char16_t* baseName,
                    const uint32_t* words, uint32_t count) {
    // The words and the base name must not come from the item itself, as its old copies are freed
    // before the new ones are taken. The item's price is left alone and goes into the composed
    // texts as it stands.
    item->defValue = defValue;
    item->quantity = uint16_t(quantity);
    MemFree(item->code);
    // One extra place holds the terminator, and codeCount includes it: three words give a
    // codeCount of 4. Even an item without modifiers therefore has a code of one word.
    item->code = static_cast<uint32_t*>(MEM_ALLOC(4 * (count + 1), 0));
    if (count)
        memcpy(item->code, words, 4 * count);
    item->code[count] = ITEM_CODE_TERMINATOR;
    item->codeCount = count + 1;
    SetText(item->baseName, baseName);
    // Composing reads the quantity, the words and the base name, so it must follow all three. The
    // detail flag is raised only afterwards, when the cached texts are in place.
    ComposeCache(item, true);
    item->internalFlags |= ITEM_INTERNAL_DETAIL_HIGH;

    if (item->data.type == ITEM_TYPE_BOOK && Services().fetchFiles) {
        // ITEM_BOOKS is passed as the default, so an item without modifier 647 and one with an
        // index past the table both fail the next test and fetch nothing.
        const uint32_t bookIndex = item->FindModifier18(647, ITEM_BOOKS);
        if (bookIndex < ITEM_BOOKS) {
            const ConstBook* book = ConstItemGetBook(bookIndex);
            TArray<uint32_t> files;
            for (const ConstBookPage* page = book->pagesBegin; page && page != book->pagesEnd;
                 ++page)
                if (page->fileId)
                    files.Add(page->fileId);
            // The pages' files come first and the book's own file last; ids of 0 are left out, and
            // the service is not called for an empty list.
            if (book->fileId)
                files.Add(book->fileId);
            if (files.Count())
                Services().fetchFiles(Services().user, item->itemId, files.At(0), files.Count());
        }
    }
}

// The checks of a details record shared by 352, 353 and 354: words that end
// with the terminator or come more than the limit are refused.
bool DetailsValid(uint32_t msgId, const uint32_t* words, uint32_t count) {
    // The count is checked first because the next test reads words[count - 1]. A count of 0 is
    // valid. A closing terminator in the record is refused because ItemSetDetails adds its own.
    if (count > ITEM_CODE_MAX_WORDS) {
        Refuse(msgId, "too many modifier words", count);
        return false;
    }
    if (count && words[count - 1] == ITEM_CODE_TERMINATOR) {
        Refuse(msgId, "modifier words end with the terminator", count);
        return false;
    }
    return true;
}

// 350, 351, 353, 354: general update (and details for 353, 354).
void RecvItemSet(const void* record, uint32_t msgId) {
    // Handles two choices at once: 353 and 354 carry details, and 351 and 354 replace an item
    // where 350 and 353 update it in place. All checks are made before anything changes, so a
    // refused record leaves an existing item as it was.
    const ItemSetArgs args{
        CharMsgRecU32(record, 1), CharMsgRecU32(record, 2), CharMsgRecU32(record, 3),
        CharMsgRecU32(record, 4), CharMsgRecU32(record, 5), CharMsgRecU32(record, 6),
        CharMsgRecU32(record, 7), CharMsgRecU32(record, 8), CharMsgRecU32(record, 9)};
    const bool details = msgId == 353 || msgId == 354;
    if (args.itemId >= ITEM_CLI_ITEM_ID_LIMIT) {
        Refuse(msgId, "item id beyond the limit", args.itemId);
        return;
    }
    // Only the low 31 bits count, so a word of 0x80000000, a fetch request without a file, is
    // refused as well.
    if (!(args.fileWord & 0x7fffffff)) {
        LogMsg(LOG_ERROR, "FileId=0, type=%u (item message %u refused, item %u)", args.type, msgId,
               args.itemId);
        return;
    }
    const uint8_t* base = static_cast<const uint8_t*>(record);
    const char16_t* baseName = nullptr;
    const uint32_t* words = nullptr;
    uint32_t count = 0;
    alignas(4) char16_t nameCopy[64];
    if (details) {
        // The name fills 64 UTF-16 units from byte 48 to byte 176, which is word 44, the count;
        // the modifier words start right after it at byte 180. The name is copied so that its last
        // unit can be forced to zero, which limits it to 63 characters even when the record has no
        // terminator.
        memcpy(nameCopy, base + 48, sizeof(nameCopy));
        nameCopy[63] = 0;
        baseName = nameCopy;
        count = CharMsgRecU32(record, 44);
        words = reinterpret_cast<const uint32_t*>(base + 180);
        if (!DetailsValid(msgId, words, count))
            return;
    }
    // Destroying the old item makes ItemSet start from an empty one, so mark, agent id and bag
    // place are not carried over. The market service is told first, while the id can still be
    // looked up.
    if (msgId == 351 || msgId == 354) {
        if (CItem* old = ItemFind(args.itemId)) {
            if (Services().marketRemove)
                Services().marketRemove(Services().user, old->itemId);
            ItemDestroy(old);
        }
    }
    bool existed = false;
    CItem* item = ItemSet(args, &existed);
    if (details)
        ItemSetDetails(item, CharMsgRecU32(record, 10), CharMsgRecU32(record, 11), baseName, words,
                       count);
    // Only an item updated in place is announced as changed. After 351 or 354 the item always
    // counts as new, so no change message goes out for it here.
    if (existed)
        ItemNotifyChanged(item);
}

void RecvDetails(const void* record) {
    CItem* item = RecvItem(352, CharMsgRecU32(record, 1));
    if (!item)
        return;
    // The same layout as the details of 353 and 354, but closer to the start: the name runs from
    // byte 16 to byte 144, which is word 36, the count, and the words begin at byte 148.
    const uint8_t* base = static_cast<const uint8_t*>(record);
    alignas(4) char16_t name[64];
    memcpy(name, base + 16, sizeof(name));
    name[63] = 0;
    const uint32_t count = CharMsgRecU32(record, 36);
    const auto* words = reinterpret_cast<const uint32_t*>(base + 148);
    if (!DetailsValid(352, words, count))
        return;
    ItemSetDetails(item, CharMsgRecU32(record, 2), CharMsgRecU32(record, 3), name, words, count);
    // Windows that show the item (its name, quantity, price) follow its
    // details as they follow a quantity change.
    ItemNotifyChanged(item);
}

void RecvBookPage(const void* record) {
    const uint32_t book = CharMsgRecU32(record, 1);
    const uint32_t page = CharMsgRecU32(record, 2);
    if (book >= ITEM_BOOKS) {
        Refuse(312, "book index beyond the books", book);
        return;
    }
    TArray<BookCell>& row = ItemCliGetContext()->bookPages[book];
    // Pages may arrive in any order. Page 3 sent to an empty row makes four cells, of which 0 to 2
    // are zeroed and read as empty texts until their own messages come.
    if (row.Count() <= page) {
        const unsigned old = row.Count();
        row.SetCount(page + 1);
        row.Zero(old, page + 1 - old);
    }
    const uint8_t* base = static_cast<const uint8_t*>(record) + 12;
    // Each page has four texts of 16 bytes, placed after the message id, the book and the page.
    // They need not end with a zero in the record, so one is written behind the characters.
    for (unsigned k = 0; k < 4; ++k) {
        memcpy(row[page].text[k], base + 16 * k, 16);
        row[page].text[k][ITEM_BOOK_PAGE_CHARS] = 0;
    }
}

// Passes the record's fields, starting after the message id, on as a frame message without looking
// at them. The local array limits it to 8 fields.
void Relay(uint32_t n, const void* record, unsigned fields) {
    uint32_t words[8];
    for (unsigned k = 0; k < fields; ++k)
        words[k] = CharMsgRecU32(record, 1 + k);
    FrameBroadcastWords(n, words, fields);
}

void RecvItemLevel(const void* record, uint32_t msgId) {
    switch (msgId) {
        case 310:
            Relay(243, record, 1);
            break;
        case 311:
            Relay(244, record, 2);
            break;
        case 312:
            RecvBookPage(record);
            break;
        case 313: {
            CItem* item = RecvItem(msgId, CharMsgRecU32(record, 1));
            if (!item)
                break;
            // The texts are composed from the base name and the words, which exist only with
            // details, so a quantity without them is refused and the item keeps its old one.
            if (!item->IsDetailHigh()) {
                Refuse(msgId, "item without details", item->itemId);
                break;
            }
            item->quantity = uint16_t(CharMsgRecU32(record, 2));
            ComposeCache(item, false);
            ItemNotifyChanged(item);
            break;
        }
        case 314: {
            CItem* item = RecvItem(msgId, CharMsgRecU32(record, 1));
            if (!item)
                break;
            alignas(4) char16_t text[32];
            memcpy(text, static_cast<const uint8_t*>(record) + 8, sizeof(text));
            text[31] = 0;
            // An empty text removes the custom text, since SetText stores it as null.
            SetText(item->customText, text);
            ItemNotifyChanged(item);
            break;
        }
        case 316:
            if (CharMsgRecU32(record, 1) == 3)
                FrameBroadcastWords(234, {0, CharMsgRecU32(record, 2)});
            break;
        case 340:
            Relay(259, record, 3);
            break;
        case 341:
        case 342: {
            CItem* item = RecvItem(msgId, CharMsgRecU32(record, 1));
            if (!item)
                break;
            // 341 sets the price and 342 clears it. The price is kept even for an item without
            // details; its texts are then composed when the details arrive, with this price.
            item->price = msgId == 341 ? CharMsgRecU32(record, 2) : 0;
            if (item->IsDetailHigh())
                ComposeCache(item, true);
            ItemNotifyChanged(item);
            break;
        }
        case 346: {
            CItem* item = RecvItem(msgId, CharMsgRecU32(record, 1));
            if (item)
                item->profession = uint8_t(CharMsgRecU32(record, 2));
            break;
        }
        case 347:
            // Announced only when both words name the same item and it is not 0; other pairs are
            // dropped without a log line.
            if (CharMsgRecU32(record, 1) && CharMsgRecU32(record, 1) == CharMsgRecU32(record, 2))
                FrameBroadcastWords(247, {CharMsgRecU32(record, 1)});
            break;
        case 349: {
            const uint32_t a = CharMsgRecU32(record, 1);
            const uint32_t b = CharMsgRecU32(record, 2);
            // Word a is the item that is announced and b the one that goes. Equal and nonzero ids
            // send only 251 and destroy nothing. With a = 7 and b = 5, item 5 is taken from its
            // bag, destroyed and announced with 249, and then 248 goes out for 7. An unknown b is
            // refused, yet a is still announced; two zeros do nothing.
            if (a && a == b) {
                FrameBroadcastWords(251, {a});
                break;
            }
            if (b) {
                if (CItem* item = RecvItem(msgId, b)) {
                    if (item->holdingBag)
                        BagRemoveItem(item);
                    ItemDestroy(item);
                    FrameBroadcastWords(249, {b});
                }
            }
            if (a)
                FrameBroadcastWords(248, {a});
            break;
        }
        case 350:
        case 351:
        case 353:
        case 354:
            RecvItemSet(record, msgId);
            break;
        case 352:
            RecvDetails(record);
            break;
        case 355:
        case 362: {
            // The array's unused slots go out as 0, whatever the record holds.
            const uint32_t used = CharMsgRecU32(record, 3);
            uint32_t words[5] = {CharMsgRecU32(record, 1), CharMsgRecU32(record, 2), 0, 0, 0};
            // At most three entries are copied even if the record claims more. With 2 used
            // entries, words[2] and words[3] are filled and words[4] stays 0.
            for (uint32_t k = 0; k < used && k < 3; ++k)
                words[2 + k] = CharMsgRecU32(record, 4 + k);
            FrameBroadcastWords(msgId == 355 ? 253 : 264, words, 5);
            break;
        }
        case 356:
        case 357:
        case 358:
            // The two runs of ids are parallel: 356, 357 and 358 become 254, 255 and 256.
            FrameBroadcastWords(254 + (msgId - 356), nullptr, 0);
            break;
        case 359:
            Relay(257, record, 1);
            break;
        case 360:
            if (Services().agentApply)
                Services().agentApply(Services().user, CharMsgRecU32(record, 1),
                                      CharMsgRecU32(record, 2));
            break;
        case 361:
            Relay(265, record, 2);
            break;
        case 363:
        case 364:
            FrameBroadcastWords(266 + (msgId - 363), nullptr, 0);
            break;
        case 365:
            Relay(268, record, 1);
            break;
        default:
            break;
    }
}

// The messages the item client takes; 317 stays with its slot's default.
constexpr uint32_t s_recvIds[] = {
    309, 310, 311, 312, 313, 314, 315, 316, 318, 319, 320, 321, 322, 323, 324, 325, 326, 327, 328,
    329, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346, 347, 348,
    349, 350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365};

}  // namespace

namespace ItemClient {

// Creates and stores a context on first use, so a query that comes before the module has made one
// sees empty arrays.
ItemCliContext* ItemCliGetContext() {
    auto* context = static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<ItemCliContext*>(ContextCreate());
        PropSet(PROP_SLOT_ITEM, context);
    }
    return context;
}

const ItemCliServices& Services() {
    return *s_services;
}

// The one lookup by id. Ids past the end of the array and ids without an item both give null, so
// no range check is needed before calling it.
CItem* ItemFind(uint32_t itemId) {
    ItemCliContext* context = ItemCliGetContext();
    return itemId < context->itemArray.Count() ? context->itemArray[itemId] : nullptr;
}

// A modifier word holds its id in bits 20 to 29 and this value in bits 8 to 17. The word
// 0x25b02600 has id 0x25b, which is 603, and value 0x26, which is 38. The first word with the id
// wins, the search stops at the terminator, and def comes back when nothing matches, so callers
// pass a value that cannot be a real answer.
uint32_t CItem::FindModifier(uint32_t modifierId, uint32_t def) const {
    for (uint32_t i = 0; i < codeCount && code[i] < ITEM_CODE_TERMINATOR; ++i)
        if (((code[i] >> 20) & 0x3ff) == modifierId)
            return (code[i] >> 8) & 0x3ff;
    return def;
}

// Reads the low 18 bits as one number, overlapping the field that FindModifier returns. For
// 0x25b02600 it gives 0x2600 where FindModifier gives 38, so the caller must know which form the
// modifier uses.
uint32_t CItem::FindModifier18(uint32_t modifierId, uint32_t def) const {
    for (uint32_t i = 0; i < codeCount && code[i] < ITEM_CODE_TERMINATOR; ++i)
        if (((code[i] >> 20) & 0x3ff) == modifierId)
            return code[i] & 0x3ffff;
    return def;
}

CItem* RecvItem(uint32_t msgId, uint32_t itemId) {
    CItem* item = ItemFind(itemId);
    if (!item)
        Refuse(msgId, "unknown item", itemId);
    return item;
}

// Walks items, bags and inventories and returns the first rule that does not hold, worded as the
// rule itself, or null when all hold. The links are kept in both directions, so code that sets or
// clears one side must do the same on the other. It changes nothing and needs a moment when no
// move is half done.
const char* LinksBroken() {
    ItemCliContext* context = ItemCliGetContext();
    for (unsigned i = 0; i < context->itemArray.Count(); ++i) {
        const CItem* item = context->itemArray[i];
        if (!item)
            continue;
        if (item->itemId != i || i >= ITEM_CLI_ITEM_ID_LIMIT)
            return "an item at its id";
        if (item->holdingBag && item->holdingBag->GetItem(item->slot) != item)
            return "an item in its holding bag's slot";
        if (item->providedBag && item->providedBag->bagItem != item)
            return "a bag item named by its provided bag";
    }
    for (unsigned i = 0; i < context->bagArray.Count(); ++i) {
        const CBag* bag = context->bagArray[i];
        if (!bag)
            continue;
        uint32_t occupied = 0;
        for (uint32_t slot = 0; slot < bag->slots.Count(); ++slot) {
            const CItem* item = bag->slots[slot];
            if (!item)
                continue;
            ++occupied;
            if (ItemFind(item->itemId) != item || item->holdingBag != bag || item->slot != slot)
                return "a bag's item held by that bag at that slot";
        }
        // The count is stored beside the slots instead of being worked out when asked, so each
        // change of a slot has to adjust it too.
        if (bag->occupied != occupied)
            return "a bag's occupied count";
        if (bag->bagItem && bag->bagItem->providedBag != bag)
            return "a bag providing its bag item";
        // A bag with no inventory is allowed; only an attached one must be found among its
        // inventory's bags or as its equip bag.
        if (bag->inventory) {
            if (InventoryFind(bag->inventory->inventoryId) != bag->inventory)
                return "an attached bag's inventory alive";
            bool found = bag->inventory->bagEquip == bag;
            for (const CBag* other : bag->inventory->bag)
                found = found || other == bag;
            if (!found)
                return "an attached bag in its inventory";
        }
    }
    for (unsigned i = 0; i < context->inventories.Count(); ++i) {
        const CInventory* inventory = context->inventories[i];
        for (const CBag* bag : inventory->bag)
            if (bag && bag->inventory != inventory)
                return "an inventory's bag attached to it";
        for (const auto& pair : inventory->sets)
            for (const CItem* item : pair)
                if (item && ItemFind(item->itemId) != item)
                    return "an equip set's item alive";
        // Equip sets and the hand override hold plain item pointers. They must be cleared when an
        // item is destroyed, or they would point at freed memory.
        if (inventory->handOverride &&
            ItemFind(inventory->handOverride->itemId) != inventory->handOverride)
            return "the hand override item alive";
    }
    return nullptr;
}

void Refuse(uint32_t msgId, const char* reason, uint32_t value) {
    LogMsg(LOG_ERROR, "Item message %u refused: %s (%u)", msgId, reason, value);
}

// Call it only when the item's fields and texts are final, because the receivers may read them at
// once. The agent refresh comes first, then the broadcast, then the composite refresh. An agent id
// of 0 means there is no agent to refresh.
void ItemNotifyChanged(CItem* item) {
    if (item->agentId && Services().agentItemRefresh)
        Services().agentItemRefresh(Services().user, item->agentId);
    FrameBroadcastWords(ITEM_UI_ITEM_CHANGED, {item->itemId});
    if (Services().compositeRefreshItem)
        Services().compositeRefreshItem(Services().user, item->itemId);
}

// The order matters: the assignment ends and the bag link goes while the id still finds the item,
// and the table entry is cleared before the memory is freed. No frame message is sent from here,
// so a caller that wants the interface to know sends its own, as message 349 does. The pointer is
// dead afterwards.
void ItemDestroy(CItem* item) {
    ItemCliContext* context = ItemCliGetContext();
    EndAssignment(item);
    ItemUnlinkSilently(item);
    DropDetails(item);
    ASSERT_TEXT(context->itemArray[item->itemId] == item, "m_itemArray[itemId] == item");
    context->itemArray[item->itemId] = nullptr;
    MemFree(item);
}

}  // namespace ItemClient

// ---------------------------------------------------------------------------
// Context

void ItemCliSetServices(const ItemCliServices* services) {
    // The table is not copied, so it must live as long as it is installed. Passing null brings
    // back the empty table.
    s_services = services ? services : &s_noServices;
}

// Routes each listed id to ItemCliRecv, which sorts them by subject. An id missing from the list
// never reaches it through these handlers, even if the dispatch there would cover it, as with 330.
void ItemCliInstall() {
    for (uint32_t id : s_recvIds)
        CharMsgSetRecvHandler(id, ItemCliRecv);
}

void ItemCliUninstall() {
    for (uint32_t id : s_recvIds)
        CharMsgSetRecvHandler(id, nullptr);
}

void ItemCliReset() {
    ItemCliContext* context = ItemCliGetContext();
    // The loop ends only because InventoryDestroy takes the inventory out of this array. It works
    // from the end so that no remaining entry has to be revisited.
    while (context->inventories.Count())
        InventoryDestroy(context->inventories[context->inventories.Count() - 1]);
    // Inventories go first, then the bags that remain, then the items. Every object is freed
    // before the array that names it is destroyed, since the arrays hold only pointers. The
    // service hears of the reset last, when all tables are empty.
    for (unsigned i = 0; i < context->bagArray.Count(); ++i)
        if (CBag* bag = context->bagArray[i])
            BagDestroy(bag);
    context->bagArray.Destroy();
    context->bagFree.Destroy();
    for (unsigned i = 0; i < context->itemArray.Count(); ++i)
        if (CItem* item = context->itemArray[i])
            ItemDestroy(item);
    context->itemArray.Destroy();
    for (TArray<BookCell>& row : context->bookPages)
        row.Destroy();
    context->inventories.Destroy();
    context->stale = false;
    if (Services().reset)
        Services().reset(Services().user);
}

void ItemCliEnableFileNotify() {
    if (Services().enableFileNotify)
        Services().enableFileNotify(Services().user);
}

bool ItemCliHasInventory() {
    return ItemCliGetContext()->playerInventory != nullptr;
}

bool ItemCliInventoryExists(uint32_t inventoryId) {
    return InventoryFind(inventoryId) != nullptr;
}

void ItemCliMarkStale() {
    ItemCliGetContext()->stale = true;
}

bool ItemCliIsStale() {
    return ItemCliGetContext()->stale;
}

// Messages 318 to 339 and 348 go to the bag code, whose result is passed on; all other branches
// return 1, even when the handler refuses the record or does not know the id.
uint32_t ItemCliRecv(const void* record, void*) {
    const uint32_t msgId = CharMsgRecU32(record, 0);
    if (msgId >= 318 && msgId <= 339)
        return BagRecv(record);
    if (msgId == 348)
        return BagRecv(record);
    if (msgId == 309 || msgId == 345) {
        AssignRecv(record, msgId);
        return 1;
    }
    if (msgId == 315 || msgId == 343 || msgId == 344) {
        StoreRecv(record, msgId);
        return 1;
    }
    RecvItemLevel(record, msgId);
    return 1;
}

// ---------------------------------------------------------------------------
// Item types

uint32_t ItemTypeGetEquipSlot(uint32_t type) {
    // An unknown type gives ITEM_EQUIP_SLOTS, the value callers compare against to learn that
    // there is no slot.
    return type < ITEM_TYPES ? s_typeRows[type].equipSlot : ITEM_EQUIP_SLOTS;
}

// One bit per slot, or 0 for a type that cannot be worn. Type 12 has slot 1 and gives 0x2; type 4
// has slot 5 and gives 0x20.
uint32_t ItemTypeGetEquipSlotMask(uint32_t type) {
    const uint32_t slot = ItemTypeGetEquipSlot(type);
    return slot < ITEM_EQUIP_SLOTS ? 1u << slot : 0;
}

uint32_t ItemTypeGetNameTextId(uint32_t type) {
    ASSERT_TEXT(type < ITEM_TYPES, "type < ITEM_TYPES");
    return s_typeRows[type].nameTextId;
}

// Equal types fit before the table is consulted. Otherwise the target picks a bit and the base
// type's mask answers. Base type 12 has mask 0x351: target 39 asks for bit 4, which is set, so it
// fits; target 38 asks for bit 3, which is clear, so it does not. A target outside the table fits
// only its own type.
bool ItemTypeFitsUpgradeTarget(uint32_t targetType, uint32_t baseType) {
    if (targetType == baseType)
        return true;
    if (baseType >= ITEM_TYPES)
        return false;
    for (const auto& t : s_targetBits)
        if (t.target == targetType)
            return (s_typeRows[baseType].fitMask >> t.bit) & 1;
    return false;
}

bool ItemTypeFitsComponent(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags,
                           bool strict) {
    if (baseType >= ITEM_TYPES)
        return false;
    const uint32_t mask = s_typeRows[baseType].fitMask;
    // The component must carry exactly one of the three kind flags, as a combination equals none
    // of the cases below.
    const uint32_t kind = componentFlags & (0x10000 | 0x100000 | 0x4000000);
    if (kind == 0x4000000)
        return (baseFlags & 0x8000000) && ((mask >> 6) & 1);
    if (kind == 0x10000) {
        // Base flag 0x4000 rules this kind out in either mode. The strict mode also turns down a
        // base that has flags 0x40 and 0x2 without 0x400.
        if ((strict && (baseFlags & 0x442) == 0x42) || (baseFlags & 0x4000))
            return false;
        return (mask >> 7) & 1;
    }
    if (kind == 0x100000) {
        // Base flag 0x8000 rules this kind out in either mode. In strict mode a type with mask bit
        // 0x200 also needs base flag 0x400: type 12, with mask 0x351, then passes only if the base
        // has that flag.
        if ((strict && (mask & 0x200) && !(baseFlags & 0x400)) || (baseFlags & 0x8000))
            return false;
        return (mask >> 8) & 1;
    }
    return false;  // none or more than one kind
}

uint32_t ItemCliTypeGetEquipSlot(uint32_t type) {
    return ItemTypeGetEquipSlot(type);
}

// ---------------------------------------------------------------------------
// Item queries

bool ItemCliValidate(uint32_t itemId) {
    return ItemFind(itemId) != nullptr;
}

const ItemData* ItemCliGetData(uint32_t itemId) {
    return &ItemAssert(itemId)->data;
}

uint32_t ItemCliGetQuantity(uint32_t itemId) {
    return ItemAssert(itemId)->quantity;
}

uint32_t ItemCliGetFormula(uint32_t itemId) {
    return ItemAssert(itemId)->formula;
}

uint32_t ItemCliGetFormulaExtra(uint32_t itemId) {
    CItem* item = ItemAssert(itemId);
    // The extra value has a meaning only beside a formula, so 0 is returned when there is none.
    return item->formula == ITEM_FORMULAS ? 0 : item->formulaExtra;
}

uint32_t ItemCliGetEquipSetMask(uint32_t itemId) {
    return ItemAssert(itemId)->equipSetMask;
}

uint32_t ItemCliGetSlot(uint32_t itemId) {
    return ItemAssert(itemId)->slot;
}

bool ItemCliIsInInventory(uint32_t itemId) {
    return ItemAssert(itemId)->IsInInventory();
}

uint32_t ItemCliGetBagSlot(uint32_t itemId) {
    CItem* item = ItemAssert(itemId);
    return item->holdingBag ? item->holdingBag->bagSlot : ITEM_BAG_SLOTS;
}

uint32_t ItemCliGetEquipSlot(uint32_t itemId) {
    CItem* item = ItemAssert(itemId);
    return item->holdingBag && item->holdingBag->type == ITEM_BAG_TYPE_EQUIPPED ? item->slot
                                                                                : ITEM_EQUIP_SLOTS;
}

uint32_t ItemCliGetItemInventory(uint32_t itemId) {
    CItem* item = ItemFind(itemId);
    if (!item)
        return 0;
    // An item that lies in no bag may itself provide one, and its inventory is then found through
    // that bag. The result is 0 for an unknown item and for one tied to no inventory.
    CBag* bag = item->holdingBag ? item->holdingBag : item->providedBag;
    return bag && bag->inventory ? bag->inventory->inventoryId : 0;
}

void ItemCliGetBag(uint32_t itemId, uint32_t* bagSlot, uint32_t* itemCount) {
    CItem* item = ItemAssert(itemId);
    if (item->data.type == ITEM_TYPE_BAG && item->providedBag) {
        *bagSlot = item->providedBag->bagSlot;
        *itemCount = item->providedBag->occupied;
    } else {
        *bagSlot = ITEM_BAG_SLOTS;
        *itemCount = 0;
    }
}

bool ItemCliCanCustomize(uint32_t itemId) {
    CItem* item = ItemAssert(itemId);
    return item->quantity <= 1 && !item->customText && !(item->data.flags & ITEM_FLAG_NO_CUSTOMIZE);
}

bool ItemCliCanEquip(uint32_t itemId) {
    // Asked while the player drags an item, which can be before the
    // server's details of it arrive: until then it is not equippable.
    CItem* item = ItemAssert(itemId);
    if (!item->IsDetailHigh())
        return false;
    if (item->holdingBag && item->holdingBag->bagSlot == ITEM_BAG_SLOT_AUX)
        return false;
    if (ItemTypeGetEquipSlot(item->data.type) >= ITEM_EQUIP_SLOTS)
        return false;
    // Type 0 has a valid equip slot in the type table, so the slot test lets it pass and it must
    // be turned down here.
    return item->data.type != 0;
}

uint32_t ItemCliGetEquipSlotMask(uint32_t itemId) {
    return ItemTypeGetEquipSlotMask(ItemAssertDetailed(itemId)->data.type);
}

uint32_t ItemCliGetEquipMask(uint32_t itemId) {
    // The existence test must come first, because ItemCliCanEquip asserts that the item exists.
    // This makes the query usable for ids that may be unknown, unlike ItemCliGetEquipSlotMask.
    if (!ItemFind(itemId) || !ItemCliCanEquip(itemId))
        return 0;
    return ItemTypeGetEquipSlotMask(ItemFind(itemId)->data.type);
}

uint32_t ItemCliGetItemMark(uint32_t itemId) {
    const CItem* item = ItemFind(itemId);
    return item ? item->mark : 0;
}

void ItemCliSetItemMark(uint32_t itemId, uint8_t mark) {
    if (CItem* item = ItemFind(itemId))
        item->mark = mark;
}

bool ItemCliHasCustomText(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->customText != nullptr;
}

bool ItemCliIsCustomized(uint32_t itemId) {
    const CItem* item = ItemFind(itemId);
    return item && item->customText;
}

bool ItemCliIsDetailed(uint32_t itemId) {
    const CItem* item = ItemFind(itemId);
    return item && item->IsDetailHigh();
}

const char16_t* ItemCliGetCustomText(uint32_t itemId) {
    return ItemAssert(itemId)->customText;
}

uint32_t ItemCliGetProfession(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->profession;
}

bool ItemCliGetItemDef(uint32_t itemId, uint32_t* itemDef) {
    CItem* item = ItemFind(itemId);
    // The definition value is one field with two readings, told apart by ITEM_FLAG_NOT_ITEM_DEF.
    // This function and ItemCliGetItemDefAlt never both succeed for an item, and both write 0 when
    // they fail.
    const bool ok = item && item->IsDetailHigh() && !(item->data.flags & ITEM_FLAG_NOT_ITEM_DEF);
    *itemDef = ok ? item->defValue : 0;
    return ok;
}

bool ItemCliGetItemDefAlt(uint32_t itemId, uint32_t* itemDef) {
    CItem* item = ItemFind(itemId);
    const bool ok = item && item->IsDetailHigh() && (item->data.flags & ITEM_FLAG_NOT_ITEM_DEF);
    *itemDef = ok ? item->defValue : 0;
    return ok;
}

uint32_t ItemCliGetBook(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->FindModifier18(647, ITEM_BOOKS);
}

uint32_t ItemCliGetBookPageMask(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->FindModifier18(648, 0);
}

uint32_t ItemCliGetDamageType(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->FindModifier(587, 14);
}

uint32_t ItemCliGetElement(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->FindModifier(592, ITEM_ELEMENTS);
}

uint32_t ItemCliGetTool(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->FindModifier(606, 10);
}

uint32_t ItemCliGetModifier581(uint32_t itemId) {
    CItem* item = ItemFind(itemId);
    // Asks without asserting details: an item without them has no words, so it gives 0 just like
    // an unknown item.
    return item ? item->FindModifier18(581, 0) : 0;
}

uint32_t ItemCliGetModifier598(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->FindModifier18(598, 0);
}

uint32_t ItemCliGetUnlockValue(uint32_t itemId) {
    return ItemAssertDetailed(itemId)->FindModifier18(614, 0);
}

uint32_t ItemCliGetUpgradeTargetType(uint32_t itemId) {
    CItem* item = ItemAssertDetailed(itemId);
    return item->data.type == ITEM_TYPE_UPGRADE ? item->FindModifier(603, ITEM_TYPES) : ITEM_TYPES;
}

uint32_t ItemCliGetDyeComponents(uint32_t itemId, uint32_t* components) {
    CItem* item = ItemAssertDetailed(itemId);
    ASSERT_TEXT(components, "components");
    *components = item->FindModifier18(590, 0);
    // The same modifier is read with two defaults. Without it the components are 0 and the result
    // is ITEM_COLORS, so the caller can tell a missing dye from a stored 0; with it both values
    // are equal.
    return item->FindModifier18(590, ITEM_COLORS);
}

uint32_t ItemCliGetPvpItem(uint32_t itemId) {
    CItem* item = ItemAssertDetailed(itemId);
    if (!(item->data.flags & ITEM_FLAG_PVP))
        return 0;
    // An index past the table falls back to 0, and a row without a model file also gives 0, so 0
    // always reads as no PvP item.
    uint32_t index = item->FindModifier18(630, 0);
    if (index >= ITEM_PVP_ITEM_COUNT)
        index = 0;
    return ConstItemPvpGetItem(index)->modelFileId ? index : 0;
}

uint32_t ItemCliGetPrice(uint32_t itemId) {
    return ItemAssert(itemId)->price;
}

bool ItemCliGetBookPageText(uint32_t itemId, uint32_t page, const char16_t* texts[4]) {
    const uint32_t book = ItemCliGetBook(itemId);
    ItemCliContext* context = ItemCliGetContext();
    if (book >= ITEM_BOOKS || page >= context->bookPages[book].Count()) {
        for (unsigned k = 0; k < 4; ++k)
            texts[k] = nullptr;
        return false;
    }
    // The pointers lead into the context's own cells. A later page message can make the row grow
    // and move them, so they are meant to be read at once.
    for (unsigned k = 0; k < 4; ++k)
        texts[k] = context->bookPages[book][page].text[k];
    return true;
}

bool ItemCliCanApplyUpgrade(uint32_t baseItemId, uint32_t componentItemId) {
    CItem* base = ItemFind(baseItemId);
    ASSERT_TEXT(base, "baseItem");
    ASSERT_TEXT(base->IsDetailHigh(), "baseItem->IsDetailHigh()");
    CItem* component = ItemFind(componentItemId);
    ASSERT_TEXT(component, "componentItem");
    ASSERT_TEXT(component->IsDetailHigh(), "componentItem->IsDetailHigh()");
    if (component->data.type != ITEM_TYPE_UPGRADE)
        return false;
    // A component without a fixed profession fits any base; otherwise the two professions must be
    // the same.
    if (component->profession != ITEM_PROFESSION_ANY && component->profession != base->profession)
        return false;
    if (!ItemTypeFitsComponent(component->data.flags, base->data.type, base->data.flags, true))
        return false;
    // All words are searched because a component can carry modifier 603 more than once, and one
    // fitting target is enough. FindModifier would see only the first. For a base of type 12,
    // targets 38 and 39 in that order fail on the first and succeed on the second.
    for (uint32_t i = 0; i < component->codeCount && component->code[i] < ITEM_CODE_TERMINATOR;
         ++i) {
        const uint32_t word = component->code[i];
        if (((word >> 20) & 0x3ff) == 603 &&
            ItemTypeFitsUpgradeTarget((word >> 8) & 0x3ff, base->data.type))
            return true;
    }
    return false;
}

const char16_t* ItemCliGetName(uint32_t itemId, uint32_t flags, uint32_t count) {
    CItem* item = ItemAssert(itemId);
    if (!(flags & 2))
        return item->singularName;
    // With both low bits set and no other count wanted, the cached name already is the answer. An
    // item without details also gets its cached name, which may be null, as there is nothing to
    // compose from.
    if ((flags & 3) == 3 && count == 0)
        return item->name;
    if (!item->IsDetailHigh())
        return item->name;
    // A name for another count: composed into the context's text buffer.
    const char16_t* name = nullptr;
    ComposeText(item, flags, count, 0, &name, nullptr);
    return name;
}

void ItemCliGetText(uint32_t itemId, uint32_t flags, uint32_t count, uint32_t value,
                    const char16_t** name, const char16_t** description) {
    CItem* item = ItemAssert(itemId);
    const char16_t* outName;
    const char16_t* outDescription;
    // The cached texts were made with all flags, so they serve only when the request has every low
    // flag set, bit 2 aside, and asks for no other count. Bit 2 merely picks the name: 0xff gives
    // the full one and 0xfd the singular one.
    if ((flags & 0xfd) == 0xfd && count == 0) {
        outName = flags & 2 ? item->name : item->singularName;
        outDescription = item->description;
    } else {
        ComposeText(item, flags, count, value, &outName, &outDescription);
    }
    if (name)
        *name = outName;
    if (description)
        *description = ExtraLines(item, flags, outDescription);
}

void ItemCliGetTextDefault(uint32_t itemId, uint32_t flags, uint32_t count, const char16_t** name,
                           const char16_t** description) {
    ItemCliGetText(itemId, flags, count, 0, name, description);
}

const char16_t* ItemCliGetDescription(uint32_t itemId, uint32_t flags, uint32_t value) {
    CItem* item = ItemAssert(itemId);
    const char16_t* description;
    // Flags 0x2, 0x8 and 0x10 are not part of this test, so their absence does not prevent use of
    // the cached description. Flag 0x10 still takes effect afterwards in ExtraLines.
    if (value == 0 && (flags & 0xe5) == 0xe5)
        description = item->description;
    else
        ComposeText(item, flags, 0, value, nullptr, &description);
    return ExtraLines(item, flags, description);
}

const char16_t* ItemCliGetElementName(uint32_t element) {
    return TextEncodeId(ConstItemGetElement(element)->textId);
}

const char16_t* ItemCliFormatGold(uint32_t amount, uint32_t flag) {
    return ItemFormatGold(amount, flag);
}

void ItemCliGetPvpItemText(uint32_t pvpItemIndex, uint32_t flags, const char16_t** name,
                           const char16_t** description) {
    ASSERT_TEXT(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    const ConstPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    // Bit 0 of the row's item flags is cleared before composing; the remaining flags and the row's
    // modifiers go in unchanged.
    ComposeRow(row->nameTextId, row->itemType, row->itemFlags & ~1u, flags, row->modifierCount,
               row->modifiers, name, description);
}

bool ItemCliGetPvpItemAttribute(uint32_t pvpItemIndex, uint32_t* attribute, uint32_t* value) {
    const ConstPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    *attribute = CHAR_ATTRIBS;
    *value = 0;
    // Modifier 633 decides and ends the search. Modifier 1 only fills the outputs and lets it go
    // on, so a later match overwrites them, and with no 633 the result is false although the
    // outputs may be set. A word whose low bits are 0x1403 gives attribute 20 and value 3.
    for (uint32_t i = 0; i < row->modifierCount && row->modifiers[i] < ITEM_CODE_TERMINATOR; ++i) {
        const uint32_t word = row->modifiers[i], id = (word >> 20) & 0x3ff;
        if (id != 633 && id != 1)
            continue;
        *attribute = (word >> 8) & 0x3ff;
        *value = word & 0xff;
        if (id == 633)
            return true;
    }
    return false;
}

void ItemCliGetPvpUnlockText(uint32_t unlockIndex, uint32_t flags, uint32_t wordCount,
                             const uint32_t* words, const char16_t** name,
                             const char16_t** description) {
    ASSERT_TEXT(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    const ConstPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
    // Unlike a PvP item, an unlock row takes its modifier words from the caller, and it is always
    // composed as an upgrade.
    ComposeRow(row->nameTextId, ITEM_TYPE_UPGRADE, row->unlockFlags & ~1u, flags, wordCount, words,
               name, description);
}
