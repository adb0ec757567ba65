// Opening the download's archive (retries, a damaged file, the snapshot,
// the reference count) and seeding it from made-up installation discs.
#include "Vh/Download/DnArchive.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Vh/Param/Param.h"
#include "tests/Base/Os/Linux/OsTempHome.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Filled in place of real sleeping, so the retry tests finish at once and can count the waits
// between attempts.
std::vector<uint32_t> s_sleeps;
// Runs after the wait has been recorded, so s_sleeps.size() read inside it already includes the
// current wait.
std::function<void()> s_onSleep;
void TestSleep(uint32_t ms) {
    s_sleeps.push_back(ms);
    if (s_onSleep)
        s_onSleep();
}

std::vector<unsigned> s_prompts;
// Plays the player at the disc prompt: true means a disc was inserted, false that the prompt was
// closed. Without a callback the prompt counts as closed.
std::function<bool(unsigned)> s_onPrompt;
bool TestPrompt(unsigned disc) {
    s_prompts.push_back(disc);
    return s_onPrompt ? s_onPrompt(disc) : false;
}

bool Logged(const std::vector<std::u16string>& lines, const char16_t* part) {
    for (const auto& line : lines)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

class DnArchiveTest : public ::testing::Test {
protected:
    // The recorders and callbacks are globals that outlive a test, and the callbacks capture a
    // test's locals by reference. Clearing them here keeps a later test from calling into a dead
    // stack frame.
    void SetUp() override {
        ParamReset();
        s_sleeps.clear();
        s_prompts.clear();
        s_onSleep = nullptr;
        s_onPrompt = nullptr;
        DnArchiveSetFolder(m_dir.Path("").c_str());
        DnArchiveSetSleepProc(TestSleep);
        DnArchiveSetPromptProc(TestPrompt);
    }
    void TearDown() override {
        // Tests may end with several references held, so it releases until the archive is closed,
        // while the folder and procedures are still set.
        while (DnArchiveIsOpen())
            DnArchiveRelease();
        DnArchiveSetFolder(nullptr);
        DnArchiveSetSleepProc(nullptr);
        DnArchiveSetPromptProc(nullptr);
        DnArchiveSetSourceFolder(nullptr);
        IoShutdown();
        ParamReset();
    }
    static void Write(ExeArchive* archive, uint32_t id, const TestBytes& bytes) {
        ExeStream* opened = nullptr;
        ExeArchiveFileWrite(archive, id, 0, bytes.data(), uint32_t(bytes.size()), 0, &opened);
        ExeArchiveFileRelease(archive, &opened);
    }
    // An archive at the native path holding the files.
    static void MakeArchive(const std::string& native,
                            const std::vector<std::pair<uint32_t, TestBytes>>& files) {
        char16_t path[4096];
        // A failing ASSERT returns from this helper only, not from the test that called it, so the
        // test goes on with whatever was made so far.
        ASSERT_TRUE(OsPathFromNative(path, native.c_str(), 4096));
        uint32_t error = 0;
        ExeArchive* archive = ExeArchiveOpen(path, EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        for (const auto& [id, bytes] : files)
            Write(archive, id, bytes);
        // Flushed and released before the code under test opens the same path, so that it finds
        // the finished file and no competing handle.
        ASSERT_TRUE(ExeArchiveFlush(archive));
        ExeArchiveRelease(archive);
    }
    // Path gives the UTF-16 form the program's own functions take, Native the form for system
    // calls and std::filesystem.
    ExeTestDir m_dir;
};

TEST_F(DnArchiveTest, OpensOrCreatesTheArchiveOnceForEveryReference) {
    // Three opens in this test take three references: two releases leave the archive open and the
    // third closes it. The later opens must return the same archive whatever their argument.
    ASSERT_TRUE(DnArchiveOpen(true));
    ExeArchive* archive = DnArchiveGet();
    ASSERT_TRUE(archive);
    EXPECT_EQ(DnArchiveGetSnapshot(), nullptr);
    EXPECT_TRUE(DnArchiveOpen(true));
    EXPECT_TRUE(DnArchiveOpen(false));
    EXPECT_EQ(DnArchiveGet(), archive);
    DnArchiveRelease();
    DnArchiveRelease();
    EXPECT_TRUE(DnArchiveIsOpen());
    DnArchiveRelease();
    EXPECT_FALSE(DnArchiveIsOpen());
    EXPECT_TRUE(std::filesystem::exists(m_dir.Native("Vh.dat")));
    EXPECT_TRUE(s_sleeps.empty());
}

TEST_F(DnArchiveTest, ABusyArchiveIsRetriedTenTimesThenRefused) {
    MakeArchive(m_dir.Native("Vh.dat"), {});
    int fd = open(m_dir.Native("Vh.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the open file description, so this second open of the file
    // conflicts with the archive's own even within one process. It stands in for another running
    // client.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    CLogCapture log;
    EXPECT_FALSE(DnArchiveOpen(true));
    // One wait fewer than attempts, because nothing is waited for after the last one.
    EXPECT_EQ(s_sleeps, std::vector<uint32_t>(DNARCHIVE_OPEN_ATTEMPTS - 1, DNARCHIVE_RETRY_MS));
    EXPECT_TRUE(Logged(log.DrainText(), u"Unable To Open Archive File"))
        << "the player is told (logged without a display)";
    DnArchiveRelease();  // the reference is taken even so

    // Released while the retries go on: the next attempt opens it.
    s_sleeps.clear();
    // Closing the descriptor drops the lock during the third wait, so the fourth attempt succeeds
    // and no fourth wait is recorded. Testing for exactly 3 also closes it just once.
    s_onSleep = [&] {
        if (s_sleeps.size() == 3)
            close(fd);
    };
    EXPECT_TRUE(DnArchiveOpen(true));
    EXPECT_EQ(s_sleeps.size(), 3u);
}

TEST_F(DnArchiveTest, ADamagedArchiveIsReplacedAndTheOldFileKeptAside) {
    m_dir.Put("Vh.dat", std::string(5000, 'x'));
    // The 5000 filler bytes are no archive, yet the open must succeed, on a new archive in the
    // same place.
    ASSERT_TRUE(DnArchiveOpen(true));
    char16_t aside[4096];
    EXPECT_TRUE(ExeArchiveGetAsidePath(DnArchiveGet(), aside, 4096));
    // The new archive takes files.
    Write(DnArchiveGet(), 9000, TestNoise(100, 1));
    EXPECT_TRUE(ExeArchiveFileExists(DnArchiveGet(), 9000, 0));
}

TEST_F(DnArchiveTest, TheSnapshotIsMountedBehindTheArchive) {
    TestBytes data = TestNoise(300, 2);
    MakeArchive(m_dir.Native("Vh.snapshot"), {{9100, data}});
    ASSERT_TRUE(DnArchiveOpen(true));
    ASSERT_NE(DnArchiveGetSnapshot(), nullptr);
    // Reads through the default archive find the snapshot's file.
    HFile file = FileOpenId(9100, FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(file);
    uint32_t bytes = 0;
    const uint8_t* content = FileLock(file, &bytes);
    EXPECT_EQ(TestBytes(content, content + bytes), data);
    // The lock is given back with the pointer FileLock returned, before the handle is closed; the
    // comparison above works on a copy.
    FileUnlock(file, content);
    HandleClose(HandleFrom(file));
}

TEST_F(DnArchiveTest, MultiClientFallsBackToTheNumberedArchives) {
    ParamSetFlag(PARAM_FLAG_MULTI_CLIENT, 1);
    MakeArchive(m_dir.Native("Vh.dat"), {});
    // File 9200 is put only into Vh2.dat, so finding it after the open proves which archive was
    // taken while Vh.dat was locked.
    MakeArchive(m_dir.Native("Vh2.dat"), {{9200, TestNoise(10, 3)}});
    int fd = open(m_dir.Native("Vh.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(DnArchiveOpen(true));
    EXPECT_TRUE(ExeArchiveFileExists(DnArchiveGet(), 9200, 0));
    close(fd);
}

// A link is "to nothing" only when nothing is at its end: one to a device
// is named for what it reaches.
TEST_F(DnArchiveTest, TheCauseNamesWhatALinkReaches) {
    std::filesystem::create_symlink("/dev/null", m_dir.Native("device.dat"));
    std::filesystem::create_symlink(m_dir.Native("missing"), m_dir.Native("dangling.dat"));
    // Both calls pass the same error code, so the differing texts can come only from looking at
    // the path itself.
    EXPECT_STREQ(DnArchiveDescribeError(m_dir.Path("device.dat").c_str(), FILE_ERROR_NOT_FOUND),
                 "it is not a regular file");
    EXPECT_STREQ(DnArchiveDescribeError(m_dir.Path("dangling.dat").c_str(), FILE_ERROR_NOT_FOUND),
                 "it is a symbolic link to nothing");
}

// --- Seeding -----------------------------------------------------------------------------

class DnSeedTest : public DnArchiveTest {
protected:
    // The base goes first because it resets the parameters and installs the procedures the open
    // relies on. The ini lies in disc/, one level above the source folder disc/setup.
    void SetUp() override {
        DnArchiveTest::SetUp();
        std::filesystem::create_directories(m_dir.Native("disc/setup"));
        DnArchiveSetSourceFolder(m_dir.Path("disc/setup").c_str());
        ASSERT_TRUE(DnArchiveOpen(true));
    }
    void Ini(const std::string& text) {
        m_dir.Put("disc/CDROM.ini", text);
    }
    // DiscIni(1, "100,200", 2, 3) gives Bytes=100,200, Disc=1,2 and Chapter=3: disc 1 of 2, with
    // 100 of the series' 200 bytes. Later discs here give their own bytes only.
    static std::string DiscIni(unsigned disc, const char* bytes, unsigned discs, unsigned chapter) {
        return "[CDROM]\nBytes=" + std::string(bytes) + "\nDisc=" + std::to_string(disc) + "," +
               std::to_string(discs) + "\nChapter=" + std::to_string(chapter) + "\n";
    }
    bool Has(uint32_t id) {
        return ExeArchiveFileExists(DnArchiveGet(), id, 0);
    }
    COsTempHome m_home;  // the chapter is recorded in the registry
};

TEST_F(DnSeedTest, WithoutAnInstallationSourceNothingIsSeeded) {
    DnArchiveSetSourceFolder(u"");
    // Having nothing to seed from counts as success, and the player is not asked for a disc.
    EXPECT_TRUE(DnArchiveSeed());
    EXPECT_TRUE(s_prompts.empty());
}

TEST_F(DnSeedTest, EveryDiscIsAskedForInTurnAndCopied) {
    MakeArchive(m_dir.Native("disc/setup/Vh.dat"), {{9301, TestNoise(400, 4)}});
    MakeArchive(m_dir.Native("disc/setup/Vh2.dat"), {{9302, TestNoise(500, 5)}});
    // Both archives are in the source folder from the start; changing discs only means rewriting
    // the ini. Disc 1 is already in, so it is not asked for.
    Ini(DiscIni(1, "100,200", 2, 3));
    // The player "inserts" disc 2 when asked; a disc of another chapter is
    // not taken for it.
    s_onPrompt = [&](unsigned disc) {
        // TestPrompt records the disc before calling this, so a size of 1 means the first request.
        // That one is answered with chapter 4 and refused, the second with chapter 3, hence the
        // prompts {2, 2}.
        if (s_prompts.size() == 1)
            Ini(DiscIni(disc, "100", 2, 4));
        else
            Ini(DiscIni(disc, "100", 2, 3));
        return true;
    };
    EXPECT_TRUE(DnArchiveSeed());
    EXPECT_EQ(s_prompts, (std::vector<unsigned>{2, 2}));
    EXPECT_TRUE(Has(9301));
    EXPECT_TRUE(Has(9302));
}

TEST_F(DnSeedTest, ClosingThePromptGivesUp) {
    MakeArchive(m_dir.Native("disc/setup/Vh.dat"), {{9401, TestNoise(400, 6)}});
    Ini(DiscIni(2, "100,200", 2, 0));  // the wrong disc is in
    // Disc 1 is needed first, so it is asked for once. No callback is set, the prompt reports
    // closed, and nothing is copied although Vh.dat is there.
    EXPECT_FALSE(DnArchiveSeed());
    EXPECT_EQ(s_prompts, (std::vector<unsigned>{1}));
    EXPECT_FALSE(Has(9401));
}

TEST_F(DnSeedTest, IniValuesThatCannotDescribeASeriesAreRefused) {
    MakeArchive(m_dir.Native("disc/setup/Vh.dat"), {{9501, TestNoise(400, 7)}});
    MakeArchive(m_dir.Native("disc/setup/Vh2.dat"), {{9502, TestNoise(400, 8)}});
    struct Case {
        const char* name;
        std::string first;   // disc 1's ini
        std::string second;  // what the player inserts as disc 2
        const char16_t* logged;
    };
    // The first two rows fail on disc 1's own ini. In the third, disc 1 claims 300 bytes of a
    // 200-byte series, so disc 2 would start at 300, beyond the end, and is refused once inserted.
    const Case cases[] = {
        {"no series bytes", DiscIni(1, "100,0", 2, 0), "", u"cannot be installed"},
        {"no discs", DiscIni(1, "100,200", 0, 0), "", u"cannot be installed"},
        {"disc 2 past the series", DiscIni(1, "300,200", 2, 0), DiscIni(2, "100", 2, 0),
         u"past the series"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        s_prompts.clear();
        Ini(c.first);
        s_onPrompt = [&](unsigned) {
            Ini(c.second);
            // An empty second ini stands for a player who closes the prompt.
            return !c.second.empty();
        };
        EXPECT_FALSE(DnArchiveSeed());
        EXPECT_TRUE(Logged(log.DrainText(), c.logged));
    }
}

TEST(DnSeedPercentTest, LaterDiscsStartWhereTheEarlierOnesEnded) {
    // Three discs, 100 of 300 bytes each.
    EXPECT_EQ(DnArchiveSeedPercent(0, 1000, 0, 100, 300), 0u);
    // 100 of 300 is 33.3, rounded down.
    EXPECT_EQ(DnArchiveSeedPercent(1000, 1000, 0, 100, 300), 33u);
    EXPECT_EQ(DnArchiveSeedPercent(0, 1000, 100, 100, 300), 33u);
    // Half of this disc's 100 bytes on top of the 200 before it: 250 of 300 is 83.3, so 83.
    EXPECT_EQ(DnArchiveSeedPercent(500, 1000, 200, 100, 300), 83u);
    EXPECT_EQ(DnArchiveSeedPercent(1000, 1000, 200, 200, 300), 100u) << "capped";
    // A series of zero bytes gives 0 instead of a division by zero.
    EXPECT_EQ(DnArchiveSeedPercent(5, 10, 0, 100, 0), 0u);
}

}  // namespace
