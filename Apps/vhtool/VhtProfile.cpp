// vhtool profile: reads and edits profile files.
//   profile get [--position N] FILE SECTION KEY   prints the value (UTF-8)
//   profile set [--position N] FILE SECTION KEY VALUE
//                                                  stores VALUE as one value
//                                                  (a missing FILE is created)
//   profile list FILE                              prints the whole profile as
//                                                  it would be saved (UTF-8, LF)
#include "Apps/vhtool/Vht.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"

#include <cstdio>
#include <cstring>

namespace {

// Wide text of a UTF-8 argument.
struct CWide {
    explicit CWide(const char* text) {
        unsigned chars = unsigned(std::strlen(text)) + 1;
        m_text.SetCount(chars);
        Utf8ToStr(m_text.Ptr(), text, chars);
    }
    const char16_t* Get() const {
        return m_text.Ptr();
    }
    TArray<char16_t> m_text;
};

// UTF-8 of wide text.
struct CNarrow {
    explicit CNarrow(const char16_t* text) {
        unsigned bytes = Utf8Size(text);
        m_text.SetCount(bytes);
        StrToUtf8(m_text.Ptr(), text, bytes);
    }
    const char* Get() const {
        return m_text.Ptr();
    }
    TArray<char> m_text;
};

void ErrorText(uint32_t code, char* dst, unsigned dstBytes) {
    char16_t text[256];
    OsFormatErrorText(code, 256, text);
    StrToUtf8(dst, text, dstBytes);
}

struct ProfileArgs {
    const char* sub = nullptr;
    unsigned position = 0;
    const char* positional[4] = {};
    int count = 0;
};

// The sub-command and its arguments, with --position anywhere after it.
int ParseArgs(const VhtCommand& command, int argc, char** argv, ProfileArgs* args) {
    if (argc < 2)
        return VhtUsageError(command, "no sub-command given");
    args->sub = argv[1];
    int wanted = 0;
    if (!std::strcmp(args->sub, "get"))
        wanted = 3;
    else if (!std::strcmp(args->sub, "set"))
        wanted = 4;
    else if (!std::strcmp(args->sub, "list"))
        wanted = 1;
    else
        return VhtUsageError(command, "unknown sub-command '%s'", args->sub);
    bool positionGiven = false;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--position") && wanted != 1) {
            uint32_t value = 0;
            if (i + 1 >= argc || !VhtParseSize(argv[i + 1], &value) || value >= PROFILE_MAX_VALUES)
                return VhtUsageError(command, "--position needs a number below %u", PROFILE_MAX_VALUES);
            if (positionGiven)
                return VhtUsageError(command, "--position given twice");
            positionGiven = true;
            args->position = value;
            ++i;
        } else if (a[0] == '-' && a[1] == '-' && a[2]) {
            return VhtUsageError(command, "unknown option '%s'", a);
        } else if (args->count < wanted) {
            args->positional[args->count++] = a;
        } else {
            return VhtUsageError(command, "too many arguments for '%s'", args->sub);
        }
    }
    if (args->count < wanted)
        return VhtUsageError(command, "too few arguments for '%s'", args->sub);
    return VHT_EXIT_OK;
}

// Opens the profile of path. A missing file gives an empty profile when
// missingOk. Reports its own error line.
bool Load(const char* path, bool missingOk, HProfile* profile) {
    char16_t wide[4096];
    if (!OsPathFromNative(wide, path, 4096)) {
        VhtError("'%s' is not a usable path", path);
        return false;
    }
    *profile = ProfileCreate();
    if (!ProfileAddFile(*profile, wide)) {
        uint32_t code = OsGetLastError();
        if (missingOk && code == OS_ERROR_FILE_NOT_FOUND)
            return true;
        char text[512];
        ErrorText(code, text, sizeof(text));
        VhtError("cannot read '%s': %s", path, text);
        ProfileClose(*profile);
        return false;
    }
    if (ProfileReadFailed(*profile)) {
        VhtError("'%s' is not a profile file (not UTF-16 or UTF-8 text)", path);
        ProfileClose(*profile);
        return false;
    }
    return true;
}

int Get(const ProfileArgs& args) {
    HProfile profile;
    if (!Load(args.positional[0], false, &profile))
        return VHT_EXIT_FAILED;
    CWide section(args.positional[1]), key(args.positional[2]);
    int rc = VHT_EXIT_OK;
    if (!ProfileHasKey(profile, section.Get(), key.Get())) {
        VhtError("no key '%s' in section [%s] of '%s'", args.positional[2], args.positional[1],
                 args.positional[0]);
        rc = VHT_EXIT_FAILED;
    } else {
        const char16_t* value = ProfileGetString(profile, section.Get(), key.Get(), u"", args.position);
        std::printf("%s\n", CNarrow(value).Get());
    }
    ProfileClose(profile);
    return rc;
}

int Set(const VhtCommand& command, const ProfileArgs& args) {
    CWide section(args.positional[1]), key(args.positional[2]), value(args.positional[3]);
    if (!ProfileIsValidSection(section.Get()))
        return VhtUsageError(command, "a section name cannot hold ']' or a line break");
    if (!ProfileIsValidKey(key.Get()))
        return VhtUsageError(command,
                             "a key name must not be empty, hold '=' (after its first character), a "
                             "line break or ' ;', or begin with '[' or ';' or whitespace or end with "
                             "whitespace");
    HProfile profile;
    if (!Load(args.positional[0], true, &profile))
        return VHT_EXIT_FAILED;
    int rc = VHT_EXIT_OK;
    char16_t path[4096];
    OsPathFromNative(path, args.positional[0], 4096);  // checked by Load
    if (!ProfileSetString(profile, section.Get(), key.Get(), value.Get(), args.position)) {
        VhtError("cannot store the value");
        rc = VHT_EXIT_FAILED;
    } else if (!ProfileSave(profile, path)) {
        char text[512];
        ErrorText(OsGetLastError(), text, sizeof(text));
        VhtError("cannot write '%s': %s", args.positional[0], text);
        rc = VHT_EXIT_FAILED;
    }
    ProfileClose(profile);
    return rc;
}

int List(const ProfileArgs& args) {
    HProfile profile;
    if (!Load(args.positional[0], false, &profile))
        return VHT_EXIT_FAILED;
    TArray<char16_t> text;
    ProfileGetText(profile, &text);
    ProfileClose(profile);
    // Without the byte-order mark; CR LF line ends become LF (a saved value
    // never holds a CR).
    TArray<char16_t> out;
    for (unsigned i = 1; i + 1 < text.Count(); ++i)
        if (text[i] != u'\r')
            out.Add(text[i]);
    out.Add(0);
    CNarrow narrow(out.Ptr());
    std::fputs(narrow.Get(), stdout);
    return VHT_EXIT_OK;
}

}  // namespace

int VhtProfileMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("profile");
    ProfileArgs args;
    if (int rc = ParseArgs(command, argc, argv, &args))
        return rc;
    // ParseArgs sets sub whenever it returns 0.
    if (!std::strcmp(args.sub, "get"))  // NOLINT(clang-analyzer-core.NonNullParamChecker)
        return Get(args);
    if (!std::strcmp(args.sub, "set"))
        return Set(command, args);
    return List(args);
}
