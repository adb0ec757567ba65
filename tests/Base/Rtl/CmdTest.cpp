/*
 * Drives the command line parser from tables of definitions and checks the values it stores, the
 * errors it reports and its result, 1 or 0. CmdParse hands arguments that no definition takes to
 * an extra-argument procedure and problems to an error procedure; both get the same user data
 * pointer, here a ParseRun that records the calls. Values stay in the parser from one parse to the
 * next, so a clean start needs a new parser. Bad values are reported without failing the parse,
 * whereas refused extras, missing required arguments and response file errors make it return 0.
 */
#include "Base/Rtl/Cmd.h"

#include "tests/Base/Rtl/TextFileTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum : uint32_t {
    ID_N = 1,
    ID_F,
    ID_A,
    ID_B,
    ID_I,
    ID_RATIO,
    ID_NAME,
    ID_XA,
    ID_XB,
    ID_QUIET,
    ID_Q,
    ID_FIRST,
    ID_SECOND,
    ID_OPT,
    ID_FAR = 1000
};

// The switches n (unsigned), f, a and b (flags), and more of every kind.
const CmdDefinition SWITCHES[] = {
    {CMD_TYPE_UNSIGNED, u"n", ID_N},
    {CMD_TYPE_FLAG, u"f", ID_F},
    {CMD_TYPE_FLAG, u"a", ID_A},
    {CMD_TYPE_FLAG, u"b", ID_B},
    {CMD_TYPE_INT, u"int", ID_I},
    {CMD_TYPE_FLOAT, u"ratio", ID_RATIO},
    {CMD_TYPE_STRING, u"name", ID_NAME},
    {CMD_TYPE_FLAG, u"xa", ID_XA},
    {CMD_TYPE_FLAG, u"xb", ID_XB},
    {CMD_TYPE_FLAG | CMD_FLAG_INVERTED, u"verbose", ID_QUIET},
    {CMD_TYPE_FLAG | CMD_CASE_SENSITIVE, u"Q", ID_Q},
    {CMD_TYPE_UNSIGNED, u"far", ID_FAR},
};

struct Report {
    unsigned code;
    std::u16string message;
    std::u16string argument;
    std::u16string value;
    bool operator==(const Report&) const = default;
};

struct ParseRun {
    std::vector<Report> reports;
    std::vector<std::u16string> extra;
    // RecordExtra returns this: true lets the parse go on, false turns the argument into an error
    // with code 4.
    bool acceptExtra = false;
};

// A null argument or value is stored as a marker text, so a test can tell it from an empty string.
void RecordError(const char16_t* message, unsigned code, const char16_t* argument,
                 const char16_t* value, void* userData) {
    static_cast<ParseRun*>(userData)->reports.push_back(
        {code, message, argument ? argument : u"<null>", value ? value : u"<null>"});
}

bool RecordExtra(const char16_t* text, void* userData) {
    auto* run = static_cast<ParseRun*>(userData);
    run->extra.emplace_back(text);
    return run->acceptExtra;
}

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_parser = CmdParserCreate(SWITCHES, std::size(SWITCHES));
    }
    void TearDown() override {
        CmdParserClose(m_parser);
    }
    int Parse(const char16_t* text) {
        return CmdParse(m_parser, RecordExtra, RecordError, text, &m_run);
    }

    HCmdParser m_parser = nullptr;
    ParseRun m_run;
};

struct SwitchCase {
    const char16_t* text;
    int result;
    uint32_t n, f, a, b;
    std::vector<Report> reports;
};

}  // namespace

