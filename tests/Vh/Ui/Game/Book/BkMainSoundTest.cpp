// The book window with the player's character in the world: the server's
// open and close sounds play at the controlled character, and the window's
// close keys follow the preference that keeps Escape from closing dialogs.
#include "Vh/Ui/Game/Book/Book.h"

#include "Base/Os/Input.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Book/BkContext.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBmsBookItem = 70;

class BkMainSoundTest : public CInvFixture {
protected:
    void SetUp() override {
        CInvFixture::SetUp();
        uint32_t book = 0;
        while (book < ITEM_BOOKS && (ConstItemGetBook(book)->index >= ITEM_BOOKS ||
                                     ConstItemGetBook(book)->kind[0] >= BK_BOOK_TYPE_NONE))
            ++book;
        ASSERT_LT(book, ITEM_BOOKS) << "the table holds a book";
        InWorld([&] {
            Send(350, {kBmsBookItem, 7030u, uint32_t(ITEM_TYPE_BOOK), 0u, 0u, 0u, 0u, 0u, 7u});
            Send(352, {kBmsBookItem, 0u, 1u, std::u16string(), 1u, (647u << 20) | book});
            Place(kBmsBookItem, BACKPACK, 12);
            m_av = std::make_unique<CAvCallLog>();
        });
    }
    void TearDown() override {
        InWorld([&] {
            if (m_window && FrameIsValid(m_window))
                FrameDestroy(m_window);
            m_av.reset();
            PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, 0);
        });
        CInvFixture::TearDown();
    }
    // The server's open request with its sound, as the game view passes it on.
    void Open(uint32_t sound) {
        InWorld([&] {
            if (!m_window || !FrameIsValid(m_window))
                m_window = FrameCreate(0, 0x20, 10, BkMainProc, 0, u"Book");
            ASSERT_NE(m_window, 0u);
            const uint32_t words[2] = {kBmsBookItem, sound};
            FrameSendMsg(m_window, FRAME_MSG_EX, reinterpret_cast<uintptr_t>(words), 0);
        });
        WorldTick(0);
    }
    bool WindowOpen() {
        bool open = false;
        InWorld([&] { open = m_window && FrameIsValid(m_window); });
        return open;
    }
    // The sounds played at agents since the last look.
    std::vector<std::string> Played() {
        std::vector<std::string> played;
        InWorld([&] {
            for (const std::string& call : m_av->Take())
                if (call.rfind("PlayFile", 0) == 0)
                    played.push_back(call);
        });
        return played;
    }

    std::unique_ptr<CAvCallLog> m_av;
    FrameId m_window = 0;
};

TEST_F(BkMainSoundTest, TheServersSoundsPlayAtTheControlledCharacter) {
    Open(0);
    ASSERT_TRUE(WindowOpen());
    EXPECT_TRUE(Played().empty()) << "no sound id, no sound";
    InWorld([&] { FrameDestroy(m_window); });
    Open(1234);
    EXPECT_EQ(Played(), std::vector<std::string>{"PlayFile 5 #1234 4"});
    InWorld([&] { FrameBroadcastWords(BK_UI_BOOK_CLOSE, {4321}); });
    WorldTick(0);
    EXPECT_FALSE(WindowOpen());
    EXPECT_EQ(Played(), std::vector<std::string>{"PlayFile 5 #4321 4"});
}

// With the preference set only the window's own close key stays: Escape
// no longer closes the book until the preference is cleared again.
TEST_F(BkMainSoundTest, EscapeFollowsThePreference) {
    Open(0);
    struct Case {
        uint32_t flag;
        bool closes;
    };
    const Case cases[] = {{1, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        InWorld([&] {
            PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, c.flag);
            FrameBroadcastWords(BK_UI_PREF_FLAG_CHANGED, {UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, c.flag});
        });
        Key(OS_KEY_ESC);
        WorldTick(0);
        EXPECT_EQ(WindowOpen(), !c.closes);
    }
}

}  // namespace
