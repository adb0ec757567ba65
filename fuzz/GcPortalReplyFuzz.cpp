// libFuzzer target: the web portal's reply handlers on any reply: the
// session reply and the login reply of a password login (its session text,
// user id and second-factor kind), the second-factor reply, the game
// accounts (rows and aliases) and the login token. Every reply ends its
// operation with exactly one notify whose record has the operation's size;
// a reply outside 2xx is never success; the aliases handed out are
// terminated within their buffers, no more than the portal keeps.
//
// Input: [handler u8][status u8][body...]: handler selects the reply
// handler (GC_PORTAL_FUZZ_...), status one of the HTTP statuses below.
#include "fuzz/FuzzUtil.h"

#include "Vh/Net/Cli/GcPortal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct Notice {
    uint32_t operation;
    uint32_t bytes;
    GcPortalErrors error;
    const GcPortalAlias* aliases;
    uint32_t count;
};
std::vector<Notice> s_notices;

void OnNotify(uint32_t operation, uint32_t bytes, const void* record, uintptr_t) {
    Notice notice{operation, bytes, {}, nullptr, 0};
    FUZZ_CHECK(bytes >= sizeof(GcPortalErrors));
    std::memcpy(&notice.error, record, sizeof(notice.error));
    if (operation == GC_PORTAL_OP_ACCOUNTS && bytes == sizeof(GcPortalAccounts)) {
        const auto* accounts = static_cast<const GcPortalAccounts*>(record);
        notice.aliases = accounts->aliases;
        notice.count = accounts->count;
    }
    s_notices.push_back(notice);
}

uint32_t RecordBytes(uint32_t operation) {
    switch (operation) {
        case GC_PORTAL_OP_SECOND_FACTOR:
            return sizeof(GcPortalSecondFactor);
        case GC_PORTAL_OP_TOKEN:
            return sizeof(GcPortalToken);
        case GC_PORTAL_OP_ACCOUNTS:
            return sizeof(GcPortalAccounts);
        default:
            return sizeof(GcPortalErrors);
    }
}

bool IsSuccess(const GcPortalErrors& error) {
    return !error.code && !error.server && !error.module && !error.line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t STATUSES[] = {200, 201, 204, 299, 300, 400, 403, 404, 500, 503};
    FuzzUtil::CInput in(data, size);
    const uint32_t handler = in.U8() % GC_PORTAL_FUZZ_HANDLERS;
    const uint32_t status = STATUSES[in.U8() % (sizeof(STATUSES) / sizeof(STATUSES[0]))];
    const std::vector<uint8_t> body = in.Rest();  // exactly the bytes: no terminator

    GcPortalSetNotify(OnNotify, 0);
    s_notices.clear();
    GcPortalFuzzReply(handler, status, body.data(), uint32_t(body.size()));
    FUZZ_CHECK(!GcPortalIsBusy());
    FUZZ_CHECK(s_notices.size() == 1);
    const Notice& notice = s_notices[0];
    FUZZ_CHECK(notice.bytes == RecordBytes(notice.operation));
    const bool good = status >= 200 && status < 300;
    if (!good)
        FUZZ_CHECK(notice.error.code != 0);
    switch (handler) {
        case GC_PORTAL_FUZZ_SESSION:
            // A usable session leads to the login request, which the web
            // layer of a fuzz program refuses.
            FUZZ_CHECK(notice.operation == GC_PORTAL_OP_LOGIN && !IsSuccess(notice.error));
            break;
        case GC_PORTAL_FUZZ_LOGIN:
            FUZZ_CHECK(notice.operation == GC_PORTAL_OP_LOGIN ||
                       (good && notice.operation == GC_PORTAL_OP_SECOND_FACTOR &&
                        IsSuccess(notice.error)));
            break;
        case GC_PORTAL_FUZZ_SECOND_FACTOR:
            FUZZ_CHECK(notice.operation == GC_PORTAL_OP_SECOND_FACTOR ||
                       (good && notice.operation == GC_PORTAL_OP_LOGIN && IsSuccess(notice.error)));
            break;
        case GC_PORTAL_FUZZ_ACCOUNTS: {
            FUZZ_CHECK(notice.operation == GC_PORTAL_OP_ACCOUNTS);
            FUZZ_CHECK(notice.count <= GC_PORTAL_ALIASES_MAX);
            uint32_t count = 0;
            const GcPortalAlias* kept = GcPortalGetAccounts(&count);
            if (IsSuccess(notice.error)) {
                FUZZ_CHECK(kept == notice.aliases && count == notice.count);
                for (uint32_t i = 0; i < count; ++i) {
                    const char16_t* text = kept[i].text;
                    const char16_t* end = text + GC_PORTAL_ALIAS_CHARS;
                    FUZZ_CHECK(std::find(text, end, u'\0') != end);
                }
            } else {
                FUZZ_CHECK(!notice.count && !count);
            }
            GcPortalFreeAccounts();
            break;
        }
        default:
            FUZZ_CHECK(notice.operation == GC_PORTAL_OP_TOKEN);
            break;
    }
    FuzzUtil::DrainLog();
    return 0;
}
