// Textures through the recording back end: creation and flags, transfer of
// ownership, loading by name with sharing, the placeholder, the pump and
// archive file-id names, uploads, what the device is told (commands 28 and
// 34), copy-on-write and the fallback chain.
#include "Engine/Gr/GrTexture.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The hook is a plain function with no context argument, so its notes collect at file scope. SetUp
// empties the list for each test.
std::vector<std::string> s_texNotes;
void TakeTexNote(const char* text) {
    s_texNotes.emplace_back(text);
}

// Widens one char at a time, which is right for ASCII text only.
std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Runs textures against a device whose back end is a recorder, so a test can check the commands
// sent and the bytes uploaded as well as the data in memory. Tests make textures from pixels or
// from files in a temporary directory, then look at them through Describe and Upload, which ask in
// the way a back end would. Several handles may share one data object, and the id tells whether
// they do. Log lines and performance notes are captured, and the tests compare them word for word.
class GrTextureTest : public ::testing::Test {
protected:
    // The recorder is a member, so it already exists when the device is created here. The
    // interface choice is reset first so that an earlier test's choice does not carry over.
    void SetUp() override {
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        s_texNotes.clear();
        GrTextureSetPerfNoteHook(TakeTexNote);
    }
    // Textures are closed while the device still exists, then the device, then the device layer.
    // The hooks, the throttle and the budget are global and would otherwise leak into the next
    // test.
    void TearDown() override {
        for (HHandle handle : m_handles)
            HandleClose(handle);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        IGrDeviceHooks() = GrDeviceHooks{};
        GrTextureSetPerfNoteHook(nullptr);
        GrTextureSetThrottle(true);
        IGrTextureModResetBudget();
        IoShutdown();
    }
    // Null is passed through without being recorded, so a load that may fail can be wrapped and
    // its result checked in one expression.
    template <class H>
    H Keep(H handle) {
        if (handle)
            m_handles.push_back(HandleFrom(handle));
        return handle;
    }
    // Returns the base type. Tests that read m_bits cast it to the 2D class, which is right only
    // for textures of that kind.
    static CIGrTextureData* Data(HGrTexture texture) {
        return IGrTextureFromHandle(HandleFrom(texture))->m_data;
    }
    // The id belongs to the data and not to the handle: equal ids mean shared data, and a
    // texture's id changes when it is given a private copy.
    static uint32_t Id(HGrTexture texture) {
        return Data(texture)->m_id;
    }
    struct Desc {
        Coord2u dims;
        uint32_t levels, flags, format;
    };
    // This is more than a look: asking for the description waits for a read in progress, reads
    // dropped bits again and runs queued changes. Call it before checking the log or m_valid, and
    // not where the pending state itself is under test.
    static Desc Describe(HGrTexture texture) {
        Desc d{};
        DdiCallbacks& cb = IGrDeviceCallbacks();
        cb.TextureGetDesc(Id(texture), &d.dims, &d.levels, &d.flags);
        uint32_t bits = 0;
        cb.TextureGetFormat(Id(texture), 0, &d.format, &bits);
        return d;
    }
    // Uploads through the recording back end; the bytes of every level.
    std::vector<std::vector<uint8_t>> Upload(HGrTexture texture) {
        // An EXPECT, because gtest's fatal ASSERT macros cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(GrDeviceReferenceTextures(m_device, 1, &texture));
        return recorder.Uploaded(Id(texture));
    }
    // The texture takes its own copy of the pixels, so the block is freed right away. For that
    // reason the flags must not include GR_TEXTURE_TRANSFER_OWNERSHIP, and the pixels must not
    // outnumber dims.x * dims.y.
    HGrTexture Create(const std::vector<uint32_t>& pixels, Coord2u dims, uint32_t flags) {
        void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        std::memcpy(bits[0], pixels.data(), pixels.size() * 4);
        HGrTexture texture = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, flags));
        GrImageFree(bits);
        return texture;
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice m_device = nullptr;
    std::vector<HHandle> m_handles;
    CTextureDir m_dir;
    CLogCapture m_log;
};

