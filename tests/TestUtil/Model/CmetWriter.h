// Test helper: writes effects files (the CMET container) from a
// description, every offset self-relative, and tells where each offset word
// went so that a test can corrupt one. Free of the test framework, so that
// fuzz seeds can use it too.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace CmetWriter {

using Bytes = std::vector<uint8_t>;

// Write spreads a layer's five members over five parallel arrays, so a layer is found again at the
// same position in each.
struct Layer {
    uint32_t op = 0, type = 2, index = 0, flags = 0;
    int32_t texArray = 0;
};
struct LayeredEntry {
    uint32_t flags = 0;
    std::vector<Layer> layers;
};
struct Constant {
    uint32_t nameIndex, kind, valueIndex;
};
struct BinaryEntry {
    uint32_t replacement = 0;                             // a file id (0: none)
    std::vector<std::pair<uint32_t, uint32_t>> textures;  // type, index
    std::vector<Constant> constants;
};
// Write takes the header's counts from keys and binaryKeys but the tables from layered and binary,
// and does not compare them. For a consistent file, layered and binary need one item per key, and
// each item of binary one BinaryEntry per binary key.
struct File {
    uint32_t flags = 1;  // textures and materials by file id
    std::vector<uint32_t> keys;
    std::vector<LayeredEntry> layered;  // one per key
    std::vector<uint32_t> binaryKeys;
    std::vector<std::vector<BinaryEntry>> binary;  // per key, one per binary key
    std::vector<std::string> constantNames;
    std::vector<uint32_t> textureIds;          // with flags bit 0
    std::vector<std::u16string> texturePaths;  // without it
    std::vector<uint32_t> colors;
    std::vector<std::array<uint32_t, 4>> values;
    // Wider than the 32-bit word it fills, so that any uint32_t value, 0xFFFFFFFF included,
    // differs from the unset -1.
    int64_t word8 = -1;  // -1: 0
};

class CWriter {
public:
    Bytes out;
    // Where each offset word was written, by name ("entries", "layered0.op", ...).
    std::map<std::string, uint32_t> offsetAt;

    uint32_t Here() const {
        return uint32_t(out.size());
    }
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    // Overwrites four bytes that must already exist; the output does not grow.
    void Set32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    }
    // Points the offset word at `at` to the current end.
    void Link(uint32_t at, const std::string& name) {
        // The distance counts from the word itself, not from the file's start: with the word at 20
        // and the end at 76 it stores 56. Link therefore has to come just before the target's data
        // is appended.
        Set32(at, Here() - at);
        offsetAt[name] = at;
    }
    // Holds the place of an offset whose target comes later; the returned position goes to Link
    // once the output has reached that target.
    uint32_t Reserve() {
        uint32_t at = Here();
        Put32(0);
        return at;
    }
};

