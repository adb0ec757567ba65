// Command-line parameters: flags, strings and values by a fixed id, parsed
// once at start-up and readable from any thread afterwards.
//
// Ids form one numbering: flags 0..43, strings 44..56, values 57..62. Ids
// without a switch keep their zero value unless code sets them. Besides the
// program's 41 switches, six of our own reach ids that only code set:
// "localservers", "nodownload", "playback", "record", "portalport" and
// "mapview".
#pragma once

#include <cstdint>
#include <cstdio>

enum EParamId : uint32_t {
    PARAM_FLAG_FIRST = 0,
    PARAM_FLAG_AUTOLOGIN = 1,
    PARAM_FLAG_BMP = 2,
    PARAM_FLAG_DIAG = 4,
    PARAM_FLAG_DSOUND = 5,
    PARAM_FLAG_IMAGE = 6,
    PARAM_FLAG_NOFQDN = 9,
    PARAM_FLAG_FQDN = 10,
    PARAM_FLAG_LOCAL_SERVERS = 13,
    PARAM_FLAG_LODFULL = 14,
    PARAM_FLAG_LOG = 15,
    PARAM_FLAG_MULTI_CLIENT = 17,
    PARAM_FLAG_MUTE = 18,
    PARAM_FLAG_NO_DOWNLOAD = 20,
    PARAM_FLAG_NOPATCHUI = 21,
    PARAM_FLAG_NOSHADERS = 22,
    PARAM_FLAG_NOSOUND = 23,
    PARAM_FLAG_NOUI = 24,
    PARAM_FLAG_OLDFOV = 25,
    PARAM_FLAG_FMOD = 26,
    PARAM_FLAG_PERF = 27,
    PARAM_FLAG_MCE = 29,
    PARAM_FLAG_REPAIR = 30,
    PARAM_FLAG_RESETMAP = 31,
    PARAM_FLAG_SNDASIO = 32,
    PARAM_FLAG_SNDFASTBUF = 33,
    PARAM_FLAG_SNDWINMM = 34,
    PARAM_FLAG_UNINSTALL = 37,
    PARAM_FLAG_UPDATE = 38,
    PARAM_FLAG_WAIT_FOR_DEBUGGER = 39,
    PARAM_FLAG_WINDOWED = 40,
    PARAM_FLAG_PREFRESETLOCAL = 41,
    PARAM_FLAG_EXIT = 42,
    PARAM_FLAG_UISIZENORMAL = 43,
    PARAM_STRING_FIRST = 44,
    PARAM_STRING_AUTHSRV = 45,
    PARAM_STRING_CHARACTER = 46,
    PARAM_STRING_EMAIL = 47,
    PARAM_STRING_MAP = 48,
    PARAM_STRING_MOCK = 49,
    PARAM_STRING_MAP_VIEW = 50,  // ours: "mapview"
    PARAM_STRING_PASSWORD = 51,
    PARAM_STRING_PLAYBACK_FILE = 52,
    PARAM_STRING_PORTALDLL = 54,
    PARAM_STRING_PORTAL = 55,
    PARAM_STRING_RECORD_FILE = 56,
    PARAM_VALUE_FIRST = 57,
    PARAM_VALUE_PORT = 57,
    PARAM_VALUE_PORTAL_PORT = 58,
    PARAM_VALUE_FPS = 59,
    PARAM_VALUE_STRESS = 61,
    PARAM_VALUE_SAI = 62,
    PARAM_IDS = 63,
};

constexpr unsigned PARAM_FLAGS = PARAM_STRING_FIRST - PARAM_FLAG_FIRST;     // 44
constexpr unsigned PARAM_STRINGS = PARAM_VALUE_FIRST - PARAM_STRING_FIRST;  // 13
constexpr unsigned PARAM_VALUES = PARAM_IDS - PARAM_VALUE_FIRST;            // 6
constexpr unsigned PARAM_STRING_CHARS = 260;

// Switches of our own for ids the original table leaves unreachable, and
// three that are not parameters (ids past PARAM_IDS).
constexpr uint32_t PARAM_SWITCH_PASSWORD_STDIN =
    100;                                     // "passwordstdin": read the password from stdin
constexpr uint32_t PARAM_SWITCH_HELP = 101;  // "help"
// "patched": the self-update's tag of the update a relaunched copy was
// started from; the OS layer reads it from the command line itself.
constexpr uint32_t PARAM_SWITCH_PATCHED = 102;

enum EParamParse : uint32_t {
    PARAM_PARSE_OK = 0,
    PARAM_PARSE_HELP = 1,   // "help" was given: print the usage, exit 0
    PARAM_PARSE_ERROR = 2,  // an unknown switch or bad value: ParamGetError, usage, exit 2
};

// Parses the process command line the first time; later calls do nothing.
void ParamParse();
// Parses the given arguments (argv[0] is the program) through the
// command-line parser (response files "@file", "-" and "/" prefixes, values
// after "=", ":" or as the next argument). A password given as a switch is
// copied, then overwritten in argv, so that the process's argument memory
// (ps, /proc/PID/cmdline) no longer shows it. Later ParamParse calls do
// nothing.
EParamParse ParamParseArgs(int argc, char** argv);
// The first problem of the last parse, one line ("" when none).
const char* ParamGetError();
// "Usage: ..." and one line per switch.
void ParamPrintUsage(FILE* out);

uint32_t ParamGetFlag(uint32_t id);
const char16_t* ParamGetString(uint32_t id);
uint32_t ParamGetValue(uint32_t id);
void ParamSetFlag(uint32_t id, uint32_t value);
void ParamSetString(uint32_t id, const char16_t* text);
void ParamSetValue(uint32_t id, uint32_t value);
// Test seam: every parameter back to zero and the command line unparsed.
void ParamReset();
