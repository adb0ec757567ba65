#include "Base/Rtl/Profile.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::u16string ProfileStr(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

class ProfileTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HProfile p : m_profiles)
            ProfileClose(p);
    }

    // A profile of files written with the given text and encoding.
    HProfile Load(const std::vector<std::u16string>& texts, ETextEncoding encoding = TEXT_UTF16LE) {
        HProfile profile = Track(ProfileCreate());
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string name = "in" + std::to_string(m_files++) + ".ini";
            m_dir.Write(name, EncodeText(texts[i], encoding));
            EXPECT_TRUE(ProfileAddFile(profile, m_dir.Path(name).c_str()));
        }
        return profile;
    }
    HProfile Track(HProfile profile) {
        m_profiles.push_back(profile);
        return profile;
    }
    std::vector<std::u16string> Sections(HProfile profile) {
        std::vector<std::u16string> names;
        HProfSectionEnum e = ProfileEnumSections(profile);
        while (const char16_t* name = ProfileEnumNext(e))
            names.emplace_back(name);
        ProfileEnumClose(e);
        return names;
    }
    std::vector<std::u16string> Keys(HProfile profile, const char16_t* section) {
        std::vector<std::u16string> names;
        HProfKeyEnum e = ProfileEnumKeys(profile, section);
        while (const char16_t* name = ProfileEnumKeyNext(e))
            names.emplace_back(name);
        ProfileEnumClose(e);
        return names;
    }
    // All values of a key; an unset or empty position reads as "".
    std::vector<std::u16string> Values(HProfile profile, const char16_t* section,
                                       const char16_t* key) {
        std::vector<std::u16string> values;
        unsigned count = ProfileGetValueCount(profile, section, key);
        for (unsigned i = 0; i < count; ++i)
            values.emplace_back(ProfileGetString(profile, section, key, u"", i));
        return values;
    }

    CScratchDir m_dir;
    std::vector<HProfile> m_profiles;
    int m_files = 0;
};

using V = std::vector<std::u16string>;

struct ParseCase {
    const char16_t* text;
    const char16_t* section;
    const char16_t* key;
    V values;
};

}  // namespace

