// The template browser's rules: the order of its entries (folders, "..",
// fitting templates, natural names), its item codes, and walking the folder
// path from the store's names only. Then the list control on the frame
// harness over template files in a temporary user-data folder: folders
// walked one at a time, the selection and its notifications, greying and
// re-sorting as templates start or stop fitting, the store's broadcasts,
// reloads, and the entry's tooltip.
#include "Vh/Ui/Game/Templates/TemplatesList.h"

#include "Base/Os/UserData.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A code is the id doubled, with the lowest bit telling template from folder: id 7 gives 14 as a
// folder and 15 as a template. A folder and a template with the same id therefore never share a
// code, and code 0 is left for "..", the folder with id 0.
TEST(TemplatesList, ItemCodes) {
    EXPECT_EQ(TemplatesListCode(0, false), 0u);  // ".."
    EXPECT_EQ(TemplatesListCode(7, false), 14u);
    EXPECT_EQ(TemplatesListCode(7, true), 15u);
    EXPECT_EQ(TemplatesListCodeId(15), 7u);
    EXPECT_TRUE(TemplatesListCodeIsTemplate(15));
    EXPECT_FALSE(TemplatesListCodeIsTemplate(14));
}

// The third flag of a key is errorDetected, set for a template that does not fit. It outranks the
// name, so "Another" comes after "build" although its name alone would put it first. Names compare
// case-sensitively with digit runs taken as numbers: "Build 9" before "Build 10", and "build"
// after both.
TEST(TemplatesList, OrderFoldersParentFittingThenNaturalNames) {
    // Entries in a scrambled order; the sorted order is the expected one.
    const std::vector<TemplatesListSortKey> expected = {
        {false, true, false, u".."},
        {false, false, false, u"Dir 2"},
        {false, false, false, u"Dir 10"},
        {true, false, false, u"Build"},
        {true, false, false, u"Build 9"},
        {true, false, false, u"Build 10"},
        {true, false, false, u"build"},
        {true, false, true, u"Another"},  // does not fit: after every fitting one
        {true, false, true, u"Zed"},
    };
    // Each of the nine indices appears once, so the sort must restore the full list without losing
    // or doubling an entry.
    std::vector<TemplatesListSortKey> entries = {expected[6], expected[8], expected[2],
                                                 expected[5], expected[0], expected[7],
                                                 expected[3], expected[1], expected[4]};
    // The sort wants "a comes before b", which is the same as "b sorts after a"; hence the swapped
    // arguments.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return TemplatesListSortsAfter(b, a); });
    std::vector<std::u16string> names;
    for (const auto& e : entries)
        names.emplace_back(e.text);
    std::vector<std::u16string> want;
    for (const auto& e : expected)
        want.emplace_back(e.text);
    EXPECT_EQ(names, want);

    // A template becoming applicable moves before the fitting "Build".
    TemplatesListSortKey another = expected[7];
    // While it does not fit, "Another" stays behind "Build". Once the flag is cleared only the
    // names count, and "A" comes before "B". The last check asks the opposite way round, so that
    // exactly one of the two directions holds.
    EXPECT_TRUE(TemplatesListSortsAfter(another, expected[3]));
    another.errorDetected = false;
    EXPECT_FALSE(TemplatesListSortsAfter(another, expected[3]));
    EXPECT_TRUE(TemplatesListSortsAfter(expected[3], another));
    // ".." before a folder whose name would sort first.
    EXPECT_FALSE(TemplatesListSortsAfter(expected[0], {false, false, false, u"!"}));
}

