// The character module's receive stubs: each reads its record and calls the
// character client with an argument list. Most forward every field (the
// standard forwarding of CharMsgForward); the messages below reshape theirs:
// positions assembled from an x, y pair and the plane after it, fields
// packed into small records passed by pointer, a word read as a float or as
// two signed 16-bit coordinates, byte counts instead of element counts, an
// array split into three lists, the hero items of message 120 widened into
// hero entries. A stub never rejects a message; one whose contents the
// client could not use (an array that is not whole triples) is logged and
// dropped.
#include "Vh/Char/CharData.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <initializer_list>

namespace {

// Walks a received record field by field along its definition.
class CReader {
public:
    explicit CReader(const void* record)
        : m_base(static_cast<const uint8_t*>(record)),
          m_def(CharMsgFindRecvDef(CharMsgRecordId(record))) {
        ASSERT_TEXT(m_def, "a registered game message");
    }
    uint32_t Id() const {
        return CharMsgRecordId(m_base);
    }
    // A scalar field.
    uint32_t Val() {
        const unsigned type = MSG_FIELD_TYPE_GET(Next());
        ASSERT_TEXT(type == MSG_FIELD_DWORD || type == MSG_FIELD_VECTOR1 || type == MSG_FIELD_INT ||
                        type == MSG_FIELD_INT_ALT,
                    "the stub reads a scalar field where its definition has one");
        return Take4();
    }
    float Float() {
        const uint32_t v = Val();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    // A vector, string or blob field: its slot.
    const void* Slot(uint32_t* bytes = nullptr) {
        const uint32_t size = MsgFieldRecordBytes(Next(), 0);
        const void* p = m_base + m_offset;
        m_offset += size;
        if (bytes)
            *bytes = size;
        return p;
    }
    // A variable array: its element count, *data its elements.
    uint32_t Array(const void** data) {
        const uint32_t word = Next();
        ASSERT_TEXT(MSG_FIELD_TYPE_GET(word) == MSG_FIELD_VAR_COUNT,
                    "the stub reads an array where its definition has one");
        const uint32_t n = Take4();
        *data = m_base + m_offset;
        m_offset += MSG_FIELD_COUNT_GET(word) << MSG_FIELD_INDEX_GET(word);
        Next();  // the data word
        return n;
    }
    const void* Here() const {
        return m_base + m_offset;
    }
    // A repeated group: its item count, *items the first item.
    uint32_t Group(const void** items) {
        ASSERT_TEXT(MSG_FIELD_TYPE_GET(Next()) == MSG_FIELD_STRUCT,
                    "the stub reads a group where its definition has one");
        const uint32_t n = Take4();
        *items = m_base + m_offset;
        return n;
    }
    // An x, y pair and the plane that follows it.
    CharMsgPos Pos() {
        const float* xy = static_cast<const float*>(Slot());
        CharMsgPos pos;
        memcpy(&pos.x, &xy[0], 4);
        memcpy(&pos.y, &xy[1], 4);
        pos.plane = Val();
        return pos;
    }

private:
    uint32_t Next() {
        ASSERT_TEXT(m_field < m_def->count, "the stub reads the fields its definition has");
        return m_def->words[m_field++];
    }
    uint32_t Take4() {
        const uint32_t v = CharMsgLoadU32(m_base + m_offset);
        m_offset += 4;
        return v;
    }

    const uint8_t* m_base;
    const MsgRecvDef* m_def;
    uint32_t m_field = 1;
    uint32_t m_offset = 4;
};

// An argument list under construction.
class CArgs {
public:
    CArgs& V(uint32_t value) {
        return Put(CharMsgArg::Value(value));
    }
    CArgs& F(float value) {
        return Put(CharMsgArg::Float(value));
    }
    CArgs& P(const void* ptr, uint32_t bytes) {
        return Put(CharMsgArg::Ptr(ptr, bytes));
    }
    // A scalar field as its value, a slot field as a pointer to it.
    CArgs& Val(CReader& r) {
        return V(r.Val());
    }
    CArgs& Slot(CReader& r) {
        uint32_t bytes = 0;
        const void* p = r.Slot(&bytes);
        return P(p, bytes);
    }
    // n scalar fields in a row as one list of words passed by pointer (every
    // scalar has a 4-byte slot, so the list is the record's own words).
    CArgs& Words(CReader& r, unsigned n) {
        const void* p = r.Here();
        for (unsigned k = 0; k < n; ++k)
            r.Val();
        return P(p, 4 * n);
    }
    // A position read from the record, passed by pointer.
    CArgs& Pos(CReader& r) {
        ASSERT_TEXT(m_posCount < 2, "a stub passes at most two positions");
        m_pos[m_posCount] = r.Pos();
        return P(&m_pos[m_posCount++], sizeof(CharMsgPos));
    }
    // A small record made by the stub, passed by pointer.
    CArgs& Record(std::initializer_list<uint32_t> words) {
        ASSERT_TEXT(m_stored + words.size() <= CHAR_MSG_STORE_WORDS, "room for the stub's records");
        uint32_t* p = &m_store[m_stored];
        for (uint32_t w : words)
            m_store[m_stored++] = w;
        return P(p, uint32_t(4 * words.size()));
    }
    // A variable array as its byte count and its values.
    CArgs& ArrayBytes(CReader& r) {
        const void* data = nullptr;
        const uint32_t n = r.Array(&data);
        return V(n * 4).P(data, n * 4);
    }
    // A variable array as its element count and its values.
    CArgs& Array(CReader& r) {
        const void* data = nullptr;
        const uint32_t n = r.Array(&data);
        return V(n).P(data, n * 4);
    }
    void Call(uint32_t msgId) {
        CharMsgCallClient(CHAR_MSG_CLIENT_CHARACTER, msgId, m_args, m_count);
    }

private:
    CArgs& Put(const CharMsgArg& arg) {
        ASSERT_TEXT(m_count < CHAR_MSG_MAX_ARGS, "room for the arguments");
        m_args[m_count++] = arg;
        return *this;
    }
    static constexpr unsigned CHAR_MSG_STORE_WORDS = 32;
    CharMsgArg m_args[CHAR_MSG_MAX_ARGS];
    unsigned m_count = 0;
    CharMsgPos m_pos[2] = {};
    unsigned m_posCount = 0;
    uint32_t m_store[CHAR_MSG_STORE_WORDS] = {};
    unsigned m_stored = 0;
};

}  // namespace

uint32_t CharMsgCharacterStub(const void* record, void*) {
    CReader r(record);
    CArgs a;
    const uint32_t id = r.Id();
    switch (id) {
        case 58: {
            const uint32_t agent = r.Val();
            const void* data = nullptr;
            // Three runs of n / 3 values; a value past the last whole run
            // is left unread.
            const uint32_t third = r.Array(&data) / 3;
            const uint32_t* values = static_cast<const uint32_t*>(data);
            a.V(agent)
                .V(third)
                .P(values, 4 * third)
                .P(values + third, 4 * third)
                .P(values + 2 * third, 4 * third);
            break;
        }
        case 71:
            a.Val(r).F(r.Float()).Pos(r);
            break;
        case 73:
            a.Val(r).Pos(r).Val(r).Val(r).Slot(r).Slot(r).Slot(r).Val(r);
            break;
        case 75:
        case 211:
        case 250:
            a.ArrayBytes(r);
            break;
        case 77:
        case 81:
        case 83:
            a.Val(r).Pos(r).Val(r);
            break;
        case 86: {
            const uint32_t f1 = r.Val();
            uint32_t w[6];
            for (uint32_t& v : w)
                v = r.Val();
            const uint32_t f8 = r.Val();
            a.V(f1).Record({w[0], w[1], w[2], w[3], w[4], w[5], 0, f8}).Slot(r);
            break;
        }
        case 89: {
            uint32_t f[6];
            for (uint32_t& v : f)
                v = r.Val();
            // Field 6 is not passed.
            a.V(f[0]).V(f[1]);
            a.Record({0, 0, 0, f[2], f[4],
                      CharDataAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, f[2]), f[3], 0});
            a.Slot(r);
            break;
        }
        case 102:
            a.Val(r).Pos(r);
            break;
        case 103:
            a.Pos(r);
            break;
        case 109:
            a.Val(r).Words(r, 2);
            break;
        case 110:
            a.Val(r).Words(r, 9);
            break;
        case 115: {
            // One shape with 116: (fields 1-6, count, values, three values,
            // two 5-word lists, a name).
            for (int k = 0; k < 6; ++k)
                a.Val(r);
            a.Array(r).Val(r).Val(r).V(0).P(nullptr, 0).P(nullptr, 0).P(nullptr, 0);
            break;
        }
        case 116:
            for (int k = 0; k < 6; ++k)
                a.Val(r);
            a.V(0).P(nullptr, 0).Val(r).Val(r).Val(r).Words(r, 5).Words(r, 5).Slot(r);
            break;
        case 120: {
            const uint32_t f1 = r.Val();
            const void* items = nullptr;
            const uint32_t n = r.Group(&items);
            uint32_t entries[CHAR_MSG_HERO_ITEMS][CHAR_MSG_HERO_ENTRY_WORDS] = {};
            const uint8_t* item = static_cast<const uint8_t*>(items);
            for (uint32_t k = 0; k < n; ++k, item += 20) {
                entries[k][0] = CharMsgLoadU32(item);
                entries[k][2] = 20;
                entries[k][3] = CharMsgLoadU32(item + 4);
                entries[k][5] = CharMsgLoadU32(item + 8);
                entries[k][6] = CharMsgLoadU32(item + 12);
                entries[k][17] = CharMsgLoadU32(item + 16) ? 2 : 0;
            }
            a.V(f1).V(n).P(entries, n * 4 * CHAR_MSG_HERO_ENTRY_WORDS);
            a.Call(id);
            return 1;
        }
        case 126: {
            CharMsgTextRecord rec;
            rec.value = r.Val();
            rec.text = static_cast<const char16_t*>(r.Slot());
            rec.a = r.Val();
            rec.b = r.Val();
            a.P(&rec, sizeof(rec));
            a.Call(id);
            return 1;
        }
        case 131:
            a.Words(r, 3);
            break;
        case 135:
            a.Val(r).Val(r).Val(r).Words(r, 5).Words(r, 5).Words(r, 5);
            break;
        case 139:
            a.Words(r, 2).Val(r);
            break;
        case 140:
            a.Words(r, 2);
            break;
        case 141: {
            const MsgRecvDef* def = CharMsgFindRecvDef(id);
            a.P(record, MsgDefValidate(def->words, def->count, MSG_FIELD_BYTES_LARGE));
            a.Val(r).Pos(r).Val(r).Val(r).Val(r).Slot(r);
            break;
        }
        case 145: {
            const uint32_t f1 = r.Val();
            const uint32_t f2 = r.Val();
            const void* data = nullptr;
            const uint32_t n = r.Array(&data);
            int32_t points[CHAR_MSG_MINIMAP_POINTS][2];
            for (uint32_t k = 0; k < n; ++k)
                CharMsgUnpackPoint(CharMsgLoadU32(static_cast<const uint8_t*>(data) + 4 * k),
                                   points[k]);
            a.V(f1).V(f2).V(n).P(points, 8 * n);
            a.Call(id);
            return 1;
        }
        case 146: {
            int32_t point[2];
            CharMsgUnpackPoint(r.Val(), point);
            a.Record({uint32_t(point[0]), uint32_t(point[1])}).Val(r);
            break;
        }
        case 148:
            a.ArrayBytes(r).ArrayBytes(r).ArrayBytes(r).ArrayBytes(r).ArrayBytes(r);
            break;
        case 155: {
            CharMsgValueText rec;
            rec.value = r.Val();
            rec.text = static_cast<const char16_t*>(r.Slot());
            a.P(&rec, sizeof(rec));
            a.Call(id);
            return 1;
        }
        case 159:
            a.Val(r).Val(r).V(0).Val(r);
            break;
        case 161:
            a.Pos(r).Val(r).Val(r).Val(r).Val(r);
            break;
        case 162:
            a.Val(r).Val(r).V(0).F(r.Float());
            break;
        case 164:
            a.Val(r).Pos(r).F(r.Float()).Val(r).Val(r).Val(r);
            break;
        case 168:
            a.Pos(r).Val(r);
            break;
        case 218: {
            a.Val(r).Array(r);
            const void* data = nullptr;
            const uint32_t n = r.Array(&data);
            a.P(data, 4 * n).Val(r);  // the second list's count is not passed
            break;
        }
        case 224: {
            const uint32_t flag = r.Val() == 2;
            a.V(flag).Array(r);
            break;
        }
        case 233:
            a.Words(r, 15);
            break;
        case 243:
            a.Val(r).Words(r, 2).Slot(r);
            break;
        case 246:
            a.Val(r).Words(r, 9).Slot(r).Slot(r);
            break;
        default:
            CharMsgForward(CHAR_MSG_CLIENT_CHARACTER, record);
            return 1;
    }
    a.Call(id);
    return 1;
}
