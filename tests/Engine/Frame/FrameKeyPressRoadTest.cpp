// The road of a key press, end to end: an SDL key event on a window of
// SDL's dummy video driver becomes the OS input layer's record
// (OsInputPump, OsInputGetMsg), the event system's event (EventOsPoll), the
// framework's key handler offers it to the focus frame, which changes its
// text and invalidates its text layer, and the next tick draws the new text
// through the recording back end.
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrModel.h"

#include "Base/Os/Input.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Frame/SdlInputWindow.h"

#include <SDL.h>

#include <map>
#include <string>
#include <vector>

namespace {

class FrameKeyPressRoad : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        if (HasFatalFailure())
            return;
        std::string why;
        if (!m_input.Open("Road", &why))
            GTEST_SKIP() << "no dummy video window: " << why;
    }
    void TearDown() override {
        m_input.Close();
        CFrameHarness::TearDown();
    }
    // The frame's text layer: its current text, laid out on every rebuild,
    // each glyph model named "text:<text>" for the draw dump.
    void OnDraw(FrameId id, const FrameMsgDraw& draw) {
        if (!(draw.invalidLayers & (1u << FRAME_LAYER_TEXT)))
            return;
        std::vector<HGrModel> models;
        FrameContentAddText(id, m_text.c_str(), uint32_t(m_text.size()), draw.frame, 0,
                            FRAME_TEXT_STYLE_DEFAULT, 0, 0xffffffff, nullptr, &models,
                            FRAME_LAYER_TEXT);
        for (HGrModel model : models) {
            m_names[IGrModelFromHandle(model)->m_id] =
                "text:" + std::string(m_text.begin(), m_text.end());
            HandleClose(HandleFrom(model));
        }
    }
    // The SDL events pumped as the event loop's ticks do; the input layer's
    // records handed to the context, which polls them as OS input.
    void Deliver() {
        m_input.Pump([this](const OsMsg& record) { Queue(record); });
        Settle();
    }
    std::string Drawn() {
        recorder.Clear();
        Tick(16);
        return DrawDump(&m_names);
    }

    CSdlInputWindow m_input;
    std::u16string m_text = u"Waiting";
    std::map<uint32_t, std::string> m_names;
};

TEST_F(FrameKeyPressRoad, AKeyChangesTheFocusFramesTextAndTheNextTickDrawsIt) {
    FrameId label = 0;
    std::vector<uint32_t> keys;
    CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                      uintptr_t, bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_DRAW)
            OnDraw(hdr->frameId, *reinterpret_cast<const FrameMsgDraw*>(p1));
        if (hdr->msgId == FRAME_MSG_KEY_DOWN) {
            keys.push_back(*reinterpret_cast<const uint32_t*>(p1));
            m_text = u"Pressed";
            FrameContentClearLayers(hdr->frameId, 1u << FRAME_LAYER_TEXT);
        }
        return 0;
    };
    Run([&] {
        label = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, u"Label");
        const float offset[2] = {100, 100}, size[2] = {300, 40};
        FrameSetRect(label, offset, size);
        FrameSetKeyFocus(label);
    });
    const std::string before = Drawn();
    EXPECT_NE(before.find("text:Waiting"), std::string::npos) << before;

    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.windowID = m_input.Id();
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_A;
    event.key.keysym.sym = SDLK_a;
    SDL_PushEvent(&event);
    Deliver();
    EXPECT_EQ(keys, std::vector<uint32_t>{OS_KEY_A});
    Run([&] { EXPECT_NE(FrameContentGetInvalidLayers(label) & (1u << FRAME_LAYER_TEXT), 0u); });

    const std::string after = Drawn();
    EXPECT_NE(after.find("text:Pressed"), std::string::npos) << after;
    EXPECT_EQ(after.find("text:Waiting"), std::string::npos) << after;
    CFrameLog::Reset();  // the reaction points at this test's locals
}

}  // namespace
