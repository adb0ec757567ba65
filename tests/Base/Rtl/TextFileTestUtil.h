// Test helpers for the modules that read text files: a scratch folder removed
// at the end of the test, and encoders for UTF-16 and UTF-8 file bytes.
#pragma once

#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <ftw.h>

class CScratchDir {
public:
    CScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or relative TMPDIR falls back to /tmp, so the stored path is absolute. mkdtemp
        // overwrites the XXXXXX in place, which leaves the real folder name in m_native.
        m_native = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vhtext-XXXXXX";
        if (!mkdtemp(m_native.data()))
            ADD_FAILURE() << "mkdtemp failed";
    }
    ~CScratchDir() {
        // FTW_DEPTH visits a folder's contents before the folder itself, because std::remove fails
        // on a non-empty directory. FTW_PHYS keeps the walk from following symbolic links out of
        // the folder.
        nftw(
            m_native.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) {
                // A nonzero result stops the walk, leaving the remaining entries on disk.
                return std::remove(path);
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    // A copy would share the path, and whichever object died first would delete the folder under
    // the other.
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    std::string Native(const std::string& name) const {
        return m_native + "/" + name;
    }
    // The program path of a file in the folder ('/' separators are accepted).
    std::u16string Path(const std::string& name) const {
        return Wide(Native(name));
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(Native(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A file that can't be opened gives an empty vector, just as an empty file does.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(Native(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    static std::u16string Wide(const std::string& utf8) {
        // UTF-8 never needs more UTF-16 units than it has bytes (4 bytes make 2 units at most);
        // the extra unit is for the terminator.
        std::u16string wide(utf8.size() + 1, u'\0');
        wide.resize(Utf8ToStr(wide.data(), utf8.c_str(), unsigned(wide.size())));
        return wide;
    }

private:
    std::string m_native;
};

enum ETextEncoding { TEXT_UTF16LE, TEXT_UTF16LE_NO_BOM, TEXT_UTF16BE, TEXT_UTF8, TEXT_UTF8_BOM };

inline std::vector<uint8_t> EncodeText(const std::u16string& text, ETextEncoding encoding) {
    std::vector<uint8_t> bytes;
    if (encoding == TEXT_UTF8 || encoding == TEXT_UTF8_BOM) {
        if (encoding == TEXT_UTF8_BOM)
            bytes = {0xef, 0xbb, 0xbf};
        // One UTF-16 unit takes at most 3 UTF-8 bytes, and a surrogate pair takes 4 for its two
        // units.
        std::string utf8(3 * text.size() + 1, '\0');
        utf8.resize(StrToUtf8(utf8.data(), text.c_str(), unsigned(utf8.size())));
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
        return bytes;
    }
    // The mark is prepended as a character so that the loop gives it the text's byte order: ff fe
    // for little endian, fe ff for big endian.
    std::u16string all = encoding == TEXT_UTF16LE_NO_BOM ? text : u"\xfeff" + text;
    for (char16_t ch : all) {
        // For example, u'A' (0x0041) has lo 41 and hi 00, written as 41 00 or, for TEXT_UTF16BE,
        // 00 41.
        uint8_t lo = uint8_t(ch), hi = uint8_t(ch >> 8);
        if (encoding == TEXT_UTF16BE)
            bytes.insert(bytes.end(), {hi, lo});
        else
            bytes.insert(bytes.end(), {lo, hi});
    }
    return bytes;
}
