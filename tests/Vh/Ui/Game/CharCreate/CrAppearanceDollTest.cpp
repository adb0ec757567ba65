// The creation model's dresser on the step harness: the pre-game stub
// records what the scene is told (appearance, items per equip slot, shown),
// the items are the item client's (fed as the server sends them), their
// files are in a test archive the test adds to between frames, and the
// download API's seam records the requests.
#include "Vh/Ui/Game/CharCreate/CrAppearanceDoll.h"

#include "Engine/Gr/GrTexture.h"
#include "Vh/Download/Download.h"
#include "tests/TestUtil/Ui/CrStepHarness.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

std::vector<uint32_t>* s_crDollRequested = nullptr;

class CrAppearanceDoll : public CCrStepHarness {
protected:
    void SetUp() override {
        CCrStepHarness::SetUp();
        s_crDollRequested = &m_requested;
        Run([&] {
            DownloadSetRequestProc([](unsigned count, const uint32_t* ids, uint32_t, uint32_t) {
                if (s_crDollRequested)
                    s_crDollRequested->insert(s_crDollRequested->end(), ids, ids + count);
            });
            m_feed = std::make_unique<CGmItemFeed>();
        });
    }
    void TearDown() override {
        Run([&] {
            if (m_step)
                FrameDestroy(m_step);
            m_feed.reset();
            DownloadSetRequestProc(nullptr);
        });
        s_crDollRequested = nullptr;
        CCrStepHarness::TearDown();
    }
    // An item worn in an equip slot whose one model file is `file` (put in
    // the archive when `present`).
    void Wear(uint32_t equipSlot, uint32_t item, uint32_t file, bool present) {
        if (present)
            PutFile(file);
        Run([&] {
            m_feed->Add(item, file, 0, 0, 1, u"item");
            m_equipped[equipSlot] = item;
        });
    }
    void PutFile(uint32_t file) {
        m_archive->Put(file, 0, {1, 2, 3, 4});
    }
    void MakeDoll(uint32_t state) {
        Run([&] { m_context->SetState(state); });
        Make(CrAppearanceDollProc, 4, u"Doll");
    }
    // What the scene's model wears now, per equip slot.
    std::map<uint32_t, uint32_t> Worn() const {
        std::map<uint32_t, uint32_t> worn;
        for (const auto& [item, slot] : m_sceneItems)
            worn[slot] = item;
        return worn;
    }
    uint32_t Pending() {
        uint32_t bits = 0;
        Run([&] {
            FrameSendMsg(m_step, CR_DOLL_MSG_GET_PENDING, 0, reinterpret_cast<uintptr_t>(&bits));
        });
        return bits;
    }
    uint32_t Icons() {
        uint32_t bits = 0;
        Run([&] {
            FrameSendMsg(FrameGetChild(m_step, CR_DOLL_CHILD_DOWNLOAD), CR_DOWNLOAD_MSG_GET_ICONS,
                         0, reinterpret_cast<uintptr_t>(&bits));
        });
        return bits;
    }
    void SlotChanged(uint32_t creationSlot) {
        Run([&] { FrameBroadcastMsg(CR_MSG_SLOT_ITEM_CHANGED, creationSlot, 0); });
        Tick(16);
    }

    std::unique_ptr<CGmItemFeed> m_feed;
    std::vector<uint32_t> m_requested;
};

constexpr uint32_t kWeapon = 0, kOffHand = 1, kChest = 2, kHead = 4;
constexpr uint32_t kCreationHead = 0, kCreationChest = 1;

// Weapons only in the body state; the head item only there with the
// show-head option; an item the item client does not know stays off.
TEST_F(CrAppearanceDoll, WhatTheModelWearsByState) {
    Wear(kWeapon, 501, 0x7001, true);
    Wear(kOffHand, 502, 0x7002, true);
    Wear(kChest, 503, 0x7003, true);
    Wear(kHead, 504, 0x7004, true);
    Run([&] { m_equipped[3] = 999; });  // never described by the server
    struct Case {
        uint32_t state;
        bool showHead;
        std::map<uint32_t, uint32_t> worn;
    };
    const Case cases[] = {
        {CREATE_STATE_APPEARANCE, true, {{0, 0}, {1, 0}, {2, 503}, {3, 0}, {4, 0}}},
        {CREATE_STATE_NAME, true, {{0, 0}, {1, 0}, {2, 503}, {3, 0}, {4, 0}}},
        {CREATE_STATE_BODY, false, {{0, 501}, {1, 502}, {2, 503}, {3, 0}, {4, 0}}},
        {CREATE_STATE_BODY, true, {{0, 501}, {1, 502}, {2, 503}, {3, 0}, {4, 504}}},
    };
    MakeDoll(CREATE_STATE_APPEARANCE);
    for (const Case& c : cases) {
        Run([&] {
            if (c.showHead)
                m_context->SetFlags(CR_FLAG_SHOW_HEAD);
            else
                m_context->ClearFlags(CR_FLAG_SHOW_HEAD);
            m_context->SetState(CREATE_STATE_SEX);
            m_sceneItems.clear();
            m_context->SetState(c.state);
        });
        Tick(16);
        std::map<uint32_t, uint32_t> worn = Worn();
        worn.erase(5);
        worn.erase(6);
        EXPECT_EQ(worn, c.worn) << "state " << c.state << " show head " << c.showHead;
    }
    // The option alone puts the head item on in the body state.
    m_sceneItems.clear();
    Run([&] { m_context->ClearFlags(CR_FLAG_SHOW_HEAD); });
    Tick(16);
    EXPECT_EQ(Worn()[kHead], 0u);
    m_sceneItems.clear();
    Run([&] { m_context->SetFlags(CR_FLAG_SHOW_HEAD); });
    Tick(16);
    EXPECT_EQ(Worn()[kHead], 504u);
    EXPECT_EQ(Pending(), 0u);
}

