/*
 * Checks how a received file is sorted by its leading bytes, passed to the expansion for its kind,
 * and reported through a failed flag, the new data and the log. The dispatch cases install fake
 * expansions sharing one global record, which is filled in before a call to choose the outcome and
 * read afterwards to see what ran. Passing null procedures brings back the real expansions, which
 * the last cases use. Where a state pointer is passed, the call is repeated with the same input
 * until the state is null; only then does the failed flag count.
 */
#include "Vh/Download/DnBloat.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgCtex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The smallest container: a four-byte signature, the type byte, then one chunk with its number and
// size as four-byte little-endian values. The type at offset 4 is all that varies.
Bytes Container(uint8_t type) {
    Bytes b = {'f', 'f', 'v', 'c', type};
    b.insert(b.end(), {1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'});  // chunk 1: "hi"
    return b;
}

// Leaves out the terminating zero, so the size is exactly the text's length and "CTE" really is
// one byte short of a signature.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(BloatFileType, ClassifiesByLeadingBytes) {
    struct Case {
        const char* name;
        Bytes data;
        unsigned type;
        unsigned classify;
    };
    // The empty row may pass a null pointer, so the size has to be checked before any byte is
    // read. Types 0 and 9 lie outside the known range and count as plain data, while 4, 6 and 7
    // are recognised but invalid.
    const Case cases[] = {
        {"three bytes", Text("CTE"), DNBLOAT_TYPE_NONE, 0},
        {"empty", {}, DNBLOAT_TYPE_NONE, 0},
        {"plain data", Text("hello world"), DNBLOAT_TYPE_NONE, 0},
        {"texture", Text("CTEXpixels"), DNBLOAT_TYPE_TEXTURE, 0},
        {"bare texture signature", Text("CTEX"), DNBLOAT_TYPE_TEXTURE, 0},
        {"terrain texture", Text("CTTXdata"), DNBLOAT_TYPE_TERRAIN_TEXTURE, 0},
        {"server map", Container(1), DNBLOAT_TYPE_MAP_SERVER, 0},
        {"model", Container(2), DNBLOAT_TYPE_MODEL, 0},
        {"client map", Container(3), DNBLOAT_TYPE_MAP_CLIENT,
         DNBLOAT_CLASS_CLIENT_THREAD | DNBLOAT_CLASS_HEAVY},
        {"mission data", Container(4), DNBLOAT_TYPE_INVALID_CONTAINER, 0},
        {"second model kind", Container(5), DNBLOAT_TYPE_MODEL_ALT, 0},
        {"unused container type", Container(6), DNBLOAT_TYPE_INVALID_CONTAINER, 0},
        {"terrain texture container", Container(7), DNBLOAT_TYPE_INVALID_CONTAINER, 0},
        {"sound", Container(8), DNBLOAT_TYPE_SOUND, 0},
        {"container type 0", Container(0), DNBLOAT_TYPE_NONE, 0},
        {"container type 9", Container(9), DNBLOAT_TYPE_NONE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DnBloatGetFileType(uint32_t(c.data.size()), c.data.data()), c.type) << c.name;
        EXPECT_EQ(DnBloatClassify(uint32_t(c.data.size()), c.data.data()), c.classify) << c.name;
    }
}

// Fake expansions recording what the dispatch called.
struct Calls {
    // Stays empty when no expansion was called, which is what the rows with an empty proc expect.
    std::string last;
    // Set by the map and model fakes only; the image and terrain expansions are not given an id.
    uint32_t fileId = 0;
    bool result = true;
    Bytes output;  // appended to newData by the fakes that have one
    // Makes a fake report unfinished work by leaving a non-null state behind.
    bool leavePending = false;
};
Calls s_calls;

// Appends its output whatever the result. The address of s_calls serves only as a non-null marker
// for the state; the fakes never read through it.
bool FakeImage(uint32_t, const void*, TArray<uint8_t>* newData, void** asyncState) {
    s_calls.last = "image";
    newData->Append(s_calls.output.data(), unsigned(s_calls.output.size()));
    if (asyncState)
        *asyncState = s_calls.leavePending ? &s_calls : nullptr;
    return s_calls.result;
}
bool FakeMap(uint32_t fileId, uint32_t, const void*) {
    s_calls.last = "map";
    s_calls.fileId = fileId;
    return s_calls.result;
}
bool FakeTerrain(uint32_t, const void*, TArray<uint8_t>* newData) {
    s_calls.last = "terrain";
    newData->Append(s_calls.output.data(), unsigned(s_calls.output.size()));
    return s_calls.result;
}
// Has no output parameter, unlike the image and terrain fakes: a model is expanded into the
// archive, not into newData.
bool FakeModel(uint32_t fileId, uint32_t, const void*, void** asyncState) {
    s_calls.last = "model";
    s_calls.fileId = fileId;
    if (asyncState)
        *asyncState = s_calls.leavePending ? &s_calls : nullptr;
    return s_calls.result;
}
// Filled by position, so the order must follow the members of DnBloatProcs. As a global it
// outlives each test that installs its address.
const DnBloatProcs FAKES = {FakeImage, FakeMap, FakeTerrain, FakeModel};

class BloatDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls = Calls();
        DnBloatSetProcs(&FAKES);
    }
    void TearDown() override {
        // Without this, the fakes would stay installed for whatever test runs next.
        DnBloatSetProcs(nullptr);
    }

    unsigned Run(const Bytes& data, void** asyncState = nullptr) {
        // Starts at a value that is neither 0 nor 1, so a call that never writes the flag fails
        // the comparison.
        unsigned failed = 0xff;
        DnBloat(0x1234, uint32_t(data.size()), data.data(), &failed, &m_newData, asyncState);
        return failed;
    }

    // Not emptied between calls of Run, and the fakes append to it, so a test that sets an output
    // has to trim it first.
    TArray<uint8_t> m_newData{256};
};

