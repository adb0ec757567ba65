// The fake DirectSound runtime. See DsFake.h.
#include "tests/TestUtil/Sound/DsFake.h"

#include "Base/Rtl/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Plays the part of the DirectSound library and of the system calls around it, so that device code
// runs on a real call path without sound hardware. The loader calls at the end hand out plain
// functions, which find the running CDsFake through s_fake; these create CDsFakeDevice, and that
// creates CDsFakeBuffer. Objects point back to the CDsFake, where scripted failures are taken,
// trace lines written and live objects counted, so they must be released before it is destroyed.
// Playback is simulated: a buffer's cursor is worked out from the clock when a call needs it. One
// CDsFake can be current at a time.
CDsFake* s_fake;

constexpr uint32_t DS_FAKE_VERSION_MAGIC = 0x56455246;  // the fake's version blocks

std::string DsFakeNumber(uint32_t number) {
    std::string name = "#";  // appended: GCC 12 at -O3 warns falsely on "#" + string
    name += std::to_string(number);
    return name;
}

// %g drops trailing zeros and keeps six significant digits, so 1.0f is traced as "1" and 0.5f as
// "0.5". Expected trace lines in tests must be written the same way.
std::string DsFakeFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

// The names do three jobs: they appear in trace lines, they are the keys of CDsFake::properties,
// and DsFakeSetLevel reads the level out of them. Renaming an entry changes all three.
std::string DsFakeSetName(const GUID& set) {
    struct Named {
        const GUID* guid;
        const char* name;
    };
    const Named names[] = {
        {&DSPROPSETID_EAX20_ListenerProperties, "EAX2Listener"},
        {&DSPROPSETID_EAX20_BufferProperties, "EAX2Buffer"},
        {&DSPROPSETID_EAX30_ListenerProperties, "EAX3Listener"},
        {&DSPROPSETID_EAX30_BufferProperties, "EAX3Buffer"},
        {&EAXPROPERTYID_EAX40_Context, "EAX4Context"},
        {&EAXPROPERTYID_EAX40_FXSlot[0], "EAX4Slot0"},
        {&EAXPROPERTYID_EAX40_FXSlot[1], "EAX4Slot1"},
        {&EAXPROPERTYID_EAX40_FXSlot[2], "EAX4Slot2"},
        {&EAXPROPERTYID_EAX40_FXSlot[3], "EAX4Slot3"},
        {&EAXPROPERTYID_EAX40_Source, "EAX4Source"},
        {&EAXPROPERTYID_EAX50_Context, "EAX5Context"},
        {&EAXPROPERTYID_EAX50_FXSlot[0], "EAX5Slot0"},
        {&EAXPROPERTYID_EAX50_FXSlot[1], "EAX5Slot1"},
        {&EAXPROPERTYID_EAX50_FXSlot[2], "EAX5Slot2"},
        {&EAXPROPERTYID_EAX50_FXSlot[3], "EAX5Slot3"},
        {&EAXPROPERTYID_EAX50_Source, "EAX5Source"},
    };
    for (const Named& named : names)
        if (DsGuidEqual(*named.guid, set))
            return named.name;
    return "?";
}

// The level whose sets include this one (0: unknown set).
uint32_t DsFakeSetLevel(const GUID& set) {
    const std::string name = DsFakeSetName(set);
    // The level is the digit at index 3, right after "EAX": "EAX4Slot0" gives '4' - '0' = 4. A
    // name added to the table must keep its digit there.
    return name == "?" ? 0 : uint32_t(name[3] - '0');
}

}  // namespace

// The # flag adds the 0x prefix to nonzero values only: 16 becomes "0x10", but 0 becomes "0".
std::string DsFakeHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%#x", value);
    return text;
}

