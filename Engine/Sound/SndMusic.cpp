// Music. See Engine/Sound/SndMusic.h.
#include "Engine/Sound/SndMusic.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndDecode.h"
#include "Engine/Sound/SndMusicPlugin.h"

#include <algorithm>
#include <string>

namespace {

// Plays one piece of music at a time and keeps later requests waiting behind it in a list.
// SndMusicCreate appends a record, and each SndMusicUpdate call advances the head by one step
// through opening, loading, playing and stopping. Once the head ends it is destroyed and the
// newest waiting record takes over. Data comes from a plug-in stream or a file, and both reach the
// device through a decoder task. A handle and its record point at each other, so whichever goes
// first clears the other's pointer.
struct CMusic;

class CMusicHandle final : public CHandleObject {
public:
    ~CMusicHandle() override;
    CMusic* music = nullptr;
};

// One request, current or waiting. Destroy releases what it holds: the stream task, the file and
// its lock, the plug-in instance and the device sound.
struct CMusic {
    TLink<CMusic> link;
    CMusicHandle* handle = nullptr;
    ISndDecoder* decoder = nullptr;  // the one that made the stream
    HSndDecodeTask task = nullptr;
    uint32_t token = 0;  // the plug-in's instance
    SndInfo info{};
    SndEnvelopes envelopes;
    SndWaveFormat format{};
    HSndDeviceSound buffer = nullptr;
    uint32_t state = SND_MUSIC_OPENING;
    HFile file = nullptr;
    const uint8_t* data = nullptr;
    uint32_t dataBytes = 0;
    uint32_t lastEnvelopeTime = 0;
    uint32_t fadeMs = SND_MUSIC_FADE_MS;
    int32_t params[3] = {};
    std::u16string name;
};

// Kept in request order: the head is the current music, the tail the newest request. Only the head
// is run.
TList<CMusic> s_music{&CMusic::link};
uint32_t s_waiting = 0;  // records behind the current one
bool s_waitingFullLogged = false;

// Sends the volume only when the computed value changed. Without a device sound the value is just
// stored; Load computes it again before starting the sound.
void MusicSendVolume(CMusic* music) {
    const int32_t volume = SndCalcVolume(&music->info);
    if (volume == music->info.volume)
        return;
    music->info.volume = volume;
    if (music->buffer)
        SndGetDevice()->SetSoundVolume(music->buffer, volume);
}

// Starts the end of a record without freeing it. A second call does nothing, so a fade already
// under way is not restarted. With a task the state becomes STOPPING and Run waits for the
// decoder; without one there is nothing to wait for and it becomes FINISHED at once.
void BeginStopping(CMusic* music) {
    if (music->state == SND_MUSIC_STOPPING || music->state == SND_MUSIC_FINISHED)
        return;
    if (music->buffer) {
        CSoundDevice* device = SndGetDevice();
        // The fade needs the device sound, so it has to be requested before the sound is released
        // below.
        if (music->fadeMs && music->decoder && device->IsSoundPlaying(music->buffer))
            music->decoder->Fade(music->buffer, music->fadeMs, music->info.volume);
        device->ReleaseSound(music->buffer);
        music->buffer = nullptr;
    }
    if (music->task) {
        ASSERT_TEXT(music->decoder, "a stream task comes with its decoder");
        music->decoder->EndStream(music->task);
        music->state = SND_MUSIC_STOPPING;
    } else {
        music->state = SND_MUSIC_FINISHED;
    }
}

// Frees a record in any state, without a fade. Its handle object survives with a null music
// pointer, so later queries through the handle find no music.
void Destroy(CMusic* music) {
    if (music->handle) {
        music->handle->music = nullptr;
        music->handle = nullptr;
    }
    // The task reads the file's data until it is closed.
    if (music->task)
        music->decoder->Close(music->task);
    if (music->data)
        FileUnlock(music->file, music->data);
    SndMusicPluginStop(music->token);
    if (music->file)
        HandleClose(HandleFrom(music->file));
    if (music->buffer)
        SndGetDevice()->ReleaseSound(music->buffer);
    // The head is not counted in s_waiting. This comparison has to come before Unlink, which
    // changes what the head is.
    if (music != s_music.Head())
        --s_waiting;
    music->link.Unlink();
    delete music;
}

// Closing the handle stops the music but does not delete the record: it stays in the list,
// detached, so that the fade can finish and SndMusicUpdate can destroy it.
CMusicHandle::~CMusicHandle() {
    if (!music)
        return;
    CMusic* detached = music;
    detached->handle = nullptr;
    BeginStopping(detached);
}

// Returns null for a valid handle whose music has ended, was dropped or was never created because
// sound is silent.
CMusic* MusicOf(HMusic handle) {
    ASSERT_TEXT(handle, "handle");
    auto* object =
        static_cast<CMusicHandle*>(HandleGetObject(HandleFrom(handle), SND_MUSIC_HANDLE_KEY));
    ASSERT_TEXT(object, "handle");
    return object->music;
}

// Tries the plug-in first, unless the request is file only or there is no decoder. A zero token
// falls through to opening the named file. On false, SndMusicUpdate destroys the record, which
// also stops a plug-in instance that was already started.
bool Open(CMusic* music) {
    ISndDecoder* decoder = SndGetDecoder();
    if (!(music->info.flags & SND_FLAG_MUSIC_FILE_ONLY) && decoder) {
        const SndMusicParams params = {1,
                                       SndGetVar(SND_VAR_MUSIC_MODE),
                                       SndGetVar(SND_VAR_MUSIC),
                                       {music->params[0], music->params[1], music->params[2]}};
        music->token = SndMusicPluginStart(&params);
        if (music->token) {
            music->decoder = decoder;
            music->task = decoder->CreatePluginStream(music->token, music->info.flags);
            // The plug-in's word: held to the volume range.
            music->info.volumeOffset = std::clamp(SndMusicPluginGetVolume(music->token),
                                                  SND_VOLUME_SILENT, SND_VOLUME_FULL);
            if (!music->task)
                return false;
            music->state = SND_MUSIC_LOADING;
            return true;
        }
    }
    uint32_t error = 0;
    music->file = FileOpen(music->name.c_str(), FILE_OPEN_READ, &error);
    if (!music->file) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(music->name.c_str(), display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, "Music '%S' failed to open (%d)", display, int(error));
        return false;
    }
    music->state = SND_MUSIC_LOADING;
    return true;
}

