#include "Base/Os/CmdLine.h"

#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(OsCmd, BuildsOneLineFromTheArguments) {
    struct Case {
        std::string args;
        std::u16string line;
    };
    const Case cases[] = {
        {std::string("vh\0", 3), u"vh"},
        {std::string("/opt/vh/vh\0-log\0-authsrv=host\0", 30), u"/opt/vh/vh -log -authsrv=host"},
        // Arguments with delimiters, and empty ones, keep their bounds.
        {std::string("/opt/my games/vh\0-n\0a b\0\0x\0", 27),
         u"\"/opt/my games/vh\" -n \"a b\" \"\" x"},
        {std::string("vh\0tab\there\0", 12), u"vh \"tab\there\""},
        {std::string("vh\0caf\xc3\xa9\0", 9), u"vh caf\u00e9"},
        // A line cut off without its last 0 byte.
        {std::string("vh\0-log", 7), u"vh -log"},
        {std::string(), u""},
    };
    for (const Case& c : cases) {
        char16_t* line = OsCmdBuildLine(c.args.data(), c.args.size());
        EXPECT_EQ(std::u16string(line), c.line);
        MemFree(line);
    }
}

TEST(OsCmd, ProcessLineStartsWithTheProgram) {
    const char16_t* line = OsCmdGetLine();
    ASSERT_NE(line, nullptr);
    // The first argument as the C library saw it (test paths hold no blanks).
    std::string program = program_invocation_name;
    std::u16string text(line);
    ASSERT_GE(text.size(), program.size());
    EXPECT_EQ(std::string(text.begin(), text.begin() + program.size()), program);
    EXPECT_EQ(OsCmdGetLine(), line);  // captured once
}
