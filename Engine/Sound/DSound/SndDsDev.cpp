// The DirectSound device. See Engine/Sound/DSound/SndDs.h.
//
// Where the platform would raise a structured exception inside Init or the
// listener's commit, the layer answers DSERR_PLATFORM_FAULT: Init then logs
// the fault and closes what it opened (the platform has returned, so its
// objects are whole and can be released); the commit counts its faults and
// marks the device lost from the second on.
#include "Engine/Sound/DSound/SndDs.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/Snd.h"
#include "Platform/DSound/DsPlatform.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Upper bound on the buffers one probe holds at once, so a driver that keeps accepting buffers
// still ends the loop.
constexpr uint32_t DS_PROBE_MAX = 256;
// Includes the terminator, so a stored device or vendor name has at most 47 characters.
constexpr uint32_t DS_NAME_CHARS = 48;
// Counted in UTF-16 units with the terminator, so the longest driver path accepted is 259
// characters.
constexpr uint32_t DS_PATH_CHARS = 260;
// A version block larger than this is skipped whole, not cut short.
constexpr uint32_t DS_VERSION_MAX_BYTES = 8192;
// Reserved up front to spare regrowth; the text may still grow past it.
constexpr uint32_t DS_INFO_RESERVE = 65536;
constexpr uint32_t DS_HARDWARE_LIMIT = 256;
// The default ceiling for detection. It is separate from the driving ceiling below, so a level 5
// driver is reported as 5 while level 3 records are sent to it.
constexpr uint32_t DS_MAX_EAX_LEVEL = 5;
constexpr uint32_t DS_EAX_DRIVEN_MAX = 3;

// Volume control is asked for on every device sound because StartSound sets the volume each time.
// Global focus keeps sounds audible while another application has the focus.
constexpr uint32_t DS_FLAGS_BASE = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
constexpr uint32_t DS_FLAGS_3D = DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
// The probe descriptions demand hardware placement, so creation fails once the hardware voices run
// out; that failure is what ProbeVoices counts up to. 3-D and pan control are kept in separate
// masks because DirectSound does not allow both on one buffer.
constexpr uint32_t DS_PROBE_3D = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME |
                                 DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D;
constexpr uint32_t DS_PROBE_2D = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME |
                                 DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCHARDWARE | DSBCAPS_CTRLPAN;
// Any one of these makes StartSound play the buffer looping. Streaming belongs here because a
// streamed buffer is a ring that must keep running while it is refilled.
constexpr uint32_t DS_LOOP_FLAGS = SND_FLAG_LOOPING | SND_FLAG_REPEAT | SND_FLAG_STREAMING;
// In hexadecimal 1033 is 0409 and the code page 1200 is 04b0; together they spell the 040904b0
// block that DescribeDevice reads the company name from.
constexpr uint16_t DS_LANGUAGE_US = 1033;
constexpr uint16_t DS_CODE_PAGE_UNICODE = 1200;

// The 3-D algorithm of hardware buffers and of software ones from quality
// row 3 up, passed as stored.
constexpr GUID DS_ALGORITHM_C0 = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};
static_assert(sizeof(DS_ALGORITHM_C0) == 16, "the algorithm id is 16 bytes");