// A folder path starts and ends with a backslash, while store names have no leading one. A name is
// directly in a folder when it begins with the folder's path less that first backslash, and the
// rest is not empty and holds no further backslash. "subway\Build" fails because "sub\" must match
// up to its separator.
TEST(TemplatesList, DirectlyInFolderByPrefixOnly) {
    struct Case {
        const char16_t* folder;
        const char16_t* name;
        bool in;
    };
    const Case cases[] = {
        {u"\\", u"Build", true},
        {u"\\", u"sub\\Build", false},
        {u"\\sub\\", u"sub\\Build", true},
        {u"\\sub\\", u"sub\\deeper\\Build", false},
        {u"\\sub\\", u"other\\sub\\Build", false},  // the store's filter matches this one
        {u"\\sub\\", u"sub\\", false},
        {u"\\sub\\", u"subway\\Build", false},
    };
    for (const Case& c : cases) {
        // The distance from the start of the array is the index of the case, so a failure names
        // the row it came from.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(TemplatesListIsDirectlyIn(c.folder, c.name), c.in);
    }
    // The store is asked without the leading backslash, as its names have none. Its filter lets
    // through more than the folder's own entries, so the list still needs the prefix check above.
    EXPECT_EQ(std::u16string(TemplatesListStoreFilter(u"\\sub\\")), u"sub\\");
}

TEST(TemplatesList, OpenFolderAndParent) {
    // The path buffer always begins and ends with a backslash, and the root is a single one. A
    // null name means the parent. A given name is the folder's full name from the root, not
    // relative to the current path: opening "sub\deeper" from "\sub\" gives "\sub\deeper\", not
    // "\sub\sub\deeper\".
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\";
    EXPECT_FALSE(TemplatesListOpenDir(path, nullptr));  // no parent at the root
    EXPECT_EQ(std::u16string(path), u"\\");
    ASSERT_TRUE(TemplatesListOpenDir(path, u"sub"));
    EXPECT_EQ(std::u16string(path), u"\\sub\\");
    ASSERT_TRUE(TemplatesListOpenDir(path, u"sub\\deeper"));
    EXPECT_EQ(std::u16string(path), u"\\sub\\deeper\\");
    ASSERT_TRUE(TemplatesListOpenDir(path, nullptr));
    EXPECT_EQ(std::u16string(path), u"\\sub\\");
    ASSERT_TRUE(TemplatesListOpenDir(path, nullptr));
    EXPECT_EQ(std::u16string(path), u"\\");

    // A folder whose path would not fit is refused with a log line.
    const std::u16string longName(TEMPLATES_LIST_PATH_CHARS - 2, u'a');
    // The capture starts before the refused call so that its one log line is counted. The path
    // must stay as it was, since the next open starts from it.
    CLogCapture log;
    EXPECT_FALSE(TemplatesListOpenDir(path, longName.c_str()));
    EXPECT_EQ(std::u16string(path), u"\\");
    EXPECT_EQ(log.DrainText().size(), 1u);
    // A path needs its name plus three characters: two backslashes and the terminator. A name of
    // TEMPLATES_LIST_PATH_CHARS - 3 fills the buffer exactly, while the one above, a character
    // longer, would overrun it by one.
    const std::u16string fits(TEMPLATES_LIST_PATH_CHARS - 3, u'a');
    EXPECT_TRUE(TemplatesListOpenDir(path, fits.c_str()));
    EXPECT_EQ(std::u16string(path).size(), TEMPLATES_LIST_PATH_CHARS - 1);
}

// ---------------------------------------------------------------------------
// The list control

namespace fs = std::filesystem;

// The agent and the other profession are both 5, but one is an agent id and the other a profession
// number, so they never meet in a comparison.
constexpr uint32_t kTlPlayer = 7;
constexpr uint32_t kTlAgent = 5;
constexpr uint32_t kTlPrimary = 2;
constexpr uint32_t kTlSecondary = 3;
constexpr uint32_t kTlOther = 5;

// Kept at file scope because the parent's frame procedure is a plain function with no fixture to
// write to. SetUp clears it, and Notes() hands over what has gathered since the last call.
std::vector<std::string> s_tlNotes;

