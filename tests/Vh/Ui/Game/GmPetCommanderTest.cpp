// The pet commander on the frame harness with a recording host: the pet
// records, the current target, which agents are hostile and what the
// dialog sends to the character client.
#include "Vh/Ui/Game/GmPetCommander.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The expected message strings below spell these ids out as 40 and 50, so they must change
// together.
constexpr uint32_t kPet = 40;
constexpr uint32_t kFoe = 50;
constexpr uint32_t kFriend = 51;

// What the fake host answers from and writes to. The target is the player's current one, while
// recordTarget is the one reported in the pet's record; the two are set independently.
struct PcWorld {
    std::map<uint32_t, uint32_t> pets;  // pet: AI mode
    uint32_t recordTarget = 0;
    uint32_t target = 0;
    std::vector<std::string> sent;
};
// The host's entries are lambdas without captures, so they reach the world through this static and
// not through the fixture.
PcWorld& PcW() {
    static PcWorld world;
    return world;
}

// The entries are matched by position: record lookup, set target, set mode, current target,
// hostility test and a last one that does nothing here. The setters only log and never change the
// record, so a test must play the server's part itself.
const GmPetCommanderHost kPcHost = {
    [](uint32_t pet, CharPetData* out) {
        const auto it = PcW().pets.find(pet);
        if (it == PcW().pets.end())
            return false;
        *out = CharPetData{pet, 1, u"", 0, 0, it->second, PcW().recordTarget};
        return true;
    },
    [](uint32_t pet, uint32_t target) {
        PcW().sent.push_back("target " + std::to_string(pet) + " " + std::to_string(target));
    },
    [](uint32_t pet, uint32_t mode) {
        PcW().sent.push_back("mode " + std::to_string(pet) + " " + std::to_string(mode));
    },
    [] { return PcW().target; },
    [](uint32_t agent) { return agent == kFoe; },
    [](FrameId, uint32_t) {},
};

// Each test starts with a fresh world in which pet 40 is in mode 1, the mode that releasing a lock
// is expected to bring back.
class GmPetCommander : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        PcW() = PcWorld{};
        PcW().pets[kPet] = 1;
        GmPetCommanderSetHost(&kPcHost);
    }
    void TearDown() override {
        Run([this] {
            // A test may have ended with the dialog already closed, hence the validity check. The
            // destroy comes before the host is taken away, so the dialog never outlives its host.
            if (dialog && FrameIsValid(dialog))
                FrameDestroy(dialog);
        });
        GmPetCommanderSetHost(nullptr);
        CFrameHarness::TearDown();
    }
    // The pet id travels as the creation parameter. The returned frame may already be invalid, as
    // happens for a pet without a record.
    FrameId Open(uint32_t pet) {
        Run([&] { dialog = FrameCreate(FrameRootId(), 0, 50, GmPetCommanderProc, pet, nullptr); });
        Settle();
        return dialog;
    }
    // The button's child id is the AI mode it stands for: 0 is aggressive, 1 and 2 are the others.
    // The message goes straight to the button.
    void Press(uint32_t mode) {
        Run([&] { FrameSendMsg(FrameGetChild(dialog, mode), FRAME_MSG_EX, 0, 0); });
    }
    // Hands over the log and leaves it empty, so each check sees only what was sent since the last
    // call.
    std::vector<std::string> Sent() {
        return std::exchange(PcW().sent, {});
    }
    // Broadcasts first and then reads the button, so that the answer reflects the world the test
    // has just set up.
    bool AggressiveEnabled() {
        bool enabled = false;
        Run([&] {
            FrameBroadcastMsg(FRAME_MSG_GAME + 0x20, 0, 0);
            enabled = FrameIsEnabled(FrameGetChild(dialog, 0));
        });
        return enabled;
    }
    FrameId dialog = 0;
};

TEST_F(GmPetCommander, AggressiveLocksOnTheTargetAndAgainReleasesKeepingTheMode) {
    Open(kPet);
    PcW().target = kFoe;
    Press(0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"target 40 50", "mode 40 0"}));
    // The server's answer while locked changes nothing of the kept mode.
    Run([] { FrameBroadcastWords(GM_PET_COMMANDER_UI_MODE, {kPet, 0}); });
    // The target is still the foe, yet this press releases instead of locking again. The record
    // never showed a lock, as recordTarget is still 0. The mode sent is 1, the one from before the
    // lock, and not the 0 just broadcast.
    Press(0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"target 40 0", "mode 40 1"}));
    // Without a target the aggressive button releases too.
    PcW().target = 0;
    Press(0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"target 40 0", "mode 40 1"}));
    // Modes 1 and 2 clear any lock.
    for (uint32_t mode : {1u, 2u}) {
        // Locks again for each mode, since the previous round ended with the lock cleared. The
        // messages of the lock itself are then thrown away.
        PcW().target = kFoe;
        Press(0);
        Sent();
        Press(mode);
        EXPECT_EQ(Sent(),
                  (std::vector<std::string>{"target 40 0", "mode 40 " + std::to_string(mode)}));
    }
}