// Indexed by the EAX level, 0 to 5, so an entry's place matters. FindEaxLevel does not return 1,
// but its slot must stay for the later ones to line up.
const char* const EAX_LEVEL_TEXT[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// The platform state sits at file scope and serves the one device object. Init fills these
// pointers and CloseAll nulls them, so a null pointer means the step was not reached, failed, or
// has been undone.
DsModule* s_library;
IDirectSound8* s_device;
IDirectSoundBuffer* s_primary;
IDirectSound3DListener* s_listener;
// This buffer and the property set below are two interfaces of one buffer, each with its own
// reference. After CreateEaxBuffer both are set or both are null, and they are released together.
IDirectSoundBuffer8* s_eaxBuffer;
IKsPropertySet* s_propertySet;
// Settled by CreatePrimary and then used by the probes, CreateSound and HardwareCopy, so a runtime
// that took only the short record gets the same one afterwards.
uint32_t s_descSize = DSBUFFERDESC_SIZE;
uint32_t s_hardwareCount;
// Sticky: a successful Init does not clear it, so a caller that reopens the device must also call
// ClearDeviceLost.
uint32_t s_lost;
// The level detected, which GetEaxLevel reports. It stays even when driving EAX is given up later.
uint32_t s_eaxFound;
// The level whose records are sent: 0, 2 or 3. Zero turns SetEnvironment and SetSoundEnvironment
// into no-ops.
uint32_t s_eaxUsed;
uint32_t s_channels2d;
uint32_t s_channels3d;
uint32_t s_speakerMode;
char s_deviceName[DS_NAME_CHARS] = "Unknown Device";
char s_vendorName[DS_NAME_CHARS] = "Unknown Vendor";
// Counts commit faults since the last successful Init. A good commit in between does not reset it,
// so the two faults need not follow each other.
uint32_t s_listenerFailures;
bool s_infoWritten;
// Counts enumerated devices that have an identifier; the entry DirectSound lists with a null GUID
// for the primary driver is left out.
uint32_t s_deviceCount;
bool s_faulted;  // a platform fault during Init
SndDsReportProc s_report;

// A handle is the interface pointer itself under another type. There is no table behind it, so a
// handle is valid exactly as long as its reference is held.
IDirectSoundBuffer8* Buffer(HSndDeviceSound sound) {
    return reinterpret_cast<IDirectSoundBuffer8*>(sound);
}
HSndDeviceSound Handle(IDirectSoundBuffer8* buffer) {
    return reinterpret_cast<HSndDeviceSound>(buffer);
}

// Nulling the pointer makes a second call harmless, which lets CloseAll run after a partly done
// Init or twice in a row.
template <typename T>
void ReleaseInto(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Notes a platform fault of an Init step; true when the step failed.
bool Failed(DsResult result) {
    // The flag is set here and cleared just at the start of Init. A caller may therefore ignore
    // the return value, run several optional steps, and test s_faulted once after them.
    if (result == DSERR_PLATFORM_FAULT)
        s_faulted = true;
    return DsFailed(result);
}

void NoteNoDriver(DsResult result) {
    if (result == DSERR_NODRIVER)
        s_lost = 1;
}

// Mono 16-bit PCM for the probes and the EAX buffer. The derived fields must agree: 1 channel of
// 16 bits is a block of 2 bytes, and 44100 blocks a second make 88200 bytes.
DsWaveFormat ProbeFormat() {
    DsWaveFormat format{};
    format.formatTag = DS_WAVE_FORMAT_PCM;
    format.channels = 1;
    format.samplesPerSec = 44100;
    format.avgBytesPerSec = 88200;
    format.blockAlign = 2;
    format.bitsPerSample = 16;
    return format;
}

// The interface of a new buffer that the device keeps: IDirectSoundBuffer8,
// the first interface released. Null when the query fails.
IDirectSoundBuffer8* TakeBuffer8(IDirectSoundBuffer* buffer, DsResult* result) {
    // A successful query adds a reference, so releasing the first interface leaves one, owned by
    // the caller. After a failed query the same release destroys the buffer. Either way the caller
    // must not touch the interface it passed in.
    void* out = nullptr;
    *result = buffer->QueryInterface(IID_IDirectSoundBuffer8, &out);
    buffer->Release();
    return DsFailed(*result) ? nullptr : static_cast<IDirectSoundBuffer8*>(out);
}

// The primary buffer of these flags by the descriptor-size rule: 36 bytes,
// else 20; the size that worked is kept for every later description.
IDirectSoundBuffer* CreatePrimary(uint32_t flags) {
    // The longer record goes first because it has room for the 3-D algorithm, which the 20-byte
    // one lacks.
    for (uint32_t size : {DSBUFFERDESC_SIZE, DSBUFFERDESC1_SIZE}) {
        DsBufferDesc desc{};
        desc.size = size;
        desc.flags = flags;
        IDirectSoundBuffer* primary = nullptr;
        if (!Failed(s_device->CreateSoundBuffer(&desc, &primary, nullptr))) {
            s_descSize = size;
            return primary;
        }
        // A refusal is worth a second try with the shorter record, but a platform fault ends Init,
        // so no further call is made.
        if (s_faulted)
            return nullptr;
    }
    return nullptr;
}

// How many buffers of the kind the hardware makes at once (at most 256).
uint32_t ProbeVoices(bool check3D, bool check2D) {
    // One kind must be asked for; if both were, the 3-D description would win.
    ASSERT_TEXT(check3D || check2D, "check3D || check2D");
    const DsWaveFormat format = ProbeFormat();
    DsBufferDesc desc{};
    desc.size = s_descSize;
    desc.flags = check3D ? DS_PROBE_3D : DS_PROBE_2D;
    // 16 bytes are 8 samples of this format: the probe needs a voice, not sound.
    desc.bufferBytes = 16;
    desc.format = &format;
    // The buffers must stay alive while counting. Releasing each one at once would give its voice
    // back, and the loop would run to the cap instead of finding the limit.
    std::vector<IDirectSoundBuffer*> held;
    while (held.size() < DS_PROBE_MAX) {
        IDirectSoundBuffer* buffer = nullptr;
        if (Failed(s_device->CreateSoundBuffer(&desc, &buffer, nullptr)))
            break;
        held.push_back(buffer);
    }
    // Gives every voice back before the next probe and before real sounds need them.
    for (IDirectSoundBuffer* buffer : held)
        buffer->Release();
    return uint32_t(held.size());
}

// The small hardware 3-D buffer that reaches the driver's property sets.
void CreateEaxBuffer() {
    const DsWaveFormat format = ProbeFormat();
    DsBufferDesc desc{};
    desc.size = DSBUFFERDESC_SIZE;
    desc.flags = DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D;
    desc.bufferBytes = 16;
    desc.format = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (Failed(s_device->CreateSoundBuffer(&desc, &buffer, nullptr)))
        return;
    DsResult result;
    s_eaxBuffer = TakeBuffer8(buffer, &result);
    // Called for its side effect, to note a fault in the query; the null test below handles the
    // failure itself.
    Failed(result);
    if (!s_eaxBuffer)
        return;
    void* set = nullptr;
    if (Failed(s_eaxBuffer->QueryInterface(IID_IKsPropertySet, &set))) {
        // Without the property set the buffer would hold a hardware voice for nothing.
        ReleaseInto(s_eaxBuffer);
        return;
    }
    s_propertySet = static_cast<IKsPropertySet*>(set);
}

// Both reading and writing must be supported. A driver that answers with the get bit alone leaves
// the masked value unequal to the pair, and the property counts as missing.
bool Supports(const GUID& set, uint32_t id) {
    uint32_t support = 0;
    if (Failed(s_propertySet->QuerySupported(set, id, &support)))
        return false;
    return (support & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) ==
           (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
}

// Levels 4 and 5 share this shape: the context, four effect slots and the source, six queries that
// must all succeed. The first miss ends the check.
bool SupportsContext(const GUID& context, const GUID (&slots)[4], const GUID& source) {
    if (!Supports(context, EAX_ALL_PARAMETERS))
        return false;
    for (const GUID& slot : slots)
        if (!Supports(slot, EAX_FXSLOT_ALL_PARAMETERS))
            return false;
    return Supports(source, EAX_ALL_PARAMETERS);
}

// Tries the levels from the top down and returns the first that the driver supports and maxLevel
// allows. With a driver good for 4 and a maxLevel of 3, the level 4 queries succeed but are passed
// over, and the level 3 sets decide. A maxLevel of 0 or 1 gives 0.
uint32_t FindEaxLevel(uint32_t maxLevel) {
    if (!s_device || !s_propertySet)
        return 0;
    if (SupportsContext(EAXPROPERTYID_EAX50_Context, EAXPROPERTYID_EAX50_FXSlot,
                        EAXPROPERTYID_EAX50_Source) &&
        maxLevel > 4)
        return 5;
    if (SupportsContext(EAXPROPERTYID_EAX40_Context, EAXPROPERTYID_EAX40_FXSlot,
                        EAXPROPERTYID_EAX40_Source) &&
        maxLevel > 3)
        return 4;
    if (Supports(DSPROPSETID_EAX30_ListenerProperties, EAX_ALL_PARAMETERS) &&
        Supports(DSPROPSETID_EAX30_BufferProperties, EAX_ALL_PARAMETERS) && maxLevel > 2)
        return 3;
    if (Supports(DSPROPSETID_EAX20_ListenerProperties, EAX_ALL_PARAMETERS) &&
        Supports(DSPROPSETID_EAX20_BufferProperties, EAX_ALL_PARAMETERS) && maxLevel > 1)
        return 2;
    return 0;
}

// Cuts to what fits and writes the terminator itself, so text need not be terminated within
// length. A 60-character name is stored as its first 47 characters.
void CopyName(char (&name)[DS_NAME_CHARS], const char* text, size_t length) {
    const size_t count = std::min<size_t>(length, DS_NAME_CHARS - 1);
    std::memcpy(name, text, count);
    name[count] = 0;
}

// Carries the text and the optional GetDeviceID entry point through the enumeration's untyped
// context pointer.
struct DsEnumContext {
    std::string* info;
    PFN_GetDeviceID getDeviceId;
};

// Each call formats through one 1024-byte buffer before the result is appended, so that size
// bounds what a single call can add.
void AppendFormat(std::string* text, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    StrPrintfV(line, sizeof(line), format, args);
    va_end(args);
    *text += line;
}

// One enumerated device: the default playback device's driver file and its
// version block go into the description.
bool DescribeDevice(const GUID* guid, const char* description, const char* module, void* context) {
    auto* enumContext = static_cast<DsEnumContext*>(context);
    // Every exit of this callback returns true, which keeps the enumeration going. Devices after
    // the default one must still be visited, or the device count would be short.
    if (!guid || !description || !module)
        return true;
    // Counted before the default-device test, so the other devices are included.
    ++s_deviceCount;
    GUID defaultId{};
    // Without GetDeviceID no device can be matched to the default, so the names stay unknown and
    // just the count is gathered.
    if (!enumContext->getDeviceId ||
        DsFailed(enumContext->getDeviceId(&DSDEVID_DefaultPlayback, &defaultId)) ||
        !DsGuidEqual(defaultId, *guid))
        return true;
    char16_t path[DS_PATH_CHARS];
    // On success the result is the length without the terminator. A result of 260 or more is the
    // size that would have been needed, and then path holds nothing usable.
    const uint32_t dirChars = DsGetSystemDirectoryW(path, DS_PATH_CHARS);
    if (dirChars == 0 || dirChars >= DS_PATH_CHARS)
        return true;
    std::u16string file(path, dirChars);
    file += u"\\drivers\\";
    // Widened byte by byte through unsigned char, so that a byte such as 0xE9 becomes 0x00E9 and
    // is not sign-extended to 0xFFE9.
    for (const char* c = module; *c; ++c)
        file += char16_t(static_cast<unsigned char>(*c));
    if (file.size() >= DS_PATH_CHARS)
        return true;
    uint32_t handle = 0;
    const uint32_t blockBytes = DsGetFileVersionInfoSizeW(file.c_str(), &handle);
    if (blockBytes == 0 || blockBytes > DS_VERSION_MAX_BYTES)
        return true;
    std::vector<uint8_t> block(blockBytes);
    if (!DsGetFileVersionInfoW(file.c_str(), handle, blockBytes, block.data()))
        return true;
    void* value = nullptr;
    uint32_t bytes = 0;
    // The value returned points into block, so it is usable just while block lives. Its length is
    // checked before a whole record is copied out of it.
    if (!DsVerQueryValueA(block.data(), "\\", &value, &bytes) || !value ||
        bytes < sizeof(DsFixedFileInfo))
        return true;
    DsFixedFileInfo fixed;
    std::memcpy(&fixed, value, sizeof(fixed));
    AppendFormat(enumContext->info,
                 "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion "
                 "(LS) = 0x%08x\r\n",
                 description, module, fixed.fileVersionMS, fixed.fileVersionLS);
    // Stored as soon as the fixed version record is read. If a later step finds no company name,
    // the device name is kept and the vendor stays unknown.
    CopyName(s_deviceName, description, std::strlen(description));
    if (!DsVerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &bytes) || !value)
        return true;
    bool english = false;
    // Walks the whole entries of the translation table; a partial entry at the end is not read.
    for (uint32_t i = 0; i + 1 <= bytes / sizeof(DsTranslation); ++i) {
        DsTranslation entry;
        std::memcpy(&entry, static_cast<const uint8_t*>(value) + i * sizeof(entry), sizeof(entry));
        // Accumulates, so a match anywhere in the table counts, whatever its position.
        english |= entry.language == DS_LANGUAGE_US && entry.codePage == DS_CODE_PAGE_UNICODE;
    }
    if (!english)
        return true;
    if (!DsVerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\CompanyName", &value,
                          &bytes) ||
        !value || bytes == 0)
        return true;
    // The platform's text need not end inside the length it reports.
    const auto* company = static_cast<const char*>(value);
    const std::string text(company, strnlen(company, bytes));
    AppendFormat(enumContext->info, "Company      = %s\r\n", text.c_str());
    CopyName(s_vendorName, text.c_str(), text.size());
    return true;
}

void WriteDriverDescription() {
    if (s_infoWritten)
        return;
    // Set before the work begins, so a fault during the enumeration does not make the next Init
    // repeat it. Later Inits keep the names found the first time.
    s_infoWritten = true;
    // Puts the defaults back for a run allowed again by SndDsSetReportProc; otherwise an earlier
    // device's name could survive. Both texts are 14 characters long.
    CopyName(s_deviceName, "Unknown Device", 14);
    CopyName(s_vendorName, "Unknown Vendor", 14);
    std::string info;
    info.reserve(DS_INFO_RESERVE);
    auto enumerate = reinterpret_cast<PFN_DirectSoundEnumerateA>(
        DsGetProcAddress(s_library, "DirectSoundEnumerateA"));
    DsEnumContext context{
        &info, reinterpret_cast<PFN_GetDeviceID>(DsGetProcAddress(s_library, "GetDeviceID"))};
    // A library without the enumeration entry point still yields a section, with the channel
    // counts, the EAX level and a device count of 0.
    if (enumerate)
        Failed(enumerate(DescribeDevice, &context));
    // These values come from ProbeVoices and FindEaxLevel, so the description has to be written
    // after both.
    AppendFormat(&info,
                 "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = "
                 "%i\r\n",
                 s_channels3d, s_channels2d, EAX_LEVEL_TEXT[std::min(s_eaxFound, 5u)],
                 s_deviceCount);
    (s_report ? s_report : ErrDumpAddSection)("DirectSound Device Info", info.c_str());
}

// Closes everything Init opened, in the order Shutdown uses.
void CloseAll() {
    // Buffers and interfaces go before the device, and the library last, because the code behind
    // every Release lives in it. Found values such as the channel counts and names are left
    // readable.
    ReleaseInto(s_eaxBuffer);
    ReleaseInto(s_propertySet);
    ReleaseInto(s_listener);
    ReleaseInto(s_primary);
    ReleaseInto(s_device);
    DsFreeLibrary(s_library);
    s_library = nullptr;
}

// The class members hold nothing but settings. They survive Shutdown, so values set before Init or
// between two Inits apply to the next opening.
class CDsDevice final : public CSoundDevice {
public:
    // Each added reference needs its own ReleaseSound; the hardware count is touched when the last
    // one goes.
    void AddRefSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "dsb");
        Buffer(sound)->AddRef();
    }

    // Turns sound flags into a buffer description, creates the buffer, and fills it when data is
    // given. Returns null on failure; otherwise the caller owns one reference, to be dropped
    // through ReleaseSound so that the hardware count stays right.
    HSndDeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                const void* data) override {
        // Guards the cast of format below. It compares sizes alone, so a change to the fields of
        // either record must be made in both.
        static_assert(sizeof(SndWaveFormat) == sizeof(DsWaveFormat), "one wave-format record");
        DsBufferDesc desc{};
        desc.size = s_descSize;
        desc.flags = DS_FLAGS_BASE;
        desc.bufferBytes = bytes;
        desc.format = reinterpret_cast<const DsWaveFormat*>(format);
        // Just a streaming sound in voice mode 0 is created in hardware. Other sounds start in
        // software and may get a hardware voice through DuplicateSound.
        bool hardware = false;
        if (flags & SND_FLAG_STREAMING) {
            desc.flags |= DSBCAPS_GETCURRENTPOSITION2;
            hardware = SndGetVoiceMode() == 0;
        }
        desc.flags |= hardware ? DSBCAPS_LOCHARDWARE : DSBCAPS_LOCSOFTWARE;
        if (flags & SND_FLAG_FREQUENCY)
            desc.flags |= DSBCAPS_CTRLFREQUENCY;
        // 3-D wins over pan because a buffer cannot have both. Without a listener a 3-D sound
        // becomes a plain one, and its pan flag is then honoured.
        if ((flags & SND_FLAG_3D) && s_listener) {
            desc.flags |= DS_FLAGS_3D;
            // A software buffer at quality 2 gets no virtualization; at quality 3, or in hardware
            // at any quality, it gets the stored algorithm.
            desc.algorithm3d =
                !hardware && SndGetQuality() <= 2 ? DS3DALG_NO_VIRTUALIZATION : DS_ALGORITHM_C0;
        } else if (flags & SND_FLAG_PAN) {
            desc.flags |= DSBCAPS_CTRLPAN;
        }
        IDirectSoundBuffer* first = nullptr;
        // A closed device is treated as a missing driver, so creating a sound before Init also
        // marks the device lost.
        DsResult result =
            s_device ? s_device->CreateSoundBuffer(&desc, &first, nullptr) : DSERR_NODRIVER;
        IDirectSoundBuffer8* buffer = nullptr;
        if (!DsFailed(result))
            buffer = TakeBuffer8(first, &result);
        if (!buffer) {
            LogMsg(LOG_ERROR, "DsDevice::CreateSound() failed %#x", uint32_t(result));
            NoteNoDriver(result);
            return nullptr;
        }
        // Counted before the lock, because the failure path below goes through ReleaseSound, which
        // takes the count down again.
        if (hardware)
            ++s_hardwareCount;
        if (data) {
            void* part1 = nullptr;
            uint32_t bytes1 = 0;
            // Locking from offset 0 for the buffer's full length cannot wrap, so no second part is
            // requested.
            result = buffer->Lock(0, bytes, &part1, &bytes1, nullptr, nullptr, 0);
            if (DsFailed(result)) {
                LogMsg(LOG_ERROR, "DsDev::CreateSound() lock failed %#x", uint32_t(result));
                ReleaseSound(Handle(buffer));
                return nullptr;
            }
            std::memcpy(part1, data, std::min(bytes, bytes1));
            // A failed unlock is logged but the sound is still handed out.
            result = buffer->Unlock(part1, bytes1, nullptr, 0);
            if (DsFailed(result))
                LogMsg(LOG_DEBUG, "DsDev::CreateSound() unlock failed %#x", uint32_t(result));
        }
        return Handle(buffer);
    }

    // Sounds still held by callers are not released here; their references remain the callers'
    // own.
    void Shutdown() override {
        CloseAll();
    }

    // Tries a hardware copy first and then a platform duplicate. Null means neither was allowed or
    // possible.
    HSndDeviceSound DuplicateSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "old_dsb");
        IDirectSoundBuffer8* source = Buffer(sound);
        DsBufferCaps caps{};
        caps.size = sizeof(caps);
        if (DsFailed(source->GetCaps(&caps)))
            return nullptr;
        const uint32_t voiceMode = SndGetVoiceMode();
        // Mode 2 rules hardware out, mode 1 keeps it for 3-D sounds, and mode 0 tries it for all.
        // The live count must also be under the limit: with a limit of 16 and 16 live, the copy is
        // not attempted.
        const bool tryHardware = voiceMode != 2 &&
                                 !(voiceMode == 1 && !(caps.flags & DSBCAPS_CTRL3D)) &&
                                 s_hardwareCount < m_maxHardware;
        if (tryHardware)
            if (IDirectSoundBuffer8* copy = HardwareCopy(source, caps))
                return Handle(copy);
        // Mode 0 has no fallback: when no hardware copy can be made, the sound is not duplicated
        // at all.
        if (voiceMode == 0 || !s_device)
            return nullptr;
        IDirectSoundBuffer* duplicate = nullptr;
        // A platform duplicate shares the source's sample memory, unlike HardwareCopy, which
        // copies the samples. Writing to one would change what the other plays.
        DsResult result = s_device->DuplicateSoundBuffer(source, &duplicate);
        NoteNoDriver(result);
        if (DsFailed(result))
            return nullptr;
        IDirectSoundBuffer8* buffer = TakeBuffer8(duplicate, &result);
        NoteNoDriver(result);
        // When the query failed, buffer is null and so is the handle returned.
        return Handle(buffer);
    }

    bool IsDeviceLost() override {
        return s_lost != 0;
    }
    uint32_t GetHardwareSoundCount() override {
        return s_hardwareCount;
    }
    const char* GetDeviceName() override {
        return s_deviceName;
    }
    // Reports what was detected, which may be higher than the level being driven.
    uint32_t GetEaxLevel() override {
        return s_eaxFound;
    }
    uint32_t Get2dChannelCount() override {
        return s_channels2d;
    }
    uint32_t Get3dChannelCount() override {
        return s_channels3d;
    }
    bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) override {
        ASSERT_TEXT(sound, "dsb");
        return !DsFailed(Buffer(sound)->GetCurrentPosition(position, nullptr));
    }
    uint32_t GetSpeakerMode() override {
        return s_speakerMode;
    }
    const char* GetVendorName() override {
        return s_vendorName;
    }

    // The counters and the fault flag are cleared first, because OpenSteps and its helpers add to
    // them. An ordinary failure is logged where it happens; a fault is logged here, once,
    // whichever step it came from.
    bool Init() override {
        s_deviceCount = 0;
        s_hardwareCount = 0;
        s_faulted = false;
        if (OpenSteps())
            return true;
        if (s_faulted)
            LogMsg(LOG_ERROR, "DirectSound initialization exception caught");
        CloseAll();
        return false;
    }

    bool LockSound(HSndDeviceSound sound, uint32_t offset, uint32_t bytes, void** part1,
                   uint32_t* bytes1, void** part2, uint32_t* bytes2) override {
        ASSERT_TEXT(sound, "dsb");
        IDirectSoundBuffer8* buffer = Buffer(sound);
        DsResult result = buffer->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
        // A lost buffer is restored and locked once more; a second failure goes to the caller.
        // Restoring brings back the memory but not the samples, so the old content cannot be
        // relied on.
        if (result == DSERR_BUFFERLOST) {
            buffer->Restore();
            result = buffer->Lock(offset, bytes, part1, bytes1, part2, bytes2, 0);
        }
        return !DsFailed(result);
    }

    // Applies the settings before Play, so the sound does not begin with those of an earlier use.
    // Pan, frequency and 3-D calls are made just for flags the sound carries, since the buffer
    // needs the matching control from its creation.
    void StartSound(const SndInfo* info, const SndWaveFormat* format,
                    HSndDeviceSound sound) override {
        SetSoundVolume(sound, info->volume);
        ASSERT_TEXT(sound, "dsb");
        IDirectSoundBuffer8* buffer = Buffer(sound);
        // Scales pan to DirectSound's hundredths of a decibel: 0.25 becomes 2500 and -0.5 becomes
        // -5000.
        if (info->flags & SND_FLAG_PAN)
            buffer->SetPan(int32_t(info->pan * 10000.0f));
        // The frequency in info is a ratio to the format's rate: 22050 at 1.5 plays at 33075.
        if (info->flags & SND_FLAG_FREQUENCY)
            buffer->SetFrequency(uint32_t(float(format->samplesPerSec) * info->frequency));
        IDirectSound3DBuffer* buffer3d = nullptr;
        // On a lost device the 3-D part is skipped, but Play is still tried.
        if (!s_lost && (info->flags & SND_FLAG_3D) && s_listener) {
            void* out = nullptr;
            if (!DsFailed(buffer->QueryInterface(IID_IDirectSound3DBuffer, &out)))
                buffer3d = static_cast<IDirectSound3DBuffer*>(out);
        }
        if (buffer3d) {
            // With the default distance of 600 and scales of 0.15 and 15, the sound is at full
            // volume up to 90 units and reaches its maximum distance at 9000.
            const float distance = info->flags & SND_FLAG_DISTANCE ? info->distance : m_default;
            // Deferred, like the other 3-D settings here: they take effect together when
            // UpdateListener next commits.
            buffer3d->SetMinDistance(distance * m_minScale, DS3D_DEFERRED);
            buffer3d->SetMaxDistance(distance * m_maxScale, DS3D_DEFERRED);
            buffer3d->SetPosition(info->position.x, info->position.y, info->position.z,
                                  DS3D_DEFERRED);
        }
        const DsResult result =
            buffer->Play(0, 0, info->flags & DS_LOOP_FLAGS ? DSBPLAY_LOOPING : 0);
        NoteNoDriver(result);
        // Drops the reference the query added; the sound's own reference is untouched.
        if (buffer3d)
            buffer3d->Release();
    }

    bool IsSoundPlaying(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "dsb");
        uint32_t status = 0;
        const DsResult result = Buffer(sound)->GetStatus(&status);
        NoteNoDriver(result);
        // A failed status query counts as not playing.
        return !DsFailed(result) && (status & DSBSTATUS_PLAYING);
    }

    void ReleaseSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "dsb");
        IDirectSoundBuffer8* buffer = Buffer(sound);
        DsBufferCaps caps{};
        caps.size = sizeof(caps);
        // The caps must be read before the release, since the buffer may be gone after it. If they
        // cannot be read the count is left alone.
        const bool known = !DsFailed(buffer->GetCaps(&caps));
        if (buffer->Release() == 0 && known && (caps.flags & DSBCAPS_LOCHARDWARE) &&
            s_hardwareCount > 0)
            --s_hardwareCount;
    }

    // Read during Init, both for detection and for the driven level, so a change while the device
    // is open waits for the next Init.
    void SetMaxEaxLevel(uint32_t level) override {
        m_maxEax = level;
    }
    // Checked at each DuplicateSound. Lowering it stops new hardware copies but leaves the
    // existing ones playing.
    void SetMaxHardwareSounds(uint32_t count) override {
        m_maxHardware = count;
    }
    void SetForceStereo(uint32_t on) override {
        m_forceStereo = on;
    }
    void SetDistanceParams(float rolloff, float minScale, float maxScale,
                           float defaultDistance) override {
        // The scales and the default distance are used when a sound starts, so sounds already
        // playing keep theirs. The rolloff belongs to the listener and reaches every 3-D sound at
        // the next commit; without a listener it is kept for OpenSteps to apply.
        m_rolloff = rolloff;
        m_minScale = minScale;
        m_maxScale = maxScale;
        m_default = defaultDistance;
        if (s_listener)
            s_listener->SetRolloffFactor(rolloff, DS3D_DEFERRED);
    }
    void ClearDeviceLost() override {
        s_lost = 0;
    }
    void StopLooping(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "dsb");
        // Playing again without the looping flag lets a looping buffer run on to its end and stop
        // there, instead of cutting it off.
        Buffer(sound)->Play(0, 0, 0);
    }
    void Update() override {}
    void SetSoundFrequency(HSndDeviceSound sound, uint32_t samplesPerSec) override {
        ASSERT_TEXT(sound, "dsb");
        Buffer(sound)->SetFrequency(samplesPerSec);
    }

    // Besides moving the listener, this is the one place that commits deferred settings. The
    // positions, distances and rolloff set elsewhere stay pending until it is called.
    void UpdateListener(const Coord3f* position, const Coord3f* direction) override {
        if (!s_listener)
            return;
        s_listener->SetPosition(position->x, position->y, position->z, DS3D_DEFERRED);
        s_listener->SetOrientation(direction->x, direction->y, direction->z, 0, 0, -1,
                                   DS3D_DEFERRED);
        // Any result but a platform fault counts as done; ordinary errors are neither logged nor
        // counted.
        if (s_listener->CommitDeferredSettings() != DSERR_PLATFORM_FAULT)
            return;
        LogMsg(LOG_ERROR, "DirectSound initialization exception caught");
        // The first fault is just logged; the second and later ones also mark the device lost.
        if (++s_listenerFailures >= 2) {
            s_lost = 1;
            LogMsg(LOG_ERROR,
                   "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
        }
    }

    // Fills the listener record of the driven level and sends it whole, in one property call. The
    // level 3 record also takes the low-frequency, pan, echo and modulation values, which level 2
    // has no fields for.
    void SetEnvironment(const SndEnvironment* environment) override {
        if (!s_listener || !s_propertySet)
            return;
        DsResult result = DS_OK;
        if (s_eaxUsed == 2) {
            DsEax2Listener record{};
            record.room = environment->roomEffect;
            record.roomHF = environment->roomEffectHF;
            record.roomRolloffFactor = environment->roomRolloffFactor;
            record.decayTime = environment->decayTime;
            record.decayHFRatio = environment->decayHFRatio;
            record.reflections = environment->reflections;
            record.reflectionsDelay = environment->reflectionsDelay;
            record.reverb = environment->reverb;
            record.reverbDelay = environment->reverbDelay;
            record.environment = 0;
            record.environmentSize = 7.5f;
            record.environmentDiffusion = environment->environmentDiffusion;
            record.airAbsorptionHF = environment->airAbsorptionHF;
            record.flags = 0x20;
            // The listener's reverb is set through the property set of the small EAX buffer, which
            // is why that buffer is kept for as long as EAX is driven.
            result = s_propertySet->Set(DSPROPSETID_EAX20_ListenerProperties, EAX_ALL_PARAMETERS,
                                        nullptr, 0, &record, sizeof(record));
        } else if (s_eaxUsed == 3) {
            DsEax3Listener record{};
            record.environment = 0;
            record.environmentSize = 7.5f;
            record.environmentDiffusion = environment->environmentDiffusion;
            record.room = environment->roomEffect;
            record.roomHF = environment->roomEffectHF;
            record.roomLF = environment->roomEffectLF;
            record.decayTime = environment->decayTime;
            record.decayHFRatio = environment->decayHFRatio;
            record.decayLFRatio = environment->decayLFRatio;
            record.reflections = environment->reflections;
            record.reflectionsDelay = environment->reflectionsDelay;
            std::copy(environment->reflectionsPan, environment->reflectionsPan + 3,
                      record.reflectionsPan);
            record.reverb = environment->reverb;
            record.reverbDelay = environment->reverbDelay;
            std::copy(environment->reverbPan, environment->reverbPan + 3, record.reverbPan);
            record.echoTime = environment->echoTime;
            record.echoDepth = environment->echoDepth;
            record.modulationTime = environment->modulationTime;
            record.modulationDepth = environment->modulationDepth;
            record.airAbsorptionHF = environment->airAbsorptionHF;
            record.hfReference = 5000.0f;
            record.lfReference = 250.0f;
            record.roomRolloffFactor = environment->roomRolloffFactor;
            record.flags = 0x20;
            result = s_propertySet->Set(DSPROPSETID_EAX30_ListenerProperties, EAX_ALL_PARAMETERS,
                                        nullptr, 0, &record, sizeof(record));
        } else {
            return;
        }
        // One refused record ends EAX until the next Init. With the driven level at 0,
        // SetSoundEnvironment stops as well, while GetEaxLevel goes on reporting the level found.
        if (DsFailed(result)) {
            ReleaseInto(s_propertySet);
            ReleaseInto(s_eaxBuffer);
            s_eaxUsed = 0;
        }
    }

    void SetSoundPan(HSndDeviceSound sound, float pan) override {
        ASSERT_TEXT(sound, "dsb");
        Buffer(sound)->SetPan(int32_t(pan * 10000.0f));
    }

    void SetSound3dPosition(HSndDeviceSound sound, const Coord3f* position) override {
        if (!s_listener)
            return;
        ASSERT_TEXT(sound, "dsb");
        void* out = nullptr;
        // The query fails for a buffer made without 3-D control, and such a sound is left as it
        // is.
        if (DsFailed(Buffer(sound)->QueryInterface(IID_IDirectSound3DBuffer, &out)))
            return;
        auto* buffer3d = static_cast<IDirectSound3DBuffer*>(out);
        // Held back until UpdateListener commits, so sounds and listener move in the same step.
        buffer3d->SetPosition(position->x, position->y, position->z, DS3D_DEFERRED);
        buffer3d->Release();
    }

    void SetSoundEnvironment(HSndDeviceSound sound,
                             const SndSoundEnvironment* environment) override {
        if (s_eaxUsed == 0)
            return;
        ASSERT_TEXT(sound, "dsb");
        IDirectSoundBuffer8* buffer = Buffer(sound);
        DsBufferCaps caps{};
        caps.size = sizeof(caps);
        // Sounds that are not both 3-D and in hardware are passed over silently, so a software
        // duplicate gets no occlusion or obstruction from here.
        if (DsFailed(buffer->GetCaps(&caps)) || !(caps.flags & DSBCAPS_CTRL3D) ||
            !(caps.flags & DSBCAPS_LOCHARDWARE))
            return;
        void* out = nullptr;
        if (DsFailed(buffer->QueryInterface(IID_IKsPropertySet, &out)))
            return;
        auto* set = static_cast<IKsPropertySet*>(out);
        // The two records differ in more than layout: level 2 takes the caller's room rolloff,
        // while level 3 writes 0 there and adds the exclusion values. The result of Set is not
        // looked at, so one refused sound does not end EAX as a refused listener record does.
        if (s_eaxUsed == 2) {
            DsEax2Buffer record{};
            record.direct = environment->direct;
            record.directHF = environment->directHF;
            record.room = environment->room;
            record.roomHF = environment->roomHF;
            record.roomRolloffFactor = environment->roomRolloffFactor;
            record.obstruction = environment->obstruction;
            record.obstructionLFRatio = environment->obstructionLFRatio;
            record.occlusion = environment->occlusion;
            record.occlusionLFRatio = environment->occlusionLFRatio;
            record.occlusionRoomRatio = 0.5f;
            record.outsideVolumeHF = 0;
            record.airAbsorptionFactor = 0;
            record.flags = 7;
            set->Set(DSPROPSETID_EAX20_BufferProperties, EAX_ALL_PARAMETERS, nullptr, 0, &record,
                     sizeof(record));
        } else if (s_eaxUsed == 3) {
            DsEax3Buffer record{};
            record.direct = environment->direct;
            record.directHF = environment->directHF;
            record.room = environment->room;
            record.roomHF = environment->roomHF;
            record.obstruction = environment->obstruction;
            record.obstructionLFRatio = environment->obstructionLFRatio;
            record.occlusion = environment->occlusion;
            record.occlusionLFRatio = environment->occlusionLFRatio;
            record.occlusionRoomRatio = 1.5f;
            record.occlusionDirectRatio = 1.0f;
            record.exclusion = environment->exclusion;
            record.exclusionLFRatio = environment->exclusionLFRatio;
            record.outsideVolumeHF = 0;
            record.dopplerFactor = 1.0f;
            record.rolloffFactor = 0;
            record.roomRolloffFactor = 0;
            record.airAbsorptionFactor = 0;
            record.flags = 7;
            set->Set(DSPROPSETID_EAX30_BufferProperties, EAX_ALL_PARAMETERS, nullptr, 0, &record,
                     sizeof(record));
        }
        set->Release();
    }

    void SetSoundVolume(HSndDeviceSound sound, int32_t volume) override {
        ASSERT_TEXT(sound, "dsb");
        ASSERT_TEXT(volume <= DSBVOLUME_MAX, "volume <= DSBVOLUME_MAX");
        // Volume is in hundredths of a decibel, from -10000 for silence to 0 for full. Lower
        // values are raised to the minimum, so -12000 is sent as -10000; values above 0 are the
        // caller's error.
        Buffer(sound)->SetVolume(std::max(volume, DSBVOLUME_MIN));
    }

    void UnlockSound(HSndDeviceSound sound, void* part1, uint32_t bytes1, void* part2,
                     uint32_t bytes2, uint32_t) override {
        ASSERT_TEXT(sound, "dsb");
        // The pointers and sizes must be those LockSound gave out, with the sizes covering what
        // was written.
        Buffer(sound)->Unlock(part1, bytes1, part2, bytes2);
    }

private:
    // Init's steps after the window: false when one fails (s_faulted tells
    // whether the platform faulted).
    bool OpenSteps() {
        // Opens the platform in order of dependence: library, device, cooperative level, primary
        // buffer, listener, probes, EAX. It may return with any part open, because Init closes
        // everything on false.
        s_library = DsLoadLibrary("dsound.dll");
        auto create = reinterpret_cast<PFN_DirectSoundCreate8>(
            DsGetProcAddress(s_library, "DirectSoundCreate8"));
        // The platform is looked for before the window, so that a system
        // without DirectSound says so whatever window it was given.
        if (create && !SndGetWindow()) {
            LogMsg(LOG_ERROR, "DirectSound: no game window to open the device for");
            return false;
        }
        // The null identifier selects the default playback device. A missing entry point is
        // reported as a missing driver and takes the same failure path.
        const DsResult created = create ? create(nullptr, &s_device, nullptr) : DSERR_NODRIVER;
        if (Failed(created)) {
            if (!s_faulted)
                LogMsg(LOG_ERROR, "DirectSound is not available (%#x)", uint32_t(created));
            return false;
        }
        // An earlier Init may have settled on the short record, so each opening starts again from
        // the full one.
        s_descSize = DSBUFFERDESC_SIZE;
        DsCaps caps{};
        caps.size = sizeof(caps);
        // The pattern of the optional steps: an ordinary error is tolerated and Init goes on,
        // while a platform fault ends it.
        if (Failed(s_device->GetCaps(&caps)) && s_faulted)
            return false;
        uint32_t config = 0;
        if (Failed(s_device->GetSpeakerConfig(&config)) && s_faulted)
            return false;
        // The low byte holds the speaker layout and higher bits the stereo angle, so 0x00140004 is
        // masked to 4, plain stereo. A failed query leaves config at 0, which also ends as stereo.
        switch (config & 0xff) {
            case DSSPEAKER_QUAD:
                s_speakerMode = SND_SPEAKERS_QUAD;
                break;
            case DSSPEAKER_SURROUND:
                s_speakerMode = SND_SPEAKERS_SURROUND;
                break;
            case DSSPEAKER_5POINT1:
                s_speakerMode = SND_SPEAKERS_5_1;
                break;
            case DSSPEAKER_7POINT1:
                s_speakerMode = SND_SPEAKERS_7_1;
                break;
            default:
                s_speakerMode = SND_SPEAKERS_STEREO;
                break;
        }
        // Done after the mode was read, so GetSpeakerMode still reports the layout the system had.
        if (m_forceStereo && Failed(s_device->SetSpeakerConfig(DSSPEAKER_STEREO)) && s_faulted)
            return false;
        void* window = SndGetWindow();
        // Priority level is what permits setting the primary buffer's format; when it is refused,
        // the normal level is tried and the format step below is skipped.
        const bool priority = !Failed(s_device->SetCooperativeLevel(window, DSSCL_PRIORITY));
        if (s_faulted)
            return false;
        if (!priority && Failed(s_device->SetCooperativeLevel(window, DSSCL_NORMAL)) && s_faulted)
            return false;
        // Up to four attempts: both descriptor sizes with 3-D control, then both without. A
        // primary buffer without 3-D control offers no listener, and the 3-D paths then stay off.
        s_primary = CreatePrimary(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
        if (!s_primary && !s_faulted)
            s_primary = CreatePrimary(DSBCAPS_PRIMARYBUFFER);
        if (!s_primary) {
            if (!s_faulted)
                LogMsg(LOG_ERROR, "DirectSound: no primary buffer");
            return false;
        }
        void* listener = nullptr;
        if (!Failed(s_primary->QueryInterface(IID_IDirectSound3DListener, &listener))) {
            s_listener = static_cast<IDirectSound3DListener*>(listener);
            // Metres per world unit: at 0.0254 a unit is one inch, so 100 units are 2.54 metres.
            Failed(s_listener->SetDistanceFactor(0.0254f, DS3D_DEFERRED));
            Failed(s_listener->SetRolloffFactor(m_rolloff, DS3D_DEFERRED));
        }
        if (s_faulted)
            return false;
        if (priority) {
            DsWaveFormat format{};
            // Stereo 16-bit PCM: 2 channels of 2 bytes make a block of 4, and 44100 blocks make
            // 176400 bytes a second. A refusal is tolerated, and the primary buffer keeps its own
            // format.
            format.formatTag = DS_WAVE_FORMAT_PCM;
            format.channels = 2;
            format.samplesPerSec = 44100;
            format.avgBytesPerSec = 176400;
            format.blockAlign = 4;
            format.bitsPerSample = 16;
            Failed(s_primary->SetFormat(&format));
        }
        // Keeping the primary buffer running keeps the mixer alive between sounds, so it is not
        // stopped and restarted around each one.
        Failed(s_primary->Play(0, 0, DSBPLAY_LOOPING));
        if (s_faulted)
            return false;
        // The probes come before the EAX buffer, which occupies a hardware voice of its own and
        // would lower the counts.
        s_channels3d = ProbeVoices(true, false);
        s_channels2d = ProbeVoices(false, true);
        if (s_faulted)
            return false;
        CreateEaxBuffer();
        s_eaxFound = s_faulted ? 0 : FindEaxLevel(m_maxEax);
        if (s_faulted)
            return false;
        WriteDriverDescription();
        if (s_faulted)
            return false;
        // The smallest of the three wins: found 5 with a maximum of 5 drives 3, while found 2
        // drives 2.
        s_eaxUsed = std::min({s_eaxFound, m_maxEax, DS_EAX_DRIVEN_MAX});
        s_listenerFailures = 0;
        return true;
    }

    uint32_t m_maxEax = DS_MAX_EAX_LEVEL;
    uint32_t m_maxHardware = DS_HARDWARE_LIMIT;
    uint32_t m_forceStereo = 0;
    float m_rolloff = 1.0f;
    float m_minScale = 0.15f;
    float m_maxScale = 15.0f;
    float m_default = 600.0f;

    // A hardware copy of a software buffer; null when none can be made.
    IDirectSoundBuffer8* HardwareCopy(IDirectSoundBuffer8* source, const DsBufferCaps& caps) {
        DsWaveFormat format{};
        // The copy needs the source's own format, since the samples are moved byte for byte
        // without conversion.
        if (!s_device || DsFailed(source->GetFormat(&format, sizeof(format), nullptr)))
            return nullptr;
        DsBufferDesc desc{};
        desc.size = s_descSize;
        // Changes the location and nothing else, so the copy accepts the same volume, pan,
        // frequency and 3-D calls as its source.
        desc.flags = (caps.flags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
        desc.bufferBytes = caps.bufferBytes;
        desc.format = &format;
        if (desc.flags & DSBCAPS_CTRL3D)
            desc.algorithm3d = DS_ALGORITHM_C0;
        IDirectSoundBuffer* first = nullptr;
        // A refusal here is expected when the voices run out. It is neither logged nor taken as a
        // lost device; the caller falls back to a duplicate if the voice mode allows one.
        if (DsFailed(s_device->CreateSoundBuffer(&desc, &first, nullptr)))
            return nullptr;
        DsResult result;
        IDirectSoundBuffer8* copy = TakeBuffer8(first, &result);
        if (!copy)
            return nullptr;
        void* to = nullptr;
        uint32_t toBytes = 0;
        void* from = nullptr;
        uint32_t fromBytes = 0;
        result = copy->Lock(0, caps.bufferBytes, &to, &toBytes, nullptr, nullptr, 0);
        if (DsFailed(result)) {
            LogMsg(LOG_DEBUG, "DsDev::DsLock() failed %#x", uint32_t(result));
            copy->Release();
            return nullptr;
        }
        result = source->Lock(0, caps.bufferBytes, &from, &fromBytes, nullptr, nullptr, 0);
        if (DsFailed(result)) {
            LogMsg(LOG_DEBUG, "DsDev::DsLock() failed %#x", uint32_t(result));
            // The copy is already locked at this point, so it is unlocked before it is released.
            copy->Unlock(to, toBytes, nullptr, 0);
            copy->Release();
            return nullptr;
        }
        std::memcpy(to, from, std::min(toBytes, fromBytes));
        result = source->Unlock(from, fromBytes, nullptr, 0);
        if (DsFailed(result))
            LogMsg(LOG_DEBUG, "DsUnlock failed %#x", uint32_t(result));
        result = copy->Unlock(to, toBytes, nullptr, 0);
        if (DsFailed(result))
            LogMsg(LOG_DEBUG, "DsUnlock failed %#x", uint32_t(result));
        // Counted once the copy is complete. That is why the failure paths above use a plain
        // Release and not ReleaseSound, which would take off a voice that was not added.
        ++s_hardwareCount;
        return copy;
    }
};

CDsDevice s_dsDevice;

}  // namespace

CSoundDevice* SndDsDevice() {
    return &s_dsDevice;
}

void SndDsInstall() {
    SndDeviceInstall(SND_DEVICE_KIND_DIRECT_SOUND, &s_dsDevice);
}

void SndDsSetReportProc(SndDsReportProc proc) {
    s_report = proc;
    s_infoWritten = false;
}
