// The preference file and the server blobs.
//
// The local file is a profile with one section, "Prefs", one key per local
// preference under its persistent name. A blob is a u16 version and tagged
// sections {u8 tag, u16 body length, body}: 'f' flags, 'K' key bindings
// (account only), 's' strings, 'v' values, 'w' window records. Older blob
// versions are upgraded step by step before they are read.
//
// Blobs come from the servers and the file from the disk: both are outside
// data. A blob is parsed twice, first only to check it (sizes, versions,
// every section's content within its length, key indexes), then to apply
// it; a blob that fails the check is refused with one log line and changes
// nothing.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BitIo.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/PrConst.h"
#include "Vh/Pref/PrInt.h"

#include <cmath>
#include <cstring>

namespace {

// Passed to FileIdToPath by LocalPath as long as no path has been set.
constexpr uint32_t LOCAL_FILE_ID = 3;
constexpr char16_t SECTION[] = u"Prefs";
// Sizes the writers' key bit arrays (32 bytes) and their byKey tables, so a storage key in the
// preference tables must be below 256. The readers test the bits in place and accept up to 255
// bytes of them.
constexpr uint32_t MAX_BLOB_KEYS = 256;  // key bits of one section: u8 byte count

constexpr unsigned LOCAL_PATH_CHARS = 1024;
// Meaningful only while s_localPathSet is true.
char16_t s_localPath[LOCAL_PATH_CHARS] = {};
bool s_localPathSet = false;

// ---------------------------------------------------------------------------
// Byte cursor over outside data: every read is bounded, a short read sets
// the failure flag and returns zeros.
class CCursor {
public:
    // The cursor only points into the bytes. The array or blob behind them must outlive it and
    // must not grow while it is in use.
    CCursor(const uint8_t* data, uint32_t bytes) : m_pos(data), m_end(data + bytes) {}
    uint32_t Left() const {
        return uint32_t(m_end - m_pos);
    }
    bool Failed() const {
        return m_failed;
    }
    const uint8_t* Pos() const {
        return m_pos;
    }
    bool Take(uint32_t bytes, const uint8_t** out) {
        // Failure sticks: after one short read even a smaller one that would fit is refused, so a
        // caller can read several fields and test Failed() once. The size is compared with what is
        // left before the pointer moves. Taking zero bytes at the end succeeds.
        if (m_failed || Left() < bytes) {
            m_failed = true;
            *out = nullptr;
            return false;
        }
        *out = m_pos;
        m_pos += bytes;
        return true;
    }
    uint8_t U8() {
        const uint8_t* p;
        return Take(1, &p) ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* p;
        // Low byte first, whatever the machine's own order: the bytes 34 12 read as 0x1234.
        return Take(2, &p) ? uint16_t(p[0] | (p[1] << 8)) : 0;
    }
    int8_t S8() {
        // Two's complement: the byte 0xFB is -5, as WritePair stores it.
        return int8_t(U8());
    }
    int16_t S16() {
        return int16_t(U16());
    }

private:
    const uint8_t* m_pos;
    const uint8_t* m_end;
    bool m_failed = false;
};

// Keeps the low eight bits only, so callers must have limited the value beforehand.
void PutU8(TArray<uint8_t>* out, uint32_t v) {
    out->Add(uint8_t(v));
}
// Low byte first, the order in which CCursor::U16 reads it back.
void PutU16(TArray<uint8_t>* out, uint32_t v) {
    out->Add(uint8_t(v));
    out->Add(uint8_t(v >> 8));
}
void PutBytes(TArray<uint8_t>* out, const uint8_t* p, uint32_t n) {
    // An empty array may have no storage, so Append is not called for zero bytes.
    if (n)
        out->Append(p, n);
}

// Lowest bit first: key 10 is bit 2 of byte 1. The caller must know that the key lies within the
// array.
bool KeyBit(const uint8_t* bits, uint32_t key) {
    return (bits[key / 8] >> (key % 8)) & 1;
}

// Bytes of key bits for the keys of one kind and location: the key range
// rounded up to whole 32-bit words.
template <typename Info>
uint32_t KeyBytes(uint32_t count, const Info& (*info)(uint32_t), uint32_t location) {
    // One more than the highest key found, so it stays 0 when the kind has no row in this
    // location.
    uint32_t top = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (info(i).location == location && info(i).key + 1 > top)
            top = info(i).key + 1;
    // Account flags reach key 117: (118 + 31) / 32 is 4 words, thus 16 bytes. Character flags end
    // at key 58 and take 8 bytes. Character values have no rows and take none.
    return (top + 31) / 32 * 4;
}

// ---------------------------------------------------------------------------
// Compact window records

int32_t Round(float v) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int32_t(std::lround(v));
}

// Two bytes in the short form, four in the long one. The position is signed and the extent
// unsigned in both, so PairOf must have limited them and IsShort must have chosen the form.
void WritePair(TArray<uint8_t>* out, bool shortForm, int32_t position, int32_t extent) {
    if (shortForm) {
        PutU8(out, uint8_t(int8_t(position)));
        PutU8(out, uint32_t(extent));
    } else {
        PutU16(out, uint16_t(int16_t(position)));
        PutU16(out, uint32_t(extent));
    }
}

