// The HUD's notice queues on the frame harness: a stand-in HUD frame on the
// root holding real frame queues under the game view's child codes and
// names, the test font, string files of plain texts, a recording sound
// system and a broadcast recorder. Items are enqueued as the game view does
// (UiFrameQueueEnqueue) or reach the queues by the game UI messages.
#pragma once

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/UiFrameQueue.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CGmNoticeFixture : public CFrameHarness {
protected:
    // Texts the cases show: id → plain text.
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        Run([this] {
            m_sounds = std::make_unique<CSndCallLog>();
            m_broadcasts = std::make_unique<CBroadcastRecorder>();
            m_hud = FrameCreate(0, 0, 77, FrameDefProc, 0, u"Hud");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_hud, offset, size);
        });
    }
    void TearDown() override {
        Run([this] {
            if (FrameIsValid(m_hud))
                FrameDestroy(m_hud);
            m_broadcasts.reset();
            m_sounds.reset();
        });
        CFrameHarness::TearDown();
    }

    // The plain texts by id (replaces the earlier ones).
    void Strings(const std::map<uint32_t, std::u16string>& strings) {
        StringFiles().PutStrings(strings);
    }

    // A frame queue child of the HUD.
    FrameId NoticeQueue(uint32_t code, uint32_t priority, bool own, const char16_t* name) {
        FrameId queue = 0;
        Run([&] {
            const UiFrameQueueCreate create = {priority, own ? 1u : 0u};
            queue = FrameCreate(m_hud, 0, code, UiFrameQueueProc,
                                reinterpret_cast<uintptr_t>(&create), name);
            // The area a form would give it: the middle of the screen.
            const float offset[2] = {212, 184}, size[2] = {600, 400};
            FrameSetRect(queue, offset, size);
        });
        return queue;
    }

    // Lets time pass in steps of at most 100 ms (fades and timers run on
    // the test clock).
    void Pass(uint32_t ms) {
        while (ms) {
            const uint32_t step = ms < 100 ? ms : 100;
            Tick(step);
            ms -= step;
        }
    }

    float Opacity(FrameId frame) {
        float opacity = -1;
        Run([&] { opacity = FrameIsValid(frame) ? FrameGetOpacity(frame) : -1.0f; });
        return opacity;
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        Run([&] { valid = FrameIsValid(frame); });
        return valid;
    }
    bool Shown(FrameId frame) {
        bool shown = false;
        Run([&] { shown = FrameIsValid(frame) && FrameIsShown(frame); });
        return shown;
    }
    // The items of a queue, in child order.
    std::vector<FrameId> Items(FrameId queue) {
        std::vector<FrameId> items;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(queue); child;
                 child = FrameGetNextSibling(child))
                items.push_back(child);
        });
        return items;
    }
    // A left double click at the centre of the frame's placed rectangle.
    void DoubleClickFrame(FrameId frame) {
        float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
        uint32_t width = 0, height = 0;
        Run([&] {
            FrameLayoutPass();
            FrameGetRects(frame, rect, client, clip);
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        const float at[2] = {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2};
        Move(int32_t(at[0] * float(width) / extent[0]),
             int32_t(float(height) - at[1] * float(height) / extent[1]));
        Down();
        Up();
        CFrameHarness::Queue({OS_MSG_MOUSE_DOWN, MouseX(), MouseY(), OS_MOUSE_LEFT, 1, nullptr});
        Up();
        Settle();
    }
    // Sound plays so far, as the call log's lines.
    std::vector<std::string> Plays() {
        std::vector<std::string> plays;
        for (std::string& line : m_sounds->Take())
            if (line.rfind("Play", 0) == 0)
                plays.push_back(line);
        return plays;
    }

    FrameId m_hud = 0;
    std::unique_ptr<CSndCallLog> m_sounds;
    std::unique_ptr<CBroadcastRecorder> m_broadcasts;
};