// An item without its file: the slot stays empty, the file is asked for
// once and the slot's icon shows; the item goes on at the first frame after
// the file arrived and the icon leaves. The model's look and its shown flag
// reach the scene too.
TEST_F(CrAppearanceDoll, AnItemWaitsForItsFiles) {
    Wear(kChest, 601, 0x7101, false);
    Wear(kHead, 602, 0x7102, false);
    MakeDoll(CREATE_STATE_BODY);
    Run([&] { m_context->SetFlags(CR_FLAG_SHOW_HEAD); });
    Tick(16);
    EXPECT_EQ(Worn()[kChest], 0u);
    EXPECT_EQ(Pending(), (1u << kChest) | (1u << kHead));
    EXPECT_EQ(Icons(), (1u << kChest) | (1u << kHead));
    for (int i = 0; i < 10; ++i)
        Tick(16);
    EXPECT_EQ(Worn()[kChest], 0u) << "nothing arrived";
    std::sort(m_requested.begin(), m_requested.end());
    EXPECT_EQ(m_requested, (std::vector<uint32_t>{0x7101, 0x7102})) << "each file asked once";

    PutFile(0x7101);
    Tick(16);
    EXPECT_EQ(Worn()[kChest], 601u) << "on at the first frame after the file";
    EXPECT_EQ(Worn()[kHead], 0u);
    EXPECT_EQ(Pending(), 1u << kHead);
    EXPECT_EQ(Icons(), 1u << kHead) << "the chest's icon left";

    // The item leaves while its file is missing: the wait ends with it.
    Run([&] { m_equipped[kHead] = 0; });
    Tick(16);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(Icons(), 0u);

    ASSERT_FALSE(m_sceneLooks.empty());
    uint32_t look = 0;
    Run([&] { look = m_context->GetAppearance(); });
    EXPECT_EQ(m_sceneLooks.back(), look);
    // A hide before any show tells the scene nothing (the root hides the
    // dresser at once in the first states).
    Run([&] { FrameShow(m_step, false); });
    Run([&] { FrameShow(m_step, true); });
    Run([&] { FrameShow(m_step, false); });
    EXPECT_EQ(m_sceneShown, (std::vector<uint32_t>{1, 0}));
}

// While the root waits to play the created character neither an arriving
// file nor a new item changes the model.
TEST_F(CrAppearanceDoll, NothingChangesWhileWaitingToPlay) {
    Wear(kChest, 701, 0x7201, false);
    MakeDoll(CREATE_STATE_NAME);
    ASSERT_EQ(Pending(), 1u << kChest);
    Run([&] {
        m_playing = 1;
        m_sceneItems.clear();
    });
    PutFile(0x7201);
    Tick(16);
    Wear(kHead, 702, 0x7202, true);
    SlotChanged(kCreationHead);
    SlotChanged(kCreationChest);
    EXPECT_TRUE(m_sceneItems.empty());
    Run([&] { m_playing = 0; });
    Tick(16);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(Worn()[kChest], 701u);
}

// Before the appearance state the model is not shown: nothing is sent to
// it; the appearance state brings it up to date.
TEST_F(CrAppearanceDoll, TheFirstStatesLeaveTheModelAlone) {
    Wear(kChest, 801, 0x7301, true);
    MakeDoll(CREATE_STATE_CHAPTER);
    Run([&] {
        m_context->SetState(CREATE_STATE_PROFESSION);
        m_context->SetState(CREATE_STATE_SEX);
        m_context->SetSex(1 - m_context->GetSex());
    });
    Tick(16);
    EXPECT_TRUE(m_sceneLooks.empty());
    EXPECT_TRUE(m_sceneItems.empty());
    Run([&] { m_context->SetState(CREATE_STATE_APPEARANCE); });
    Tick(16);
    uint32_t look = 0;
    Run([&] { look = m_context->GetAppearance(); });
    EXPECT_EQ(m_sceneLooks, std::vector<uint32_t>{look});
    EXPECT_EQ(Worn()[kChest], 801u);
}

// The texture modification budget is lifted while the dresser lives.
TEST_F(CrAppearanceDoll, LiftsTheTextureBudgetWhileItLives) {
    bool before = false, during = true, after = false;
    Run([&] { before = GrTextureIsThrottled(); });
    MakeDoll(CREATE_STATE_APPEARANCE);
    Run([&] {
        during = GrTextureIsThrottled();
        FrameDestroy(m_step);
        m_step = 0;
        after = GrTextureIsThrottled();
    });
    EXPECT_TRUE(before);
    EXPECT_FALSE(during);
    EXPECT_TRUE(after);
}

}  // namespace
