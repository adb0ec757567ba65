// The runtime library's seams as the OS layer fills them, and what the
// runtime library does without them.
#include "Base/Os/OsRtl.h"

#include "Base/Crypt/BigNum.h"
#include "Base/Os/Clock.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/MemHeap.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/TimeClock.h"
#include "Base/Rtl/Url.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(OsRtlTest, TheSeamsAreFilledBeforeMain) {
    // Nothing in this binary called OsRtlInstall or OsMain.
    EXPECT_LE(uint32_t(TimeGetRealMs() - ExeTimeGetMs()) + 1000u, 2000u);
    EXPECT_NE(TimeGetFileTime(), 0u);
    BigNum secret;
    ASSERT_TRUE(secret.RandomOs(256));
    EXPECT_GT(secret.Count(), 0u);

    std::string folder = ::testing::TempDir() + "OsRtlTest-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    char16_t path[512];
    ASSERT_TRUE(OsPathFromNative(path, (folder + "/a.txt").c_str(), 512));
    ASSERT_TRUE(FileTextWriteAll(path, "abc", 3));
    TArray<uint8_t> data;
    ASSERT_TRUE(FileTextReadAll(path, &data));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Ptr()), data.Count()), "abc");
    std::filesystem::remove_all(folder);

    // The disk's store takes no archive-id path for a file name.
    const char16_t idPath[] = {0x100, 0x101, 0};
    EXPECT_FALSE(FileTextReadAll(idPath, &data));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileTextWriteAll(idPath, "x", 1));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_ACCESS_DENIED);
}

// Takes every seam out, as in a program without the OS layer, and puts the
// OS layer's back afterwards.
class OsRtlWithoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        TimeSetClock(nullptr);
        CmdSetLineProc(nullptr);
        FileTextSetDiskStore(nullptr);
        UrlSetOpenProc(nullptr);
        BigNum::SetRandomSource(nullptr);
        MemSetHooks(nullptr);
    }
    void TearDown() override {
        OsRtlInstall();
    }
};

TEST_F(OsRtlWithoutTest, SecretsAndTheBrowserFailSoftly) {
    BigNum secret;
    EXPECT_FALSE(secret.RandomOs(256));
    EXPECT_EQ(secret.Count(), 0u);

    CLogCapture log;
    EXPECT_FALSE(UrlOpenString("https://example.org/"));
    auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"No browser"), std::u16string::npos);
}

TEST_F(OsRtlWithoutTest, TheClockTheCommandLineAndTheDiskAreTheProgramsContract) {
    EXPECT_DEATH(TimeGetRealMs(), "a process clock is installed");
    EXPECT_DEATH(TimeGetFileTime(), "a process clock is installed");
    TArray<uint8_t> data;
    EXPECT_DEATH(FileTextReadAll(u"/tmp/x", &data), "a disk store is installed");
    EXPECT_DEATH(FileTextWriteAll(u"/tmp/x", "x", 1), "a disk store is installed");
    HCmdParser parser = CmdParserCreate(nullptr, 0);
    EXPECT_DEATH(CmdParse(parser, nullptr, nullptr, nullptr, nullptr),
                 "a command line is installed");
    CmdParserClose(parser);
}

TEST_F(OsRtlWithoutTest, AStoreInstalledLaterServesTheDefaultSlot) {
    // FileTextSetStore(null) means "the disk's", whenever that is installed.
    FileTextSetStore(nullptr);
    OsRtlInstall();
    TArray<uint8_t> data;
    const char16_t idPath[] = {0x100, 0x101, 0};
    EXPECT_FALSE(FileTextReadAll(idPath, &data));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
}

}  // namespace
