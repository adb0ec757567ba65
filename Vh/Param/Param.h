// Command-line parameters: flags, strings and values by a fixed id, parsed
// once at start-up and readable from any thread afterwards.
//
// Ids form one numbering: flags 0..43, strings 44..56, values 57..62. Ids
// without a switch keep their zero value unless code sets them.
#pragma once

#include <cstdint>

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

// Parses the process command line the first time; later calls do nothing.
void ParamParse();
// Parses the given arguments (argv[0] is the program) as ParamParse would.
void ParamParseArgs(int argc, char** argv);

uint32_t ParamGetFlag(uint32_t id);
const char16_t* ParamGetString(uint32_t id);
uint32_t ParamGetValue(uint32_t id);
void ParamSetFlag(uint32_t id, uint32_t value);
void ParamSetString(uint32_t id, const char16_t* text);
// Test seam: every parameter back to zero and the command line unparsed.
void ParamReset();
