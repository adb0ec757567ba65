// Stored materials: a description's bytes read back by the serialized
// material reader (header, layers, programs of each pass), the variant
// defines put after the version line, a description the core refuses
// answered as none with one line, and the program gate (validated once,
// refused once and never again, deferred inside a sub-frame).
#include "Engine/Gr/GrStoredMaterial.h"

#include "Engine/Gr/GrBuild.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row is op, flags, coordinate set and texture. The tests below read row 0's flags back as
// modulate by the vertex colour, and row 1's op 6 as the alpha blend. Row 1 uses set 1 and texture
// 1, so a reader that mixed up the layers would show.
constexpr GrStoredLayer kGrStoredLayers[2] = {
    {0, 0x2 | 0x10, 0, 0},
    {6, 0, 1, 1},
};
constexpr const char* kGrStoredVertex = "#version 300 es\nvoid main() {}\n";
constexpr const char* kGrStoredFragment = "#version 300 es\nout vec4 c;\nvoid main() {}\n";

// Fills the description by position, so the values must keep the order of its fields. The two
// textures and two layers are fixed, and only the programs vary. The result points at the caller's
// array, which must live as long as the description is used.
GrStoredMaterialDesc GrStoredTestDesc(const CGrMatFileWriter::Program* programs, uint32_t count) {
    return GrStoredMaterialDesc{"test", 2, 0, 1, 0x2, 2, kGrStoredLayers, count, programs};
}

// Counts the recorded validate commands by searching again from just past each hit. Starting at i
// + 1 is what ends the loop, since a search from i would find the same command again. A search
// without a hit must give an index of at least Count().
size_t GrStoredValidations(const CDdiRecorder& recorder) {
    size_t n = 0;
    for (size_t i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL); i < recorder.Count();
         i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL, i + 1))
        ++n;
    return n;
}

}  // namespace

TEST(GrStoredMaterial, BytesHoldTheDescription) {
    const CGrMatFileWriter::Program programs[4] = {
        {0, GR_MATPROG_VERTEX, kGrStoredVertex},
        {0, GR_MATPROG_FRAGMENT, kGrStoredFragment},
        {1, GR_MATPROG_VERTEX, kGrStoredVertex},
        {1, GR_MATPROG_FRAGMENT, "#version 300 es\n// grey\n"},
    };
    CGrMatFileWriter writer;
    GrStoredMaterialWrite(GrStoredTestDesc(programs, 4), &writer);
    // The check answers with an error text, so null means the head is good. It is asserted because
    // the reads after it rely on these bytes.
    ASSERT_EQ(GrMatFileCheckHead(writer.Bytes(), writer.Size()), nullptr);
    GrMatHeader header;
    ASSERT_EQ(GrMatFileReadHeader(writer.Bytes(), writer.Size(), &header), GR_MATHDR_OK);
    EXPECT_EQ(header.textureCount, 2u);
    EXPECT_EQ(header.sortOrder, 1u);
    EXPECT_EQ(header.texArrayRange, 2u) << "sets 0 and 1";
    // 3 is bits 0 and 1, the two textures that the layers name.
    EXPECT_EQ(header.textureMask[0], 3u);
    GrMatLayers layers;
    ASSERT_EQ(GrMatFileReadLayers(writer.Bytes(), writer.Size(), &layers), nullptr);
    ASSERT_EQ(layers.count, 2u);
    EXPECT_EQ(layers.op[1], uint32_t(GR_TEXOP_BLEND_ALPHA));
    EXPECT_EQ(layers.flags[0], GR_TEXFLAG_OP_ARG_MODULATE | GR_TEXFLAG_ARG_COLOR_VERTEX);
    EXPECT_EQ(layers.texture[1], 1u);
    const char* text = nullptr;
    uint32_t chars = 0;
    // Pass 1 has its own fragment text, so a lookup that matched the kind but ignored the pass
    // would return the wrong string. The length leaves out any terminator, as the comparison below
    // shows.
    ASSERT_TRUE(
        GrMatFileFindProgram(writer.Bytes(), writer.Size(), 1, GR_MATPROG_FRAGMENT, &text, &chars));
    EXPECT_EQ(std::string(text, chars), "#version 300 es\n// grey\n");
    // The programs cover passes 0 and 1, so pass 2 has nothing to find.
    EXPECT_FALSE(
        GrMatFileFindProgram(writer.Bytes(), writer.Size(), 2, GR_MATPROG_VERTEX, &text, &chars));
    EXPECT_EQ(header.collageMask & 3u, 0u) << "no cube texture";

    // A cube texture third of three: the collage code names it alone.
    GrStoredMaterialDesc cube = GrStoredTestDesc(programs, 2);
    // The mask has one bit per texture: 0x4 is 1 << 2, the third. The layers still name only
    // textures 0 and 1.
    cube.textureCount = 3;
    cube.cubeMask = 0x4;
    CGrMatFileWriter cubeWriter;
    GrStoredMaterialWrite(cube, &cubeWriter);
    ASSERT_EQ(GrMatFileReadHeader(cubeWriter.Bytes(), cubeWriter.Size(), &header), GR_MATHDR_OK);
    EXPECT_EQ(header.collageMask & 7u, 0x4u);
}

