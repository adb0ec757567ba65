// The quest windows' test world: the character client's world on the frame
// harness's game thread, with the quest tests' own look-ups.
#pragma once

#include "tests/TestUtil/Ui/GmCharWorldHarness.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Quest/QuestGroups.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQuestWorld : public CGmCharWorldHarness<> {
protected:
    CQuestWorld() : CGmCharWorldHarness(u"/nonexistent/vh-quest-world/Prefs.ini") {}
    // The ids of the client's messages since the last look.
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        InWorld([&] {
            for (const NetPeerMsg& msg : m_world->Sent())
                ids.push_back(msg.id);
        });
        return ids;
    }
    // A coded text of one string, as the server sends names and texts.
    static std::u16string Coded(uint32_t id) {
        return std::u16string(TextEncodeId(id));
    }
};

inline bool operator==(const QuestTag& a, const QuestTag& b) {
    return a.questType == b.questType && a.challengeCode == b.challengeCode;
}
