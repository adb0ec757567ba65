// Text-file decoding (see FileText.h).
#include "Base/Rtl/FileText.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

#include <cstring>

// Whatever the input encoding, a successful result starts with the byte order mark and ends with a
// 0 that is included in the count. On failure the text is left empty. Null data is accepted when
// bytes is 0.
bool FileTextFromBytes(const void* data, size_t bytes, TArray<char16_t>* text) {
    ASSERT_TEXT(text, "text");
    ASSERT_TEXT(data || !bytes, "data || !bytes");
    ASSERT_TEXT(bytes < MAX_ALLOC / 2, "bytes < MAX_ALLOC / 2");
    text->Trim(0);
    const uint8_t* p = static_cast<const uint8_t*>(data);

    if (bytes >= 2 && ((p[0] == 0xff && p[1] == 0xfe) || (p[0] == 0xfe && p[1] == 0xff))) {
        bool swap = p[0] == 0xfe;
        // An odd last byte is dropped. The mark is decoded like any other unit: for FE FF 00 41
        // the loop gives 0xfeff and 0x0041, and the count is 3.
        unsigned units = unsigned(bytes / 2);
        text->SetCount(units + 1);
        char16_t* out = text->Ptr();
        for (unsigned i = 0; i < units; ++i) {
            uint8_t lo = p[2 * i + (swap ? 1 : 0)];
            uint8_t hi = p[2 * i + (swap ? 0 : 1)];
            out[i] = char16_t(lo | (hi << 8));
        }
        out[units] = 0;
        return true;
    }

    if (bytes >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf) {
        p += 3;
        bytes -= 3;
    }
    // A zero byte means this is not taken as UTF-8 text, which also turns away UTF-16 letters
    // saved without a mark.
    if (bytes && std::memchr(p, 0, bytes))
        return false;
    // Every UTF-8 byte gives at most one UTF-16 unit.
    text->SetCount(unsigned(bytes + 2));
    text->Ptr()[0] = UNICODE_BOM;
    unsigned units = bytes ? Utf8ToStrN(text->Ptr() + 1, reinterpret_cast<const char*>(p),
                                        unsigned(bytes + 1), unsigned(bytes))
                           : 0;
    text->Ptr()[units + 1] = 0;
    // The bytes 41 42 reserve 4 units and use all of them: mark, two letters, 0. Multi-byte
    // characters need fewer, and empty input keeps 2.
    text->Trim(units + 2);
    return true;
}

// --- The store ---------------------------------------------------------------

namespace {

bool NoDiskRead(const char16_t*, TArray<uint8_t>*, FileTextIdentity*) {
    FATAL("a disk store is installed (FileTextSetDiskStore)");
}

bool NoDiskWrite(const char16_t*, const void*, size_t) {
    FATAL("a disk store is installed (FileTextSetDiskStore)");
}

constexpr FileTextStore NO_DISK_STORE{NoDiskRead, NoDiskWrite};
FileTextStore s_disk = NO_DISK_STORE;
FileTextStore s_store = NO_DISK_STORE;
// Records whether s_store is just a copy of s_disk, so that FileTextSetDiskStore knows whether to
// refresh it or leave a custom store in place.
bool s_storeIsDisk = true;

}  // namespace

// A custom store passes ordinary paths on through this; calling FileTextReadAll from inside a
// store would lead back to itself.
const FileTextStore* FileTextDiskStore() {
    return &s_disk;
}

void FileTextSetDiskStore(const FileTextStore* store) {
    ASSERT_TEXT(!store || (store->readAll && store->writeAll), "a store has both procedures");
    s_disk = store ? *store : NO_DISK_STORE;
    if (s_storeIsDisk)
        s_store = s_disk;
}

void FileTextSetStore(const FileTextStore* store) {
    ASSERT_TEXT(!store || (store->readAll && store->writeAll), "a store has both procedures");
    s_storeIsDisk = !store;
    // The procedures are copied, so the caller's struct need not outlive the call. Null goes back
    // to the current disk store.
    s_store = store ? *store : s_disk;
}

bool FileTextReadAll(const char16_t* path, TArray<uint8_t>* data, FileTextIdentity* identity) {
    ASSERT_TEXT(path && data, "path and data");
    return s_store.readAll(path, data, identity);
}

bool FileTextWriteAll(const char16_t* path, const void* data, size_t bytes) {
    ASSERT_TEXT(path && (data || !bytes), "path and data");
    return s_store.writeAll(path, data, bytes);
}

bool FileTextIsIdPath(const char16_t* path) {
    ASSERT_TEXT(path, "path");
    unsigned n = 0;
    // Counting stops at 4, so longer strings fail the final test, as do empty and one-character
    // ones.
    for (; n < 4 && path[n]; ++n)
        if (path[n] < 256)
            return false;
    return n == 2 || n == 3;
}
