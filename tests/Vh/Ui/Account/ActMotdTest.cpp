// The message of the day: the filters of the file's sections, the seasonal
// rows and the weekly rotations as one frame-free table; the bounds on the
// file; and the panel on the real login frame reading the archive's file.
#include "Vh/Ui/Account/ActMotd.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Const/ConstChar.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/ActLoginFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The profile file's bytes: UTF-16LE with its byte-order mark.
std::vector<uint8_t> MotdFileBytes(const std::u16string& text) {
    std::vector<uint8_t> out = {0xff, 0xfe};
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

uint32_t MotdSeconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                     uint32_t minute = 0) {
    const OsTimeDesc desc{year, month, day, 0, hour, minute, 0};
    return TimeFileTimeToSeconds(OsTimeFromDesc(desc));
}

// 1 June 2026, 12:00 UTC: inside no seasonal row.
const uint32_t kMotdQuiet = MotdSeconds(2026, 6, 1, 12);

struct MotdShown {
    std::vector<std::u16string> headers;  // the file's, in order
    std::vector<uint32_t> ids;            // the other items' header ids, in order
};

MotdShown MotdCollect(const std::u16string& file, uint32_t language, int32_t territory,
                      uint32_t now = kMotdQuiet, uint32_t minutes = 0) {
    HProfile profile = ProfileCreate();
    const std::vector<uint8_t> bytes = MotdFileBytes(file);
    ProfileAddData(profile, bytes.data(), bytes.size());
    ActMotdList list;
    ActMotdCollect(profile, {ActMotdClientMask(language, territory), now, minutes}, &list);
    ProfileClose(profile);
    MotdShown shown;
    for (unsigned i = 0; i < list.entries.Count(); ++i) {
        const ActMotdEntry& e = list.entries[i];
        if (e.headerId == ACT_MOTD_TEXT_LITERAL)
            shown.headers.emplace_back(&list.pool[e.header]);
        else
            shown.ids.push_back(e.headerId);
    }
    return shown;
}

// The sections a player sees, by language, territory and flags; an unknown
// token hides only its own section and logs it once; "ChatFilter" is no
// announcement.
TEST(ActMotd, SectionFilters) {
    const std::u16string file =
        u"[Everyone]\r\nheader=All\r\nexact=\r\npartial=\r\n"
        u"[English]\r\nheader=En\r\nexact=LangEnglish\r\n"
        u"[EnglishEurope]\r\nheader=EnEu\r\nexact=langenglish\tLOCEUROPE\r\n"
        u"[KoreaOrFrench]\r\nheader=KoFr\r\npartial=LocKorea LangFrench\r\n"
        u"[Misspelt]\r\nheader=Bad\r\nexact=LangEnglsh\r\n"
        u"[chatfilter]\r\nheader=Filter\r\n";
    struct Case {
        uint32_t language;
        int32_t territory;
        std::vector<std::u16string> headers;
    };
    const Case cases[] = {
        {0, 0, {u"All", u"En"}},
        {0, 2, {u"All", u"En", u"EnEu"}},
        {0, 1, {u"All", u"En", u"KoFr"}},
        {2, 0, {u"All", u"KoFr"}},
        {3, -1, {u"All"}},  // territory -1 counts as 0
        {3, 20, {u"All"}},  // a territory past the table sets no bit
    };
    for (const Case& c : cases) {
        CLogCapture log;
        EXPECT_EQ(MotdCollect(file, c.language, c.territory).headers, c.headers)
            << c.language << "/" << c.territory;
        unsigned unknown = 0;
        for (const std::u16string& line : log.DrainText())
            unknown +=
                line.find(u"Unknown flag token 'LangEnglsh' in MotD file") != std::u16string::npos;
        EXPECT_EQ(unknown, 1u);
    }
    EXPECT_EQ(ActMotdClientMask(6, 1), 0x40u | 0x20000u);
}