TEST_F(CmdTest, SwitchesTakeTheirValues) {
    // Names ignore case unless defined otherwise, and 0x marks hexadecimal: -N=0x1f gives 31. A
    // number with trailing junk keeps its leading part, so 12x stores 12 and is still reported. An
    // unknown letter causes two reports: code 0 for the name, then code 4 when RecordExtra refuses
    // the whole argument. That refusal ends the parse, so in the line -z -f the flag f stays 0.
    const SwitchCase cases[] = {
        {u"-n 30", 1, 30, 0, 0, 0, {}},
        {u"-n=30", 1, 30, 0, 0, 0, {}},
        {u"/n:30", 1, 30, 0, 0, 0, {}},
        {u"-n30", 1, 30, 0, 0, 0, {}},
        {u"-N=0x1f", 1, 31, 0, 0, 0, {}},
        {u"-f", 1, 0, 1, 0, 0, {}},
        {u"-f+", 1, 0, 1, 0, 0, {}},
        {u"-f -f-", 1, 0, 0, 0, 0, {}},
        {u"-f=+ -a=-", 1, 0, 1, 0, 0, {}},
        {u"-ab", 1, 0, 0, 1, 1, {}},
        {u"/ba -f", 1, 0, 1, 1, 1, {}},
        {u"-f -n", 1, 0, 1, 0, 0, {}},  // a value never given: n unchanged
        {u"\t-n\r\n\"7\"\x1a", 1, 7, 0, 0, 0, {}},
        {u"-n abc -f", 1, 0, 1, 0, 0, {{2, u"Argument n invalid value: abc", u"n", u"abc"}}},
        {u"-n=12x", 1, 12, 0, 0, 0, {{2, u"Argument n invalid value: 12x", u"n", u"12x"}}},
        {u"-f=yes", 1, 0, 0, 0, 0, {{2, u"Argument f invalid value: yes", u"f", u"yes"}}},
        {u"-z -f",
         0,
         0,
         0,
         0,
         0,
         {{0, u"Invalid argument: z", u"z", u"<null>"},
          {4, u"Too many arguments: -z", u"-z", u"<null>"}}},
        {u"-az",
         0,
         0,
         0,
         1,
         0,
         {{0, u"Invalid argument: z", u"z", u"<null>"},
          {4, u"Too many arguments: -az", u"-az", u"<null>"}}},
        {u"stray", 0, 0, 0, 0, 0, {{4, u"Too many arguments: stray", u"stray", u"<null>"}}},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line of " << StrLen(c.text) << " chars starting "
                                        << char(c.text[0]) << char(c.text[1]) << char(c.text[2]));
        // A new parser for each line, as values from the previous line would otherwise still be
        // set.
        HCmdParser parser = CmdParserCreate(SWITCHES, std::size(SWITCHES));
        ParseRun run;
        EXPECT_EQ(CmdParse(parser, RecordExtra, RecordError, c.text, &run), c.result);
        EXPECT_EQ(CmdGetUnsigned(parser, ID_N), c.n);
        EXPECT_EQ(CmdGetValue(parser, ID_F), c.f);
        EXPECT_EQ(CmdGetValue(parser, ID_A), c.a);
        EXPECT_EQ(CmdGetValue(parser, ID_B), c.b);
        EXPECT_EQ(run.reports, c.reports);
        CmdParserClose(parser);
    }
}

TEST_F(CmdTest, TypesAndNameRules) {
    EXPECT_EQ(CmdGetFlag(m_parser, ID_QUIET), true);  // inverted: starts set
    EXPECT_EQ(std::u16string(CmdGetString(m_parser, ID_NAME)), u"");
    EXPECT_FALSE(CmdIsGiven(m_parser, ID_I));
    // The value of int may begin with a dash because the switch is waiting for one. Both n and
    // name fit the start of -name, and the longer one wins although n is defined first. The quotes
    // enclose the whole argument, so its blank stays in the value.
    EXPECT_EQ(Parse(u"-int -7 -ratio=1.5 \"-name=a b\" -verbose -xab -Q -far=9"), 1);
    EXPECT_TRUE(m_run.reports.empty());
    EXPECT_EQ(CmdGetInt(m_parser, ID_I), -7);
    EXPECT_TRUE(CmdIsGiven(m_parser, ID_I));
    EXPECT_FLOAT_EQ(CmdGetFloat(m_parser, ID_RATIO), 1.5f);
    EXPECT_EQ(std::u16string(CmdGetString(m_parser, ID_NAME)), u"a b");
    EXPECT_FALSE(CmdGetFlag(m_parser, ID_QUIET));
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_XA));  // "xab": xa, then b matched as the rest of "xb"
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_XB));
    EXPECT_FALSE(CmdGetFlag(m_parser, ID_B));
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_Q));
    EXPECT_EQ(CmdGetUnsigned(m_parser, ID_FAR), 9u);  // an id beyond the id map

    // A string is replaced, not appended; a case-sensitive name needs its case.
    EXPECT_EQ(Parse(u"-name=second -verbose+ -q"), 0);
    EXPECT_EQ(std::u16string(CmdGetString(m_parser, ID_NAME)), u"second");
    // Plain -verbose cleared this inverted flag; an explicit + sets it.
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_QUIET));
    // One report for the unknown name and one for the refused argument.
    ASSERT_EQ(m_run.reports.size(), 2u);
    EXPECT_EQ(m_run.reports[0].message, u"Invalid argument: q");
}

