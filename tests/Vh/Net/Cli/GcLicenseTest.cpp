// The licence text written beside the program: written when missing or
// different, left alone when the same, never left half-written by a failing
// disk (every read, write and flush failed in turn).
#include "Vh/Net/Cli/GcApi.h"

#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/IoFault.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Runs GcWriteLicenseFile against an in-memory archive and a scratch folder. SetUp installs seams
// whose read function hands out s_archiveText, and s_archiveHasText decides whether that read
// succeeds, so a test changes the archive by editing these two globals. After a write the tests
// compare the file and the folder listing with them. The seams must be in place before Write runs,
// and TearDown takes them out again.
std::vector<uint8_t> s_archiveText;
bool s_archiveHasText = false;

bool LicenseStoreRead(uint32_t fileId, uint32_t stream, TArray<uint8_t>* data) {
    if (fileId != GC_FILE_LICENSE || stream || !s_archiveHasText)
        return false;
    // Append adds to what the caller's array already holds, so it is emptied first.
    data->Trim(0);
    data->Append(s_archiveText.data(), unsigned(s_archiveText.size()));
    return true;
}
bool LicenseStoreWrite(uint32_t, uint32_t, const void*, uint32_t) {
    return false;
}
void LicenseStoreDelete(uint32_t) {}

class GcLicenseTest : public ::testing::Test {
protected:
    void SetUp() override {
        GcSeams seams{};
        seams.storeRead = LicenseStoreRead;
        seams.storeWrite = LicenseStoreWrite;
        seams.storeDelete = LicenseStoreDelete;
        GcApiSetSeams(&seams);
        s_archiveHasText = true;
        s_archiveText.clear();
        // Each line has 32 fixed characters plus the digits of its number, so the text comes to
        // 178890 bytes, far more than a few short writes would cover.
        for (int i = 0; i < 5000; ++i)
            for (char ch :
                 std::string("Library ") + std::to_string(i) + ": licensed under terms.\n")
                s_archiveText.push_back(uint8_t(ch));
    }
    void TearDown() override {
        GcApiSetSeams(nullptr);
    }
    bool Write() {
        return GcWriteLicenseFile(m_dir.Path("").c_str());
    }
    std::vector<uint8_t> Written() const {
        return m_dir.Read("THIRD-PARTY-LICENSES.md");
    }
    // An unchanged number after a second Write shows that the file was not replaced by a new one.
    // If stat fails, the zeroed struct makes this 0.
    ino_t Inode() const {
        struct stat st {};
        stat(m_dir.Native("THIRD-PARTY-LICENSES.md").c_str(), &st);
        return st.st_ino;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(m_dir.Native("").c_str())) {
            // Skips "." and "..", and with them any other name that starts with a dot.
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.emplace_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }
    CScratchDir m_dir;
};

TEST_F(GcLicenseTest, WrittenWhenMissingOrDifferentAndOtherwiseLeftAlone) {
    ASSERT_TRUE(Write());
    EXPECT_EQ(Written(), s_archiveText);
    const ino_t first = Inode();
    ASSERT_TRUE(Write());
    EXPECT_EQ(Inode(), first) << "the same text is not written again";

    s_archiveText.push_back('!');
    ASSERT_TRUE(Write());
    EXPECT_EQ(Written(), s_archiveText);
    // The file is now much shorter than the text, where the step before had it one byte short.
    m_dir.Write("THIRD-PARTY-LICENSES.md", {'x'});
    ASSERT_TRUE(Write());
    EXPECT_EQ(Written(), s_archiveText);
    EXPECT_EQ(Entries(), std::vector<std::string>{"THIRD-PARTY-LICENSES.md"});
}

TEST_F(GcLicenseTest, NothingWithoutTheArchiveText) {
    s_archiveHasText = false;
    EXPECT_FALSE(Write());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(GcLicenseTest, AnUnwritableFolderIsNoFailureOfTheProgram) {
    // The folder does not exist, and the empty listing afterwards shows that the call did not
    // create it either.
    EXPECT_FALSE(GcWriteLicenseFile(m_dir.Path("missing/folder").c_str()));
    EXPECT_TRUE(Entries().empty());
}

class GcLicenseFaultTest : public GcLicenseTest,
                           public ::testing::WithParamInterface<EIoFaultKind> {};

TEST_P(GcLicenseFaultTest, AFailingDiskLeavesTheOldFileWhole) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    unsigned refused = 0;
    // The first function puts the old file back, so an earlier round's successful write cannot
    // pass for this round's result.
    RunIoFaultLoop<COsFileFaultPlan>(
        GetParam(), [&] { m_dir.Write("THIRD-PARTY-LICENSES.md", old); }, [&] { return Write(); },
        [&](bool written) {
            refused += written ? 0 : 1;
            // Only two contents are accepted, the whole new text or the whole old one, and the
            // return value of Write must say which.
            EXPECT_EQ(Written(), written ? s_archiveText : old);
            EXPECT_EQ(Entries(), std::vector<std::string>{"THIRD-PARTY-LICENSES.md"})
                << "no temporary file left";
        });
    // A failed read of the old file only means it is written again; a failed
    // write or flush refuses the new text.
    EXPECT_EQ(refused > 0, GetParam() != EIoFaultKind::Read);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GcLicenseFaultTest, IoFaultKinds(), IoFaultCaseName);

}  // namespace