// The seasonal rows by the clock's UTC year (start and end excluded) and
// the weekly rotations by their week.
TEST(ActMotd, SeasonsAndRotations) {
    struct Case {
        const char* what;
        uint32_t now;
        std::vector<uint32_t> seasons;
    };
    const Case cases[] = {
        {"quiet", kMotdQuiet, {}},
        // 1 January: its own row; December's, built from this year, is ahead.
        {"new year's day", MotdSeconds(2027, 1, 1, 10), {99859}},
        {"after 2 January 20:00", MotdSeconds(2027, 1, 2, 20, 1), {}},
        {"December", MotdSeconds(2026, 12, 31, 23), {99859}},
        {"at a start", MotdSeconds(2026, 1, 24, 20), {}},
        {"past a start", MotdSeconds(2026, 1, 24, 20, 1), {99835}},
        {"at an end", MotdSeconds(2026, 2, 7, 20), {}},
        {"two rows", MotdSeconds(2026, 4, 16, 12), {99841, 99843}},
        {"1 April", MotdSeconds(2026, 4, 1, 8), {99839}},
        {"October", MotdSeconds(2026, 10, 20, 12), {99855, 99853}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids = MotdCollect(u"", 0, 0, c.now, 0).ids;
        ASSERT_GE(ids.size(), 2u) << c.what;
        ids.resize(ids.size() - 2);  // the rotations
        EXPECT_EQ(ids, c.seasons) << c.what;
    }
    // A clock past the supported years shows no seasonal row.
    CLogCapture log;
    EXPECT_EQ(MotdCollect(u"", 0, 0, MotdSeconds(2101, 1, 1, 10), 0).ids.size(), 2u);
    EXPECT_TRUE(log.Contains(u"outside 2000..2100"));

    const std::map<uint32_t, uint32_t> rotationA = {{24, 100075},  {12, 100069},  {25, 100073},
                                                    {23, 100081},  {128, 100085}, {129, 100079},
                                                    {130, 100071}, {131, 100077}, {132, 100083}};
    const std::map<uint32_t, uint32_t> rotationB = {{28, 100057}, {9, 100065}, {14, 100063},
                                                    {92, 100067}, {6, 100059}, {30, 100061}};
    std::vector<uint32_t> seenA;
    for (uint32_t week = 0; week < 9; ++week) {
        const uint32_t minutes = CONST_ROTATION_EPOCH_MINUTES + week * CONST_MINUTES_PER_WEEK + 1;
        const std::vector<uint32_t> ids = MotdCollect(u"", 0, 0, kMotdQuiet, minutes).ids;
        ASSERT_EQ(ids.size(), 2u) << week;
        EXPECT_EQ(ids[0], rotationA.at(ConstCharGetWeeklyRotationAAt(minutes))) << week;
        EXPECT_EQ(ids[1], rotationB.at(ConstCharGetWeeklyRotationBAt(minutes))) << week;
        seenA.push_back(ids[0]);
    }
    std::sort(seenA.begin(), seenA.end());
    EXPECT_EQ(std::unique(seenA.begin(), seenA.end()), seenA.end()) << "nine weeks, nine events";
}

// The file's bounds: 64 announcements, 4096 units of text, a token of at
// most 255 characters; a text's unquoted commas stay in it.
TEST(ActMotd, FileBounds) {
    std::u16string file;
    for (int i = 0; i < 70; ++i)
        file += u"[S" + std::u16string(1, char16_t(u'A' + i % 26)) +
                std::u16string(1, char16_t(u'a' + i / 26)) + u"]\r\nheader=h\r\n";
    CLogCapture log;
    EXPECT_EQ(MotdCollect(file, 0, 0).headers.size(), ACT_MOTD_MAX_ANNOUNCEMENTS);
    EXPECT_TRUE(log.Contains(u"more than 64 announcements"));

    const std::u16string longText(5000, u'x');
    const MotdShown cut = MotdCollect(u"[Long]\r\nheader=" + longText + u"\r\n", 0, 0);
    ASSERT_EQ(cut.headers.size(), 1u);
    EXPECT_EQ(cut.headers[0].size(), ACT_MOTD_MAX_TEXT);
    EXPECT_TRUE(log.Contains(u"header cut to 4096 units in section 'Long'"));

    EXPECT_EQ(MotdCollect(u"[C]\r\nheader=one,two, three\r\n", 0, 0).headers,
              (std::vector<std::u16string>{u"one,two,three"}));

    uint32_t mask = 0;
    char16_t bad[ACT_MOTD_TOKEN_CHARS + 1];
    const std::u16string tooLong = u"LangEnglish" + std::u16string(300, u'x');
    EXPECT_FALSE(ActMotdParseFlags(tooLong.c_str(), &mask, bad));
    EXPECT_EQ(std::u16string(bad).size(), ACT_MOTD_TOKEN_CHARS);
    EXPECT_TRUE(ActMotdParseFlags(u" \tLangJPN  LocCHN\t", &mask, bad));
    EXPECT_EQ(mask, 0x100u | 0x400000u);
}

// ---------------------------------------------------------------------------
// The panel on the login frame

class ActMotdPanelTest : public CActLoginFixture {
protected:
    void SetUp() override {
        CActLoginFixture::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        StringFiles().Put(100, TextStringFile({{8, TextRecordPlain(u"%str1%")}}));
        // The I/O layer stays up: the harness's event context runs on it.
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
    }
    void TearDown() override {
        Run([this] {
            if (m_frame)
                FrameDestroy(m_frame);
        });
        m_archive.reset();
        CActLoginFixture::TearDown();
    }
    void Create() {
        Run([&] { m_frame = FrameCreate(m_parent, 0x80, 0, ActFrLoginProc, 0, u"LoginFrame"); });
        ASSERT_NE(m_frame, 0u);
        m_panel = ChildOf(m_frame, ACT_FR_LOGIN_CHILD_MOTD);
        ASSERT_NE(m_panel, 0u);
    }
    // The list's items by child code.
    FrameId Item(uint32_t code) {
        return Read<FrameId>([&] {
            const FrameId list = FrameGetChild(m_panel, ACT_MOTD_CHILD_LIST);
            FrameId page = 0;
            if (list)
                FrameSendMsg(list, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
            return page ? CtlFrameListGetItemFrameId(page, code) : 0;
        });
    }
    std::u16string Decoded(FrameId item, uint32_t child) {
        for (int i = 0; i < 5; ++i)
            Tick(16);
        return Read<std::u16string>([&] {
            TArray<char16_t> text;
            CtlTextMlGetDecodedText(FrameGetChild(item, child), &text);
            return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
        });
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    FrameId m_frame = 0;
    FrameId m_panel = 0;
};

// The login screen shows the announcements of the archive's file 10: the
// header as written (quoted literal) and the body as its own markup; the
// first item starts expanded, the others collapsed; net code 51 reads the
// file again.
TEST_F(ActMotdPanelTest, LoginScreenShowsTheFilesAnnouncements) {
    m_archive->Put(ACT_MOTD_FILE_ID, 0,
                   MotdFileBytes(u"[Festival]\r\nheader=Winter [Festival]\r\n"
                                 u"text=\"Double <b>rewards</b>, all week\"\r\n"
                                 u"[Korea]\r\nheader=Korea only\r\nexact=LocKorea\r\n"));
    Create();
    const FrameId first = Item(0);
    ASSERT_NE(first, 0u);
    EXPECT_NE(Decoded(first, ACT_MOTD_ITEM_CHILD_HEADER).find(u"Winter [Festival]"),
              std::u16string::npos)
        << "the header is literal text";
    EXPECT_EQ(Decoded(first, ACT_MOTD_ITEM_CHILD_BODY), u"Double <b>rewards</b>, all week");
    EXPECT_TRUE(Shown(ChildOf(first, ACT_MOTD_ITEM_CHILD_BODY)));
    const FrameId second = Item(1);
    ASSERT_NE(second, 0u) << "the weekly rotations follow";
    EXPECT_FALSE(Shown(ChildOf(second, ACT_MOTD_ITEM_CHILD_BODY)));
    EXPECT_EQ(Read<uint32_t>([&] { return FrameGetChildCode(m_panel); }), ACT_FR_LOGIN_CHILD_MOTD);

    // The button folds and unfolds the body and shows the state.
    for (bool expanded : {false, true}) {
        Run([&] { CtlBtnPress(FrameGetChild(first, ACT_MOTD_ITEM_CHILD_BUTTON)); });
        EXPECT_EQ(Shown(ChildOf(first, ACT_MOTD_ITEM_CHILD_BODY)), expanded);
        EXPECT_EQ(Read<bool>([&] {
                      return CtlBtnGetChecked(FrameGetChild(first, ACT_MOTD_ITEM_CHILD_BUTTON));
                  }),
                  expanded);
    }

    m_archive->Put(ACT_MOTD_FILE_ID, 0, MotdFileBytes(u"[Next]\r\nheader=Patch notes\r\n"));
    PostWord(ACT_NET_MOTD, 0);
    EXPECT_NE(Decoded(Item(0), ACT_MOTD_ITEM_CHILD_HEADER).find(u"Patch notes"),
              std::u16string::npos);
}

// Before the server's first answer (status -1) the list stays empty.
TEST_F(ActMotdPanelTest, NothingBeforeTheLoginStatus) {
    m_script.statusError = -1;
    m_archive->Put(ACT_MOTD_FILE_ID, 0, MotdFileBytes(u"[A]\r\nheader=a\r\n"));
    Create();
    EXPECT_EQ(Item(0), 0u);
}

}  // namespace
