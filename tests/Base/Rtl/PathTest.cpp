#include "Base/Rtl/Path.h"

#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Str(const char16_t* text) {
    return text;
}

}  // namespace

TEST(PathSplit, Table) {
    struct Case {
        const char16_t* path;
        const char16_t* drive;
        const char16_t* dir;
        const char16_t* fname;
        const char16_t* ext;
    };
    const Case cases[] = {
        {u"\\\\srv\\share\\dir\\f.txt", u"\\\\srv\\share", u"\\dir\\", u"f", u".txt"},
        {u"C:f", u"C:", u"", u"f", u""},
        {u"a.b\\c", u"", u"a.b\\", u"c", u""},
        {u"C:\\art\\x.tar.gz", u"C:", u"\\art\\", u"x.tar", u".gz"},
        {u"a/b/c.d", u"", u"a/b/", u"c", u".d"},
        {u"\\home\\u\\.profile", u"", u"\\home\\u\\", u"", u".profile"},
        {u"\\\\srv", u"\\\\srv", u"", u"", u""},
        {u"\\\\srv\\", u"\\\\srv", u"\\", u"", u""},  // an empty share leaves its slash
        {u"\\\\", u"", u"\\\\", u"", u""},            // no server name
        {u"", u"", u"", u"", u""},
        {u"name.", u"", u"", u"name", u"."},
    };
    for (const Case& c : cases) {
        char16_t drive[PATH_SPLIT_CHARS];
        char16_t dir[PATH_SPLIT_CHARS];
        char16_t fname[PATH_SPLIT_CHARS];
        char16_t ext[PATH_SPLIT_CHARS];
        PathSplit(c.path, drive, dir, fname, ext);
        EXPECT_EQ(Str(drive), c.drive) << Narrow(c.path);
        EXPECT_EQ(Str(dir), c.dir) << Narrow(c.path);
        EXPECT_EQ(Str(fname), c.fname) << Narrow(c.path);
        EXPECT_EQ(Str(ext), c.ext) << Narrow(c.path);
    }
    // Null outputs are skipped; long parts are cut to 255 characters.
    std::u16string longName(400, u'n');
    char16_t fname[PATH_SPLIT_CHARS];
    PathSplit((u"\\d\\" + longName).c_str(), nullptr, nullptr, fname, nullptr);
    EXPECT_EQ(Str(fname), longName.substr(0, PATH_SPLIT_CHARS - 1));
}

TEST(PathMake, Table) {
    struct Case {
        const char16_t* drive;
        const char16_t* dir;
        const char16_t* fname;
        const char16_t* ext;
        const char16_t* want;
    };
    const Case cases[] = {
        {nullptr, u"x/y", u"/z", u"txt", u"x\\y\\z.txt"},
        {u"C:", u"\\a", u"b", u".c", u"C:\\a\\b.c"},
        {u"C:", u"\\a\\", u"\\", nullptr, u"C:\\a\\"},
        {nullptr, nullptr, u"f", u"", u"f"},
        {u"\\\\srv\\share", u"\\d\\", u"f", u"e", u"\\\\srv\\share\\d\\f.e"},
        {nullptr, nullptr, nullptr, nullptr, u""},
    };
    for (const Case& c : cases) {
        char16_t path[MAX_PATH];
        PathMake(path, MAX_PATH, c.drive, c.dir, c.fname, c.ext);
        EXPECT_EQ(Str(path), c.want);
    }
}

TEST(PathMake, TruncatesAndTerminates) {
    char16_t path[5] = {u'q', u'q', u'q', u'q', u'q'};
    PathMake(path, 5, u"C:", u"\\abc\\", u"d", u"e");
    EXPECT_EQ(Str(path), u"C:\\a");
    // A directory cut short gets no separator of its own.
    PathMake(path, 4, nullptr, u"abcdef", nullptr, nullptr);
    EXPECT_EQ(Str(path), u"abc");
    char16_t untouched[2] = {u'x', 0};
    PathMake(untouched, 0, u"C:", nullptr, nullptr, nullptr);
    EXPECT_EQ(untouched[0], u'x');
}

TEST(PathMakeDeathTest, DriveEndingInSlash) {
    char16_t path[MAX_PATH];
    EXPECT_DEATH(PathMake(path, MAX_PATH, u"C:\\", u"a", nullptr, nullptr),
                 "!IsSlash\\(path\\[-1\\]\\)");
    char16_t same[MAX_PATH] = u"a\\b";
    EXPECT_DEATH(PathSplit(same, nullptr, same, nullptr, nullptr), "path != dir");
}