TEST_F(GrTextureTest, FlagsAreNormalisedAndLevelsFollowThem) {
    // The caller's flags and level count stand beside what the back end is told for them.
    struct Case {
        const char* name;
        uint32_t flags;
        Coord2u dims;
        uint32_t levelsGiven;
        uint32_t flagsSeen;
        uint32_t levels;
    };
    // An 8x8 chain is 8, 4, 2, 1, so four levels; 8x4 also has four because the longer side
    // decides. The cursor row reports the 0x30 of the single-level row plus its own bit, and 9
    // forced levels come back as 4.
    const Case cases[] = {
        {"full chain by default", 0, {8, 8}, 1, 0, 4},
        {"carried bits", 0x88, {8, 4}, 1, 0x88, 4},
        {"single level", GR_TEXTURE_NO_MIP_LEVELS, {8, 8}, 1, 0x30, 1},
        {"cursor implies a single level", GR_TEXTURE_CURSOR, {32, 32}, 1, 0x34, 1},
        {"modifiable implies blit source", GR_TEXTURE_ENABLE_MODIFICATION, {8, 8}, 1, 0x42, 4},
        {"forced levels are kept", GR_TEXTURE_FORCE_MIP_LEVELS, {16, 16}, 2, 0x100, 2},
        {"levels beyond the full chain are clamped",
         GR_TEXTURE_FORCE_MIP_LEVELS,
         {8, 8},
         9,
         0x100,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A level count of 0 allocates the full chain, so the loop below finds a pointer for each
        // real level.
        void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, c.dims, 0, nullptr);
        // The row that claims 9 levels needs an array long enough, with a usable pointer in each
        // slot.
        std::vector<void*> levels(16, bits[0]);  // extra level pointers all name level 0
        for (uint32_t i = 0; i < ImgCalcLevelCount(c.dims); ++i)
            levels[i] = bits[i];
        HGrTexture texture = Keep(
            GrTextureCreate(levels.data(), GR_FORMAT_ARGB8888, c.dims, c.levelsGiven, c.flags));
        GrImageFree(bits);
        Desc d = Describe(texture);
        EXPECT_EQ(d.flags, c.flagsSeen);
        EXPECT_EQ(d.levels, c.levels);
        EXPECT_EQ(d.dims.x, c.dims.x);
    }
    // A cursor of the wrong size logs and stays empty.
    void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 1, nullptr);
    // A handle still comes back for the refused cursor; it is the ready check that shows the
    // texture holds nothing.
    HGrTexture cursor =
        Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {16, 16}, 1, GR_TEXTURE_CURSOR));
    GrImageFree(bits);
    EXPECT_EQ(m_log.DrainText(), std::vector<std::u16string>{u"Cursor dimensions must be 32x32"});
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(HandleFrom(cursor))));
    // A width of 6 is not a power of two. The process ends inside the death test's child, so this
    // test carries on afterwards.
    EXPECT_DEATH(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {6, 8}, 1, 0),
                 Literal("CheckDimsError"));
    EXPECT_DEATH(GrTextureCreate(bits, GR_FORMAT_P8, {8, 8}, 1, 0), Literal("IMG_FMT_PALETTED"));
}

