// The bundle indicator on the controls' harness with the character and item
// clients on a scripted connection: the controlled character picks a bundle
// up and drops it (the button fades in and out, enabled only while shown),
// other agents' bundles are ignored, a click on the button asks the server to
// drop the bundle.
#include "Vh/Ui/Game/GmBundle.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kBundleItem = 100;

class GmBundle : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        InWorld([this] {
            // A bundle: an item of the held kind.
            m_world->Send({350, {kBundleItem, 7100u, CHAR_ITEM_TYPE_HELD, 0u, 0u, 0u, 0u, 0u, 0u}});
            m_world->Send({352, {kBundleItem, 0u, 1u, std::u16string(), 0u}});
        });
    }
    // The server changes what the character holds in its hands.
    void Hold(uint32_t agent, uint32_t item) {
        InWorld([&] { m_world->Send({111, {agent, 0u, item}}); });
    }
    struct Button {
        bool enabled;
        float opacity;
    };
    Button State() {
        Button b{};
        InWorld([&] {
            const FrameId button = FrameGetChild(m_bundle, GM_BUNDLE_BUTTON);
            b = {FrameIsEnabled(button), FrameGetOpacity(button)};
        });
        return b;
    }
    void Open() {
        m_bundle = Make(0, 0, 11, GmBundleProc, 0, 120, 32, u"Bundle");
        Tick(16);
    }
    // Time passes in frame-sized steps (a frame's step is capped).
    void Wait(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += 16)
            Tick(16);
    }
    FrameId m_bundle = 0;
};

TEST_F(GmBundle, PickedUpAndDroppedFadesInAndStraightOutAgain) {
    Open();
    EXPECT_FALSE(State().enabled) << "no bundle";
    EXPECT_EQ(State().opacity, 0.0f) << "fully transparent";

    Hold(kPlayerAgent, kBundleItem);
    EXPECT_TRUE(State().enabled);
    Wait(200);
    EXPECT_EQ(State().opacity, 1.0f) << "faded in";
    Hold(kPlayerAgent, 0);
    EXPECT_FALSE(State().enabled);
    Wait(200);
    EXPECT_EQ(State().opacity, 0.0f) << "faded out";

    // Dropped again 50 ms after the pick-up: out again from part way.
    Hold(kPlayerAgent, kBundleItem);
    Wait(48);
    const float partWay = State().opacity;
    EXPECT_GT(partWay, 0.0f);
    EXPECT_LT(partWay, 1.0f);
    Hold(kPlayerAgent, 0);
    EXPECT_FALSE(State().enabled);
    Wait(200);
    EXPECT_EQ(State().opacity, 0.0f);
}

TEST_F(GmBundle, OnlyTheControlledCharactersBundleCounts) {
    InWorld([this] { m_world->CreateChar(6, CHAR_CLASS_PLAYER_BASE + 8); });
    Hold(kPlayerAgent, kBundleItem);  // held before the indicator exists
    Open();
    Wait(200);
    EXPECT_TRUE(State().enabled) << "read at creation";
    EXPECT_EQ(State().opacity, 1.0f);
    Hold(6, kBundleItem);
    Hold(6, 0);
    Wait(200);
    EXPECT_TRUE(State().enabled) << "another character's bundle changes nothing";
    EXPECT_EQ(State().opacity, 1.0f);
}

TEST_F(GmBundle, AClickAsksToDropTheBundle) {
    Open();
    Hold(kPlayerAgent, kBundleItem);
    Wait(200);
    SentText();
    // What a click does: the framed button's own button pressed.
    InWorld([&] { CtlBtnPress(FrameGetChild(FrameGetChild(m_bundle, GM_BUNDLE_BUTTON), 0)); });
    Tick(16);
    const std::vector<std::string> sent = SentText();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind("msg 46", 0), 0u) << sent[0];

    Hold(kPlayerAgent, 0);
    SentText();
    InWorld([&] { CtlBtnPress(FrameGetChild(FrameGetChild(m_bundle, GM_BUNDLE_BUTTON), 0)); });
    EXPECT_TRUE(SentText().empty()) << "nothing to drop: the button is disabled";
}

}  // namespace
