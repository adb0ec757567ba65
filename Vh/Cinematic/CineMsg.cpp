// The cinematic messages' receive stubs. See Vh/Cinematic/Cinematic.h.
#include "Vh/Char/CharMsg.h"
#include "Vh/Cinematic/Cinematic.h"

namespace {

// Fills the eight message slots 254 to 261 with one shared stub, which hands the record to the
// cinematic client and always returns 1.
constexpr uint32_t CINE_MSG_FIRST = 254;
constexpr uint32_t CINE_MSG_LAST = 261;

uint32_t CineMsgStub(const void* record, void*) {
    CharMsgForward(CHAR_MSG_CLIENT_CINEMATIC, record);
    return 1;
}

}  // namespace

void CineMsgInstall() {
    for (uint32_t id = CINE_MSG_FIRST; id <= CINE_MSG_LAST; ++id)
        CharMsgSetRecvHandler(id, CineMsgStub);
}
