// The template store on a throw-away user-data folder: the scan with its
// subfolders, case collisions and links, lazy loading, saving, renaming and
// deleting, and names that try to leave the template folder.
#include "Vh/Account/AccountCli.h"

#include "Base/Os/UserData.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Const/ConstSkill.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests run against a temporary directory made afresh for each one: they put template files on
// disk, drive the template store through its public functions, then check both the store's answers
// and the files left behind. Expected file contents come from the production encoder through
// Code(), so comparisons are on exact text. The fixture listens to the frame broadcasts and keeps
// the template messages as strings; Messages() hands them over and empties the list, so a test
// calls it once to discard earlier ones before the step it checks. Templates are looked up by name
// with IdOf(), where 0 means none. Loaded templates outlive a test, so SetUp and TearDown both
// unload the two types.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
// Creates missing parent folders and replaces an existing file. Binary mode keeps line ends and
// byte-order marks exact, and the temporary stream closes at the end of its statement, so the
// bytes are written before the store looks.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
// A missing file reads as an empty string, so a comparison with a code fails as an ordinary
// expectation.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Everything but the primary profession is zero; that one number is the mark by which a test tells
// which file or save a template came from.
AccountTemplateDataSkill Skill(uint32_t primary) {
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    return data;
}
// Overloaded with the equipment version below, so a test writes Code(data) for either kind; the
// encoder's UTF-16 result is narrowed to compare with file bytes.
std::string Code(const AccountTemplateDataSkill& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(data, &code);
    return Narrow(code.Ptr());
}
std::string Code(const AccountTemplateDataEquip& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeEquip(data, &code);
    return Narrow(code.Ptr());
}

class AccountCliTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vhtemplXXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and
        // pattern holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // The user-data folder sits one level below m_root, which leaves room beside it for files
        // that must count as outside.
        m_data = m_root / "data";
        fs::create_directories(m_data);
        m_skills = m_data / "Templates" / "Skills";
        m_equip = m_data / "Templates" / "Equipment";
        OsResetUserDataDir();
        OsSetUserDataDir(Wide(m_data.string()).c_str());
        // Drops what earlier code in the process may have loaded. The listener is registered only
        // afterwards, so these removals do not appear in the test's messages.
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_EQUIP);
        FrameBroadcastRegister(Capture, this);
    }
    void TearDown() override {
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_EQUIP);
        // Must name the same function and pointer as the registration: the fixture object dies
        // after TearDown, and a listener left behind would write into it.
        FrameBroadcastUnregister(Capture, this);
        OsResetUserDataDir();
        // Removes symbolic links themselves without following them.
        fs::remove_all(m_root);
    }
    // The range test relies on ACCOUNT_UI_TEMPLATE_ADDED being the lowest and
    // ACCOUNT_UI_TEMPLATE_CHANGED the highest of the template messages, with the loaded and
    // removed ones between them. A message added outside that range would go unrecorded. Each is
    // stored as "number:p1", the form Msg() builds.
    static void Capture(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId >= FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_ADDED &&
            msgId <= FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED)
            static_cast<AccountCliTemplateTest*>(user)->m_messages.push_back(
                std::to_string(msgId - FRAME_MSG_GAME) + ":" + std::to_string(p1));
    }
    std::vector<std::string> Messages() {
        return std::exchange(m_messages, {});
    }
    static std::string Msg(uint32_t n, uint32_t value) {
        return std::to_string(n) + ":" + std::to_string(value);
    }

    // The filter alone does not identify one template: "deeper\" also finds "sub\deeper\c". Hence
    // the full names are compared as well, exactly and with case, so "foo" does not find a
    // template stored as "Foo".
    static uint32_t IdOf(uint32_t type, const char16_t* fullName) {
        for (uint32_t id = 0; AccountCliTemplateNextInDir(type, fullName, &id);)
            if (!std::u16string(AccountCliTemplateGetFullName(id)).compare(fullName))
                return id;
        return 0;
    }
    // Names come in the store's own order. The tests compare only lists of one name or none, so
    // that order is not fixed by them.
    static std::vector<std::string> InDir(uint32_t type, const char16_t* filter) {
        std::vector<std::string> out;
        for (uint32_t id = 0; AccountCliTemplateNextInDir(type, filter, &id);)
            out.push_back(Narrow(AccountCliTemplateGetFullName(id)));
        return out;
    }
    // Gives the direct subfolders only: with "sub" and "sub\deeper" on disk, an empty filter
    // yields just "sub".
    static std::vector<std::string> Dirs(uint32_t type, const char16_t* filter) {
        std::vector<std::string> out;
        for (uint32_t id = 0; AccountCliTemplateNextDir(type, filter, &id);)
            out.push_back(Narrow(AccountCliTemplateGetDirName(id)));
        return out;
    }
    // Every file below the user-data folder, relative to it.
    std::set<std::string> Files() {
        std::set<std::string> out;
        // The walk starts at m_root, above the user-data folder, so a file that escaped into the
        // parent is seen too and regular results start with "data/". is_directory() follows links,
        // so the symlink test is needed to list a link that points to a folder.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_root))
            if (!entry.is_directory() || entry.is_symlink())
                out.insert(fs::relative(entry.path(), m_root).string());
        return out;
    }

    // SetUp creates only m_root and m_data; the two template folders appear when a test writes a
    // file or the store saves one.
    fs::path m_root, m_data, m_skills, m_equip;
    std::vector<std::string> m_messages;
};

