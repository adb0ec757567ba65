// The road of a composition, end to end: SDL text-editing and text-input
// events on a window of SDL's dummy video driver become the input-method
// layer's composition records (Base/Os/Ime.h, fed with the edit's text by
// the edit itself), the event system's events, the framework's messages to
// the focused edit, and the edit's text: first with the composition in it,
// then committed.
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Os/Linux/Input/InputInternal.h"
#include "Engine/Frame/FrameKey.h"
#include "tests/TestUtil/DlgInput.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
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
        std::string why;  // the dummy driver: no display in CI
        if (!m_video.Start(&why))
            GTEST_SKIP() << "no dummy video: " << why;
        ASSERT_TRUE(OsInputStartup());
        m_window = SDL_CreateWindow("Road", 0, 0, 1024, 768, 0);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        OsInputReset();
        m_env.Set("LC_ALL", "ja_JP.UTF-8");
        ImeInitialize();
        ImeAttachWindow(SDL_GetWindowID(m_window));
        TestFont();
    }
    void TearDown() override {
        if (m_window) {
            ImeShutdown(SDL_GetWindowID(m_window));
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            OsInputReset();
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
            OsInputShutdown();
        }
        m_video.Stop();
        CCtlHarness::TearDown();
    }
    void Push(uint32_t type, const char* utf8, int start) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_TEXTEDITING) {
            event.edit.windowID = SDL_GetWindowID(m_window);
            SDL_strlcpy(event.edit.text, utf8, sizeof(event.edit.text));
            event.edit.start = start;
        } else {
            event.text.windowID = SDL_GetWindowID(m_window);
            SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
        }
        SDL_PushEvent(&event);
    }
    // SDL's events pumped as the event loop's ticks do; the input layer's
    // records handed to the context, which polls them as OS input.
    void Deliver() {
        uint32_t quit = 0;
        for (int i = 0; i < 1000 && OsInputPump(&quit);)
            ++i;
        OsMsg record{};
        while (OsInputGetMsg(&record)) {
            Queue(record);
            record = OsMsg{};
        }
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

    CDlgDummyVideo m_video;
    CScopedEnv m_env;
    SDL_Window* m_window = nullptr;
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
