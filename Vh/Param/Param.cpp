// Command-line parameters: the switch table, its parse through the
// command-line parser of the runtime library, and the stored results.
//
// Invariants: the arrays are written on the start-up thread (the parse and
// the setters); other threads only read them. A password given on the
// command line does not stay in the process's argument memory.
#include "Vh/Param/Param.h"

#include "Base/Os/CmdLine.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Turns the start-up arguments into three arrays of flags, strings and values that the rest of the
// program reads by id. One table drives the parser's definitions, the copying of its results and
// the usage text. A parse joins argv into one line, runs the parser, copies what was given, then
// overwrites passwords in the argument memory and reports help, error or success. The first
// problem found is kept as text and later ones do not replace it. Setters may fill entries before
// the parse, and a switch that is not given leaves them as they are.
enum EParamKind : uint32_t {
    KIND_FLAG = CMD_TYPE_FLAG,
    KIND_STRING = CMD_TYPE_STRING,
    KIND_VALUE = CMD_TYPE_UNSIGNED
};

// One row of the switch table. The id decides which array receives the result, so the kind has to
// agree with the id's range; the asserts in ParamParseArgs check this when the switch is given.
struct ParamSwitch {
    uint32_t kind;
    // Without its "-" or "/" prefix; OnParseError compares this text with the argument the parser
    // reports.
    const char16_t* name;
    // An id of PARAM_IDS or more has no place in the arrays and is left out when results are
    // copied.
    uint32_t id;
    const char* help;
    // A value switch's accepted range. The parser reads "-1" as 2^32-1 and an
    // empty value as 0, so the range is what refuses them.
    uint32_t min = 0;
    // Both ends are inclusive. A value switch that leaves the two at 0 does not compile, because
    // of EveryValueHasARange.
    uint32_t max = 0;
};

