// The music plug-in. See Engine/Sound/SndMusicPlugin.h.
#include "Engine/Sound/SndMusicPlugin.h"

#include "Base/Os/Registry.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"

namespace {

// Guards the five variables below and stays held during the generator's callbacks, so a stop on
// one thread waits until a read on another has returned.
CCritSect s_lock;
const SndMusicPlugin* s_installed = nullptr;
// Kept apart from s_installed so that installing a record does not swap the generator under a
// playing music; only a load copies one to the other.
const SndMusicPlugin* s_bound = nullptr;  // the generator in use, after a load
uint32_t s_state = SND_PLUGIN_NONE;
uint32_t s_token = 0;      // the current instance, 0 when none plays
uint32_t s_lastToken = 0;  // tokens are never reused

// The user pointer is not checked: a generator that needs none may leave it null.
bool Complete(const SndMusicPlugin* plugin) {
    return plugin->initialize && plugin->destroy && plugin->setLogging && plugin->start &&
           plugin->stop && plugin->getFormat && plugin->getData && plugin->getVolume;
}

void ReadFolder(char16_t* folder) {
    folder[0] = 0;
    OsRegKey key = OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\SongPlugin", KEY_READ);
    // The user's root is tried only when the machine's key does not open. A machine key that lacks
    // the value does not lead here.
    if (!key)
        key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\SongPlugin", KEY_READ);
    if (!key)
        return;
    OsRegReadString(key, u"MusicPath", SND_PLUGIN_PATH_CHARS, folder);
    OsRegClose(key);
}

// The caller holds s_lock. A playing generator gets its destroy without a stop before it, and
// clearing the token makes a stream that still reads stale.
void UnloadLocked() {
    if (s_bound)
        s_bound->destroy(s_bound->user);
    s_bound = nullptr;
    s_token = 0;
    // FAILED is kept, so the load can clean up after a failed initialise through this function and
    // still report the failure.
    if (s_state != SND_PLUGIN_FAILED)
        s_state = SND_PLUGIN_NONE;
}

bool Playable(const SndWaveFormat& f) {
    // Two channels of 16 bits give 4 bytes a frame, so 44100 Hz must come with 176400 bytes a
    // second.
    const uint32_t align = uint32_t(f.channels) * f.bitsPerSample / 8;
    return f.formatTag == 1 && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= 8000 &&
           f.samplesPerSec <= 192000 && f.blockAlign == align &&
           f.avgBytesPerSec == f.samplesPerSec * align;
}

}  // namespace

void SndSetMusicPlugin(const SndMusicPlugin* plugin) {
    CCritSectLock lock(s_lock);
    s_installed = plugin;
}

void SndMusicPluginLoad() {
    char16_t folder[SND_PLUGIN_PATH_CHARS];
    ReadFolder(folder);
    CCritSectLock lock(s_lock);
    UnloadLocked();
    // UnloadLocked keeps an earlier FAILED; without this line a load with no folder would still
    // report it.
    s_state = SND_PLUGIN_NONE;
    if (!folder[0])
        return;
    // Holds until initialise succeeds, so the early return below needs no state change of its own.
    s_state = SND_PLUGIN_FAILED;
    if (!s_installed || !Complete(s_installed)) {
        LogMsg(LOG_ERROR, "Music plug-in: a folder is configured but no generator is built in");
        return;
    }
    // Bound before initialise, so that UnloadLocked finds it on failure. The generator's destroy
    // must therefore cope with an initialise that answered false.
    s_bound = s_installed;
    if (s_bound->initialize(s_bound->user)) {
        s_state = SND_PLUGIN_READY;
        return;
    }
    LogMsg(LOG_ERROR, "Music plug-in: the generator failed to initialise");
    UnloadLocked();
}

void SndMusicPluginUnload() {
    CCritSectLock lock(s_lock);
    UnloadLocked();
}

uint32_t SndMusicPluginGetState() {
    CCritSectLock lock(s_lock);
    return s_state;
}

// A start while another music plays is allowed: the new token makes the older one stale. A refused
// start leaves the current token and state as they were.
uint32_t SndMusicPluginStart(const SndMusicParams* params) {
    ASSERT_TEXT(params, "the parameter record");
    CCritSectLock lock(s_lock);
    if (!s_bound || (s_state != SND_PLUGIN_READY && s_state != SND_PLUGIN_PLAYING))
        return 0;
    if (!s_bound->start(s_bound->user, params))
        return 0;
    s_state = SND_PLUGIN_PLAYING;
    // When the counter wraps it skips 0, which means no instance.
    if (++s_lastToken == 0)
        ++s_lastToken;
    s_token = s_lastToken;
    return s_token;
}

// A late stop with an older token does nothing, so it cannot silence the music that took over.
void SndMusicPluginStop(uint32_t token) {
    CCritSectLock lock(s_lock);
    if (!token || token != s_token || !s_bound)
        return;
    s_bound->stop(s_bound->user);
    s_token = 0;
    s_state = SND_PLUGIN_READY;
}

bool SndMusicPluginGetFormat(uint32_t token, SndWaveFormat* format) {
    ASSERT_TEXT(format, "the format record");
    CCritSectLock lock(s_lock);
    if (!token || token != s_token || !s_bound)
        return false;
    // Filled apart from the caller's record, which stays untouched when the format is refused.
    SndWaveFormat out{};
    if (!s_bound->getFormat(s_bound->user, &out))
        return false;
    if (!Playable(out)) {
        LogMsg(LOG_ERROR, "Music plug-in: format refused (%u channels, %u bits, %u Hz)",
               unsigned(out.channels), unsigned(out.bitsPerSample), out.samplesPerSec);
        return false;
    }
    *format = out;
    return true;
}

// Asks again until the buffer is full or the generator has no more: with 4096 bytes wanted and
// answers of 1024, 1024 and 0, the result is 2048 and the caller must deal with the rest.
uint32_t SndMusicPluginGetData(uint32_t token, void* buffer, uint32_t bytes) {
    CCritSectLock lock(s_lock);
    if (!token || token != s_token || !s_bound)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < bytes) {
        const uint32_t got = s_bound->getData(s_bound->user, out + done, bytes - done);
        if (!got)
            break;
        if (got > bytes - done) {
            // It says it wrote past its room: that call's bytes are not taken.
            LogMsg(LOG_ERROR, "Music plug-in: %u bytes delivered into room for %u", got,
                   bytes - done);
            break;
        }
        done += got;
    }
    return done;
}

int32_t SndMusicPluginGetVolume(uint32_t token) {
    CCritSectLock lock(s_lock);
    if (!token || token != s_token || !s_bound)
        return 0;
    return s_bound->getVolume(s_bound->user);
}
