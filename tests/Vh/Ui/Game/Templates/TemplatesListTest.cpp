// The template browser's rules: the order of its entries (folders, "..",
// fitting templates, natural names), its item codes, and walking the folder
// path from the store's names only.
#include "Vh/Ui/Game/Templates/TemplatesList.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(TemplatesList, ItemCodes) {
    EXPECT_EQ(TemplatesListCode(0, false), 0u);  // ".."
    EXPECT_EQ(TemplatesListCode(7, false), 14u);
    EXPECT_EQ(TemplatesListCode(7, true), 15u);
    EXPECT_EQ(TemplatesListCodeId(15), 7u);
    EXPECT_TRUE(TemplatesListCodeIsTemplate(15));
    EXPECT_FALSE(TemplatesListCodeIsTemplate(14));
}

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
    std::vector<TemplatesListSortKey> entries = {expected[6], expected[8], expected[2],
                                                 expected[5], expected[0], expected[7],
                                                 expected[3], expected[1], expected[4]};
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
    EXPECT_TRUE(TemplatesListSortsAfter(another, expected[3]));
    another.errorDetected = false;
    EXPECT_FALSE(TemplatesListSortsAfter(another, expected[3]));
    EXPECT_TRUE(TemplatesListSortsAfter(expected[3], another));
    // ".." before a folder whose name would sort first.
    EXPECT_FALSE(TemplatesListSortsAfter(expected[0], {false, false, false, u"!"}));
}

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
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(TemplatesListIsDirectlyIn(c.folder, c.name), c.in);
    }
    EXPECT_EQ(std::u16string(TemplatesListStoreFilter(u"\\sub\\")), u"sub\\");
}

TEST(TemplatesList, OpenFolderAndParent) {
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
    CLogCapture log;
    EXPECT_FALSE(TemplatesListOpenDir(path, longName.c_str()));
    EXPECT_EQ(std::u16string(path), u"\\");
    EXPECT_EQ(log.DrainText().size(), 1u);
    const std::u16string fits(TEMPLATES_LIST_PATH_CHARS - 3, u'a');
    EXPECT_TRUE(TemplatesListOpenDir(path, fits.c_str()));
    EXPECT_EQ(std::u16string(path).size(), TEMPLATES_LIST_PATH_CHARS - 1);
}

}  // namespace