TEST(CmdPositional, RequiredFirstThenOptionalThenExtra) {
    // Required arguments are filled in definition order before any optional one, so the optional
    // entry listed first still gets the third word.
    const CmdDefinition defs[] = {
        {CMD_ARG_OPTIONAL | CMD_TYPE_STRING, nullptr, ID_OPT},
        {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, ID_FIRST},
        {CMD_TYPE_FLAG, u"f", ID_F},
        {CMD_ARG_REQUIRED | CMD_TYPE_UNSIGNED, nullptr, ID_SECOND},
    };
    // In the line "one x" the word x counts as given for the unsigned argument: code 2 and value
    // 0, yet result 1. Two missing arguments, as in the empty line, give a single report with code
    // 3. A refused extra ends the parse, so "five" is not offered after "four".
    struct {
        const char16_t* text;
        bool acceptExtra;
        int result;
        const char16_t* first;
        uint32_t second;
        const char16_t* opt;
        std::vector<std::u16string> extra;
        std::vector<unsigned> codes;
    } cases[] = {
        {u"one 2 three", false, 1, u"one", 2, u"three", {}, {}},
        {u"one -f 2", false, 1, u"one", 2, u"", {}, {}},
        {u"one", false, 0, u"one", 0, u"", {}, {3}},
        {u"", false, 0, u"", 0, u"", {}, {3}},
        {u"one 2 three four five", true, 1, u"one", 2, u"three", {u"four", u"five"}, {}},
        {u"one 2 three four five", false, 0, u"one", 2, u"three", {u"four"}, {4}},
        {u"one x", false, 1, u"one", 0, u"", {}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(StrLen(c.text));
        HCmdParser parser = CmdParserCreate(defs, std::size(defs));
        ParseRun run;
        run.acceptExtra = c.acceptExtra;
        EXPECT_EQ(CmdParse(parser, RecordExtra, RecordError, c.text, &run), c.result);
        EXPECT_EQ(std::u16string(CmdGetString(parser, ID_FIRST)), c.first);
        EXPECT_EQ(CmdGetUnsigned(parser, ID_SECOND), c.second);
        EXPECT_EQ(std::u16string(CmdGetString(parser, ID_OPT)), c.opt);
        EXPECT_EQ(run.extra, c.extra);
        std::vector<unsigned> codes;
        for (const Report& r : run.reports)
            codes.push_back(r.code);
        EXPECT_EQ(codes, c.codes);
        CmdParserClose(parser);
    }
    // Without procedures nothing is reported and the results stay the same.
    HCmdParser parser = CmdParserCreate(defs, std::size(defs));
    // The first line lacks a required argument; the second has a word too many, which counts as
    // refused when there is no procedure to take it.
    EXPECT_EQ(CmdParse(parser, nullptr, nullptr, u"one", nullptr), 0);
    EXPECT_EQ(CmdParse(parser, nullptr, nullptr, u"a 1 b c", nullptr), 0);
    CmdParserClose(parser);
}

class CmdFileTest : public CmdTest {
protected:
    std::u16string Write(const std::string& name, const std::u16string& text,
                         ETextEncoding encoding = TEXT_UTF16LE) {
        m_dir.Write(name, EncodeText(text, encoding));
        return m_dir.Path(name);
    }
    CScratchDir m_dir;
};

TEST_F(CmdFileTest, ResponseFilesAreParsedInPlace) {
    std::u16string inner = Write("inner.rsp", u"-b\r\n-n=5", TEXT_UTF8);
    std::u16string outer = Write("outer rsp", u"-f\r\n@" + inner + u"\r\n-a");
    std::u16string line = u"\"@" + outer + u"\" -n 6 @" + inner;
    // n goes 5, 6, 5: inner through outer, then -n 6, then inner again. Reading one file twice is
    // allowed as long as it is not included from within itself.
    EXPECT_EQ(Parse(line.c_str()), 1);
    EXPECT_TRUE(m_run.reports.empty());
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_F));
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_A));
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_B));
    EXPECT_EQ(CmdGetUnsigned(m_parser, ID_N), 5u);  // the inner file came last

    std::u16string big = Write("big.rsp", u"-n=8", TEXT_UTF16BE);
    EXPECT_EQ(Parse((u"@" + big).c_str()), 1);
    EXPECT_EQ(CmdGetUnsigned(m_parser, ID_N), 8u);
}

TEST_F(CmdFileTest, UnreadableResponseFilesEndTheParse) {
    std::u16string missing = m_dir.Path("missing.rsp");
    std::u16string notText = Write("utf16-no-bom.rsp", u"-f", TEXT_UTF16LE_NO_BOM);
    // A missing file, UTF-16 text without a byte order mark, and an @ with no path. Each ends the
    // parse at once with one report, so the -a behind it is not reached.
    for (const std::u16string& path : {missing, notText, std::u16string()}) {
        m_run.reports.clear();
        EXPECT_EQ(Parse((u"@" + path + u" -a").c_str()), 0);
        ASSERT_EQ(m_run.reports.size(), 1u);
        EXPECT_EQ(m_run.reports[0], (Report{1, u"Invalid file: " + path, path, u"<null>"}));
    }
    EXPECT_FALSE(CmdGetFlag(m_parser, ID_A));
    EXPECT_FALSE(CmdGetFlag(m_parser, ID_F));
}