// One object per buffer: its secondary, 3-D, listener and property-set
// interfaces share its reference count.
class CDsFakeBuffer final : public IDirectSoundBuffer8,
                            public IDirectSound3DListener,
                            public IDirectSound3DBuffer,
                            public IKsPropertySet {
public:
    // flags is passed apart from desc because the device may have added a location flag to what
    // the caller asked for. The number comes from a counter in the fake that is not turned back on
    // release, so a traced "#3" keeps meaning the same buffer. data may be shared with other
    // buffers, as duplicates do.
    CDsFakeBuffer(CDsFake* fake, const DsBufferDesc& desc, uint32_t flags,
                  std::shared_ptr<std::vector<uint8_t>> data)
        : m_fake(fake), m_number(fake->nextNumber++), m_flags(flags), m_data(std::move(data)) {
        // Primary buffers are created without a format and keep the zeroed one until SetFormat.
        if (desc.format)
            m_format = *desc.format;
        m_fake->buffers[m_number] = this;
    }

    uint32_t Number() const {
        return m_number;
    }
    uint32_t Flags() const {
        return m_flags;
    }
    const std::vector<uint8_t>& Data() const {
        return *m_data;
    }
    const std::shared_ptr<std::vector<uint8_t>>& SharedData() const {
        return m_data;
    }
    const DsWaveFormat& Format() const {
        return m_format;
    }

    // IDsUnknown
    DsResult QueryInterface(const GUID& iid, void** out) override {
        *out = nullptr;
        const bool primary = (m_flags & DSBCAPS_PRIMARYBUFFER) != 0;
        const bool has3d = (m_flags & DSBCAPS_CTRL3D) != 0;
        if (DsGuidEqual(iid, IID_IDirectSoundBuffer8) && !primary)
            *out = static_cast<IDirectSoundBuffer8*>(this);
        else if (DsGuidEqual(iid, IID_IDirectSoundBuffer))
            *out = static_cast<IDirectSoundBuffer*>(this);
        else if (DsGuidEqual(iid, IID_IDirectSound3DListener) && primary && has3d)
            *out = static_cast<IDirectSound3DListener*>(this);
        else if (DsGuidEqual(iid, IID_IDirectSound3DBuffer) && !primary && has3d)
            *out = static_cast<IDirectSound3DBuffer*>(this);
        else if (DsGuidEqual(iid, IID_IKsPropertySet) && !primary && has3d &&
                 (m_flags & DSBCAPS_LOCHARDWARE) && m_fake->eaxLevel >= 2)
            *out = static_cast<IKsPropertySet*>(this);
        if (!*out)
            return DSERR_NOINTERFACE;
        // A successful query hands the caller a reference of its own, to be given back with
        // Release.
        ++m_refs;
        return DS_OK;
    }
    uint32_t AddRef() override {
        return ++m_refs;
    }
    uint32_t Release() override {
        const uint32_t left = --m_refs;
        if (left == 0) {
            // The map holds plain pointers, so the entry must go before the object does. This also
            // frees the buffer's hardware slot, since the device counts slots from this map.
            m_fake->buffers.erase(m_number);
            delete this;
        }
        return left;
    }

    // IDirectSoundBuffer
    DsResult GetCaps(DsBufferCaps* caps) override {
        if (!caps || caps->size != sizeof(DsBufferCaps))
            return DSERR_INVALIDPARAM;
        caps->flags = m_flags;
        caps->bufferBytes = uint32_t(m_data->size());
        caps->unlockTransferRate = 0;
        caps->playCpuOverhead = 0;
        return DS_OK;
    }
    DsResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        if (const DsResult result = m_fake->Take("GetCurrentPosition"))
            return result;
        // The cursor is brought up to date only on demand, so it has to be moved before it is
        // read. Play and write positions are reported as the same byte.
        Advance();
        if (play)
            *play = m_position;
        if (write)
            *write = m_position;
        return DS_OK;
    }
    DsResult GetFormat(DsWaveFormat* format, uint32_t bytes, uint32_t* written) override {
        if (!format || bytes < sizeof(DsWaveFormat))
            return DSERR_INVALIDPARAM;
        *format = m_format;
        if (written)
            *written = sizeof(DsWaveFormat);
        return DS_OK;
    }
    DsResult GetStatus(uint32_t* status) override {
        if (const DsResult result = m_fake->Take("GetStatus"))
            return result;
        // Without this step a one-shot buffer that has run past its end would still be reported as
        // playing, because nothing else stops it in the background.
        Advance();
        *status =
            (m_playing ? DSBSTATUS_PLAYING : 0) | (m_playing && m_looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    DsResult Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                  uint32_t* bytes2, uint32_t flags) override {
        // The scripted result is taken before tracing so that the line can show it. The argument
        // checks come later, so a lock refused by them is traced without an error code.
        const DsResult result = m_fake->Take("Lock");
        m_fake->Trace("Lock " + DsFakeNumber(m_number) + " " + std::to_string(offset) + " " +
                      std::to_string(bytes) + (result ? " -> " + DsFakeHex(uint32_t(result)) : ""));
        if (result)
            return result;
        const uint32_t size = uint32_t(m_data->size());
        if (m_locked || flags != 0 || !part1 || !bytes1 || bytes == 0 || bytes > size ||
            offset >= size)
            return DSERR_INVALIDPARAM;
        // The buffer is treated as a ring. Locking 300 bytes at offset 900 of a 1000-byte buffer
        // gives 100 bytes at offset 900 in part 1 and 200 bytes from the start in part 2. If the
        // range does not wrap, part 2 is null with 0 bytes.
        const uint32_t first = std::min(bytes, size - offset);
        // A range that wraps cannot be described by part 1 alone, so it is refused when the caller
        // left out the second pair of outputs.
        if (first < bytes && (!part2 || !bytes2))
            return DSERR_INVALIDPARAM;
        *part1 = m_data->data() + offset;
        *bytes1 = first;
        if (part2) {
            *part2 = first < bytes ? m_data->data() : nullptr;
            *bytes2 = bytes - first;
        }
        // Callers write straight into the buffer's memory, so Unlock has nothing to copy and
        // merely clears this flag. Until then a second Lock is refused.
        m_locked = true;
        return DS_OK;
    }
    DsResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) override {
        const DsResult result = m_fake->Take("Play");
        m_fake->Trace("Play " + DsFakeNumber(m_number) + " " + std::to_string(flags) +
                      (result ? " -> " + DsFakeHex(uint32_t(result)) : ""));
        if (result)
            return result;
        if (reserved != 0 || priority != 0)
            return DSERR_INVALIDPARAM;
        // Settles the time up to now under the old state. For a stopped buffer this just resets
        // the clock mark, so the silent time is not counted as played; for a running one it keeps
        // the position, and Play carries on from there.
        Advance();
        m_playing = true;
        m_looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    DsResult SetFormat(const DsWaveFormat* format) override {
        m_fake->Trace(
            "SetFormat " + DsFakeNumber(m_number) + " " + std::to_string(format->channels) + " " +
            std::to_string(format->samplesPerSec) + " " + std::to_string(format->avgBytesPerSec) +
            " " + std::to_string(format->blockAlign) + " " + std::to_string(format->bitsPerSample));
        // The call is traced before this check, so a format set on a secondary buffer appears in
        // the trace even though it is refused.
        if (!(m_flags & DSBCAPS_PRIMARYBUFFER))
            return DSERR_INVALIDPARAM;
        m_format = *format;
        return DS_OK;
    }
    DsResult SetVolume(int32_t volume) override {
        m_fake->Trace("SetVolume " + DsFakeNumber(m_number) + " " + std::to_string(volume));
        // The volume is checked and traced but not stored; tests see it through the trace. The
        // buffer must have been created with volume control, as with pan and frequency below.
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX || !(m_flags & DSBCAPS_CTRLVOLUME))
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    DsResult SetPan(int32_t pan) override {
        m_fake->Trace("SetPan " + DsFakeNumber(m_number) + " " + std::to_string(pan));
        return (m_flags & DSBCAPS_CTRLPAN) && pan >= -10000 && pan <= 10000 ? DS_OK
                                                                            : DSERR_INVALIDPARAM;
    }
    DsResult SetFrequency(uint32_t frequency) override {
        m_fake->Trace("SetFrequency " + DsFakeNumber(m_number) + " " + std::to_string(frequency));
        if (!(m_flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_INVALIDPARAM;
        // The time already elapsed must be charged at the old rate before the new one takes
        // effect. A frequency of 0 makes Advance fall back to the format's own rate.
        Advance();
        m_rate = frequency;
        return DS_OK;
    }
    DsResult Stop() override {
        // Moves the cursor to the moment of the stop. The position is kept, so a later Play
        // resumes there.
        Advance();
        m_playing = false;
        return DS_OK;
    }
    DsResult Unlock(void* part1, uint32_t, void*, uint32_t) override {
        const DsResult result = m_fake->Take("Unlock");
        // A scripted failure leaves the buffer locked, so a later Lock is refused until an Unlock
        // succeeds.
        if (result)
            return result;
        if (!m_locked || !part1)
            return DSERR_INVALIDPARAM;
        m_locked = false;
        return DS_OK;
    }
    DsResult Restore() override {
        // Traced before the scripted result is taken, so the line does not show whether the call
        // failed.
        m_fake->Trace("Restore " + DsFakeNumber(m_number));
        return m_fake->Take("Restore");
    }

    // IDirectSound3DListener (primary buffers) and IDirectSound3DBuffer
    DsResult SetDistanceFactor(float factor, uint32_t apply) override {
        m_fake->Trace("SetDistanceFactor " + DsFakeFloat(factor) + Apply(apply));
        return DS_OK;
    }
    DsResult SetRolloffFactor(float factor, uint32_t apply) override {
        m_fake->Trace("SetRolloffFactor " + DsFakeFloat(factor) + Apply(apply));
        return DS_OK;
    }
    // Both 3-D interfaces declare this method, and this one body overrides both. The primary flag
    // tells a listener from a buffer, and the trace uses different words for them.
    DsResult SetPosition(float x, float y, float z, uint32_t apply) override {
        m_fake->Trace((m_flags & DSBCAPS_PRIMARYBUFFER
                           ? "SetListenerPosition "
                           : "SetPosition " + DsFakeNumber(m_number) + " ") +
                      DsFakeFloat(x) + " " + DsFakeFloat(y) + " " + DsFakeFloat(z) + Apply(apply));
        return DS_OK;
    }
    DsResult SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                            float topZ, uint32_t apply) override {
        m_fake->Trace("SetOrientation " + DsFakeFloat(frontX) + " " + DsFakeFloat(frontY) + " " +
                      DsFakeFloat(frontZ) + " " + DsFakeFloat(topX) + " " + DsFakeFloat(topY) +
                      " " + DsFakeFloat(topZ) + Apply(apply));
        return DS_OK;
    }
    DsResult CommitDeferredSettings() override {
        const DsResult result = m_fake->Take("CommitDeferredSettings");
        m_fake->Trace("CommitDeferredSettings" +
                      (result ? " -> " + DsFakeHex(uint32_t(result)) : std::string()));
        return result;
    }
    DsResult SetMinDistance(float distance, uint32_t apply) override {
        m_fake->Trace("SetMinDistance " + DsFakeNumber(m_number) + " " + DsFakeFloat(distance) +
                      Apply(apply));
        return DS_OK;
    }
    DsResult SetMaxDistance(float distance, uint32_t apply) override {
        m_fake->Trace("SetMaxDistance " + DsFakeNumber(m_number) + " " + DsFakeFloat(distance) +
                      Apply(apply));
        return DS_OK;
    }

    // IKsPropertySet
    DsResult Set(const GUID& set, uint32_t id, void*, uint32_t, void* data,
                 uint32_t dataBytes) override {
        // Order of outcomes: a scripted failure first, then a refusal for an unknown set, a set
        // above the fake's eaxLevel or missing data. Lower levels stay usable, so with eaxLevel 4
        // the EAX 2, 3 and 4 sets are taken and EAX 5 is refused.
        const DsResult result = m_fake->Take("Set");
        m_fake->Trace("Set " + DsFakeNumber(m_number) + " " + DsFakeSetName(set) + " " +
                      std::to_string(id) + " " + std::to_string(dataBytes) +
                      (result ? " -> " + DsFakeHex(uint32_t(result)) : ""));
        if (result)
            return result;
        const uint32_t level = DsFakeSetLevel(set);
        if (level == 0 || level > m_fake->eaxLevel || !data)
            return DSERR_INVALIDPARAM;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The key is the set's name alone. A later Set on the same set replaces the whole block,
        // whatever its property id or buffer, and the trace line is what tells those apart.
        m_fake->properties[DsFakeSetName(set)].assign(bytes, bytes + dataBytes);
        return DS_OK;
    }
    DsResult QuerySupported(const GUID& set, uint32_t id, uint32_t* support) override {
        m_fake->Trace("QuerySupported " + DsFakeSetName(set) + " " + DsFakeHex(id));
        const uint32_t level = DsFakeSetLevel(set);
        // Support is granted for one id per set, the one that stands for all parameters. Effect
        // slots, which exist from level 4 on, have their own such id. FailNext has no effect here,
        // as no scripted result is taken; eaxLevel decides the answer.
        const uint32_t expected = level >= 4 && DsFakeSetName(set).find("Slot") != std::string::npos
                                      ? EAX_FXSLOT_ALL_PARAMETERS
                                      : EAX_ALL_PARAMETERS;
        if (level == 0 || level > m_fake->eaxLevel || id != expected)
            return DSERR_INVALIDPARAM;
        *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return DS_OK;
    }

private:
    // Private, so a buffer can't live on the stack or be deleted from outside; Release is the way
    // it ends.
    ~CDsFakeBuffer() override = default;

    // Deferred settings are not held back until CommitDeferredSettings. The suffix in the trace is
    // the one place where the difference shows.
    static std::string Apply(uint32_t apply) {
        return apply == DS3D_DEFERRED ? " deferred" : " now";
    }
    // Moves the play cursor on by the clock's time since the last move.
    void Advance() {
        const uint32_t now = TimeGetMs();
        // Unsigned subtraction stays right when the millisecond counter wraps past its maximum
        // between two calls.
        const uint32_t elapsed = now - m_lastMs;
        m_lastMs = now;
        // Comes after the clock mark has moved, so time spent stopped is dropped and not played
        // later. Primary buffers have no data to move through.
        if (!m_playing || m_data->empty() || (m_flags & DSBCAPS_PRIMARYBUFFER))
            return;
        const uint32_t bytesPerSec =
            m_rate && m_format.blockAlign ? m_rate * m_format.blockAlign : m_format.avgBytesPerSec;
        // The product is taken in 64 bits, as rate times milliseconds soon outgrows 32. At 44100
        // Hz with 4-byte blocks, 10 ms moves 176400 * 10 / 1000 = 1764 bytes.
        const uint64_t moved = uint64_t(bytesPerSec) * elapsed / 1000;
        const uint64_t size = m_data->size();
        const uint64_t position = m_position + moved;
        if (position < size) {
            m_position = uint32_t(position);
        } else if (m_looping) {
            // The remainder covers any number of passes: from 900 in a 1000-byte loop, 350 more
            // bytes give 1250 % 1000 = 250. Landing exactly on the end gives 0.
            m_position = uint32_t(position % size);
        } else {
            // A one-shot buffer that reaches its end is rewound as well as stopped, so the next
            // Play starts from the beginning.
            m_position = 0;
            m_playing = false;
        }
    }

    CDsFake* m_fake;
    uint32_t m_number;
    uint32_t m_flags;
    std::shared_ptr<std::vector<uint8_t>> m_data;
    DsWaveFormat m_format{};
    // The creator owns the first reference, so creation does not call AddRef.
    uint32_t m_refs = 1;
    uint32_t m_position = 0;
    uint32_t m_rate = 0;  // 0: the format's own
    uint32_t m_lastMs = TimeGetMs();
    bool m_playing = false;
    bool m_looping = false;
    bool m_locked = false;
};

namespace {

// Creates and duplicates buffers and answers for the speaker setup, which it reads from and writes
// to the fake, so devices share it. Buffers hold a pointer to the fake and not to the device, so
// they can outlive the device that made them.
class CDsFakeDevice final : public IDirectSound8 {
public:
    explicit CDsFakeDevice(CDsFake* fake) : m_fake(fake) {
        ++m_fake->liveDevices;
    }

    DsResult QueryInterface(const GUID&, void** out) override {
        *out = nullptr;
        return DSERR_NOINTERFACE;
    }
    uint32_t AddRef() override {
        return ++m_refs;
    }
    uint32_t Release() override {
        const uint32_t left = --m_refs;
        if (left == 0) {
            --m_fake->liveDevices;
            delete this;
        }
        return left;
    }

    DsResult CreateSoundBuffer(const DsBufferDesc* desc, IDirectSoundBuffer** out,
                               IDsUnknown* outer) override {
        *out = nullptr;
        std::string line = "CreateSoundBuffer " + std::to_string(desc->size) + " " +
                           DsFakeHex(desc->flags) + " " + std::to_string(desc->bufferBytes);
        // The 3-D algorithm is the field that the longer descriptor adds, so it must not be read
        // from the shorter one. It is named in the trace for secondary 3-D buffers.
        if (desc->size == DSBUFFERDESC_SIZE && (desc->flags & DSBCAPS_CTRL3D) &&
            !(desc->flags & DSBCAPS_PRIMARYBUFFER)) {
            static constexpr uint8_t C0[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0};
            if (DsGuidEqual(desc->algorithm3d, DS3DALG_NO_VIRTUALIZATION))
                line += " novirt";
            else if (std::memcmp(&desc->algorithm3d, C0, 16) == 0)
                line += " alg-c0";
            else if (DsGuidEqual(desc->algorithm3d, GUID{}))
                line += " alg-default";
            else
                line += " alg-other";
        }
        // The buffer is created before the line is traced, because the line ends with the new
        // buffer's number or with the error.
        const DsResult result = Create(desc, out, outer);
        m_fake->Trace(line + " -> " +
                      (result ? DsFakeHex(uint32_t(result))
                              : DsFakeNumber(static_cast<CDsFakeBuffer*>(*out)->Number())));
        return result;
    }
    DsResult GetCaps(DsCaps* caps) override {
        m_fake->Trace("GetCaps");
        if (const DsResult result = m_fake->Take("GetCaps"))
            return result;
        if (!caps || caps->size != sizeof(DsCaps))
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    DsResult DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override {
        *out = nullptr;
        // A base pointer is cast down without a check, so original must be a buffer made by this
        // fake.
        auto* source = static_cast<CDsFakeBuffer*>(static_cast<IDirectSoundBuffer8*>(original));
        DsResult result = m_fake->Take("DuplicateSoundBuffer");
        // Hardware and primary buffers can't be duplicated here; a caller has to create another
        // buffer and fill it instead.
        if (!result && (source->Flags() & (DSBCAPS_LOCHARDWARE | DSBCAPS_PRIMARYBUFFER)))
            result = DSERR_INVALIDPARAM;
        if (!result) {
            DsBufferDesc desc{};
            desc.format = &source->Format();
            // The copy shares the sample memory, so bytes written through either buffer are heard
            // in both and stay alive until the last one goes. Position, rate and playing state
            // start afresh.
            auto* copy = new CDsFakeBuffer(m_fake, desc, source->Flags(), source->SharedData());
            *out = static_cast<IDirectSoundBuffer8*>(copy);
        }
        m_fake->Trace("DuplicateSoundBuffer " + DsFakeNumber(source->Number()) + " -> " +
                      (result ? DsFakeHex(uint32_t(result))
                              : DsFakeNumber(static_cast<CDsFakeBuffer*>(
                                                 static_cast<IDirectSoundBuffer8*>(*out))
                                                 ->Number())));
        return result;
    }
    DsResult SetCooperativeLevel(void* window, uint32_t level) override {
        // A missing window is refused after the trace, so that refusal shows in the result but not
        // in the line.
        const DsResult result = m_fake->Take("SetCooperativeLevel");
        m_fake->Trace("SetCooperativeLevel " + std::to_string(level) +
                      (result ? " -> " + DsFakeHex(uint32_t(result)) : ""));
        if (result)
            return result;
        return window ? DS_OK : DSERR_INVALIDPARAM;
    }
    DsResult GetSpeakerConfig(uint32_t* config) override {
        if (const DsResult result = m_fake->Take("GetSpeakerConfig"))
            return result;
        *config = m_fake->speakerConfig;
        return DS_OK;
    }
    DsResult SetSpeakerConfig(uint32_t config) override {
        m_fake->Trace("SetSpeakerConfig " + std::to_string(config));
        m_fake->speakerConfig = config;
        return DS_OK;
    }

private:
    ~CDsFakeDevice() override = default;

    // Checks run from the general to the particular: scripted failure, descriptor size, then
    // primary or secondary rules. A refusal leaves *out null, as the caller set it, and uses up no
    // buffer number.
    DsResult Create(const DsBufferDesc* desc, IDirectSoundBuffer** out, IDsUnknown* outer) {
        if (const DsResult result = m_fake->Take("CreateSoundBuffer"))
            return result;
        // Turning accept36 off makes the longer descriptor fail while the shorter one still works,
        // which lets tests drive a caller's fallback from one to the other.
        if (outer || (desc->size != DSBUFFERDESC1_SIZE && desc->size != DSBUFFERDESC_SIZE) ||
            (desc->size == DSBUFFERDESC_SIZE && !m_fake->accept36))
            return DSERR_INVALIDPARAM;
        uint32_t flags = desc->flags;
        if (flags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer takes neither a format nor a size at creation; its format is set
            // afterwards with SetFormat.
            if (desc->format || desc->bufferBytes)
                return DSERR_INVALIDPARAM;
            auto* primary =
                new CDsFakeBuffer(m_fake, *desc, flags, std::make_shared<std::vector<uint8_t>>());
            *out = static_cast<IDirectSoundBuffer8*>(primary);
            return DS_OK;
        }
        const DsWaveFormat* format = desc->format;
        if (!format || format->formatTag != DS_WAVE_FORMAT_PCM || format->blockAlign == 0 ||
            desc->bufferBytes < 4 || desc->bufferBytes > 0x0FFFFFFF ||
            ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) ||
            ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN)))
            return DSERR_INVALIDPARAM;
        if (flags & DSBCAPS_LOCHARDWARE) {
            const bool is3d = (flags & DSBCAPS_CTRL3D) != 0;
            // Slots in use are counted afresh from the live buffers, with separate pools for 2-D
            // and 3-D. With hardware3d at 2 and two 3-D hardware buffers alive, a third gets
            // DSERR_ALLOCATED until one is released.
            uint32_t used = 0;
            for (const auto& entry : m_fake->buffers)
                if ((entry.second->Flags() & DSBCAPS_LOCHARDWARE) &&
                    ((entry.second->Flags() & DSBCAPS_CTRL3D) != 0) == is3d)
                    ++used;
            if (used >= (is3d ? m_fake->hardware3d : m_fake->hardware2d))
                return DSERR_ALLOCATED;
        } else {
            // A buffer not asked for in hardware is marked as software, so GetCaps reports a
            // definite location even when the caller named none.
            flags |= DSBCAPS_LOCSOFTWARE;
        }
        auto* buffer = new CDsFakeBuffer(m_fake, *desc, flags,
                                         std::make_shared<std::vector<uint8_t>>(desc->bufferBytes));
        *out = static_cast<IDirectSoundBuffer8*>(buffer);
        return DS_OK;
    }

    CDsFake* m_fake;
    uint32_t m_refs = 1;
};

