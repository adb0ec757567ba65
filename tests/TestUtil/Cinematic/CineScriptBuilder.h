// Test helper: writes cinematic script blobs the way the game server
// compiles them, from the statement table: the group-flag byte, then per
// statement its number and the values of its fields in table order (the
// group, track and time fields first where the statement has them; the
// group byte only in a grouped script). Values are integers (written with
// the field's width) or strings (UTF-16, zero-terminated).
#pragma once

#include "Vh/Cinematic/Cinematic.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class CCineScriptBuilder {
public:
    using Value = std::variant<uint32_t, std::u16string>;

    explicit CCineScriptBuilder(bool grouped = false) : m_grouped(grouped) {
        m_bytes.push_back(grouped ? 1 : 0);
    }

    // A statement with a track and time; `values` fill the fields after the
    // common prefix, in table order.
    CCineScriptBuilder& Add(uint32_t statement, uint32_t track, uint32_t ms,
                            const std::vector<Value>& values = {}, uint32_t group = 0) {
        m_bytes.push_back(uint8_t(statement));
        size_t next = 0;
        for (const CineStatementParam* p = CinematicGetStatement(statement);
             p->valueKind != CINE_VALUE_END; ++p) {
            switch (p->paramId) {
                case 0:
                    break;
                case 23:
                    if (m_grouped)
                        Int(group, p->valueKind);
                    break;
                case 1:
                    Int(track, p->valueKind);
                    break;
                case 2:
                    Int(ms, p->valueKind);
                    break;
                default:
                    Field(next < values.size() ? values[next] : Value(uint32_t(0)), p->valueKind);
                    ++next;
                    break;
            }
        }
        return *this;
    }
    // Statements 8 and 9 (no group, track or time).
    CCineScriptBuilder& Position(uint32_t token, int32_t x, int32_t y, int32_t z) {
        return Add(8, 0, 0, {token, uint32_t(x), uint32_t(y), uint32_t(z)});
    }
    CCineScriptBuilder& TerrainPosition(uint32_t token, int32_t x, int32_t y) {
        return Add(9, 0, 0, {token, uint32_t(x), uint32_t(y)});
    }
    CCineScriptBuilder& Raw(std::initializer_list<uint8_t> bytes) {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }

    const std::vector<uint8_t>& Bytes() const {
        return m_bytes;
    }
    std::string String() const {
        return std::string(m_bytes.begin(), m_bytes.end());
    }

private:
    void Int(uint32_t v, uint32_t kind) {
        const unsigned n = kind == CINE_VALUE_BYTE ? 1 : kind == CINE_VALUE_WORD ? 2 : 4;
        for (unsigned i = 0; i < n; ++i)
            m_bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Field(const Value& v, uint32_t kind) {
        if (kind != CINE_VALUE_TEXT) {
            Int(std::get<uint32_t>(v), kind);
            return;
        }
        // Up to the string's own terminator, if it carries one.
        for (char16_t c : std::get<std::u16string>(v)) {
            if (!c)
                break;
            m_bytes.push_back(uint8_t(c));
            m_bytes.push_back(uint8_t(c >> 8));
        }
        m_bytes.push_back(0);
        m_bytes.push_back(0);
    }

    bool m_grouped;
    std::vector<uint8_t> m_bytes;
};
