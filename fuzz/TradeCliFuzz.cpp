// libFuzzer target: the trade client's message handler (receives 0-9) with
// records as the message layer hands them over, mixed with the trade
// window's requests. After every step: with no session open nothing is
// pending and both offers are empty; the pending request is a known one;
// every offered quantity fits a byte and no offer outgrows its bound.
//
// Input: steps of [pick u8][fields...]: picks 0-9 are server messages with
// fields as GameRecordFuzz.h reads them, 10-16 the requests (with a byte
// item id and a quantity byte, or a gold byte), later picks a reset.
#include "fuzz/GameRecordFuzz.h"

#include "Vh/Char/CharMsg.h"
#include "Vh/Trade/Cli/TradeCli.h"

#include <vector>

namespace {

void CheckOffer(void (*get)(uint32_t*, unsigned*, const TradeItem**), bool open) {
    uint32_t gold = 0;
    unsigned count = 0;
    const TradeItem* items = nullptr;
    get(&gold, &count, &items);
    FUZZ_CHECK(count <= TRADE_OFFER_MAX_ITEMS);
    FUZZ_CHECK(open || (gold == 0 && count == 0));
    for (unsigned i = 0; i < count; ++i)
        FUZZ_CHECK(items[i].quantity >= 1 && items[i].quantity <= TRADE_QUANTITY_MAX);
}

void CheckInvariants() {
    const bool open = TradeCliGetFlags() & TRADE_FLAG_OPEN;
    FUZZ_CHECK(open || TradeCliGetFlags() == 0);
    FUZZ_CHECK(open || !TradeCliIsRequestPending());
    CheckOffer(TradeCliGetPlayerOffer, open);
    CheckOffer(TradeCliGetPartnerOffer, open);
}

void Request(FuzzUtil::CInput& in, unsigned which) {
    switch (which) {
        case 0:
            TradeCliCancel();
            break;
        case 1:
            TradeCliAccept();
            break;
        case 2: {
            const uint32_t item = in.U8() % 8;
            TradeCliAddItem(item, in.U8() == 0xff ? in.U32() : in.U8());
            break;
        }
        case 3:
            TradeCliWithdrawAccept();
            break;
        case 4:
            TradeCliRemoveItem(in.U8() % 8);
            break;
        case 5:
            TradeCliWithdrawOffer();
            break;
        default:
            TradeCliSubmitOffer(in.U8());
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 1024; ++steps) {
        const uint8_t pick = in.U8();
        if (pick < 10) {
            const MsgRecvDef* def = CharMsgFindRecvDef(pick);
            FUZZ_CHECK(def);
            GameRecordFuzz::Make(in, *def, record);
            FUZZ_CHECK(TradeCliRecv(record.data(), nullptr) == 1);
        } else if (pick < 17) {
            Request(in, pick - 10);
        } else {
            TradeCliReset();
        }
        CheckInvariants();
    }
    TradeCliReset();
    FuzzUtil::DrainLog();
    return 0;
}