TEST_F(AccountCliTemplateTest, ScanFindsSubfoldersOnceAndLoadsLazily) {
    WriteFile(m_skills / "a.txt", Code(Skill(1)));
    WriteFile(m_skills / "sub" / "b.txt", Code(Skill(2)));
    WriteFile(m_skills / "sub" / "deeper" / "c.TXT", Code(Skill(3)));
    // Only the .txt extension counts, in either case: c.TXT becomes a template and this file does
    // not, although its content is a valid code.
    WriteFile(m_skills / "notes.md", Code(Skill(4)));
    WriteFile(m_equip / "e.txt", Code(AccountTemplateDataEquip{}));

    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_EQ(Messages(), (std::vector<std::string>{Msg(ACCOUNT_UI_TEMPLATE_LOADED, 0)}));

    EXPECT_EQ(InDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u""), (std::vector<std::string>{"a"}));
    EXPECT_EQ(InDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u"sub\\"), (std::vector<std::string>{"sub\\b"}));
    EXPECT_EQ(InDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u"deeper\\"),
              (std::vector<std::string>{"sub\\deeper\\c"}));
    EXPECT_EQ(Dirs(ACCOUNT_TEMPLATE_TYPE_SKILL, u""), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(Dirs(ACCOUNT_TEMPLATE_TYPE_SKILL, u"sub\\"),
              (std::vector<std::string>{"sub\\deeper"}));
    EXPECT_TRUE(InDir(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"").empty()) << "the other type is not loaded";

    const uint32_t b = IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"sub\\b");
    ASSERT_NE(b, 0u);
    EXPECT_EQ(std::u16string(AccountCliTemplateGetName(b)), u"b");
    EXPECT_EQ(AccountCliTemplateGetType(b), ACCOUNT_TEMPLATE_TYPE_SKILL);

    // Nothing was read yet: a change on disk before the first get is seen.
    WriteFile(m_skills / "sub" / "b.txt", Code(Skill(5)));
    AccountTemplateDataSkill data;
    uint32_t error = 0;
    ASSERT_TRUE(AccountCliTemplateGetSkill(b, &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(data.profPrimary, 5u);
    // Once loaded it stays in memory.
    fs::remove(m_skills / "sub" / "b.txt");
    ASSERT_TRUE(AccountCliTemplateGetSkill(b, &data, &error));
    EXPECT_EQ(data.profPrimary, 5u);

    // A second load does not scan; after an unload it does.
    WriteFile(m_skills / "late.txt", Code(Skill(1)));
    // The repeated load is silent as well: no second loaded message is sent.
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"late"), 0u);
    EXPECT_TRUE(Messages().empty());
    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
    // The three are a, sub\b and sub\deeper\c. b counts although its file is gone, because
    // unloading concerns the templates in memory; late.txt was never scanned.
    EXPECT_EQ(Messages().size(), 3u) << "one removal message per template";
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_NE(IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"late"), 0u);
}

