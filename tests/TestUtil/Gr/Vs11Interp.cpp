// The vs_1_1 (and vs 2.x of the same instructions) reference interpreter
// and disassembler.
#include "tests/TestUtil/Gr/Vs11Interp.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// Executes a vertex-shader token program on one vertex's registers, or lists the same tokens as
// text. Both walks start after the version token and take their step from a shared opcode table:
// opcode, destination, then that opcode's sources. When executing, the sources are first decoded
// into float vectors, the operation fills a temporary result, and the destination token's mask
// decides which components reach the register. Errors are kept as text in the runner and checked
// after an instruction executes, so a run stops at the first faulty one.
struct OpInfo {
    uint32_t opcode;
    const char* name;
    int sources;
};

// The source count also sets the instruction length: 2 + sources tokens, so mad takes 5. Matrix
// operations count 2 because their tokens name only the first matrix row.
constexpr OpInfo kOps[] = {
    {1, "mov", 1},  {2, "add", 2},   {4, "mad", 3},   {5, "mul", 2},   {6, "rcp", 1},
    {7, "rsq", 1},  {8, "dp3", 2},   {9, "dp4", 2},   {10, "min", 2},  {11, "max", 2},
    {12, "slt", 2}, {20, "m4x4", 2}, {21, "m4x3", 2}, {23, "m3x3", 2},
};

const OpInfo* Find(uint32_t opcode) {
    for (const OpInfo& op : kOps)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

// Bits 28 to 30 select the register file and the low 11 bits the number: 0x90E40003 gives 9 & 7 =
// 1, so v3.
std::string RegName(uint32_t token) {
    uint32_t type = (token >> 28) & 7, reg = token & 0x7FF;
    static const char* kPrefix[] = {"r", "v", "c", "a", "o", "oD", "oT", "?"};
    if (type == 4)
        return reg == 0 ? "oPos" : reg == 1 ? "oFog" : "oPts";
    std::string name = std::string(kPrefix[type]) + std::to_string(reg);
    if (token & 0x2000)
        name = "c[a0.x + " + std::to_string(reg) + "]";
    return name;
}

// Mask bit 16 stands for x, up to bit 19 for w. Mask 0x7 prints .xyz, and a full mask prints
// nothing.
std::string DstText(uint32_t token) {
    std::string text = RegName(token);
    uint32_t mask = (token >> 16) & 0xF;
    if (mask != 0xF) {
        text += '.';
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i))
                text += "xyzw"[i];
    }
    return text;
}

std::string SrcText(uint32_t token) {
    std::string text = ((token >> 24) & 0xF) == 1 ? "-" : "";
    text += RegName(token);
    uint32_t swizzle = (token >> 16) & 0xFF;
    // Two bits per component, x lowest: 0xE4 is 3, 2, 1, 0 from the top, the identity, and stays
    // unprinted.
    if (swizzle != 0xE4) {
        text += '.';
        char c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = "xyzw"[(swizzle >> (2 * i)) & 3];
        // A replicated component shortens to one letter: 0x55 picks y four times and prints .y.
        if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3])
            text += c[0];
        else
            text.append(c, 4);
    }
    return text;
}

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Holds the temporaries, their written flags and the address register for one run; constants and
// outputs live in the caller's machine, which must outlive the runner.
class Runner {
public:
    Runner(Vs11Machine& m) : m_m(m) {}

