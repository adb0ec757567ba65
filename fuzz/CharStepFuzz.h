// The step loop of the character client's fuzz targets: an input is up to
// 512 steps of [pick u8][fields...]; a pick below the message count feeds
// that character message's record (GameRecordFuzz.h) through its stub, any
// other pick goes to the target's own step; the target's checks run after
// every step, and the world is reset after the input.
#pragma once

#include "fuzz/GameRecordFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"
#include "Vh/Char/Cli/CharCli.h"

#include <vector>

namespace CharStepFuzz {

template <class OtherStep, class Check>
void Run(PropContext* context, const uint8_t* data, size_t size, const uint32_t* ids, uint32_t idCount,
         OtherStep other, Check check) {
    PropContextSet(context);
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 512; ++steps) {
        const uint32_t pick = in.U8();
        if (pick < idCount) {
            const MsgRecvDef* def = CharMsgFindRecvDef(ids[pick]);
            FUZZ_CHECK(def);
            GameRecordFuzz::Make(in, *def, record);
            FUZZ_CHECK(CharMsgCharacterStub(record.data(), nullptr) == 1);
        } else {
            other(in, pick - idCount);
        }
        check();
    }
    CharCliContextReset();
    FuzzUtil::DrainLog();
    PropContextSet(nullptr);
}

}  // namespace CharStepFuzz