// Writes down what the list tells its parent. Only the child with code 31 counts, the code Make()
// gives the list; notifications from other children are swallowed with the same 0, and other
// messages take the default handling.
uint32_t TlTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (n->childCode == 31) {
            if (n->notifyId == TEMPLATES_LIST_NOTIFY_SELECTED) {
                // For a selection the data is a pointer to a struct, which is turned into text
                // here while the message is being handled. The other two notifications carry a
                // plain number in the same field.
                const auto* selection =
                    reinterpret_cast<const TemplatesListSelection*>(n->notifyData);
                s_tlNotes.push_back("selected " + std::to_string(selection->id) + "/" +
                                    std::to_string(selection->isTemplate));
            } else if (n->notifyId == TEMPLATES_LIST_NOTIFY_DESELECTED ||
                       n->notifyId == TEMPLATES_LIST_NOTIFY_ACTIVATED) {
                s_tlNotes.push_back(std::string(n->notifyId == TEMPLATES_LIST_NOTIFY_DESELECTED
                                                    ? "deselected "
                                                    : "activated ") +
                                    std::to_string(n->notifyData));
            }
        }
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// An attribute of the profession that a secondary profession may hold too.
uint32_t TlAttribOf(uint32_t profession) {
    // The lowest matching attribute wins. Primary attributes are skipped because a character
    // cannot use those of its secondary profession.
    for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a)
        if (ConstAttribGetProfession(a) == profession && !ConstAttribIsPrimary(a))
            return a;
    // ADD_FAILURE marks the test as failed but lets it run on, as a fatal assertion cannot be used
    // in a function that returns a value.
    ADD_FAILURE() << "no attribute of profession " << profession;
    return 0;
}

// Builds the smallest template for a pair of professions. Without a secondary it has no
// attributes; with one it holds a single attribute of that profession at 8. The remaining fields
// are zero.
AccountTemplateDataSkill TlSkills(uint32_t primary, uint32_t secondary = 0) {
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    data.profSecondary = secondary;
    if (secondary) {
        data.attribCount = 1;
        data.attrib[0] = TlAttribOf(secondary);
        data.attribValue[0] = 8;
    }
    return data;
}