    std::string Run(const std::vector<uint32_t>& t) {
        if (t.empty() || (t[0] != 0xFFFE0101 && t[0] != 0xFFFE0201))
            return "no vs_1_1 or vs_2_x version token";
        size_t i = 1;
        while (i < t.size()) {
            uint32_t opcode = t[i] & 0xFFFF;
            if (opcode == 0xFFFF)
                return m_error;
            if (opcode == 31) {
                i += 3;
                continue;
            }
            // Constants are defined as the walk reaches them, replacing what the caller put in
            // that register and remaining in the machine afterwards.
            if (opcode == 81) {
                if (i + 6 > t.size())
                    return "def past the end";
                uint32_t reg = t[i + 1] & 0x7FF;
                for (int k = 0; k < 4; ++k)
                    m_m.c[reg][k] = AsFloat(t[i + 2 + k]);
                i += 6;
                continue;
            }
            const OpInfo* op = Find(opcode);
            if (!op)
                return "unknown opcode " + std::to_string(opcode);
            if (i + 2 + op->sources > t.size())
                return "instruction past the end";
            float s[3][4];
            // The sources are read before the destination is marked written, so a first "add r0,
            // r0, v0" is still reported as an unwritten read.
            for (int k = 0; k < op->sources; ++k)
                Read(t[i + 2 + k], s[k]);
            Execute(opcode, t[i + 1], t[i + 2 + 1], s);
            if (!m_error.empty())
                return m_error;
            i += 2 + op->sources;
        }
        return "no end token";
    }

private:
    // Failures set m_error yet still return usable storage, so callers need no null check; Run
    // stops once the instruction finishes.
    float* Reg(uint32_t token, bool write) {
        uint32_t type = (token >> 28) & 7, reg = token & 0x7FF;
        switch (type) {
            case 0:
                if (reg >= 32)
                    break;
                // Tracking is per register, not per component: after a write to r0.x, reading r0.y
                // passes and gives its initial zero.
                if (write)
                    m_written[reg] = true;
                else if (!m_written[reg])
                    m_error = "read of r" + std::to_string(reg) + " before a write";
                return m_r[reg];
            case 1:
                if (reg < 16 && !write)
                    return m_m.v[reg];
                break;
            case 2: {
                // Signed, so that a negative a0 gives a negative index that the range check
                // catches: c4 with a0 = -5 is -1.
                int64_t index = reg;
                if (token & 0x2000)
                    index += m_a0;
                if (index >= 0 && index < 512 && !write)
                    return m_m.c[index];
                m_error = "constant out of range";
                return m_r[0];
            }
            case 3:
                return m_a;
            case 4:
                if (reg == 0)
                    return m_m.oPos;
                if (reg == 1)
                    return m_m.oFog;
                break;
            case 5:
                if (reg < 2)
                    return m_m.oD[reg];
                break;
            case 6:
                if (reg < 8)
                    return m_m.oT[reg];
                break;
        }
        m_error = "bad register " + RegName(token);
        return m_r[0];
    }

