/*
 * Checks the path and file layer, which takes UTF-16 program paths with backslashes, against what
 * std::filesystem and POSIX calls see on the real disk. Tests of plain text conversion stand
 * alone, while those that touch files use a fixture with a fresh temporary folder and restored
 * environment variables. Such a test typically prepares the disk through native paths, calls the
 * layer with the program path of the same place, and then compares the result, the last error and
 * what is left on disk. The last error is shared state, so it is read before another call of the
 * layer can replace it.
 */
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"

#include "Base/Rtl/Str.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes a string object, so that EXPECT_EQ compares the text and not two pointers.
std::u16string Str(const char16_t* text) {
    return text;
}

// Used for failure messages and, in the long-name test, to count and cut a name in bytes.
std::string Utf8(const std::u16string& text) {
    char out[4096];
    StrToUtf8(out, text.c_str(), sizeof(out));
    return out;
}

// A system path as a program path.
std::u16string Program(const std::string& native) {
    // The native path must be UTF-8 without a backslash; for other names the conversion fails and
    // the expectation reports it.
    char16_t out[4096];
    EXPECT_TRUE(OsPathFromNative(out, native.c_str(), 4096)) << native;
    return out;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line runs. A file that cannot be opened is not reported here.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder per test, and the environment variables a test changes,
// restored afterwards.
class PathFsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vhpathXXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_native = pattern;
        m_dir = Program(m_native);
        // A test that changes another variable has to add it here, or the change leaks into the
        // tests after it.
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            // The value is copied at once, because a later setenv may invalidate the pointer from
            // getenv. An empty optional means the variable was not set, which differs from set to
            // nothing.
            const char* value = getenv(name);
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }

    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        // Entries can be deleted only from a folder with write permission, so the owner's rights
        // are added back first. The error_code forms keep the teardown from throwing.
        fs::permissions(m_native, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_native, ec);
    }

    // A program path inside the folder.
    std::u16string In(const std::u16string& relative) const {
        // The relative part may hold several levels or a wildcard; it is joined as plain text and
        // not checked.
        return m_dir + u"\\" + relative;
    }
    // The native twin of In: NativeIn("a/b") and In(u"a\\b") name the same place.
    fs::path NativeIn(const std::string& relative) const {
        return fs::path(m_native) / relative;
    }

    // The same folder as m_dir, here in the system's form with '/'.
    std::string m_native;
    std::u16string m_dir;
    // Name and former value of each variable, with no value for one that was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace

TEST(PathNative, ConversionAtTheSystemCall) {
    char native[64];
    // Both kinds of slash end up as '/', and U+00E9 becomes the two bytes C3 A9. Blanks stay as
    // they are.
    EXPECT_TRUE(OsPathToNative(u"\\tmp\\a b\\\u00e9t\u00e9.txt", native, sizeof(native)));
    EXPECT_STREQ(native, "/tmp/a b/\xc3\xa9t\xc3\xa9.txt");
    EXPECT_TRUE(OsPathToNative(u"rel/x\\y", native, sizeof(native)));
    EXPECT_STREQ(native, "rel/x/y");

    struct Bad {
        const char16_t* path;
        uint32_t error;
    };
    // Drive letters, network shares and the empty path have no native form, and each kind leaves
    // its own error.
    const Bad bad[] = {
        {u"C:\\x", OS_ERROR_INVALID_DRIVE},
        {u"c:x", OS_ERROR_INVALID_DRIVE},
        {u"\\\\srv\\share\\x", OS_ERROR_BAD_NETPATH},
        {u"", OS_ERROR_PATH_NOT_FOUND},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(OsPathToNative(b.path, native, sizeof(native))) << Utf8(b.path);
        EXPECT_EQ(OsGetLastError(), b.error) << Utf8(b.path);
        // The buffer still held "rel/x/y" before the first case, so this shows that a failure
        // clears it.
        EXPECT_STREQ(native, "");
    }
    // A path that does not fit is refused as a whole with its own error, since a cut path would
    // name some other file.
    EXPECT_FALSE(OsPathToNative(u"\\a-path-longer-than-eight-bytes", native, 8));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILENAME_EXCED_RANGE);

    char16_t back[64];
    EXPECT_TRUE(OsPathFromNative(back, "/tmp/\xc3\xa9", 64));
    EXPECT_EQ(Str(back), u"\\tmp\\\u00e9");
    // A character beyond the basic plane is a surrogate pair, and back.
    EXPECT_TRUE(OsPathFromNative(back, "/tmp/a\xf0\x9f\x98\x80", 64));
    EXPECT_EQ(Str(back), u"\\tmp\\a\U0001F600");
    EXPECT_TRUE(OsPathToNative(back, native, sizeof(native)));
    EXPECT_STREQ(native, "/tmp/a\xf0\x9f\x98\x80");
    // Names a program path cannot carry: not UTF-8, overlong, a '\', too long.
    for (const char* name : {"/tmp/\xff", "/tmp/\xc0\xaf", "/tmp/a\\b"}) {
        // The overlong pair C0 AF would read as '/' in a lax decoder and so add a separator the
        // native name does not have.
        EXPECT_FALSE(OsPathFromNative(back, name, 64)) << name;
        EXPECT_EQ(Str(back), u"");
    }
    // The 11 characters and the terminator need room for 12.
    EXPECT_FALSE(OsPathFromNative(back, "/tmp/abcdef", 6));
}