DsResult DsFakeCreate8(const GUID* device, IDirectSound8** out, IDsUnknown* outer) {
    *out = nullptr;
    DsResult result = s_fake->Take("DirectSoundCreate8");
    // Only the default device can be opened, which is asked for with a null GUID; a specific GUID
    // is refused.
    if (!result && (device || outer))
        result = DSERR_INVALIDPARAM;
    s_fake->Trace("DirectSoundCreate8" +
                  (result ? " -> " + DsFakeHex(uint32_t(result)) : std::string()));
    if (!result)
        *out = new CDsFakeDevice(s_fake);
    return result;
}

DsResult DsFakeEnumerate(DsEnumCallbackA callback, void* context) {
    s_fake->Trace("DirectSoundEnumerateA");
    // A false answer from the callback ends the listing early, and the result is still DS_OK. The
    // callback gets pointers into the device list, so it must not change that list.
    for (const CDsFake::Device& device : s_fake->devices)
        if (!callback(&device.guid, device.description.c_str(), device.module.c_str(), context))
            break;
    return DS_OK;
}

DsResult DsFakeGetDeviceId(const GUID* source, GUID* dest) {
    if (!source || !dest || !DsGuidEqual(*source, DSDEVID_DefaultPlayback))
        return DSERR_INVALIDPARAM;
    *dest = s_fake->defaultDevice;
    return DS_OK;
}