// Gives each test its own user-data folder, a controlled player and a recording parent frame. A
// test writes its files, calls Make() for the list, then drives it by messages and reads back
// entries, path and notifications. Frame and store calls go through Run(), which finishes before
// it returns: the helpers read values captured by reference right after it.
class TemplatesListFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{8, u"%str1%"}});
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        std::string pattern = (fs::temp_directory_path() / "vhtlistXXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, so the string must be writable,
        // and it holds the real folder name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_skills = m_root / "Templates" / "Skills";
        fs::create_directories(m_skills);
        s_tlNotes.clear();
        Run([&] {
            OsResetUserDataDir();
            const std::string root = m_root.string();
            OsSetUserDataDir(std::u16string(root.begin(), root.end()).c_str());
            // Drops the templates of each kind that an earlier test may have loaded, so that the
            // store reads from the new folder instead of keeping old entries.
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(kTlPlayer, kTlAgent);
            m_player->mission.map = MISSION_MAP_OUTPOST;
            // The agent starts with a primary profession only. The greying test relies on this:
            // its template with a secondary must not fit until that profession is opened.
            CharClient::CharCliGetContext()->professions.Set(kTlAgent, kTlPrimary, 0, 0);
            m_parent = FrameCreate(0, 0, 5, TlTestParentProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    // Undoes SetUp with the frames first: the list goes with its parent while the store, the
    // character context and the player it reads still exist. The folder is removed only after the
    // user-data setting has been reset and the templates unloaded.
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
                AccountCliTemplateUnload(type);
            CharCliContextReset();
            m_player.reset();
            OsResetUserDataDir();
        });
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        fs::remove_all(m_root);
        CGameThread::Stop();
    }

    // Encodes the template and writes it straight to disk, past the store. A list that is already
    // loaded learns of such a file only from a reload. Slashes in the name make subfolders, which
    // are created here because opening an output file does not create them.
    void Write(const std::string& name, const AccountTemplateDataSkill& data) {
        TArray<char16_t> code;
        AccountTemplateEncodeSkill(data, &code);
        const fs::path file = m_skills / (name + ".txt");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << Narrow(code.Ptr());
    }
    // Creates the list with child code 31, which the parent's procedure listens for, and sets the
    // skill kind and the target. A target of 0 means that no template is checked for fitting.
    FrameId Make(uint32_t target = kTlAgent) {
        Run([&] {
            m_list = FrameCreate(m_parent, 0, 31, TemplatesListProc, 0, u"List");
            const float offset[2] = {100, 100}, size[2] = {300, 400};
            FrameSetRect(m_list, offset, size);
            FrameSendMsg(m_list, TEMPLATES_LIST_MSG_SET_KIND, ACCOUNT_TEMPLATE_TYPE_SKILL, 0);
            FrameSendMsg(m_list, TEMPLATES_LIST_MSG_SET_TARGET, target, 0);
        });
        Tick(16);
        return m_list;
    }
    // The entries are children of the page inside the list child's view, not of the list frame
    // itself, so lookups by item code must start here.
    FrameId Items() const {
        return CtlViewGetPage(FrameGetChild(m_list, TEMPLATES_LIST_CHILD_LIST));
    }
    // The entries in list order: "D name" for a folder, "T name" for a
    // template, "T- name" for one that does not fit; "*" marks the selection.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        Run([&] {
            // All bits set stands for no selection, and is restored if the query fails, so that no
            // entry gets a star by accident. Zero would not do, because it is the code of "..".
            uint32_t selected = ~0u;
            if (!CtlFrameListGetSelection(Items(), &selected))
                selected = ~0u;
            // Walks the child frames in sibling order instead of sorting anything here, so the
            // tests see the order the control itself made.
            for (FrameId e = FrameGetFirstChild(Items()); e; e = FrameGetNextSibling(e)) {
                const uint32_t code = FrameGetChildCode(e);
                TArray<char16_t> text;
                FrameSendMsg(e, TEMPLATES_ENTRY_MSG_GET_TEXT, 0,
                             reinterpret_cast<uintptr_t>(&text));
                uint32_t value = 0;
                FrameSendMsg(e, TEMPLATES_ENTRY_MSG_GET_VALUE, 0,
                             reinterpret_cast<uintptr_t>(&value));
                // A value other than zero marks a template that does not fit. Folders print "D"
                // whatever their value.
                std::string line =
                    TemplatesListCodeIsTemplate(code) ? (value ? "T- " : "T ") : "D ";
                line += Narrow(text.Ptr());
                out.push_back((code == selected ? "*" : "") + line);
            }
        });
        return out;
    }
    // Looks up a template by its full name from the root, with backslashes. The store's filter may
    // let other names through, so each result is compared in full. The result is 0 when nothing
    // matches.
    uint32_t IdOf(const char16_t* fullName) {
        uint32_t found = 0;
        Run([&] {
            for (uint32_t id = 0;
                 AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, fullName, &id);)
                if (std::u16string(AccountCliTemplateGetFullName(id)) == fullName)
                    found = id;
        });
        return found;
    }
    // The same lookup for folders. A missing folder also gives 0, which as a folder id means "..",
    // so a misspelt name would select the parent instead of failing here.
    uint32_t DirOf(const char16_t* name) {
        uint32_t found = 0;
        Run([&] {
            for (uint32_t id = 0;
                 AccountCliTemplateNextDir(ACCOUNT_TEMPLATE_TYPE_SKILL, name, &id);)
                if (std::u16string(AccountCliTemplateGetDirName(id)) == name)
                    found = id;
        });
        return found;
    }
    void Send(uint32_t msg, uintptr_t p1) {
        Run([&] { FrameSendMsg(m_list, msg, p1, 0); });
    }
    // The message carries a pointer to this local struct, which is enough because Send() waits
    // until the message has been handled.
    void Select(uint32_t id, uint32_t isTemplate) {
        const TemplatesListSelection selection{id, isTemplate};
        Send(TEMPLATES_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&selection));
    }
    // The message passes no buffer size, so the array must have the full
    // TEMPLATES_LIST_PATH_CHARS.
    std::string Path() {
        char16_t path[TEMPLATES_LIST_PATH_CHARS] = {};
        Send(TEMPLATES_LIST_MSG_GET_PATH, reinterpret_cast<uintptr_t>(path));
        return Narrow(path);
    }
    // Empties the record as it returns it, so each call shows only the notifications since the one
    // before. Tests also call it just to drop what a setup step caused.
    std::vector<std::string> Notes() {
        return std::exchange(s_tlNotes, {});
    }
    // Moves the pointer onto the middle of the frame `target` returns.
    void HoverOn(const std::function<FrameId()>& target) {
        int32_t x = 0, y = 0;
        Tick(16);
        Run([&] {
            // Brings the layout up to date before the rectangles are read. The target is a
            // function for the same reason: it is resolved here, inside Run() and after the
            // layout, not at the call.
            FrameLayoutPass();
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(target(), frame, client, clip);
            uint32_t width = 0, height = 0;
            float extent[2] = {1, 1};
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            // Scales the middle of the client area from frame units to pixels and turns y over, as
            // frames count it upwards and the pointer downwards. With a 1024 by 768 screen and an
            // equal extent, the middle (250, 300) becomes the pixel (250, 468).
            x = int32_t((client[0] + client[2]) / 2 * float(width) / extent[0]);
            y = int32_t(float(height) - (client[1] + client[3]) / 2 * float(height) / extent[1]);
        });
        Move(x, y);
        Tick(16);
        Tick(16);
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    std::unique_ptr<CGmPlayerFake> m_player;
    // The root is the temporary folder that TearDown deletes whole; the second path is the skill
    // folder below it where Write() puts its files.
    fs::path m_root, m_skills;
    FrameId m_parent = 0;
    FrameId m_list = 0;
};