// The image API's conversions that go through ARGB 8888 reach the same
// note as the core's own; direct ones note nothing.
TEST_F(GrTextureTest, ImageApiConversionsThroughArgbAreNoted) {
    // Format names are UTF-16 while the notes are plain char, so the name is narrowed for the
    // comparison.
    const auto Name = [](uint32_t format) {
        std::string name;
        for (const char16_t* c = ImgFmtGetName(format); *c; ++c)
            name += char(*c);
        return name;
    };
    // 0xF800 is pure red in 5-6-5, and 16 texels make the 4x4 image used below.
    std::vector<uint16_t> r5g6b5(16, 0xF800), a4r4g4b4(16);
    std::vector<uint32_t> argb(16);
    const void* source[] = {r5g6b5.data()};
    void* dest[] = {a4r4g4b4.data()};
    ASSERT_TRUE(GrImageBlt(dest, nullptr, GR_FORMAT_ARGB4444, source, nullptr, GR_FORMAT_RGB565,
                           {4, 4}, 1, 0));
    // Red without alpha becomes opaque red: 0xF for alpha, 0xF for red, then two zero digits.
    EXPECT_EQ(a4r4g4b4[0], 0xFF00);
    ASSERT_EQ(s_texNotes.size(), 1u);
    EXPECT_EQ(s_texNotes[0], "GrImageBlt(): No direct blitter for conversion from " +
                                 Name(GR_FORMAT_RGB565) + " to " + Name(GR_FORMAT_ARGB4444));
    void* direct[] = {argb.data()};
    ASSERT_TRUE(GrImageBlt(direct, nullptr, GR_FORMAT_ARGB8888, source, nullptr, GR_FORMAT_RGB565,
                           {4, 4}, 1, 0));
    EXPECT_EQ(s_texNotes.size(), 1u) << "a direct conversion is no slow path";
    // The same indirect conversion runs once more: it must still succeed, and the count must stay
    // at one.
    GrTextureSetPerfNoteHook(nullptr);
    ASSERT_TRUE(GrImageBlt(dest, nullptr, GR_FORMAT_ARGB4444, source, nullptr, GR_FORMAT_RGB565,
                           {4, 4}, 1, 0));
    EXPECT_EQ(s_texNotes.size(), 1u) << "without the hook nothing is noted";
}

