/*
 * Runs whole installations and uninstallations inside a throw-away home and checks the files,
 * registry keys, menu entries and desktop launchers they leave. The fixture swaps process starts
 * and message boxes for recorders and points both menu folders into that home. Tests install
 * through Run, which writes a made-up image to a path in the home, and compare snapshots from
 * before and after to find anything left over or lost. The two fixtures differ in whether the
 * machine's side is writable, which decides between an installation for one user and one for all.
 */
#include "Base/Os/Install.h"

#include "Base/Os/Patch.h"
#include "Base/Os/Registry.h"
#include "Base/Rtl/Log.h"
#include "tests/Base/Os/Linux/OsTempHome.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Globals, because the hooks that fill them are plain functions with no link to the fixture. SetUp
// clears them, so a test sees its own counts only.
int s_spawns;
std::string s_lastMessage;

// Claims success without starting anything: the installed image is filler text, not a program that
// could run.
bool CountSpawn(const char*, const char* const*) {
    ++s_spawns;
    return true;
}

void RecordMessage(const char* caption, const char* text) {
    s_lastMessage = std::string(caption) + ": " + text;
}

// Meant for short values such as paths and flags: the buffer holds 512 characters.
std::string RegString(OsRegKey root, const char16_t* key, const char16_t* value) {
    OsRegKey k = OsRegOpenKey(root, key, KEY_READ);
    char16_t text[512];
    OsRegReadString(k, value, 512, text);
    OsRegClose(k);
    return Narrow(text);
}

// Opens the key instead of creating it, so that asking does not bring it into being.
bool KeyExists(OsRegKey root, const char16_t* key) {
    OsRegKey k = OsRegOpenKey(root, key, KEY_READ);
    OsRegClose(k);
    return k != nullptr;
}

// The same key is used under both roots: the current user's for a per-user installation, the local
// machine's for all users.
constexpr char16_t FOLDER_KEY[] = u"Software\\Corvantis\\Verdanthold";

class InstallTest : public ::testing::Test {
protected:
    // The choice has to be made in the constructor, since m_home is built with it before SetUp
    // runs.
    explicit InstallTest(bool machineWritable = false) : m_home(machineWritable) {}

    void SetUp() override {
        InstallReset();
        // All strings start as null and only the web site's address is filled in, so a test can
        // expect a link for that site and none for the support site.
        const char* strings[INSTALL_STRING_COUNT] = {};
        strings[INSTALL_STR_WEB_SITE_ADDRESS] = "https://example.com/vh";
        InstallInit(strings, GUID{});
        OsPatchSetSpawnProc(CountSpawn);
        InstallSetMessageProc(RecordMessage);
        s_spawns = 0;
        s_lastMessage.clear();
        // Made beforehand because the tests ask whether it is empty, and is_empty throws for a
        // missing folder. The user's folder is left to each test, as one of them expects that it
        // never appears.
        std::filesystem::create_directories(m_home.Path("usr-share-applications"));
        InstallSetMenuFolders(m_home.Path("usr-share-applications").c_str(),
                              m_home.Path("home/.local/share/applications").c_str());
        m_quiet = LogQueueCreate(0);
    }
    // The hooks and menu folders are process-wide; left in place they would carry over into the
    // next test.
    void TearDown() override {
        LogQueueFree(m_quiet);
        OsPatchSetSpawnProc(nullptr);
        InstallSetMessageProc(nullptr);
        InstallSetMenuFolders(nullptr, nullptr);
        InstallReset();
    }

    // Returns 1 for a finished installation and 0 for one that failed and was rolled back.
    unsigned Run(const std::string& relative) {
        std::u16string path = m_home.Program(relative);
        return InstallRun(m_image.data(), m_image.size(), path.c_str(), false);
    }

    COsTempHome m_home;
    // 20005 bytes with an ending unlike the filler, so a copy that loses its tail differs from the
    // original.
    std::string m_image = std::string(20000, 'x') + "image";
    LogQueue* m_quiet = nullptr;
};

class InstallAllUsersTest : public InstallTest {
protected:
    InstallAllUsersTest() : InstallTest(true) {}
};

}  // namespace

