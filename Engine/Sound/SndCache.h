// The sound cache: turns a sound file's name into playable data once and
// shares it between every sound of that file. An entry opens its file,
// waits for the read, recognises a sound script (a container of type 8,
// parsed once and shared by every sound that plays it), decides between a
// full decode and a stream (SndDecode.h), holds the decoded device sound and
// hands each sound a duplicate of it. Internal to the sound module.
//
// Invariants:
// - One entry per name (letters compared without case) and play flags
//   0x700 (loop, pan, frequency, 3-D): the same file in 2-D and 3-D makes
//   two entries.
// - An entry with sounds is never dropped. Entries without sounds wait
//   oldest first and are dropped while the cache holds at least its limit
//   (checked once per update, so it may pass the limit until then).
// - s_cacheBytes is the sum of the entries' bytes (decoded data, scripts and
//   the rings of playing streams).
// - A missing file is logged once per entry; its name then plays nothing
//   until the entry is dropped. Data not taken under load (too many full
//   decodes, or its type silent) leaves a valid entry whose file is read
//   again at the next request for the name.
// - File data is outside data: a script that does not parse, or audio the
//   decoder cannot decode, makes the entry invalid.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Sound/SndDecode.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"

#include <cstdint>
#include <memory>

constexpr uint32_t SND_CACHE_IDENTITY_FLAGS = 0x700;
constexpr uint32_t SND_CACHE_NAME_CHARS = 260;

// What makes two requests share an entry.
struct SndCacheKey {
    const char16_t* name;
    uint32_t identity;  // flags & SND_CACHE_IDENTITY_FLAGS
};

class CSndCacheImp {
public:
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
    CSndCacheImp(const char16_t* name, uint32_t flags);
    ~CSndCacheImp();
    CSndCacheImp(const CSndCacheImp&) = delete;
    CSndCacheImp& operator=(const CSndCacheImp&) = delete;

    void AddSound(CSoundImp* sound);
    void RemoveSound(CSoundImp* sound);
    bool HasSounds() const {
        return m_sounds.Head() != nullptr;
    }
    const SndWaveFormat& GetFormat() const {
        return m_format;
    }
    const char16_t* GetName() const {
        return m_name;
    }
    uint32_t GetFlags() const {
        return m_flags;
    }
    bool IsValid() const {
        return m_valid;
    }
    bool IsStreaming() const;
    // A device sound of its own for a sound, or null.
    HSndDeviceSound DuplicateBuffer();
    // A stream of the entry's data for one sound; null when none can start.
    // The sound polls and closes it through the entry.
    HSndDecodeTask StartStream(uint32_t flags);
    bool PollStream(HSndDecodeTask task, HSndDeviceSound* sound, uint32_t* bytes,
                    SndWaveFormat* format);
    void CloseStream(HSndDecodeTask task);
    void MarkInvalid() {
        m_valid = false;
    }
    // A playing stream's ring joins the cache's bytes, and leaves it.
    void AddBufferBytes(uint32_t bytes);
    void ReleaseBufferBytes(uint32_t bytes);
    // Advances the level meter by ms of playing time.
    void FilterStep(uint32_t ms);
    float GetLevel() const {
        return m_level;
    }
    const std::shared_ptr<const SndScriptCode>& GetScript() const {
        return m_script;
    }

    // Loads what it can and starts the sounds waiting for it.
    void Advance();
    // A valid entry whose data was not taken reads its file again.
    void Reopen();

    THashLink<CSndCacheImp> hashLink;
    TLink<CSndCacheImp> lruLink;
    TLink<CSndCacheImp> pendingLink;

    bool KeyEquals(const SndCacheKey& key) const;

    void Open();

private:
    void CloseFile();
    // Steps 2 and 3 of an advance: recognise and take the file's data.
    void Take();
    void AddBytes(uint32_t bytes);

    TList<CSoundImp> m_sounds{&CSoundImp::sourceLink};
    HFile m_file = nullptr;
    const uint8_t* m_data = nullptr;  // locked file contents
    uint32_t m_dataBytes = 0;
    bool m_valid = true;
    SndWaveFormat m_format{};
    uint32_t m_flags = 0;
    HSndDeviceSound m_shared = nullptr;
    uint32_t m_cacheBytes = 0;
    std::shared_ptr<const SndScriptCode> m_script;
    HSndDecodeTask m_decode = nullptr;
    ISndDecoder* m_decoder = nullptr;  // the one that made the task and the meter
    ISndLevelMeter* m_meter = nullptr;
    float m_level = 0.0f;
    char16_t m_name[SND_CACHE_NAME_CHARS] = {};
};

// The entry for a request (created, its file opened, when new), or null
// when SND_FLAG_UNIQUE refuses it because the entry has sounds.
CSndCacheImp* SndCacheRequest(const char16_t* path, uint32_t flags);
// The limit for the machine's memory and the device preference: 16 MB under
// 272 MB or with OpenAL, 32 MB under 400 MB, else 64 MB.
uint32_t SndCacheLimitFor(uint32_t totalPhysMb, uint32_t devicePref);
// Sets the limit from this machine's memory.
void SndCacheSetLimit(uint32_t devicePref);
void SndCacheSetLimitBytes(uint32_t bytes);  // tests
uint32_t SndCacheGetLimit();
void SndCacheAdvancePending();
void SndCacheTrim();
// Drops every entry without a script (the device is about to change; every
// sound of those entries is gone already).
void SndCacheDropForReinit();
// Drops every entry; no sound may be left.
void SndCacheShutdown();
uint32_t SndCacheBytes();
uint32_t SndCacheFullDecodes();
uint32_t SndCacheEntryCount();
uint32_t SndCachePendingCount();
