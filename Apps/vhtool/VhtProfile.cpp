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

#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
    // False when the argument was not UTF-8 (bytes were dropped).
    bool Exact(const char* text) const {
        unsigned bytes = Utf8Size(m_text.Ptr());
        TArray<char> back;
        back.SetCount(bytes);
        StrToUtf8(back.Ptr(), m_text.Ptr(), bytes);
        return !std::strcmp(back.Ptr(), text);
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
    std::vector<const char*> names;
};

// The sub-command and its arguments, with --position anywhere after it.
int ParseArgs(const VhtCommand& command, int argc, char** argv, ProfileArgs* args) {
    if (argc < 2 || (argv[1][0] == '-' && argv[1][1]))
        return VhtUsageError(command, VHT_MSG_NO_SUBCOMMAND);
    args->sub = argv[1];
    size_t wanted = 0;
    if (!std::strcmp(args->sub, "get"))
        wanted = 3;
    else if (!std::strcmp(args->sub, "set"))
        wanted = 4;
    else if (!std::strcmp(args->sub, "list"))
        wanted = 1;
    else
        return VhtUsageError(command, VHT_MSG_UNKNOWN_SUBCOMMAND, args->sub);
    const char* position = nullptr;
    if (int rc =
            VhtParseArgs(command, argc - 1, argv + 1, {{"--position", &position}}, &args->names))
        return rc;
    if (position) {
        uint32_t value = 0;
        if (wanted == 1)
            return VhtUsageError(command, VHT_MSG_OPTION_NOT_HERE, "--position", args->sub);
        if (!VhtParseSize(position, &value) || value >= PROFILE_MAX_VALUES)
            return VhtUsageError(command, VHT_MSG_BAD_POSITION, PROFILE_MAX_VALUES);
        args->position = value;
    }
    if (args->names.size() != wanted)
        return VhtUsageError(command, "%s",
                             args->names.size() < wanted ? VHT_MSG_TOO_FEW : VHT_MSG_TOO_MANY);
    for (const char* name : args->names) {
        if (!CWide(name).Exact(name)) {
            // Shown with its bytes beyond ASCII escaped: they are not text.
            std::string shown;
            for (const char* p = name; *p; ++p) {
                char hex[8];
                std::snprintf(hex, sizeof(hex), "\\x%02x",
                              unsigned(static_cast<unsigned char>(*p)));
                shown += static_cast<unsigned char>(*p) < 0x80 ? std::string(1, *p) : hex;
            }
            return VhtUsageError(command, VHT_MSG_NOT_UTF8, shown.c_str());
        }
    }
    return VHT_EXIT_OK;
}

// Opens the profile of path. A missing file gives an empty profile when
// missingOk. Reports its own error line.
bool Load(const char* path, bool missingOk, HProfile* profile) {
    char16_t wide[4096];
    if (!OsPathFromNative(wide, path, 4096)) {
        VhtError(VHT_MSG_BAD_PATH, path, "not UTF-8, or it holds a '\\'");
        return false;
    }
    struct stat info;
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        VhtError(S_ISDIR(info.st_mode) ? VHT_MSG_IS_DIRECTORY : VHT_MSG_NOT_REGULAR, path);
        return false;
    }
    *profile = ProfileCreate();
    if (!ProfileAddFile(*profile, wide)) {
        uint32_t code = OsGetLastError();
        if (missingOk && code == OS_ERROR_FILE_NOT_FOUND)
            return true;
        ProfileClose(*profile);
        if (code == OS_ERROR_FILE_NOT_FOUND) {
            VhtError(VHT_MSG_NOT_FOUND, path);
        } else {
            char text[512];
            ErrorText(code, text, sizeof(text));
            VhtError(VHT_MSG_CANNOT_READ, path, text);
        }
        return false;
    }
    if (ProfileReadFailed(*profile)) {
        VhtError(VHT_MSG_NOT_PROFILE, path);
        ProfileClose(*profile);
        return false;
    }
    return true;
}

int Get(const ProfileArgs& args) {
    HProfile profile;
    if (!Load(args.names[0], false, &profile))
        return VHT_EXIT_FAILED;
    CWide section(args.names[1]), key(args.names[2]);
    int rc = VHT_EXIT_OK;
    if (!ProfileHasKey(profile, section.Get(), key.Get())) {
        VhtError(VHT_MSG_NO_KEY, args.names[2], args.names[1], args.names[0]);
        rc = VHT_EXIT_FAILED;
    } else {
        const char16_t* value =
            ProfileGetString(profile, section.Get(), key.Get(), u"", args.position);
        std::printf("%s\n", CNarrow(value).Get());
    }
    ProfileClose(profile);
    return rc;
}

int Set(const VhtCommand& command, const ProfileArgs& args) {
    CWide section(args.names[1]), key(args.names[2]), value(args.names[3]);
    if (!ProfileIsValidSection(section.Get()))
        return VhtUsageError(command, VHT_MSG_BAD_SECTION);
    if (!ProfileIsValidKey(key.Get()))
        return VhtUsageError(command, VHT_MSG_BAD_KEY);
    HProfile profile;
    if (!Load(args.names[0], true, &profile))
        return VHT_EXIT_FAILED;
    int rc = VHT_EXIT_OK;
    char16_t path[4096];
    OsPathFromNative(path, args.names[0], 4096);  // checked by Load
    if (!ProfileSetString(profile, section.Get(), key.Get(), value.Get(), args.position)) {
        VhtError(VHT_MSG_CANNOT_STORE);
        rc = VHT_EXIT_FAILED;
    } else if (!ProfileSave(profile, path)) {
        char text[512];
        ErrorText(OsGetLastError(), text, sizeof(text));
        VhtError(VHT_MSG_CANNOT_WRITE, args.names[0], text);
        rc = VHT_EXIT_FAILED;
    }
    ProfileClose(profile);
    return rc;
}

int List(const ProfileArgs& args) {
    HProfile profile;
    if (!Load(args.names[0], false, &profile))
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
