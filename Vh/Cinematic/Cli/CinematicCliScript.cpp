// The cinematic script parser and its indexes. See
// Vh/Cinematic/Cli/CinematicCliScript.h.
#include "Vh/Cinematic/Cli/CinematicCliScript.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapWorld.h"
#include "Vh/Cinematic/Cinematic.h"

#include <cmath>

namespace {

// Turns a binary script blob into events, position tokens and strings, then indexes the events by
// track and by group. CineParseScript walks the blob through a reader, letting the statement table
// decide which fields come next, and Store converts each raw field into its event word. A finished
// statement either defines a position token at once or, if Acceptable lets it through, joins the
// event array. The indexes are built last, even after a failure, so they match whatever events
// were kept.
constexpr uint32_t PARAM_STATEMENT = 0;
constexpr uint32_t PARAM_GROUP = 23;

// The statements' categories; built once from the statement table.
struct CategoryTable {
    uint8_t category[CINE_STATEMENTS];

    CategoryTable() {
        for (uint32_t s = 0; s < CINE_STATEMENTS; ++s) {
            // Tested first, so a fixed number such as 8 or 23 still gets no category when the
            // table has no definition for it.
            if (!CinematicGetStatement(s))
                category[s] = CINE_CATEGORY_NONE;
            else if (s == 8 || s == 9)
                category[s] = CINE_CATEGORY_PARSE;
            else if (s == 23 || s == 24)
                category[s] = CINE_CATEGORY_ANGLE;
            else if (s == 25 || s == 26)
                category[s] = CINE_CATEGORY_FOV;
            else if (s >= 29 && s <= 33)
                category[s] = CINE_CATEGORY_LOOK_AT;
            else
                category[s] = CINE_CATEGORY_ACTION;
        }
    }
};

const CategoryTable& Categories() {
    // Built on the first call, then shared by all later ones.
    static const CategoryTable table;
    return table;
}

// A forward cursor over the blob. Byte and Read do no bounds check, so callers must ask Left or
// AtEnd first; String checks for itself.
class CReader {
public:
    CReader(const uint8_t* data, uint32_t bytes) : m_data(data), m_bytes(bytes) {}
    bool Left(uint32_t n) const {
        // Subtracting cannot wrap because m_at stays at or below m_bytes, whereas m_at + n could
        // overflow.
        return m_bytes - m_at >= n;
    }
    bool AtEnd() const {
        return m_at == m_bytes;
    }
    uint32_t Byte() {
        return m_data[m_at++];
    }
    uint32_t Read(uint32_t n) {
        uint32_t v = 0;
        // The lowest byte comes first: bytes 34 12 (hex) give 0x1234.
        for (uint32_t i = 0; i < n; ++i)
            v |= uint32_t(m_data[m_at + i]) << (8 * i);
        m_at += n;
        return v;
    }
    // A zero-terminated UTF-16 string appended to strings with its
    // terminator; false when it is unterminated or too long.
    bool String(TArray<char16_t>* strings, uint32_t* index) {
        const uint32_t start = m_at;
        uint32_t units = 0;
        for (;;) {
            // The limit is tested before the next unit is read, so 1024 units plus a terminator
            // pass, while a 1025th non-zero unit fails on the following turn.
            if (!Left(2) || units > CINE_SCRIPT_MAX_STRING)
                return false;
            const uint32_t unit = Read(2);
            if (!unit)
                break;
            ++units;
        }
        *index = strings->Count();
        // Space is added only once the terminator has been found, so a failed string leaves the
        // array as it was. The second pass rereads the units from start.
        char16_t* out = strings->AddCount(units + 1);
        for (uint32_t i = 0; i < units; ++i)
            out[i] = char16_t(m_data[start + 2 * i] | m_data[start + 2 * i + 1] << 8);
        out[units] = 0;
        return true;
    }

private:
    const uint8_t* m_data;
    uint32_t m_bytes;
    uint32_t m_at = 0;
};

uint32_t KindBytes(uint32_t kind) {
    switch (kind) {
        case CINE_VALUE_BYTE:
            return 1;
        case CINE_VALUE_WORD:
            return 2;
        default:
            return 4;  // CINE_VALUE_DWORD, CINE_VALUE_FLOAT (a raw word)
    }
}

// Stores a field's raw value into its event word, converted.
void Store(CineEvent* event, uint32_t param, uint32_t raw) {
    switch (param) {
        case 0:
            event->statement = raw;
            break;
        case 23:
            event->group = raw;
            break;
        case 1:
            event->track = raw;
            break;
        case 2:
            // Milliseconds to seconds: 1500 becomes 1.5.
            event->time = float(raw) / 1000.0f;
            break;
        case 7:
            event->a = CineU(float(raw));
            break;
        case 8:
            // The narrowing cast restores the sign lost in the unsigned read: 0xffa6 is -90
            // degrees, stored as about -1.571.
            event->b = CineU(CineDegreesToRadians(int16_t(uint16_t(raw))));
            break;
        case 9:
            event->c = CineU(CineDegreesToRadians(int8_t(uint8_t(raw))));
            break;
        case 10:
            event->d = raw;
            break;
        case 11:
            event->a = CineU(CineDegreesToRadians(int8_t(uint8_t(raw))));
            break;
        case 12:
        case 13:
        case 17:
            event->b = raw;
            break;
        case 14:
        case 16:
        case 19:
            event->a = raw;
            break;
        case 15:
        case 18:
            event->c = raw;
            break;
        case 20:
            event->b = CineU(float(int32_t(raw)));
            break;
        case 21:
            event->c = CineU(float(int32_t(raw)));
            break;
        case 22:
            event->d = CineU(float(int32_t(raw)));
            break;
        // The field's bytes are already consumed by now, so ignoring an unknown param keeps the
        // reader aligned.
        default:
            break;
    }
}

void Invalid() {
    LogMsg(LOG_ERROR, "Invalid cinematic script received");
}

// Statement 8 and 9: a position token.
void DefinePosition(CineScriptData* data, const CineEvent& event) {
    CinePositionToken& token = data->positions[event.a & 0xff];
    float z = CineF(event.d);
    if (event.statement == 9 && !MapQueryTerrainAltitude(CineF(event.b), CineF(event.c), 0, &z)) {
        LogMsg(LOG_ERROR,
               "Cinematic position token %u at (%g, %g) has no terrain under it; not defined",
               event.a, double(CineF(event.b)), double(CineF(event.c)));
        return;
    }
    token = {CineF(event.b), CineF(event.c), z, true};
}

// A statement whose values break the script's rules is dropped with a log
// line; parsing goes on.
bool Acceptable(const CineEvent& event) {
    // Category is limited to 0..3 and volume to 0..100. A refusal does not make the script
    // malformed, because the statement's bytes were read in full.
    if (event.statement == 13 && (event.a >= CINE_SOUND_CATEGORIES || event.b > CINE_VOLUME_MAX)) {
        LogMsg(LOG_ERROR, "Cinematic sound scale of category %u to %u%% dropped", event.a, event.b);
        return false;
    }
    return true;
}

// Event indexes grouped by a byte key, script order kept within a key.
void IndexBy(const TArray<CineEvent>& events, uint32_t CineEvent::*key, TArray<uint32_t>* order,
             CineIndexRange* ranges, uint32_t rangeCount) {
    for (uint32_t k = 0; k < rangeCount; ++k)
        ranges[k] = {0, 0};
    for (const CineEvent& event : events)
        ++ranges[event.*key].count;
    uint32_t first = 0;
    for (uint32_t k = 0; k < rangeCount; ++k) {
        ranges[k].first = first;
        first += ranges[k].count;
        // The count is zeroed to serve as the fill position below, and it ends up at its full
        // value again.
        ranges[k].count = 0;
    }
    order->SetCount(events.Count());
    for (uint32_t i = 0; i < events.Count(); ++i) {
        CineIndexRange& range = ranges[events[i].*key];
        (*order)[range.first + range.count++] = i;
    }
}

void BuildIndexes(CineScriptData* data) {
    // One more than the highest track in use, so unused tracks below it get empty ranges: a lone
    // event on track 5 makes six entries. No events make none.
    uint32_t tracks = 0;
    for (const CineEvent& event : data->events)
        if (event.track + 1 > tracks)
            tracks = event.track + 1;
    data->tracks.SetCount(tracks);
    IndexBy(data->events, &CineEvent::track, &data->trackOrder, data->tracks.Ptr(), tracks);
    IndexBy(data->events, &CineEvent::group, &data->groupOrder, data->groups, CINE_SCRIPT_TRACKS);
}

}  // namespace

