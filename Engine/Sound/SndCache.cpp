// The sound cache. See Engine/Sound/SndCache.h.
#include "Engine/Sound/SndCache.h"

#include "Base/Os/MemStatus.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/Snd.h"

namespace {

// Loads sound files in steps spread over several updates and shares the result between sounds.
// SndCacheRequest finds or creates an entry and puts a new one on s_pending;
// SndCacheAdvancePending then polls the file read, lets Take turn the data into a script, a stream
// or a full decode, polls that decode, and starts the sounds that wait. An entry whose last sound
// leaves joins s_lru, from which SndCacheTrim deletes. Entries update the shared byte, decode and
// entry counters themselves, so each add needs its matching subtraction. Entries holding a device
// sound must be deleted while the device that made it is current.
constexpr uint32_t MB = 1u << 20;

CBlockAlloc s_pool;
THash<CSndCacheImp> s_names{&CSndCacheImp::hashLink};
TList<CSndCacheImp> s_pending{&CSndCacheImp::pendingLink};  // loading, in request order
TList<CSndCacheImp> s_lru{&CSndCacheImp::lruLink};          // without sounds, oldest first
uint32_t s_cacheBytes = 0;
uint32_t s_limit = 16 * MB;
uint32_t s_fullDecodes = 0;
uint32_t s_entries = 0;
// Advance must not be entered again while it walks this array, because the inner call would trim
// it.
TArray<CSoundImp*> s_starting;  // reused by every advance

ISndDecoder* s_decoder = nullptr;

// A path-named script's folder joins the names of its children; a script
// named by an archive file id has none.
std::u16string FolderOf(const char16_t* name) {
    // Filled in by the archive id test and not used further.
    uint8_t stream = 0;
    if (ExtractArchiveFileId(name, &stream))
        return {};
    const std::u16string path(name);
    const size_t slash = path.find_last_of(u"/\\");
    // "Sound/Ui/click" gives "Sound/Ui"; a name with no slash gives an empty folder.
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

// Affects only entries that take their data from now on: an entry stores its decoder in m_decoder
// and goes on using that one for its tasks.
void SndSetDecoder(ISndDecoder* decoder) {
    s_decoder = decoder;
}
ISndDecoder* SndGetDecoder() {
    return s_decoder;
}

void* CSndCacheImp::operator new(size_t bytes) {
    return s_pool.Alloc(unsigned(bytes), "CSndCacheImp");
}
void CSndCacheImp::operator delete(void* block) {
    s_pool.Free(block);
}

CSndCacheImp::CSndCacheImp(const char16_t* name, uint32_t flags) : m_flags(flags) {
    StrCopy(m_name, name, SND_CACHE_NAME_CHARS);
    s_lru.LinkTail(this);  // until its first sound
    ++s_entries;
}

CSndCacheImp::~CSndCacheImp() {
    ASSERT_TEXT(!m_sounds.Head(), "!m_sounds.Head()");
    if (m_shared)
        SndGetDevice()->ReleaseSound(m_shared);
    ASSERT_TEXT(s_cacheBytes >= m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
    // Takes off whatever the entry still has counted, so the total stays the sum over the
    // remaining entries.
    s_cacheBytes -= m_cacheBytes;
    CloseFile();
    if (m_decode) {
        m_decoder->Close(m_decode);
        --s_fullDecodes;
    }
    if (m_meter)
        m_meter->Release();
    --s_entries;
    // The links leave their lists as they are destroyed.
}

// The play flags outside the mask do not separate entries: flags 0x101 and 0x104 both have
// identity 0x100, so an effect and a dialog sound of one file share an entry, which keeps the
// flags of the first request.
bool CSndCacheImp::KeyEquals(const SndCacheKey& key) const {
    return (m_flags & SND_CACHE_IDENTITY_FLAGS) == key.identity && !StrCmpI(m_name, key.name);
}

void CSndCacheImp::AddSound(CSoundImp* sound) {
    sound->source = this;
    m_sounds.LinkTail(sound);
    // Out of the idle list, the entry is beyond the reach of SndCacheTrim while it has sounds.
    lruLink.Unlink();
}

void CSndCacheImp::RemoveSound(CSoundImp* sound) {
    m_sounds.Unlink(sound);
    sound->source = nullptr;
    // Joining at the tail makes this the most recently used idle entry, so the trim reaches it
    // last.
    if (!m_sounds.Head())
        s_lru.LinkTail(this);
}

bool CSndCacheImp::IsStreaming() const {
    return (m_flags & SND_FLAG_STREAMING) != 0;
}

void CSndCacheImp::AddBytes(uint32_t bytes) {
    s_cacheBytes += bytes;
    m_cacheBytes += bytes;
}

void CSndCacheImp::AddBufferBytes(uint32_t bytes) {
    AddBytes(bytes);
}

// Needs the same byte count that AddBufferBytes was given. The counters are unsigned: taking 100
// from 60 would wrap to 4294967256, and the next trim would drop every idle entry.
void CSndCacheImp::ReleaseBufferBytes(uint32_t bytes) {
    ASSERT_TEXT(s_cacheBytes >= bytes, "s_cacheBytes >= m_bufferSize");
    ASSERT_TEXT(m_cacheBytes >= bytes, "m_cacheBytes >= m_bufferSize");
    s_cacheBytes -= bytes;
    m_cacheBytes -= bytes;
}

// Without a meter the level keeps its start value of 0.
void CSndCacheImp::FilterStep(uint32_t ms) {
    if (m_meter)
        m_level = m_meter->ReadLevel(ms);
}

void CSndCacheImp::Open() {
    uint32_t error = 0;
    if (m_name[0])
        m_file = FileOpen(m_name, FILE_OPEN_READ, &error);
    if (m_file)
        return;
    char16_t display[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(m_name, display, FILE_DISPLAY_NAME_CHARS);
    LogMsg(LOG_ERROR, "Sound '%S' not found", display);
    // Reopen passes over invalid entries, so later requests neither open the file nor log again.
    m_valid = false;
}

void CSndCacheImp::CloseFile() {
    if (m_data) {
        // The unlock needs the file handle, so it comes before the close. Both pointers are
        // cleared, which lets CloseFile run again without effect.
        FileUnlock(m_file, m_data);
        m_data = nullptr;
        m_dataBytes = 0;
    }
    if (m_file) {
        HandleClose(HandleFrom(m_file));
        m_file = nullptr;
    }
}

void CSndCacheImp::Reopen() {
    // Goes on only when nothing is loaded or loading, as after Take passed the data over or
    // DuplicateBuffer gave it up.
    if (!m_valid || m_file || m_shared || m_script || m_decode || IsStreaming())
        return;
    Open();
    if (!pendingLink.IsLinked())
        s_pending.LinkTail(this);
}

void CSndCacheImp::Take() {
    m_data = FileLock(m_file, &m_dataBytes);
    if (RiffGetDataType(m_dataBytes, m_data) == RIFF_TYPE_SOUND) {
        m_script = SndScriptCode::Load(m_name, FolderOf(m_name), m_dataBytes, m_data);
        // The size is counted before CloseFile, which sets m_dataBytes to 0.
        if (m_script)
            AddBytes(m_dataBytes);
        else
            m_valid = false;
        CloseFile();  // the script holds its own copy
        return;
    }
    // Audio. Under load only what must play is decoded: loops, music and
    // dialog; the rest while its type is audible and full decodes are free.
    const uint32_t type = m_flags & SND_FLAG_TYPE_MASK;
    // Loops, music and dialog skip the limit, so the count can pass it: with a limit of 4 and 4
    // decodes running, a dialog sound makes 5, and effects are then passed over until the count is
    // down to 3.
    const bool take = (m_flags & SND_FLAG_LOOPING) || type == SND_TYPE_MUSIC ||
                      type == SND_TYPE_DIALOG ||
                      (SndGetTypeVolume(type) >= 0.01f &&
                       s_fullDecodes < SndGetQualityRow(SndGetQuality()).fullDecodes);
    // Having no decoder makes the entry invalid for good, while data passed over under load leaves
    // it valid for Reopen.
    if (!s_decoder)
        m_valid = false;
    if (!take || !s_decoder) {
        CloseFile();  // a valid entry reads it again at the next request
        return;
    }
    m_decoder = s_decoder;
    if (m_flags & SND_FLAG_FILTER)
        m_meter = m_decoder->CreateMeter();
    if (m_decoder->IsStream(m_data, m_dataBytes, m_flags)) {
        // The file stays open and locked, since StartStream hands out m_data for as long as the
        // entry lives. The flag also keeps Advance and Reopen from loading it again.
        m_flags |= SND_FLAG_STREAMING;  // each sound streams the locked data itself
        return;
    }
    m_decode = m_decoder->CreateDecode(m_data, m_dataBytes, m_flags, m_meter);
    if (m_decode) {
        ++s_fullDecodes;
    } else {
        m_valid = false;
        CloseFile();
    }
}

// Returns early while the read or the decode is unfinished, leaving the entry pending. Once
// loading has ended, even in failure, it goes on to the waiting sounds, so they also learn that an
// entry is invalid.
void CSndCacheImp::Advance() {
    if (!m_shared && !m_script && !IsStreaming() && m_valid) {
        if (!m_decode) {
            if (!m_file) {
                m_valid = false;
            } else if (!FileIsReady(m_file)) {
                return;  // the next update tries again
            } else {
                Take();
            }
        }
        // A decode created by Take just above is polled in the same call.
        if (m_decode) {
            HSndDeviceSound sound = nullptr;
            uint32_t bytes = 0;
            SndWaveFormat format{};
            if (!m_decoder->Poll(m_decode, &sound, &bytes, &format))
                return;
            m_decoder->Close(m_decode);
            m_decode = nullptr;
            // Frees the slot at once, so an entry later in the same pass can already start its
            // decode.
            --s_fullDecodes;
            m_shared = sound;
            m_valid = sound != nullptr;
            if (sound) {
                m_format = format;
                AddBytes(bytes);
            }
            CloseFile();
        }
    }
    // Starting a sound may evict a playing one, never a loading one: the
    // loading sounds are taken first.
    s_starting.Trim(0);
    // Held sounds are left out, so they do not keep the entry pending either.
    for (CSoundImp* sound = m_sounds.Head(); sound; sound = sound->sourceLink.Next())
        if (sound->loading && !(sound->info.flags & SND_FLAG_HELD))
            s_starting.Add(sound);
    bool waiting = false;
    for (CSoundImp* sound : s_starting)
        if (SndSoundStartFromSource(sound) == SND_START_WAITING)
            waiting = true;
    s_starting.Trim(0);
    if (!waiting)
        pendingLink.Unlink();
    else if (!pendingLink.IsLinked())
        s_pending.LinkTail(this);
    if (m_meter)
        m_meter->Reset();
}

HSndDeviceSound CSndCacheImp::DuplicateBuffer() {
    if (!m_valid || !m_shared)
        return nullptr;
    CSoundDevice* device = SndGetDevice();
    HSndDeviceSound duplicate = device->DuplicateSound(m_shared);
    if (!duplicate) {
        // No voice left: the data goes too, and is decoded again when asked for.
        device->ReleaseSound(m_shared);
        // With m_shared null and the entry still valid, the next request's Reopen reads the file
        // again.
        m_shared = nullptr;
        ASSERT_TEXT(s_cacheBytes >= m_cacheBytes, "s_cacheBytes >= m_cacheBytes");
        s_cacheBytes -= m_cacheBytes;
        m_cacheBytes = 0;
    }
    return duplicate;
}

HSndDecodeTask CSndCacheImp::StartStream(uint32_t flags) {
    if (!m_data || !m_decoder)
        return nullptr;
    // The streaming flag is added here, so the sound's own flags need not carry it.
    return m_decoder->CreateDecode(m_data, m_dataBytes, flags | SND_FLAG_STREAMING, m_meter);
}

bool CSndCacheImp::PollStream(HSndDecodeTask task, HSndDeviceSound* sound, uint32_t* bytes,
                              SndWaveFormat* format) {
    return m_decoder->Poll(task, sound, bytes, format);
}

void CSndCacheImp::CloseStream(HSndDecodeTask task) {
    m_decoder->Close(task);
}

CSndCacheImp* SndCacheRequest(const char16_t* path, uint32_t flags) {
    char16_t name[SND_CACHE_NAME_CHARS];
    // Uses the same capacity as m_name, so a long path is compared in the form the entry stores.
    StrCopy(name, path, SND_CACHE_NAME_CHARS);
    // The hash covers the name alone; the 2-D and 3-D entries of one file share it and are told
    // apart by the identity flags.
    const uint32_t hash = StrHashI(name);
    if (CSndCacheImp* entry =
            s_names.Find(SndCacheKey{name, flags & SND_CACHE_IDENTITY_FLAGS}, hash)) {
        // Only an entry with sounds refuses a unique request; an idle one is reused.
        if ((flags & SND_FLAG_UNIQUE) && entry->HasSounds())
            return nullptr;
        entry->Reopen();
        return entry;
    }
    auto* entry = new CSndCacheImp(name, flags);
    s_names.Add(entry, hash);
    entry->Open();
    s_pending.LinkTail(entry);
    return entry;
}

uint32_t SndCacheLimitFor(uint32_t totalPhysMb, uint32_t devicePref) {
    // 271 MB gives 16 MB, 272 to 399 MB gives 32 MB and 400 MB gives 64 MB, while the OpenAL
    // preference gives 16 MB whatever the memory.
    if (totalPhysMb < 272 || devicePref == SND_PREF_OPENAL)
        return 16 * MB;
    return totalPhysMb < 400 ? 32 * MB : 64 * MB;
}

void SndCacheSetLimit(uint32_t devicePref) {
    MemStatus status{};
    MemGetStatus(&status);
    s_limit = SndCacheLimitFor(status.totalPhysMb, devicePref);
}

void SndCacheSetLimitBytes(uint32_t bytes) {
    s_limit = bytes;
}

uint32_t SndCacheGetLimit() {
    return s_limit;
}

void SndCacheAdvancePending() {
    // An advance takes only its own entry out of the list.
    for (CSndCacheImp *entry = s_pending.Head(), *next = nullptr; entry; entry = next) {
        // Read before the advance, so an entry added while the last one advances waits for the
        // next call.
        next = entry->pendingLink.Next();
        entry->Advance();
    }
}

void SndCacheTrim() {
    // Reaching the limit exactly already trims. The loop ends below the limit or when no idle
    // entry is left, so entries in use can hold the total above it.
    while (s_cacheBytes >= s_limit) {
        CSndCacheImp* oldest = s_lru.Head();
        if (!oldest)
            return;
        delete oldest;
    }
}

void SndCacheDropForReinit() {
    for (CSndCacheImp *entry = s_names.Head(), *next = nullptr; entry; entry = next) {
        next = s_names.Next(entry);
        // Script entries hold no device sound, because Take returns before any decode for them, so
        // they can outlive the device.
        if (!entry->GetScript())
            delete entry;
    }
}

void SndCacheShutdown() {
    while (CSndCacheImp* entry = s_names.Head())
        delete entry;
    ASSERT_TEXT(!s_pending.Head(), "!s_pending.Head()");
    ASSERT_TEXT(!s_lru.Head(), "!s_lru.Head()");
    s_starting.Trim(0);
    // Comes last: the pool's memory may go only after every entry's destructor has run.
    s_pool.FreeAll();
}

uint32_t SndCacheBytes() {
    return s_cacheBytes;
}
uint32_t SndCacheFullDecodes() {
    return s_fullDecodes;
}
uint32_t SndCacheEntryCount() {
    return s_entries;
}
uint32_t SndCachePendingCount() {
    uint32_t count = 0;
    for (CSndCacheImp* entry = s_pending.Head(); entry; entry = entry->pendingLink.Next())
        ++count;
    return count;
}