TEST(PathQuery, RelativeFileNameAndExtension) {
    struct Case {
        const char16_t* path;
        bool relative;
        const char16_t* fileName;
        const char16_t* extension;
    };
    const Case cases[] = {
        {u"", true, u"", u""},
        {u"\\x", false, u"x", u""},
        {u"/x.y", false, u"x.y", u".y"},
        {u"C:x", false, u"x", u""},
        {u"x", true, u"x", u""},
        {u"a.b\\c", true, u"c", u""},
        {u"dir\\f.tar.gz", true, u"f.tar.gz", u".gz"},
        {u"\\\\srv\\share", false, u"", u""},
        {u"\\\\srv\\share\\f.txt", false, u"f.txt", u".txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathIsRelative(c.path), c.relative) << Narrow(c.path);
        EXPECT_EQ(Str(PathFindFileName(c.path)), c.fileName) << Narrow(c.path);
        EXPECT_EQ(Str(PathFindExtension(c.path)), c.extension) << Narrow(c.path);
    }
    // The extension of a path without one is its end.
    const char16_t* path = u"a.b\\c";
    EXPECT_EQ(PathFindExtension(path), path + 5);
}

TEST(PathMakeRelative, Table) {
    struct Case {
        uint32_t fromFlags;
        const char16_t* from;
        const char16_t* to;
        const char16_t* want;  // null: no relative path
    };
    const Case cases[] = {
        {PATH_REL_FOLDER, u"C:\\art\\a\\", u"C:\\art\\b\\y.txt", u"..\\b\\y.txt"},
        {0, u"C:\\art\\", u"C:\\art\\m\\x", u".\\m\\x"},
        {PATH_REL_FOLDER, u"C:\\art\\a\\b\\", u"C:\\art\\c.txt", u"..\\..\\c.txt"},
        {PATH_REL_FOLDER, u"C:\\art\\a\\b", u"C:\\art\\c.txt", u"..\\..\\c.txt"},
        {0, u"C:\\art\\a\\f.txt", u"C:\\art\\a\\g.txt", u".\\g.txt"},
        {PATH_REL_FOLDER, u"C:\\ART\\a\\", u"c:\\art\\b", u"..\\b"},
        {PATH_REL_FOLDER, u"C:\\art\\", u"C:\\art\\", u"."},
        // Only the drive root in common: its slash belongs to the prefix.
        {PATH_REL_FOLDER, u"C:\\a\\", u"C:\\b\\x", u"..\\b\\x"},
        {PATH_REL_FOLDER, u"\\home\\u\\a\\", u"\\home\\u\\b\\y", u"..\\b\\y"},
        {PATH_REL_FOLDER, u"C:\\a\\", u"D:\\a\\", nullptr},
        {PATH_REL_FOLDER, u"\\a\\", u"\\b\\", nullptr},  // only the root in common
        {PATH_REL_FOLDER, u"\\ab\\", u"\\a\\", nullptr},
    };
    for (const Case& c : cases) {
        char16_t dst[MAX_PATH] = u"junk";
        bool ok = PathMakeRelative(dst, c.fromFlags, c.from, 0, c.to, MAX_PATH);
        EXPECT_EQ(ok, c.want != nullptr) << Narrow(c.from) << " -> " << Narrow(c.to);
        EXPECT_EQ(Str(dst), c.want ? c.want : u"") << Narrow(c.from) << " -> " << Narrow(c.to);
    }
    // A result that does not fit is no result.
    char16_t small[6];
    EXPECT_FALSE(
        PathMakeRelative(small, PATH_REL_FOLDER, u"C:\\art\\a\\", 0, u"C:\\art\\b\\y.txt", 6));
    EXPECT_EQ(Str(small), u"");
}

TEST(PathMakeAbsolute, Table) {
    struct Case {
        const char16_t* path;
        const char16_t* base;
        const char16_t* want;  // null: refused
    };
    const Case cases[] = {
        {u"anim\\walk.mdl", u"C:\\art\\m\\", u"C:\\art\\m\\anim\\walk.mdl"},
        {u"..\\b/./x.mdl", u"C:\\art\\m", u"C:\\art\\b\\x.mdl"},
        {u"\\home\\u\\a\\..\\b", nullptr, u"\\home\\u\\b"},
        {u"x\\..\\..", u"\\\\srv\\share\\a", u"\\\\srv\\share\\"},
        {u"..\\..\\x", u"C:\\a", nullptr},  // above the root
        {u"x", u"rel\\folder", nullptr},
        {u"x", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        char16_t dst[MAX_PATH] = u"junk";
        bool ok = PathMakeAbsolute(dst, c.path, MAX_PATH, c.base);
        EXPECT_EQ(ok, c.want != nullptr) << Narrow(c.path);
        EXPECT_EQ(Str(dst), c.want ? c.want : u"") << Narrow(c.path);
    }
    char16_t small[8];
    EXPECT_FALSE(PathMakeAbsolute(small, u"walk.mdl", 8, u"C:\\art\\"));
    EXPECT_EQ(Str(small), u"");
}

TEST(PathCompose, Table) {
    char16_t dst[MAX_PATH];
    PathCombine(dst, u"C:\\art", u"x.txt", MAX_PATH);
    EXPECT_EQ(Str(dst), u"C:\\art\\x.txt");
    PathCombine(dst, u"C:\\art\\", u"\\x.txt", MAX_PATH);
    EXPECT_EQ(Str(dst), u"C:\\art\\x.txt");
    PathCombine(dst, u"", u"x.txt", MAX_PATH);
    EXPECT_EQ(Str(dst), u"x.txt");

    PathGetDir(dst, u"C:\\art\\x.txt", MAX_PATH);
    EXPECT_EQ(Str(dst), u"C:\\art\\");
    PathGetDir(dst, u"C:x.txt", MAX_PATH);
    EXPECT_EQ(Str(dst), u"C:");
    PathGetDir(dst, u"x.txt", MAX_PATH);
    EXPECT_EQ(Str(dst), u"");
    PathGetFileName(dst, u"C:\\art\\x.tar.gz", MAX_PATH);
    EXPECT_EQ(Str(dst), u"x.tar.gz");
    PathRemoveExtension(dst, u"C:\\art\\x.tar.gz", MAX_PATH);
    EXPECT_EQ(Str(dst), u"C:\\art\\x.tar");
    PathSetExtension(dst, u"C:\\art\\x.tar.gz", u"bz2", MAX_PATH);
    EXPECT_EQ(Str(dst), u"C:\\art\\x.tar.bz2");
    PathSetExtension(dst, u"a.b\\c", u".d", MAX_PATH);
    EXPECT_EQ(Str(dst), u"a.b\\c.d");

    PathSetDefaultExtension(dst, u"Vh.cfg", u"dat", MAX_PATH);
    EXPECT_EQ(Str(dst), u"Vh.cfg");
    PathSetDefaultExtension(dst, u"Vh", u"dat", MAX_PATH);
    EXPECT_EQ(Str(dst), u"Vh.dat");
    PathSetDefaultExtension(dst, u"dir.x\\Vh", u".dat", MAX_PATH);
    EXPECT_EQ(Str(dst), u"dir.x\\Vh.dat");

    char16_t small[8];
    PathCombine(small, u"C:\\art", u"x.txt", 8);
    EXPECT_EQ(Str(small), u"C:\\art\\");
}

TEST(PathCompose, DestinationMayBeASource) {
    char16_t separate[MAX_PATH];
    PathCombine(separate, u"C:\\data\\sub", u"file.bin", MAX_PATH);

    char16_t folder[MAX_PATH] = u"C:\\data\\sub";
    PathCombine(folder, folder, u"file.bin", MAX_PATH);
    EXPECT_EQ(Str(folder), Str(separate));

    char16_t name[MAX_PATH] = u"file.bin";
    PathCombine(name, u"C:\\data\\sub", name, MAX_PATH);
    EXPECT_EQ(Str(name), Str(separate));

    char16_t path[MAX_PATH] = u"C:\\data\\sub\\file.bin";
    PathGetDir(path, path, MAX_PATH);
    EXPECT_EQ(Str(path), u"C:\\data\\sub\\");
    char16_t other[MAX_PATH] = u"C:\\data\\sub\\file.bin";
    PathGetFileName(other, other, MAX_PATH);
    EXPECT_EQ(Str(other), u"file.bin");
    char16_t ext[MAX_PATH] = u"C:\\a\\f";
    PathSetDefaultExtension(ext, ext, u"dat", MAX_PATH);
    EXPECT_EQ(Str(ext), u"C:\\a\\f.dat");
    PathSetDefaultExtension(ext, ext, u"txt", MAX_PATH);
    EXPECT_EQ(Str(ext), u"C:\\a\\f.dat");
}

TEST(PathComposeDeathTest, ExtensionMustNotBeTheDestination) {
    char16_t dst[MAX_PATH] = u"txt";
    EXPECT_DEATH(PathSetExtension(dst, u"a.b", dst, MAX_PATH), "dst != ext");
    EXPECT_DEATH(PathSetDefaultExtension(dst, u"a", dst, MAX_PATH), "dst != ext");
    EXPECT_DEATH(PathGetDir(dst, u"a", 0), "dstChars");
}
