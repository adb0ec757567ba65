// The preference storage: the arrays of every kind, the dirty state and save
// timer of each location, the change broadcasts and the server-value list.
//
// Invariants:
// - s_initialized between PrefStartup and PrefReset; every getter and
//   setter asserts it.
// - A location's dirty bit is set exactly while it has unsaved changes; its
//   first-change time is the time of the oldest of them, and its armed delay
//   never grows while it stays dirty, so a location is saved at most its
//   delay after its first unsaved change.
// - The server-value list is sorted by storage key and holds an entry only
//   for a mapped value whose server form differs from its client form.
#include "Vh/Pref/Pref.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/PrConst.h"
#include "Vh/Pref/PrInt.h"

#include <cmath>
#include <cstring>

// Holds the preferences in one static array per kind and saves them by location. An internal
// setter drops an unchanged value, stores a new one and, when asked, marks its location dirty;
// MarkDirty arms a timer that ends in PrefOnFlushDue, which writes the location and marks it
// clean. PrefStartup must run first: it fills in defaults and then reads the local file over them.
// Account and character data arrive later through their own calls, and PrefResetRemote or
// PrefSetCharacter puts those locations back to defaults.
static_assert(PREF_KEYS == CONST_KEYS_PHYSICAL, "one binding per physical key");

namespace {

// The largest 32-bit value, so in MarkDirty's minimum any real delay is smaller and wins.
constexpr uint32_t NO_TIMER = 0xFFFFFFFF;
constexpr uint32_t VOLATILITY_NORMAL = 0;
constexpr uint32_t VOLATILITY_WINDOW = 1;
// Milliseconds, indexed by volatility: 3 seconds for ordinary changes, 30 for windows.
constexpr uint32_t s_delay[2] = {3000, 30000};

// The key is the storage key of the preference, not its index.
struct ServerValue {
    uint32_t key;
    uint32_t server;
};

struct Location {
    bool dirty;
    // While this is false, firstChangeMs is not used to work out an age.
    bool firstChange;
    uint32_t firstChangeMs;
    // The delay armed last, or NO_TIMER; it caps the next delay.
    uint32_t flushDelay;
};

bool s_initialized = false;
// Holds option indexes, not option values; PrefGetEnum translates.
uint32_t s_enums[PREF_ENUMS];
uint32_t s_flags[PREF_FLAGS];
char16_t s_strings[PREF_STRINGS][PREF_STRING_CHARS];
uint32_t s_values[PREF_VALUES];
PrefWindow s_windows[PREF_WINDOWS];
uint32_t s_keys[PREF_KEYS];
TArray<ServerValue> s_serverValues;
Location s_locations[PREF_LOCATION_COUNT];
// The character entered last; empty after start-up and an account change.
char16_t s_character[PREF_CHARACTER_NAME_CHARS];

// Null selects s_eventHost, see Host.
const PrefTimerHost* s_host = nullptr;
PrefRemote s_remote{};
PrefMappingProc s_mappingProc = nullptr;
PrefDeviceMetricsProc s_deviceProc = nullptr;
PrefKeysProc s_keysProc = nullptr;

// The event context's timers: the handler's user value is the location.
void OnFlushTimer(const EventInfo*, const void* payload) {
    const auto* timer = static_cast<const EventTimerPayload*>(payload);
    PrefOnFlushDue(timer->userValue);
}
uint32_t EventNow() {
    return TimeGetMs();
}
// The preferences may be reset from a thread without a context (tests,
// after the run): nothing is armed there.
bool OnEventContext() {
    return PropContextGet() && EventContextGetActive();
}
// The old timer goes first, so a location has one timer at a time. The event timers take seconds:
// 3000 becomes 3.0.
void EventArm(uint32_t location, uint32_t delayMs) {
    EventTimerRemove(OnFlushTimer, location);
    EventTimerAdd(float(delayMs) / 1000.0f, OnFlushTimer, location);
}
void EventDisarm(uint32_t location) {
    if (OnEventContext())
        EventTimerRemove(OnFlushTimer, location);
}
bool EventReplaying() {
    return OnEventContext() && EventContextIsPlayback();
}
constexpr PrefTimerHost s_eventHost = {EventNow, EventArm, EventDisarm, EventReplaying};

const PrefTimerHost& Host() {
    return s_host ? *s_host : s_eventHost;
}

void CheckInit() {
    ASSERT_TEXT(s_initialized, "s_initialized");
}

void Broadcast(uint32_t msg, const void* record) {
    FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(record), 0);
}

void HandKeys() {
    if (s_keysProc)
        s_keysProc(s_keys, PREF_KEYS);
}