TEST(PathNative, WideAnsiConversionIsUtf8) {
    char narrow[8];
    // Counts bytes without the terminator: 1 for 'a', 3 for the euro sign, 1 for 'b'.
    EXPECT_EQ(OsStrWideToAnsi(narrow, u"a\u20acb", 8), 5u);
    // The literal is split because "\xac" directly followed by 'b' would be read as one longer hex
    // escape.
    EXPECT_STREQ(narrow,
                 "a\xe2\x82\xac"
                 "b");
    // Cut at a character boundary, never inside one.
    EXPECT_EQ(OsStrWideToAnsi(narrow, u"a\u20acb", 4), 1u);
    EXPECT_STREQ(narrow, "a");
    EXPECT_EQ(OsStrWideToAnsi(narrow, u"abc", 0), 0u);
    char16_t wide[8];
    // In this direction the count is in UTF-16 units: four bytes become two characters.
    EXPECT_EQ(OsStrAnsiToWide(wide, "a\xe2\x82\xac", 8), 2u);
    EXPECT_EQ(Str(wide), u"a\u20ac");
}

TEST(PathFullPath, AbsolutePathsByTextAlone) {
    struct Case {
        const char16_t* src;
        const char16_t* want;
    };
    // None of these paths has to exist. A ".." at the root is dropped, doubled slashes shrink to
    // one, a trailing one is kept, and "C:x" is taken from the root of the drive.
    const Case cases[] = {
        {u"\\a\\b\\..\\c\\.\\d", u"\\a\\c\\d"},
        {u"/a//b/", u"\\a\\b\\"},
        {u"\\..\\x", u"\\x"},
        {u"\\a\\b\\..\\..", u"\\"},
        {u"C:\\a\\..\\b", u"C:\\b"},
        {u"C:x", u"C:\\x"},
        {u"\\\\srv\\share\\a\\..\\b", u"\\\\srv\\share\\b"},
    };
    for (const Case& c : cases) {
        char16_t dst[MAX_PATH];
        uint32_t len = GetFullPathName(c.src, MAX_PATH, dst, nullptr);
        EXPECT_EQ(Str(dst), c.want);
        // When the result fits, the return value is its length without the terminator.
        EXPECT_EQ(len, StrLen(c.want));
    }

    char16_t cwd[MAX_PATH];
    ASSERT_GT(GetDir(MAX_PATH, cwd), 0u);
    char16_t dst[MAX_PATH];
    char16_t* filePart = nullptr;
    GetFullPathName(u"x\\..\\y\\f.txt", MAX_PATH, dst, &filePart);
    // The current folder has no trailing backslash unless it is the root, which is nothing but
    // one; adding another there would give a doubled separator.
    std::u16string want = Str(cwd) + (Str(cwd) == u"\\" ? u"" : u"\\") + u"y\\f.txt";
    EXPECT_EQ(Str(dst), want);
    ASSERT_NE(filePart, nullptr);
    // filePart points into dst at the last component, so it is good only as long as dst is
    // unchanged.
    EXPECT_EQ(Str(filePart), u"f.txt");

    // Too small: the size needed, terminator included.
    EXPECT_EQ(GetFullPathName(u"\\abc", 3, dst, nullptr), 5u);
    EXPECT_EQ(GetFullPathName(u"", MAX_PATH, dst, nullptr), 0u);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_INVALID_NAME);

    char16_t small[4];
    // Unlike GetFullPathName this reports only failure, and it leaves an empty string rather than
    // a cut path.
    EXPECT_FALSE(PathFromString(small, u"\\abcdef", 4));
    EXPECT_EQ(Str(small), u"");
    char16_t same[MAX_PATH] = u"\\a\\.\\b";
    // Source and destination may be the same buffer, so the source must not be overwritten before
    // it has been read.
    EXPECT_TRUE(PathFromString(same, same, MAX_PATH));
    EXPECT_EQ(Str(same), u"\\a\\b");
}

TEST_F(PathFsTest, FromStringInDirKeepsTheCurrentFolder) {
    ASSERT_TRUE(OsCreateDirectory(In(u"base").c_str()));
    char16_t before[MAX_PATH];
    // Taken before the calls and compared at the end: resolving against another base must leave
    // the process's current folder as it was.
    GetDir(MAX_PATH, before);

    char16_t dst[MAX_PATH];
    // "sub" does not exist; "sub\.." cancels out as text, which leaves base\x.txt.
    EXPECT_TRUE(PathFromStringInDir(dst, u"sub\\..\\x.txt", MAX_PATH, In(u"base").c_str()));
    EXPECT_EQ(Str(dst), In(u"base\\x.txt"));
    // An absolute path ignores the base.
    EXPECT_TRUE(PathFromStringInDir(dst, u"\\abs\\y", MAX_PATH, In(u"base").c_str()));
    EXPECT_EQ(Str(dst), u"\\abs\\y");

    // The base must be an existing folder.
    EXPECT_FALSE(PathFromStringInDir(dst, u"x", MAX_PATH, In(u"missing").c_str()));
    EXPECT_EQ(Str(dst), u"");
    WriteFile(NativeIn("file"), "x");
    // The base exists here but is a file, which is refused just like a missing one.
    EXPECT_FALSE(PathFromStringInDir(dst, u"x", MAX_PATH, In(u"file").c_str()));

    char16_t after[MAX_PATH];
    GetDir(MAX_PATH, after);
    EXPECT_EQ(Str(before), Str(after));
}