// Keeps the low byte of each UTF-16 unit, so it is faithful for ASCII paths only. The text must
// end with a null.
std::string DsFakeNarrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

}  // namespace

// Installing returns the runtime that was in place, which the destructor puts back.
CDsFake::CDsFake() : m_previous(DsPlatformSetRuntime(this)) {
    s_fake = this;
}

CDsFake::~CDsFake() {
    DsPlatformSetRuntime(m_previous);
    s_fake = nullptr;
}

// Results queue up per call name and are used in order. Queueing DS_OK twice and then an error
// under "Lock" lets two locks through and fails the third. The name must match the text passed to
// Take exactly.
void CDsFake::FailNext(const std::string& call, DsResult result, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        m_failures[call].push_back(result);
}

DsResult CDsFake::Take(const char* call) {
    auto found = m_failures.find(call);
    if (found == m_failures.end() || found->second.empty())
        return DS_OK;
    const DsResult result = found->second.front();
    // Each result serves one call; once the queue is empty the call succeeds again.
    found->second.erase(found->second.begin());
    return result;
}

void CDsFake::Trace(const std::string& line) {
    trace.push_back(line);
}

uint32_t CDsFake::LiveObjects() const {
    return uint32_t(buffers.size()) + liveDevices;
}

// Gives the bytes of the last successful Set for this set, from whichever buffer it came, or an
// empty vector if there was none.
std::vector<uint8_t> CDsFake::LastProperty(const GUID& set) const {
    auto found = properties.find(DsFakeSetName(set));
    return found == properties.end() ? std::vector<uint8_t>{} : found->second;
}