using Lines = std::vector<std::string>;

TEST_F(TemplatesListFrame, FoldersAreWalkedOneAtATime) {
    // The nested files appear at the root only through their top folders, "other" and "sub".
    // "alpha" comes last because lower-case letters sort after upper-case ones.
    for (const char* name :
         {"Build 10", "Build 9", "alpha", "Build", "sub/x", "sub/deeper/y", "other/sub/z"})
        Write(name, TlSkills(kTlPrimary));
    Make();
    EXPECT_EQ(Entries(),
              (Lines{"D other", "D sub", "T Build", "T Build 9", "T Build 10", "T alpha"}))
        << "no \"..\" at the root; folders first; natural, case-sensitive names";
    EXPECT_EQ(Path(), "\\");
    std::u16string label;
    Run([&] {
        FrameSendMsg(FrameGetChild(m_list, TEMPLATES_LIST_CHILD_FOLDER), CTLTEXT_MSG_GET_DECODED, 0,
                     reinterpret_cast<uintptr_t>(&label));
    });
    // The label shows the folder on disk followed by the list's own path, which at the root is a
    // single backslash.
    EXPECT_EQ(Narrow(label), (m_skills.string() + "\\"));

    // At the root, id 0 clears the selection whatever the kind.
    const uint32_t sub = DirOf(u"sub");
    Select(sub, 0);
    EXPECT_EQ(Notes(), (Lines{"selected " + std::to_string(sub) + "/0"}));
    Select(0, 0);
    EXPECT_EQ(Entries()[1], "D sub");

    // Into "sub": ".." first, only what lies directly in it ("other\sub\z" does not).
    Select(sub, 0);
    // Drops the note of the selection just made, so that the check below sees only what opening
    // the folder sends.
    Notes();
    Send(TEMPLATES_LIST_MSG_OPEN_SELECTED, 0);
    EXPECT_EQ(Path(), "\\sub\\");
    EXPECT_EQ(Entries(), (Lines{"D ..", "D sub\\deeper", "T x"}));
    EXPECT_EQ(Notes(), (Lines{"deselected 0"}));

    // A template selected, then ".." opened: back at the root, the selection cleared.
    Select(IdOf(u"sub\\x"), 1);
    // Inside a folder the same call that cleared the selection at the root selects "..", because
    // that entry now exists.
    Select(0, 0);
    // Filled with nines so that the zeros expected below can only have been written by the
    // message.
    TemplatesListSelection selection{9, 9};
    Send(TEMPLATES_LIST_MSG_GET_SELECTION, reinterpret_cast<uintptr_t>(&selection));
    EXPECT_EQ(selection.id, 0u);
    EXPECT_EQ(selection.isTemplate, 0u) << "\"..\" is the folder id 0";
    Notes();
    Send(TEMPLATES_LIST_MSG_OPEN_SELECTED, 0);
    EXPECT_EQ(Path(), "\\");
    EXPECT_EQ(Notes(), (Lines{"deselected 0"}));
    Send(TEMPLATES_LIST_MSG_GET_SELECTION, reinterpret_cast<uintptr_t>(&selection));
    EXPECT_EQ(selection.id, 0u);
    // No selection reads as id 0 with the template flag set, which keeps it apart from "..", id 0
    // with the flag clear.
    EXPECT_EQ(selection.isTemplate, 1u) << "no selection";

    // The kind "none" empties the list.
    Send(TEMPLATES_LIST_MSG_SET_KIND, ACCOUNT_TEMPLATE_TYPES);
    EXPECT_TRUE(Entries().empty());
}

