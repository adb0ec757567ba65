// Test helper: a reference interpreter for the vs_1_1 and vs 2.x token
// programs the vertex-shader generators write (the opcodes of
// CShaderTokenWriter), and a disassembler that lists them one instruction a
// line for token goldens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Vs11Machine {
    float v[16][4] = {};   // inputs
    float c[512][4] = {};  // constants; the program's defs are written here
    float oPos[4] = {};
    float oFog[4] = {};
    float oD[2][4] = {};
    float oT[8][4] = {};
};

// Runs one vertex. Returns an empty string, or what the program did wrong
// (an unknown opcode or register, a read of a temporary never written, a
// relative constant out of range, a missing end token).
std::string Vs11Run(const std::vector<uint32_t>& tokens, Vs11Machine& machine);

// One line per instruction: "mad r0.xyz, v3, c4.x, -c4.y".
std::string Vs11Disassemble(const std::vector<uint32_t>& tokens);