// One axis of a record: numbers lo, hi (a, c or b, d) and the two anchor
// bits that choose how they become a position and an extent.
void PairOf(bool fromLo, bool fromHi, int32_t lo, int32_t hi, int32_t* position, int32_t* extent) {
    // When both bits are set the low one wins, here and in ReadCompactWindow. From lo, 100 and 300
    // give position 100, extent 200. From hi, 300 and 100 give position 100, extent 200. With
    // neither bit, 10 and 20 give position 10, extent 30, and the reader finds 20 again as 30 -
    // 10.
    if (fromLo) {
        *position = lo;
        *extent = hi - lo;
    } else if (fromHi) {
        *position = hi;
        *extent = lo - hi;
    } else {
        *position = lo;
        *extent = lo + hi;
    }
    // The extent field has no sign, so a negative extent is stored as 0.
    if (*extent < 0)
        *extent = 0;
    // Positions outside the 16-bit form are not kept; windows lie far inside it.
    if (*position < -32768)
        *position = -32768;
    if (*position > 32767)
        *position = 32767;
    if (*extent > 65535)
        *extent = 65535;
}

// The limits lie a little inside what the two bytes can hold, so an extent of 255 or a position of
// 127 goes in the long form. The reader follows the mark bits and does not depend on these limits.
bool IsShort(int32_t position, int32_t extent) {
    return extent <= 254 && position >= -126 && position <= 126;
}

void WriteCompactWindow(TArray<uint8_t>* out, const PrefWindow& w) {
    int32_t a = Round(w.v[0]), b = Round(w.v[1]), c = Round(w.v[2]), d = Round(w.v[3]);
    int32_t xp, xe, yp, ye;
    // Flag bits 0x4 and 0x10 anchor the horizontal axis, 0x8 and 0x20 the vertical one.
    PairOf(w.flags & 0x4, w.flags & 0x10, a, c, &xp, &xe);
    PairOf(w.flags & 0x8, w.flags & 0x20, b, d, &yp, &ye);
    bool xShort = IsShort(xp, xe), yShort = IsShort(yp, ye);
    // Packs the flags so that bits 0x20 and 0x40 are free for the short marks: bit 0 stays, bits 2
    // to 5 move down by one and bit 6 moves up. 0x55 becomes 0x8B. Bit 1 is not carried and reads
    // back as 0.
    uint32_t f = (w.flags & 0x1) | ((w.flags >> 1) & 0x1E) | ((w.flags & 0x40) << 1);
    if (xShort)
        f |= 0x20;
    if (yShort)
        f |= 0x40;
    // The marks must be in this byte before it is written, because the record's length follows
    // from it: 5, 7 or 9 bytes in all.
    PutU8(out, f);
    WritePair(out, xShort, xp, xe);
    WritePair(out, yShort, yp, ye);
}

void ReadPair(CCursor* in, bool shortForm, int32_t* position, int32_t* extent) {
    if (shortForm) {
        *position = in->S8();  // NOLINT(bugprone-signed-char-misuse): a signed byte
        *extent = in->U8();
    } else {
        *position = in->S16();
        *extent = in->U16();
    }
}

// On a short read the record is made of zeros, so the caller must test the cursor before using it.
PrefWindow ReadCompactWindow(CCursor* in) {
    uint32_t f = in->U8();
    int32_t xp, xe, yp, ye;
    ReadPair(in, f & 0x20, &xp, &xe);
    ReadPair(in, f & 0x40, &yp, &ye);
    PrefWindow w{};
    // Undoes the packing of WriteCompactWindow: 0x8B gives 0x55 again. The two short marks are
    // left out.
    w.flags = (f & 0x1) | ((f & 0x1E) << 1) | ((f & 0x80) >> 1);
    // The inverse of PairOf and tied to it: the order of the tests and the three formulas have to
    // change together.
    auto axis = [&](bool fromLo, bool fromHi, int32_t p, int32_t e, float* lo, float* hi) {
        if (fromLo) {
            *lo = float(p);
            *hi = float(p + e);
        } else if (fromHi) {
            *hi = float(p);
            *lo = float(p + e);
        } else {
            *lo = float(p);
            *hi = float(e - p);
        }
    };
    axis(w.flags & 0x4, w.flags & 0x10, xp, xe, &w.v[0], &w.v[2]);
    axis(w.flags & 0x8, w.flags & 0x20, yp, ye, &w.v[1], &w.v[3]);
    return w;
}

