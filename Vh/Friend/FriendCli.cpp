// The friend client's answers. See Vh/Friend/FriendCli.h.
#include "Vh/Friend/FriendCli.h"

namespace {

// Routes the ignore question to installed procedures; the empty default keeps s_services non-null,
// so a query needs to test just the procedure.
const FriendCliServices s_none{};
const FriendCliServices* s_services = &s_none;

}  // namespace

void FriendCliSetServices(const FriendCliServices* services) {
    s_services = services ? services : &s_none;
}

bool FriendCliIsIgnored(const char16_t* plainName) {
    return plainName && s_services->isIgnored && s_services->isIgnored(s_services->user, plainName);
}
