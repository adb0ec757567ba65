// Sound scripts. See Engine/Sound/SndScript.h.
#include "Engine/Sound/SndScript.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMusic.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Each opcode's length with its operand; the rest are one byte.
uint32_t LengthOf(uint8_t op) {
    // Opcode 2 carries a 4-byte value, 7 to 9 a 2-byte jump target, 0 and 1 a local's index.
    switch (op) {
        case 0:
        case 1:
            return 2;
        case 2:
            return 5;
        case 7:
        case 8:
        case 9:
            return 3;
        default:
            return 1;
    }
}

int32_t RandomBetween(int32_t a, int32_t b) {
    const int32_t lo = std::min(a, b);
    const int32_t hi = std::max(a, b);
    // Unsigned, because the distance between two int32_t values may not fit in one: -2147483648 to
    // 2147483647 gives 4294967295.
    const uint32_t span = uint32_t(hi) - uint32_t(lo);
    return int32_t(uint32_t(lo) + SndGetRandom()->GetRange(0, span));
}

// A percent value as a ratio, the range's low end when outside.
float Percent(int32_t value, float lo, float hi) {
    // There is no clamping to the near end: with 0.2 to 2.0 allowed, 150 gives 1.5 but 250 gives
    // 0.2.
    const float ratio = float(value) / 100.0f;
    return ratio >= lo && ratio <= hi ? ratio : lo;
}

// A value past either end becomes silent, so one above full volume is not played at full volume.
int32_t Hundredths(int32_t value) {
    return value >= SND_VOLUME_SILENT && value <= SND_VOLUME_FULL ? value : SND_VOLUME_SILENT;
}

// Indexed by the 3D mode, 0 to 2. Mode 3 has no entry: it means undecided, so check for it before
// indexing.
constexpr uint32_t POSITIONING[3] = {0, SND_FLAG_3D | SND_FLAG_DISTANCE,
                                     SND_FLAG_3D | SND_FLAG_DISTANCE | SND_FLAG_MOVING};

}  // namespace

// Strings and bytecode are copied, so the result holds no pointer into data, and as a const object
// it can serve several contexts. A missing chunk is no error: without code the script is just the
// END appended below.
std::shared_ptr<const SndScriptCode> SndScriptCode::Load(const char16_t* name,
                                                         std::u16string folder, uint32_t bytes,
                                                         const void* data) {
    if (RiffGetDataType(bytes, data) != RIFF_TYPE_SOUND) {
        LogMsg(LOG_ERROR, "Sound script %S is not a script container", name);
        return nullptr;
    }
    HRiff riff = RiffOpenData(0, bytes, data);
    if (!riff)
        return nullptr;
    auto code = std::make_shared<SndScriptCode>();
    code->m_folder = std::move(folder);
    uint32_t size = 0;
    if (const uint8_t* strings = RiffLockChunk(riff, SND_SCRIPT_STRINGS_CHUNK, &size)) {
        std::u16string current;
        // Joins two bytes at a time, low byte first, whatever the chunk's alignment; an odd last
        // byte is ignored. Empty strings are kept too, since scripts name strings by index and
        // dropping one would shift those after it.
        for (uint32_t at = 0; at + 1 < size; at += 2) {
            const char16_t c = char16_t(strings[at] | (strings[at + 1] << 8));
            if (c) {
                current.push_back(c);
            } else {
                code->m_strings.push_back(current);
                current.clear();
            }
        }
        // A last string without its terminator is dropped.
        RiffUnlockChunk(riff, SND_SCRIPT_STRINGS_CHUNK);
    }
    if (const uint8_t* bytecode = RiffLockChunk(riff, SND_SCRIPT_CODE_CHUNK, &size)) {
        code->m_code.assign(bytecode, bytecode + size);
        RiffUnlockChunk(riff, SND_SCRIPT_CODE_CHUNK);
    }
    // Code that runs off its last instruction meets this END, and m_code is never empty after a
    // load.
    code->m_code.push_back(SND_SCRIPT_OP_END);
    RiffClose(riff);
    return code;
}