// Works out how much of the delay is left since the oldest unsaved change and arms the timer with
// it. A flag change at 0 ms arms 3000 and another at 1000 ms arms 2000, so both are due at 3000. A
// window change at 0 arms 30000; a flag change at 10000 is already older than its 3000 and arms 0.
void MarkDirty(uint32_t location, uint32_t volatility) {
    ASSERT_TEXT(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    ASSERT_TEXT(volatility < 2, "volatility < arrsize(s_delay)");
    const PrefTimerHost& host = Host();
    // During playback the changed values stay in memory, but nothing becomes dirty and so nothing
    // is saved.
    if (host.isReplaying())
        return;
    Location& loc = s_locations[location];
    uint32_t now = host.nowMs();
    uint32_t age = 0;
    if (!loc.firstChange) {
        loc.firstChange = true;
        loc.firstChangeMs = now;
    } else {
        // Unsigned subtraction stays right when the millisecond clock wraps: 5 minus 0xFFFFFFFB is
        // 10.
        age = now - loc.firstChangeMs;
    }
    // The comparison keeps an age beyond the delay from wrapping into a huge wait.
    uint32_t delay = s_delay[volatility] > age ? s_delay[volatility] - age : 0;
    if (delay > loc.flushDelay)
        delay = loc.flushDelay;
    host.arm(location, delay);
    loc.flushDelay = delay;
    loc.dirty = true;
}

// Leaves any timer alone; ResetLocation is the variant that disarms it too.
void MarkClean(uint32_t location) {
    Location& loc = s_locations[location];
    loc.flushDelay = NO_TIMER;
    loc.firstChangeMs = Host().nowMs();
    loc.dirty = false;
    loc.firstChange = false;
}

// Throws away the unsaved state of the location without writing it.
void ResetLocation(uint32_t location) {
    Host().disarm(location);
    MarkClean(location);
}

// The mapping table of a mapped value; false when it has none (the two
// forms are then the same).
bool Mapping(uint32_t pref, const PrefMapping** table, uint32_t* count) {
    if (!PrefConstValue(pref).mapped || !s_mappingProc)
        return false;
    // An empty table counts as none, so callers may read table[0] after a true result.
    return s_mappingProc(pref, table, count) && *count > 0;
}

// Binary search for the first key not below the wanted one. When nothing matches, the result is
// the place to insert at that keeps the list sorted: with keys 10, 20 and 30, key 20 gives 1 and
// found, 25 gives 2 and not found. An empty list gives 0.
unsigned FindServerValue(uint32_t key, bool* found) {
    unsigned lo = 0, hi = s_serverValues.Count();
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (s_serverValues[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_serverValues.Count() && s_serverValues[lo].key == key;
    return lo;
}

// Called after a value was stored, to keep its server form in step. The client value must appear
// in the mapping table.
void UpdateServerValue(uint32_t pref, uint32_t client) {
    const PrefMapping* table = nullptr;
    uint32_t count = 0;
    if (!Mapping(pref, &table, &count))
        return;
    const PrefMapping* pair = nullptr;
    for (uint32_t i = 0; i < count && !pair; ++i)
        if (table[i].client == client)
            pair = &table[i];
    ASSERT_TEXT(pair, "mappingPtr != mappingTerm");
    uint32_t key = PrefConstValue(pref).key;
    bool found = false;
    unsigned index = FindServerValue(key, &found);
    // An entry exists just for differing forms. Client 1 with server 5 stores 5; moving on to
    // client 2 with server 2 deletes the entry again, and PrefGetValueForServer then returns the
    // client value itself.
    if (pair->server != client) {
        if (found)
            s_serverValues[index].server = pair->server;
        else
            s_serverValues.Insert(index, ServerValue{key, pair->server});
    } else if (found) {
        s_serverValues.Delete(index);
    }
}

uint32_t RoundToInt(float v) {
    return uint32_t(int32_t(std::lround(v)));
}

// Writes the records directly, so no window message goes out, unlike ApplyCharacterWindowDefaults,
// which uses the setter.
void ApplyWindowDefaults() {
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        s_windows[i] = PrefWindowDefault(i);
}

// Falls back to 0 when the value has no mapping table.
void SetValueFirstMapped(uint32_t pref) {
    const PrefMapping* table = nullptr;
    uint32_t count = 0;
    PrefSetValueInternal(pref, Mapping(pref, &table, &count) ? table[0].client : 0, false);
}

// Restores the defaults of one server-held location. Passing false for markDirty keeps defaults
// from being saved back as if the player had chosen them.
void ApplyRemoteDefaults(uint32_t location) {
    for (uint32_t i = 0; i < PREF_FLAGS; ++i)
        if (PrefConstFlag(i).location == location)
            PrefSetFlagInternal(i, PrefConstFlag(i).defaultValue, false);
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        const PrefValueInfo& info = PrefConstValue(i);
        if (info.location != location)
            continue;
        // Values 3..6 keep their current values across an account change.
        if (info.defaultKind == PREF_DEFAULT_MAPPED)
            SetValueFirstMapped(i);
        else if (i == 28 || i == 39)
            PrefSetValueInternal(i, info.defaultValue, false);
    }
    for (uint32_t i = 0; i < PREF_STRINGS; ++i)
        if (PrefConstString(i).location == location)
            PrefSetStringInternal(i, u"", false);
    // The key map is saved with the account, so a character change leaves it alone.
    if (location == PREF_LOCATION_ACCT)
        PrefSetKeysInternal(ConstKeyGetDefaultMap(), false);
}

void ApplyCharacterWindowDefaults() {
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        if (PrefConstWindow(i).location == PREF_LOCATION_CHAR)
            PrefSetWindowInternal(i, PrefWindowDefault(i), false);
}

// Needs the device metrics for some defaults, and runs before the local file is read so that saved
// choices replace these.
void ApplyLocalDefaults() {
    PrefSetValueInternal(PREF_VALUE_LANGUAGE, PrefUserLanguage(), false);
    PrefSetValueInternal(PREF_VALUE_LANGUAGE_AUDIO, PrefUserLanguage(), false);
    PrefDeviceMetrics metrics{0, 0, 1, 1};
    // A procedure that fails may have written part of the record, so the fallback is put back
    // whole.
    if (!s_deviceProc || !s_deviceProc(&metrics))
        metrics = PrefDeviceMetrics{0, 0, 1, 1};
    PrefDeviceDefaults device = PrefGetDeviceDefaults(metrics);
    for (uint32_t i = 0; i < PREF_ENUMS; ++i) {
        const PrefEnumInfo& info = PrefConstEnum(i);
        uint32_t value = info.defaultValue;
        if (i == PREF_ENUM_REFLECTIONS)
            value = device.reflections;
        else if (i == PREF_ENUM_TERRAIN_QUALITY)
            value = device.terrain;
        else if (i == PREF_ENUM_SHADOW_QUALITY)
            value = device.shadow;
        // Defaults are given as option values while the array stores indexes, so the option is
        // looked up. A value without a matching option leaves the current index.
        for (uint32_t option = 0; option < info.optionCount; ++option)
            if (uint32_t(info.options[option]) == value)
                PrefSetEnumIndex(i, option, false);
    }
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        const PrefFlagInfo& info = PrefConstFlag(i);
        if (info.location == PREF_LOCATION_LOCAL)
            PrefSetFlagInternal(i, info.fromDevice ? device.postProcess : info.defaultValue, false);
    }
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        const PrefValueInfo& info = PrefConstValue(i);
        if (info.defaultKind == PREF_DEFAULT_LANGUAGE)
            continue;
        // Values 3 to 6 get their defaults here whatever their location, since ApplyRemoteDefaults
        // passes them over.
        if (info.defaultKind == PREF_DEFAULT_DEVICE)
            PrefSetValueInternal(i, device.textureLod, false);
        else if (info.location == PREF_LOCATION_LOCAL || (i >= 3 && i <= 6))
            PrefSetValueInternal(i, info.defaultValue, false);
    }
    for (uint32_t i = 0; i < PREF_STRINGS; ++i)
        if (PrefConstString(i).location == PREF_LOCATION_LOCAL)
            PrefSetStringInternal(i, u"", false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Seams

void PrefSetTimerHost(const PrefTimerHost* host) {
    // The pointer is kept, so the host must outlive its use; timers already armed are not moved to
    // the new host.
    s_host = host;
}
void PrefSetRemote(const PrefRemote* remote) {
    // Copied, so the caller's record may go away; null clears every procedure.
    s_remote = remote ? *remote : PrefRemote{};
}
const PrefRemote& PrefGetRemote() {
    return s_remote;
}
void PrefSetMappingProc(PrefMappingProc proc) {
    s_mappingProc = proc;
}
void PrefSetDeviceMetricsProc(PrefDeviceMetricsProc proc) {
    s_deviceProc = proc;
}
// Installing does not hand over the current keys; the procedure first hears of them at the next
// key change or account load.
void PrefSetKeysProc(PrefKeysProc proc) {
    s_keysProc = proc;
}

PrefRecommendedGraphics PrefGetRecommendedGraphics(uint32_t caps) {
    if (caps & PREF_CAPS_RENDER_TARGETS)
        return PrefRecommendedGraphics{0, 1, 0, 2, 3, 3, 0};
    return PrefRecommendedGraphics{0, 0, 0, 0, 1, 1, 1};
}

PrefDeviceDefaults PrefGetDeviceDefaults(const PrefDeviceMetrics& m) {
    PrefDeviceDefaults d{};
    const bool caps100 = (m.caps & 0x100) != 0, caps8000 = (m.caps & 0x8000) != 0;
    // Without bit 0x100 or with less than 0x2000000 of memory this stays 0; otherwise levelsB of
    // 0, 1 or more gives 1, 2 or 3.
    if (caps100 && m.memory > 0x1FFFFFF)
        d.reflections = m.levelsB == 0 ? 1 : m.levelsB == 1 ? 2 : 3;
    uint32_t s = m.memory >= 0x2100000 && m.levelsB > 0 ? 2 : 1;
    d.terrain = 1;
    d.shadow = s;
    if (caps100 && m.memory >= 0x1000000) {
        if (m.levelsC == 0 && m.levelsB == 0) {
            d.terrain = 1;
        } else if (m.memory > 0x20FFFFF && caps8000) {
            // This limit and the 0x2100000 used for s are the same boundary, so shadow comes out
            // as it was. Change the two together. With caps 0x8100, memory 0x4000000 and levelsB
            // 1, the result is reflections 2, terrain 3 and shadow 2.
            d.terrain = 3;
            d.shadow = m.levelsB > 0 ? 2 : 1;
        } else {
            d.terrain = 2;
        }
    }
    // All four conditions must hold; memory starts to count at 0x4000000.
    d.postProcess =
        caps8000 && (m.caps & 0x2000000) && m.memory > 0x3FFFFFF && m.levelsC > 0 ? 1 : 0;
    // More memory gives a lower number: 0x8FFFFF gives 2, 0x900000 to 0x10FFFFF give 1, and
    // 0x1100000 gives 0.
    d.textureLod = m.memory <= 0x8FFFFF ? 2 : m.memory < 0x1100000 ? 1 : 0;
    return d;
}

// ---------------------------------------------------------------------------
// Life cycle

void PrefStartup() {
    if (s_initialized)
        return;
    // Set before the defaults go in, because their broadcasts can lead a listener into a getter,
    // and getters assert it.
    s_initialized = true;
    // The zeroed records would hold a flushDelay of 0, which would cap every later delay at 0;
    // MarkClean sets NO_TIMER.
    for (uint32_t i = 0; i < PREF_LOCATION_COUNT; ++i)
        MarkClean(i);
    ApplyWindowDefaults();
    ApplyRemoteDefaults(PREF_LOCATION_ACCT);
    ApplyRemoteDefaults(PREF_LOCATION_CHAR);
    ApplyLocalDefaults();
    PrefDataReadLocal();
    // Applied after the local file so that the parameter wins, and not marked dirty, so the
    // override alone does not cause a save.
    if (ParamGetFlag(PARAM_FLAG_UISIZENORMAL)) {
        const PrefEnumInfo& info = PrefConstEnum(PREF_ENUM_UI_SCALE);
        for (uint32_t option = 0; option < info.optionCount; ++option)
            if (info.options[option] == 0)
                PrefSetEnumIndex(PREF_ENUM_UI_SCALE, option, false);
        PrefSetValueInternal(PREF_VALUE_MOBILE_UI_SCALE, 2, false);
    }
}

bool PrefIsInitialized() {
    return s_initialized;
}

// Saves nothing: call PrefFlush first to keep unsaved changes. The installed host, remote and
// procedures stay in place.
void PrefReset() {
    // Timers are disarmed while the host is still in use, and just when a start-up took place.
    if (s_initialized)
        for (uint32_t i = 0; i < PREF_LOCATION_COUNT; ++i)
            Host().disarm(i);
    s_initialized = false;
    std::memset(s_enums, 0, sizeof(s_enums));
    std::memset(s_flags, 0, sizeof(s_flags));
    std::memset(s_strings, 0, sizeof(s_strings));
    std::memset(s_values, 0, sizeof(s_values));
    std::memset(s_windows, 0, sizeof(s_windows));
    std::memset(s_keys, 0, sizeof(s_keys));
    std::memset(s_locations, 0, sizeof(s_locations));
    s_character[0] = 0;
    s_serverValues.Destroy();
}

bool PrefSetAccountData(uint32_t bytes, const void* data) {
    CheckInit();
    ASSERT_TEXT(bytes == 0 || data, "bytes || !data");
    if (!PrefDataRead(PREF_LOCATION_ACCT, data, bytes))
        return false;
    // Handed over even when the loaded keys equal the current ones, a case in which
    // PrefSetKeysInternal stays silent. A failed read hands over nothing.
    HandKeys();
    return true;
}

bool PrefSetCharacterData(uint32_t bytes, const void* data) {
    CheckInit();
    ASSERT_TEXT(bytes == 0 || data, "bytes || !data");
    // This window is hidden before the data is read. The flag is changed directly instead of
    // through the setter, so listeners are told but the location does not become dirty.
    PrefWindow& hidden = s_windows[PREF_WINDOW_CHAR_HIDDEN];
    if (hidden.flags & PREF_WINDOW_SHOWN) {
        hidden.flags &= ~PREF_WINDOW_SHOWN;
        PrefMsgWindow msg{PREF_WINDOW_CHAR_HIDDEN, &hidden};
        Broadcast(PREF_MSG_WINDOW, &msg);
    }
    return PrefDataRead(PREF_LOCATION_CHAR, data, bytes);
}

// Both locations are disarmed and marked clean before any default goes in, so pending changes are
// dropped, not written.
void PrefResetRemote() {
    CheckInit();
    ResetLocation(PREF_LOCATION_ACCT);
    ResetLocation(PREF_LOCATION_CHAR);
    ApplyWindowDefaults();
    ApplyRemoteDefaults(PREF_LOCATION_ACCT);
    ApplyRemoteDefaults(PREF_LOCATION_CHAR);
    // With no remembered name, the next character entered counts as a change even if it is the
    // same one as before.
    s_character[0] = 0;
}

void PrefSetCharacter(const char16_t* name, bool created) {
    CheckInit();
    ASSERT_TEXT(name, "name");
    // Cut to the stored length before comparing; a longer name would otherwise never match its own
    // stored form.
    char16_t entered[PREF_CHARACTER_NAME_CHARS];
    StrCopy(entered, name, PREF_CHARACTER_NAME_CHARS);
    // Entering the same character again, whatever the case of the letters, keeps its preferences.
    if (!StrCmpI(entered, s_character))
        return;
    StrCopy(s_character, entered, PREF_CHARACTER_NAME_CHARS);
    // A newly created character takes over the current character preferences, along with any
    // unsaved state; just the name is noted.
    if (created)
        return;
    if (s_locations[PREF_LOCATION_CHAR].dirty)
        LogMsg(LOG_DEBUG, "Pref: unsaved character preferences dropped at a character change");
    // Must come before new data is loaded, so that the previous character's timer cannot write the
    // next one's preferences.
    ResetLocation(PREF_LOCATION_CHAR);
    ApplyCharacterWindowDefaults();
    ApplyRemoteDefaults(PREF_LOCATION_CHAR);
}

void PrefOnFlushDue(uint32_t location) {
    // A timer may still arrive after a reset or after the location was saved another way; then
    // there is nothing to do.
    if (!s_initialized || location >= PREF_LOCATION_COUNT || !s_locations[location].dirty)
        return;
    switch (location) {
        case PREF_LOCATION_ACCT:
        case PREF_LOCATION_CHAR:
            // A refused send stays dirty without a timer: the next change or
            // the shutdown flush sends again.
            if (PrefDataWrite(location))
                MarkClean(location);
            else
                s_locations[location].flushDelay = NO_TIMER;
            return;
        case PREF_LOCATION_LOCAL:
            if (PrefDataWriteLocal()) {
                MarkClean(location);
            } else {
                // The archive refused the write: try again later, no sooner
                // than the window delay so a lasting failure logs rarely.
                s_locations[location].flushDelay = s_delay[VOLATILITY_WINDOW];
                Host().arm(location, s_delay[VOLATILITY_WINDOW]);
            }
            return;
        default:
            FATAL_SWITCH(location);
    }
}

// Writes at once what the timers would have written later. It must run before PrefReset, which
// clears the dirty state.
void PrefFlush() {
    if (!s_initialized || Host().isReplaying())
        return;
    // The local file first: it needs nothing but the archive; then the
    // blobs, while the network client still runs.
    static constexpr uint32_t s_order[] = {PREF_LOCATION_LOCAL, PREF_LOCATION_ACCT,
                                           PREF_LOCATION_CHAR};
    for (uint32_t location : s_order) {
        if (!s_locations[location].dirty)
            continue;
        // The write happens now, so the pending timer is no longer wanted, whether the write
        // succeeds or not.
        Host().disarm(location);
        bool saved =
            location == PREF_LOCATION_LOCAL ? PrefDataWriteLocal() : PrefDataWrite(location);
        if (saved)
            MarkClean(location);
        else
            LogMsg(LOG_ERROR, "Pref: unsaved changes lost at shutdown (location %u)", location);
    }
}

bool PrefIsDirty(uint32_t location) {
    ASSERT_TEXT(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    return s_locations[location].dirty;
}

// ---------------------------------------------------------------------------
// Internal setters

PrefWindow PrefWindowDefault(uint32_t pref) {
    PrefWindow w{};
    // 2 is the record form of position flag 0 (see s_recordBit), and 3 adds the shown bit. The
    // four coordinates stay 0.
    w.flags = (PrefConstWindow(pref).flags & PREF_WINDOW_DEFAULT_SHOWN) ? 3 : 2;
    return w;
}

void PrefSetFlagInternal(uint32_t pref, uint32_t value, bool markDirty) {
    ASSERT_TEXT(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    // Reduced to 0 or 1 before the comparison, so setting 5 over 1 is no change.
    value = value ? 1 : 0;
    if (s_flags[pref] == value)
        return;
    s_flags[pref] = value;
    PrefMsgValue msg{pref, value};
    Broadcast(PREF_MSG_FLAG, &msg);
    if (markDirty)
        MarkDirty(PrefConstFlag(pref).location, VOLATILITY_NORMAL);
}

void PrefSetEnumIndex(uint32_t pref, uint32_t index, bool markDirty) {
    ASSERT_TEXT(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    const PrefEnumInfo& info = PrefConstEnum(pref);
    ASSERT_TEXT(info.optionCount, "tableCount");
    ASSERT_TEXT(index < info.optionCount, "index < tableCount");
    // No message and no save for an unchanged index, which also stops a listener that sets the
    // same value again from looping.
    if (s_enums[pref] == index)
        return;
    s_enums[pref] = index;
    PrefMsgEnum msg{pref, index};
    Broadcast(PREF_MSG_ENUM, &msg);
    if (markDirty)
        MarkDirty(info.location, VOLATILITY_NORMAL);
}

// Sends no message, unlike the flag, enum and window setters; PrefSetValue does that itself.
void PrefSetValueInternal(uint32_t pref, uint32_t value, bool markDirty) {
    ASSERT_TEXT(pref < PREF_VALUES, "pref < PREF_VALUES");
    // Clamped before the comparison, so an out-of-range value that clamps to the stored one is no
    // change.
    value = PrefApplyClamp(pref, value);
    if (s_values[pref] == value)
        return;
    s_values[pref] = value;
    // Takes the clamped value, the one that was stored.
    UpdateServerValue(pref, value);
    if (markDirty)
        MarkDirty(PrefConstValue(pref).location, VOLATILITY_NORMAL);
}

// Turns a server form into the client form before storing. If the pairs are client 0 with server 3
// and client 1 with server 7, then 7 stores 1, and an unknown 9 falls back to the first pair and
// stores 0. Without a table the value is taken as it is.
void PrefSetValueFromServer(uint32_t pref, uint32_t serverValue, bool markDirty) {
    const PrefMapping* table = nullptr;
    uint32_t count = 0;
    uint32_t client = serverValue;
    if (Mapping(pref, &table, &count)) {
        client = table[0].client;
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].server == serverValue) {
                client = table[i].client;
                break;
            }
    }
    PrefSetValueInternal(pref, client, markDirty);
}

void PrefSetStringInternal(uint32_t pref, const char16_t* text, bool markDirty) {
    ASSERT_TEXT(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    ASSERT_TEXT(text, "string");
    const PrefStringInfo& info = PrefConstString(pref);
    // Normalised in a copy, so the comparison below sees the form that would be stored and the
    // caller's text is untouched.
    char16_t normal[PREF_STRING_CHARS];
    StrCopy(normal, text, PREF_STRING_CHARS);
    if (info.normalise)
        info.normalise(normal);
    // Without the case-sensitive flag, going from "Abc" to "abc" is no change and the old spelling
    // stays.
    bool same = (info.flags & PREF_STRING_CASE_SENSITIVE) ? StrCmp(normal, s_strings[pref]) == 0
                                                          : StrCmpI(normal, s_strings[pref]) == 0;
    if (same)
        return;
    StrCopy(s_strings[pref], normal, PREF_STRING_CHARS);
    if (markDirty)
        MarkDirty(info.location, VOLATILITY_NORMAL);
}

void PrefSetWindowInternal(uint32_t pref, const PrefWindow& window, bool markDirty) {
    ASSERT_TEXT(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    // Equality is by whole units, so a shift that rounds to the same numbers is neither stored nor
    // announced.
    if (PrefWindowEqual(s_windows[pref], window))
        return;
    s_windows[pref] = window;
    // Points at the stored record, not at a copy, so a listener sees later changes through it.
    PrefMsgWindow msg{pref, &s_windows[pref]};
    Broadcast(PREF_MSG_WINDOW, &msg);
    if (markDirty)
        MarkDirty(PrefConstWindow(pref).location, VOLATILITY_WINDOW);
}

void PrefSetKeysInternal(const uint32_t* keys, bool markDirty) {
    if (std::memcmp(s_keys, keys, sizeof(s_keys)) == 0)
        return;
    std::memcpy(s_keys, keys, sizeof(s_keys));
    if (markDirty)
        MarkDirty(PREF_LOCATION_ACCT, VOLATILITY_NORMAL);
    // Comes last, so the procedure gets the stored map with the location already marked.
    HandKeys();
}

// ---------------------------------------------------------------------------
// Getters

uint32_t PrefGetFlag(uint32_t pref) {
    CheckInit();
    ASSERT_TEXT(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    return s_flags[pref];
}
uint32_t PrefGetValue(uint32_t pref) {
    CheckInit();
    ASSERT_TEXT(pref < PREF_VALUES, "pref < PREF_VALUES");
    return s_values[pref];
}
const char16_t* PrefGetString(uint32_t pref) {
    CheckInit();
    ASSERT_TEXT(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    return s_strings[pref];
}
uint32_t PrefGetEnumIndex(uint32_t pref) {
    CheckInit();
    ASSERT_TEXT(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return s_enums[pref];
}
// PrefGetEnumIndex does the checks; the stored index is always within the option list because
// PrefSetEnumIndex asserts it.
uint32_t PrefGetEnum(uint32_t pref) {
    return uint32_t(PrefConstEnum(pref).options[PrefGetEnumIndex(pref)]);
}
// Returns the live array, so its contents change with the next key change.
const uint32_t* PrefGetKeys() {
    CheckInit();
    return s_keys;
}
void PrefGetWindow(uint32_t pref, PrefWindow* out) {
    CheckInit();
    ASSERT_TEXT(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    *out = s_windows[pref];
}
bool PrefGetWindowVisible(uint32_t pref) {
    PrefWindow w;
    PrefGetWindow(pref, &w);
    return (w.flags & PREF_WINDOW_SHOWN) != 0;
}
bool PrefGetWindowDefault(uint32_t pref) {
    PrefWindow w;
    PrefGetWindow(pref, &w);
    return PrefWindowEqual(w, PrefWindowDefault(pref));
}
uint32_t PrefGetPostProcessMask() {
    // Bits 0, 2, 3 and 4 are always on; the three flags add bits 1, 5 and 6, giving 0x7F when all
    // are set.
    uint32_t mask = 0x1D;
    if (PrefGetFlag(PREF_FLAG_BLOOM))
        mask |= 0x2;
    if (PrefGetFlag(PREF_FLAG_FXAA))
        mask |= 0x20;
    if (PrefGetFlag(PREF_FLAG_SSAO))
        mask |= 0x40;
    return mask;
}
uint32_t PrefGetChatFilterLevel() {
    // Territories 5 and 6 give level 3 whatever the player's flags say. Elsewhere the strong flag
    // is tested before the off flag, and with neither the level is 1.
    uint32_t territory = s_remote.accountTerritory ? s_remote.accountTerritory() : 0;
    if (territory == 5 || territory == 6)
        return 3;
    if (PrefGetFlag(PREF_FLAG_CHAT_FILTER_STRONG))
        return 2;
    if (PrefGetFlag(PREF_FLAG_CHAT_FILTER_OFF))
        return 0;
    return 1;
}
uint32_t PrefGetValueForServer(uint32_t pref) {
    uint32_t value = PrefGetValue(pref);
    bool found = false;
    // Values whose two forms agree have no entry, so not finding one means the client value is
    // also the server value.
    unsigned index = FindServerValue(PrefConstValue(pref).key, &found);
    return found ? s_serverValues[index].server : value;
}

// ---------------------------------------------------------------------------
// Public setters

void PrefSetFlag(uint32_t pref, uint32_t value) {
    CheckInit();
    ASSERT_TEXT(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    PrefSetFlagInternal(pref, value, true);
}

void PrefSetEnum(uint32_t pref, uint32_t value) {
    CheckInit();
    const PrefEnumInfo& info = PrefConstEnum(pref);
    ASSERT_TEXT(info.optionCount, "tableCount");
    // A value that matches no option selects the first one; among equal options the first match
    // wins.
    uint32_t index = 0;
    for (uint32_t option = 0; option < info.optionCount; ++option)
        if (uint32_t(info.options[option]) == value) {
            index = option;
            break;
        }
    PrefSetEnumIndex(pref, index, true);
}

void PrefSetValue(uint32_t pref, uint32_t value) {
    CheckInit();
    ASSERT_TEXT(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = PrefConstValue(pref);
    // An out-of-range value from the client itself is fatal, while one from the server passes
    // through PrefSetValueFromServer and is clamped quietly.
    if (info.flags & PREF_VALUE_CLAMPED) {
        uint32_t clamped = PrefApplyClamp(pref, value);
        if (clamped != value) {
            LogMsg(LOG_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)",
                   pref, value, clamped);
            FATAL("clampedValue == clientValue");
        }
    }
    PrefSetValueInternal(pref, value, true);
    // Sent after storing and even when nothing changed, with the value as stored.
    PrefMsgValue msg{pref, s_values[pref]};
    Broadcast(PREF_MSG_VALUE, &msg);
}

void PrefSetString(uint32_t pref, const char16_t* text) {
    CheckInit();
    PrefSetStringInternal(pref, text, true);
}

void PrefSetWindow(uint32_t pref, const PrefWindow& window) {
    CheckInit();
    PrefSetWindowInternal(pref, window, true);
}

void PrefSetWindowVisible(uint32_t pref, bool shown) {
    PrefWindow w;
    PrefGetWindow(pref, &w);
    // Changes just the shown bit, so the position flags and coordinates survive hiding and
    // showing.
    w.flags = shown ? (w.flags | PREF_WINDOW_SHOWN) : (w.flags & ~PREF_WINDOW_SHOWN);
    PrefSetWindowInternal(pref, w, true);
}

void PrefResetWindow(uint32_t pref) {
    CheckInit();
    PrefSetWindowInternal(pref, PrefWindowDefault(pref), true);
}

void PrefSetKeys(const uint32_t* keys, uint32_t count) {
    CheckInit();
    ASSERT_TEXT(count == PREF_KEYS, "count == KEYS");
    PrefSetKeysInternal(keys, true);
}

// Levels 1 and 3 clear both flags. Going from 2 to 0 clears strong before setting off, so a
// listener to the first message reads level 1 for a moment.
void PrefSetChatFilterLevel(uint32_t level) {
    CheckInit();
    PrefSetFlagInternal(PREF_FLAG_CHAT_FILTER_STRONG, level == 2, true);
    PrefSetFlagInternal(PREF_FLAG_CHAT_FILTER_OFF, level == 0, true);
}

// ---------------------------------------------------------------------------
// Window records and frame positions

namespace {
// Position flag bit i <-> record bit s_recordBit[i].
constexpr uint32_t s_recordBit[6] = {1, 2, 5, 4, 3, 6};
// Record number i <-> position number s_positionIndex[i].
constexpr uint32_t s_positionIndex[4] = {0, 3, 2, 1};
}  // namespace

void PrefWindowFromPosition(uint32_t pref, const PrefFramePosition& position, PrefWindow* out) {
    ASSERT_TEXT(out, "window");
    PrefWindow w;
    PrefGetWindow(pref, &w);
    // The shown bit comes from the stored record because a frame position has no such flag;
    // everything else is rebuilt from the position.
    w.flags &= PREF_WINDOW_SHOWN;
    // The bits are reordered, not just shifted: position flag 2 (0x4) becomes record bit 5 (0x20),
    // and flag 4 becomes bit 3.
    for (uint32_t i = 0; i < 6; ++i)
        if (position.flags & (1u << i))
            w.flags |= 1u << s_recordBit[i];
    // Record numbers 1 and 3 trade places: v[1] takes p[3] and v[3] takes p[1].
    for (uint32_t i = 0; i < 4; ++i)
        w.v[i] = position.p[s_positionIndex[i]];
    *out = w;
}

// The inverse of PrefWindowFromPosition through the same two tables, so a change to either table
// affects both directions. The shown bit has no position flag and is left out.
void PrefPositionFromWindow(const PrefWindow& window, PrefFramePosition* out) {
    ASSERT_TEXT(out, "position");
    PrefFramePosition p{};
    for (uint32_t i = 0; i < 6; ++i)
        if (window.flags & (1u << s_recordBit[i]))
            p.flags |= 1u << i;
    for (uint32_t i = 0; i < 4; ++i)
        p.p[s_positionIndex[i]] = window.v[i];
    *out = p;
}

// Flags must match exactly, coordinates after rounding: 10.0 and 10.4 are equal, 10.4 and 10.6 are
// not. PrefGetWindowDefault relies on this too.
bool PrefWindowEqual(const PrefWindow& a, const PrefWindow& b) {
    if (a.flags != b.flags)
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (RoundToInt(a.v[i]) != RoundToInt(b.v[i]))
            return false;
    return true;
}