TEST_F(ProfileTest, ParsesLinesAsTheFormatSays) {
    const ParseCase cases[] = {
        {u"x=1", u"", u"x", {u"1"}},
        {u"[ A ]\r\nk=v", u" A ", u"k", {u"v"}},
        {u"[a]\r\nk=1\r\n[A]\r\nj=2", u"a", u"J", {u"2"}},
        {u"[s]\r\nk = a , b ", u"S", u"k", {u"a", u"b"}},
        {u"[s]\r\nk=\"a, b\",c", u"s", u"k", {u"a, b", u"c"}},
        {u"[s]\r\nk=a;b", u"s", u"k", {u"a;b"}},
        {u"[s]\r\nk=a ;b", u"s", u"k", {u"a"}},
        {u"[s]\r\nk=", u"s", u"k", {}},
        {u"[s]\r\nk=,x", u"s", u"k", {u"", u"x"}},
        {u"[s]\r\nk=x,", u"s", u"k", {u"x"}},
        {u"[s]\r\n=a=b", u"s", u"=a", {u"b"}},
        {u"; note\r\n[s]\r\n  ; indented note\r\nk=1 ; trailing note", u"s", u"k", {u"1"}},
        {u"[s]\nk=1\rj=2", u"s", u"j", {u"2"}},
        {u"[s]k=1", u"s", u"k", {u"1"}},
        {u"[s\r\nk=1", u"s", u"k", {u"1"}},
        {u"[s]\r\nk=\"line one\r\nline two\",x", u"s", u"k", {u"line one\nline two", u"x"}},
        {u"[s]\r\nk=\"say \"\"hi\"\"\"", u"s", u"k", {u"say \"hi\""}},
        {u"[s]\r\nk=\" padded \"", u"s", u"k", {u" padded "}},
        {u"[s]\r\nk=\"unterminated, quote", u"s", u"k", {u"unterminated, quote"}},
        {u"[s]\r\nk", u"s", u"k", {}},
        {u"[s]\r\nname with blanks\t = v", u"s", u"name with blanks", {u"v"}},
        {u"[\u00e9t\u00e9]\r\nk=\u4e2d\u6587", u"\u00e9t\u00e9", u"k", {u"\u4e2d\u6587"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case: " << StrLen(c.text) << " chars, key "
                                        << std::string(c.key, c.key + StrLen(c.key)).c_str());
        HProfile profile = Load({c.text});
        EXPECT_TRUE(ProfileHasKey(profile, c.section, c.key));
        EXPECT_EQ(Values(profile, c.section, c.key), c.values);
    }
}

TEST_F(ProfileTest, LaterFilesReplaceOnlyTheGivenPositions) {
    HProfile profile = Load({u"[s]\r\nk=1,2\r\nonly=a", u"[S]\r\nk=3\r\nnew=b"});
    EXPECT_EQ(Values(profile, u"s", u"k"), (V{u"3", u"2"}));
    EXPECT_EQ(Values(profile, u"s", u"only"), V{u"a"});
    EXPECT_EQ(Values(profile, u"s", u"new"), V{u"b"});
    EXPECT_EQ(Sections(profile), V{u"s"});
    EXPECT_EQ(Keys(profile, u"s"), (V{u"k", u"only", u"new"}));
}

TEST_F(ProfileTest, ReadsEveryTextEncoding) {
    const std::u16string text = u"[Sect]\r\nkey=\u00e9\u4e2d,2\r\n";
    for (ETextEncoding encoding : {TEXT_UTF16LE, TEXT_UTF16BE, TEXT_UTF8, TEXT_UTF8_BOM}) {
        SCOPED_TRACE(int(encoding));
        HProfile profile = Load({text}, encoding);
        EXPECT_FALSE(ProfileReadFailed(profile));
        EXPECT_EQ(Values(profile, u"sect", u"KEY"), (V{u"\u00e9\u4e2d", u"2"}));
        EXPECT_EQ(Sections(profile), V{u"Sect"});
    }
}

TEST_F(ProfileTest, Utf16WithoutByteOrderMarkIsRejectedAndOthersStillRead) {
    CLogCapture log;
    HProfile profile = Track(ProfileCreate());
    m_dir.Write("bad.ini", EncodeText(u"[s]\r\nk=bad\r\n", TEXT_UTF16LE_NO_BOM));
    m_dir.Write("good.ini", EncodeText(u"[s]\r\nj=good\r\n", TEXT_UTF16LE));
    ASSERT_TRUE(ProfileAddFile(profile, m_dir.Path("bad.ini").c_str()));
    ASSERT_TRUE(ProfileAddFile(profile, m_dir.Path("good.ini").c_str()));
    EXPECT_TRUE(ProfileReadFailed(profile));
    EXPECT_FALSE(ProfileHasKey(profile, u"s", u"k"));
    EXPECT_EQ(ProfileStr(ProfileGetString(profile, u"s", u"j", nullptr)), u"good");
    auto messages = log.Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(unsigned(LOG_ERROR),
                                          std::u16string(u"Profile: Invalid unicode file")));
}