// The names run against the expected order: "A other" would come first by name, so it can stand
// behind "C fits" only because it does not fit. "B second" fails for its secondary profession
// alone.
TEST_F(TemplatesListFrame, TemplatesThatDoNotFitAreGreyedAndSortedAfter) {
    Write("A other", TlSkills(kTlOther));
    Write("B second", TlSkills(kTlPrimary, kTlSecondary));
    Write("C fits", TlSkills(kTlPrimary));
    std::ofstream(m_skills / "D broken.txt") << "!!";
    Make();
    EXPECT_EQ(Entries(), (Lines{"T C fits", "T- A other", "T- B second", "T- D broken"}));

    // The secondary profession opens to the target: that template moves up.
    Run([&] {
        // The character's data changes first and the broadcast follows, because the list checks
        // its templates again when the message arrives and must find the new bits by then. Bit 3
        // of the mask, the value 8, stands for profession 3.
        CharClient::CharCliGetContext()->professions.SetSecondaryBits(kTlAgent, 1u << kTlSecondary);
        const CharUiAgentValue value{kTlAgent, 1u << kTlSecondary};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_PROFESSION_BITS,
                          reinterpret_cast<uintptr_t>(&value), 0);
    });
    EXPECT_EQ(Entries(), (Lines{"T B second", "T C fits", "T- A other", "T- D broken"}));
    // Saving over "A other" with a fitting build re-checks that entry; the
    // other entries stay the same frames.
    FrameId before = 0;
    const uint32_t fits = IdOf(u"C fits");
    // Remembers the frame of an entry the save should not touch. Had the list been rebuilt, the
    // same code would lead to a new frame and the comparison below would fail.
    Run([&] { before = CtlFrameListGetItemFrameId(Items(), TemplatesListCode(fits, true)); });
    Run([&] {
        uint32_t error = 0;
        // A fatal assertion inside a lambda leaves only the lambda; the test goes on and fails at
        // the entries check as well.
        ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"A other",
                                                TlSkills(kTlPrimary), &error));
    });
    EXPECT_EQ(Entries(), (Lines{"T A other", "T B second", "T C fits", "T- D broken"}));
    Run([&] {
        EXPECT_EQ(CtlFrameListGetItemFrameId(Items(), TemplatesListCode(fits, true)), before);
    });

    // Without a target nothing is greyed, the unreadable file included.
    Send(TEMPLATES_LIST_MSG_SET_TARGET, 0);
    EXPECT_EQ(Entries(), (Lines{"T A other", "T B second", "T C fits", "T D broken"}));
}

