// libFuzzer target: the character client's notices, titles and server
// values (the title tracks and names, notices, minimap drawings, content
// file requests, report records, the character blob and the sealed-deck
// start without loaded preferences, party member agents), with game resets
// in between. After every step the titles keep their rules: the tables stay
// within their limit, every name is empty or a valid coded text, and every
// title name formats with its rank.
//
// Input: steps of [pick u8][fields...], the fields as GameRecordFuzz.h reads
// them; the pick past the messages is a game reset.
#include "fuzz/CharFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharNotice.h"

#include <vector>

namespace {

const uint32_t s_ids[] = {52,  69,  70,  71,  78,  106, 107, 108, 112, 124, 125, 145, 146,
                          150, 151, 152, 181, 223, 234, 235, 236, 237, 243, 245, 246, 252};
constexpr uint32_t IDS = sizeof(s_ids) / sizeof(s_ids[0]);

uint32_t s_requested;
void CountRequest(unsigned count, const uint32_t*, uint32_t) {
    s_requested += count;
}

PropContext* Setup() {
    PropContext* context = CharFuzz::CreateRunContext();
    PropContextSet(context);
    CharCliInstall();
    CharCliSetFileRequestProc(CountRequest);
    PropContextSet(nullptr);
    return context;
}

void CheckName(const char16_t* name) {
    FUZZ_CHECK(name && (!name[0] || TextValidateCoded(name)));
}

void CheckTitles() {
    const uint32_t count = CharCliTitleCount();
    FUZZ_CHECK(count <= CHAR_TITLE_INDEX_LIMIT);
    for (uint32_t i = 0; i < count; ++i) {
        CheckName(CharCliTitleGetName(i));
        CheckName(CharCliTitleGetName2(i));
    }
    uint32_t index = 0, found = 0;
    while (CharCliTitleEnum(&index) != CHAR_TITLE_NONE)
        FUZZ_CHECK(++found <= count);
    const uint32_t names = CharCliTitleNameCount();
    FUZZ_CHECK(names <= CHAR_TITLE_INDEX_LIMIT);
    for (uint32_t i = 0; i < names; ++i) {
        CheckName(CharCliTitleNameGet(i).name);
        CheckName(CharCliTitleNameFormat(i, i & 1, true));
    }
    FUZZ_CHECK(s_requested <= CHAR_REQUESTED_FILE_LIMIT);
    TextRecycleScratch();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* const s_context = Setup();
    CharFuzz::Run(
        s_context, data, size, s_ids, IDS,
        [](FuzzUtil::CInput&, uint32_t) {
            CharCliReset();
            s_requested = 0;
        },
        CheckTitles);
    s_requested = 0;
    return 0;
}
