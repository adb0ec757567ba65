// Test helper: string files written by our own writer and served from
// memory. TextRecord* build single records; TextStringFile lays records out
// as a file (missing ones as 6-byte empty records); CTextFiles installs
// itself as the string host of this thread's cache for one scope, serving
// each language's files from memory once they are "present", and puts the
// module back (no host, no decoder, empty cache) when it ends.
#pragma once

#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptRc4.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using TextBytes = std::vector<uint8_t>;

inline TextBytes TextRecordRaw(uint16_t base, uint8_t bits, const TextBytes& payload,
                               size_t lengthOverride = 0) {
    const size_t length = lengthOverride ? lengthOverride : TEXT_RECORD_HEADER + payload.size();
    TextBytes record{
        uint8_t(length), uint8_t(length >> 8), uint8_t(base), uint8_t(base >> 8), bits, 0};
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

// A plain record: UTF-16 text, no terminator.
inline TextBytes TextRecordPlain(const std::u16string& text) {
    TextBytes payload;
    for (char16_t ch : text) {
        payload.push_back(uint8_t(ch));
        payload.push_back(uint8_t(ch >> 8));
    }
    return TextRecordRaw(0, 16, payload);
}

// A packed record of the given indices (0 ends the text) of bits each.
inline TextBytes TextRecordPacked(uint16_t base, uint8_t bits,
                                  const std::vector<unsigned>& indices) {
    TextBytes payload((indices.size() * bits + 7) / 8);
    size_t pos = 0;
    for (unsigned index : indices) {
        for (unsigned b = 0; b < bits; ++b, ++pos) {
            if (index >> b & 1)
                payload[pos / 8] |= uint8_t(1 << (pos % 8));
        }
    }
    return TextRecordRaw(base, bits, payload);
}

// The record with its payload enciphered under a segment key.
inline TextBytes TextRecordEncipher(TextBytes record, uint64_t key) {
    uint8_t keyBytes[8];
    for (unsigned i = 0; i < 8; ++i)
        keyBytes[i] = uint8_t(key >> (8 * i));
    TArray<uint8_t> derived;
    CptKeyDerive(CPT_ALGORITHM_RC4, 0, sizeof(keyBytes), keyBytes, &derived);
    CptRc4State state;
    CptRc4Init(&state, derived.Ptr(), derived.Count());
    CptRc4Process(&state, record.data() + TEXT_RECORD_HEADER, record.data() + TEXT_RECORD_HEADER,
                  record.size() - TEXT_RECORD_HEADER);
    return record;
}

// A whole file: record k of the file is records[k], an empty record where
// none is given.
inline TextBytes TextStringFile(const std::map<unsigned, TextBytes>& records) {
    TextBytes file;
    for (unsigned k = 0; k < TEXT_STRINGS_PER_FILE; ++k) {
        auto it = records.find(k);
        const TextBytes record = it != records.end() ? it->second : TextRecordRaw(0, 16, {});
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

class CTextFiles {
public:
    CTextFiles() {
        TextCacheReset();
        TextSetStringHost(&m_host);
    }
    ~CTextFiles() {
        TextCacheReset();
        TextSetStringHost(nullptr);
        TextSetDecoder(nullptr);
    }
    CTextFiles(const CTextFiles&) = delete;
    CTextFiles& operator=(const CTextFiles&) = delete;

    // Gives a language file ids first .. first + count - 1.
    void SetLanguage(uint32_t language, uint32_t firstFileId, uint32_t count) {
        std::vector<uint32_t>& ids = m_ids[language];
        ids.clear();
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(firstFileId + i);
    }
    // The file's contents; readable from the next poll on when present.
    void Put(uint32_t fileId, TextBytes bytes, bool present = true) {
        m_files[fileId] = {std::move(bytes), present};
    }
    // The strings by id, plain, in files from firstFileId on (an id's file
    // is its index over TEXT_STRINGS_PER_FILE), read by each of languages.
    void PutStrings(const std::map<uint32_t, std::u16string>& strings,
                    const std::vector<uint32_t>& languages = {0}, uint32_t firstFileId = 100) {
        std::map<uint32_t, std::map<unsigned, TextBytes>> files;
        uint32_t lastFile = 0;
        for (const auto& [id, text] : strings) {
            files[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
            lastFile = std::max(lastFile, id / TEXT_STRINGS_PER_FILE);
        }
        for (uint32_t language : languages)
            SetLanguage(language, firstFileId, lastFile + 1);
        for (uint32_t file = 0; file <= lastFile; ++file)
            Put(firstFileId + file, TextStringFile(files[file]));
    }
    void SetPresent(uint32_t fileId, bool present) {
        m_files[fileId].present = present;
    }

    std::vector<uint32_t> requested;  // requestFile calls, in order
    std::vector<uint32_t> reads;      // successful reads, in order
    size_t polls = 0;                 // read attempts

private:
    struct File {
        TextBytes bytes;
        bool present = false;
    };
    std::map<uint32_t, std::vector<uint32_t>> m_ids;
    std::map<uint32_t, File> m_files;

    static const uint32_t* GetFileIds(void* user, uint32_t language, uint32_t* count) {
        auto* self = static_cast<CTextFiles*>(user);
        auto it = self->m_ids.find(language);
        if (it == self->m_ids.end())
            return nullptr;
        *count = uint32_t(it->second.size());
        return it->second.data();
    }
    static void RequestFile(void* user, uint32_t fileId) {
        static_cast<CTextFiles*>(user)->requested.push_back(fileId);
    }
    static bool ReadFile(void* user, uint32_t fileId, const uint8_t** data, uint32_t* bytes) {
        auto* self = static_cast<CTextFiles*>(user);
        ++self->polls;
        auto it = self->m_files.find(fileId);
        if (it == self->m_files.end() || !it->second.present)
            return false;
        self->reads.push_back(fileId);
        *data = it->second.bytes.data();
        *bytes = uint32_t(it->second.bytes.size());
        return true;
    }

    const TextStringHost m_host{this, GetFileIds, RequestFile, ReadFile};
};