// Skips a compact record (upgrade steps copy them).
bool SkipCompactWindow(CCursor* in, TArray<uint8_t>* copy, bool clearShown) {
    uint32_t f = in->U8();
    // The marks alone give the length: 0x20 without 0x40 means 2 + 4 bytes after the flag byte.
    uint32_t bytes = ((f & 0x20) ? 2 : 4) + ((f & 0x40) ? 2 : 4);
    const uint8_t* p;
    if (!in->Take(bytes, &p))
        return false;
    // A null copy means that the record is stepped over and dropped, as Char4To5 does.
    if (copy) {
        // Only the flag byte can change; position and extent are copied as they are.
        PutU8(copy, clearShown ? (f & ~1u) : f);
        PutBytes(copy, p, bytes);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing

void BeginSection(TArray<uint8_t>* out, char tag, unsigned* lengthAt) {
    // Hands back an offset and not a pointer, since the array may move as the section grows.
    PutU8(out, uint8_t(tag));
    *lengthAt = out->Count();
    // Holds the place of the length until EndSection fills it in. Each BeginSection needs its
    // EndSection before the next section starts.
    PutU16(out, 0);
}
void EndSection(TArray<uint8_t>* out, unsigned lengthAt) {
    // The two bytes of the length field do not count towards the body.
    uint32_t length = out->Count() - lengthAt - 2;
    ASSERT_TEXT(length <= 0xFFFF, "section length fits its field");
    (*out)[lengthAt] = uint8_t(length);
    (*out)[lengthAt + 1] = uint8_t(length >> 8);
}

void WriteFlags(TArray<uint8_t>* out, uint32_t location) {
    uint32_t n = KeyBytes(PREF_FLAGS, PrefConstFlag, location);
    uint8_t present[MAX_BLOB_KEYS / 8] = {}, values[MAX_BLOB_KEYS / 8] = {};
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        const PrefFlagInfo& info = PrefConstFlag(i);
        if (info.location != location)
            continue;
        // Marks the flag as present even when it is false, so the reader can tell a false flag
        // from one the blob does not mention.
        present[info.key / 8] |= uint8_t(1u << (info.key % 8));
        if (PrefGetFlag(i))
            values[info.key / 8] |= uint8_t(1u << (info.key % 8));
    }
    // Layout {u8 n, n bytes present, n bytes values}. For the account n is 16, which makes 33
    // bytes.
    PutU8(out, n);
    PutBytes(out, present, n);
    PutBytes(out, values, n);
}

void WriteKeys(TArray<uint8_t>* out) {
    const uint32_t* keys = PrefGetKeys();
    const uint32_t* defaults = ConstKeyGetDefaultMap();
    uint32_t count = 0;
    // Counts first because the count precedes the pairs. The condition must agree with the skip in
    // the loop below.
    for (uint32_t i = 0; i < PREF_KEYS; ++i)
        count += keys[i] != defaults[i];
    PutU16(out, count);
    for (uint32_t i = 0; i < PREF_KEYS; ++i) {
        // Bindings equal to the default map are left out, so the section grows with the user's
        // changes only.
        if (keys[i] == defaults[i])
            continue;
        ASSERT_TEXT(keys[i] <= 0xFFFF, "*keyPtr <= (word)-1");
        PutU16(out, i);
        PutU16(out, keys[i]);
    }
}

void WriteStrings(TArray<uint8_t>* out, uint32_t location) {
    // Strings go out in table order without a key, and ReadStrings walks the same rows in the same
    // order.
    for (uint32_t i = 0; i < PREF_STRINGS; ++i) {
        if (PrefConstString(i).location != location)
            continue;
        // The count byte holds the text and its terminator: at most 254
        // characters travel; a longer text is cut there.
        const char16_t* text = PrefGetString(i);
        uint32_t length = StrLen(text);
        if (length > 254)
            length = 254;
        // The terminator is counted: "abc" is sent as count 4 and four units, nine bytes in all.
        // An empty text has count 1, which differs from count 0, where the reader keeps the
        // current text.
        PutU8(out, length + 1);
        for (uint32_t c = 0; c < length; ++c)
            PutU16(out, text[c]);
        PutU16(out, 0);
    }
}

void WriteValues(TArray<uint8_t>* out, uint32_t location) {
    uint32_t n = KeyBytes(PREF_VALUES, PrefConstValue, location);
    uint8_t keys[MAX_BLOB_KEYS / 8] = {};
    // Left unfilled on purpose of speed or not, an entry has a meaning only where its key bit is
    // set, and the loop below reads no other.
    uint32_t byKey[MAX_BLOB_KEYS];
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        const PrefValueInfo& info = PrefConstValue(i);
        if (info.location != location)
            continue;
        keys[info.key / 8] |= uint8_t(1u << (info.key % 8));
        byKey[info.key] = PrefGetValueForServer(i);
    }
    PutU8(out, n);
    PutBytes(out, keys, n);
    TArray<uint8_t> stream;
    CBitWriter writer;
    writer.SetTarget(&stream);
    // Goes by rising key and not by row, since the reader knows a value only by its place among
    // the set key bits.
    for (uint32_t key = 0; key < n * 8; ++key) {
        if (!KeyBit(keys, key))
            continue;
        uint32_t v = byKey[key];
        // A two-bit width code, then 4, 8, 16 or 32 bits. 5 takes 2 + 4 bits and 100 takes 2 + 8.
        // The steps lie at half of what each width could hold, so 200 already goes out in 16 bits.
        uint32_t w = v < 8 ? 0 : v < 128 ? 1 : v < 32768 ? 2 : 3;
        writer.Write(2, w);
        writer.Write(4u << w, v);
    }
    // Must come before the copy below, so that the bits still held by the writer are in the
    // stream.
    writer.Flush();
    PutBytes(out, stream.Ptr(), stream.Count());
}