SndScriptContext::SndScriptContext(std::shared_ptr<const SndScriptCode> code, ISndScriptHost* host,
                                   uint32_t parentFlags, const Coord3f& position, float distance)
    : m_code(std::move(code)), m_host(host) {
    m_info.flags = (parentFlags & 0x8001A000u) | SND_TYPE_EFFECT;
    m_info.position = position;
    m_info.distance = distance;
    // The flags each sound starts from: opcode 13 and Reset return to them, so whatever a script
    // sets for one sound does not leak into the next.
    m_savedFlags = m_info.flags;
}

// Overflow ends the script through m_pc, as there is no return value; Step looks at m_pc after its
// switch for this reason.
void SndScriptContext::Push(int32_t value) {
    if (m_count >= SND_SCRIPT_STACK) {
        if (!m_overflowLogged)
            LogMsg(LOG_ERROR, "Sound script stack overflow, script ended");
        m_overflowLogged = true;
        m_pc = -1;
        return;
    }
    m_stack[m_count++] = value;
}

// Reading an empty stack leaves m_count at 0, so a script that pops too often gets a stale or zero
// value and runs on.
int32_t SndScriptContext::Pop() {
    if (m_count == 0)
        return m_stack[0];  // an empty stack reads its bottom entry
    return m_stack[--m_count];
}

// An index past the end reaches local 0, for reads and writes alike, so a script's byte cannot
// address memory outside the array.
int32_t& SndScriptContext::Local(uint8_t index) {
    return m_locals[index < SND_SCRIPT_LOCALS ? index : 0];
}

void SndScriptContext::PlayString(int32_t index) {
    if (index < 0 || uint32_t(index) >= m_code->StringCount())
        return;
    const std::u16string& name = m_code->String(uint32_t(index));
    // Music is requested by its bare name; the script's folder is put only before the paths of
    // child sounds.
    if ((m_info.flags & SND_FLAG_TYPE_MASK) == SND_TYPE_MUSIC) {
        SndInfo music = m_info;
        music.flags |= SND_FLAG_MUSIC_FILE_ONLY;  // a plain play is never the plug-in's
        m_host->PlayMusic(name, music, m_envelopes, 0, 0, 0);
        return;
    }
    if (m_3dMode == 3) {
        const uint32_t category =
            (m_info.flags & SND_FLAG_HAS_CATEGORY) ? m_info.category : SND_CATEGORY_DEFAULT;
        m_3dMode = SndCategoryFind(category)->Get3dMode();
        if (m_3dMode < 3)
            m_info.flags |= POSITIONING[m_3dMode];
    }
    std::u16string path = name;
    if (!m_code->Folder().empty())
        path = m_code->Folder() + u"/" + name;
    m_host->PlayChild(path, m_info, m_envelopes);
}