TEST_F(BloatDispatch, EachTypeReachesItsExpansion) {
    struct Case {
        const char* name;
        Bytes data;
        const char* proc;  // "" for none
        unsigned failedWhenOk;
        unsigned failedWhenNot;
    };
    // Rows with equal numbers do not depend on the expansion's result: none was called, or, for
    // the terrain texture, its result is ignored.
    const Case cases[] = {
        {"plain", Text("abc"), "", 0, 0},
        {"sound", Container(8), "", 0, 0},
        {"texture", Text("CTEXdata"), "image", 0, 1},
        {"client map", Container(3), "map", 0, 1},
        {"model", Container(2), "model", 0, 1},
        {"second model kind", Container(5), "model", 0, 1},
        {"terrain texture (result not used)", Text("CTTXdata"), "terrain", 0, 0},
        {"server map", Container(1), "", 1, 1},
        {"mission container", Container(4), "", 1, 1},
        {"container type 6", Container(6), "", 1, 1},
    };
    for (const Case& c : cases) {
        for (bool result : {true, false}) {
            // The reset sets result back to true, so it has to come before the assignment.
            s_calls = Calls();
            s_calls.result = result;
            EXPECT_EQ(Run(c.data), result ? c.failedWhenOk : c.failedWhenNot) << c.name;
            EXPECT_EQ(s_calls.last, c.proc) << c.name;
            if (s_calls.last == "map" || s_calls.last == "model") {
                EXPECT_EQ(s_calls.fileId, 0x1234u) << c.name;
            }
            // The fakes have no output here, so anything found would have been added by the
            // dispatch itself.
            EXPECT_EQ(m_newData.Count(), 0u) << c.name;
        }
    }
}

TEST_F(BloatDispatch, FilesTheClientMustNotStoreAreLogged) {
    for (uint8_t type : {1, 4, 6, 7}) {
        CLogCapture log;
        EXPECT_EQ(Run(Container(type)), 1u);
        // Exactly one line for each refused type. The cast prints the type as a number, since a
        // uint8_t would come out as a character.
        EXPECT_EQ(log.DrainText().size(), 1u) << unsigned(type);
    }
}

TEST_F(BloatDispatch, OutputNotStartingWithTheInputIsLoggedOnce) {
    struct Case {
        const char* name;
        std::string output;
        bool mismatch;
    };
    // The output must begin with all eight bytes of "CTEXdata". "CTEX" agrees as far as it goes
    // but is too short, so it counts as a mismatch. Either way the file does not count as failed.
    const Case cases[] = {
        {"input as prefix", "CTEXdata and more", false},
        {"same bytes", "CTEXdata", false},
        {"start rewritten", "XTEXdata and more", true},
        {"shorter", "CTEX", true},
    };
    for (const Case& c : cases) {
        s_calls.output = Text(c.output);
        m_newData.Trim(0);
        CLogCapture log;
        EXPECT_EQ(Run(Text("CTEXdata")), 0u) << c.name;
        EXPECT_EQ(Bytes(m_newData.begin(), m_newData.end()), s_calls.output)
            << c.name;  // the expansion stands
        auto lines = log.DrainText();
        if (c.mismatch) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0], u"Bloating mismatch 0x1234 type 1") << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

