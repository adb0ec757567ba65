// Vertex attribute layouts and locations on the recording fake GL.
#include "Engine/Gr/Gles3/GlesFvf.h"

#include "Engine/Gr/GrFvf.h"
#include "tests/TestUtil/Gr/FakeGl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "location:size/type/normalised@offset" per attribute, and the stride.
struct Layout {
    const char* name;
    uint32_t fvf;
    uint32_t stride;
    // Holds whole call texts built by Attr. The comparison is between vectors, so the order of the
    // calls counts as well as their content.
    std::vector<std::string> attributes;
};

// A number as the fake records it: decimal below 256, else hex.
std::string N(uint32_t value) {
    char text[16];
    // 3 gives "3", while GL_FLOAT gives "0x1406" and an offset of 4000 gives "0xfa0". The longest
    // text, "0x" with eight digits, fits the buffer.
    std::snprintf(text, sizeof(text), value < 256 ? "%u" : "0x%x", value);
    return text;
}

std::string Attr(uint32_t location, uint32_t size, uint32_t type, uint32_t normalized,
                 uint32_t stride, uint32_t offset) {
    return "glVertexAttribPointer(" + N(location) + ", " + N(size) + ", " + N(type) + ", " +
           N(normalized) + ", " + N(stride) + ", " + N(offset) + ")";
}

}  // namespace

TEST(GlesFvf, AttributeLayoutsFollowTheCoresMemoryOrder) {
    // In the table below, float attributes go unnormalised and byte attributes normalised, four
    // bytes each.
    constexpr unsigned F = GL_FLOAT, B = GL_UNSIGNED_BYTE;
    const Layout layouts[] = {
        {"position, one set", 0x101, 20, {Attr(0, 3, F, 0, 20, 0), Attr(1, 2, F, 0, 20, 12)}},
        // Two sets are bits 0x100 and 0x200: the core sizes a vertex by the
        // set bits it has.
        {"group, diffuse, frame, two sets",
         0x1 | 0x2 | 0x8 | 0x40 | 0x300,
         48,
         {Attr(0, 3, F, 0, 48, 0), Attr(1, 4, B, 1, 48, 12), Attr(2, 4, B, 1, 48, 16),
          Attr(3, 4, B, 1, 48, 20), Attr(4, 4, B, 1, 48, 24), Attr(5, 4, B, 1, 48, 28),
          Attr(6, 2, F, 0, 48, 32), Attr(7, 2, F, 0, 48, 40)}},
        // Diffuse comes before the tangent and bitangent, as the core lays it.
        {"normal, diffuse, tangent, bitangent",
         0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x100,
         60,
         {Attr(0, 3, F, 0, 60, 0), Attr(1, 3, F, 0, 60, 12), Attr(2, 4, B, 1, 60, 24),
          Attr(3, 3, F, 0, 60, 28), Attr(4, 3, F, 0, 60, 40), Attr(5, 2, F, 0, 60, 52)}},
    };
    for (const Layout& layout : layouts) {
        // A fresh fake for each layout keeps the calls of earlier layouts out of the comparison.
        CFakeGl gl;
        EXPECT_EQ(GrFvfGetVertexSize(layout.fvf), layout.stride) << layout.name;
        ASSERT_TRUE(GlesFvfSetAttributes(layout.fvf, 0)) << layout.name;
        EXPECT_EQ(gl.Calls({"glVertexAttribPointer"}), layout.attributes) << layout.name;
        EXPECT_EQ(gl.Calls({"glEnableVertexAttribArray"}).size(), layout.attributes.size());
        // Every component's location is the one shaders look up.
        uint32_t location = 0;
        // Walks the bits from low to high, counting the locations used so far. For the second
        // layout, bits 0x1, 0x2, 0x8, 0x40, 0x100 and 0x200 give 0, 1, 2, 3, 6 and 7.
        for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
            if (!(layout.fvf & bit) || bit == 0x80)
                continue;
            EXPECT_EQ(GlesFvfAttributeIndex(layout.fvf, bit), location)
                << layout.name << " bit 0x" << std::hex << bit;
            // The tangent frame is three attributes under one bit, so what follows it moves up by
            // three.
            location += bit == GR_FVF_TANGENT_FRAME ? 3 : 1;
        }
    }
}

TEST(GlesFvf, AttributesPointAtTheAllocationsOffset) {
    CFakeGl gl;
    // The base is added to each attribute's own offset: 4000 + 0, 4000 + 12 and 4000 + 24. The
    // stride stays 32.
    ASSERT_TRUE(GlesFvfSetAttributes(0x105, 4000));
    EXPECT_EQ(gl.Calls({"glVertexAttribPointer"}),
              (std::vector<std::string>{Attr(0, 3, GL_FLOAT, 0, 32, 4000),
                                        Attr(1, 3, GL_FLOAT, 0, 32, 4012),
                                        Attr(2, 2, GL_FLOAT, 0, 32, 4024)}));
}

TEST(GlesFvf, LocationsOfTheFramesCases) {
    // Position takes 0, bit 0x2 takes 1 and the frame 2 to 4, which leaves 5 for the texture set.
    EXPECT_EQ(GlesFvfAttributeIndex(0x1 | 0x2 | 0x40 | 0x100, 0x100), 5u);
    EXPECT_EQ(GlesFvfAttributeIndex(0x1 | 0x2 | 0x40 | 0x100, 0x40), 2u);
    EXPECT_EQ(GlesFvfAttributeIndex(0x1 | 0x8 | 0x10 | 0x20, 0x10), 2u);
}

TEST(GlesFvf, FormatsThatCannotBeDrawnSetNothing) {
    // The frame together with a normal, the frame together with a tangent, bit 0x80, and a bit
    // above 0x8000.
    for (uint32_t fvf : {0x1u | 0x40 | 0x4, 0x1u | 0x40 | 0x10, 0x1u | 0x80, 0x10001u}) {
        CFakeGl gl;
        EXPECT_FALSE(GlesFvfIsValid(fvf)) << std::hex << fvf;
        EXPECT_FALSE(GlesFvfSetAttributes(fvf, 0)) << std::hex << fvf;
        // A refused format must be turned down before the first GL call, so that no partial layout
        // is left set.
        EXPECT_TRUE(gl.calls.empty());
    }
}