TEST_F(AccountCliTemplateTest, BadFilesGiveErrorsNotTemplates) {
    WriteFile(m_skills / "equip.txt", Code(AccountTemplateDataEquip{}));
    // The code itself is valid and trailing white space is accepted, as padded.txt shows, so only
    // the size can cause the file error.
    WriteFile(m_skills / "big.txt", Code(Skill(1)) + std::string(5000, ' '));
    WriteFile(m_skills / "binary.txt", std::string("OQ\xff\xfe", 4));
    WriteFile(m_skills / "gone.txt", Code(Skill(1)));
    WriteFile(m_skills / "padded.txt", Code(Skill(2)) + "\r\n");
    WriteFile(m_skills / "bom.txt", "\xef\xbb\xbf" + Code(Skill(2)));
    // The dot inside the name is dropped in the listing, giving "v12 build", yet the template must
    // still find its file under the original spelling.
    WriteFile(m_skills / "v1.2 build.txt", Code(Skill(2)));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    // Removed after the scan, so the template is still listed and the failure shows only when its
    // content is first asked for.
    fs::remove(m_skills / "gone.txt");

    struct Case {
        const char16_t* name;
        bool ok;
        uint32_t error;
    } const cases[] = {
        {u"equip", false, ACCOUNT_TEMPLATE_ERROR_INVALID},
        {u"big", false, ACCOUNT_TEMPLATE_ERROR_FILE},
        {u"binary", false, ACCOUNT_TEMPLATE_ERROR_INVALID},
        {u"gone", false, ACCOUNT_TEMPLATE_ERROR_FILE},
        {u"padded", true, ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"bom", true, ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"v12 build", true, ACCOUNT_TEMPLATE_ERROR_NONE},
    };
    for (const Case& c : cases) {
        const uint32_t id = IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, c.name);
        ASSERT_NE(id, 0u) << Narrow(c.name);
        AccountTemplateDataSkill data;
        // The filler bytes and the error value 99 prove that the call writes both outputs: on
        // failure the whole structure must come back zeroed, not left as it was.
        memset(&data, 0x5a, sizeof data);
        uint32_t error = 99;
        EXPECT_EQ(AccountCliTemplateGetSkill(id, &data, &error), c.ok) << Narrow(c.name);
        EXPECT_EQ(error, c.error) << Narrow(c.name);
        if (!c.ok) {
            const AccountTemplateDataSkill zero{};
            EXPECT_EQ(memcmp(&data, &zero, sizeof data), 0) << Narrow(c.name);
        }
    }
}

TEST_F(AccountCliTemplateTest, NamesDifferingOnlyInCaseAreOneTemplate) {
    // Needs a file system that distinguishes case; elsewhere these two writes would land in one
    // file.
    WriteFile(m_skills / "foo.txt", Code(Skill(2)));
    WriteFile(m_skills / "Foo.txt", Code(Skill(1)));
    WriteFile(m_skills / "Dir" / "x.txt", Code(Skill(1)));
    WriteFile(m_skills / "dir" / "y.txt", Code(Skill(1)));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(InDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u""), (std::vector<std::string>{"Foo"}));
    EXPECT_EQ(Dirs(ACCOUNT_TEMPLATE_TYPE_SKILL, u""), (std::vector<std::string>{"Dir"}));
    const uint32_t id = IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Foo");
    AccountTemplateDataSkill data;
    uint32_t error;
    ASSERT_TRUE(AccountCliTemplateGetSkill(id, &data, &error));
    EXPECT_EQ(data.profPrimary, 1u) << "the upper-case name wins";

    // Saving under the other spelling replaces the winner's file.
    Messages();
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"FOO", Skill(7), &error));
    // The name is matched without regard to case, so "FOO" changes the existing template under its
    // old id and adds none.
    EXPECT_EQ(Messages(), (std::vector<std::string>{Msg(ACCOUNT_UI_TEMPLATE_CHANGED, id)}));
    EXPECT_EQ(ReadFile(m_skills / "Foo.txt"), Code(Skill(7)));
    EXPECT_EQ(ReadFile(m_skills / "foo.txt"), Code(Skill(2)));

    // A rename that changes only the case moves the file.
    ASSERT_TRUE(AccountCliTemplateRename(id, u"fOO", &error)) << error;
    // A change of case keeps the id, unlike a move to another name, which SaveRenameAndDelete sees
    // as one template added and another removed.
    EXPECT_EQ(std::u16string(AccountCliTemplateGetName(id)), u"fOO");
    EXPECT_TRUE(fs::exists(m_skills / "fOO.txt"));
    EXPECT_FALSE(fs::exists(m_skills / "Foo.txt"));
}