TEST_F(BloatDispatch, PendingExpansionReturnsAtOnce) {
    void* state = nullptr;
    s_calls.leavePending = true;
    s_calls.result = false;  // not finished yet: no failure either
    // The fake returns false, but its state is still set, so the result is not taken yet and
    // failed is 0.
    EXPECT_EQ(Run(Container(2), &state), 0u);
    EXPECT_NE(state, nullptr);

    s_calls.leavePending = false;
    s_calls.result = false;
    // The same false result counts now, because the fake has cleared the state.
    EXPECT_EQ(Run(Container(2), &state), 1u);  // finished, and failed
    EXPECT_EQ(state, nullptr);
}

// An expansion that cannot run (a texture that does not decode, a client
// map without its chunks, a model with no archive to expand into) must say so
// instead of letting an unexpanded file pass as expanded.
TEST(BloatEngine, MissingExpansionsReportFailure) {
    DnBloatSetProcs(nullptr);
    // An archive left open by an earlier test would give the models somewhere to expand to and
    // void their rows.
    ASSERT_FALSE(FileArchiveHasDefault()) << "the models have nothing to expand into";
    struct Case {
        const char* name;
        Bytes data;
        unsigned failed;
    };
    const Case cases[] = {
        {"texture", Text("CTEXdata"), 1},
        {"client map", Container(3), 1},
        // No archive to expand into.
        {"model", Container(2), 1},
        {"second model kind", Container(5), 1},
        {"terrain texture kept as received", Text("CTTXdata"), 0},
        {"plain", Text("data"), 0},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> newData(256);
        unsigned failed = 0xff;
        void* state = nullptr;
        CLogCapture log;
        DnBloat(7, uint32_t(c.data.size()), c.data.data(), &failed, &newData, &state);
        EXPECT_EQ(failed, c.failed) << c.name;
        // Holds for the rows that succeed too: a terrain texture or plain file adds no new data.
        EXPECT_EQ(newData.Count(), 0u) << c.name;
        EXPECT_EQ(state, nullptr) << c.name;
        if (c.failed) {
            EXPECT_FALSE(log.DrainText().empty()) << c.name;
        }
    }
}

// A texture that arrives with its top level is stored with its whole mip
// chain, expanded one step per call, and the stored file starts with the
// received one.
TEST(BloatEngine, TextureIsStoredWithItsWholeChain) {
    DnBloatSetProcs(nullptr);
    const Coord2u dims = {32, 8};
    void** bits = ImgMemAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
    auto* bytes = static_cast<uint8_t*>(bits[0]);
    // 32 x 8 in DXT5 is 16 blocks of 16 bytes, 256 in all. As 97 is odd, the pattern gives each
    // byte value once, so shifted or repeated data would show.
    for (uint32_t i = 0; i < ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, 0); ++i)
        bytes[i] = uint8_t(i * 97 + 13);
    TArray<uint8_t> file;
    ASSERT_TRUE(ImgCtexWrite(bits, nullptr, GR_FORMAT_DXT5, dims, 1, IMG_CTEX_TAG, &file));
    GrImageFree(bits);

    TArray<uint8_t> newData(256);
    void* state = nullptr;
    unsigned failed = 0xff, calls = 0;
    // The input and the state must stay the same from call to call. The limit of 100 keeps an
    // expansion that never finishes from hanging the test.
    do {
        DnBloat(9, file.Count(), file.Ptr(), &failed, &newData, &state);
        ++calls;
    } while (state && calls < 100);
    EXPECT_EQ(failed, 0u);
    // More than two calls show that the work is spread over steps and not done in one go.
    EXPECT_GT(calls, 2u);
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u stored = {};
    ASSERT_TRUE(ImgCtexProbe(newData.Ptr(), newData.Count(), &format, &stored, &levels));
    EXPECT_EQ(format, GR_FORMAT_DXT5);
    // The sizes are 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1; the short side stays at 1 once it gets
    // there.
    EXPECT_EQ(levels, 6u);  // 32 x 8 down to 1 x 1
    // Has to stop the test when the result is too short, or the comparison below would read past
    // its end.
    ASSERT_GE(newData.Count(), file.Count());
    EXPECT_EQ(std::memcmp(newData.Ptr(), file.Ptr(), file.Count()), 0);
}

}  // namespace