TEST(GrStoredMaterial, DefinesFollowTheVersionLine) {
    struct Case {
        const char* text;
        const char* defines;
        const char* out;
    };
    for (const Case& c : {
             Case{"#version 300 es\nbody\n", "#define A 1\n",
                  "#version 300 es\n#define A 1\nbody\n"},
             Case{"#version 300 es\nbody\n", "", "#version 300 es\nbody\n"},
             Case{"#version 300 es", "#define A 1\n", "#version 300 es\n#define A 1\n"},
         }) {
        TArray<char> out;
        GrProgramTextDefine(&out, c.text, c.defines);
        // The count includes the closing null. The second case has 21 characters, so 22 are
        // expected.
        ASSERT_EQ(out.Count(), std::strlen(c.out) + 1) << c.out;
        EXPECT_STREQ(out.Ptr(), c.out);
    }
}

class GrStoredMaterialTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_textures[0] = GrTextureCreateSolid(0xFF808080);
        m_textures[1] = GrTextureCreateSolid(0);
    }
    void TearDown() override {
        // Runs in the reverse order of SetUp, so the textures are closed before the base fixture
        // is taken down.
        for (HGrTexture texture : m_textures)
            HandleClose(HandleFrom(texture));
        CGrRecordedDeviceTest::TearDown();
    }
    // Gives a new handle on each call. The caller closes it, or hands it to the gate, which closes
    // it on refusal.
    HGrMaterial Make() {
        const CGrMatFileWriter::Program programs[2] = {
            {0, GR_MATPROG_VERTEX, kGrStoredVertex},
            {0, GR_MATPROG_FRAGMENT, kGrStoredFragment},
        };
        return GrStoredMaterialCreate(GrStoredTestDesc(programs, 2), m_textures, 0);
    }

    HGrTexture m_textures[2] = {};
};

TEST_F(GrStoredMaterialTest, RefusedDescriptionIsNoneWithOneLine) {
    // Shows first that the fixture's textures make a valid material, so the null below comes from
    // the description.
    HGrMaterial good = Make();
    ASSERT_TRUE(good);
    EXPECT_TRUE(GrMaterialIsValid(good));
    HandleClose(HandleFrom(good));

    CLogCapture log;
    const GrStoredLayer bad[1] = {{0, 0, 9, 0}};  // coordinate set 9
    const GrStoredMaterialDesc desc{"broken", 1, 0, 1, 0, 1, bad, 0, nullptr};
    EXPECT_EQ(GrStoredMaterialCreate(desc, m_textures, 0), nullptr);
    size_t named = 0;
    for (const std::u16string& line : log.DrainText())
        named += line.find(u"Stored material broken is invalid") != std::u16string::npos;
    EXPECT_EQ(named, 1u);
}

TEST_F(GrStoredMaterialTest, GateValidatesOnceAndForgetsARefusal) {
    struct Case {
        uint32_t answer;
        uint32_t gate;  // after the first material
    };
    for (const Case& c :
         {Case{DDI_RESULT_OK, GR_PROGRAM_VALIDATED}, Case{DDI_RESULT_NOT_SUPPORTED, 0}}) {
        SCOPED_TRACE(c.answer);
        // Commands of the previous case must go, or the count at the end would include its
        // validation.
        recorder.Clear();
        recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, c.answer);
        // Lives across the three rounds, because the gate's memory is in this variable and not in
        // the material. Round 0 asks the device, and rounds 1 and 2 answer from the stored value.
        uint32_t gate = GR_PROGRAM_UNCHECKED;
        for (int round = 0; round < 3; ++round) {
            HGrMaterial material = Make();
            const bool passed = GrProgramGatePass(&gate, &material);
            EXPECT_EQ(passed, c.answer == DDI_RESULT_OK);
            EXPECT_EQ(material != nullptr, passed) << "a material that did not pass is closed";
            EXPECT_EQ(gate, c.gate);
            // A refused handle was already closed and set to null by the gate, so only a passed
            // one is left to close.
            if (material)
                HandleClose(HandleFrom(material));
        }
        EXPECT_EQ(GrStoredValidations(recorder), 1u) << "validated once, refused once";
    }
    recorder.ClearResults();
}

TEST_F(GrStoredMaterialTest, GateWaitsOutsideASubFrame) {
    uint32_t gate = GR_PROGRAM_UNCHECKED;
    GrDeviceBeginSubFrame(m_device, 0, 0);
    HGrMaterial material = Make();
    EXPECT_FALSE(GrProgramGatePass(&gate, &material));
    EXPECT_EQ(material, nullptr);
    // A refusal by the device would have left 0 here, which is final. Unchecked lets the same
    // variable pass after the sub-frame.
    EXPECT_EQ(gate, GR_PROGRAM_UNCHECKED) << "asked again later";
    GrDeviceEndSubFrame(m_device);
    // The gate closed the first material, so the second try needs a new one.
    material = Make();
    EXPECT_TRUE(GrProgramGatePass(&gate, &material));
    EXPECT_EQ(gate, GR_PROGRAM_VALIDATED);
    HandleClose(HandleFrom(material));
}