bool WindowWritten(uint32_t pref, uint32_t location) {
    if (PrefConstWindow(pref).location != location)
        return false;
    PrefWindow w;
    PrefGetWindow(pref, &w);
    // A record is left out when bits 0 and 1 are set and bit 6 is clear. Flags 0x07 are skipped,
    // while 0x01 and 0x43 are written. A window left out has no key bit, and the reader does not
    // touch it.
    return (w.flags & 0x43) != 3;
}

void WriteWindows(TArray<uint8_t>* out, uint32_t location) {
    uint32_t n = KeyBytes(PREF_WINDOWS, PrefConstWindow, location);
    uint8_t keys[MAX_BLOB_KEYS / 8] = {};
    int32_t byKey[MAX_BLOB_KEYS];
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        if (WindowWritten(i, location)) {
            uint32_t key = PrefConstWindow(i).key;
            keys[key / 8] |= uint8_t(1u << (key % 8));
            byKey[key] = int32_t(i);
        }
    PutU8(out, n);
    PutBytes(out, keys, n);
    // Records carry no key of their own, so they must follow the order of the key bits.
    for (uint32_t key = 0; key < n * 8; ++key)
        if (KeyBit(keys, key)) {
            PrefWindow w;
            PrefGetWindow(uint32_t(byKey[key]), &w);
            WriteCompactWindow(out, w);
        }
}

// ---------------------------------------------------------------------------
// Reading sections (check pass: apply == false)

struct ReadState {
    // Picks the rows that may be changed; a key of another location is ignored.
    uint32_t location;
    // False while checking. The section readers then parse in full or test lengths, but set no
    // preference.
    bool apply;
    // Bindings are gathered here and handed over together once the sections have been read.
    uint32_t keys[PREF_KEYS];
    bool keysRead;
};

bool ReadFlags(CCursor* in, ReadState* st) {
    // The byte count comes from the blob and may differ from this program's KeyBytes, so blobs
    // with fewer or more keys can still be read.
    uint32_t n = in->U8();
    const uint8_t *present, *values;
    if (!in->Take(n, &present) || !in->Take(n, &values))
        return false;
    // Once both bit arrays are known to fit, nothing else in this section can fail.
    if (!st->apply)
        return true;
    for (uint32_t key = 0; key < n * 8; ++key) {
        if (!KeyBit(present, key))
            continue;
        // Unknown keys are passed over, and flags without a present bit keep their current value.
        int32_t pref = PrefConstFlagByKey(st->location, key);
        if (pref >= 0)
            PrefSetFlagInternal(uint32_t(pref), KeyBit(values, key), false);
    }
    return true;
}

bool ReadKeys(CCursor* in, ReadState* st, bool wide) {
    // Tag 'K' uses 16-bit count, index and binding, tag 'k' 8-bit ones.
    uint32_t count = wide ? in->U16() : in->U8();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = wide ? in->U16() : in->U8();
        uint32_t binding = wide ? in->U16() : in->U8();
        if (in->Failed())
            return false;
        // Tested before the write below, because the index comes from the blob. One bad index
        // refuses the whole blob.
        if (index >= PREF_KEYS)
            return false;
        st->keys[index] = binding;
    }
    st->keysRead = true;
    return true;
}

bool ReadStrings(CCursor* in, ReadState* st) {
    for (uint32_t i = 0; i < PREF_STRINGS; ++i) {
        if (PrefConstString(i).location != st->location)
            continue;
        uint32_t count = in->U8();
        const uint8_t* units;
        if (!in->Take(count * 2, &units))
            return false;
        // Count 0 leaves the current text. The units have been taken already, so the cursor stands
        // at the next string in either case.
        if (!st->apply || count == 0)
            continue;
        char16_t text[PREF_STRING_CHARS];
        uint32_t c = 0;
        // Stops one short of the buffer to leave room for the terminator; the rest of a longer
        // text is dropped. Units are put together from bytes, as they may lie at an odd address.
        for (; c < count && c + 1 < PREF_STRING_CHARS; ++c)
            text[c] = char16_t(units[2 * c] | (units[2 * c + 1] << 8));
        text[c] = 0;
        PrefSetStringInternal(i, text, false);
    }
    return true;
}

bool ReadValues(CCursor* in, ReadState* st) {
    uint32_t n = in->U8();
    const uint8_t* keys;
    if (!in->Take(n, &keys))
        return false;
    CBitReader reader;
    // The bit reader works on the rest of the section while the cursor itself stands still until
    // the end.
    reader.SetSource(in->Pos(), in->Left());
    for (uint32_t key = 0; key < n * 8; ++key) {
        if (!KeyBit(keys, key))
            continue;
        uint32_t w = reader.Read(2);
        uint32_t v = reader.Read(4u << w);
        // Tested before the value is used, so a stream that ends early cannot set a preference.
        if (reader.HasError())
            return false;
        // The value has been read even if its key is unknown, because its width must be consumed
        // to reach the next one.
        int32_t pref = PrefConstValueByKey(st->location, key);
        if (st->apply && pref >= 0)
            PrefSetValueFromServer(uint32_t(pref), v, false);
    }
    // The stream ends at a whole byte.
    const uint8_t* p;
    // Moves the cursor past the bytes that the bit reader used.
    return in->Take(uint32_t(reader.GetBytesRead()), &p);
}