// The header is laid down first with its counts, then each section is appended right after its
// header word is linked. Tables of offsets are reserved whole before their targets, since the
// targets differ in length.
inline CWriter Write(const File& f) {
    CWriter w;
    // The zeros also remain in the header words that nothing below sets, at 24, 44 and 68.
    w.out.assign(76, 0);
    w.Set32(0, 0x54454d43);
    w.Set32(4, 1);
    w.Set32(12, f.flags);
    w.Set32(16, uint32_t(f.keys.size()));
    w.Set32(32, uint32_t(f.binaryKeys.size()));
    w.Set32(52, uint32_t(f.flags & 1 ? f.textureIds.size() : f.texturePaths.size()));
    w.Set32(60, uint32_t(f.colors.size()));

    w.Link(20, "keys");
    for (uint32_t key : f.keys)
        w.Put32(key);

    w.Link(28, "entries");
    std::vector<uint32_t> entryOffsets;
    for (size_t i = 0; i < f.layered.size(); ++i)
        entryOffsets.push_back(w.Reserve());
    for (size_t i = 0; i < f.layered.size(); ++i) {
        const LayeredEntry& e = f.layered[i];
        const std::string name = "layered" + std::to_string(i);
        w.Link(entryOffsets[i], name);
        const uint32_t entry = w.Here();
        w.Put32(e.flags);
        w.Put32(uint32_t(e.layers.size()));
        for (int k = 0; k < 5; ++k)
            w.Put32(0);
        const char* arrays[5] = {".op", ".type", ".index", ".flags", ".texArray"};
        for (int k = 0; k < 5; ++k) {
            // The offset words follow the entry's flags and layer count: for k = 2 the word at
            // entry + 16 is linked to the indexes. With no layers the arrays are empty and all
            // five words point to the same place.
            w.Link(entry + 8 + 4 * k, name + arrays[k]);
            for (const Layer& l : e.layers)
                w.Put32(k == 0   ? l.op
                        : k == 1 ? l.type
                        : k == 2 ? l.index
                        : k == 3 ? l.flags
                                 : uint32_t(l.texArray));
        }
    }

    w.Link(36, "binaryKeys");
    for (uint32_t key : f.binaryKeys)
        w.Put32(key);
    w.Link(40, "binaryEntries");
    std::vector<uint32_t> binaryOffsets;
    for (size_t i = 0; i < f.binary.size(); ++i)
        binaryOffsets.push_back(w.Reserve());
    for (size_t i = 0; i < f.binary.size(); ++i) {
        w.Link(binaryOffsets[i], "binary" + std::to_string(i));
        const uint32_t base = w.Here();
        // All records of a key come before any of their arrays, so that record j sits at base + 32
        // * j. The offset words stay zero until the next loop links them.
        for (const BinaryEntry& b : f.binary[i]) {
            w.Put32(b.replacement);
            w.Put32(uint32_t(b.textures.size()));
            w.Put32(0);
            w.Put32(0);
            w.Put32(uint32_t(b.constants.size()));
            w.Put32(0);
            w.Put32(0);
            w.Put32(0);
        }
        for (size_t j = 0; j < f.binary[i].size(); ++j) {
            const BinaryEntry& b = f.binary[i][j];
            const uint32_t entry = base + 32 * uint32_t(j);
            const std::string name = "binary" + std::to_string(i) + "." + std::to_string(j);
            w.Link(entry + 8, name + ".texType");
            for (auto [type, index] : b.textures)
                w.Put32(type);
            w.Link(entry + 12, name + ".texIndex");
            for (auto [type, index] : b.textures)
                w.Put32(index);
            w.Link(entry + 20, name + ".names");
            for (const Constant& c : b.constants)
                w.Put32(c.nameIndex);
            w.Link(entry + 24, name + ".kinds");
            for (const Constant& c : b.constants)
                w.Put32(c.kind);
            w.Link(entry + 28, name + ".values");
            for (const Constant& c : b.constants)
                w.Put32(c.valueIndex);
        }
    }

    w.Link(48, "names");
    std::vector<uint32_t> nameOffsets;
    for (size_t i = 0; i < f.constantNames.size(); ++i)
        nameOffsets.push_back(w.Reserve());
    for (size_t i = 0; i < f.constantNames.size(); ++i) {
        w.Link(nameOffsets[i], "name" + std::to_string(i));
        for (char ch : f.constantNames[i])
            w.out.push_back(uint8_t(ch));
        w.out.push_back(0);
    }
    // Names are bytes and can end anywhere, so zeros bring the next section to a multiple of four:
    // a lone "glow" takes 5 bytes and gets 3 more. This has to precede the link, which records the
    // current end.
    while (w.out.size() % 4)
        w.out.push_back(0);

    w.Link(56, "textures");
    // The same bit chose the count at 52, so the list not selected here is ignored altogether.
    if (f.flags & 1) {
        for (uint32_t id : f.textureIds)
            w.Put32(id);
    } else {
        std::vector<uint32_t> pathOffsets;
        for (size_t i = 0; i < f.texturePaths.size(); ++i)
            pathOffsets.push_back(w.Reserve());
        for (size_t i = 0; i < f.texturePaths.size(); ++i) {
            w.Link(pathOffsets[i], "texture" + std::to_string(i));
            for (char16_t ch : f.texturePaths[i]) {
                w.out.push_back(uint8_t(ch));
                w.out.push_back(uint8_t(ch >> 8));
            }
            w.out.push_back(0);
            w.out.push_back(0);
        }
    }
    w.Link(64, "colors");
    for (uint32_t color : f.colors)
        w.Put32(color);
    w.Link(72, "values");
    for (const auto& value : f.values)
        for (uint32_t v : value)
            w.Put32(v);
    w.Set32(8, f.word8 < 0 ? 0 : uint32_t(f.word8));
    return w;
}

// A file with one of everything: two effect keys (a colour layer and an
// effect-texture layer; an empty entry), one binary key with a texture of
// each type and a constant of each kind.
inline File Sample() {
    File f;
    f.keys = {0x10, 0x20};
    // The flags combine to 5, and texArray -1 is written as 0xFFFFFFFF.
    Layer colour{12, 0, 0, 0x1 | 0x4, -1};
    Layer texture{13, 1, 1, 0x2 | 0x8, 2};
    f.layered = {{0x1, {colour, texture}}, {0x2, {}}};
    f.binaryKeys = {0x3000};
    BinaryEntry b{0x3100, {{1, 0}, {2, 1}}, {{0, 3, 0}, {1, 4, 2}}};
    // One inner list per effect key, each with one entry for the single binary key; the second
    // entry has no textures or constants, so its arrays are empty.
    f.binary = {{b}, {BinaryEntry{}}};
    f.constantNames = {"glowColor", "glowPower"};
    f.textureIds = {0x4000, 0x4001};
    f.colors = {0xFF00FF00};
    f.values = {{1, 2, 3, 4}};
    return f;
}

}  // namespace CmetWriter