// Returns a copy, empty if the number was never given out or the buffer has been released, so
// tests must look before the release.
std::vector<uint8_t> CDsFake::BufferData(uint32_t number) const {
    auto found = buffers.find(number);
    return found == buffers.end() ? std::vector<uint8_t>{} : found->second->Data();
}

std::vector<std::string> CDsFake::Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : trace)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

bool CDsFake::LoadLibrary(const char* name) {
    return available && std::strcmp(name, "dsound.dll") == 0;
}

// Loading keeps no state, so there is nothing to undo.
void CDsFake::FreeLibrary(const char*) {}

void* CDsFake::GetProcAddress(const char* library, const char* proc) {
    if (std::strcmp(library, "dsound.dll") != 0)
        return nullptr;
    if (std::strcmp(proc, "DirectSoundCreate8") == 0)
        return reinterpret_cast<void*>(&DsFakeCreate8);
    if (std::strcmp(proc, "DirectSoundEnumerateA") == 0)
        return reinterpret_cast<void*>(&DsFakeEnumerate);
    if (std::strcmp(proc, "GetDeviceID") == 0)
        return reinterpret_cast<void*>(&DsFakeGetDeviceId);
    return nullptr;
}

uint32_t CDsFake::GetSystemDirectoryW(char16_t* buffer, uint32_t chars) {
    static constexpr char16_t DIR[] = u"C:\\Windows\\system32";
    const uint32_t length = uint32_t(std::char_traits<char16_t>::length(DIR));
    // The directory is 19 characters long. With room for 19 or fewer the buffer is left untouched
    // and 20 is returned, the size needed with the null; with 20 or more the text is copied and 19
    // is returned.
    if (chars <= length)
        return length + 1;
    std::copy(DIR, DIR + length + 1, buffer);
    return length;
}