// Runs one instruction. True means go on with the next. False means either that the script ended,
// with m_pc negative, or that it pauses for *wait milliseconds, with m_pc at the instruction to
// resume from.
bool SndScriptContext::Step(uint32_t* wait) {
    const std::vector<uint8_t>& code = m_code->Code();
    const uint32_t pc = uint32_t(m_pc);
    const uint8_t op = code[pc];
    const uint32_t length = LengthOf(op);
    // The whole instruction must lie inside the code: opcode 2 at 10 needs a size of at least 15.
    // An unknown opcode ends the script, as its length cannot be known.
    if (op >= SND_SCRIPT_OPCODES || pc + length > code.size()) {
        m_pc = -1;
        return false;
    }
    const uint8_t* operand = &code[pc + 1];
    // m_pc itself moves only at the end, so a jump can replace next and opcode 27 can leave m_pc
    // where it is.
    int32_t next = int32_t(pc + length);
    // The second operand lies on top: after pushing 7 and then 3, opcode 5 gives 4.
    auto popPair = [this](int32_t* a, int32_t* b) {
        *b = Pop();
        *a = Pop();
    };
    int32_t a = 0;
    int32_t b = 0;
    switch (op) {
        case 0:
            Push(Local(operand[0]));
            break;
        case 1:
            // Copies the top without popping it, so a script that is done with the value needs
            // opcode 3 after it.
            Local(operand[0]) = m_count ? m_stack[m_count - 1] : m_stack[0];
            break;
        case 2: {
            int32_t value;
            // The operand follows a single opcode byte and may be unaligned, hence the copy
            // instead of a cast.
            std::memcpy(&value, operand, 4);
            Push(value);
            break;
        }
        case 3:
        case 18:
            Pop();
            break;
        case 4:
            popPair(&a, &b);
            // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 plus
            // 1 gives -2147483648.
            Push(int32_t(uint32_t(a) + uint32_t(b)));
            break;
        case 5:
            popPair(&a, &b);
            Push(int32_t(uint32_t(a) - uint32_t(b)));
            break;
        case 6:
            popPair(&a, &b);
            Push(a < b);
            break;
        case 28:
            popPair(&a, &b);
            Push(a == b);
            break;
        case 40:
            popPair(&a, &b);
            Push(a != b);
            break;
        case 7:
        case 8:
        case 9: {
            // An absolute offset into the code, low byte first: bytes 16 and 1 give 272. Run
            // checks it against the code size before the next step.
            const int32_t target = operand[0] | (operand[1] << 8);
            // Opcode 7 jumps on zero and 8 on any other value, both popping it; 9 jumps without
            // touching the stack, since the Pop is then not evaluated.
            const bool jump = op == 9 || ((Pop() == 0) == (op == 7));
            if (jump)
                next = target;
            break;
        }
        case 10:
            m_pc = -1;
            return false;
        case 11: {
            // Anything outside 1 to 300000 ms waits 1 ms. The wait must not be 0, which Run
            // returns for a script that is over.
            const int32_t t = Pop();
            *wait = t >= 1 && t <= 300000 ? uint32_t(t) : 1;
            // Moved on before pausing, or the script would wait here again when resumed.
            m_pc = next;
            return false;
        }
        case 12:
            popPair(&a, &b);
            Push(RandomBetween(a, b));
            break;
        case 13:
            PlayString(Pop());
            // Pan, frequency and the like keep their old values in m_info, but the flags that mark
            // them as set are gone, so a script sets them anew for each sound.
            m_info.flags = m_savedFlags;
            m_envelopes.volume.Clear();
            m_envelopes.frequency.Clear();
            m_envelopes.pan.Clear();
            break;
        case 14:
            m_info.pan = Percent(Pop(), -1.0f, 1.0f);
            m_info.flags |= SND_FLAG_PAN;
            break;
        case 15:
            m_info.volumeOffset = SndLinearToHundredths(Percent(Pop(), 0.0f, 1.0f));
            m_info.flags |= SND_FLAG_KEEP_OFFSET;
            break;
        case 16:
            m_info.frequency = Percent(Pop(), 0.2f, 2.0f);
            m_info.flags |= SND_FLAG_FREQUENCY;
            break;
        case 17: {
            const int32_t mode = Pop();
            // Modes 1 and 2 are ignored once this sound has a pan. Mode 0 adds no flag, and values
            // outside 0 to 2 do nothing.
            if (mode == 0 || (mode > 0 && mode <= 2 && !(m_info.flags & SND_FLAG_PAN)))
                m_info.flags |= POSITIONING[mode];
            break;
        }
        case 19: {
            const int32_t n = Pop();
            // A positive value repeats with that time, 0 loops, and a negative one changes
            // nothing. A detached script's 0 is ignored too.
            if (n > 0) {
                m_info.repeatTime = uint32_t(n);
                m_info.flags |= SND_FLAG_REPEAT;
            } else if (n == 0 && !(m_savedFlags & SND_FLAG_DETACHED)) {
                m_info.flags |= SND_FLAG_LOOPING;
            }
            break;
        }
        case 20:
            popPair(&a, &b);
            // The key's value was on top, with its other argument, raised to at least 0, below it.
            // When the envelope is full the key is dropped but the flags are still set.
            if (RoomForKey(m_envelopes.volume))
                m_envelopes.volume.AddKey(Hundredths(b), uint32_t(std::max(a, 0)));
            m_info.flags |= SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_KEEP_OFFSET;
            break;
        case 21:
            popPair(&a, &b);
            if (RoomForKey(m_envelopes.pan))
                m_envelopes.pan.AddKey(Percent(b, -1.0f, 1.0f), uint32_t(std::max(a, 0)));
            m_info.flags |= SND_FLAG_PAN_ENVELOPE | SND_FLAG_PAN;
            break;
        case 22:
            popPair(&a, &b);
            if (RoomForKey(m_envelopes.frequency))
                m_envelopes.frequency.AddKey(Percent(b, 0.2f, 2.0f), uint32_t(std::max(a, 0)));
            m_info.flags |= SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_FREQUENCY;
            break;
        case 23:
            m_info.volumeOffset = Hundredths(Pop());
            m_info.flags |= SND_FLAG_KEEP_OFFSET;
            break;
        case 24:
            m_info.category = uint32_t(Pop());
            // The category's type replaces the current one, so a category of the music type sends
            // the next opcode 13 to PlayMusic.
            m_info.flags = (m_info.flags & ~SND_FLAG_TYPE_MASK) | SND_FLAG_HAS_CATEGORY |
                           SndCategoryFind(m_info.category)->GetSoundType();
            break;
        case 25:
            Push(SndGetMusicMode());
            break;
        case 26: {
            // All four values are popped before the index is checked, so a bad index requests
            // nothing but leaves the stack balanced. Scripts push p3 first and the index last.
            const int32_t index = Pop();
            const int32_t p1 = Pop();
            const int32_t p2 = Pop();
            const int32_t p3 = Pop();
            if (index >= 0 && uint32_t(index) < m_code->StringCount())
                m_host->PlayMusic(m_code->String(uint32_t(index)), m_info, m_envelopes, p1, p2, p3);
            m_info.flags = (m_info.flags & ~SND_FLAG_TYPE_MASK) | SND_TYPE_MUSIC;
            break;
        }
        case 27:
            if (m_host->ChildrenPlaying() || m_host->MusicPlaying()) {
                *wait = SND_SCRIPT_WAIT_MS;
                // m_pc has not moved, so each later Run tests again until the children and the
                // music are silent.
                return false;  // this instruction again
            }
            break;
        case 29:
            m_eventValue = Pop();
            m_event = true;
            break;
        case 30:
            Push(m_host->MusicPlaying() ? 1 : 0);
            break;
        case 31:
            // Outside the 0 to 3500 that opcode 38 can pass, so the host can tell a plain stop
            // from a timed fade.
            m_host->StopAllMusic(UINT32_MAX);
            break;
        case 32:
            SndSetMusicMode(Pop(), 0);
            break;
        case 33:
            // Pushes the flag's own bit, not 1, so scripts should compare the result with 0.
            Push(int32_t(m_info.flags & SND_FLAG_PRIORITY));
            break;
        case 34:
            Push(SndGetVar(SND_VAR_MUSIC_PARAM));
            break;
        case 35:
            // The bit number counts modulo 32 and the result is the bit's value: 33 tests bit 1
            // and pushes 2 or 0.
            Push(SndGetVar(SND_VAR_MUSIC_PARAM) & int32_t(1u << (uint32_t(Pop()) & 31)));
            break;
        case 36:
            m_info.flags |= SND_FLAG_FILTER;
            break;
        case 37:
            SndInvokeCallback(uint32_t(Pop()));
            break;
        case 38: {
            const int32_t v = Pop();
            m_host->StopAllMusic(uint32_t(std::clamp(v, 0, 3500)));
            break;
        }
        case 39: {
            popPair(&a, &b);
            const int32_t previous = Pop();
            const int32_t lo = std::min(a, b);
            const int32_t hi = std::max(a, b);
            int32_t r = RandomBetween(lo, hi);
            // On a repeat, r moves up by at least 1 and wraps from hi to lo. With 1 to 4 and
            // previous 3, a shift of 1 gives 4, and a shift of 2 gives 5, which wraps to 5 + 1 - 4
            // - 1 = 1. When lo equals hi the same value comes back, as there is no other.
            if (r == previous) {
                const int64_t span = std::max<int64_t>(int64_t(hi) - lo - 1, 1);
                // Summed in 64 bits, because r plus the shift can pass the int32_t range before it
                // wraps.
                r = int32_t(int64_t(r) +
                            RandomBetween(1, int32_t(std::min<int64_t>(span, INT32_MAX))));
                if (r > hi)
                    r = int32_t(int64_t(r) + lo - hi - 1);
            }
            Push(r);
            break;
        }
        case 41: {
            const int32_t type = Pop();
            const int32_t scale = Pop();
            const int32_t t = Pop();
            // The type was on top of the stack, then the scale, then the time. An unknown type
            // falls back to type 0 instead of being ignored.
            SndRampTypeScale(type >= 0 && type < int32_t(SND_NUM_TYPES) ? uint32_t(type) : 0,
                             Percent(scale, 0.0f, 1.0f), uint32_t(std::max(t, 0)));
            break;
        }
        case 42:
            popPair(&a, &b);
            m_host->RampEnvironmentMix(Percent(b, 0.0f, 1.0f), uint32_t(std::max(a, 0)));
            break;
        case 43:
            m_info.distance = 12.0f * float(Pop());
            break;
        case 44: {
            // Popped in its own statement: two Pops in one argument list would run in an
            // unspecified order. This pair writes the context's own variables, opcode 46 the sound
            // system's.
            const int32_t key = Pop();
            SetVar(uint32_t(key), Pop());
            break;
        }
        case 45:
            Push(GetVar(uint32_t(Pop())));
            break;
        case 46: {
            const int32_t key = Pop();
            SndSetVar(uint32_t(key), Pop());
            break;
        }
        case 47:
            Push(SndGetVar(uint32_t(Pop())));
            break;
        default:
            break;
    }
    // Without this test the assignment below would bring back a script that Push has just ended.
    if (m_pc < 0)
        return false;  // the stack overflowed
    m_pc = next;
    return true;
}

