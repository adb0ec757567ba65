// Test helper: one step of character creation on the frame harness, made
// directly under a recording parent with a creation context the test owns.
// The context's host records the profession requests and broadcasts its
// changes; a pre-game stub records the camera framings it is sent, the
// creation model's appearance words, items and shown flags, and answers the
// model's extent; the parent records the notifications of its children and
// answers whether the root waits to play; the items worn per equip slot are
// the test's. The creation art
// (cards, step cells) is in a test archive, one flat colour per cell.
#pragma once

#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

class CCrStepHarness : public CFrameHarness {
protected:
    struct Notified {
        uint32_t childCode;
        uint32_t notifyId;
        bool operator==(const Notified&) const = default;
    };

    void SetUp() override {
        CFrameHarness::SetUp();
        Self() = this;
        CrContextSetHost(&kHost);
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        UiCtlArtWrite(m_archive.get());
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-cr-steps/Prefs.ini");
            PrefStartup();
            m_parent = FrameCreate(FrameRootId(), FRAME_STYLE_FILL_PARENT, 1, ParentProc, 0,
                                   u"CreateRoot");
            m_pregame = FrameCreate(m_parent, 0, 30, PregameProc, 0, u"Pregame");
            m_context = std::make_unique<CrContext>();
            m_context->Init(m_pregame);
            m_context->SetPvp(false);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_parent);
            m_context.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        m_archive.reset();
        CrContextSetHost(nullptr);
        Self() = nullptr;
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }

    // The step under test, filling the window.
    FrameId Make(FrameProcFn proc, uint32_t code, const char16_t* name) {
        Run([&] {
            m_step = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, code, proc,
                                 reinterpret_cast<uintptr_t>(m_context.get()), name);
        });
        Tick(16);
        return m_step;
    }
    FrameId Child(FrameId frame, uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(frame, code); });
        return child;
    }
    // The cards of a carousel, and its selected one.
    uint32_t Cards(FrameId carousel) {
        uint32_t count = 0;
        CardSelectCardState state{};
        Run([&] {
            while (UiCardSelectGetCardState(carousel, count, &state))
                ++count;
        });
        return count;
    }
    int32_t Selected(FrameId carousel) {
        int32_t index = -2;
        Run([&] {
            FrameSendMsg(carousel, CARDSELECT_MSG_GET_SELECTED, 0,
                         reinterpret_cast<uintptr_t>(&index));
        });
        return index;
    }
    // Lets the cards fade in, then moves onto a card's centre.
    void MoveOntoCard(FrameId carousel, uint32_t index) {
        for (int i = 0; i < 30; ++i)
            Tick(50);
        float at[2] = {0, 0};
        Run([&] { EXPECT_TRUE(UiCardSelectProjectCard(carousel, index, at)); });
        Move(int32_t((at[0] + 1) / 2 * 1024), int32_t(768 - (at[1] + 1) / 2 * 768));
        Tick(50);
    }
    void ClickCard(FrameId carousel, uint32_t index) {
        MoveOntoCard(carousel, index);
        Down();
        Up();
        Tick(50);
    }
    // The second press of a double click.
    void DoubleClickCard(FrameId carousel, uint32_t index) {
        ClickCard(carousel, index);
        Queue({OS_MSG_MOUSE_DOWN, MouseX(), MouseY(), OS_MOUSE_LEFT, 1, nullptr});
        Up();
        Tick(50);
    }
    // Clicks the centre of a placed frame.
    void ClickFrame(FrameId frame, uint32_t button = OS_MOUSE_LEFT) {
        MoveOntoFrame(frame);
        Down(button);
        Up(button);
        Tick(16);
    }
    void MoveOntoFrame(FrameId frame) {
        float rect[4] = {}, client[4] = {}, clip[4] = {};
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            FrameLayoutPass();
            FrameGetRects(frame, rect, client, clip);
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        const float x = (rect[0] + rect[2]) / 2, y = (rect[1] + rect[3]) / 2;
        Move(int32_t(x * float(width) / extent[0]),
             int32_t(float(height) - y * float(height) / extent[1]));
        Tick(16);
    }
    // The server's answer to a profession request, then time past the
    // requests' pacing (the harness's ticks leave the context's clock).
    void ServerProfession(uint32_t profession) {
        Run([&] {
            m_context->ProfessionFromServer(profession);
            TimeAdvance(100);
        });
        Tick(100);
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    CPrefFakeHost m_prefHost;
    std::unique_ptr<CrContext> m_context;
    FrameId m_parent = 0, m_pregame = 0, m_step = 0;
    std::vector<Notified> m_notified;
    std::vector<uint32_t> m_framings;
    std::vector<std::pair<uint32_t, uint32_t>> m_professionsSent;  // {chapter, profession}
    // The creation model as the scene was told: appearance words, {item,
    // equip slot} pairs and shown flags in order; the extent it answers.
    std::vector<uint32_t> m_sceneLooks;
    std::vector<std::pair<uint32_t, uint32_t>> m_sceneItems;
    std::vector<uint32_t> m_sceneShown;
    float m_sceneExtent[2] = {-0.5f, 0.5f};
    uint32_t m_playing = 0;                        // the root's answer to "waiting to play"
    uint32_t m_equipped[CR_EQUIPMENT_SLOTS] = {};  // the item worn per equip slot

private:
    static CCrStepHarness*& Self() {
        static CCrStepHarness* s_self = nullptr;
        return s_self;
    }
    static uint32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId == FRAME_MSG_NOTIFY && Self()) {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId >= FRAME_NOTIFY_EX)
                Self()->m_notified.push_back({notify->childCode, notify->notifyId});
        }
        if (hdr->msgId == CHAR_CREATE_MSG_QUERY_PLAYING && Self() && p1) {
            *reinterpret_cast<uint32_t*>(p1) = Self()->m_playing;
            return 0;
        }
        return FrameDefProc(hdr, p1, p2);
    }
    static uint32_t PregameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
        if (hdr->msgId == PREGAME_MSG_SET_CAMERA_MODE && Self()) {
            Self()->m_framings.push_back(uint32_t(p1));
            return 0;
        }
        if (!Self())
            return FrameDefProc(hdr, p1, p2);
        switch (hdr->msgId) {
            case PREGAME_MSG_GET_CREATE_EXTENT:
                if (p2)
                    std::memcpy(reinterpret_cast<float*>(p2), Self()->m_sceneExtent,
                                sizeof(Self()->m_sceneExtent));
                return 0;
            case PREGAME_MSG_SET_CREATE_APPEARANCE:
                Self()->m_sceneLooks.push_back(uint32_t(p1));
                return 0;
            case PREGAME_MSG_SET_CREATE_ITEM:
                if (p1) {
                    const auto* words = reinterpret_cast<const uint32_t*>(p1);
                    Self()->m_sceneItems.emplace_back(words[0], words[1]);
                }
                return 0;
            case PREGAME_MSG_FOCUS_CREATE:
                Self()->m_sceneShown.push_back(uint32_t(p1));
                return 0;
            default:
                break;
        }
        return FrameDefProc(hdr, p1, p2);
    }
    static void SendProfession(uint32_t chapter, uint32_t profession) {
        if (Self())
            Self()->m_professionsSent.emplace_back(chapter, profession);
    }
    static void SendDye(uint32_t, uint32_t) {}
    static void Broadcast(uint32_t msgId, uintptr_t param) {
        FrameBroadcastMsg(msgId, param, 0);
    }
    static void Music(int32_t, int32_t) {}
    static uint32_t EquipSlot(uint32_t) {
        return CR_EQUIP_SLOT_NONE;
    }
    static uint32_t Equipped(uint32_t equipSlot) {
        return Self() && equipSlot < CR_EQUIPMENT_SLOTS ? Self()->m_equipped[equipSlot] : 0;
    }
    static constexpr CrContextHost kHost = {SendProfession, SendDye,   Broadcast,
                                            Music,          EquipSlot, Equipped};
};