TEST_F(TemplatesListFrame, StoreBroadcastsAndReloadKeepTheSelection) {
    Write("Build 9", TlSkills(kTlPrimary));
    Write("Build 10", TlSkills(kTlPrimary));
    Make();
    Select(IdOf(u"Build 9"), 1);
    Notes();

    // Saved here: listed at once; saved into another folder: not listed here.
    Run([&] {
        uint32_t error = 0;
        ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Alpha",
                                                TlSkills(kTlPrimary), &error));
        ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"far\\Beta",
                                                TlSkills(kTlPrimary), &error));
    });
    // The folder "far" made by the second save is not listed yet either; it appears with the
    // reload below.
    EXPECT_EQ(Entries(), (Lines{"T Alpha", "*T Build 9", "T Build 10"}));

    // A file added on disk shows after a reload; the selection follows the name.
    Write("Aardvark", TlSkills(kTlPrimary));
    Send(TEMPLATES_LIST_MSG_RELOAD, 0);
    EXPECT_EQ(Entries(), (Lines{"D far", "T Aardvark", "T Alpha", "*T Build 9", "T Build 10"}));
    TemplatesListSelection selection{};
    Send(TEMPLATES_LIST_MSG_GET_SELECTION, reinterpret_cast<uintptr_t>(&selection));
    // The id is looked up afresh by name instead of being carried over the reload, since it is the
    // name that the selection follows.
    EXPECT_EQ(selection.id, IdOf(u"Build 9"));
    EXPECT_EQ(selection.isTemplate, 1u);

    // A new case of a name (the store renames in place): sorted again.
    const uint32_t build10 = IdOf(u"Build 10");
    Run([&] {
        uint32_t error = 0;
        ASSERT_TRUE(AccountCliTemplateRename(build10, u"BUILD 10", &error));
    });
    // The order changes because case counts: "BUILD 10" goes ahead of "Build 9" as "U" sorts
    // before "u", whereas "Build 10" stood behind it by number.
    EXPECT_EQ(Entries(), (Lines{"D far", "T Aardvark", "T Alpha", "T BUILD 10", "*T Build 9"}));

    // Deleted: the entry goes, and the parent hears the selection is gone.
    Notes();
    const uint32_t build9 = IdOf(u"Build 9");
    Run([&] {
        uint32_t error = 0;
        ASSERT_TRUE(AccountCliTemplateDelete(build9, &error));
    });
    EXPECT_EQ(Entries(), (Lines{"D far", "T Aardvark", "T Alpha", "T BUILD 10"}));
    const Lines notes = Notes();
    // Searches for the one note instead of comparing the whole record, so further notifications
    // around the deletion do not matter. It carries the id the template had while it was selected.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "deselected " + std::to_string(selection.id)),
              notes.end());

    // Another window's reload of the kind lists everything again here, and
    // a wait panel up meanwhile fades out.
    FrameId wait = 0;
    Run([&] {
        const TemplatesWaitCreate create{ACCOUNT_TEMPLATE_TYPE_SKILL, 0};
        wait = FrameCreate(m_list, FRAME_STYLE_FILL_PARENT, TEMPLATES_LIST_CHILD_WAIT,
                           TemplatesWaitProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        // Unloading and loading directly in the store, without a message to this list, is how a
        // reload started elsewhere looks from here.
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    });
    EXPECT_EQ(Entries().size(), 4u);
    // Thirty ticks of 16 give the fade 480 units of time to finish. A single tick would still find
    // the panel.
    for (int i = 0; i < 30; ++i)
        Tick(16);
    Run([&] { EXPECT_FALSE(FrameIsValid(wait)) << "the panel faded out and went"; });
}

