// Command-line parameters. The switch table is complete; the parse itself
// is a plain reading of "-name", "/name" and "-name=value" arguments with
// names compared without case, until the command-line parser of the runtime
// library takes it over (response files, prefix matching).
//
// Invariants: the arrays are written on the start-up thread (the parse and
// the setters); other threads only read them.
#include "Vh/Param/Param.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

enum EParamKind : uint32_t { KIND_FLAG = 0, KIND_STRING = 0x300, KIND_VALUE = 0x400 };

struct ParamSwitch {
    uint32_t kind;
    const char* name;
    uint32_t id;
};

const ParamSwitch s_switches[] = {
    {KIND_STRING, "authsrv", PARAM_STRING_AUTHSRV},
    {KIND_FLAG, "autologin", PARAM_FLAG_AUTOLOGIN},
    {KIND_FLAG, "bmp", PARAM_FLAG_BMP},
    {KIND_STRING, "character", PARAM_STRING_CHARACTER},
    {KIND_FLAG, "diag", PARAM_FLAG_DIAG},
    {KIND_FLAG, "dsound", PARAM_FLAG_DSOUND},
    {KIND_STRING, "email", PARAM_STRING_EMAIL},
    {KIND_FLAG, "exit", PARAM_FLAG_EXIT},
    {KIND_VALUE, "fps", PARAM_VALUE_FPS},
    {KIND_FLAG, "fqdn", PARAM_FLAG_FQDN},
    {KIND_FLAG, "lodfull", PARAM_FLAG_LODFULL},
    {KIND_FLAG, "image", PARAM_FLAG_IMAGE},
    {KIND_FLAG, "log", PARAM_FLAG_LOG},
    {KIND_STRING, "map", PARAM_STRING_MAP},
    {KIND_FLAG, "mce", PARAM_FLAG_MCE},
    {KIND_STRING, "mock", PARAM_STRING_MOCK},
    {KIND_FLAG, "mute", PARAM_FLAG_MUTE},
    {KIND_FLAG, "nofqdn", PARAM_FLAG_NOFQDN},
    {KIND_FLAG, "nopatchui", PARAM_FLAG_NOPATCHUI},
    {KIND_FLAG, "noshaders", PARAM_FLAG_NOSHADERS},
    {KIND_FLAG, "nosound", PARAM_FLAG_NOSOUND},
    {KIND_FLAG, "noui", PARAM_FLAG_NOUI},
    {KIND_FLAG, "oldfov", PARAM_FLAG_OLDFOV},
    {KIND_FLAG, "fmod", PARAM_FLAG_FMOD},
    {KIND_STRING, "password", PARAM_STRING_PASSWORD},
    {KIND_FLAG, "perf", PARAM_FLAG_PERF},
    {KIND_VALUE, "port", PARAM_VALUE_PORT},
    {KIND_STRING, "portal", PARAM_STRING_PORTAL},
    {KIND_STRING, "portaldll", PARAM_STRING_PORTALDLL},
    {KIND_FLAG, "prefresetlocal", PARAM_FLAG_PREFRESETLOCAL},
    {KIND_FLAG, "repair", PARAM_FLAG_REPAIR},
    {KIND_FLAG, "resetmap", PARAM_FLAG_RESETMAP},
    {KIND_FLAG, "sndasio", PARAM_FLAG_SNDASIO},
    {KIND_FLAG, "sndfastbuf", PARAM_FLAG_SNDFASTBUF},
    {KIND_FLAG, "sndwinmm", PARAM_FLAG_SNDWINMM},
    {KIND_VALUE, "sai", PARAM_VALUE_SAI},
    {KIND_VALUE, "stress", PARAM_VALUE_STRESS},
    {KIND_FLAG, "uisizenormal", PARAM_FLAG_UISIZENORMAL},
    {KIND_FLAG, "uninstall", PARAM_FLAG_UNINSTALL},
    {KIND_FLAG, "update", PARAM_FLAG_UPDATE},
    {KIND_FLAG, "windowed", PARAM_FLAG_WINDOWED},
};
static_assert(sizeof(s_switches) / sizeof(s_switches[0]) == 41, "41 switches");

}  // namespace