TEST_F(GrTextureTest, TransferAdoptsAWellFormedBlockAndCopiesAnyOther) {
    // Four levels are the full chain of 8x8, so the block already has the layout the texture
    // needs.
    void** block = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 4, nullptr);
    HGrTexture adopted =
        Keep(GrTextureCreate(block, GR_FORMAT_ARGB8888, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    // The same pointer shows that nothing was copied. The texture now owns the block, so the test
    // does not free it.
    EXPECT_EQ(static_cast<CIGrTexture2dData*>(Data(adopted))->m_bits, block);
    EXPECT_TRUE(s_texNotes.empty());

    // A block laid out for fewer levels than the texture gets: copied, freed.
    void** small = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    // With the same byte everywhere, averaging cannot change it, so even the generated 1x1 level
    // must read 0x7F.
    std::memset(small[0], 0x7F, 8 * 8 * 4);
    HGrTexture copied =
        Keep(GrTextureCreate(small, GR_FORMAT_ARGB8888, {8, 8}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP));
    auto* data = static_cast<CIGrTexture2dData*>(Data(copied));
    EXPECT_NE(data->m_bits, small);
    EXPECT_EQ(static_cast<uint8_t*>(data->m_bits[3])[0], 0x7F);  // generated down to 1x1
    // The note gives the level count the caller passed, 1, and not the 4 the texture ended up
    // with.
    EXPECT_EQ(s_texNotes,
              std::vector<std::string>{
                  "GrTextureCreate(): Transfer of texture ownership rejected (8x8, 1 levels)"});
}

TEST_F(GrTextureTest, LoadsShareByNameAndFlags) {
    std::u16string path = m_dir.Put("stone.tga", TgaFile(8, 8, TgaPattern(8, 8)));
    HGrTexture a = Keep(GrTextureLoad(path.c_str(), 0));
    HGrTexture b = Keep(GrTextureLoad(path.c_str(), 0));
    HGrTexture single = Keep(GrTextureLoad(path.c_str(), GR_TEXTURE_NO_MIP_LEVELS));
    HGrTexture m1 = Keep(GrTextureLoad(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    HGrTexture m2 = Keep(GrTextureLoad(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    // Sharing happens at two depths. Read-only loads with equal flags return one texture object;
    // modifiable loads each get their own object but start on the same data, so their ids match
    // until one is changed.
    EXPECT_EQ(IGrTextureFromHandle(HandleFrom(a)), IGrTextureFromHandle(HandleFrom(b)));
    // Different flags keep the data apart too, since one has a full chain and the other a single
    // level.
    EXPECT_NE(Id(a), Id(single));
    EXPECT_NE(IGrTextureFromHandle(HandleFrom(m1)), IGrTextureFromHandle(HandleFrom(m2)));
    EXPECT_EQ(Id(m1), Id(a));

    Desc d = Describe(a);
    EXPECT_EQ(d.dims.x, 8u);
    EXPECT_EQ(d.levels, 4u);
    EXPECT_EQ(d.format, uint32_t(GR_FORMAT_ARGB8888));
    EXPECT_EQ(Describe(single).levels, 1u);
    auto uploaded = Upload(a);
    ASSERT_EQ(uploaded.size(), 4u);
    std::vector<uint32_t> pixels = TgaPattern(8, 8);
    // 256 bytes are 8 x 8 texels of 4 bytes, the whole top level.
    EXPECT_EQ(0, std::memcmp(uploaded[0].data(), pixels.data(), 256));
    EXPECT_TRUE(m_log.DrainText().empty());
    EXPECT_DEATH(GrTextureLoad(path.c_str(), GR_TEXTURE_TRANSFER_OWNERSHIP),
                 Literal("!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)"));
}

// A name loaded outside the game thread's context (a worker's) is refused
// with a logged line naming the file; the game thread's load still works.
TEST_F(GrTextureTest, LoadsOutsideTheGameThreadContextAreRefused) {
    std::u16string path = m_dir.Put("worker.tga", TgaFile(4, 4, TgaPattern(4, 4)));
    PropContext* previous = PropContextGet();
    PropContext* worker = PropContextCreate(0);
    // The load below runs on this same thread; only the current property context differs, and that
    // is enough for it to be refused.
    PropContextSet(worker);
    HGrTexture refused = GrTextureLoad(path.c_str(), 0);
    // Restored before any check, so a failing one cannot leave the worker's context current, and
    // before that context is destroyed.
    PropContextSet(previous);
    PropContextDestroy(worker);
    EXPECT_EQ(refused, nullptr);
    const std::vector<std::u16string> lines = m_log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"worker.tga"), std::u16string::npos);
    EXPECT_NE(lines[0].find(u"game thread"), std::u16string::npos);
    EXPECT_NE(Keep(GrTextureLoad(path.c_str(), 0)), nullptr);
}

TEST_F(GrTextureTest, BadFilesAreLoggedAndShowTheTransparentPlaceholder) {
    // Empty bytes mean that no file is written, and '%' in the text marks where the path goes.
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // Each row fails for one reason: no file, a height of 2, a width of 6 that is not a power of
    // two, and bytes that match no image format.
    const Case cases[] = {
        {"missing.tga", {}, "Texture '%' file not found"},
        {"short.tga", TgaFile(4, 2, TgaPattern(4, 2)), "Texture '%' dimensions too small"},
        {"odd.tga", TgaFile(6, 8, TgaPattern(6, 8)), "Texture '%' dimensions not a power of two"},
        {"junk.tga",
         {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
         "Texture '%' format unrecognized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::u16string path = c.bytes.empty() ? m_dir.Path(c.file) : m_dir.Put(c.file, c.bytes);
        HGrTexture texture = Keep(GrTextureLoad(path.c_str(), 0));
        std::string text = c.text;
        // Splits the text at '%' and puts the path between the halves, so "Texture '%' file not
        // found" becomes "Texture '", the path, then "' file not found".
        std::u16string expected =
            Utf16(text.substr(0, text.find('%'))) + path + Utf16(text.substr(text.find('%') + 1));
        Desc d = Describe(texture);  // completes a read still in progress
        EXPECT_EQ(m_log.DrainText(), std::vector<std::u16string>{expected});
        // Whatever the file held, the placeholder is 4x4 DXT1 with three levels: 4, 2 and 1.
        EXPECT_EQ(d.dims.x, 4u);
        EXPECT_EQ(d.levels, 3u);
        EXPECT_EQ(d.format, uint32_t(GR_FORMAT_DXT1));
        EXPECT_FALSE(Data(texture)->m_valid);
        // The device sees transparent texels whatever format it takes.
        auto uploaded = Upload(texture);
        ASSERT_EQ(uploaded.size(), 3u);
        // The upload has four bytes per texel with alpha last, so bytes 3, 7, 11 and so on must be
        // zero.
        for (size_t i = 3; i < uploaded[0].size(); i += 4)
            EXPECT_EQ(uploaded[0][i], 0);
    }
}

TEST_F(GrTextureTest, ArchiveNamesWaitForTheirFileAndThePumpRetriesEveryTenFrames) {
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(m_dir.Path("data.dat").c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    // A file-id name carries no archive of its own here, so the default has to be set before the
    // load.
    FileArchiveSetDefault(archive);
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(77, name);
    HGrTexture texture = Keep(GrTextureLoad(name, 0));
    // Unlike a missing file on disk, an id that is not in the archive yet is no error: nothing is
    // logged and the texture just stays unready.
    EXPECT_TRUE(m_log.DrainText().empty());
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(HandleFrom(texture))));

    HFile file = FileOpenArchive(archive, 77, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    std::vector<uint8_t> tga = TgaFile(16, 16, TgaPattern(16, 16));
    FileWrite(file, tga.data(), uint32_t(tga.size()));
    // Closed before the first update, so a retry finds the whole file.
    HandleClose(HandleFrom(file));

    // Runs one frame fewer than the retry interval; the texture must still be waiting after that.
    for (int frame = 1; frame < int(GR_TEXTURE_RETRY_FRAMES); ++frame)
        IGrTextureUpdate();
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(HandleFrom(texture))));
    IGrTextureUpdate();          // the tenth frame retries and starts the read
    Desc d = Describe(texture);  // waits for the read in progress
    EXPECT_EQ(d.dims.x, 16u);
    EXPECT_EQ(d.levels, 5u);
    EXPECT_TRUE(Data(texture)->m_valid);
    EXPECT_TRUE(m_log.DrainText().empty());
    // The textures go before the archive they were read from. Clearing the list then keeps
    // TearDown from closing the same handles again.
    for (HHandle handle : m_handles)
        HandleClose(handle);
    m_handles.clear();
    HandleClose(HandleFrom(archive));
}

TEST_F(GrTextureTest, BitsHandedToTheDeviceAreReadAgainWhenNeeded) {
    std::vector<uint32_t> pixels = TgaPattern(8, 8, 7);
    std::u16string path = m_dir.Put("moss.tga", TgaFile(8, 8, pixels));
    // This flag lets the core drop its copy of the bits once the device has them.
    HGrTexture texture = Keep(GrTextureLoad(path.c_str(), DDI_TEXTURE_TRANSFER_DEVICE));
    // The pointer stays good through the drop and the reload, because the bits are replaced inside
    // the same data object.
    auto* data = static_cast<CIGrTexture2dData*>(Data(texture));
    Upload(texture);  // the back end asks the core to drop the bits
    EXPECT_EQ(data->m_bits, nullptr);
    // The level count is not known without the bits, so the call blocks until the file has been
    // read again.
    EXPECT_EQ(Describe(texture).levels, 4u);  // read again, waiting
    ASSERT_TRUE(data->m_bits);
    // Index 9 in an 8-wide image is the texel at (1, 1).
    EXPECT_EQ(static_cast<uint32_t*>(data->m_bits[0])[9], pixels[9]);
    EXPECT_EQ(s_texNotes,
              std::vector<std::string>{
                  "CIGrTexture2dData::Reload() Forcing reload of texture data from file '" +
                  std::string(path.begin(), path.end()) + "'"});
    // A modifiable load of the same name keeps its bits from now on.
    HGrTexture modifiable = Keep(GrTextureLoad(path.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    // The modifiable load shares this data, and the flag is cleared on it. The upload that follows
    // therefore leaves the bits in memory, where later changes need them.
    EXPECT_FALSE(Data(modifiable)->GetFlags() & DDI_TEXTURE_TRANSFER_DEVICE);
    Upload(modifiable);
    EXPECT_TRUE(data->m_bits);
}

TEST_F(GrTextureTest, ChangesReachTheDeviceAsDirtyRectanglesOrAsAReleasedCopy) {
    HGrTexture texture = Create(TgaPattern(8, 8), {8, 8}, GR_TEXTURE_ENABLE_MODIFICATION);
    // The recorder keeps objects per context, so the context is taken from the recorded create
    // command.
    uint32_t context = recorder[recorder.Find(DDI_CMD_CREATE)].context;
    Upload(texture);
    ASSERT_TRUE(recorder.Holds(context, DDI_ID_TEXTURE, Id(texture)));

    // Applied at once: a dirty rectangle, sent with the next flush.
    recorder.Clear();
    GrTextureAdjustColor(texture, 0.1f, 1, 0, 1, 1);
    EXPECT_TRUE(GrDeviceEndSubFrame(m_device));
    // One update command and no release: a change made at once patches the copy the device already
    // holds.
    ASSERT_EQ(recorder.Types(), std::vector<uint32_t>{DDI_CMD_TEXTURE_UPDATE});
    auto update = recorder.As<DdiCmdTextureUpdate>(0);
    EXPECT_EQ(update.textureId, Id(texture));
    // The adjustment touches the whole texture, so right and bottom equal its 8x8 size.
    EXPECT_EQ(update.right, 8);
    EXPECT_EQ(update.bottom, 8);

    // Queued (the budget is spent): the device copy is released instead.
    GrTextureSetThrottle(true);
    while (IGrTextureModBudgetUsed() < GR_TEXTURE_THROTTLE_UNITS)
        GrTextureAdjustColor(texture, 0, 1, 0, 1, 1);
    // Spending the budget left dirty rectangles behind. They are flushed and then cleared, so that
    // the next flush shows only what the queued change causes.
    EXPECT_TRUE(GrDeviceEndSubFrame(m_device));
    recorder.Clear();
    GrTextureAdjustColor(texture, 0.1f, 1, 0, 1, 1);
    // Queued and not yet applied, so the texture counts as not ready until the change runs.
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(HandleFrom(texture))));
    EXPECT_TRUE(GrDeviceEndSubFrame(m_device));
    ASSERT_EQ(recorder.Types(), std::vector<uint32_t>{DDI_CMD_RELEASE_ID});
    // The device's copy is out of date as soon as a change is queued, so it is released by id and
    // uploaded again when next needed.
    EXPECT_EQ(recorder.As<DdiCmdReleaseId>(0).id, Id(texture));
    // The back end's next description forces the queued change.
    Describe(texture);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(HandleFrom(texture))));
}

TEST_F(GrTextureTest, ModifyingOneOfTwoOwnersGivesItAPrivateCopy) {
    std::vector<uint32_t> pixels(64, 0xFF404040);
    HGrTexture first = Create(pixels, {8, 8}, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture second = Keep(GrTextureCopy(first));
    // A copy costs nothing at first: both handles name the same data until one of them is changed.
    ASSERT_EQ(Id(first), Id(second));
    // The counter runs across tests, so only the difference is compared.
    uint32_t copies = IGrTextureGetCopyCount();
    GrTextureAdjustColor(second, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_NE(Id(first), Id(second));
    auto before = static_cast<CIGrTexture2dData*>(Data(first));
    auto after = static_cast<CIGrTexture2dData*>(Data(second));
    EXPECT_EQ(static_cast<uint32_t*>(before->m_bits[0])[0], 0xFF404040u);
    // 0x40 + 0x40 = 0x80 in each colour byte, while the first texture keeps its 0x40.
    EXPECT_EQ(static_cast<uint32_t*>(after->m_bits[0])[0], 0xFF808080u);  // + 256 x 0.25
    // Read-only textures hand out the same object.
    HGrTexture plain = Create(pixels, {8, 8}, 0);
    HGrTexture again = Keep(GrTextureCopy(plain));
    // With no changes possible there is nothing to keep apart, so even the texture object is
    // shared.
    EXPECT_EQ(IGrTextureFromHandle(HandleFrom(plain)), IGrTextureFromHandle(HandleFrom(again)));
}

// A texture written in place keeps its block and its id; the device is
// told its copy is stale and uploads the new bytes. A shared modifiable
// texture gets its own copy first; textures without a caller's chain
// (read from a file, render targets, empty) give none.
TEST_F(GrTextureTest, WritingInPlaceReleasesTheDeviceCopyAndKeepsTheBlock) {
    // No modification flag is needed for writing in place; a texture created from the caller's
    // pixels is enough.
    HGrTexture texture = Create(std::vector<uint32_t>(64, 0xFF102030), {8, 8}, 0);
    const uint32_t id = Id(texture);
    auto* data = static_cast<CIGrTexture2dData*>(Data(texture));
    // Kept so that the checks below can show the block was neither moved nor replaced.
    void** block = data->m_bits;
    Upload(texture);
    recorder.Clear();
    void* const* bits = GrTextureBeginWrite(texture);
    ASSERT_EQ(bits, block);
    // Each of the four levels is filled, because the upload is later compared level by level.
    for (uint32_t level = 0; level < 4; ++level)
        std::memset(bits[level], 0x5A, ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {8, 8}, level));
    GrTextureEndWrite(texture);
    EXPECT_TRUE(GrDeviceEndSubFrame(m_device));
    // A release and no dirty rectangle: after an in-place write the whole device copy is thrown
    // away.
    ASSERT_EQ(recorder.Types(), std::vector<uint32_t>{DDI_CMD_RELEASE_ID});
    EXPECT_EQ(recorder.As<DdiCmdReleaseId>(0).id, id);
    EXPECT_EQ(Id(texture), id);
    EXPECT_EQ(data->m_bits, block);
    // Referencing the texture again uploads it afresh, which shows that the release did not stop
    // later use.
    const std::vector<std::vector<uint8_t>> uploaded = Upload(texture);
    ASSERT_EQ(uploaded.size(), 4u);
    for (const std::vector<uint8_t>& level : uploaded)
        EXPECT_EQ(level, std::vector<uint8_t>(level.size(), 0x5A));

    HGrTexture first =
        Create(std::vector<uint32_t>(64, 0xFF404040), {8, 8}, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture second = Keep(GrTextureCopy(first));
    ASSERT_EQ(Id(first), Id(second));
    // The data is shared at this point, so the pointer returned belongs to a new private copy.
    // Writing through it must leave the first texture alone.
    void* const* own = GrTextureBeginWrite(second);
    ASSERT_NE(own, nullptr);
    static_cast<uint32_t*>(own[0])[0] = 0xFF000000;
    GrTextureEndWrite(second);
    EXPECT_NE(Id(first), Id(second));
    EXPECT_EQ(static_cast<uint32_t*>(static_cast<CIGrTexture2dData*>(Data(first))->m_bits[0])[0],
              0xFF404040u);

    const std::u16string path = m_dir.Put("bark.tga", TgaFile(8, 8, TgaPattern(8, 8)));
    // In order: read from a file, a render target, and empty. Null is the whole answer, so a
    // caller has to test for it before writing.
    const HGrTexture refused[] = {Keep(GrTextureLoad(path.c_str(), 0)),
                                  Keep(GrTextureCreateRenderTarget({64, 32}, true)),
                                  Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0))};
    for (const HGrTexture other : refused)
        EXPECT_EQ(GrTextureBeginWrite(other), nullptr);
}

TEST_F(GrTextureTest, TargetsWithoutBitsDescribeThemselves) {
    HGrTexture target = Keep(GrTextureCreateRenderTarget({64, 32}, true));
    Desc d = Describe(target);
    EXPECT_EQ(d.dims.x, 64u);
    EXPECT_EQ(d.dims.y, 32u);
    EXPECT_EQ(d.levels, 1u);
    // 0x10130 includes the 0x30 of single-level textures and the 0x100 of forced levels, which
    // fits the one level reported.
    EXPECT_EQ(d.flags, 0x10130u);
    EXPECT_EQ(d.format, uint32_t(GR_FORMAT_ARGB8888));
    HGrTexture empty = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0));
    d = Describe(empty);
    EXPECT_EQ(d.dims.x, 4u);
    EXPECT_EQ(d.levels, 1u);
    EXPECT_EQ(d.format, uint32_t(GR_FORMAT_DXT1));
    // The same handle takes the new size, and the next description reports it.
    GrTextureSetRenderTargetDims(target, {128, 128}, GR_FORMAT_XRGB8888);
    EXPECT_EQ(Describe(target).dims.x, 128u);
    // The empty texture is not a render target, so the flag check ends the process.
    EXPECT_DEATH(GrTextureSetRenderTargetDims(empty, {8, 8}, 0),
                 Literal("DDI_TEXTURE_RENDER_TARGET"));
}