bool ReadWindows(CCursor* in, ReadState* st) {
    uint32_t n = in->U8();
    const uint8_t* keys;
    if (!in->Take(n, &keys))
        return false;
    for (uint32_t key = 0; key < n * 8; ++key) {
        if (!KeyBit(keys, key))
            continue;
        // Read before the key is looked up: the record's length shows only in its flag byte, so an
        // unknown window must be parsed as well.
        PrefWindow w = ReadCompactWindow(in);
        if (in->Failed())
            return false;
        int32_t pref = PrefConstWindowByKey(st->location, key);
        if (st->apply && pref >= 0)
            PrefSetWindowInternal(uint32_t(pref), w, false);
    }
    return true;
}

// Reads the sections of a current-version blob; false at the first bad one.
bool ReadSections(const uint8_t* data, uint32_t bytes, ReadState* st, const char** why) {
    // Starts behind the version word; the caller guarantees at least two bytes.
    CCursor in(data + 2, bytes - 2);
    // Starts from the current bindings, so a key that the section does not list keeps the one it
    // has. Copying afresh in each pass also discards what the check pass wrote.
    std::memcpy(st->keys, PrefGetKeys(), sizeof(st->keys));
    st->keysRead = false;
    // Three bytes make a section header; one or two bytes left at the end are ignored.
    while (in.Left() >= 3) {
        uint8_t tag = in.U8();
        uint32_t length = in.U16();
        const uint8_t* body;
        if (!in.Take(length, &body)) {
            *why = "a section runs past the end";
            return false;
        }
        // Each section gets a cursor of its own, so a reader cannot run into the next section.
        // Bytes that a reader leaves over in its section are skipped.
        CCursor section(body, length);
        bool ok = true;
        switch (tag) {
            case 'f':
                ok = ReadFlags(&section, st);
                break;
            case 'K':
            case 'k':
                ok = ReadKeys(&section, st, tag == 'K');
                break;
            case 's':
                ok = ReadStrings(&section, st);
                break;
            case 'v':
                ok = ReadValues(&section, st);
                break;
            case 'w':
                ok = ReadWindows(&section, st);
                break;
            default:
                // Continues the outer loop. The cursor already stands behind the body, so the next
                // section follows.
                continue;  // a section of a later program: skipped by its length
        }
        if (!ok || section.Failed()) {
            *why = "a section's content does not fit it";
            return false;
        }
    }
    // Bindings belong to the account: a key section in a character blob is checked but has no
    // effect.
    if (st->apply && st->keysRead && st->location == PREF_LOCATION_ACCT)
        PrefSetKeysInternal(st->keys, false);
    return true;
}

// ---------------------------------------------------------------------------
// The upgrade chain: each step turns version n into n + 1, or fails.

using UpgradeStep = bool (*)(CCursor* in, TArray<uint8_t>* out);

void CopyKeysSection(CCursor* in, TArray<uint8_t>* out, bool withLength, bool* ok) {
    uint32_t count = in->U8();
    const uint8_t* pairs;
    if (!in->Take(count * 2, &pairs)) {
        *ok = false;
        return;
    }
    PutU8(out, 'k');
    // One count byte plus two bytes per pair: three pairs give length 7.
    if (withLength)
        PutU16(out, 1 + count * 2);
    PutU8(out, count);
    PutBytes(out, pairs, count * 2);
}

// The early forms hold only 'f' and 'k' sections without lengths: the 'f'
// body is rewritten by the step, 'k' is copied, any other tag fails.
using FlagsStep = void (*)(CCursor* in, TArray<uint8_t>* out);
// Stops at a failed copy. A short read inside the flags step is caught too, since the next tag
// then reads as 0 or the final test sees the failure.
bool UpgradeFlagsAndKeys(CCursor* in, TArray<uint8_t>* out, FlagsStep flags) {
    bool ok = true;
    while (ok && in->Left()) {
        uint8_t tag = in->U8();
        if (tag == 'f') {
            PutU8(out, 'f');
            flags(in, out);
        } else if (tag == 'k') {
            CopyKeysSection(in, out, false, &ok);
        } else {
            return false;
        }
    }
    return ok && !in->Failed();
}

bool Acct1To2(CCursor* in, TArray<uint8_t>* out) {
    return UpgradeFlagsAndKeys(in, out, [](CCursor* from, TArray<uint8_t>* to) {
        uint32_t m = from->U16();
        PutU16(to, 0x0078);
        // The single old word becomes a present mask of bits 3 to 6 and their values: bits 3 to 5
        // are kept and bit 6 is inverted. 0x0008 gives 0x0048, and 0x0048 gives 0x0008.
        PutU16(to, (m & 0x0038) | (~m & 0x0040));
    });
}