    void Read(uint32_t token, float out[4]) {
        const float* reg = Reg(token, false);
        uint32_t swizzle = (token >> 16) & 0xFF;
        float neg = ((token >> 24) & 0xF) == 1 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k)
            out[k] = neg * reg[(swizzle >> (2 * k)) & 3];
    }

    void Write(uint32_t token, const float value[4]) {
        float* reg = Reg(token, true);
        uint32_t mask = (token >> 16) & 0xF;
        for (int k = 0; k < 4; ++k)
            if (mask & (1 << k))
                reg[k] = value[k];
        // Relative addressing uses the floor of a0.x, so -0.5 selects offset -1 where a plain cast
        // would give 0.
        if ((token >> 28 & 7) == 3)
            m_a0 = int32_t(std::floor(m_a[0]));
    }

    // The result is collected in r and written last, because matrix rows are still read from
    // registers during execution and the destination may be one of them.
    void Execute(uint32_t opcode, uint32_t dst, uint32_t matrix, float s[3][4]) {
        float r[4] = {};
        auto dp = [](const float* a, const float* b, int n) {
            float sum = 0;
            for (int k = 0; k < n; ++k)
                sum += a[k] * b[k];
            return sum;
        };
        switch (opcode) {
            case 1:
                std::memcpy(r, s[0], sizeof r);
                break;
            case 2:
                for (int k = 0; k < 4; ++k)
                    r[k] = s[0][k] + s[1][k];
                break;
            case 4:
                for (int k = 0; k < 4; ++k)
                    r[k] = s[0][k] * s[1][k] + s[2][k];
                break;
            case 5:
                for (int k = 0; k < 4; ++k)
                    r[k] = s[0][k] * s[1][k];
                break;
            case 6:
                // Takes the w slot after swizzling; with a replicated swizzle such as c4.x every
                // slot holds the same value.
                r[0] = r[1] = r[2] = r[3] = 1.0f / s[0][3];
                break;
            case 7:
                r[0] = r[1] = r[2] = r[3] = 1.0f / std::sqrt(std::fabs(s[0][3]));
                break;
            case 8:
                r[0] = r[1] = r[2] = r[3] = dp(s[0], s[1], 3);
                break;
            case 9:
                r[0] = r[1] = r[2] = r[3] = dp(s[0], s[1], 4);
                break;
            case 10:
                for (int k = 0; k < 4; ++k)
                    r[k] = std::min(s[0][k], s[1][k]);
                break;
            case 11:
                for (int k = 0; k < 4; ++k)
                    r[k] = std::max(s[0][k], s[1][k]);
                break;
            case 12:
                for (int k = 0; k < 4; ++k)
                    r[k] = s[0][k] < s[1][k] ? 1.0f : 0.0f;
                break;
            default: {
                // m4x4, m4x3, m3x3: rows from consecutive registers.
                int rows = opcode == 20 ? 4 : 3, width = opcode == 23 ? 3 : 4;
                // m4x3 gives three rows of width 4 and m3x3 three of width 3; r[3] then stays 0
                // and is written if the mask includes w.
                for (int row = 0; row < rows; ++row) {
                    float m[4];
                    // Adding to the token advances the register number in its low bits and keeps
                    // swizzle and sign: for m4x4, c4 leads to c4, c5, c6 and c7.
                    Read(matrix + row, m);
                    r[row] = dp(s[0], m, width);
                }
            }
        }
        Write(dst, r);
    }

    Vs11Machine& m_m;
    float m_r[32][4] = {};
    bool m_written[32] = {};
    float m_a[4] = {};
    int32_t m_a0 = 0;
    std::string m_error;
};

}  // namespace

std::string Vs11Run(const std::vector<uint32_t>& tokens, Vs11Machine& machine) {
    Runner runner(machine);
    return runner.Run(tokens);
}

std::string Vs11Disassemble(const std::vector<uint32_t>& t) {
    std::ostringstream out;
    out << (!t.empty() && t[0] == 0xFFFE0201 ? "vs_2_x\n" : "vs_1_1\n");
    size_t i = 1;
    while (i < t.size()) {
        uint32_t opcode = t[i] & 0xFFFF;
        if (opcode == 0xFFFF) {
            out << "end\n";
            break;
        }
        if (opcode == 31 && i + 2 < t.size()) {
            static const char* kUsage[] = {"position", "?",        "blendindices", "normal",
                                           "?",        "texcoord", "tangent",      "binormal",
                                           "?",        "?",        "color"};
            uint32_t usage = t[i + 1] & 0x1F, index = (t[i + 1] >> 16) & 0xF;
            out << "dcl_" << (usage <= 10 ? kUsage[usage] : "?");
            if (index)
                out << index;
            out << ' ' << DstText(t[i + 2]) << '\n';
            i += 3;
            continue;
        }
        if (opcode == 81 && i + 5 < t.size()) {
            out << "def " << DstText(t[i + 1]);
            for (int k = 0; k < 4; ++k)
                out << ", " << AsFloat(t[i + 2 + k]);
            out << '\n';
            i += 6;
            continue;
        }
        const OpInfo* op = Find(opcode);
        if (!op || i + 2 + op->sources > t.size()) {
            out << "?? " << opcode << '\n';
            break;
        }
        out << op->name << ' ' << DstText(t[i + 1]);
        for (int k = 0; k < op->sources; ++k)
            out << ", " << SrcText(t[i + 2 + k]);
        out << '\n';
        i += 2 + op->sources;
    }
    return out.str();
}
