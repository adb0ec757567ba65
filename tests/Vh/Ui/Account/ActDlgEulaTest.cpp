// The licence terms dialog inside the login frame with the scripted host
// and a test archive holding the terms files: a login whose accepted terms
// version differs from the territory's opens it over the hidden login
// dialog; Accept sends the row's version and the login goes on, Decline
// logs out and leaves the login dialog as it was. The terms text is read
// as UTF-16 within its cap; a missing file leaves Accept disabled.
#include "Vh/Ui/Account/ActDlgEula.h"

#include "Vh/Const/ConstManifest.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t kEulaTerritory = 2;

std::vector<uint8_t> EulaFileBytes(const std::u16string& text, bool bigEndian = false) {
    std::vector<uint8_t> out;
    for (char16_t unit : text) {
        out.push_back(uint8_t(bigEndian ? unit >> 8 : unit));
        out.push_back(uint8_t(bigEndian ? unit : unit >> 8));
    }
    return out;
}

uint32_t EulaFileId(uint32_t language) {
    return ConstArchiveNameFileId(ConstEulaGet(kEulaTerritory)->files[language].chars);
}

class ActDlgEulaTest : public CActLoginFrameFixture {
protected:
    void SetUp() override {
        CActLoginFrameFixture::SetUp();
        m_script.accountTerritory = kEulaTerritory;
        // The I/O layer stays up: the harness's event context runs on it.
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
    }
    void TearDown() override {
        Run([this] {
            if (m_frame)
                FrameDestroy(m_frame);
        });
        m_archive.reset();
        CActLoginFrameFixture::TearDown();
    }
    // A login the server accepts with terms version 24 (the row's is 25):
    // the credential step ends and the terms dialog opens.
    FrameId LoginWithOldTerms() {
        CreateFrame();
        StartLogin();
        GcLoginResult result{};
        StrCopy(result.accountName, u"iris@example.com", 64);
        result.flag = 24;
        Post(GC_NET_LOGIN, &result, sizeof(result));
        PostWord(GC_NET_CRED_DELETED, 0);
        return TableDialog(ACT_FR_LOGIN_DLG_EULA);
    }
    std::u16string Terms(FrameId dialog) {
        return Read<std::u16string>([&] {
            const FrameId edit = FrameGetChild(dialog, ACT_DLG_EULA_CHILD_TEXT);
            std::u16string text(CtlEditGetTextLength(edit) + 1, u'\0');
            CtlEditGetText(edit, text.data(), uint32_t(text.size()));
            text.resize(text.size() - 1);
            return text;
        });
    }

    std::unique_ptr<CUiModelArchive> m_archive;
};

// Accept sends the row's version (one byte) and the login goes on to done;
// the terms text is shown without its byte-order mark, lines ending in LF.
TEST_F(ActDlgEulaTest, AcceptSendsTheVersionAndTheLoginGoesOn) {
    s_expectResult() = RESULT_RECORD;
    m_archive->Put(EulaFileId(0), 0, EulaFileBytes(u"\ufeffTerms\r\nof play\r\n"));
    const FrameId eula = LoginWithOldTerms();
    ASSERT_NE(eula, 0u);
    EXPECT_FALSE(Shown(m_dialog));
    EXPECT_TRUE(m_notes.empty());
    EXPECT_EQ(Terms(eula), u"Terms\nof play\n");
    const FrameId accept = ChildOf(eula, ACT_DLG_EULA_CHILD_ACCEPT);
    ASSERT_TRUE(Enabled(accept));
    Press(accept);
    EXPECT_EQ(Calls("acceptEula 25"), 1u);
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_EULA), 0u);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
    EXPECT_EQ(m_notes[0].result.flag, 24u) << "the login result passes on unchanged";
    EXPECT_EQ(Calls("logout"), 0u);
}