uint32_t CDsFake::GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle) {
    const std::string narrow = DsFakeNarrow(path);
    Trace("GetFileVersionInfoSizeW " + narrow);
    *handle = 0;
    const std::string prefix = "C:\\Windows\\system32\\drivers\\";
    // Only files directly named in versions and asked for under the system's drivers directory are
    // found. The comparison is case-sensitive, and 0 means there is no version data.
    if (narrow.rfind(prefix, 0) != 0)
        return 0;
    auto found = versions.find(narrow.substr(prefix.size()));
    return found == versions.end() ? 0 : found->second.blockBytes;
}

bool CDsFake::GetFileVersionInfoW(const char16_t* path, uint32_t, uint32_t bytes, void* data) {
    const std::string narrow = DsFakeNarrow(path);
    const size_t slash = narrow.find_last_of('\\');
    // Just the file name is looked up here, not the directory. If the path has no backslash, npos
    // + 1 wraps to 0 and the whole text is used.
    auto found = versions.find(narrow.substr(slash + 1));
    if (found == versions.end() || bytes < 8)
        return false;
    // The block names the fake's record: a magic word and the module's index.
    const uint32_t words[2] = {DS_FAKE_VERSION_MAGIC,
                               uint32_t(std::distance(versions.begin(), found))};
    std::memcpy(data, words, sizeof(words));
    return true;
}