// The program's 41 switches in their table order, then our own.
constexpr ParamSwitch s_switches[] = {
    {KIND_STRING, u"authsrv", PARAM_STRING_AUTHSRV,
     "authentication server: IPv4 address[:port] (default port 6112)"},
    {KIND_FLAG, u"autologin", PARAM_FLAG_AUTOLOGIN, "log in with the saved credentials"},
    {KIND_FLAG, u"bmp", PARAM_FLAG_BMP, "write screenshots as BMP files"},
    {KIND_STRING, u"character", PARAM_STRING_CHARACTER, "character name for the login"},
    {KIND_FLAG, u"diag", PARAM_FLAG_DIAG, "run the network diagnostic instead of the game"},
    {KIND_FLAG, u"dsound", PARAM_FLAG_DSOUND, "sound output through the system's default device"},
    {KIND_STRING, u"email", PARAM_STRING_EMAIL, "account e-mail for the login"},
    {KIND_FLAG, u"exit", PARAM_FLAG_EXIT, "stop right after start-up"},
    {KIND_VALUE, u"fps", PARAM_VALUE_FPS, "frame-rate limit (overrides every other rule)", 1, 1000},
    {KIND_FLAG, u"fqdn", PARAM_FLAG_FQDN, "use fully qualified server names"},
    {KIND_FLAG, u"lodfull", PARAM_FLAG_LODFULL, "models always at full detail"},
    {KIND_FLAG, u"image", PARAM_FLAG_IMAGE, "restarted by the self-update"},
    {KIND_FLAG, u"log", PARAM_FLAG_LOG, "write the debug log Vh.log"},
    {KIND_STRING, u"map", PARAM_STRING_MAP, "map name (unused)"},
    {KIND_FLAG, u"mce", PARAM_FLAG_MCE, "started from a media-centre shell"},
    {KIND_STRING, u"mock", PARAM_STRING_MOCK, "description of a mock graphics device"},
    {KIND_FLAG, u"mute", PARAM_FLAG_MUTE, "sound muted"},
    {KIND_FLAG, u"nofqdn", PARAM_FLAG_NOFQDN, "never use fully qualified server names"},
    {KIND_FLAG, u"nopatchui", PARAM_FLAG_NOPATCHUI, "content download without its window"},
    {KIND_FLAG, u"noshaders", PARAM_FLAG_NOSHADERS, "graphics without shader support"},
    {KIND_FLAG, u"nosound", PARAM_FLAG_NOSOUND, "no sound output"},
    {KIND_FLAG, u"noui", PARAM_FLAG_NOUI, "start without the user interface"},
    {KIND_FLAG, u"oldfov", PARAM_FLAG_OLDFOV, "the old camera field of view"},
    {KIND_FLAG, u"fmod", PARAM_FLAG_FMOD, "sound output through the audio kit"},
    {KIND_STRING, u"password", PARAM_STRING_PASSWORD,
     "account password (visible to other users: prefer -passwordstdin)"},
    {KIND_FLAG, u"perf", PARAM_FLAG_PERF, "show the performance frame"},
    {KIND_VALUE, u"port", PARAM_VALUE_PORT, "file server port with -localservers (default 6112)", 1,
     65535},
    {KIND_STRING, u"portal", PARAM_STRING_PORTAL,
     "web portal host (HTTPS; http:// only for a loopback address)"},
    {KIND_STRING, u"portaldll", PARAM_STRING_PORTALDLL, "portal library (unused)"},
    {KIND_FLAG, u"prefresetlocal", PARAM_FLAG_PREFRESETLOCAL, "ignore the local preference file"},
    {KIND_FLAG, u"repair", PARAM_FLAG_REPAIR, "with -update: check and repair the data archive"},
    {KIND_FLAG, u"resetmap", PARAM_FLAG_RESETMAP, "reset the map state of the interface"},
    {KIND_FLAG, u"sndasio", PARAM_FLAG_SNDASIO, "audio kit output option"},
    {KIND_FLAG, u"sndfastbuf", PARAM_FLAG_SNDFASTBUF, "audio kit buffer option"},
    {KIND_FLAG, u"sndwinmm", PARAM_FLAG_SNDWINMM, "audio kit output option"},
    {KIND_VALUE, u"sai", PARAM_VALUE_SAI, "(unused)", 1, INT32_MAX},
    {KIND_VALUE, u"stress", PARAM_VALUE_STRESS, "interface stress-test level", 1, INT32_MAX},
    {KIND_FLAG, u"uisizenormal", PARAM_FLAG_UISIZENORMAL, "reset the interface size to normal"},
    {KIND_FLAG, u"uninstall", PARAM_FLAG_UNINSTALL, "uninstall the game"},
    {KIND_FLAG, u"update", PARAM_FLAG_UPDATE, "with -repair: check and repair the data archive"},
    {KIND_FLAG, u"windowed", PARAM_FLAG_WINDOWED, "run in a window"},
    // Ours: ids the program's table left to code.
    {KIND_FLAG, u"localservers", PARAM_FLAG_LOCAL_SERVERS,
     "use servers on this machine (127.0.0.1)"},
    {KIND_FLAG, u"nodownload", PARAM_FLAG_NO_DOWNLOAD, "no content download"},
    {KIND_STRING, u"playback", PARAM_STRING_PLAYBACK_FILE,
     "replay this event record file instead of playing"},
    {KIND_STRING, u"record", PARAM_STRING_RECORD_FILE,
     "record every event of the run to this file (mode 0600)"},
    {KIND_VALUE, u"portalport", PARAM_VALUE_PORTAL_PORT, "web portal port (default 6601)", 1,
     65535},
    {KIND_STRING, u"mapview", PARAM_STRING_MAP_VIEW,
     "fly around this map (archive file id in hex, or a path) instead of playing"},
    {KIND_FLAG, u"passwordstdin", PARAM_SWITCH_PASSWORD_STDIN,
     "read the account password from standard input"},
    {KIND_FLAG, u"help", PARAM_SWITCH_HELP, "print this help and exit"},
    {KIND_STRING, u"patched", PARAM_SWITCH_PATCHED,
     "set by the self-update: the update this copy was started from"},
};
constexpr unsigned PROGRAM_SWITCHES = 41;
constexpr unsigned SWITCHES = sizeof(s_switches) / sizeof(s_switches[0]);
// Adding or removing a row breaks the build until the matching count is changed too, here 41 + 9 =
// 50.
static_assert(SWITCHES == PROGRAM_SWITCHES + 9, "41 switches of the program and 9 of our own");

// Runs at compile time over the whole table. A minimum of 0 fails because an empty value would
// then pass as a real one, and a minimum above the maximum fails because no value could pass.
constexpr bool EveryValueHasARange() {
    for (const ParamSwitch& entry : s_switches)
        if (entry.kind == KIND_VALUE && (entry.min == 0 || entry.min > entry.max))
            return false;
    return true;
}
static_assert(EveryValueHasARange(), "a value switch refuses 0 (an empty value) and -1");

}  // namespace