TEST_F(InstallTest, PerUserInstallThenUninstallLeavesWhatWasThere) {
    // What the user had: an empty games folder and the applications folder.
    std::filesystem::create_directories(m_home.Path("home/games"));
    // Exists before the installation, so uninstalling must leave it although the menu entries
    // inside it go.
    std::filesystem::create_directories(m_home.Path("home/.local/share/applications"));
    const std::set<std::string> before = m_home.Snapshot({"reg-", "etc", "run"});

    ASSERT_EQ(Run("home/games/Verdanthold/bin/vh"), 1u);
    // A finished installation starts one process; the failed one in FailedStepRollsBack starts
    // none.
    EXPECT_EQ(s_spawns, 1);
    EXPECT_EQ(ReadWhole(m_home.Path("home/games/Verdanthold/bin/vh")), m_image);
    const std::string entry =
        ReadWhole(m_home.Path("home/.local/share/applications/verdanthold.desktop"));
    EXPECT_NE(
        entry.find("Exec=\"" + m_home.Path("home/games/Verdanthold/bin/vh").string() + "\"\n"),
        std::string::npos)
        << entry;
    EXPECT_NE(entry.find(" -uninstall\n"), std::string::npos);
    const std::string link =
        ReadWhole(m_home.Path("home/.local/share/applications/verdanthold-web-site.desktop"));
    EXPECT_NE(link.find("Type=Link\nURL=https://example.com/vh\n"), std::string::npos) << link;
    // No support-site address is configured: no link for it.
    EXPECT_FALSE(std::filesystem::exists(
        m_home.Path("home/.local/share/applications/verdanthold-support-web-site.desktop")));
    // Per user: the machine's registry and menu are untouched.
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, FOLDER_KEY, u"Path"),
              Narrow(m_home.Program("home/games/Verdanthold/bin/vh").c_str()));
    // Asks for the parent key, which is stricter than asking for the product's own: not even an
    // empty "Software" may be left there.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
    EXPECT_TRUE(std::filesystem::is_empty(m_home.Path("usr-share-applications")));
    char16_t path[MAX_PATH];
    EXPECT_TRUE(InstallGetPath(MAX_PATH, path));
    EXPECT_EQ(Narrow(path), Narrow(m_home.Program("home/games/Verdanthold/bin/vh").c_str()));

    InstallUninstall();
    EXPECT_EQ(s_lastMessage, "Verdanthold: Uninstall Successful");
    // Equal sets rule out both leftovers and losses: Verdanthold and bin are gone, while the
    // user's empty games folder is still there.
    EXPECT_EQ(m_home.Snapshot({"reg-", "etc", "run"}), before);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software"));
    EXPECT_FALSE(InstallGetPath(MAX_PATH, path));

    // The player's own files in the installation, and the folders that
    // hold them, stay; the update's leftover goes.
    ASSERT_EQ(Run("home/games/Verdanthold/bin/vh"), 1u);
    WriteWhole(m_home.Path("home/games/Verdanthold/bin/Corvantis.log"), "log");
    WriteWhole(m_home.Path("home/games/Verdanthold/bin/vh.tmp"), "update leftover");
    InstallUninstall();
    // The executable and vh.tmp are removed. The log stays and so keeps bin, which in turn keeps
    // Verdanthold. Folders carry a trailing slash in a snapshot.
    std::set<std::string> expected = before;
    expected.insert({"home/games/Verdanthold/", "home/games/Verdanthold/bin/",
                     "home/games/Verdanthold/bin/Corvantis.log"});
    EXPECT_EQ(m_home.Snapshot({"reg-", "etc", "run"}), expected);
}

TEST_F(InstallTest, FailedStepRollsBack) {
    // No folder can be made below a file, so the run fails before the executable is written. It
    // must then start nothing and register nothing.
    WriteWhole(m_home.Path("home/blocker"), "a file where a folder would go");
    const std::set<std::string> before = m_home.Snapshot({"reg-", "etc", "run"});
    EXPECT_EQ(Run("home/blocker/Verdanthold/vh"), 0u);
    EXPECT_EQ(s_spawns, 0);
    EXPECT_EQ(m_home.Snapshot({"reg-", "etc", "run"}), before);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software"));

    // The executable cannot be written: the folders made for it go again.
    std::filesystem::create_directories(m_home.Path("home/ro"));
    std::filesystem::create_directories(
        m_home.Path("home/ro/Verdanthold/vh"));  // a folder in its place
    const std::set<std::string> before2 = m_home.Snapshot({"reg-", "etc", "run"});
    EXPECT_EQ(Run("home/ro/Verdanthold/vh"), 0u);
    // Here the folders were there before the run, so the rollback must leave them, including the
    // one that stands where the executable would go.
    EXPECT_EQ(m_home.Snapshot({"reg-", "etc", "run"}), before2);
}