static uint32_t s_flags[PARAM_FLAGS];
static char16_t s_strings[PARAM_STRINGS][PARAM_STRING_CHARS];
static uint32_t s_values[PARAM_VALUES];
static bool s_parsed = false;

// UTF-8 to UTF-16, cut to fit and terminated; invalid bytes become U+FFFD.
static void Utf8ToString(const char* text, char16_t* out, unsigned chars) {
    unsigned used = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && used + 1 < chars) {
        uint32_t c = *p++;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (c >= 0x80 && !extra) {
            c = 0xfffd;
        } else if (extra) {
            c &= 0x3f >> extra;
            for (int i = 0; i < extra; ++i) {
                if ((*p & 0xc0) != 0x80) {
                    c = 0xfffd;
                    break;
                }
                c = (c << 6) | (*p++ & 0x3f);
            }
        }
        if (c >= 0x10000) {
            if (used + 2 >= chars)
                break;
            c -= 0x10000;
            out[used++] = char16_t(0xd800 + (c >> 10));
            out[used++] = char16_t(0xdc00 + (c & 0x3ff));
        } else {
            out[used++] = char16_t(c);
        }
    }
    out[used] = 0;
}

void ParamParseArgs(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || (arg[0] != '-' && arg[0] != '/'))
            continue;
        const char* name = arg + 1;
        const char* equals = std::strchr(name, '=');
        size_t nameLength = equals ? size_t(equals - name) : std::strlen(name);
        for (const ParamSwitch& entry : s_switches) {
            if (std::strlen(entry.name) != nameLength || strncasecmp(entry.name, name, nameLength))
                continue;
            switch (entry.kind) {
            case KIND_FLAG:
                s_flags[entry.id - PARAM_FLAG_FIRST] = 1;
                break;
            case KIND_STRING:
                Utf8ToString(equals ? equals + 1 : "", s_strings[entry.id - PARAM_STRING_FIRST],
                             PARAM_STRING_CHARS);
                break;
            case KIND_VALUE:
                s_values[entry.id - PARAM_VALUE_FIRST] =
                    equals ? uint32_t(std::strtoul(equals + 1, nullptr, 0)) : 0;
                break;
            default:
                FATAL_SWITCH(ptr->flags & CMD_TYPE_MASK);
            }
            break;
        }
    }
}

void ParamParse() {
    if (s_parsed)
        return;
    s_parsed = true;
    int argc = 0;
    char** argv = OsGetArgs(&argc);
    ParamParseArgs(argc, argv);
}

uint32_t ParamGetFlag(uint32_t id) {
    ASSERT_TEXT(id - PARAM_FLAG_FIRST < PARAM_FLAGS,
                "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    return s_flags[id - PARAM_FLAG_FIRST];
}

void ParamSetFlag(uint32_t id, uint32_t value) {
    ASSERT_TEXT(id - PARAM_FLAG_FIRST < PARAM_FLAGS,
                "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
    s_flags[id - PARAM_FLAG_FIRST] = value;
}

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
    for (; text && text[i] && i + 1 < PARAM_STRING_CHARS; ++i)
        out[i] = text[i];
    out[i] = 0;
}

uint32_t ParamGetValue(uint32_t id) {
    ASSERT_TEXT(id - PARAM_VALUE_FIRST < PARAM_VALUES,
                "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
    return s_values[id - PARAM_VALUE_FIRST];
}

void ParamReset() {
    std::memset(s_flags, 0, sizeof(s_flags));
    std::memset(s_strings, 0, sizeof(s_strings));
    std::memset(s_values, 0, sizeof(s_values));
    s_parsed = false;
}
