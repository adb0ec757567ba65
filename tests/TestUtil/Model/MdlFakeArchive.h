// Test helper: the files the model expansion reads (animation files), held
// in memory: file ids with numbered streams, and plain paths. While it
// lives it is the model module's file source; it counts the files open so a
// test can see that every one was closed. One at a time. Free of the test
// framework, so that fuzz targets can use it too.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlAnimCombine.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CMdlFakeArchive {
public:
    CMdlFakeArchive() {
        s_current = this;
        ModelSetFileSource(&SOURCE);
    }
    ~CMdlFakeArchive() {
        ModelSetFileSource(nullptr);
        s_current = nullptr;
    }
    CMdlFakeArchive(const CMdlFakeArchive&) = delete;
    CMdlFakeArchive& operator=(const CMdlFakeArchive&) = delete;

    void Put(uint32_t fileId, uint8_t stream, std::vector<uint8_t> bytes) {
        m_ids[{fileId, stream}] = std::move(bytes);
    }
    void PutPath(const std::u16string& path, std::vector<uint8_t> bytes) {
        m_paths[Lower(path)] = std::move(bytes);
    }
    // Files whose contents cannot be read (they open, the lock fails).
    void PutUnreadable(uint32_t fileId, uint8_t stream) {
        m_unreadable[{fileId, stream}] = true;
    }
    unsigned OpenCount() const {
        return m_open;
    }
    // Every open, as "id:stream" or the path, in order.
    const std::vector<std::string>& Opens() const {
        return m_opens;
    }

    static std::u16string IdPath(uint32_t fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        return path;
    }

private:
    struct File {
        const std::vector<uint8_t>* bytes;
        bool unreadable;
    };

    static std::u16string Lower(std::u16string path) {
        for (char16_t& ch : path)
            ch = (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch == u'/' ? u'\\' : ch;
        return path;
    }

    static void* Open(const char16_t* path, uint8_t stream) {
        CMdlFakeArchive& self = *s_current;
        uint8_t ignored = 0;
        const std::vector<uint8_t>* bytes = nullptr;
        bool unreadable = false;
        if (uint32_t fileId = ExtractArchiveFileId(path, &ignored)) {
            self.m_opens.push_back(std::to_string(fileId) + ":" + std::to_string(stream));
            auto found = self.m_ids.find({fileId, stream});
            unreadable = self.m_unreadable.count({fileId, stream}) != 0;
            if (found != self.m_ids.end())
                bytes = &found->second;
            else if (!unreadable)
                return nullptr;
        } else {
            std::string narrow;
            for (const char16_t* p = path; *p; ++p)
                narrow.push_back(char(*p));
            self.m_opens.push_back(narrow);
            auto found = self.m_paths.find(Lower(path));
            if (found == self.m_paths.end())
                return nullptr;
            bytes = &found->second;
        }
        ++self.m_open;
        return new File{bytes, unreadable};
    }
    static const uint8_t* Lock(void* file, uint32_t* bytes) {
        auto* f = static_cast<File*>(file);
        *bytes = f->unreadable ? 0 : uint32_t(f->bytes->size());
        return f->unreadable ? nullptr : f->bytes->data();
    }
    static void Close(void* file, const uint8_t*) {
        --s_current->m_open;
        delete static_cast<File*>(file);
    }

    static constexpr MdlFileSource SOURCE{Open, Lock, Close};
    static inline CMdlFakeArchive* s_current = nullptr;

    std::map<std::pair<uint32_t, uint8_t>, std::vector<uint8_t>> m_ids;
    std::map<std::u16string, std::vector<uint8_t>> m_paths;
    std::map<std::pair<uint32_t, uint8_t>, bool> m_unreadable;
    unsigned m_open = 0;
    std::vector<std::string> m_opens;
};