TEST_F(InstallTest, ALauncherGoesOnTheUsersDesktopAndUninstallRemovesIt) {
    struct Case {
        const char* userDirs;  // user-dirs.dirs, or null for none
        const char* launcher;  // where the launcher goes, or null for nowhere
    };
    // Without the file the launcher goes to Desktop; with it, to the folder it names. A desktop
    // set to the home folder itself means no launcher at all.
    const Case cases[] = {
        {nullptr, "home/Desktop/verdanthold.desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "home/Bureau/verdanthold.desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", nullptr},  // the desktop is off
    };
    // Both possible desktops exist in every case, so a launcher put in the wrong one shows up in
    // the comparison.
    std::filesystem::create_directories(m_home.Path("home/Desktop"));
    std::filesystem::create_directories(m_home.Path("home/Bureau"));
    std::filesystem::create_directories(m_home.Path("home/.config"));
    std::filesystem::create_directories(
        m_home.Path("home/.local/share/applications"));  // kept by uninstall
    for (const Case& c : cases) {
        // Removing a missing file is no error, so the first turn passes here too.
        std::filesystem::remove(m_home.Path("home/.config/user-dirs.dirs"));
        if (c.userDirs)
            WriteWhole(m_home.Path("home/.config/user-dirs.dirs"), c.userDirs);
        // Taken after user-dirs.dirs is in place, so that file does not count as added by the
        // installation.
        const std::set<std::string> before = m_home.Snapshot({"reg-", "etc", "run"});
        ASSERT_EQ(Run("home/games/vh"), 1u);
        // The menu entries and the executable are filtered out of the second snapshot, so what
        // remains new can only be the launcher, or nothing when the desktop is off.
        std::set<std::string> added;
        for (const std::string& name :
             m_home.Snapshot({"reg-", "etc", "run", "home/.local", "home/games"}))
            if (!before.count(name))
                added.insert(name);
        EXPECT_EQ(added, c.launcher ? std::set<std::string>{c.launcher} : std::set<std::string>{})
            << (c.userDirs ? c.userDirs : "");
        if (c.launcher) {
            const std::string entry = ReadWhole(m_home.Path(c.launcher));
            EXPECT_NE(entry.find("Exec=\"" + m_home.Path("home/games/vh").string() + "\"\n"),
                      std::string::npos);
            // Desktops launch only executable launchers.
            EXPECT_EQ(std::filesystem::status(m_home.Path(c.launcher)).permissions() &
                          std::filesystem::perms::owner_exec,
                      std::filesystem::perms::owner_exec);
        }
        InstallUninstall();
        // Also lets the cases share one home: each starts from a state without an installation.
        EXPECT_EQ(m_home.Snapshot({"reg-", "etc", "run"}), before);
    }
}

TEST_F(InstallTest, TerritoryAndChaptersGoWhereTheInstallationIs) {
    // -1 stands for no territory stored.
    EXPECT_EQ(InstallGetTerritory(), -1);
    InstallSetTerritory(2);  // no installation: nothing is written
    EXPECT_EQ(InstallGetTerritory(), -1);
    ASSERT_EQ(Run("home/Verdanthold/vh"), 1u);
    // The same call as above now takes effect, because an installation is registered.
    InstallSetTerritory(2);
    InstallSetChapter(3);
    EXPECT_EQ(InstallGetTerritory(), 2);
    // A chapter is kept as a value of its own, named by its number and set to "1", next to the
    // installation's path.
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, FOLDER_KEY, u"Chapter 3"), "1");
    char16_t cd[MAX_PATH];
    InstallGetCdPath(cd, MAX_PATH);
    // No CD path was stored, and the result is an empty string.
    EXPECT_EQ(Narrow(cd), "");
}

// The mirror image of the per-user test: the path and the menu entry land on the machine's side,
// and the user's registry and menu folder are not even created.
TEST_F(InstallAllUsersTest, AllUsersInstallUsesTheMachineOnly) {
    ASSERT_EQ(Run("opt/Verdanthold/vh"), 1u);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, FOLDER_KEY, u"Path"),
              Narrow(m_home.Program("opt/Verdanthold/vh").c_str()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software"));
    EXPECT_TRUE(std::filesystem::exists(m_home.Path("usr-share-applications/verdanthold.desktop")));
    EXPECT_FALSE(std::filesystem::exists(m_home.Path("home/.local/share/applications")));
    InstallUninstall();
    // The whole branch goes, not just Verdanthold below it. The menu folder made by SetUp stays
    // and is merely empty again.
    EXPECT_FALSE(std::filesystem::exists(m_home.Path("opt")));
    EXPECT_TRUE(std::filesystem::is_empty(m_home.Path("usr-share-applications")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
}
