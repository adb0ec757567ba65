// Test helper: composite data files written by our own code in the file's
// layout (byte race count; per race, profession 0..10 and type 0..19 a u16
// count and its u16 ids; then records: u32 info and one u32 file id per
// presence bit, lowest bit first). Free of the test framework, so that the
// fuzz seeds come from the same writer.
#pragma once

#include "Vh/Composite/Data/CpsData.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

class CCpsDataWriter {
public:
    // info for a record: its type, profession and extra bits (the presence
    // bits are added from the files).
    static uint32_t Info(uint32_t type, uint32_t profession, uint32_t bits = 0) {
        return type << 22 | profession << 18 | bits;
    }

    explicit CCpsDataWriter(uint32_t raceCount = 1) : m_races(raceCount) {}

    // The list of a (race, profession, type) cell.
    CCpsDataWriter& Ids(uint32_t race, uint32_t profession, uint32_t type,
                        std::vector<uint16_t> ids) {
        m_lists[{race, profession, type}] = std::move(ids);
        return *this;
    }
    // Appends a record (its id is its position; record 0 is the placeholder
    // and is written first by the constructor's caller) with files by slot.
    uint32_t Record(uint32_t info, const std::map<uint32_t, uint32_t>& files = {}) {
        std::vector<uint8_t> out;
        for (const auto& [slot, id] : files)
            if (id)
                info |= 1u << slot;
        Put32(&out, info);
        for (const auto& [slot, id] : files)
            if (id)
                Put32(&out, id);
        m_records.insert(m_records.end(), out.begin(), out.end());
        return m_recordCount++;
    }
    // Raw bytes after the records (trailing data, partial records).
    CCpsDataWriter& Tail(std::vector<uint8_t> bytes) {
        m_tail = std::move(bytes);
        return *this;
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        out.push_back(uint8_t(m_races));
        for (uint32_t race = 0; race < m_races; ++race)
            for (uint32_t profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
                for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
                    auto it = m_lists.find({race, profession, type});
                    const std::vector<uint16_t> none;
                    const std::vector<uint16_t>& ids = it == m_lists.end() ? none : it->second;
                    Put16(&out, uint16_t(ids.size()));
                    for (uint16_t id : ids)
                        Put16(&out, id);
                }
        out.insert(out.end(), m_records.begin(), m_records.end());
        out.insert(out.end(), m_tail.begin(), m_tail.end());
        return out;
    }

    static void Put16(std::vector<uint8_t>* out, uint16_t v) {
        out->push_back(uint8_t(v));
        out->push_back(uint8_t(v >> 8));
    }
    static void Put32(std::vector<uint8_t>* out, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            out->push_back(uint8_t(v >> (8 * b)));
    }

private:
    uint32_t m_races;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<uint16_t>> m_lists;
    std::vector<uint8_t> m_records;
    std::vector<uint8_t> m_tail;
    uint32_t m_recordCount = 0;
};

// A small file with every field in use: two races; skeletons, faces and an
// item piece for profession 1; records with every file slot, an overlay,
// a tinted skin, a development record and a record without files.
inline std::vector<uint8_t> CpsDataSampleFile() {
    CCpsDataWriter w(2);
    w.Record(0);                                                               // 0 placeholder
    w.Record(CCpsDataWriter::Info(1, 1), {{0, 1000}, {5, 1005}});              // 1 skeleton
    w.Record(CCpsDataWriter::Info(11, 1), {{0, 1100}, {1, 1110}, {3, 1130}});  // 2 face
    w.Record(CCpsDataWriter::Info(14, 1, COMPOSITE_INFO_OVERLAY),
             {{0, 2000},
              {1, 2010},
              {2, 2020},
              {3, 2030},
              {4, 2040},
              {5, 2050},
              {6, 2060},
              {7, 2070},
              {8, 2080},
              {9, 2090},
              {10, 2100}});                                                  // 3 item, every slot
    w.Record(CCpsDataWriter::Info(15, 1, COMPOSITE_INFO_DEV), {{0, 3000}});  // 4 development
    w.Record(CCpsDataWriter::Info(19, 2, COMPOSITE_INFO_SKIN_TINT));         // 5 no files
    w.Ids(0, 1, 1, {1}).Ids(0, 1, 11, {2}).Ids(1, 1, 14, {3, 5});
    return w.Build();
}