bool Acct2To3(CCursor* in, TArray<uint8_t>* out) {
    return UpgradeFlagsAndKeys(in, out, [](CCursor* from, TArray<uint8_t>* to) {
        uint32_t present = from->U16(), values = from->U16();
        // Puts the byte count in front of the two words, the layout ReadFlags expects.
        PutU8(to, 2);
        PutU16(to, present);
        PutU16(to, values);
    });
}

bool Acct3To4(CCursor* in, TArray<uint8_t>* out) {
    bool ok = true;
    while (ok && in->Left()) {
        uint8_t tag = in->U8();
        if (tag == 'k') {
            CopyKeysSection(in, out, true, &ok);
            continue;
        }
        if (tag == 'f' || tag == 's') {
            // {u8 n, 2n bytes}
            uint32_t n = in->U8();
            const uint8_t* body;
            if (!in->Take(n * 2, &body))
                return false;
            PutU8(out, tag);
            PutU16(out, 1 + n * 2);
            PutU8(out, n);
            PutBytes(out, body, n * 2);
            continue;
        }
        if (tag != 'w')
            return false;
        uint32_t n = in->U8();
        const uint8_t* keys;
        if (!in->Take(n, &keys))
            return false;
        // The length of the window section is known only after walking its records, so it is
        // filled in at the end.
        unsigned lengthAt;
        BeginSection(out, 'w', &lengthAt);
        PutU8(out, n);
        PutBytes(out, keys, n);
        for (uint32_t key = 0; key < n * 8; ++key) {
            if (!KeyBit(keys, key))
                continue;
            int32_t pref = PrefConstWindowByKey(PREF_LOCATION_ACCT, key);
            // Clears the shown bit of windows 44 to 72 in these blobs. The range is in row numbers
            // of the present table, not in storage keys. An unknown key gives -1 and is copied
            // unchanged.
            if (!SkipCompactWindow(in, out, pref >= 44 && pref <= 72))
                return false;
        }
        EndSection(out, lengthAt);
    }
    return ok && !in->Failed();
}

// For steps where the sections stay as they are and only the version number rises.
bool CopyAll(CCursor* in, TArray<uint8_t>* out) {
    const uint8_t* p;
    uint32_t n = in->Left();
    if (!in->Take(n, &p))
        return false;
    PutBytes(out, p, n);
    return true;
}

bool Char2To3(CCursor* in, TArray<uint8_t>* out) {
    uint32_t m = in->U8();
    if (in->Failed() || in->Left() % 2)
        return false;
    PutU8(out, 'f');
    // Moves the three flag bits to positions 3 to 5: 5 (bits 0 and 2) becomes 0x28. The rest of
    // the old body must be whole two-byte pairs, hence the parity test above.
    PutU16(out, ((m & 1) ? 0x08 : 0) | ((m & 2) ? 0x10 : 0) | ((m & 4) ? 0x20 : 0));
    uint32_t pairs = in->Left() / 2;
    if (pairs) {
        PutU8(out, 'k');
        PutU8(out, pairs);
        return CopyAll(in, out);
    }
    return true;
}

bool Char3To4(CCursor* in, TArray<uint8_t>* out) {
    return UpgradeFlagsAndKeys(in, out, [](CCursor* from, TArray<uint8_t>* to) {
        uint32_t w = from->U16();
        // The same word serves as present mask and as values. 0x28 marks two flags as present and
        // true; a clear bit becomes an absent flag, not a false one.
        PutU16(to, w);
        PutU16(to, w);
    });
}

bool Char4To5(CCursor* in, TArray<uint8_t>* out) {
    while (in->Left()) {
        uint8_t tag = in->U8();
        const uint8_t* p;
        if (tag == 'f') {
            uint32_t present = in->U16(), values = in->U16();
            PutU8(out, 'f');
            // One count byte and two 16-bit words.
            PutU16(out, 5);
            PutU8(out, 2);
            PutU16(out, present);
            PutU16(out, values);
        } else if (tag == 'k') {
            // Key pairs and window records are not written to the new form, but they must be
            // parsed to find the next tag.
            uint32_t n = in->U8();
            if (!in->Take(n * 2, &p))
                return false;
        } else if (tag == 'w') {
            uint32_t count = in->U8();
            // Here each record has a one-byte key in front, unlike the later form with key bits.
            for (uint32_t i = 0; i < count; ++i)
                if (!in->Take(1, &p) || !SkipCompactWindow(in, nullptr, false))
                    return false;
        } else {
            return false;
        }
        if (in->Failed())
            return false;
    }
    return true;
}

// Steps by the version they start from (null: no step).
constexpr UpgradeStep s_acctSteps[PREF_ACCT_VERSION] = {nullptr, Acct1To2, Acct2To3, Acct3To4,
                                                        CopyAll, CopyAll,  CopyAll,  CopyAll};
// Versions 0 and 1 have no step, so Upgrade refuses them.
constexpr UpgradeStep s_charSteps[PREF_CHAR_VERSION] = {nullptr, nullptr, Char2To3, Char3To4,
                                                        Char4To5};

