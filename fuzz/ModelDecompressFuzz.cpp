// libFuzzer target: a model file's expansion into its streams. The input is
// the file as delivered (stream 0); it is expanded into a data archive in a
// temporary folder, once in one call and once with a state slot (two calls
// for a file with interface images). Whatever the bytes: no assertion, the
// slot is cleared by the last call, both runs agree, and a model container
// leaves stream 2 as a container of its own type.
#include "fuzz/FuzzUtil.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/MdlDecompress.h"
#include "Engine/Model/MdlFormat.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FILE_ID = 0x4242;
HArchive s_archive = nullptr;
std::string s_folder;

void CloseArchive() {
    HandleClose(HandleFrom(s_archive));
    IoShutdown();
    std::error_code error;
    std::filesystem::remove_all(s_folder, error);
}

// The archive every input writes into, the default from the first input on.
void OpenArchive() {
    static bool opened = false;
    if (opened)
        return;
    opened = true;
    std::string folder = (std::filesystem::temp_directory_path() / "vhmdlfuzzXXXXXX").string();
    if (!mkdtemp(folder.data()))
        FuzzUtil::Fail("no temporary folder");
    s_folder = folder;
    std::u16string path;
    for (char c : folder + "/data.dat")
        path += char16_t(c);
    uint32_t error = 0;
    s_archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!s_archive)
        FuzzUtil::Fail("no archive");
    FileArchiveSetDefault(s_archive);
    std::atexit(CloseArchive);
}

std::vector<uint8_t> Stream(uint8_t stream) {
    std::vector<uint8_t> out;
    if (!FileExists(nullptr, FILE_ID, stream))
        return out;
    uint32_t error = 0;
    HFile file = FileOpenArchive(nullptr, FILE_ID, stream, FILE_OPEN_READ, &error);
    uint32_t bytes = 0;
    if (const uint8_t* data = file ? FileLock(file, &bytes) : nullptr) {
        out.assign(data, data + bytes);
        FileUnlock(file, data);
    }
    if (file)
        HandleClose(HandleFrom(file));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OpenArchive();
    const uint32_t bytes = uint32_t(size);
    uint32_t whole = ModelDecompress(FILE_ID, bytes, data, nullptr);
    std::vector<uint8_t> expanded = Stream(MDL_STREAM_EXPANDED);
    void* slot = nullptr;
    uint32_t first = ModelDecompress(FILE_ID, bytes, data, &slot);
    if (slot)
        ModelDecompress(FILE_ID, bytes, data, &slot);
    FUZZ_CHECK(slot == nullptr);
    FUZZ_CHECK(first == whole);
    FUZZ_CHECK(Stream(MDL_STREAM_EXPANDED) == expanded);
    const unsigned type = RiffGetDataType(bytes, data);
    if (type == MDL_RIFF_TYPE || type == MDL_RIFF_TYPE_UI)
        FUZZ_CHECK(RiffGetDataType(uint32_t(expanded.size()), expanded.data()) == type);
    FuzzUtil::DrainLog();
    return 0;
}