TEST_F(GmPetCommander, TheAggressiveButtonWantsARecordAndAHostileOrHeldTarget) {
    Open(kPet);
    // The order of the rows matters. The last one removes the record for good, and its expected
    // tip is the one left by the row before it.
    const struct {
        uint32_t target, recordTarget;
        bool record, enabled;
        uint32_t tip;
    } cases[] = {
        {0, 0, true, false, GM_PET_COMMANDER_TIP_NO_TARGET},
        {kFriend, 0, true, false, GM_PET_COMMANDER_TIP_NO_TARGET},
        {kFoe, 0, true, true, GM_PET_COMMANDER_TIP_HOSTILE},
        {0, kFoe, true, true, GM_PET_COMMANDER_TIP_LOCKED},
        {kFoe, 0, false, false, GM_PET_COMMANDER_TIP_LOCKED},  // the tip stays as it was
    };
    for (const auto& c : cases) {
        PcW().target = c.target;
        PcW().recordTarget = c.recordTarget;
        if (!c.record)
            PcW().pets.erase(kPet);
        // Has to run before the tip is read, because the broadcast inside it is what makes the
        // dialog look at the changed world.
        EXPECT_EQ(AggressiveEnabled(), c.enabled) << c.target << " " << c.recordTarget;
        uint32_t tip = 0;
        Run([&] { tip = GmPetCommanderButtonTip(FrameGetChild(dialog, 0)); });
        EXPECT_EQ(tip, c.tip) << c.target << " " << c.recordTarget;
    }
    // The tips of the other two buttons depend only on their mode; they are read here with the
    // pet's record already gone.
    uint32_t tips[2] = {};
    Run([&] {
        tips[0] = GmPetCommanderButtonTip(FrameGetChild(dialog, 1));
        tips[1] = GmPetCommanderButtonTip(FrameGetChild(dialog, 2));
    });
    EXPECT_EQ(tips[0], GM_PET_COMMANDER_TIP_MODE[1]);
    EXPECT_EQ(tips[1], GM_PET_COMMANDER_TIP_MODE[2]);
}

TEST_F(GmPetCommander, ThePetsRemovalOrAMissingRecordClosesTheDialog) {
    // The title's number question carries the pet as its value: ids only.
    CBroadcastRecorder ui;
    // The recorder is created before the dialog so that it catches the broadcasts of the opening,
    // which must come in this order: the number question, then the opened message.
    Open(kPet);
    EXPECT_EQ(ui.TakeIds(),
              (std::vector<uint32_t>{GM_PET_COMMANDER_UI_NUMBER, GM_PET_COMMANDER_UI_OPENED}));
    // The view's question "is this pet's dialog open?" and another pet's end.
    Run([&] {
        // The pair is question and answer in one: the first word names the pet, and the dialog
        // with that pet sets the second to 1.
        uint32_t query[2] = {kPet, 0};
        FrameBroadcastMsg(FRAME_MSG_GAME + GM_PET_COMMANDER_UI_QUERY,
                          reinterpret_cast<uintptr_t>(query), 0);
        EXPECT_EQ(query[1], 1u);
        // Pet 41 isn't the one shown, so its removal must leave the dialog open.
        FrameBroadcastMsg(FRAME_MSG_GAME + GM_PET_COMMANDER_UI_REMOVED, kPet + 1, 0);
        EXPECT_TRUE(FrameIsValid(dialog));
        FrameBroadcastMsg(FRAME_MSG_GAME + GM_PET_COMMANDER_UI_REMOVED, kPet, 0);
        // Checked within the same Run, so the dialog must be gone by the time the broadcast
        // returns.
        EXPECT_FALSE(FrameIsValid(dialog));
    });
    // The pet went before its dialog opened: one debug line, no dialog.
    CLogCapture log;
    // Pet 42 isn't in the world, so the host's lookup returns false. The log capture has to exist
    // before this call to see the line.
    Open(kPet + 2);
    Run([&] { EXPECT_FALSE(FrameIsValid(dialog)); });
    unsigned lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"Pet commander: pet 42 has no record") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
}

// The game view gives the dialog no size of its own (its row is not
// resizable): the dialog answers one that holds its buttons.
TEST_F(GmPetCommander, TheDialogSizesItselfToHoldItsButtons) {
    Open(kPet);
    Run([&] {
        // With nothing offered, the size can only come from the dialog's own content.
        const float available[2] = {0, 0};
        float size[2] = {};
        FrameCalcSize(dialog, available, size);
        ASSERT_GT(size[0], 0.0f);
        ASSERT_GT(size[1], 0.0f);
        const float at[2] = {10, 10};
        // Gives the dialog exactly the size it asked for and lays it out at once, so the
        // rectangles read below belong to that size.
        FrameSetRect(dialog, at, size);
        FrameLayoutPass();
        float frame[4] = {}, panel[4] = {}, clip[4] = {};
        FrameGetRects(dialog, frame, panel, clip);
        // The rectangles are left, top, right, bottom. Each button's client area must have a
        // positive width and height and lie within the dialog's panel on all four sides; touching
        // the edge is allowed.
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode) {
            float rect[4] = {}, client[4] = {};
            FrameGetRects(FrameGetChild(dialog, mode), rect, client, clip);
            EXPECT_TRUE(client[2] > client[0] && client[3] > client[1] && client[0] >= panel[0] &&
                        client[2] <= panel[2] && client[1] >= panel[1] && client[3] <= panel[3])
                << "button " << mode;
        }
    });
}

}  // namespace