TEST_F(ProfileTest, AddFileFailsForWhatCannotBeRead) {
    HProfile profile = Track(ProfileCreate());
    EXPECT_FALSE(ProfileAddFile(profile, m_dir.Path("missing.ini").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ProfileAddFile(profile, m_dir.Path("").c_str()));  // the folder itself
    ASSERT_EQ(mkfifo(m_dir.Native("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(
        ProfileAddFile(profile, m_dir.Path("fifo").c_str()));  // must not wait for a writer
    EXPECT_FALSE(ProfileReadFailed(profile));
}

TEST_F(ProfileTest, FileIsReadWhenAddedAndParsedOnce) {
    m_dir.Write("a.ini", EncodeText(u"[s]\r\nk=before", TEXT_UTF16LE));
    HProfile profile = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(profile, m_dir.Path("a.ini").c_str()));
    m_dir.Write("a.ini", EncodeText(u"[s]\r\nk=after", TEXT_UTF16LE));
    EXPECT_EQ(ProfileStr(ProfileGetString(profile, u"s", u"k", nullptr)), u"before");
    EXPECT_EQ(Values(profile, u"s", u"k"), V{u"before"});
}

TEST_F(ProfileTest, TypedReadsAndTheirLogLines) {
    HProfile profile =
        Load({u"[n]\r\nhex=0x10\r\noct=010\r\nbad=abc\r\ntrail=12ab\r\nneg=-5\r\nf=1.5\r\nspace=7 "
              u"\r\nempty=,"});
    struct IntCase {
        const char16_t* key;
        int32_t expected;
        unsigned severity;  // LOG_QUEUE_NONE: nothing logged
        const char16_t* message;
    } cases[] = {
        {u"hex", 16, LOG_QUEUE_NONE, nullptr},
        {u"oct", 8, LOG_QUEUE_NONE, nullptr},
        {u"neg", -5, LOG_QUEUE_NONE, nullptr},
        {u"space", 7, LOG_QUEUE_NONE, nullptr},
        {u"missing", 99, LOG_QUEUE_NONE, nullptr},
        {u"empty", 99, LOG_QUEUE_NONE, nullptr},
        {u"bad", 99, LOG_ERROR, u"The profile string [n]:bad:'abc' is not a valid integer."},
        {u"trail", 12, LOG_PERF,
         u"The profile string [n]:trail:'12ab' contains trailing non-whitespace characters."},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(ProfileStr(c.key).size());
        CLogCapture log;
        EXPECT_EQ(ProfileGetInt(profile, u"n", c.key, 99), c.expected);
        auto messages = log.Drain();
        if (c.severity == LOG_QUEUE_NONE) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].first, c.severity);
            EXPECT_EQ(messages[0].second, c.message);
        }
    }
    CLogCapture log;
    EXPECT_EQ(ProfileGetUnsigned(profile, u"n", u"hex", 1), 16u);
    EXPECT_EQ(ProfileGetUnsigned(profile, u"n", u"neg", 1), uint32_t(-5));
    EXPECT_EQ(ProfileGetUnsigned(profile, u"n", u"bad", 1), 1u);
    EXPECT_FLOAT_EQ(ProfileGetFloat(profile, u"n", u"f", 0.0f), 1.5f);
    EXPECT_FLOAT_EQ(ProfileGetFloat(profile, u"n", u"bad", 2.5f), 2.5f);
    auto messages = log.Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].second,
              u"The profile string [n]:bad:'abc' is not a valid unsigned integer.");
    EXPECT_EQ(messages[1].second, u"The profile string [n]:bad:'abc' is not a valid float.");
}

TEST_F(ProfileTest, SetGrowsValuesAndGetFallsBackToTheDefault) {
    HProfile profile = Track(ProfileCreate());
    EXPECT_TRUE(ProfileSetString(profile, u"s", u"k", u"two", 2));
    EXPECT_EQ(ProfileGetValueCount(profile, u"S", u"K"), 3u);
    EXPECT_EQ(ProfileStr(ProfileGetString(profile, u"s", u"k", u"def", 0)), u"def");  // never set
    EXPECT_EQ(ProfileStr(ProfileGetString(profile, u"s", u"k", u"def", 2)), u"two");
    EXPECT_EQ(ProfileStr(ProfileGetString(profile, u"s", u"k", u"def", 3)), u"def");
    EXPECT_TRUE(ProfileSetString(profile, u"s", u"k", u"", 2));
    EXPECT_EQ(ProfileStr(ProfileGetString(profile, u"s", u"k", u"def", 2)), u"def");  // empty value
    EXPECT_TRUE(ProfileSetUnsigned(profile, u"s", u"n", 4000000000u));
    EXPECT_EQ(ProfileStr(ProfileGetString(profile, u"s", u"n", nullptr)), u"4000000000");
    EXPECT_EQ(ProfileGetValueCount(profile, u"x", u"k"), 0u);
}

TEST_F(ProfileTest, NamesAFileCannotHoldAreRefused) {
    struct {
        const char16_t* section;
        const char16_t* key;
    } bad[] = {
        {u"a]b", u"k"},  {u"a\nb", u"k"}, {u"a\rb", u"k"}, {u"s", u""},   {u"s", u" k"},
        {u"s", u"k "},   {u"s", u"k\t"},  {u"s", u"[k"},   {u"s", u";k"}, {u"s", u"a=b"},
        {u"s", u"a ;b"}, {u"s", u"a\nb"}, {u"s", u"a\r"},
    };
    HProfile profile = Track(ProfileCreate());
    CLogCapture log;
    for (const auto& c : bad) {
        EXPECT_FALSE(ProfileSetString(profile, c.section, c.key, u"v"));
        EXPECT_EQ(log.Drain().size(), 1u);
    }
    EXPECT_FALSE(ProfileSetString(profile, u"s", u"k", u"v", PROFILE_MAX_VALUES));
    EXPECT_TRUE(Sections(profile).empty());
    // These look odd but read back as themselves.
    for (const char16_t* key : {u"=a", u"a;b", u"a b", u"k\"q", u"x]"})
        EXPECT_TRUE(ProfileSetString(profile, u"", key, u"v")) << ProfileStr(key).size();
    EXPECT_TRUE(ProfileSetString(profile, u"[a", u"k", u"v"));
}