// Called once per update until the sound starts; true also means "still waiting". A plug-in stream
// arrives with its task already made. A file first has to be ready, then is locked and given a
// task, and later calls poll that task.
bool Load(CMusic* music) {
    if (music->task) {
        HSndDeviceSound sound = nullptr;
        uint32_t bytes = 0;
        if (!music->decoder->Poll(music->task, &sound, &bytes, &music->format))
            return true;
        // The poll has finished but produced no sound, so the music ends here.
        if (!sound)
            return false;
        music->buffer = sound;
        // Computed afresh because the base volume or the category volume may have changed while
        // the record was waiting or loading.
        music->info.volume = SndCalcVolume(&music->info);
        SndGetDevice()->StartSound(&music->info, &music->format, music->buffer);
        music->lastEnvelopeTime = TimeGetMs();
        music->state = SND_MUSIC_PLAYING;
        return true;
    }
    if (!FileIsReady(music->file))
        return true;
    music->data = FileLock(music->file, &music->dataBytes);
    if (!music->data || !music->dataBytes ||
        RiffGetDataType(music->dataBytes, music->data) == RIFF_TYPE_SOUND)
        return false;  // nothing to play, or a script, which music does not run
    music->decoder = SndGetDecoder();
    if (!music->decoder)
        return false;
    // The decoder reads straight from the locked file data, so the lock is held until Destroy has
    // closed the task.
    music->task = music->decoder->CreateDecode(music->data, music->dataBytes,
                                               music->info.flags | SND_FLAG_STREAMING, nullptr);
    return music->task != nullptr;
}