// Indexed by id minus the first id of the kind: PARAM_STRING_MAP is 48, so its text is row 48 - 44
// = 4 of s_strings.
static uint32_t s_flags[PARAM_FLAGS];
static char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
static uint32_t s_values[PARAM_VALUES];
// Set on entry to ParamParseArgs, so a parse that failed counts as done as well.
static bool s_parsed = false;
// Empty means no problem so far. ParamParseArgs and OnParseError both test the first character to
// decide whether a new problem may be written.
static char s_error[256];
// Value switches whose text the parser refused: nothing of theirs is kept.
static bool s_refusedValue[SWITCHES];

// The parser's first complaint, as one narrow line.
// The line a value switch's refused value gets, whatever was wrong with it.
static void ValueError(const ParamSwitch& entry) {
    char name[32];
    StrToUtf8(name, entry.name, sizeof(name));
    // For the fps row this gives "-fps: the value must be a number from 1 to 1000".
    std::snprintf(s_error, sizeof(s_error), "-%s: the value must be a number from %u to %u", name,
                  unsigned(entry.min), unsigned(entry.max));
}

// Called by the parser during CmdParse for each problem it reports. The text it leaves in s_error
// also makes ParamParseArgs treat the parse as failed, whatever CmdParse returns.
static void OnParseError(const char16_t* message, unsigned code, const char16_t* argument,
                         const char16_t*, void*) {
    if (s_error[0])
        return;
    // A value switch given no number is worded as one out of its range.
    if (code == CMD_ERROR_VALUE && argument) {
        // The parser names the switch in the argument, so the row is found by name. Its mark in
        // s_refusedValue keeps the copy loop from reading a number that was never properly given.
        for (unsigned i = 0; i < SWITCHES; ++i) {
            if (s_switches[i].kind == KIND_VALUE && !StrCmp(s_switches[i].name, argument)) {
                s_refusedValue[i] = true;
                ValueError(s_switches[i]);
                return;
            }
        }
    }
    // Every other problem keeps the parser's own wording, cut to the size of s_error.
    StrToUtf8(s_error, message, sizeof(s_error));
}

// Overwrites one password in the argument memory and in the OS layer's copy
// of the command line.
static void ScrubValue(char* value) {
    // Measured before anything is overwritten, because the same length is filled with 'x' at the
    // end and the terminator has to stay where it is.
    const size_t length = std::strlen(value);
    if (!length)
        return;
    char16_t wide[PARAM_STRING_CHARS * 2];
    Utf8ToStr(wide, value, unsigned(std::size(wide)));
    // The OS layer's copy is searched by the text of the secret, so this has to run while the
    // value is still readable.
    OsCmdScrubSecret(wide);
    // The wide copy on the stack is a further copy of the password and is cleared once it has been
    // used.
    MemSet(wide, 0, sizeof(wide));
    std::memset(value, 'x', length);
}

// Overwrites the passwords in the argument memory: the value of every
// password switch given (not only the last, which counts), and the password
// in force wherever it ends an argument after "=" or ":" or is one.
static void ScrubArgs(int argc, char** argv, const char* password) {
    for (int i = 1; i < argc; ++i) {
        // The prefix and the eight letters of "password" fill positions 0 to 8, so position 9
        // tells the forms apart. In "-password=abc" it is "=" and the value starts at 10; in
        // "-passwordstdin" it is "s" and the argument is left alone.
        char* arg = argv[i];
        if (!arg || (arg[0] != '-' && arg[0] != '/') || StrCmpI(arg + 1, "password", 8) != 0)
            continue;
        const char after = arg[9];
        if (after == '=' || after == ':')
            ScrubValue(arg + 10);
        else if (!after && i + 1 < argc && argv[i + 1])
            ScrubValue(argv[++i]);
    }
    // With no password in force the second pass would match every argument's empty ending, so it
    // stops here.
    size_t length = std::strlen(password);
    if (!length)
        return;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (!arg)
            continue;
        size_t argLength = std::strlen(arg);
        // The length is compared first so that the pointer to the ending stays inside the
        // argument. The test for equal lengths comes before the look at the preceding character,
        // which would otherwise be read at index -1. With password "abc", both "abc" and "-x=abc"
        // match but "xabc" does not.
        if (argLength >= length && std::strcmp(arg + argLength - length, password) == 0 &&
            (argLength == length || arg[argLength - length - 1] == '=' ||
             arg[argLength - length - 1] == ':')) {
            std::memset(arg + argLength - length, 'x', length);
        }
    }
}