TEST_F(ProfileTest, SaveWritesTheFileFormat) {
    HProfile profile = Track(ProfileCreate());
    ProfileSetString(profile, u"First", u"a", u"1");
    ProfileSetString(profile, u"First", u"b", u"x", 0);
    ProfileSetString(profile, u"First", u"b", u"z", 2);
    ProfileSetString(profile, u"Second", u"c", u"has,comma");
    ProfileSetString(profile, u"first", u"A", u"2");  // same section and key
    ProfileSetString(profile, u"Second", u"d", u"",
                     1);  // an empty last value takes a comma after it
    ASSERT_TRUE(ProfileSave(profile, m_dir.Path("out.ini").c_str()));
    EXPECT_EQ(
        m_dir.Read("out.ini"),
        EncodeText(u"[First]\r\na=2\r\nb=x,,z\r\n\r\n[Second]\r\nc=\"has,comma\"\r\nd=,,\r\n\r\n",
                   TEXT_UTF16LE));
    HProfile back = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(back, m_dir.Path("out.ini").c_str()));
    EXPECT_EQ(ProfileGetValueCount(back, u"Second", u"d"), 2u);
}

TEST_F(ProfileTest, SavedValuesReadBackUnchanged) {
    const char16_t* values[] = {
        u"plain",
        u"a,b",
        u" leading",
        u"trailing\t",
        u"say \"hi\"",
        u"\"",
        u";starts a comment",
        u"x ;not a comment",
        u"line one\nline two",
        u"\n[Injected]\nkey=value",
        u"[Injected]",
        u"k=v",
        u"\u00e9\u4e2d\U0001F600",
        u"=",
    };
    HProfile profile = Track(ProfileCreate());
    unsigned i = 0;
    for (const char16_t* value : values)
        ASSERT_TRUE(ProfileSetString(profile, u"s", u"k", value, i++));
    ASSERT_TRUE(ProfileSetString(profile, u"s", u"last", u"end"));
    ASSERT_TRUE(ProfileSave(profile, m_dir.Path("round.ini").c_str()));

    HProfile back = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(back, m_dir.Path("round.ini").c_str()));
    EXPECT_EQ(Sections(back), V{u"s"});
    EXPECT_EQ(Keys(back, u"s"), (V{u"k", u"last"}));
    ASSERT_EQ(ProfileGetValueCount(back, u"s", u"k"), i);
    for (unsigned j = 0; j < i; ++j)
        EXPECT_EQ(ProfileStr(ProfileGetString(back, u"s", u"k", nullptr, j)), ProfileStr(values[j]))
            << j;
    EXPECT_EQ(ProfileStr(ProfileGetString(back, u"s", u"last", nullptr)), u"end");
}

TEST_F(ProfileTest, CarriageReturnInAValueIsNotKept) {
    HProfile profile = Track(ProfileCreate());
    ProfileSetString(profile, u"s", u"k", u"a\r\nb\rc");
    ASSERT_TRUE(ProfileSave(profile, m_dir.Path("cr.ini").c_str()));
    HProfile back = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(back, m_dir.Path("cr.ini").c_str()));
    EXPECT_EQ(ProfileStr(ProfileGetString(back, u"s", u"k", nullptr)), u"a\nbc");
}