void Play(CMusic* music) {
    const uint32_t now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 it gives 32.
    if (now - music->lastEnvelopeTime >= SND_MUSIC_ENVELOPE_MS &&
        (music->info.flags & SND_FLAG_VOLUME_ENVELOPE)) {
        // Advances by the time really elapsed, not by a fixed step, so late updates do not slow
        // the envelope down.
        music->info.volumeOffset = music->envelopes.volume.Advance(now - music->lastEnvelopeTime);
        music->lastEnvelopeTime = now;
        MusicSendVolume(music);
        if (music->envelopes.volume.IsDone())
            music->info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    }
    // A sound that ran out by itself takes the same path as a requested stop, so its stream task
    // is ended too.
    if (!SndGetDevice()->IsSoundPlaying(music->buffer))
        BeginStopping(music);
}

// One step of the current music: false once it has ended.
bool Run(CMusic* music) {
    switch (music->state) {
        case SND_MUSIC_OPENING:
            return Open(music);
        case SND_MUSIC_LOADING:
            return Load(music);
        case SND_MUSIC_PLAYING:
            Play(music);
            return true;
        case SND_MUSIC_STOPPING:
            // The stream ends at its next run; then the music is done.
            if (music->decoder->IsDone(music->task))
                music->state = SND_MUSIC_FINISHED;
            return true;
        case SND_MUSIC_FINISHED:
            return false;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'm_state'");
            return false;
    }
}

// Next is read again from the head on each pass, because Destroy unlinks and deletes the record
// just found.
void DestroyWaiting() {
    CMusic* current = s_music.Head();
    while (CMusic* waiting = current ? current->link.Next() : nullptr)
        Destroy(waiting);
}

}  // namespace

