// The built-in shader constants: names to ids through the name index, ids
// to names, and the registers each takes.
#include "Engine/Gr/BackEnd/ShaderConst.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lookup takes the whole name and minds case. 54, one past the 53 of grBones, is the answer for
// names that are not built in, such as a prefix ("grTim"), a trailing space or a number too high
// ("grLightDirDir8").
TEST(ShaderConst, IdsOfNames) {
    struct Case {
        const char* name;
        uint32_t id;
    };
    const Case cases[] = {
        {"grTime", 49},
        {"grProjection", 0},
        {"grBones", 53},
        {"grWorldViewProj", 5},
        {"grLightPtPos7", 38},
        {"grTexTrans0", 39},
        {"grHazeParams", 52},
        {"grtime", 54},
        {"GRTIME", 54},
        {"grTime ", 54},
        {"grTim", 54},
        {"myTime", 54},
        {"gr", 54},
        {"", 54},
        {"grLightDirDir8", 54},
        {"grZ", 54},
        {"grA", 54},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShaderConstantId(c.name), c.id) << c.name;
    EXPECT_EQ(ShaderConstantId(nullptr), SHADER_CONST_USER);
}

// Every id's name leads back to it; material ids have no built-in name.
TEST(ShaderConst, NamesRoundTrip) {
    for (uint32_t id = 0; id < SHADER_CONST_USER; ++id) {
        // Going from id to name and back also shows that names are unique: if two ids shared one,
        // the lookup would fail for one of them.
        const char* name = ShaderConstantName(id);
        ASSERT_NE(name, nullptr) << id;
        EXPECT_EQ(ShaderConstantId(name), id) << name;
    }
    EXPECT_EQ(ShaderConstantName(SHADER_CONST_USER), nullptr);
    // The largest id must be caught by a range check as well, not only the first past the end.
    EXPECT_EQ(ShaderConstantName(0xFFFFFFFF), nullptr);
    EXPECT_STREQ(ShaderConstantName(SHADER_CONST_LIGHT_PT_DIFFUSE0 + 2), "grLightPtDiffuse2");
}

TEST(ShaderConst, Registers) {
    EXPECT_EQ(ShaderConstantRegisters(SHADER_CONST_PROJECTION, 0), 4u);
    EXPECT_EQ(ShaderConstantRegisters(SHADER_CONST_WORLD, 0), 3u);
    EXPECT_EQ(ShaderConstantRegisters(SHADER_CONST_TEX_TRANS0 + 7, 0), 3u);
    EXPECT_EQ(ShaderConstantRegisters(SHADER_CONST_LIGHT_AMBIENT, 0), 1u);
    EXPECT_EQ(ShaderConstantRegisters(SHADER_CONST_HAZE_PARAMS, 0), 1u);
    // Each bone takes three registers: 67 x 3 = 201. Only here does the second argument matter.
    EXPECT_EQ(ShaderConstantRegisters(SHADER_CONST_BONES, 67), 201u);
    EXPECT_EQ(ShaderConstantRegisters(SHADER_CONST_USER, 67), 0u);
}

}  // namespace
