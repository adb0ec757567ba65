// The character module's senders: the generated ones (from the definitions)
// and those written by hand. See Vh/Char/CharMsgSend.h.
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgSend.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies count values into a record's array and returns the count.
template <class T, size_t N>
uint32_t CopyList(T (&dst)[N], const T* src, unsigned count) {
    // The one bound on the memcpy below, so a caller that does not clamp its count first relies on
    // this check.
    ASSERT_TEXT(count <= N, "the list fits its slot");
    // An empty list may come with a null src; memcpy must not be given a null pointer even for
    // zero bytes.
    if (count)
        memcpy(dst, src, count * sizeof(T));
    // Returned so that a sender can fill the record's count field and its array in one statement
    // and the two cannot disagree.
    return count;
}

}  // namespace

#include "Vh/Char/Gen/CharMsgSenders.inc"

// Each list is cut on its own to its first 16 values: firstCount 20 and secondCount 3 give f2 = 16
// and f4 = 3. The clamp comes before CopyList's check, so a longer list is shortened without an
// assert.
void CharMsgSend16(uint32_t agent, const uint32_t* first, unsigned firstCount,
                   const uint32_t* second, unsigned secondCount) {
    // Zeroed because the whole record is handed on whatever the counts are; array slots past a
    // count then hold zeros instead of stack contents.
    CharMsgUp16 msg{};
    msg.id = 16;
    msg.f1 = agent;
    msg.f2 = CopyList(msg.f3, first, std::min(firstCount, 16u));
    msg.f4 = CopyList(msg.f5, second, std::min(secondCount, 16u));
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend43(uint32_t value, const int32_t (*points)[2], unsigned knotCount) {
    CharMsgUp43 msg{};
    // Checked before the loop, which writes f3 with no bound of its own.
    ASSERT_TEXT(knotCount <= std::size(msg.f3), "knotCount <= arrsize(message.knotData)");
    msg.id = 43;
    msg.f1 = value;
    msg.f2 = knotCount;
    // Each x, y pair shrinks to one 32-bit word, so f2 counts points, not coordinates.
    for (unsigned k = 0; k < knotCount; ++k)
        msg.f3[k] = CharMsgPackPoint(points[k][0], points[k][1]);
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend52(uint32_t value, uint32_t flag, const uint32_t* items, unsigned itemCount) {
    CharMsgUp52 msg{};
    msg.id = 52;
    msg.f1 = value;
    msg.f2 = flag;
    // Not clamped here, unlike the lists of CharMsgSend16: an itemCount above the slot's size
    // trips the assert in CopyList.
    msg.f3 = CopyList(msg.f4, items, itemCount);
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend54(uint32_t value, const char16_t* text, const char16_t* shortText) {
    CharMsgUp54 msg{};
    msg.id = 54;
    msg.f1 = value;
    // The limit is std::size, a count of char16_t units; sizeof would be twice as large and let
    // the copy run past the field.
    StrCopy(msg.f2, text, std::size(msg.f2));
    StrCopy(msg.f3, shortText, std::size(msg.f3));
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend56(uint32_t value, const uint32_t record[7]) {
    CharMsgUp56 msg{};
    msg.id = 56;
    msg.f1 = value;
    // The seven values are separate members, not an array, so a table of their addresses lets the
    // loop fill them in order: record[0] goes to f2 and record[6] to f8.
    uint32_t* fields[] = {&msg.f2, &msg.f3, &msg.f4, &msg.f5, &msg.f6, &msg.f7, &msg.f8};
    for (unsigned k = 0; k < 7; ++k)
        *fields[k] = record[k];
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend69(const void* data, unsigned bytes) {
    CharMsgUp69 msg{};
    ASSERT_TEXT(bytes <= sizeof(msg.f2), "bytes <= sizeof(message.data)");
    msg.id = 69;
    // The cast makes CopyList work on single bytes, so f1 is a byte count and the element limit
    // equals the byte limit checked above.
    msg.f1 = CopyList(msg.f2, static_cast<const uint8_t*>(data), bytes);
    CharMsgSendRecord(&msg, sizeof(msg));
}

// Picks one of two records. Without any quantities it sends message 74; as soon as one side has
// them it sends 77, which carries a quantity for every item on both sides.
void CharMsgSend74(uint32_t kind, uint32_t giveValue, const uint32_t* giveItems,
                   unsigned giveItemCount, const uint8_t* giveQuantities, uint32_t recvValue,
                   const uint32_t* recvItems, unsigned recvItemCount,
                   const uint8_t* recvQuantities) {
    // Both counts are checked before either record is built, because the quantity loops further
    // down index their arrays directly, without CopyList's check.
    ASSERT_TEXT(giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
                "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERT_TEXT(recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
                "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    if (!giveQuantities && !recvQuantities) {
        CharMsgUp74 msg{};
        msg.id = 74;
        msg.f1 = kind;
        msg.f2 = giveValue;
        msg.f3 = CopyList(msg.f4, giveItems, giveItemCount);
        msg.f5 = recvValue;
        msg.f6 = CopyList(msg.f7, recvItems, recvItemCount);
        CharMsgSendRecord(&msg, sizeof(msg));
        return;
    }
    CharMsgUp77 msg{};
    msg.id = 77;
    msg.f1 = kind;
    msg.f2 = giveValue;
    msg.f3 = CopyList(msg.f4, giveItems, giveItemCount);
    // The item list and the quantity list have a count each, f3 and f5, and both get the same
    // number because the lists run in parallel.
    msg.f5 = giveItemCount;
    // A side without quantities counts as one of each item. With two give items, giveQuantities
    // null and recvQuantities {5}, f6 starts 1, 1 and f11 starts 5.
    for (unsigned k = 0; k < giveItemCount; ++k)
        msg.f6[k] = giveQuantities ? giveQuantities[k] : 1;
    msg.f7 = recvValue;
    msg.f8 = CopyList(msg.f9, recvItems, recvItemCount);
    msg.f10 = recvItemCount;
    for (unsigned k = 0; k < recvItemCount; ++k)
        msg.f11[k] = recvQuantities ? recvQuantities[k] : 1;
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend76(uint32_t kind, uint32_t flag, uint32_t giveValue, const uint32_t* giveItems,
                   unsigned giveItemCount, uint32_t recvValue, const uint32_t* recvItems,
                   unsigned recvItemCount) {
    ASSERT_TEXT(giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
                "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERT_TEXT(recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
                "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    CharMsgUp76 msg{};
    msg.id = 76;
    msg.f1 = kind;
    // Any nonzero flag is sent as 1, so callers may pass a bit mask test directly.
    msg.f2 = flag ? 1 : 0;
    msg.f3 = giveValue;
    msg.f4 = CopyList(msg.f5, giveItems, giveItemCount);
    msg.f6 = recvValue;
    msg.f7 = CopyList(msg.f8, recvItems, recvItemCount);
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend78(uint32_t value, const char16_t* text) {
    CharMsgUp78 msg{};
    msg.id = 78;
    msg.f1 = value;
    StrCopy(msg.f2, text, std::size(msg.f2));
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend93(uint32_t agent, const uint32_t* skills, unsigned skillCount) {
    CharMsgUp93 msg{};
    msg.id = 93;
    msg.f1 = agent;
    // Clamped before the copy: with a skillCount of 10 the first 8 are sent and f2 is 8.
    msg.f2 = CopyList(msg.f3, skills, std::min(skillCount, 8u));
    CharMsgSendRecord(&msg, sizeof(msg));
}

void CharMsgSend192(const char16_t* text, uint32_t vote) {
    CharMsgUp192 msg{};
    msg.id = 192;
    StrCopy(msg.f1, text, std::size(msg.f1));
    msg.f2 = vote;
    CharMsgSendRecord(&msg, sizeof(msg));
}