// Decline logs out; the login dialog is back with the account as typed.
TEST_F(ActDlgEulaTest, DeclineLogsOutAndKeepsTheFields) {
    m_archive->Put(EulaFileId(0), 0, EulaFileBytes(u"Terms"));
    const FrameId eula = LoginWithOldTerms();
    ASSERT_NE(eula, 0u);
    Press(ChildOf(eula, ACT_DLG_EULA_CHILD_DECLINE));
    EXPECT_EQ(Calls("logout"), 1u);
    EXPECT_EQ(Calls("acceptEula 25"), 0u);
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_EULA), 0u);
    EXPECT_TRUE(Shown(m_dialog));
    EXPECT_TRUE(Enabled(m_dialog));
    EXPECT_EQ(EditText(m_account), u"iris@example.com");
    EXPECT_TRUE(m_notes.empty());
}

// Without its file the dialog shows nothing and only Decline answers.
TEST_F(ActDlgEulaTest, AMissingFileLeavesAcceptDisabled) {
    const FrameId eula = LoginWithOldTerms();
    ASSERT_NE(eula, 0u);
    EXPECT_EQ(Terms(eula), u"");
    EXPECT_FALSE(Enabled(ChildOf(eula, ACT_DLG_EULA_CHILD_ACCEPT)));
    EXPECT_TRUE(Enabled(ChildOf(eula, ACT_DLG_EULA_CHILD_DECLINE)));
    const FrameId accept = ChildOf(eula, ACT_DLG_EULA_CHILD_ACCEPT);
    Run([&] { FrameNotifyParent(accept, 7, 0, 0); });
    EXPECT_EQ(Calls("acceptEula 25"), 0u) << "no version without the terms";
    EXPECT_NE(TableDialog(ACT_FR_LOGIN_DLG_EULA), 0u);
}

// The file's byte order by its mark, little-endian without one; a file
// above the cap is cut there.
TEST_F(ActDlgEulaTest, TheTextIsReadAsUtf16WithinItsCap) {
    const std::u16string big(ACT_DLG_EULA_MAX_BYTES / 2 + 100, u'x');
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string shown;
    };
    const Case cases[] = {
        {"big-endian", EulaFileBytes(u"\ufeffAb\u00e9", true), u"Ab\u00e9"},
        {"no mark", EulaFileBytes(u"Ab\u00e9"), u"Ab\u00e9"},
        {"zero units", EulaFileBytes(std::u16string(u"A\0b", 3)), u"Ab"},
        {"too long", EulaFileBytes(big), big.substr(0, ACT_DLG_EULA_MAX_BYTES / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_archive->Put(EulaFileId(0), 0, c.bytes);
        const FrameId eula = LoginWithOldTerms();
        ASSERT_NE(eula, 0u);
        EXPECT_EQ(Terms(eula), c.shown);
        EXPECT_TRUE(Enabled(ChildOf(eula, ACT_DLG_EULA_CHILD_ACCEPT)));
        Run([&] { FrameDestroy(m_frame); });
        m_frame = 0;
    }
}

// A language change reads the terms of the new language; the dialog stays.
TEST_F(ActDlgEulaTest, ALanguageChangeReplacesTheText) {
    m_archive->Put(EulaFileId(0), 0, EulaFileBytes(u"English terms"));
    m_archive->Put(EulaFileId(2), 0, EulaFileBytes(u"Termes"));
    const FrameId eula = LoginWithOldTerms();
    ASSERT_NE(eula, 0u);
    EXPECT_EQ(Terms(eula), u"English terms");
    m_script.textLanguage = 2;
    // A notice of the same language: every registered frame hears it.
    Run([] {
        FrameSetLanguage(FrameGetLanguage(), FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE);
    });
    EXPECT_EQ(Terms(eula), u"Termes");
    EXPECT_EQ(TableDialog(ACT_FR_LOGIN_DLG_EULA), eula);
    EXPECT_TRUE(Enabled(ChildOf(eula, ACT_DLG_EULA_CHILD_ACCEPT)));
}

}  // namespace
