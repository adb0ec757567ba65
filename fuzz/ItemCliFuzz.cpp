// libFuzzer target: the item client's message handlers. The input is a
// sequence of item messages, each record filled the way the message layer
// hands it over (every field within its definition's width and limits), so
// the handlers see any order of creates, moves, swaps, resizes and destroys
// the server could send, and marketplace listings, page commits and item
// files between them. After every message the links between items, bags
// and inventories must hold both ways; at the end the context is emptied.
//
// Input: steps of [message u8][fields...]. An integer field is one byte: 0xff
// reads a full u32 next (ids beyond every limit), otherwise the byte mod 32
// (so ids meet each other). Strings, arrays and groups take a length byte.
#include "fuzz/FuzzUtil.h"

#include "Vh/Char/CharMsg.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"

#include <vector>

namespace {

using namespace ItemClient;

const uint32_t s_ids[] = {310, 311, 312, 313, 314, 316, 318, 319, 320, 321, 322, 323, 324, 325,
                          326, 327, 328, 329, 331, 332, 333, 334, 335, 336, 337, 338, 339, 340,
                          341, 342, 346, 347, 348, 349, 350, 351, 352, 353, 354, 355, 356, 357,
                          358, 359, 360, 361, 362, 363, 364, 365, 315, 343, 344};

uint32_t Value(FuzzUtil::CInput& in, uint32_t width) {
    const uint8_t b = in.U8();
    uint32_t v = b == 0xff ? in.U32() : b % 32u;
    if (width < 4)
        v &= (1u << (8 * width)) - 1;
    return v;
}

void Put(std::vector<uint8_t>& record, size_t& at, uint32_t v) {
    memcpy(record.data() + at, &v, 4);
    at += 4;
}

// Writes one field (or an array with its data word) at `at`; returns the
// number of definition words used.
uint32_t Field(FuzzUtil::CInput& in, const uint32_t* words, uint32_t i, uint32_t count,
               std::vector<uint8_t>& record, size_t& at) {
    const uint32_t word = words[i];
    const uint32_t n = MSG_FIELD_COUNT_GET(word);
    switch (MSG_FIELD_TYPE_GET(word)) {
        case MSG_FIELD_STRING: {
            const uint32_t len = in.U8() % n;  // terminator included in n
            for (uint32_t k = 0; k < len; ++k) {
                const char16_t c = char16_t(u'a' + in.U8() % 26);
                memcpy(record.data() + at + 2 * k, &c, 2);
            }
            at += 2 * n;
            return 1;
        }
        case MSG_FIELD_VAR_COUNT: {
            const uint32_t size = 1u << MSG_FIELD_INDEX_GET(word);
            const uint32_t used = in.U8() % (n + 1);
            Put(record, at, used);
            for (uint32_t k = 0; k < used; ++k) {
                const uint32_t v = Value(in, size);
                memcpy(record.data() + at + size * k, &v, size);
            }
            at += size_t(n) * size;
            return i + 1 < count ? 2 : 1;
        }
        case MSG_FIELD_STRUCT: {
            const uint32_t items = in.U8() % (n + 1);
            Put(record, at, items);
            for (uint32_t k = 0; k < items; ++k)
                for (uint32_t g = i + 1; g < count;)
                    g += Field(in, words, g, count, record, at);
            return count - i;
        }
        default:
            Put(record, at, Value(in, n));
            return 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 512; ++steps) {
        const uint32_t id = s_ids[in.U8() % (sizeof(s_ids) / sizeof(s_ids[0]))];
        const MsgRecvDef* def = CharMsgFindRecvDef(id);
        FUZZ_CHECK(def);
        std::fill(record.begin(), record.end(), 0);
        size_t at = 0;
        Put(record, at, id);
        for (uint32_t i = 1; i < def->count;)
            i += Field(in, def->words, i, def->count, record, at);
        FUZZ_CHECK(ItemCliRecv(record.data(), nullptr) == 1);
        FUZZ_CHECK(!LinksBroken());
        if (ItemCliHasInventory())
            (void)ItemCliGetGold();
    }
    ItemCliReset();
    ItemCliMarketReset();
    ItemCliFileTableReset();
    FuzzUtil::DrainLog();
    return 0;
}
