// The effects file container: the header rules, one corrupted offset per
// table, the indexes and codes the effect code relies on, the load through
// the file source and the code fix-up.
#include "Engine/Model/MdlCmet.h"

#include "Engine/Model/MdlFormat.h"
#include "tests/TestUtil/Model/CmetWriter.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using CmetWriter::Bytes;

bool Valid(const Bytes& bytes) {
    return CmetValidate(bytes.data(), uint32_t(bytes.size())) == nullptr;
}

TEST(MdlCmet, SampleIsValidAndTheHeaderRules) {
    Bytes good = CmetWriter::Write(CmetWriter::Sample()).out;
    EXPECT_TRUE(Valid(good));
    // Twelve bytes of a good header are not a file.
    EXPECT_FALSE(Valid(Bytes(good.begin(), good.begin() + 12)));
    Bytes bad = good;
    bad[0] = 'X';
    EXPECT_FALSE(Valid(bad));
    bad = good;
    bad[4] = 2;
    EXPECT_FALSE(Valid(bad));
    // The word at 8 must lie below the file size.
    CmetWriter::File f = CmetWriter::Sample();
    f.word8 = int64_t(good.size());
    EXPECT_FALSE(Valid(CmetWriter::Write(f).out));
    f.word8 = int64_t(good.size()) - 1;
    EXPECT_TRUE(Valid(CmetWriter::Write(f).out));
}

TEST(MdlCmet, EveryOffsetPastTheFileIsRefused) {
    const CmetWriter::CWriter w = CmetWriter::Write(CmetWriter::Sample());
    for (const auto& [name, at] : w.offsetAt) {
        Bytes bad = w.out;
        for (int i = 0; i < 4; ++i)
            bad[at + i] = 0x7F;  // far past the end
        EXPECT_FALSE(Valid(bad)) << name;
    }
}

TEST(MdlCmet, IndexesTypesAndCodesTheEffectCodeUses) {
    struct Row {
        const char* name;
        std::function<void(CmetWriter::File&)> change;
    };
    const Row rows[] = {
        {"keys unsorted",
         [](CmetWriter::File& f) {
             f.keys = {0x20, 0x10};
         }},
        {"layer type 3", [](CmetWriter::File& f) { f.layered[0].layers[0].type = 3; }},
        {"colour index past the colours",
         [](CmetWriter::File& f) { f.layered[0].layers[0].index = 1; }},
        {"texture index past the textures",
         [](CmetWriter::File& f) { f.layered[0].layers[1].index = 2; }},
        {"coordinate source -4", [](CmetWriter::File& f) { f.layered[0].layers[1].texArray = -4; }},
        {"binary texture type 0",
         [](CmetWriter::File& f) { f.binary[0][0].textures[0].first = 0; }},
        {"binary texture past the textures",
         [](CmetWriter::File& f) { f.binary[0][0].textures[0].second = 2; }},
        {"constant kind 5", [](CmetWriter::File& f) { f.binary[0][0].constants[0].kind = 5; }},
        {"constant value past the values",
         [](CmetWriter::File& f) { f.binary[0][0].constants[0].valueIndex = 1; }},
        {"constant name past the table",
         [](CmetWriter::File& f) { f.binary[0][0].constants[0].nameIndex = 0x40000000; }},
    };
    for (const Row& row : rows) {
        CmetWriter::File f = CmetWriter::Sample();
        row.change(f);
        EXPECT_FALSE(Valid(CmetWriter::Write(f).out)) << row.name;
    }
}

// The fix-up rewrites operations and flags in place: an array read as
// anything else (here the types, aimed at the operations) would change
// after it was checked, so the file is refused.
TEST(MdlCmet, RewrittenArraysMustNotOverlapOtherData) {
    CmetWriter::File f = CmetWriter::Sample();
    f.layered[0].layers[0].op = 1;  // read as a type: 1, an effect texture
    f.layered[0].layers[1].op = 1;  // ... which the fix-up turns into 3
    CmetWriter::CWriter w = CmetWriter::Write(f);
    ASSERT_TRUE(Valid(w.out));
    const uint32_t types = w.offsetAt.at("layered0.type"), ops = w.offsetAt.at("layered0.op");
    w.Set32(types, ops + MdlGet32(w.out.data() + ops) - types);
    EXPECT_FALSE(Valid(w.out));
    // Two effects sharing one entry would convert its codes twice.
    w = CmetWriter::Write(f);
    const uint32_t first = w.offsetAt.at("layered0"), second = w.offsetAt.at("layered1");
    w.Set32(second, first + MdlGet32(w.out.data() + first) - second);
    EXPECT_FALSE(Valid(w.out));
}