// Does not clear the three arrays, so a second call without ParamReset keeps earlier results for
// switches it is not given.
EParamParse ParamParseArgs(int argc, char** argv) {
    s_parsed = true;
    s_error[0] = 0;
    MemSet(s_refusedValue, 0, sizeof(s_refusedValue));
    // The arguments as /proc/self/cmdline lays them out, then as one line.
    TArray<char> args;
    for (int i = 1; i < argc && argv; ++i) {
        size_t n = std::strlen(argv[i]) + 1;
        unsigned at = args.Count();
        // Each argument is appended with its terminator: "-fps" and "60" become 5 + 3 = 8 bytes.
        args.SetCount(unsigned(at + n));
        std::memcpy(args.Ptr() + at, argv[i], n);
    }
    char16_t* line = OsCmdBuildLine(args.Ptr(), args.Count());
    CmdDefinition definitions[SWITCHES];
    // Built from the table so that the parser reports results under the same ids the copy loop
    // asks for.
    for (unsigned i = 0; i < SWITCHES; ++i)
        definitions[i] = CmdDefinition{s_switches[i].kind, s_switches[i].name, s_switches[i].id};
    HCmdParser parser = CmdParserCreate(definitions, SWITCHES);
    ASSERT_TEXT(parser, "parser");
    // Both tests are needed: the parser's own result, and the absence of any text left by
    // OnParseError.
    bool ok = CmdParse(parser, nullptr, OnParseError, line, nullptr) == 1 && !s_error[0];
    // The line may contain a password and is cleared before its memory goes back to the heap. The
    // joined arguments are cleared for the same reason.
    MemSet(line, 0, StrLen(line) * sizeof(char16_t));
    MemFree(line);
    MemSet(args.Ptr(), 0, args.Count());

    for (unsigned i = 0; i < SWITCHES; ++i) {
        const ParamSwitch& entry = s_switches[i];
        // Only what was given: values code set before the parse stay.
        if (entry.id >= PARAM_IDS || !CmdIsGiven(parser, entry.id) || s_refusedValue[i])
            continue;
        switch (entry.kind) {
            case KIND_FLAG:
                ASSERT_TEXT(entry.id - PARAM_FLAG_FIRST < PARAM_FLAGS,
                            "ptr->id - PARAM_FLAG_FIRST < arrsize(s_flags)");
                s_flags[entry.id - PARAM_FLAG_FIRST] = CmdGetFlag(parser, entry.id) ? 1 : 0;
                break;
            case KIND_STRING:
                // The subtraction is unsigned, so one comparison checks both ends: id 43 gives 43
                // - 44 = 4294967295, which is not below 13.
                ASSERT_TEXT(entry.id - PARAM_STRING_FIRST < PARAM_STRINGS,
                            "ptr->id - PARAM_STRING_FIRST < arrsize(s_strings)");
                // The text is copied because the parser is closed further down, while the stored
                // strings have to last for the whole run.
                StrCopy(s_strings[entry.id - PARAM_STRING_FIRST], CmdGetString(parser, entry.id),
                        PARAM_STRING_CHARS);
                break;
            case KIND_VALUE:
                ASSERT_TEXT(entry.id - PARAM_VALUE_FIRST < PARAM_VALUES,
                            "ptr->id - PARAM_VALUE_FIRST < arrsize(s_values)");
                // For fps, 0 and 1001 are both refused and the entry keeps what it held before.
                if (uint32_t value = CmdGetUnsigned(parser, entry.id);
                    value >= entry.min && value <= entry.max) {
                    s_values[entry.id - PARAM_VALUE_FIRST] = value;
                } else if (!s_error[0]) {
                    ValueError(entry);
                    ok = false;
                }
                break;
            default:
                FATAL_SWITCH(ptr->flags & CMD_TYPE_MASK);
        }
    }
    // Read before the parser is closed, since both answers come from it.
    bool help = CmdGetFlag(parser, PARAM_SWITCH_HELP);
    bool passwordFromStdin = CmdGetFlag(parser, PARAM_SWITCH_PASSWORD_STDIN);
    CmdParserClose(parser);

    // Passwords are overwritten before any of the returns below, so help and failed parses get the
    // same treatment as a good one.
    char16_t* password = s_strings[PARAM_STRING_PASSWORD - PARAM_STRING_FIRST];
    if (password[0]) {
        // A UTF-16 unit needs at most three UTF-8 bytes, so 259 units and the terminator always
        // fit into 780 bytes.
        char narrow[PARAM_STRING_CHARS * 3];
        StrToUtf8(narrow, password, sizeof(narrow));
        ScrubArgs(argc, argv, narrow);
        MemSet(narrow, 0, sizeof(narrow));
        OsCmdScrubSecret(password);
    } else {
        // An earlier password switch may still have carried a value, for example when a later one
        // is empty. The first pass of ScrubArgs overwrites it even though no password is in force.
        ScrubArgs(argc, argv, "");
    }
    // Help wins over a bad switch: "-help -fps=0" returns PARAM_PARSE_HELP, although the error
    // text is set.
    if (help)
        return PARAM_PARSE_HELP;
    if (!ok)
        return PARAM_PARSE_ERROR;
    // Standard input is read only once everything else was accepted, so a help or error run does
    // not wait for input. The line goes into the password's own entry, replacing one given as a
    // switch.
    if (passwordFromStdin && !OsCmdReadSecretLine(password, PARAM_STRING_CHARS)) {
        std::snprintf(s_error, sizeof(s_error), "-passwordstdin: no password on standard input");
        return PARAM_PARSE_ERROR;
    }
    return PARAM_PARSE_OK;
}

