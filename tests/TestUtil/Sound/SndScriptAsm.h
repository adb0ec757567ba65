// Test helper: assembles sound scripts into their container (type 8, chunk
// 1 the string table, chunk 2 the byte code), with labels for jumps.
//   CSndScriptAsm as;
//   as.Push(5).Op(11).Label("top").Push(0).Jump(9, "top");
//   std::vector<uint8_t> file = as.Build({u"a.wav"});
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CSndScriptAsm {
public:
    CSndScriptAsm& Op(uint8_t op) {
        m_code.push_back(op);
        return *this;
    }
    CSndScriptAsm& Push(int32_t value) {
        m_code.push_back(2);
        for (int i = 0; i < 4; ++i)
            m_code.push_back(uint8_t(uint32_t(value) >> (8 * i)));
        return *this;
    }
    // Opcode 0 (read) or 1 (write) of a local.
    CSndScriptAsm& Local(uint8_t op, uint8_t index) {
        m_code.push_back(op);
        m_code.push_back(index);
        return *this;
    }
    CSndScriptAsm& Label(const std::string& name) {
        m_labels[name] = uint16_t(m_code.size());
        return *this;
    }
    // Opcode 7, 8 or 9 to a label, defined before or after.
    CSndScriptAsm& Jump(uint8_t op, const std::string& label) {
        m_code.push_back(op);
        m_fixups.emplace_back(m_code.size(), label);
        m_code.push_back(0);
        m_code.push_back(0);
        return *this;
    }
    std::vector<uint8_t> Code() const {
        std::vector<uint8_t> code = m_code;
        for (const auto& [at, label] : m_fixups) {
            const uint16_t target = m_labels.at(label);
            code[at] = uint8_t(target);
            code[at + 1] = uint8_t(target >> 8);
        }
        return code;
    }
    // The container; raw strings bytes when given replace the table.
    std::vector<uint8_t> Build(const std::vector<std::u16string>& strings = {}) const {
        std::vector<uint8_t> table;
        for (const std::u16string& s : strings) {
            for (char16_t c : s) {
                table.push_back(uint8_t(c));
                table.push_back(uint8_t(c >> 8));
            }
            table.push_back(0);
            table.push_back(0);
        }
        return Container(table, Code());
    }
    static std::vector<uint8_t> Container(const std::vector<uint8_t>& table,
                                          const std::vector<uint8_t>& code) {
        std::vector<uint8_t> out = {'f', 'f', 'v', 'c', 8};
        Chunk(&out, 1, table);
        Chunk(&out, 2, code);
        return out;
    }

private:
    static void Chunk(std::vector<uint8_t>* out, uint32_t id, const std::vector<uint8_t>& data) {
        if (data.empty())
            return;  // the container has no empty chunks
        for (uint32_t v : {id, uint32_t(data.size())})
            for (int i = 0; i < 4; ++i)
                out->push_back(uint8_t(v >> (8 * i)));
        out->insert(out->end(), data.begin(), data.end());
    }

    std::vector<uint8_t> m_code;
    std::map<std::string, uint16_t> m_labels;
    std::vector<std::pair<size_t, std::string>> m_fixups;
};