TEST_F(PathFsTest, CreateDirectoryResults) {
    std::u16string deep = In(u"a\\b\\c");
    // Without all levels the missing parents make it fail.
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), 0), PATH_CREATE_FAILED);
    // The same failure as above, but with PATH_CREATE_SYSTEM_ERROR the result is an OS error code
    // instead of a PATH_CREATE value.
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), PATH_CREATE_SYSTEM_ERROR), OS_ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(PathCreateDirectory(deep.c_str(), PATH_CREATE_ALL_LEVELS), PATH_CREATE_OK);
    EXPECT_TRUE(fs::is_directory(NativeIn("a/b/c")));

    WriteFile(NativeIn("file"), "x");
    struct Case {
        std::u16string path;
        uint32_t flags;
        uint32_t want;
    };
    // These rows rely on the folder and the file made above. An existing folder counts as success
    // unless PATH_CREATE_FAIL_IF_EXISTS is given, while a file of that name is a failure under any
    // of the flags tried. As system errors both clashes read OS_ERROR_ALREADY_EXISTS.
    const Case cases[] = {
        {deep, PATH_CREATE_ALL_LEVELS, PATH_CREATE_OK},
        {deep, PATH_CREATE_ALL_LEVELS | PATH_CREATE_FAIL_IF_EXISTS, PATH_CREATE_EXISTS},
        {deep, PATH_CREATE_ALL_LEVELS | PATH_CREATE_SYSTEM_ERROR, PATH_CREATE_OK},
        {deep, PATH_CREATE_FAIL_IF_EXISTS | PATH_CREATE_SYSTEM_ERROR, OS_ERROR_ALREADY_EXISTS},
        {deep + u"\\", 0, PATH_CREATE_OK},
        {In(u"file"), 0, PATH_CREATE_IS_FILE},
        {In(u"file"), PATH_CREATE_ALL_LEVELS, PATH_CREATE_IS_FILE},
        {In(u"file"), PATH_CREATE_SYSTEM_ERROR, OS_ERROR_ALREADY_EXISTS},
        {In(u"file\\below"), 0, PATH_CREATE_FAILED},
        {u"C:\\x", 0, PATH_CREATE_FAILED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathCreateDirectory(c.path.c_str(), c.flags), c.want)
            << Utf8(c.path) << " " << c.flags;

    // A file path creates its folder.
    EXPECT_EQ(PathCreateDirectory(In(u"d\\e\\name.txt").c_str(),
                                  PATH_CREATE_ALL_LEVELS | PATH_CREATE_FILE_PATH),
              PATH_CREATE_OK);
    EXPECT_TRUE(fs::is_directory(NativeIn("d/e")));
    // The last part was taken as a file name, so only the folders above it were made.
    EXPECT_FALSE(fs::exists(NativeIn("d/e/name.txt")));
}