TEST(MdlCmet, TexturePathsMustEndInTheFile) {
    CmetWriter::File f = CmetWriter::Sample();
    f.flags = 0;  // paths; the sample's binary keys are ids, so none here
    f.binaryKeys.clear();
    f.binary.clear();
    f.texturePaths = {u"fx\\glow.tex", u"fx\\ring.tex"};
    CmetWriter::CWriter w = CmetWriter::Write(f);
    EXPECT_TRUE(Valid(w.out));
    // The second path's offset moved to the file's last byte: no room for
    // a terminator.
    const uint32_t at = w.offsetAt.at("texture1");
    w.Set32(at, uint32_t(w.out.size() - 1 - at));
    EXPECT_FALSE(Valid(w.out));
}

// Every texture offset aimed at one long path: each string alone ends in
// the file, but the characters read for them together are bounded, so the
// file is refused instead of costing a scan per offset.
TEST(MdlCmet, ManyOffsetsIntoOneLongStringAreRefused) {
    CmetWriter::File f = CmetWriter::Sample();
    f.flags = 0;
    f.binaryKeys.clear();
    f.binary.clear();
    f.texturePaths.assign(300, u"a.tex");
    f.texturePaths[0] = std::u16string(65536, u'x');
    CmetWriter::CWriter w = CmetWriter::Write(f);
    ASSERT_TRUE(Valid(w.out));
    const uint32_t first = w.offsetAt.at("texture0");
    const uint32_t target = first + MdlGet32(w.out.data() + first);
    for (size_t i = 1; i < f.texturePaths.size(); ++i) {
        const uint32_t at = w.offsetAt.at("texture" + std::to_string(i));
        w.Set32(at, target - at);
    }
    EXPECT_FALSE(Valid(w.out));
}

TEST(MdlCmet, LoadAndFixup) {
    CMdlFakeArchive files;
    const Bytes bytes = CmetWriter::Write(CmetWriter::Sample()).out;
    files.PutPath(u"effects.cmet", bytes);
    TArray<uint8_t> buffer;
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(CmetLoad(u"missing.cmet", &buffer, &data), 0u);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(CmetLoad(u"effects.cmet", &buffer, &data), 1u);
    ASSERT_EQ(data, buffer.Ptr());
    EXPECT_EQ(files.OpenCount(), 0u);
    CmetFixup(data);
    const CmetWriter::CWriter w = CmetWriter::Write(CmetWriter::Sample());
    auto array = [&](const char* name) {
        const uint32_t at = w.offsetAt.at(name);
        return data + at + MdlGet32(data + at);
    };
    // Operation 12 becomes 6, 13 becomes 0; flags converted; sources kept.
    EXPECT_EQ(MdlGet32(array("layered0.op")), 6u);
    EXPECT_EQ(MdlGet32(array("layered0.op") + 4), 0u);
    EXPECT_EQ(MdlGet32(array("layered0.flags")), 0x1u | 0x8u);
    EXPECT_EQ(MdlGet32(array("layered0.flags") + 4), 0x2u | 0x20u);
    EXPECT_EQ(int32_t(MdlGet32(array("layered0.texArray"))), -1);
    EXPECT_EQ(MdlGet32(array("layered0.texArray") + 4), 2u);

    Bytes broken = bytes;
    broken[4] = 9;
    files.PutPath(u"broken.cmet", broken);
    TArray<uint8_t> second;
    EXPECT_EQ(CmetLoad(u"broken.cmet", &second, &data), 0u);
    EXPECT_EQ(data, nullptr);
}

}  // namespace
