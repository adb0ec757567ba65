// The road of a composition, end to end: SDL text-editing and text-input
// events on a window of SDL's dummy video driver become the input-method
// layer's composition records (Base/Os/Ime.h, fed with the edit's text by
// the edit itself), the event system's events, the framework's messages to
// the focused edit, and the edit's text: first with the composition in it,
// then committed.
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Engine/Frame/FrameKey.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Frame/SdlInputWindow.h"
#include "tests/TestUtil/ScopedEnv.h"

#include <SDL.h>

#include <string>

namespace {

class CtlEditRoad : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        if (HasFatalFailure())
            return;
        std::string why;
        if (!m_input.Open("Road", &why))
            GTEST_SKIP() << "no dummy video window: " << why;
        m_env.Set("LC_ALL", "ja_JP.UTF-8");
        ImeInitialize();
        ImeAttachWindow(m_input.Id());
        TestFont();
    }
    void TearDown() override {
        if (m_input.IsOpen())
            ImeShutdown(m_input.Id());
        m_input.Close();
        CCtlHarness::TearDown();
    }
    void Push(uint32_t type, const char* utf8, int start) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_TEXTEDITING) {
            event.edit.windowID = m_input.Id();
            SDL_strlcpy(event.edit.text, utf8, sizeof(event.edit.text));
            event.edit.start = start;
        } else {
            event.text.windowID = m_input.Id();
            SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
        }
        SDL_PushEvent(&event);
    }
    // SDL's events pumped as the event loop's ticks do; the input layer's
    // records handed to the context, which polls them as OS input.
    void Deliver() {
        m_input.Pump([this](const OsMsg& record) { Queue(record); });
        Settle();
    }
    std::u16string Text(FrameId edit, bool* composing) {
        std::u16string text;
        Run([&] {
            const CCtlEditModel* model = CtlEditGetModel(edit);
            text.assign(model->Text().Ptr(), model->Length());
            *composing = model->Composing();
        });
        return text;
    }

    CSdlInputWindow m_input;
    CScopedEnv m_env;
};

TEST_F(CtlEditRoad, TextEditingBecomesACompositionAndTextInputTheEditsText) {
    FrameId edit = 0;
    Run([&] {
        const FrameId parent = CreateParent(u"P", 0, 0, 600, 200);
        edit = FrameCreate(parent, CTL_EDIT_STYLE_ENABLE_IME, 2, CtlEditProc, 0, u"E");
        const float offset[2] = {10, 10}, size[2] = {300, 24};
        FrameSetRect(edit, offset, size);
        CtlEditSetText(edit, u"ab");
        FrameSetKeyFocus(edit);  // gives the input method the text and the caret
        CtlEditSetSelection(edit, 2, 2);
    });
    Tick(16);
    Records();

    Push(SDL_TEXTEDITING, "にほん", 3);
    Deliver();
    bool composing = false;
    EXPECT_EQ(Text(edit, &composing), u"abにほん");
    EXPECT_TRUE(composing);
    EXPECT_EQ(Records("notify"), std::vector<std::string>{"notify 2 7 0"});

    Push(SDL_TEXTINPUT, "日本", 0);
    Deliver();
    EXPECT_EQ(Text(edit, &composing), u"ab日本");
    EXPECT_FALSE(composing);
    Run([&] {
        EXPECT_EQ(CtlEditGetModel(edit)->Caret(), 4u);
        EXPECT_EQ(CtlEditGetModel(edit)->Anchor(), 4u);
    });
}

}  // namespace
