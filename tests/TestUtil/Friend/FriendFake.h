// A friend client for the game state modules' tests: the ignored names are
// the test's setting, and every question asked is kept.
#pragma once

#include "Vh/Friend/FriendCli.h"

#include <set>
#include <string>
#include <vector>

class CFriendFake {
public:
    CFriendFake() {
        m_services.user = this;
        m_services.isIgnored = [](void* u, const char16_t* name) {
            auto* self = static_cast<CFriendFake*>(u);
            self->asked.push_back(name);
            return self->ignored.count(name) != 0;
        };
        FriendCliSetServices(&m_services);
    }
    ~CFriendFake() {
        FriendCliSetServices(nullptr);
    }
    CFriendFake(const CFriendFake&) = delete;
    CFriendFake& operator=(const CFriendFake&) = delete;

    std::set<std::u16string> ignored;
    std::vector<std::u16string> asked;

private:
    FriendCliServices m_services{};
};