bool CDsFake::VerQueryValueA(const void* block, const char* subBlock, void** value,
                             uint32_t* bytes) {
    uint32_t words[2];
    // Copied out because the caller's block is raw bytes and need not be aligned for 32-bit reads.
    std::memcpy(words, block, sizeof(words));
    if (words[0] != DS_FAKE_VERSION_MAGIC || words[1] >= versions.size())
        return false;
    Version& version = std::next(versions.begin(), words[1])->second;
    const std::string query = subBlock;
    Trace("VerQueryValueA " + query);
    if (query == "\\") {
        DsFixedFileInfo info{};
        info.signature = 0xFEEF04BD;
        info.fileVersionMS = version.ms;
        info.fileVersionLS = version.ls;
        // The caller keeps a pointer after the call returns, so the answer is stored in a member
        // and not left in the local variable.
        m_fixed.push_back(info);
        *value = &m_fixed.back();
        *bytes = sizeof(DsFixedFileInfo);
        return true;
    }
    if (query == "\\VarFileInfo\\Translation") {
        if (version.translations.empty())
            return false;
        *value = version.translations.data();
        *bytes = uint32_t(version.translations.size() * sizeof(DsTranslation));
        return true;
    }
    if (query == "\\StringFileInfo\\040904b0\\CompanyName" && !version.company.empty()) {
        *value = version.company.data();
        *bytes = uint32_t(version.company.size() + 1);
        return true;
    }
    return false;
}