TEST_F(ProfileTest, SaveReplacesTheFileWhole) {
    m_dir.Write("p.ini", EncodeText(u"[old]\r\nk=1\r\n", TEXT_UTF16LE));
    std::vector<uint8_t> old = m_dir.Read("p.ini");
    // A second name of the old file: a save that wrote into the file would
    // change it, a save that replaces the file leaves it alone.
    ASSERT_EQ(link(m_dir.Native("p.ini").c_str(), m_dir.Native("old-link").c_str()), 0);
    ASSERT_EQ(chmod(m_dir.Native("p.ini").c_str(), 0640), 0);

    HProfile profile = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(profile, m_dir.Path("p.ini").c_str()));
    ProfileSetString(profile, u"new", u"k", u"2");
    ASSERT_TRUE(ProfileSave(profile, m_dir.Path("p.ini").c_str()));

    EXPECT_EQ(m_dir.Read("old-link"), old);
    EXPECT_EQ(m_dir.Read("p.ini"),
              EncodeText(u"[old]\r\nk=1\r\n\r\n[new]\r\nk=2\r\n\r\n", TEXT_UTF16LE));
    struct stat st;
    ASSERT_EQ(stat(m_dir.Native("p.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a symbolic link the target is replaced and the link stays.
    ASSERT_EQ(symlink("p.ini", m_dir.Native("sym.ini").c_str()), 0);
    ProfileSetString(profile, u"new", u"k", u"3");
    ASSERT_TRUE(ProfileSave(profile, m_dir.Path("sym.ini").c_str()));
    ASSERT_EQ(lstat(m_dir.Native("sym.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    HProfile back = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(back, m_dir.Path("p.ini").c_str()));
    EXPECT_EQ(ProfileGetInt(back, u"new", u"k", 0), 3);
}

TEST_F(ProfileTest, CommentsAndBlankLinesStayWhereTheyAre) {
    // Hand-written layout: a heading, blank lines, notes above and beside
    // entries, LF-only and CR-only line ends, notes after the last entry.
    m_dir.Write("p.ini", EncodeText(u"; Settings of the client\r\n"
                                    u"\r\n"
                                    u"[Video] ; what the screen shows\r\n"
                                    u"  ; in pixels\n"
                                    u"Width=800\r"
                                    u"Height=600 ; at least 480\r\n"
                                    u"\r\n"
                                    u"\r\n"
                                    u"; sound\r\n"
                                    u"[Audio]\r\n"
                                    u"Volume=3\r\n"
                                    u"; the end\r\n",
                                    TEXT_UTF16LE));
    HProfile profile = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(profile, m_dir.Path("p.ini").c_str()));
    ProfileSetString(profile, u"video", u"height", u"720");
    ProfileSetString(profile, u"Video", u"Depth", u"32");
    ProfileSetString(profile, u"Net", u"Port", u"6112");
    ASSERT_TRUE(ProfileSave(profile, m_dir.Path("p.ini").c_str()));
    const std::vector<uint8_t> expected = EncodeText(
        u"; Settings of the client\r\n"
        u"\r\n"
        u"[Video] ; what the screen shows\r\n"
        u"  ; in pixels\r\n"
        u"Width=800\r\n"
        u"Height=720 ; at least 480\r\n"
        u"Depth=32\r\n"
        u"\r\n"
        u"\r\n"
        u"; sound\r\n"
        u"[Audio]\r\n"
        u"Volume=3\r\n"
        u"; the end\r\n"
        u"\r\n"
        u"[Net]\r\n"
        u"Port=6112\r\n"
        u"\r\n",
        TEXT_UTF16LE);
    EXPECT_EQ(m_dir.Read("p.ini"), expected);

    // Read back and saved again, nothing moves or piles up.
    HProfile again = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(again, m_dir.Path("p.ini").c_str()));
    EXPECT_EQ(ProfileStr(ProfileGetString(again, u"Video", u"Height", nullptr)), u"720");
    ASSERT_TRUE(ProfileSave(again, m_dir.Path("p.ini").c_str()));
    EXPECT_EQ(m_dir.Read("p.ini"), expected);

    // A file of nothing but notes keeps them ahead of what is added.
    m_dir.Write("notes.ini", EncodeText(u";only a note", TEXT_UTF8));
    HProfile notes = Track(ProfileCreate());
    ASSERT_TRUE(ProfileAddFile(notes, m_dir.Path("notes.ini").c_str()));
    ProfileSetString(notes, u"s", u"k", u"v");
    ASSERT_TRUE(ProfileSave(notes, m_dir.Path("notes.ini").c_str()));
    EXPECT_EQ(m_dir.Read("notes.ini"),
              EncodeText(u";only a note\r\n\r\n[s]\r\nk=v\r\n\r\n", TEXT_UTF16LE));
}

TEST_F(ProfileTest, SaveRemovesTemporaryFilesOfDeadProcesses) {
    // A process that has ended (and been reaped) owns no file any more.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (!child)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    std::string dead = std::to_string(child);
    std::string alive = std::to_string(getppid());
    const char* stale[] = {".~%.0.tmp", ".~%.17.tmp"};
    const char* kept[] = {
        "p.ini.~"
        "#.0.tmp",
        "other.ini.~%.0.tmp", "p.ini.~%.tmp", "p.ini.~%.0.tmp.old", "p.ini.~%x.0.tmp"};
    auto name = [&](std::string pattern) {
        for (size_t at; (at = pattern.find('%')) != std::string::npos;)
            pattern.replace(at, 1, dead);
        for (size_t at; (at = pattern.find('#')) != std::string::npos;)
            pattern.replace(at, 1, alive);
        return pattern;
    };
    for (const char* s : stale)
        m_dir.Write(name(std::string("p.ini") + s), {1, 2});
    for (const char* k : kept)
        m_dir.Write(name(k), {1, 2});

    HProfile profile = Track(ProfileCreate());
    ProfileSetString(profile, u"s", u"k", u"v");
    ASSERT_TRUE(ProfileSave(profile, m_dir.Path("p.ini").c_str()));
    struct stat st;
    for (const char* s : stale)
        EXPECT_NE(stat(m_dir.Native(name(std::string("p.ini") + s)).c_str(), &st), 0) << s;
    for (const char* k : kept)
        EXPECT_EQ(stat(m_dir.Native(name(k)).c_str(), &st), 0) << k;
}

TEST_F(ProfileTest, FailedSaveLeavesNothingBehind) {
    HProfile profile = Track(ProfileCreate());
    ProfileSetString(profile, u"s", u"k", u"v");
    ASSERT_EQ(mkdir(m_dir.Native("folder").c_str(), 0700), 0);
    EXPECT_FALSE(ProfileSave(profile, m_dir.Path("folder").c_str()));
    EXPECT_FALSE(ProfileSave(profile, m_dir.Path("no/such/dir.ini").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_PATH_NOT_FOUND);
    // Only the folder made above is left: no temporary file.
    TArray<PathFindResult> found;
    PathFindFiles(&found, m_dir.Path("*").c_str(),
                  PATH_FIND_FILES | PATH_FIND_FOLDERS | PATH_FIND_HIDDEN);
    EXPECT_EQ(found.Count(), 1u);
}

TEST_F(ProfileTest, EnumeratorsKeepTheProfileAlive) {
    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"b", u"k1", u"1");
    ProfileSetString(profile, u"a", u"k2", u"2");
    ProfileSetString(profile, u"B", u"k3", u"3");
    HProfSectionEnum sections = ProfileEnumSections(profile);
    HProfKeyEnum keys = ProfileEnumKeys(profile, u"B");
    HProfKeyEnum none = ProfileEnumKeys(profile, u"missing");
    ProfileClose(profile);
    EXPECT_EQ(ProfileStr(ProfileEnumNext(sections)), u"b");
    EXPECT_EQ(ProfileStr(ProfileEnumNext(sections)), u"a");
    EXPECT_EQ(ProfileEnumNext(sections), nullptr);
    EXPECT_EQ(ProfileStr(ProfileEnumKeyNext(keys)), u"k1");
    EXPECT_EQ(ProfileStr(ProfileEnumKeyNext(keys)), u"k3");
    EXPECT_EQ(ProfileEnumKeyNext(keys), nullptr);
    EXPECT_EQ(ProfileEnumKeyNext(none), nullptr);
    ProfileEnumClose(sections);
    ProfileEnumClose(keys);
    ProfileEnumClose(none);
}

TEST_F(ProfileTest, TooManyValuesInAFileAreCut) {
    std::u16string text = u"[s]\r\nk=";
    text.append(PROFILE_MAX_VALUES + 9, u',');
    text += u"x\r\nafter=1";
    CLogCapture log;
    HProfile profile = Load({text});
    EXPECT_EQ(ProfileGetValueCount(profile, u"s", u"k"), PROFILE_MAX_VALUES);
    EXPECT_EQ(ProfileGetInt(profile, u"s", u"after", 0), 1);
    auto messages = log.Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, unsigned(LOG_ERROR));
}

TEST(ProfileDeathTest, MisuseAsserts) {
    HProfile profile = ProfileCreate();
    EXPECT_DEATH(ProfileGetString(profile, nullptr, u"k", nullptr), "sectionStr");
    EXPECT_DEATH(ProfileSetString(profile, u"s", u"k", nullptr), "valuestr");
    EXPECT_DEATH(ProfileGetInt(nullptr, u"s", u"k", 0), "profile");
    HProfSectionEnum sections = ProfileEnumSections(profile);
    // An enumerator is not a profile.
    EXPECT_DEATH(ProfileGetInt(HandleAs<HProfile>(HandleFrom(sections)), u"s", u"k", 0),
                 "accessKey");
    ProfileEnumClose(sections);
    ProfileClose(profile);
}
