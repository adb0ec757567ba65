// Sound scripts: a sound file that is a small program instead of audio. Its
// byte code chooses, combines and sequences other sounds (the children),
// sets their volume, pan, pitch, envelopes, category and positioning, plays
// music, reads and writes variables and waits.
//
// The file is a container of type 8 (Base/Rtl/Riff.h): chunk 1 the string
// table (UTF-16 strings each ended by a 0 character; string i names a sound
// file), chunk 2 the byte code, to which an end instruction is appended.
//
// A context runs one copy of a script: Run executes from where the last run
// stopped and answers when to run again. What reaches beyond the sound
// system's variables and callbacks (children, music, the environment mix)
// goes through the context's host.
//
// Invariants:
// - File data is never trusted: a block that is no script container is
//   refused with a log line; a last string without its terminator is
//   dropped; an unknown opcode, operands running past the code, a push onto
//   a full stack (logged once) or 500 instructions in one run end the script.
// - What a script may grow is bounded: at most SND_SCRIPT_MAX_VARS context
//   variables and SND_SCRIPT_MAX_KEYS keys per envelope of the next child;
//   past that a new variable or key is ignored (logged once per context)
//   and the script goes on. A host plays at most SND_SCRIPT_MAX_CHILDREN
//   children at once. The global variables have their own bound
//   (SndSetVar, Snd.h).
// - A value outside its opcode's range becomes the range's low end; a pop
//   from an empty stack reads the bottom entry; a local index above 31 names
//   local 0. None of these stops the script.
// - A context holds its code alive (shared ownership).
#pragma once

#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnvelope.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t SND_SCRIPT_STACK = 32;
constexpr uint32_t SND_SCRIPT_LOCALS = 32;
constexpr uint32_t SND_SCRIPT_RUN_LIMIT = 500;
constexpr uint32_t SND_SCRIPT_OPCODES = 48;
constexpr uint8_t SND_SCRIPT_OP_END = 10;
constexpr uint32_t SND_SCRIPT_POLL_MS = 100;  // an ended script whose children still play
constexpr uint32_t SND_SCRIPT_WAIT_MS = 500;  // waiting for children and music
constexpr uint32_t SND_SCRIPT_STRINGS_CHUNK = 1;
constexpr uint32_t SND_SCRIPT_CODE_CHUNK = 2;
constexpr uint32_t SND_SCRIPT_MAX_VARS = 64;
constexpr uint32_t SND_SCRIPT_MAX_KEYS = 64;
// Children a script sound keeps playing at once (the host's bound).
constexpr uint32_t SND_SCRIPT_MAX_CHILDREN = 64;

class SndScriptCode {
public:
    // The script of a container block; null (logged, naming the path) when
    // the block is no container of type 8. The folder joins relative child
    // paths (empty: names are used as they are).
    static std::shared_ptr<const SndScriptCode> Load(const char16_t* name, std::u16string folder,
                                                     uint32_t bytes, const void* data);

    const std::vector<uint8_t>& Code() const {
        return m_code;
    }
    uint32_t StringCount() const {
        return uint32_t(m_strings.size());
    }
    const std::u16string& String(uint32_t index) const {
        return m_strings[index];
    }
    const std::u16string& Folder() const {
        return m_folder;
    }

private:
    std::vector<uint8_t> m_code;
    std::vector<std::u16string> m_strings;
    std::u16string m_folder;
};

// What a script does outside the sound system's variables and callbacks.
class ISndScriptHost {
public:
    virtual void PlayChild(const std::u16string& path, const SndInfo& info,
                           const SndEnvelopes& envelopes) = 0;
    // Music of the script's description; a, b and c are the request's
    // parameters for the music plug-in.
    virtual void PlayMusic(const std::u16string& path, const SndInfo& info,
                           const SndEnvelopes& envelopes, int32_t a, int32_t b, int32_t c) = 0;
    virtual bool ChildrenPlaying() = 0;
    virtual bool MusicPlaying() = 0;
    // fadeMs UINT32_MAX: each music with its own fade time.
    virtual void StopAllMusic(uint32_t fadeMs) = 0;
    virtual void RampEnvironmentMix(float mix, uint32_t ms) = 0;

protected:
    ~ISndScriptHost() = default;
};

class SndScriptContext {
public:
    // The children's description starts from the parent's flags, position
    // and distance.
    SndScriptContext(std::shared_ptr<const SndScriptCode> code, ISndScriptHost* host,
                     uint32_t parentFlags, const Coord3f& position, float distance);

    // Runs until a wait, the end or the instruction limit: the ms until the
    // next run, 0 when finished.
    uint32_t Run();
    // The script stops where it stands (its children are the host's).
    void Stop();
    // Back to the start: counter, stack, locals and event cleared, the next
    // child's description back to the parent's (its position, distance and
    // volume stay); the context variables stay, as the game set them.
    void Reset();
    bool HasEnded() const {
        return m_pc < 0;
    }
    // Returns and clears the event flag.
    bool TakeEvent();
    int32_t GetEventValue() const {
        return m_eventValue;
    }
    void SetVar(uint32_t key, int32_t value);
    int32_t GetVar(uint32_t key) const;  // 0 when absent
    uint32_t VarCount() const {
        return uint32_t(m_vars.size());
    }
    // Children from now on play there (the host moves the playing ones).
    void SetPosition(const Coord3f& position) {
        m_info.position = position;
    }
    // Children from now on play at this volume (hundredths of a decibel;
    // the host sets the playing ones).
    void SetVolume(int32_t baseVolume) {
        m_info.baseVolume = baseVolume;
    }
    // The description the next child plays with, and its envelopes.
    const SndInfo& ChildInfo() const {
        return m_info;
    }
    const SndEnvelopes& ChildEnvelopes() const {
        return m_envelopes;
    }

private:
    void Push(int32_t value);
    int32_t Pop();
    int32_t& Local(uint8_t index);
    void PlayString(int32_t index);
    // False (logged once) when the envelope holds SND_SCRIPT_MAX_KEYS keys.
    template <class E>
    bool RoomForKey(const E& envelope);
    // Executes the instruction at the counter; false ends the run with wait.
    bool Step(uint32_t* wait);

    std::shared_ptr<const SndScriptCode> m_code;
    ISndScriptHost* m_host;
    SndInfo m_info{};
    SndEnvelopes m_envelopes;
    uint32_t m_savedFlags = 0;
    uint32_t m_3dMode = 3;  // 3: not yet taken from the category
    int32_t m_pc = 0;       // -1: ended
    uint32_t m_count = 0;
    bool m_overflowLogged = false;
    bool m_varsFullLogged = false;
    bool m_keysFullLogged = false;
    bool m_event = false;
    int32_t m_eventValue = -1;
    int32_t m_stack[SND_SCRIPT_STACK] = {};
    int32_t m_locals[SND_SCRIPT_LOCALS] = {};
    std::vector<std::pair<uint32_t, int32_t>> m_vars;
};