// Drops the result of the parse; a caller that needs to know about a problem looks at
// ParamGetError.
void ParamParse() {
    if (s_parsed)
        return;
    int argc = 0;
    char** argv = OsGetArgs(&argc);
    ParamParseArgs(argc, argv);
}

// Points into static storage that the next parse or ParamReset overwrites.
const char* ParamGetError() {
    return s_error;
}

void ParamPrintUsage(FILE* out) {
    std::fprintf(
        out,
        "Usage: vh [-switch | -switch=value]... [@response-file]\n"
        "Switches start with '-' or '/'; values follow '=', ':' or come as the next argument.\n");
    for (const ParamSwitch& entry : s_switches) {
        char name[64];
        StrToUtf8(name, entry.name, sizeof(name));
        const char* value = entry.kind == KIND_STRING  ? "=TEXT"
                            : entry.kind == KIND_VALUE ? "=N"
                                                       : "";
        char left[80];
        std::snprintf(left, sizeof(left), "-%s%s", name, value);
        // The left column is padded to 22 characters, so the help texts line up as long as the
        // switch and its value mark fit in that width.
        std::fprintf(out, "  %-22s %s\n", left, entry.help);
    }
}

uint32_t ParamGetFlag(uint32_t id) {
    ASSERT_TEXT(id - PARAM_FLAG_FIRST < PARAM_FLAGS,
                "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    return s_flags[id - PARAM_FLAG_FIRST];
}

// Stores the value as given, while the parse itself stores just 0 or 1.
void ParamSetFlag(uint32_t id, uint32_t value) {
    ASSERT_TEXT(id - PARAM_FLAG_FIRST < PARAM_FLAGS,
                "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    s_flags[id - PARAM_FLAG_FIRST] = value;
}

// The pointer refers to the stored array itself, so a later ParamSetString for the same id changes
// the text behind it.
const char16_t* ParamGetString(uint32_t id) {
    ASSERT_TEXT(id - PARAM_STRING_FIRST < PARAM_STRINGS,
                "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    return s_strings[id - PARAM_STRING_FIRST];
}

void ParamSetString(uint32_t id, const char16_t* text) {
    ASSERT_TEXT(id - PARAM_STRING_FIRST < PARAM_STRINGS,
                "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
    char16_t* out = s_strings[id - PARAM_STRING_FIRST];
    unsigned i = 0;
    // Stops at 259 characters so that the terminator always has room. A null text copies nothing
    // and leaves the entry empty.
    for (; text && text[i] && i + 1 < PARAM_STRING_CHARS; ++i)
        out[i] = text[i];
    out[i] = 0;
}

uint32_t ParamGetValue(uint32_t id) {
    ASSERT_TEXT(id - PARAM_VALUE_FIRST < PARAM_VALUES,
                "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return s_values[id - PARAM_VALUE_FIRST];
}

// The range of a switch applies to the command line alone; a value set by code is stored
// unchecked.
void ParamSetValue(uint32_t id, uint32_t value) {
    ASSERT_TEXT(id - PARAM_VALUE_FIRST < PARAM_VALUES,
                "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    s_values[id - PARAM_VALUE_FIRST] = value;
}

// Clears s_parsed too, so the next ParamParse reads the process arguments again. The marks for
// refused values are cleared by ParamParseArgs itself.
void ParamReset() {
    s_error[0] = 0;
    std::memset(s_flags, 0, sizeof(s_flags));
    std::memset(s_strings, 0, sizeof(s_strings));
    std::memset(s_values, 0, sizeof(s_values));
    s_parsed = false;
}
