// libFuzzer target: profile files of arbitrary bytes. Whatever a file holds,
// the profile read from it saves to a file that reads back to the same
// text, and every section and key it lists answers the typed reads.
//
// The input is the file; it is written to a temporary folder of the run (in
// memory when the system has /dev/shm: saving syncs the file).
#include "fuzz/FuzzUtil.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Profile.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct CFiles {
    std::string dir;
    char16_t in[1024] = {};
    char16_t out[1024] = {};
    CFiles() {
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? "/dev/shm"
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "vhprofilefuzzXXXXXX").string();
        if (!mkdtemp(pattern.data()))
            FuzzUtil::Fail("no temporary folder");
        dir = pattern;
        if (!OsPathFromNative(in, (dir + "/in.ini").c_str(), 1024) ||
            !OsPathFromNative(out, (dir + "/out.ini").c_str(), 1024))
            FuzzUtil::Fail("no usable temporary path");
    }
    ~CFiles() {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
};

CFiles& Files() {
    static CFiles s_files;
    return s_files;
}

std::u16string Text(HProfile profile) {
    TArray<char16_t> text;
    ProfileGetText(profile, &text);
    return std::u16string(text.Ptr(), text.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFiles& files = Files();
    {
        std::ofstream file(files.dir + "/in.ini", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    HProfile profile = ProfileCreate();
    FUZZ_CHECK(ProfileAddFile(profile, files.in));

    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumNext(sections)) {
        HProfKeyEnum keys = ProfileEnumKeys(profile, section);
        while (const char16_t* key = ProfileEnumKeyNext(keys)) {
            FUZZ_CHECK(ProfileHasKey(profile, section, key));
            unsigned count = ProfileGetValueCount(profile, section, key);
            FUZZ_CHECK(count <= PROFILE_MAX_VALUES);
            for (unsigned position = 0; position < count && position < 4; ++position) {
                ProfileGetString(profile, section, key, u"", position);
                ProfileGetInt(profile, section, key, 0, position);
                ProfileGetUnsigned(profile, section, key, 0, position);
                ProfileGetFloat(profile, section, key, 0, position);
            }
        }
        ProfileEnumClose(keys);
    }
    ProfileEnumClose(sections);

    std::u16string text = Text(profile);
    FUZZ_CHECK(ProfileSave(profile, files.out));
    HProfile again = ProfileCreate();
    FUZZ_CHECK(ProfileAddFile(again, files.out));
    FUZZ_CHECK(Text(again) == text);
    FUZZ_CHECK(!ProfileReadFailed(again));
    ProfileClose(again);
    ProfileClose(profile);
    FuzzUtil::DrainLog();
    return 0;
}