TEST_F(AccountCliTemplateTest, LinksAreNeitherScannedNorFollowed) {
    const fs::path outside = m_root / "outside";
    WriteFile(outside / "secret.txt", Code(Skill(1)));
    WriteFile(m_skills / "real.txt", Code(Skill(1)));
    fs::create_directory_symlink(outside, m_skills / "linked");
    fs::create_symlink(outside / "secret.txt", m_skills / "alias.txt");
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(InDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u""), (std::vector<std::string>{"real"}));
    EXPECT_TRUE(Dirs(ACCOUNT_TEMPLATE_TYPE_SKILL, u"").empty());

    uint32_t error = 0;
    // Followed, the folder link would create outside/evil.txt and the file link below would
    // overwrite secret.txt with Skill(2). Both names are well formed, so the refusal is a file
    // error, not a name error.
    EXPECT_FALSE(AccountCliTemplateSaveSkill(0, u"linked\\evil", Skill(2), &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_FALSE(AccountCliTemplateSaveSkill(0, u"alias", Skill(2), &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(ReadFile(outside / "secret.txt"), Code(Skill(1)));
    EXPECT_FALSE(fs::exists(outside / "evil.txt"));
}

TEST_F(AccountCliTemplateTest, TypedNamesStayInsideTheTemplateFolder) {
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    Messages();
    // Only the backslash separates folders. "a/b" loses its slash and becomes "ab"; in "..\..\x"
    // the dot parts become empty and are skipped, leaving "x"; "C:\Windows\evil" loses its colon
    // and becomes a relative path. A name with nothing left, such as "...", is refused.
    struct Case {
        const char16_t* typed;
        const char* stored;  // null: refused with the error
        uint32_t error;
    } const cases[] = {
        {u"..\\..\\x", "x", ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"\\abs", "abs", ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"a/b", "ab", ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"  ..Bad:Name?  ", "BadName", ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"new\\\\sub\\deep", "new\\sub\\deep", ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"C:\\Windows\\evil", "C\\Windows\\evil", ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"\x01t\x7fx*<>|\"", "t\x7fx", ACCOUNT_TEMPLATE_ERROR_NONE},
        {u"...", nullptr, ACCOUNT_TEMPLATE_ERROR_NAME},
        {u" \\ \\", nullptr, ACCOUNT_TEMPLATE_ERROR_NAME},
        {u"", nullptr, ACCOUNT_TEMPLATE_ERROR_NAME},
    };
    for (const Case& c : cases) {
        uint32_t error = 99;
        const bool ok = AccountCliTemplateSaveSkill(0, c.typed, Skill(3), &error);
        EXPECT_EQ(ok, c.stored != nullptr) << Narrow(c.typed);
        EXPECT_EQ(error, c.error) << Narrow(c.typed);
        if (c.stored) {
            EXPECT_NE(IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, Wide(c.stored).c_str()), 0u) << c.stored;
        }
    }
    // Covers whatever the loop above created anywhere under m_root, so a save that reported
    // success but wrote elsewhere would fail here.
    for (const std::string& file : Files())
        EXPECT_EQ(file.rfind("data/Templates/Skills/", 0), 0u) << file;
    EXPECT_TRUE(fs::exists(m_skills / "new" / "sub" / "deep.txt"));
    EXPECT_EQ(Dirs(ACCOUNT_TEMPLATE_TYPE_SKILL, u"new\\"), (std::vector<std::string>{"new\\sub"}));
}

TEST_F(AccountCliTemplateTest, NamesTooLongForTheFileSystemFailCleanly) {
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    uint32_t error = 99;
    // One part of 259 characters: longer than a file name may be.
    EXPECT_FALSE(
        AccountCliTemplateSaveSkill(0, std::u16string(259, u'n').c_str(), Skill(1), &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // Short parts that make a path longer than a path may be.
    std::u16string deep;
    // Sixty parts of five characters and the final x make 301 characters, while no single part is
    // longer than four, so only the total length can be the cause.
    for (int i = 0; i < 60; ++i)
        deep += u"abcd\\";
    deep += u"x";
    EXPECT_FALSE(AccountCliTemplateSaveSkill(0, deep.c_str(), Skill(1), &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // The 259-character name has no folder part and would be listed here if the failed save had
    // kept its template in memory.
    EXPECT_TRUE(InDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u"").empty());
}

TEST_F(AccountCliTemplateTest, SaveRenameAndDelete) {
    WriteFile(m_skills / "taken.txt", Code(Skill(4)));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    Messages();
    uint32_t error = 0;
    // With id 0 the name decides: an unknown name adds a template, and the same call further down
    // changes the one that now exists.
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"mine", Skill(2), &error));
    const uint32_t mine = IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"mine");
    EXPECT_EQ(Messages(), (std::vector<std::string>{Msg(ACCOUNT_UI_TEMPLATE_ADDED, mine)}));
    EXPECT_EQ(ReadFile(m_skills / "mine.txt"), Code(Skill(2)));
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"mine", Skill(3), &error));
    EXPECT_EQ(Messages(), (std::vector<std::string>{Msg(ACCOUNT_UI_TEMPLATE_CHANGED, mine)}));
    EXPECT_EQ(ReadFile(m_skills / "mine.txt"), Code(Skill(3)));

    // Renaming onto another template fails and keeps both.
    EXPECT_FALSE(AccountCliTemplateRename(mine, u"taken", &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(ReadFile(m_skills / "taken.txt"), Code(Skill(4)));
    EXPECT_TRUE(Messages().empty());

    ASSERT_TRUE(AccountCliTemplateRename(mine, u"sub\\renamed", &error));
    const uint32_t renamed = IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"sub\\renamed");
    // The new template is announced before the old one is removed, so a listener must cope with
    // both ids for a moment.
    EXPECT_EQ(Messages(), (std::vector<std::string>{Msg(ACCOUNT_UI_TEMPLATE_ADDED, renamed),
                                                    Msg(ACCOUNT_UI_TEMPLATE_REMOVED, mine)}));
    EXPECT_FALSE(fs::exists(m_skills / "mine.txt"));
    EXPECT_EQ(ReadFile(m_skills / "sub" / "renamed.txt"), Code(Skill(3)));

    // A file gone from the disk cannot be deleted: the template stays.
    fs::remove(m_skills / "sub" / "renamed.txt");
    EXPECT_FALSE(AccountCliTemplateDelete(renamed, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_NE(IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"sub\\renamed"), 0u);
    const uint32_t taken = IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"taken");
    // Unlike the failed deletion above, the file is still there, so the file and the template go
    // together.
    ASSERT_TRUE(AccountCliTemplateDelete(taken, &error));
    EXPECT_FALSE(fs::exists(m_skills / "taken.txt"));
    EXPECT_EQ(Messages(), (std::vector<std::string>{Msg(ACCOUNT_UI_TEMPLATE_REMOVED, taken)}));

    // The freed id is the next one handed out.
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"again", Skill(1), &error));
    // The rename had already freed the id of "mine", so equality with taken means the most
    // recently freed id is reused first. An id kept after its removal message may therefore name a
    // different template later.
    EXPECT_EQ(IdOf(ACCOUNT_TEMPLATE_TYPE_SKILL, u"again"), taken);
}