TEST_F(GrTextureTest, SampledAlphaClampsTheLevel) {
    std::vector<uint32_t> pixels(64);
    // Rows 0 to 3 get alpha 0x20 and rows 4 to 7 get 0xE0, so a sample shows which half it came
    // from.
    for (uint32_t i = 0; i < 64; ++i)
        pixels[i] = (i < 32 ? 0x20u : 0xE0u) << 24;
    HGrTexture texture = Create(pixels, {8, 8}, 0);
    EXPECT_EQ(GrTextureSampleAlpha(texture, {0, 0}, 0), 0x20u);
    // Coordinates run from 0 to 1, and 1 must land in the last row; wrapping round to the first
    // would give 0x20.
    EXPECT_EQ(GrTextureSampleAlpha(texture, {1, 1}, 0), 0xE0u);
    // Level 3 is 1x1 (the weighted mean); level 9 reads level 3.
    EXPECT_EQ(GrTextureSampleAlpha(texture, {0, 0}, 9), GrTextureSampleAlpha(texture, {0, 0}, 3));
}

TEST_F(GrTextureTest, FallbackChainsEndInNone) {
    struct Case {
        uint32_t format;
        std::vector<uint32_t> chain;
    };
    // A chain starts with the format itself and may name a format twice: ABGR 8888 is both first
    // and last in its own. All the chains here end in ABGR 8888 except that of VU88, which ends in
    // UV88.
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ABGR8888}},
        {GR_FORMAT_DXT1,
         {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_ARGB1555, GR_FORMAT_ARGB4444,
          GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888}},
        {GR_FORMAT_VU88, {GR_FORMAT_VU88, GR_FORMAT_UV88}},
        {GR_FORMAT_INTZ,
         {GR_FORMAT_INTZ, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_ARGB1555,
          GR_FORMAT_ARGB4444, GR_FORMAT_RGB888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB8888,
          GR_FORMAT_BGR888, GR_FORMAT_ABGR8888}},
        {GR_FORMAT_ABGR8888,
         {GR_FORMAT_ABGR8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888, GR_FORMAT_ABGR8888}},
        {GR_FORMAT_AL44,
         {GR_FORMAT_AL44, GR_FORMAT_AL88, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888,
          GR_FORMAT_ABGR8888}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint32_t> chain;
        // GR_FORMATS marks the end of a chain. Since a format may repeat, a caller has to stop on
        // that value and not on a format it has already seen.
        for (uint32_t attempt = 0; GrTextureGetFallbackFormat(c.format, attempt) != GR_FORMATS;
             ++attempt)
            chain.push_back(GrTextureGetFallbackFormat(c.format, attempt));
        EXPECT_EQ(chain, c.chain);
    }
    // Attempt 0 must give back the format asked for, checked here for each format and not just
    // those in the table.
    for (uint32_t format = 0; format < GR_FORMATS; ++format)
        EXPECT_EQ(GrTextureGetFallbackFormat(format, 0), format);
}

}  // namespace