TEST_F(TemplatesListFrame, EquipmentTemplatesComeFromTheirOwnFolder) {
    // A template with all fields zero is enough, as only its folder and whether it fits matter
    // here. The files are written by hand because Write() encodes skill templates into the skill
    // folder.
    AccountTemplateDataEquip data{};
    TArray<char16_t> code;
    AccountTemplateEncodeEquip(data, &code);
    fs::create_directories(m_root / "Templates" / "Equipment" / "pvp");
    std::ofstream(m_root / "Templates" / "Equipment" / "Armour.txt") << Narrow(code.Ptr());
    std::ofstream(m_root / "Templates" / "Equipment" / "pvp" / "Set.txt") << Narrow(code.Ptr());
    Write("Skills only", TlSkills(kTlPrimary));
    Make();
    // Make() has already listed the skill kind, so this also shows that switching kinds leaves
    // none of the old entries behind: "Skills only" must be gone.
    Send(TEMPLATES_LIST_MSG_SET_KIND, ACCOUNT_TEMPLATE_TYPE_EQUIP);
    // The controlled character is no PvP character: no equipment template fits it.
    EXPECT_EQ(Entries(), (Lines{"D pvp", "T- Armour"}));
    Send(TEMPLATES_LIST_MSG_SET_TARGET, 0);
    EXPECT_EQ(Entries(), (Lines{"D pvp", "T Armour"}));
}

TEST_F(TemplatesListFrame, DoubleClickAndTheTemplateTip) {
    Write("Build", TlSkills(kTlPrimary));
    Write("sub/x", TlSkills(kTlPrimary));
    Make();
    const uint32_t id = IdOf(u"Build");
    Notes();
    DoubleClickOn([&] { return CtlFrameListGetItemFrameId(Items(), TemplatesListCode(id, true)); });
    const Lines notes = Notes();
    // An activation carries the item code, not the bare id as a deselection does, so a template
    // with id 3 would be reported as 7.
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "activated " + std::to_string(TemplatesListCode(id, true))),
              notes.end());
    const uint32_t sub = DirOf(u"sub");
    // A folder needs no help from the parent: the list opens it by itself on a double click, which
    // the path shows.
    DoubleClickOn(
        [&] { return CtlFrameListGetItemFrameId(Items(), TemplatesListCode(sub, false)); });
    EXPECT_EQ(Path(), "\\sub\\");

    // Hovering a template entry shows its summary as the tooltip.
    const uint32_t x = IdOf(u"sub\\x");
    // The list now stands in "sub", so the entry for "x" exists and can be pointed at.
    HoverOn([&] { return CtlFrameListGetItemFrameId(Items(), TemplatesListCode(x, true)); });
    Run([&] {
        const FrameId window = FrameGetTipWindow();
        ASSERT_NE(window, 0u);
        const FrameId summary = FrameGetChild(window, 0);
        ASSERT_NE(summary, 0u);
        EXPECT_NE(FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_SKILL), 0u);
        EXPECT_NE(FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_NAME), 0u);
    });

    // The tip frame made directly: a summary in the tooltip style showing it.
    Run([&] {
        const FrameId entry = CtlFrameListGetItemFrameId(Items(), TemplatesListCode(x, true));
        EXPECT_TRUE(FrameHasTip(entry));
        const TemplatesTipCreate create{x, kTlAgent};
        // Created without a parent, so TearDown would not reach it; the test destroys it itself at
        // the end.
        const FrameId tip =
            FrameCreate(0, 0, 9, TemplatesTipProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        const FrameId summary = FrameGetChild(tip, 0);
        ASSERT_NE(summary, 0u);
        EXPECT_TRUE(FrameTestStyles(summary, TEMPLATES_SUMMARY_STYLE_TIP));
        EXPECT_NE(FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_SKILL), 0u);
        FrameDestroy(tip);
    });
}

}  // namespace
