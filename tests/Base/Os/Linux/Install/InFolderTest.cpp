/*
 * Exercises the folder chooser's logic without its window: checking a folder name, finding the
 * default folder and listing a folder tree. The fixture fakes the free space and records the
 * refusals, so a refused check shows both in its result and in s_messages. Snapshots of the
 * throw-away home taken around a check show that it leaves the disk as it found it.
 */
#include "Base/Os/InFolder.h"

#include "Base/Os/Install.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "tests/Base/Os/Linux/Install/InFolderFixture.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class InFolderTest : public CInFolderFixture {
protected:
    // InFolderCheck works in place on a buffer of MAX_PATH characters, so the name is copied in
    // and the result copied back. The caller's string changes, and a second check of it starts
    // from the rewritten name.
    bool Check(std::u16string* folder) {
        char16_t buffer[MAX_PATH];
        StrCopy(buffer, folder->c_str(), MAX_PATH);
        bool ok = InFolderCheck(MAX_PATH, buffer);
        *folder = buffer;
        return ok;
    }
};

}  // namespace

TEST_F(InFolderTest, EmptyNameIsRefused) {
    std::u16string folder;
    EXPECT_FALSE(Check(&folder));
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(
        s_messages[0],
        "Invalid folder name|Invalid folder name The system cannot find the path specified. (3)");
}

TEST_F(InFolderTest, FreeSpaceIsCountedInWholeMegabytes) {
    std::u16string folder = m_home.Program("home");
    // One byte short: 3599999999 / 1000000 is 3599 after rounding down, below the 3600 required.
    // One byte more gives exactly 3600, which is enough.
    s_free = 3599999999ull;
    EXPECT_FALSE(Check(&folder));
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_NE(s_messages[0].find("    Required:  3600 MB\n    Available: 3599 MB\n"),
              std::string::npos)
        << s_messages[0];
    // Searching backwards from position 0 can match only there, so this tests how the message
    // begins.
    EXPECT_EQ(s_messages[0].rfind("Invalid folder name|The location you've chosen", 0), 0u);
    s_free = 3600000000ull;
    s_messages.clear();
    EXPECT_TRUE(Check(&folder));
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(InFolderTest, CheckMakesOnlyWhatItRemovesAgain) {
    // An empty folder of the user's: it must stay although the test folder
    // below it goes.
    std::filesystem::create_directories(m_home.Path("home/empty"));
    // An existing probe-named file is never touched.
    WriteWhole(m_home.Path("home/_temp$0.dat"), "mine");
    WriteWhole(m_home.Path("home/_temp$.dat"), "mine too");
    // The names given here are left out of the comparison.
    const std::set<std::string> before = m_home.Snapshot({"reg-", "run"});

    // Resolves to home/empty/new/deeper. Neither "new" nor "deeper" exists, so the check has two
    // levels to make and to remove again.
    std::u16string folder = m_home.Program("home/empty") + u"\\new\\..\\new\\deeper";
    EXPECT_TRUE(Check(&folder));
    EXPECT_EQ(Narrow(folder.c_str()), Narrow(m_home.Program("home/empty/new/deeper").c_str()));
    EXPECT_EQ(m_home.Snapshot({"reg-", "run"}), before);

    folder = m_home.Program("home");
    EXPECT_TRUE(Check(&folder));
    EXPECT_EQ(m_home.Snapshot({"reg-", "run"}), before);
    // The snapshot compares names, so the contents are read separately to show that the file was
    // not overwritten.
    EXPECT_EQ(ReadWhole(m_home.Path("home/_temp$0.dat")), "mine");

    // A folder the system refuses to make (sysfs takes no new folders):
    // refused with the creation message.
    folder = u"\\sys\\vh-install-test";
    EXPECT_FALSE(Check(&folder));
    // A single message in all: the two accepted checks above reported nothing.
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0].rfind("Invalid folder name|Error: unable to create folder. ", 0), 0u)
        << s_messages[0];
}

TEST_F(InFolderTest, DefaultFolder) {
    char16_t folder[MAX_PATH];
    // A program not named as the setup program installs where it stands.
    InFolderGetDefault(MAX_PATH, folder);
    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    EXPECT_EQ(Narrow(folder), Narrow(dir));

    // A registered installation: its executable's folder.
    OsRegKey key =
        OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Corvantis\\Verdanthold", KEY_ALL_ACCESS);
    // The value names the executable, so its last part is cut off: games/vh/vh gives games/vh.
    OsRegWriteString(key, u"Path", m_home.Program("games/vh/vh").c_str());
    OsRegClose(key);
    InFolderGetDefault(MAX_PATH, folder);
    EXPECT_EQ(Narrow(folder), Narrow(m_home.Program("games/vh").c_str()));
}

TEST_F(InFolderTest, TreeListsVisibleFoldersSorted) {
    for (const char* name : {"b", "A", "c", ".hidden", "A/inner", "skipme"})
        std::filesystem::create_directories(m_home.Path("tree/" + std::string(name)));
    WriteWhole(m_home.Path("tree/file"), "x");
    // The filter sees the native path; answering false keeps the folder out of the list. The
    // fixture's TearDown removes the filter.
    InFolderSetListedProc(
        [](const char* native) { return std::strstr(native, "skipme") == nullptr; });
    InFolderTree* tree = InFolderTreeCreate(m_home.Program("tree").c_str());
    InFolderNode* top = InFolderTreeTop(tree);
    InFolderTreeExpand(tree, top);
    std::vector<std::string> names;
    for (InFolderNode* child : top->children)
        names.push_back(Narrow(child->name));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
    ASSERT_EQ(top->children.Count(), 3u);
    InFolderNode* a = top->children[0];
    InFolderNode* b = top->children[1];
    InFolderTreeExpand(tree, a);
    // Expanding settles whether a folder has subfolders: "A" holds "inner", "b" holds nothing.
    InFolderTreeExpand(tree, b);
    EXPECT_TRUE(a->hasChildren);
    EXPECT_FALSE(b->hasChildren);
    char16_t proposal[MAX_PATH];
    // The product name is added below the chosen folder, so tree/b proposes tree/b/Verdanthold.
    InFolderTreePropose(b, MAX_PATH, proposal);
    EXPECT_EQ(Narrow(proposal), Narrow(m_home.Program("tree/b/Verdanthold").c_str()));
    // Comes last because top, a and b are nodes of this tree.
    InFolderTreeFree(tree);
}