ECineCategory CineStatementCategory(uint32_t statement) {
    return statement < CINE_STATEMENTS ? ECineCategory(Categories().category[statement])
                                       : CINE_CATEGORY_NONE;
}

float CineWrapAngle(float radians) {
    // fmod keeps the sign and leaves a magnitude below two pi, so one correction is enough: 270
    // degrees is 4.712, which becomes -1.571. Exactly pi or -pi is left alone.
    float v = std::fmod(radians, CINE_TWO_PI);
    if (v > CINE_PI)
        v -= CINE_TWO_PI;
    else if (v < -CINE_PI)
        v += CINE_TWO_PI;
    return v;
}

float CineDegreesToRadians(int32_t degrees) {
    return CineWrapAngle(float(degrees) * CINE_PI / 180.0f);
}

const char16_t* CineScriptData::String(uint32_t index) const {
    // An event word holds a start offset in units, not a string number; the terminators stored
    // with the strings end each one.
    return index < strings.Count() ? strings.Ptr() + index : u"";
}

bool CineParseScript(const uint8_t* blob, uint32_t bytes, CineScriptData* data) {
    bool ok = true;
    // A lone flag byte counts as malformed too, so a valid script holds at least one statement.
    if (bytes <= 1) {
        ok = false;
    } else {
        CReader in(blob, bytes);
        const bool grouped = in.Byte() != 0;
        while (!in.AtEnd()) {
            // Reaching the limit ends parsing but leaves ok set, so the function still returns
            // true. Position statements after that point are dropped as well.
            if (data->events.Count() >= CINE_SCRIPT_MAX_EVENTS) {
                LogMsg(LOG_ERROR, "Cinematic script holds more than %u events; the rest is dropped",
                       CINE_SCRIPT_MAX_EVENTS);
                break;
            }
            const uint32_t statement = in.Byte();
            const CineStatementParam* param =
                statement < CINE_STATEMENTS ? CinematicGetStatement(statement) : nullptr;
            // Without a definition the statement's length is unknown, so the start of the next one
            // cannot be found.
            if (!param) {
                ok = false;
                break;
            }
            CineEvent event = {};
            bool complete = true;
            for (; param->valueKind != CINE_VALUE_END; ++param) {
                // The number was already read to choose the table row, so this entry takes no
                // bytes. It must fill the event here, because DefinePosition and Acceptable test
                // event.statement.
                if (param->paramId == PARAM_STATEMENT) {
                    event.statement = statement;
                    continue;
                }
                // An ungrouped blob has no byte for this field. Skipping it leaves group at 0, so
                // all its events are indexed under group 0.
                if (param->paramId == PARAM_GROUP && !grouped)
                    continue;
                uint32_t raw = 0;
                if (param->valueKind == CINE_VALUE_TEXT) {
                    if (!in.String(&data->strings, &raw)) {
                        complete = false;
                        break;
                    }
                } else {
                    const uint32_t n = KindBytes(param->valueKind);
                    if (!in.Left(n)) {
                        complete = false;
                        break;
                    }
                    raw = in.Read(n);
                }
                Store(&event, param->paramId, raw);
            }
            // The partial event is discarded, but strings it had already appended stay in the
            // array, unreferenced.
            if (!complete) {
                ok = false;
                break;
            }
            if (CineStatementCategory(statement) == CINE_CATEGORY_PARSE)
                DefinePosition(data, event);
            else if (Acceptable(event))
                data->events.Add(event);
        }
    }
    if (!ok)
        Invalid();
    // Runs on every path, so after a failure the ranges still cover the events read before it.
    BuildIndexes(data);
    return ok;
}