// Returns a handle even when sound is silent; it then has no record behind it and
// SndMusicIsPlaying reports false. Otherwise the record is only queued here, and opening starts in
// a later SndMusicUpdate.
HMusic SndMusicCreate(const char16_t* path, const SndInfo* info, const SndEnvelopes* envelopes,
                      int32_t a, int32_t b, int32_t c) {
    ASSERT_TEXT(path, "filename");
    ASSERT_TEXT(info, "info");
    ASSERT_TEXT(!(info->flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    auto* handle = new CMusicHandle;
    auto result = HandleAs<HMusic>(HandleCreate(handle, "HMusic", SND_MUSIC_HANDLE_KEY));
    if (SndIsSilent())
        return result;
    auto* music = new CMusic;
    music->info = *info;
    if (envelopes)
        music->envelopes = *envelopes;
    // An empty envelope loses its flag so that Play does not advance it. Otherwise advancing by 0
    // ms gives the starting offset, before any sound is heard.
    if (music->envelopes.volume.IsEmpty())
        music->info.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    else if (music->info.flags & SND_FLAG_VOLUME_ENVELOPE)
        music->info.volumeOffset = music->envelopes.volume.Advance(0);
    // Music supports just the volume envelope, so flags for the other envelopes and for 3D are
    // removed whatever the caller passed.
    music->info.flags &= ~(SND_FLAG_TYPE_MASK | SND_FLAG_FREQUENCY_ENVELOPE |
                           SND_FLAG_PAN_ENVELOPE | SND_FLAG_3D | SND_FLAG_MOVING);
    music->info.flags |= SND_TYPE_MUSIC | SND_FLAG_STREAMING | SND_FLAG_HAS_CATEGORY;
    music->info.category = SND_CATEGORY_MUSIC;
    music->params[0] = a;
    music->params[1] = b;
    music->params[2] = c;
    music->name = path;
    music->handle = handle;
    handle->music = music;
    CMusic* current = s_music.Head();
    if (current && !(current->info.flags & SND_FLAG_MUSIC_KEEP))
        BeginStopping(current);
    // Only the newest waiting request can play: past the bound (a script
    // requesting music in a loop behind music that is kept) the oldest goes.
    if (current && s_waiting >= SND_MUSIC_MAX_WAITING) {
        if (!s_waitingFullLogged)
            LogMsg(LOG_ERROR, "Music requests full, the oldest waiting one dropped");
        s_waitingFullLogged = true;
        // The record after the head is the oldest waiting one. Destroy lowers s_waiting and the
        // increment below restores it, so the count stays at the bound.
        Destroy(current->link.Next());
    }
    if (current)
        ++s_waiting;
    s_music.LinkTail(music);
    return result;
}

void SndMusicSetVolume(HMusic handle, float volume) {
    ASSERT_TEXT(handle, "handle");
    ASSERT(volume >= SND_MIN_VOLUME);
    ASSERT(volume <= SND_MAX_VOLUME);
    // Works for waiting music too: the new base volume is kept in the record and used when its
    // sound starts.
    if (CMusic* music = MusicOf(handle)) {
        music->info.baseVolume = SndLinearToHundredths(volume);
        MusicSendVolume(music);
    }
}

// True as long as the record exists, so also while it waits, loads or fades out.
bool SndMusicIsPlaying(HMusic handle) {
    return MusicOf(handle) != nullptr;
}

// Waiting records go at once since they have no sound to fade; the current one ends through later
// SndMusicUpdate calls.
void SndMusicStopAll() {
    DestroyWaiting();
    if (CMusic* current = s_music.Head())
        BeginStopping(current);
}

void SndMusicFadeOutAll(uint32_t ms) {
    // Set before stopping, because BeginStopping reads fadeMs when it asks for the fade. A value
    // of 0 stops without one.
    for (CMusic* music = s_music.Head(); music; music = music->link.Next())
        music->fadeMs = std::min(ms, SND_MUSIC_MAX_FADE_MS);
    SndMusicStopAll();
}

void SndMusicDestroyAll() {
    // A closed stream may still be refilled once by a running pass: close
    // every task and let the decoder finish them before the file data goes.
    ISndDecoder* flushed = nullptr;
    for (CMusic* music = s_music.Head(); music; music = s_music.Next(music)) {
        if (music->task) {
            music->decoder->Close(music->task);
            // Cleared so that Destroy does not close the same task again.
            music->task = nullptr;
            flushed = music->decoder;
        }
    }
    if (flushed)
        flushed->Flush();
    // Taken from the tail, so each record but the last is not the head and lowers s_waiting, which
    // ends at 0.
    while (CMusic* music = s_music.Tail())
        Destroy(music);
    s_waitingFullLogged = false;
}

void SndMusicRefreshVolume(uint32_t type) {
    if (type != SND_TYPE_MUSIC)
        return;
    // Waiting records need no refresh, as Load computes their volume when they start.
    if (CMusic* current = s_music.Head())
        MusicSendVolume(current);
}

void SndMusicUpdate() {
    CMusic* current = s_music.Head();
    if (!current || Run(current))
        return;
    // With A current and B, C, D waiting, A goes first, then C and B from behind the tail, and D
    // is left as the head. It takes its first step at the next update.
    Destroy(current);
    // The newest waiting request becomes the current music.
    while (s_music.Head() && s_music.Head() != s_music.Tail())
        Destroy(s_music.Tail()->link.Prev());
    // Set outright because the decrements in Destroy do not add up here: B became the head before
    // it was destroyed, so it was not subtracted, and D is no longer waiting.
    s_waiting = 0;
}

uint32_t SndMusicCurrentState() {
    const CMusic* current = s_music.Head();
    // One past the last state stands for "no music", so it differs from a record that has finished
    // but is not yet destroyed.
    return current ? current->state : SND_MUSIC_FINISHED + 1;
}

uint32_t SndMusicCount() {
    uint32_t count = 0;
    for (CMusic* music = s_music.Head(); music; music = music->link.Next())
        ++count;
    return count;
}

uint32_t SndMusicCurrentFadeMs() {
    const CMusic* current = s_music.Head();
    return current ? current->fadeMs : 0;
}