// Runs the chain from `version` to `current` into `out` (the version word
// first); false when a step is missing or fails.
bool Upgrade(const UpgradeStep* steps, uint16_t version, uint16_t current, const uint8_t* data,
             uint32_t bytes, TArray<uint8_t>* out) {
    TArray<uint8_t> buffer;
    // The steps work on the body alone; the version word is taken off here and put back at the
    // end.
    PutBytes(&buffer, data + 2, bytes - 2);
    for (uint16_t v = version; v < current; ++v) {
        if (!steps[v])
            return false;
        TArray<uint8_t> next;
        // Points into the buffer, which is replaced only after the step has finished with it.
        CCursor in(buffer.Ptr(), buffer.Count());
        if (!steps[v](&in, &next))
            return false;
        buffer = std::move(next);
    }
    out->Destroy();
    PutU16(out, current);
    PutBytes(out, buffer.Ptr(), buffer.Count());
    return true;
}

// Windows reset after an older account blob, by its version before upgrading.
void ResetWindowsAfter(uint16_t version) {
    // Row numbers of s_windowInfo, with -1 for none. Only the row of the blob's own version is
    // used: a version 4 blob resets windows 19 and 60.
    static constexpr int32_t s_reset[PREF_ACCT_VERSION][2] = {
        {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {19, 60}, {7, -1}, {77, -1}, {59, -1}};
    // A blob of the current version resets nothing, and the table has no row for it.
    if (version >= PREF_ACCT_VERSION)
        return;
    for (int32_t window : s_reset[version])
        if (window >= 0)
            PrefSetWindowInternal(uint32_t(window), PrefWindowDefault(uint32_t(window)), false);
}

// The result may point into the caller's buffer, so it is valid only as long as that buffer, which
// needs FILE_ID_PATH_CHARS characters.
const char16_t* LocalPath(char16_t* buffer) {
    if (s_localPathSet)
        return s_localPath;
    FileIdToPath(LOCAL_FILE_ID, buffer);
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------

void PrefSetLocalPath(const char16_t* path) {
    // Null switches back to the path found by file number.
    s_localPathSet = path != nullptr;
    if (path)
        StrCopy(s_localPath, path, LOCAL_PATH_CHARS);
}

bool PrefDataRead(uint32_t location, const void* data, uint32_t bytes) {
    uint16_t current = 0;
    uint32_t limit = 0;
    const UpgradeStep* steps = nullptr;
    const char* name = nullptr;
    switch (location) {
        case PREF_LOCATION_ACCT:
            current = PREF_ACCT_VERSION, limit = PREF_ACCT_MAX_BYTES, steps = s_acctSteps,
            name = "account";
            break;
        case PREF_LOCATION_CHAR:
            current = PREF_CHAR_VERSION, limit = PREF_CHAR_MAX_BYTES, steps = s_charSteps,
            name = "character";
            break;
        default:
            // Local preferences have no blob, so that location ends here as well.
            FATAL_SWITCH(location);
    }
    const auto* bytesIn = static_cast<const uint8_t*>(data);
    // Two bytes are the least that can hold the version. The upper limit applies to the blob as
    // received, before an upgrade may lengthen it.
    if (bytes < 2 || bytes > limit) {
        LogMsg(LOG_ERROR, "Pref: %s data refused: %u bytes (2 to %u expected)", name, bytes, limit);
        return false;
    }
    uint16_t version = uint16_t(bytesIn[0] | (bytesIn[1] << 8));
    if (version > current) {
        LogMsg(LOG_ERROR, "Pref: %s data refused: version %u is newer than %u", name, version,
               current);
        return false;
    }
    // Declared outside the branch because bytesIn points into it during both passes.
    TArray<uint8_t> upgraded;
    if (version < current) {
        if (!Upgrade(steps, version, current, bytesIn, bytes, &upgraded)) {
            LogMsg(LOG_ERROR, "Pref: %s data refused: version %u cannot be upgraded", name,
                   version);
            return false;
        }
        bytesIn = upgraded.Ptr();
        bytes = upgraded.Count();
    }
    ASSERT_TEXT(bytes >= 2 && (bytesIn[0] | (bytesIn[1] << 8)) == current,
                "*filteredVersionPtr == version");
    // Zero-initialised, so the first pass runs with apply false.
    ReadState st{};
    st.location = location;
    const char* why = "";
    if (!ReadSections(bytesIn, bytes, &st, &why)) {
        LogMsg(LOG_ERROR, "Pref: %s data refused: %s", name, why);
        return false;
    }
    st.apply = true;
    // The result is not needed: the same bytes passed the check just before.
    ReadSections(bytesIn, bytes, &st, &why);
    // Comes after the sections are applied, or the blob's own records would overwrite the reset.
    // It takes the version as received, since the upgraded bytes bear the current one.
    if (location == PREF_LOCATION_ACCT)
        ResetWindowsAfter(version);
    return true;
}

void PrefDataBuild(uint32_t location, PrefBlob* out) {
    ASSERT_TEXT(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
                "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    TArray<uint8_t> blob;
    PutU16(&blob, location == PREF_LOCATION_ACCT ? PREF_ACCT_VERSION : PREF_CHAR_VERSION);
    unsigned at;
    BeginSection(&blob, 'f', &at);
    WriteFlags(&blob, location);
    EndSection(&blob, at);
    if (location == PREF_LOCATION_ACCT) {
        BeginSection(&blob, 'K', &at);
        WriteKeys(&blob);
        EndSection(&blob, at);
    }
    BeginSection(&blob, 's', &at);
    WriteStrings(&blob, location);
    EndSection(&blob, at);
    BeginSection(&blob, 'v', &at);
    WriteValues(&blob, location);
    EndSection(&blob, at);
    BeginSection(&blob, 'w', &at);
    WriteWindows(&blob, location);
    EndSection(&blob, at);
    uint32_t limit = location == PREF_LOCATION_ACCT ? PREF_ACCT_MAX_BYTES : PREF_CHAR_MAX_BYTES;
    // The blob is built in a growing array and measured here before it is copied into the fixed
    // buffer of PrefBlob.
    ASSERT_TEXT(blob.Count() <= limit, "blob within its server limit");
    std::memcpy(out->bytes, blob.Ptr(), blob.Count());
    out->count = blob.Count();
}

bool PrefDataWrite(uint32_t location) {
    PrefBlob blob;
    PrefDataBuild(location, &blob);
    const PrefRemote& remote = PrefGetRemote();
    bool (*send)(const void*, uint32_t) =
        location == PREF_LOCATION_ACCT ? remote.sendAccountData : remote.sendCharacterData;
    // Without a send callback for the location the answer is false, the same as for a failed send.
    return send && send(blob.bytes, blob.count);
}

void PrefDataReadLocal() {
    // With this parameter the file is not read and the preferences stay as they were.
    if (ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        return;
    char16_t buffer[FILE_ID_PATH_CHARS];
    HProfile profile = ProfileCreate();
    // A file that is missing or unreadable changes nothing; the profile is closed on this path
    // too.
    if (!ProfileAddFile(profile, LocalPath(buffer)) || ProfileReadFailed(profile)) {
        ProfileClose(profile);
        return;
    }
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        const PrefFlagInfo& info = PrefConstFlag(i);
        if (info.location == PREF_LOCATION_LOCAL)
            PrefSetFlagInternal(i, ProfileGetUnsigned(profile, SECTION, info.name, PrefGetFlag(i)),
                                false);
    }
    for (uint32_t i = 0; i < PREF_ENUMS; ++i) {
        const PrefEnumInfo& info = PrefConstEnum(i);
        if (info.location != PREF_LOCATION_LOCAL)
            continue;
        // The file holds the option's index, not its value, and PrefDataWriteLocal writes it the
        // same way. The test below keeps an index from the file from reaching past the options
        // array.
        uint32_t index = ProfileGetUnsigned(profile, SECTION, info.name, PrefGetEnumIndex(i));
        if (index < info.optionCount)
            PrefSetEnumIndex(i, index, false);
        else
            LogMsg(LOG_ERROR,
                   "Pref: option %u of enum %u in the preferences file out of range; kept", index,
                   i);
    }
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        const PrefValueInfo& info = PrefConstValue(i);
        if (info.location == PREF_LOCATION_LOCAL)
            PrefSetValueFromServer(
                i, ProfileGetUnsigned(profile, SECTION, info.name, PrefGetValueForServer(i)),
                false);
    }
    for (uint32_t i = 0; i < PREF_STRINGS; ++i) {
        const PrefStringInfo& info = PrefConstString(i);
        if (info.location == PREF_LOCATION_LOCAL)
            PrefSetStringInternal(
                i, ProfileGetString(profile, SECTION, info.name, PrefGetString(i)), false);
    }
    ProfileClose(profile);
}

bool PrefDataWriteLocal() {
    HProfile profile = ProfileCreate();
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        const PrefFlagInfo& info = PrefConstFlag(i);
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, SECTION, info.name, PrefGetFlag(i) ? 1 : 0);
    }
    for (uint32_t i = 0; i < PREF_ENUMS; ++i) {
        const PrefEnumInfo& info = PrefConstEnum(i);
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, SECTION, info.name, PrefGetEnumIndex(i));
    }
    // Values are written in the form the reader takes them in (the server
    // form), so a mapped value reads back as itself.
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        const PrefValueInfo& info = PrefConstValue(i);
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, SECTION, info.name, PrefGetValueForServer(i));
    }
    for (uint32_t i = 0; i < PREF_STRINGS; ++i) {
        const PrefStringInfo& info = PrefConstString(i);
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetString(profile, SECTION, info.name, PrefGetString(i));
    }
    char16_t buffer[FILE_ID_PATH_CHARS];
    // The result is kept so that the profile is closed whether or not saving worked.
    bool saved = ProfileSave(profile, LocalPath(buffer));
    ProfileClose(profile);
    if (!saved)
        LogMsg(LOG_ERROR, "Failed to write preferences file to archive.");
    return saved;
}