TEST_F(PathFsTest, CreateDirectoryAccessDenied) {
    std::u16string denied;
    // Permission bits do not stop the superuser, so a locked folder proves something only for an
    // ordinary user.
    if (geteuid() != 0) {
        fs::create_directory(NativeIn("locked"));
        // Without the write bit the folder can be entered but nothing can be made in it. It stays
        // empty, so the teardown can still remove it through its parent.
        fs::permissions(NativeIn("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        denied = In(u"locked\\x");
    } else if (fs::is_directory("/sys/kernel")) {
        denied = u"\\sys\\vh-never-created";  // sysfs refuses even the superuser
    } else {
        GTEST_SKIP() << "permissions do not bind the superuser and there is no sysfs";
    }
    EXPECT_EQ(PathCreateDirectory(denied.c_str(), 0), PATH_CREATE_ACCESS);
    EXPECT_EQ(PathCreateDirectory(denied.c_str(), PATH_CREATE_SYSTEM_ERROR),
              OS_ERROR_ACCESS_DENIED);
}

TEST_F(PathFsTest, RemoveDirectoryAndEmptyParents) {
    fs::create_directories(NativeIn("keep/a/b/c"));
    // Keeps "keep" from ever becoming empty, which is what stops the climb through the parents
    // below.
    WriteFile(NativeIn("keep/marker"), "x");

    // Not empty: nothing happens.
    PathRemoveDirectory(In(u"keep\\a").c_str(), 0);
    // A folder that still has something in it is left alone, and its contents with it.
    EXPECT_TRUE(fs::exists(NativeIn("keep/a")));
    // Without the parents flag only the folder goes.
    PathRemoveDirectory(In(u"keep\\a\\b\\c\\").c_str(), 0);
    EXPECT_FALSE(fs::exists(NativeIn("keep/a/b/c")));
    EXPECT_TRUE(fs::exists(NativeIn("keep/a/b")));

    // Puts back the level removed just above, so that the climb starts from c again.
    fs::create_directories(NativeIn("keep/a/b/c"));
    // From a file path inside: c, b and a go; keep holds a file and stays.
    PathRemoveDirectory(In(u"keep\\a\\b\\c\\gone.txt").c_str(),
                        PATH_REMOVE_EMPTY_PARENTS | PATH_REMOVE_FILE_PATH);
    // gone.txt never existed; its name is only stripped to find the folder. Then c, b and a are
    // each empty in turn and are removed.
    EXPECT_FALSE(fs::exists(NativeIn("keep/a")));
    EXPECT_TRUE(fs::exists(NativeIn("keep/marker")));

    // A link to a folder is never removed as a folder.
    fs::create_directory(NativeIn("target"));
    fs::create_directory_symlink(NativeIn("target"), NativeIn("link"));
    PathRemoveDirectory(In(u"link").c_str(), 0);
    // The link itself is still there, although it leads to an empty folder that could have been
    // removed.
    EXPECT_TRUE(fs::is_symlink(NativeIn("link")));
}

TEST_F(PathFsTest, MoveNeverOverwrites) {
    WriteFile(NativeIn("a.txt"), "first");
    WriteFile(NativeIn("b.txt"), "second");
    // The rename call of POSIX would silently replace b.txt, so the refusal has to come from
    // OsMoveFile.
    EXPECT_FALSE(OsMoveFile(In(u"a.txt").c_str(), In(u"b.txt").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_ALREADY_EXISTS);
    std::ifstream b(NativeIn("b.txt"));
    std::string text;
    b >> text;
    // Both sides are checked after the refusal: the target keeps its text and the source is still
    // in place.
    EXPECT_EQ(text, "second");
    EXPECT_TRUE(fs::exists(NativeIn("a.txt")));

    EXPECT_TRUE(OsMoveFile(In(u"a.txt").c_str(), In(u"c.txt").c_str()));
    EXPECT_FALSE(fs::exists(NativeIn("a.txt")));
    EXPECT_TRUE(fs::exists(NativeIn("c.txt")));

    // a.txt was moved away above, so now the source is missing. A missing target folder gives the
    // other error, path-not-found, although c.txt exists.
    EXPECT_FALSE(OsMoveFile(In(u"a.txt").c_str(), In(u"d.txt").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(OsMoveFile(In(u"c.txt").c_str(), In(u"nofolder\\d.txt").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_PATH_NOT_FOUND);

    fs::create_directory(NativeIn("dir"));
    // Folders can be moved by the same call.
    EXPECT_TRUE(OsMoveFile(In(u"dir").c_str(), In(u"dir2").c_str()));
    EXPECT_TRUE(fs::is_directory(NativeIn("dir2")));

    EXPECT_TRUE(PathDeleteFile(In(u"c.txt").c_str()));
    EXPECT_FALSE(PathDeleteFile(In(u"c.txt").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    // Deleting a folder as if it were a file is refused with access-denied, not file-not-found.
    EXPECT_FALSE(OsDeleteFile(In(u"dir2").c_str()));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_ACCESS_DENIED);
}

TEST_F(PathFsTest, Attributes) {
    WriteFile(NativeIn("plain"), "x");
    WriteFile(NativeIn(".hidden"), "x");
    fs::create_directory(NativeIn("dir"));
    fs::create_directory_symlink(NativeIn("dir"), NativeIn("dirlink"));
    // A pipe is neither a regular file nor a folder, and such entries are reported as system
    // files.
    mkfifo(NativeIn("pipe").c_str(), 0600);

    EXPECT_EQ(OsGetFileAttributes(In(u"plain").c_str()), FILE_ATTRIBUTE_NORMAL);
    // The leading dot alone makes a file hidden, and the normal flag is then not set.
    EXPECT_EQ(OsGetFileAttributes(In(u".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(OsGetFileAttributes(In(u"dir").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    // A link to a folder carries both flags, so a caller that walks a tree can tell it from a real
    // folder and need not enter it.
    EXPECT_EQ(OsGetFileAttributes(In(u"dirlink").c_str()),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(OsGetFileAttributes(In(u"pipe").c_str()), FILE_ATTRIBUTE_SYSTEM);
    EXPECT_TRUE(PathIsFile(In(u"plain").c_str()));
    EXPECT_FALSE(PathIsFile(In(u"dir").c_str()));

    EXPECT_EQ(OsGetFileAttributes(In(u"missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    // A missing name in an existing folder and a missing folder give different errors, as the two
    // last-error checks show.
    EXPECT_EQ(OsGetFileAttributes(In(u"nodir\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(PathIsFile(In(u"missing").c_str()));

    // Read-only replaces the normal flag rather than joining it, and setting the normal flag takes
    // the write protection off again.
    EXPECT_TRUE(OsSetFileAttributes(In(u"plain").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OsGetFileAttributes(In(u"plain").c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(OsSetFileAttributes(In(u"plain").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(OsGetFileAttributes(In(u"plain").c_str()), FILE_ATTRIBUTE_NORMAL);
}

// One look, no link followed: the later of the write and status-change
// times, so a file given an older write time still reads as changed.
TEST_F(PathFsTest, ChangeTimeOfRegularFilesOnly) {
    WriteFile(NativeIn("plain"), "x");
    fs::create_symlink(NativeIn("plain"), NativeIn("link"));
    fs::create_directory(NativeIn("dir"));
    uint64_t time = 0;
    ASSERT_TRUE(OsFileGetChangeTime(In(u"plain").c_str(), &time));
    const uint64_t first = time;
    fs::last_write_time(NativeIn("plain"),
                        fs::last_write_time(NativeIn("plain")) + std::chrono::hours(1));
    ASSERT_TRUE(OsFileGetChangeTime(In(u"plain").c_str(), &time));
    // An hour is 3600 × 10,000,000 = 36,000,000,000 units. The first reading may be the
    // status-change time, slightly later than the write time that was moved, so the gain can fall
    // a little short of a full hour but not exceed it.
    EXPECT_GT(time, first + 35000000000ull);  // an hour later, in 100-ns units
    EXPECT_LE(time, first + 36000000000ull);
    fs::last_write_time(NativeIn("plain"),
                        fs::last_write_time(NativeIn("plain")) - std::chrono::hours(2));
    // The write time now lies an hour before the original one, but setting it renewed the
    // status-change time, and that later value is the one returned.
    ASSERT_TRUE(OsFileGetChangeTime(In(u"plain").c_str(), &time));
    EXPECT_GE(time, first);

    // The link is refused although it leads to a regular file.
    for (const char16_t* name : {u"link", u"dir"}) {
        EXPECT_FALSE(OsFileGetChangeTime(In(name).c_str(), &time));
        EXPECT_EQ(OsGetLastError(), OS_ERROR_ACCESS_DENIED);
    }
    EXPECT_FALSE(OsFileGetChangeTime(In(u"missing").c_str(), &time));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
}

TEST_F(PathFsTest, FindFirstMatchesWildcards) {
    for (const char* name : {"abc.txt", "abd.TXT", "ab.txt", "x.tar.gz", "noext"})
        WriteFile(NativeIn(name), "x");
    struct Case {
        const char16_t* pattern;
        std::set<std::u16string> want;
    };
    // '?' stands for exactly one character, so "ab?.txt" misses ab.txt. Case does not matter, and
    // "*.*" also finds names without a dot as well as "." and "..". "*t*x*" skips x.tar.gz, which
    // has no x after its t.
    const Case cases[] = {
        {u"ab?.txt", {u"abc.txt", u"abd.TXT"}},
        {u"*.gz", {u"x.tar.gz"}},
        {u"A*", {u"abc.txt", u"abd.TXT", u"ab.txt"}},
        {u"*c*", {u"abc.txt"}},
        {u"*.*", {u".", u"..", u"abc.txt", u"abd.TXT", u"ab.txt", u"x.tar.gz", u"noext"}},
        {u"noext", {u"noext"}},
        {u"*t*x*", {u"abc.txt", u"abd.TXT", u"ab.txt"}},
    };
    for (const Case& c : cases) {
        // A set, because a folder lists its entries in no fixed order.
        std::set<std::u16string> got;
        OsFindData data;
        OsFind* find = OsFindFirstFile(In(c.pattern).c_str(), &data);
        ASSERT_NE(find, nullptr) << Utf8(c.pattern);
        do
            got.insert(data.name);
        while (OsFindNextFile(find, &data));
        // A finished listing is told from a failed one by this error alone, so it is read before
        // the find is closed.
        EXPECT_EQ(OsGetLastError(), OS_ERROR_NO_MORE_FILES);
        OsFindClose(find);
        EXPECT_EQ(got, c.want) << Utf8(c.pattern);
    }
    OsFindData data;
    // Without a match there is no find object and so nothing to close.
    EXPECT_EQ(OsFindFirstFile(In(u"zz*").c_str(), &data), nullptr);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OsFindFirstFile(In(u"nodir\\*").c_str(), &data), nullptr);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_PATH_NOT_FOUND);
}

TEST_F(PathFsTest, FindFilesFlagsAndRecursion) {
    fs::create_directories(NativeIn("sub/deeper"));
    fs::create_directories(NativeIn(".hid"));
    for (const char* name :
         {"a.txt", "b.TXT", "c.dat", ".h.txt", "sub/d.txt", "sub/deeper/e.txt", ".hid/f.txt"})
        WriteFile(NativeIn(name), "12345");
    // Leads back to "sub", so a search that followed links would report d.txt and e.txt twice.
    fs::create_directory_symlink(NativeIn("sub"), NativeIn("link"));
    mkfifo(NativeIn("pipe.txt").c_str(), 0600);
    // A name that is not UTF-8 cannot be a program path and is never found.
    WriteFile(NativeIn("bad\xff.txt"), "x");

    // Runs one search and returns the paths relative to the test folder, after checking that each
    // result starts with that folder. The order of the results is kept.
    auto find = [this](const std::u16string& pattern, uint32_t flags) {
        TArray<PathFindResult> results;
        PathFindFiles(&results, (m_dir + u"\\" + pattern).c_str(), flags);
        EXPECT_GE(results.ChunkSize(), 64u);
        std::vector<std::u16string> names;
        for (const PathFindResult& r : results) {
            std::u16string path = r.path;
            EXPECT_EQ(path.substr(0, m_dir.size() + 1), m_dir + u"\\");
            names.push_back(path.substr(m_dir.size() + 1));
        }
        return names;
    };
    // Takes a copy, so a caller's list keeps the order in which things were found; the recursion
    // checks below need that.
    auto sorted = [](std::vector<std::u16string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using V = std::vector<std::u16string>;

    EXPECT_EQ(sorted(find(u"*.txt", PATH_FIND_FILES)), (V{u"a.txt", u"b.TXT"}));
    EXPECT_EQ(sorted(find(u"*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN)),
              (V{u".h.txt", u"a.txt", u"b.TXT"}));
    // Hidden and system entries each need their own flag: this search finds the pipe but still
    // leaves out .h.txt.
    EXPECT_EQ(sorted(find(u"*.txt", PATH_FIND_FILES | PATH_FIND_SYSTEM)),
              (V{u"a.txt", u"b.TXT", u"pipe.txt"}));
    // The link is listed as a folder even though a recursive search does not enter it, and "." and
    // ".." are left out.
    EXPECT_EQ(sorted(find(u"*", PATH_FIND_FOLDERS)), (V{u"link", u"sub"}));
    EXPECT_EQ(sorted(find(u"*", PATH_FIND_FOLDERS | PATH_FIND_HIDDEN)),
              (V{u".hid", u"link", u"sub"}));

    // Recursion: a folder's own matches come before those of its subfolders;
    // links are not followed and hidden folders are skipped.
    V deep = find(u"*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE);
    EXPECT_EQ(sorted(deep), (V{u"a.txt", u"b.TXT", u"sub\\d.txt", u"sub\\deeper\\e.txt"}));
    // Gives the position of a name in the unsorted results; a missing name would yield the size of
    // the list.
    auto at = [&deep](const char16_t* name) {
        return std::find(deep.begin(), deep.end(), name) - deep.begin();
    };
    EXPECT_LT(std::max(at(u"a.txt"), at(u"b.TXT")), at(u"sub\\d.txt"));
    EXPECT_LT(at(u"sub\\d.txt"), at(u"sub\\deeper\\e.txt"));
    // A pattern starting with "**" recurses without the flag and finds the same files.
    EXPECT_EQ(sorted(find(u"**.txt", PATH_FIND_FILES)),
              sorted(find(u"*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE)));
    // With the hidden flag the search also goes into .hid, so f.txt turns up although its own name
    // is not hidden.
    EXPECT_EQ(
        sorted(find(u"*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN | PATH_FIND_RECURSE)),
        (V{u".h.txt", u".hid\\f.txt", u"a.txt", u"b.TXT", u"sub\\d.txt", u"sub\\deeper\\e.txt"}));

    // Size, time and flags of one result.
    TArray<PathFindResult> results;
    // A pattern without a wildcard finds just the one file, here given with its folder.
    PathFindFiles(&results, In(u"sub\\d.txt").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(results.Count(), 1u);
    EXPECT_EQ(results[0].flags, PATH_FIND_FILES);
    EXPECT_EQ(results[0].size, 5u);
    struct stat st;
    ASSERT_EQ(stat(NativeIn("sub/d.txt").c_str(), &st), 0);
    // The expected value shifts the Unix seconds by 11644473600 and counts in 100-ns units, so
    // seconds are multiplied by 10,000,000 and nanoseconds divided by 100.
    uint64_t want = (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
                    uint64_t(st.st_mtim.tv_nsec) / 100;
    EXPECT_EQ(results[0].writeTime, want);

    // A missing folder finds nothing and leaves path-not-found.
    results.Destroy();
    // Only the last error tells a missing folder from one without matches, since both leave the
    // array empty.
    PathFindFiles(&results, In(u"nodir\\*.txt").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(results.Count(), 0u);
    EXPECT_EQ(OsGetLastError(), OS_ERROR_PATH_NOT_FOUND);
}

// Small files the user may have placed: a link in the last part is refused,
// not followed, and a file above the cap is refused whole.
TEST_F(PathFsTest, ReadSmallRefusesLinksAndLargeFiles) {
    WriteFile(NativeIn("small"), "abc");
    // One byte above the cap of 64 used below.
    WriteFile(NativeIn("large"), std::string(65, 'x'));
    fs::create_symlink(NativeIn("small"), NativeIn("link"));
    TArray<uint8_t> data;
    ASSERT_TRUE(OsFileReadSmall(In(u"small").c_str(), &data, 64));
    EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
    EXPECT_FALSE(OsFileReadSmall(In(u"link").c_str(), &data, 64));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_ACCESS_DENIED);
    EXPECT_TRUE(OsFileReadAll(In(u"link").c_str(), &data)) << "the plain read follows it";
    EXPECT_FALSE(OsFileReadSmall(In(u"large").c_str(), &data, 64));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_TOO_LARGE);
    // The plain read had just filled the array with "abc", so this shows that a refused read
    // empties it instead of leaving old bytes behind.
    EXPECT_EQ(data.Count(), 0u);
    // The cap is inclusive: 65 bytes pass a cap of 65.
    EXPECT_TRUE(OsFileReadSmall(In(u"large").c_str(), &data, 65));
    EXPECT_FALSE(OsFileReadSmall(In(u"missing").c_str(), &data, 64));
    EXPECT_EQ(OsGetLastError(), OS_ERROR_FILE_NOT_FOUND);
}

// A new file is made only where nothing is: an existing file or a link
// (even a dangling one) is left alone, and a failed write leaves no file.
TEST_F(PathFsTest, WriteNewNeverReplacesAndLeavesNothingPartial) {
    WriteFile(NativeIn("old"), "old");
    // The target does not exist, so an ordinary open for creation would go through the link and
    // make it.
    fs::create_symlink(NativeIn("target"), NativeIn("dangling"));
    for (const char16_t* name : {u"old", u"dangling"}) {
        EXPECT_FALSE(OsFileWriteNew(In(name).c_str(), "new", 3)) << Utf8(name);
        EXPECT_EQ(OsGetLastError(), OS_ERROR_ALREADY_EXISTS);
    }
    // Confirms that nothing was created at the far end of the link.
    EXPECT_FALSE(fs::exists(NativeIn("target")));
    TArray<uint8_t> data;
    ASSERT_TRUE(OsFileReadAll(In(u"old").c_str(), &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "old");

    // The last argument asks for a private file: the owner may read and write it, everyone else
    // gets no rights.
    ASSERT_TRUE(OsFileWriteNew(In(u"private").c_str(), "abc", 3, true));
    ASSERT_TRUE(OsFileReadAll(In(u"private").c_str(), &data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "abc");
    EXPECT_EQ(fs::status(NativeIn("private")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    for (OsFileFaultOp op : {OS_FILE_FAULT_WRITE, OS_FILE_FAULT_FLUSH}) {
        // The fault hook is a plain function pointer, so its lambda cannot capture the loop
        // variable and reads this static instead.
        static OsFileFaultOp s_op;
        s_op = op;
        // The hook returns the errno value to fail with, or 0 to let the step go on. Here just one
        // kind of step fails per round.
        OsFileSetFaultProc([](OsFileFaultOp at) { return at == s_op ? ENOSPC : 0; });
        EXPECT_FALSE(OsFileWriteNew(In(u"failed").c_str(), "abc", 3));
        // The hook holds for the whole process, so it is taken out at once, before it can fail a
        // later write.
        OsFileSetFaultProc(nullptr);
        EXPECT_EQ(OsGetLastError(), OS_ERROR_DISK_FULL);
        // The file had already been created when the step failed, so the writer has to delete it
        // again.
        EXPECT_FALSE(fs::exists(NativeIn("failed"))) << op;
    }
}

// A save goes through a temporary name beside the file: every name the file
// system takes can be saved, up to the longest, in bytes of UTF-8 too, and a
// long name's temporary file left by a dead process is still cleared.
TEST_F(PathFsTest, WriteAtomicTakesEveryNameTheFileSystemTakes) {
    std::vector<std::u16string> names;
    // Lengths up to 255, the longest name in bytes that common Linux file systems take. Near that
    // limit the temporary suffix no longer fits behind the full name, so the name has to be
    // shortened.
    for (size_t length : {200, 240, 248, 249, 254, 255})
        names.push_back(std::u16string(length, u'n'));
    names.push_back(u"a" + std::u16string(127, u'\u00e9'));  // 255 bytes, a cut would split one
    // The child exists only to supply the process id of a process that is surely dead.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream buffers inherited from the test program, which
    // would otherwise run or be written twice.
    if (!child)
        _exit(0);
    // Until it is waited for, an ended child remains as a zombie and its id still counts as taken.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    for (const std::u16string& name : names) {
        ASSERT_TRUE(OsFileWriteAtomic(In(name).c_str(), "first", 5)) << Utf8(name).size();
        // The first save creates the file and the second has to replace it, so both ways are tried
        // for each length.
        ASSERT_TRUE(OsFileWriteAtomic(In(name).c_str(), "second", 6)) << Utf8(name).size();
        TArray<uint8_t> data;
        ASSERT_TRUE(OsFileReadAll(In(name).c_str(), &data));
        EXPECT_EQ(std::string(data.begin(), data.end()), "second");
    }
    std::string longest = Utf8(names.back());
    // 1 + 113 × 2 = 227 bytes, the end of a whole character; a 228th byte would be the first half
    // of the next one.
    std::string stem = longest.substr(0, 227);  // the cut stops before a split character
    // Has to match the naming used by OsFileWriteAtomic: the cut name, ".~", the process id, a
    // number and ".tmp". If that scheme changes, this name has to change with it.
    std::string stale = stem + ".~" + std::to_string(child) + ".0.tmp";
    ASSERT_LE(stale.size(), size_t(NAME_MAX));
    WriteFile(NativeIn(stale), "left");
    // Saving the same name again is what clears the leftover; nothing else in the test deletes it.
    ASSERT_TRUE(OsFileWriteAtomic(In(names.back()).c_str(), "third", 5));
    EXPECT_FALSE(fs::exists(NativeIn(stale)));
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_native)) {
        (void)entry;
        ++files;
    }
    // Just the seven saved files remain, so neither the saves nor the leftover added an entry.
    EXPECT_EQ(files, names.size()) << "no temporary file is left";
}

TEST_F(PathFsTest, DiskFreeSpace) {
    struct statvfs vfs;
    ASSERT_EQ(statvfs(m_native.c_str(), &vfs), 0);
    // f_bavail counts the blocks open to ordinary users, without those reserved for the superuser,
    // in units of f_frsize.
    uint64_t expected = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    uint64_t withoutSlash = OsGetDiskFreeSpace(m_dir.c_str());
    uint64_t withSlash = OsGetDiskFreeSpace((m_dir + u"\\").c_str());
    EXPECT_GT(withoutSlash, 0u);
    // Other processes write meanwhile; the readings agree to a few MB.
    EXPECT_NEAR(double(withoutSlash), double(expected), 64.0 * 1024 * 1024);
    EXPECT_NEAR(double(withSlash), double(withoutSlash), 64.0 * 1024 * 1024);
    // Failure is reported as 0, the same value a full disk would give.
    EXPECT_EQ(OsGetDiskFreeSpace(In(u"missing").c_str()), 0u);
    WriteFile(NativeIn("file"), "x");
    EXPECT_EQ(OsGetDiskFreeSpace(In(u"file").c_str()), 0u);  // asks about "file\"
    EXPECT_EQ(OsGetDiskFreeSpace(u"C:"), 0u);
}

TEST_F(PathFsTest, XdgFolders) {
    std::string home = m_native + "/home";
    fs::create_directory(home);
    // Some of these calls create folders, so HOME is moved into the test folder to keep them out
    // of the real one.
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");

    // No user-dirs.dirs: the documents folder is the home folder.
    char16_t dst[MAX_PATH];
    // The return value is the length without the terminator.
    EXPECT_EQ(PathGetPersonalDir(dst, MAX_PATH), Program(home).size());
    EXPECT_EQ(Str(dst), Program(home));

    fs::create_directories(home + "/.config");
    // The comment and the desktop entry have to be skipped, $HOME replaced by its value and the
    // blank inside the quotes kept.
    WriteFile(home + "/.config/user-dirs.dirs",
              "# written by "
              "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/My "
              "Docs\"\n");
    EXPECT_GT(PathGetPersonalDir(dst, MAX_PATH), 0u);
    EXPECT_EQ(Str(dst), Program(home + "/My Docs"));
    EXPECT_TRUE(fs::is_directory(home + "/My Docs"));  // created
    char16_t small[8];
    // A path that does not fit gives 0 and an empty string, never a cut path.
    EXPECT_EQ(PathGetPersonalDir(small, 8), 0u);
    EXPECT_EQ(Str(small), u"");

    std::string config = m_native + "/cfg";
    // The variable moves the place where user-dirs.dirs is read, so the file below ~/.config no
    // longer counts. This one holds an absolute path without $HOME.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::create_directories(config);
    WriteFile(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + m_native + "/abs docs\"\n");
    EXPECT_GT(PathGetPersonalDir(dst, MAX_PATH), 0u);
    EXPECT_EQ(Str(dst), Program(m_native + "/abs docs"));

    EXPECT_GT(PathGetConfigDir(dst, MAX_PATH), 0u);
    EXPECT_EQ(Str(dst), Program(config));

    EXPECT_GT(PathGetDataDir(dst, MAX_PATH), 0u);
    // With XDG_DATA_HOME unset the default below the home folder is used, and it is created.
    EXPECT_EQ(Str(dst), Program(home + "/.local/share"));
    EXPECT_TRUE(fs::is_directory(home + "/.local/share"));
    // A relative value is treated as if the variable were not set.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_GT(PathGetDataDir(dst, MAX_PATH), 0u);
    EXPECT_EQ(Str(dst), Program(home + "/.local/share"));
    setenv("XDG_DATA_HOME", (m_native + "/data").c_str(), 1);
    EXPECT_GT(PathGetDataDir(dst, MAX_PATH), 0u);
    EXPECT_EQ(Str(dst), Program(m_native + "/data"));

    setenv("XDG_RUNTIME_DIR", m_native.c_str(), 1);
    EXPECT_GT(PathGetRuntimeDir(dst, MAX_PATH), 0u);
    EXPECT_EQ(Str(dst), m_dir);
    unsetenv("XDG_RUNTIME_DIR");
    // The runtime folder has no fallback: without the variable the result is empty and the length
    // 0.
    EXPECT_EQ(PathGetRuntimeDir(dst, MAX_PATH), 0u);
    EXPECT_EQ(Str(dst), u"");
}

TEST_F(PathFsTest, TempFolder) {
    setenv("TMPDIR", m_native.c_str(), 1);
    char16_t dst[MAX_PATH];
    PathGetTempDir(dst, MAX_PATH);
    // The temporary folder comes with a trailing backslash, so a file name can be appended
    // directly.
    EXPECT_EQ(Str(dst), m_dir + u"\\");
    // Too small for the system's folder: the fallback, cut to fit.
    char16_t small[4];
    PathGetTempDir(small, 4);
    // The fallback is \tmp\, of which three characters and the terminator fit.
    EXPECT_EQ(Str(small), u"\\tm");
    setenv("TMPDIR", "not/absolute", 1);
    PathGetTempDir(dst, MAX_PATH);
    EXPECT_EQ(Str(dst), u"\\tmp\\");
    EXPECT_EQ(OsGetTempPath(3, dst), 6u);
}

TEST(PathProgram, ExecutableFileAndFolder) {
    char16_t file[MAX_PATH];
    PathGetProgramFile(file, MAX_PATH);
    std::u16string path = file;
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(PathIsRelative(file));
    EXPECT_TRUE(PathIsFile(file));
    // This is the file name of the test program itself, so renaming its build target breaks the
    // test here and below.
    EXPECT_EQ(Str(PathFindFileName(file)), u"VhOsTests");

    char16_t current[MAX_PATH];
    PathGetCurrentModuleFile(current, MAX_PATH);
    // The test code is linked into the program, so both calls name the same file.
    EXPECT_EQ(Str(current), path);

    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    // The folder ends with its backslash, as the plain concatenation shows.
    EXPECT_EQ(Str(dir) + u"VhOsTests", path);

    char16_t small[4];
    PathGetProgramFile(small, 4);
    // A program path is not cut to fit; too small a buffer ends up empty.
    EXPECT_EQ(Str(small), u"");
}

TEST(PathErrorText, SystemTextsOnOneLine) {
    char16_t text[256];
    OsFormatErrorText(OS_ERROR_FILE_NOT_FOUND, 256, text);
    std::u16string found = text;
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found.find(u'\n'), std::u16string::npos);
    OsFormatErrorText(0x1234567, 256, text);
    // A code without a system text still gives a usable message with its number in hex.
    EXPECT_EQ(Str(text), u"Unknown error 0x1234567.");
    OsFormatErrorText(OS_ERROR_ERRNO | ENOSPC, 256, text);
    OsFormatErrorText(OS_ERROR_DISK_FULL, 256, text + 128);
    EXPECT_EQ(Str(text), Str(text + 128));
    char16_t small[5];
    OsFormatErrorText(0x1234567, 5, small);
    // Error texts, unlike paths, are cut to fit: four characters and the terminator.
    EXPECT_EQ(Str(small), u"Unkn");
}