TEST_F(AccountCliTemplateTest, EquipmentTemplatesAndCodeKinds) {
    // Zeroing the unused items matters, because the comparison below covers the whole structure
    // byte by byte.
    AccountTemplateDataEquip equip{};
    equip.itemCount = 1;
    equip.item[0] = {3, 17, 1, {9, 0, 0}, 5};
    uint32_t error = 0;
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"pvp", equip, &error));
    EXPECT_EQ(ReadFile(m_equip / "pvp.txt"), Code(equip));
    // Unloading forces the next get to read and decode the file instead of returning the copy in
    // memory.
    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    AccountTemplateDataEquip back;
    ASSERT_TRUE(
        AccountCliTemplateGetEquip(IdOf(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"pvp"), &back, &error));
    EXPECT_EQ(memcmp(&back, &equip, sizeof back), 0);

    EXPECT_EQ(AccountCliTemplateClassifyCode(Wide(Code(equip)).c_str()),
              ACCOUNT_TEMPLATE_READ_EQUIP);
    EXPECT_EQ(AccountCliTemplateClassifyCode(Wide(Code(Skill(1))).c_str()),
              ACCOUNT_TEMPLATE_READ_SKILL);
    EXPECT_EQ(AccountCliTemplateClassifyCode(u"OQ"), ACCOUNT_TEMPLATE_READ_INVALID);

    char16_t folder[260];
    AccountCliTemplateGetFolder(ACCOUNT_TEMPLATE_TYPE_EQUIP, folder, 260);
    // equivalent() compares the folders themselves, not their spelling, and needs both to exist;
    // the save above created this one.
    EXPECT_TRUE(fs::equivalent(fs::path(Narrow(folder)), m_equip));
}

// A context going away takes its templates with it, announced, even when
// another context is current.
TEST_F(AccountCliTemplateTest, ContextDestroyDropsItsTemplates) {
    WriteFile(m_skills / "one.txt", Code(Skill(1)));
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    uint32_t error = 0;
    ASSERT_TRUE(AccountCliTemplateSaveSkill(0, u"two", Skill(2), &error));
    PropContextSet(previous);
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL)) << "contexts do not share";
    // Discards the messages of the load and the save, so that only those caused by destroying the
    // context are counted.
    Messages();
    PropContextDestroy(context);
    // One removal for the scanned "one" and one for the saved "two". Only memory is released: the
    // file of "two" must still be on disk.
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(fs::exists(m_skills / "two.txt"));
}

}  // namespace