TEST_F(CmdFileTest, ResponseFileLoopsAreErrors) {
    // Directly, through another file, and through a second name of the file.
    std::u16string self = m_dir.Path("self.rsp");
    Write("self.rsp", u"-a @" + self);
    std::u16string b = m_dir.Path("b.rsp");
    std::u16string a = Write("a.rsp", u"-f @" + b);
    Write("b.rsp", u"-b @" + a);
    ASSERT_EQ(symlink("self.rsp", m_dir.Native("alias.rsp").c_str()), 0);
    std::u16string alias = m_dir.Path("alias.rsp");
    Write("viaalias.rsp", u"@" + alias);
    std::u16string viaAlias = m_dir.Path("viaalias.rsp");

    struct {
        std::u16string start;
        // The path that closes the loop: starting at alias.rsp, the text read there names
        // self.rsp, so self is reported and not alias.
        std::u16string reported;
    } cases[] = {{self, self}, {a, a}, {alias, self}, {viaAlias, self}};
    for (const auto& c : cases) {
        m_run.reports.clear();
        EXPECT_EQ(Parse((u"@" + c.start).c_str()), 0);
        ASSERT_EQ(m_run.reports.size(), 1u);
        EXPECT_EQ(m_run.reports[0], (Report{1, u"Response file includes itself: " + c.reported,
                                            c.reported, u"<null>"}));
    }
    // Switches read before the loop was found keep their effect.
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_A));
    EXPECT_TRUE(CmdGetFlag(m_parser, ID_B));
}

TEST_F(CmdFileTest, DeepNestingIsAnError) {
    // file0 -> file1 -> ... each a different file; one level too many fails.
    auto chain = [&](unsigned files) {
        std::u16string next;
        // Works from the innermost file outwards, as each file needs the path of the next. With
        // files = 3 it writes 3-2, 3-1 and 3-0 and returns the path of 3-0. The count in the name
        // keeps the two chains apart.
        for (unsigned i = files; i-- > 0;) {
            std::u16string text = u"-f";
            if (!next.empty())
                text += u" @" + next;
            next = Write("chain" + std::to_string(files) + "-" + std::to_string(i), text);
        }
        return next;
    };
    std::u16string ok = chain(CMD_MAX_FILE_DEPTH);
    EXPECT_EQ(Parse((u"@" + ok).c_str()), 1);
    EXPECT_TRUE(m_run.reports.empty());
    std::u16string tooDeep = chain(CMD_MAX_FILE_DEPTH + 1);
    EXPECT_EQ(Parse((u"@" + tooDeep).c_str()), 0);
    ASSERT_EQ(m_run.reports.size(), 1u);
    EXPECT_EQ(m_run.reports[0].code, CMD_ERROR_FILE);
    EXPECT_EQ(m_run.reports[0].message.rfind(u"Response files nested too deeply: ", 0), 0u);
}

TEST(CmdDeathTest, MisuseAsserts) {
    // A positional argument may not have a name, a type must be known, an id must be defined and
    // the parser must not be null. Each failing call dies in a child process, so the parser can
    // still be closed here. The patterns are regular expressions, hence the escapes.
    const CmdDefinition named[] = {{CMD_ARG_REQUIRED | CMD_TYPE_STRING, u"x", 1}};
    EXPECT_DEATH(CmdParserCreate(named, 1), "flagged \\|\\| !def\\[loop\\]\\.name");
    const CmdDefinition badType[] = {{0x500, u"x", 1}};
    EXPECT_DEATH(CmdParserCreate(badType, 1), "No valid case for switch variable 'argType'");
    HCmdParser parser = CmdParserCreate(SWITCHES, std::size(SWITCHES));
    EXPECT_DEATH(CmdGetValue(parser, 77), "arg");
    EXPECT_DEATH(CmdParse(nullptr, nullptr, nullptr, u"", nullptr), "ptr");
    CmdParserClose(parser);
}

TEST(CmdProcessLine, DropsTheProgramPath) {
    // No definitions: every argument of this test program ends at the
    // extra-argument procedure, the program path never does.
    HCmdParser parser = CmdParserCreate(nullptr, 0);
    ParseRun run;
    run.acceptExtra = true;
    // A null text makes CmdParse take the process's own command line.
    EXPECT_EQ(CmdParse(parser, RecordExtra, nullptr, nullptr, &run), 1);
    for (const std::u16string& arg : run.extra)
        EXPECT_EQ(arg.find(u"VhRtlTests"), std::u16string::npos);
    CmdParserClose(parser);
}
