// File handles: id paths, the default archive and its mounts, standalone
// files through the same calls, and the lock rules.
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Profile.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"
#include "tests/TestUtil/LogCapture.h"

#include <unistd.h>
#include <filesystem>

#include <string>
#include <vector>

namespace {

// Checks the handle calls from the path codec upwards: a file id and stream are turned into a
// short path of unusual characters, and the open calls accept that path, a bare id or a disk path.
// Ids are looked up in a default archive and, for reads, in the mounted ones, which is state
// shared by the whole process. Tests therefore set the default and the mounts first and close
// their archive handles at the end. Profiles and response files reach the same archive through id
// paths, and opens that cannot be served return null with an error.
TEST(FileIdPathTest, EncodesAndDecodes) {
    struct Case {
        uint32_t fileId;
        uint32_t stream;
        std::u16string path;
    };
    // The id less one is split by 65280, remainder first, and 256 is added to each part: 65281
    // gives 65280, so remainder 0 and quotient 1, hence 256, 257. A third character, 256 plus the
    // stream, appears when the stream is not 0. The largest id is 65280 * 65280.
    const Case cases[] = {
        {1, 0, {256, 256}},
        {65281, 0, {256, 257}},
        {5, 3, {260, 256, 259}},
        {65280, 255, {256 + 65279, 256, 256 + 255}},
        {FILE_ID_MAX, 0, {256 + 65279, 256 + 65279}},
    };
    for (const Case& c : cases) {
        // Filled with ones, so a path written without its closing zero would fail the comparison.
        char16_t path[FILE_ID_PATH_CHARS] = {1, 1, 1, 1};
        FileIdToPathStream(c.fileId, c.stream, path);
        EXPECT_EQ(std::u16string(path), c.path) << c.fileId;
        // Starts at 99, so decoding has to store the stream even when it is 0.
        uint8_t stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(path, &stream), c.fileId);
        EXPECT_EQ(stream, c.stream);
    }
    // Characters below 256, a single character, and a fourth one are all refused. 0 can mean "no
    // id path" because ids start at 1.
    const std::u16string notIdPaths[] = {
        u"ab", {255, 256}, {256, 255}, {256, 256, 255}, {256, 256, 256, 256}, u"", {256}};
    for (const std::u16string& path : notIdPaths)
        EXPECT_EQ(ExtractArchiveFileId(path.c_str(), nullptr), 0u);
}

// Names have at least six hex digits and grow for larger ids; the stream is not shown. Other paths
// are copied and cut to fit: a buffer of 8 holds 7 characters and the zero.
TEST(FileIdPathTest, DisplayNames) {
    char16_t path[FILE_ID_PATH_CHARS];
    char16_t name[FILE_DISPLAY_NAME_CHARS];
    FileIdToPathStream(0xbeef, 2, path);
    FileDisplayName(path, name, FILE_DISPLAY_NAME_CHARS);
    EXPECT_EQ(std::u16string(name), u"0x00beef");
    FileIdToPath(0x1234567, path);
    FileDisplayName(path, name, FILE_DISPLAY_NAME_CHARS);
    EXPECT_EQ(std::u16string(name), u"0x1234567");
    FileIdToPath(FILE_ID_MAX, path);
    FileDisplayName(path, name, FILE_DISPLAY_NAME_CHARS);
    EXPECT_EQ(std::u16string(name), u"0xfe010000");
    FileDisplayName(u"", name, FILE_DISPLAY_NAME_CHARS);
    EXPECT_EQ(std::u16string(name), u"");
    FileDisplayName(u"C:\\art\\a.mdl", name, 8);
    EXPECT_EQ(std::u16string(name), u"C:\\art\\");
}

// Keeps the archives and loose files of one test in its own folder. Handles are closed by the test
// itself, before the shutdown here.
class FileTest : public ::testing::Test {
protected:
    void TearDown() override {
        IoShutdown();
    }