// Returns the milliseconds after which to call again, or 0 once the script has ended and nothing
// it watches is playing. An ended script is still polled while children or music play.
uint32_t SndScriptContext::Run() {
    uint32_t wait = 0;
    for (uint32_t steps = 0; m_pc >= 0; ++steps) {
        // Catches jump targets past the end as well as loops that never wait. The steps are
        // counted per call, so a long script that pauses now and then is not cut off.
        if (uint32_t(m_pc) >= m_code->Code().size() || steps >= SND_SCRIPT_RUN_LIMIT) {
            m_pc = -1;
            break;
        }
        if (!Step(&wait)) {
            // A position still in range means the step asked for a pause; otherwise the script is
            // over and the result depends on what still plays.
            if (m_pc >= 0)
                return wait;
            break;
        }
    }
    return m_host->ChildrenPlaying() || m_host->MusicPlaying() ? SND_SCRIPT_POLL_MS : 0;
}

// Ends the script only. Sounds it has started go on, and Run answers with the poll time until they
// are done.
void SndScriptContext::Stop() {
    m_pc = -1;
}

// Starts again from the first instruction with an empty stack and zeroed locals. The variables set
// by opcode 44 survive, so a script can carry values from one run to the next.
void SndScriptContext::Reset() {
    m_event = false;
    m_pc = 0;
    m_count = 0;
    std::fill(std::begin(m_stack), std::end(m_stack), 0);
    std::fill(std::begin(m_locals), std::end(m_locals), 0);
    m_info.flags = m_savedFlags;
    // Undecided again, so the next child sound asks its category.
    m_3dMode = 3;
    m_envelopes.volume.Clear();
    m_envelopes.frequency.Clear();
    m_envelopes.pan.Clear();
}

