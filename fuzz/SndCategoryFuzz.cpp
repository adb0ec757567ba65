// libFuzzer target: sound category files of arbitrary bytes. Whatever the
// file holds, every category it names keeps its values in range (volumes
// -10000..0, sound type 0..4, 3-D mode 0..2, voices within 0..256 with the
// limit never above the maximum), at any load factor.
//
// The input is the file; it is written to a temporary folder of the run (in
// memory when the system has /dev/shm).
#include "fuzz/FuzzUtil.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Profile.h"
#include "Engine/Sound/SndCategory.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct CFiles {
    std::string dir;
    char16_t in[1024] = {};
    CFiles() {
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? "/dev/shm"
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "vhsndcatfuzzXXXXXX").string();
        if (!mkdtemp(pattern.data()))
            FuzzUtil::Fail("no temporary folder");
        dir = pattern;
        if (!OsPathFromNative(in, (dir + "/cat.ini").c_str(), 1024))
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

void CheckRanges(const SndCategory* category) {
    FUZZ_CHECK(category->GetVolume() >= -10000 && category->GetVolume() <= 0);
    FUZZ_CHECK(category->GetEffects() >= -10000 && category->GetEffects() <= 0);
    FUZZ_CHECK(category->GetSoundType() <= 4);
    FUZZ_CHECK(category->Get3dMode() <= 2);
    FUZZ_CHECK(category->GetMaxSounds() <= SND_CATEGORY_MAX_VOICES);
    FUZZ_CHECK(category->GetName()[SND_CATEGORY_NAME_BYTES - 1] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFiles& files = Files();
    {
        std::ofstream file(files.dir + "/cat.ini", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    SndLoadCategories(files.in);
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, files.in);
    const float loads[] = {0.0f, 0.37f, 1.0f};
    for (float load : loads) {
        SndCategoryRecomputeLimits(load);
        HProfSectionEnum sections = ProfileEnumSections(profile);
        while (const char16_t* section = ProfileEnumNext(sections))
            CheckRanges(SndCategoryFind(SndCategoryId(section)));
        ProfileEnumClose(sections);
        CheckRanges(SndCategoryFind(SND_CATEGORY_DEFAULT));
    }
    ProfileClose(profile);
    SndCategoryFreeAll();
    FuzzUtil::DrainLog();
    return 0;
}