    HArchive OpenArchive(const char* name) {
        uint32_t error = 0;
        HArchive archive = FileArchiveOpen(m_dir.Path(name).c_str(),
                                           FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(archive) << error;
        return archive;
    }
    // Opens for writing alone, which works for a stream that does not exist yet. The assertion
    // leaves just this helper, so the test goes on after a failed open.
    static void Put(HArchive archive, uint32_t fileId, const std::string& text) {
        uint32_t error = 0;
        HFile file = FileOpenArchive(archive, fileId, 0, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, text.data(), uint32_t(text.size()));
        HandleClose(HandleFrom(file));
    }
    static std::string Read(HFile file) {
        uint32_t bytes = 0;
        const uint8_t* data = FileLock(file, &bytes);
        // Copied by length and before the unlock, so zero bytes inside survive and the text
        // outlives the lock.
        std::string text(reinterpret_cast<const char*>(data), bytes);
        FileUnlock(file, data);
        return text;
    }

    ExeTestDir m_dir;
};

// File 3 is in both mounts and not in the main archive, so what it reads as shows the search
// order, and file 2 shows the difference between asking one archive and asking them all.
TEST_F(FileTest, DefaultArchiveFallsBackToMountsForReadsOnly) {
    HArchive main = OpenArchive("Main.dat");
    HArchive first = OpenArchive("First.dat");
    HArchive last = OpenArchive("Last.dat");
    Put(main, 1, "main");
    Put(first, 2, "first");
    Put(first, 3, "first three");
    Put(last, 3, "last three");
    FileArchiveSetDefault(main);
    FileArchiveMount(first);
    FileArchiveMount(last);

    uint32_t error = 0;
    HFile file = FileOpenId(3, FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(Read(file), "last three") << "the last mounted archive is asked first";
    HandleClose(HandleFrom(file));
    // A null archive means the default one with its mounts; naming main asks that archive alone.
    EXPECT_TRUE(FileExists(nullptr, 2, 0));
    EXPECT_FALSE(FileExists(main, 2, 0));
    uint32_t low = 0, high = 0;
    EXPECT_TRUE(FileQueryIdRange(nullptr, 2, &low, &high));
    EXPECT_EQ(low, 2u);

    // Writing never searches the mounts; a write-only open needs no stream.
    char16_t path[FILE_ID_PATH_CHARS];
    // File 2 exists in the first mount, but the write to its stream 4 goes to the default archive
    // and creates the stream there.
    FileIdToPathStream(2, 4, path);
    file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, "stream four", 11);
    HandleClose(HandleFrom(file));
    EXPECT_TRUE(FileExists(main, 2, 4));
    file = FileOpen(path, FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(Read(file), "stream four");
    HandleClose(HandleFrom(file));

    error = 0;
    EXPECT_EQ(FileOpenId(99, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    FileIdToPath(1, path);
    // Removes file 1 from the default archive. The second try finds nothing, which is an error and
    // not a silent success.
    EXPECT_TRUE(FileDeletePath(path, &error));
    EXPECT_FALSE(FileDeletePath(path, &error));
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);

    HandleClose(HandleFrom(last));  // leaves the mounts in order
    EXPECT_FALSE(FileExists(nullptr, 99, 0));
    // With the last mount gone, the same id now comes from the first one.
    file = FileOpenId(3, FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(Read(file), "first three");
    HandleClose(HandleFrom(file));
    HandleClose(HandleFrom(first));
    HandleClose(HandleFrom(main));
}

// Profiles (and response files) read and write archive files by their id
// paths once there is a default archive; before that, and for a read-only
// archive, an id path is never taken as the name of a file on disk.
TEST_F(FileTest, TextFilesReachTheDefaultArchiveByIdPath) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(1, path);
    ASSERT_TRUE(FileTextIsIdPath(path));
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // The current folder becomes the test's own, so an id path wrongly used as a file name would
    // leave a file here that the listing below finds.
    ASSERT_EQ(chdir(m_dir.Native("").c_str()), 0);
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"File", u"ClientPort", 80);
    // Null selects the store for disk files, so the save starts from a known state with no archive
    // behind it.
    FileTextSetStore(nullptr);
    EXPECT_FALSE(ProfileSave(profile, path)) << "no archive: the disk's store refuses id paths";
    HArchive main = OpenArchive("Main.dat");
    FileArchiveSetDefault(main);
    EXPECT_TRUE(ProfileSave(profile, path));
    ProfileClose(profile);
    ASSERT_EQ(chdir(cwd), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Native("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Main.dat"})
        << "nothing was written beside the archive";

    uint32_t error = 0;
    HFile file = FileOpenId(1, FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    std::string expected;
    // Builds the expected bytes low byte first, so the mark 0xfeff becomes ff fe.
    for (char16_t c : std::u16string(u"\xfeff[File]\r\nClientPort=80\r\n\r\n"))
        expected += {char(c & 0xff), char(c >> 8)};
    EXPECT_EQ(Read(file), expected);
    HandleClose(HandleFrom(file));
    profile = ProfileCreate();
    EXPECT_TRUE(ProfileAddFile(profile, path));
    // The fallback 6112 differs from the saved 80, so the result must come from the stream.
    EXPECT_EQ(ProfileGetUnsigned(profile, u"File", u"ClientPort", 6112), 80u);
    FileIdToPath(2, path);
    EXPECT_FALSE(ProfileAddFile(profile, path)) << "a missing stream";
    ProfileClose(profile);

    // A response file inside the archive, named by its id path.
    Put(main, 2, "-extra");
    const CmdDefinition definitions[] = {{CMD_ARG_SWITCH | CMD_TYPE_FLAG, u"extra", 7}};
    HCmdParser parser = CmdParserCreate(definitions, 1);
    // An @ makes the parser read further arguments from the file named after it, here an id path,
    // so the flag is found inside the archive.
    std::u16string line = u"@";
    line += path;
    EXPECT_EQ(CmdParse(parser, nullptr, nullptr, line.c_str(), nullptr), 1);
    EXPECT_TRUE(CmdGetFlag(parser, 7));
    CmdParserClose(parser);
    HandleClose(HandleFrom(main));
}

TEST_F(FileTest, StandaloneFilesReadAndWriteThroughTheSameCalls) {
    m_dir.Put("a.txt", "hello");
    uint32_t error = 0;
    HFile file = FileOpen(m_dir.Path("a.txt").c_str(),
                          FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_SAFE, &error);
    ASSERT_TRUE(file);
    uint32_t bytes = 0;
    // Gives the bytes as wide text with a mark in front, although the file holds plain "hello".
    // The text pointer is the one to unlock.
    const char16_t* text = FileLockText(file, &bytes);
    EXPECT_EQ(std::u16string(text),
              u"\xfeff"
              u"hello");
    FileUnlock(file, text);
    FileWrite(file, "hello, world", 12);
    // The handle already reads the new contents here, before the shutdown below lets the disk be
    // checked.
    EXPECT_EQ(Read(file), "hello, world");
    HandleClose(HandleFrom(file));
    IoShutdown();
    EXPECT_EQ(m_dir.Get("a.txt"), "hello, world");
    EXPECT_EQ(FileOpen(m_dir.Path("none.txt").c_str(), FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
}

// An id path names a file of the default archive; before one is set (a map
// named by its id at start-up) the open is refused with a logged line.
TEST_F(FileTest, IdOpensWithoutAnArchiveAreRefused) {
    // Starts capturing before the first open, so that each refusal's line is caught.
    CLogCapture log;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPathStream(0x2a, 1, path);
    uint32_t error = 0;
    EXPECT_EQ(FileOpen(path, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    error = 0;
    // A write is refused too: there is no archive in which the stream could be made.
    EXPECT_EQ(FileOpenArchive(nullptr, 7, 0, FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
    EXPECT_EQ(FileOpenId(7, FILE_OPEN_READ, nullptr), nullptr);
    // One line for each of the three refused opens, in their order. The last one passed no error
    // pointer and is logged all the same.
    EXPECT_EQ(log.DrainText(), (std::vector<std::u16string>{u"File 0x00002a: no archive is open",
                                                            u"File 0x000007: no archive is open",
                                                            u"File 0x000007: no archive is open"}));
}

// Each statement runs in a child process, so its assertion does not end the test run, and the
// quoted word must appear in what the child prints. Id 0 is refused because ids start at 1.
TEST(FileDeathTest, ProgrammingErrorsAssert) {
    EXPECT_DEATH(FileOpen(nullptr, FILE_OPEN_READ, nullptr), "path");
    EXPECT_DEATH(FileOpenArchive(nullptr, 0, 0, FILE_OPEN_READ, nullptr), "fileId");
}

}  // namespace
