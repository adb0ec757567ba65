// libFuzzer target: the item client's message handlers. The input is a
// sequence of item messages, each record filled the way the message layer
// hands it over (every field within its definition's width and limits), so
// the handlers see any order of creates, moves, swaps, resizes and destroys
// the server could send, and marketplace listings, page commits and item
// files between them. After every message the links between items, bags
// and inventories must hold both ways; at the end the context is emptied.
//
// Input: steps of [message u8][fields...], the fields as GameRecordFuzz.h
// reads them.
#include "fuzz/GameRecordFuzz.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 512; ++steps) {
        const uint32_t id = s_ids[in.U8() % (sizeof(s_ids) / sizeof(s_ids[0]))];
        const MsgRecvDef* def = CharMsgFindRecvDef(id);
        FUZZ_CHECK(def);
        GameRecordFuzz::Make(in, *def, record);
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