template <class E>
bool SndScriptContext::RoomForKey(const E& envelope) {
    if (envelope.KeyCount() < SND_SCRIPT_MAX_KEYS)
        return true;
    // One flag serves all three envelopes, so a context logs this once however many keys it drops.
    if (!m_keysFullLogged)
        LogMsg(LOG_ERROR, "Sound script envelope full, keys ignored");
    m_keysFullLogged = true;
    return false;
}

// Hands an event over once. Two opcode 29 before a call count as one event, and m_eventValue holds
// the later value.
bool SndScriptContext::TakeEvent() {
    const bool event = m_event;
    m_event = false;
    return event;
}

void SndScriptContext::SetVar(uint32_t key, int32_t value) {
    for (auto& var : m_vars) {
        if (var.first == key) {
            var.second = value;
            return;
        }
    }
    // Reached only for a new key: existing variables can still be changed when the list is full.
    if (m_vars.size() >= SND_SCRIPT_MAX_VARS) {
        if (!m_varsFullLogged)
            LogMsg(LOG_ERROR, "Sound script variables full, new ones ignored");
        m_varsFullLogged = true;
        return;
    }
    m_vars.emplace_back(key, value);
}

int32_t SndScriptContext::GetVar(uint32_t key) const {
    for (const auto& var : m_vars)
        if (var.first == key)
            return var.second;
    // A variable never set reads as 0, so a script cannot tell it from one set to 0.
    return 0;
}
