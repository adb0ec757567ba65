// Path strings (see Path.h). Every composition splits its source into
// drive, dir, fname and ext as spans of the source and joins a subset with
// the one joiner, MakeSpans; a source that overlaps the destination is
// copied first.
#include "Base/Rtl/Path.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// A view into someone else's string: not terminated and not owned, so it is good only while the
// source buffer lives and stays unchanged. The default is an empty span with null text, which is
// why readers test len before touching text.
struct Span {
    const char16_t* text = nullptr;
    unsigned len = 0;
};

// The spans adjoin in this order and together cover the source up to its terminator, so drive,
// dir, fname and ext written one after another give the same path again.
struct Parts {
    Span drive;
    Span dir;
    Span fname;
    Span ext;
};

// A null string becomes an empty span, which is how PathMake lets a caller leave a part out.
Span MakeSpan(const char16_t* text) {
    return text ? Span{text, StrLen(text)} : Span{};
}

// Length of a "\\server\share" prefix (0 when the path has none). A share
// name that is empty leaves its slash to the rest, so a drive never ends in
// a slash.
unsigned ServerPrefixLength(const char16_t* path) {
    if (!PathIsSlash(path[0]) || !PathIsSlash(path[1]))
        return 0;
    const char16_t* q = path + 2;
    while (*q && !PathIsSlash(*q))
        ++q;
    // Without this, "\\\x" would pass for a server whose name is empty.
    if (q == path + 2)
        return 0;  // no server name: plain slashes
    // The share is taken only when a character other than a slash follows: "\\srv\share\x" gives
    // 11, while "\\srv\" gives 5 and leaves its last slash to dir.
    if (*q && q[1] && !PathIsSlash(q[1])) {
        ++q;
        while (*q && !PathIsSlash(*q))
            ++q;
    }
    return unsigned(q - path);
}

// One pass finds the last slash and the last dot. "C:\dir\a.tar.gz" splits into "C:", "\dir\",
// "a.tar" and ".gz"; a name such as ".cfg" has an empty fname and is all ext.
Parts SplitSpans(const char16_t* path) {
    Parts parts;
    unsigned driveLen = ServerPrefixLength(path);
    // Testing path[0] first keeps the read of path[1] inside an empty string.
    if (!driveLen && path[0] && path[1] == u':')
        driveLen = 2;
    parts.drive = Span{path, driveLen};

    const char16_t* rest = path + driveLen;
    const char16_t* nameStart = rest;
    const char16_t* lastDot = nullptr;
    const char16_t* end = rest;
    for (; *end; ++end) {
        if (PathIsSlash(*end))
            nameStart = end + 1;
        else if (*end == u'.')
            lastDot = end;
    }
    parts.dir = Span{rest, unsigned(nameStart - rest)};
    // A dot before nameStart belongs to a folder, so "C:\v1.2\readme" has no extension. ext then
    // points at the terminator with length 0.
    if (lastDot && lastDot >= nameStart) {
        parts.fname = Span{nameStart, unsigned(lastDot - nameStart)};
        parts.ext = Span{lastDot, unsigned(end - lastDot)};
    } else {
        parts.fname = Span{nameStart, unsigned(end - nameStart)};
        parts.ext = Span{end, 0};
    }
    return parts;
}

// Bounded writer: keeps at most chars - 1 characters, '/' becoming '\'.
class CPathWriter {
public:
    // chars must be at least 1, since 0 would wrap the capacity to the largest unsigned. MakeSpans
    // returns early for 0 and the other users assert it. The one character held back is the room
    // Finish needs.
    CPathWriter(char16_t* dst, unsigned chars) : m_dst(dst), m_cap(chars - 1) {}

    bool Put(char16_t ch) {
        if (m_pos >= m_cap)
            return false;
        m_dst[m_pos++] = ch == u'/' ? u'\\' : ch;
        return true;
    }
    // True when the whole span fitted.
    bool Put(Span span) {
        // On false, the characters that did fit stay written. MakeSpans relies on that to
        // truncate; the functions that fail instead clear dst themselves.
        for (unsigned i = 0; i < span.len; ++i)
            if (!Put(span.text[i]))
                return false;
        return true;
    }
    char16_t Last() const {
        return m_pos ? m_dst[m_pos - 1] : 0;
    }
    unsigned Pos() const {
        return m_pos;
    }
    // pos must be an earlier result of Pos(); nothing is erased, later writes simply go over the
    // old text.
    void Rewind(unsigned pos) {
        m_pos = pos;
    }
    // Nothing is terminated until this runs, so each path that keeps the written text has to end
    // here.
    void Finish() {
        m_dst[m_pos] = 0;
    }

private:
    char16_t* m_dst;
    unsigned m_cap;
    unsigned m_pos = 0;
};

// Reads the spans while it writes path, so they must not lie in that buffer; the compositions go
// through CSourceCopy for this reason. A part that does not fit is cut, and the full writer then
// refuses whatever follows.
void MakeSpans(char16_t* path, unsigned pathChars, Span drive, Span dir, Span fname, Span ext) {
    if (!pathChars)
        return;
    CPathWriter out(path, pathChars);
    // No slash is put between drive and dir: "C:" with "x" gives "C:x\", so a rooted dir has to
    // bring its own leading slash.
    if (drive.len && out.Put(drive))
        ASSERT_TEXT(!PathIsSlash(out.Last()), "!IsSlash(path[-1])");
    if (dir.len && out.Put(dir) && out.Last() != u'\\')
        out.Put(u'\\');
    // dir already ends in a slash here, so folder "C:\a" and name "\b" give "C:\a\b" rather than a
    // doubled slash. Only one slash is dropped.
    if (fname.len && PathIsSlash(fname.text[0])) {
        ++fname.text;
        --fname.len;
    }
    out.Put(fname);
    if (ext.len) {
        // "txt" and ".txt" therefore give the same result, and an empty ext adds no dot.
        if (ext.text[0] != u'.')
            out.Put(u'.');
        out.Put(ext);
    }
    out.Finish();
}

bool Overlaps(const char16_t* dst, unsigned dstChars, const char16_t* src) {
    if (!src)
        return false;
    // The end includes the terminator, since overwriting that alone would already make the source
    // run on.
    const char16_t* srcEnd = src + StrLen(src) + 1;
    return dst < srcEnd && src < dst + dstChars;
}

// A source that shares memory with the destination is read from a copy.
class CSourceCopy {
public:
    // m_copy is declared before m_src and so is initialized first, which the second initializer
    // depends on. Spans taken from Get() are valid only while this object lives.
    CSourceCopy(const char16_t* src, const char16_t* dst, unsigned dstChars)
        : m_copy(Overlaps(dst, dstChars, src) ? StrDup(src) : nullptr),
          m_src(m_copy ? m_copy : src) {}
    ~CSourceCopy() {
        MemFree(m_copy);
    }
    CSourceCopy(const CSourceCopy&) = delete;
    CSourceCopy& operator=(const CSourceCopy&) = delete;
    const char16_t* Get() const {
        return m_src;
    }

private:
    char16_t* m_copy;
    const char16_t* m_src;
};

void CheckArgs(const char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
}

}  // namespace

bool PathIsRelative(const char16_t* src) {
    ASSERT(src);
    if (!src[0])
        return true;
    if (PathIsSlash(src[0]))
        return false;
    // src[0] is not the terminator here, so src[1] can be read.
    return src[1] != u':';
}

const char16_t* PathFindFileName(const char16_t* path) {
    ASSERT(path);
    // Starting behind the prefix keeps a share from passing for a file name: "\\srv\share" gives
    // the empty string at its end.
    const char16_t* name = path + ServerPrefixLength(path);
    for (const char16_t* q = name; *q; ++q)
        if (PathIsSlash(*q) || *q == u':')
            name = q + 1;
    return name;
}

char16_t* PathFindFileName(char16_t* path) {
    return const_cast<char16_t*>(PathFindFileName(static_cast<const char16_t*>(path)));
}

const char16_t* PathFindExtension(const char16_t* path) {
    ASSERT(path);
    // Searching only the name keeps a dot in a folder from being found. Without a dot the result
    // points at the terminator, so it is never null and can be appended to.
    const char16_t* name = PathFindFileName(path);
    const char16_t* dot = nullptr;
    const char16_t* q = name;
    for (; *q; ++q)
        if (*q == u'.')
            dot = q;
    return dot ? dot : q;
}

char16_t* PathFindExtension(char16_t* path) {
    return const_cast<char16_t*>(PathFindExtension(static_cast<const char16_t*>(path)));
}

void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname,
               char16_t* ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    Parts parts = SplitSpans(path);
    auto put = [](char16_t* out, Span span) {
        if (!out)
            return;
        // One place is kept for the terminator, so a part longer than 255 characters is cut to
        // 255. Slashes are copied as they stand, unlike in the functions that write through
        // CPathWriter.
        unsigned len = span.len < PATH_SPLIT_CHARS - 1 ? span.len : PATH_SPLIT_CHARS - 1;
        for (unsigned i = 0; i < len; ++i)
            out[i] = span.text[i];
        out[len] = 0;
    };
    put(drive, parts.drive);
    put(dir, parts.dir);
    put(fname, parts.fname);
    put(ext, parts.ext);
}

void PathMake(char16_t* path, unsigned pathChars, const char16_t* drive, const char16_t* dir,
              const char16_t* fname, const char16_t* ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    MakeSpans(path, pathChars, MakeSpan(drive), MakeSpan(dir), MakeSpan(fname), MakeSpan(ext));
}

// The common part is measured in whole components, each the text up to and
// including its slash; prefixLength excludes the slash that ends it, except
// after a bare drive, whose root slash belongs to the prefix.
bool PathMakeRelative(char16_t* dst, uint32_t fromFlags, const char16_t* from, uint32_t toFlags,
                      const char16_t* to, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(from);
    ASSERT(to);
    ASSERT(dstChars);
    (void)toFlags;
    // dst is cleared before from and to are read, so it must not share memory with either.
    dst[0] = 0;

    auto componentEnd = [](const char16_t* s, unsigned i) {
        while (s[i] && !PathIsSlash(s[i]))
            ++i;
        return PathIsSlash(s[i]) ? i + 1 : i;
    };
    unsigned common = 0;
    while (from[common] && to[common]) {
        unsigned fromEnd = componentEnd(from, common);
        unsigned toEnd = componentEnd(to, common);
        // Equal ends and equal text, case aside, are both needed: "ab\" against "abc\" already
        // fails on the ends.
        if (fromEnd != toEnd || StrCmpI(from + common, to + common, fromEnd - common))
            break;
        common = fromEnd;
    }
    unsigned prefixLength = common;
    if (prefixLength && PathIsSlash(from[prefixLength - 1]))
        --prefixLength;
    // Nothing in common, or only a single leading slash, ends up as 0 here.
    if (!prefixLength)
        return false;
    if (prefixLength == 2 && from[1] == u':')
        prefixLength = 3;

    CPathWriter out(dst, dstChars);
    bool fits = true;
    // The folder the relative path starts from: from itself or its folder.
    unsigned baseLen =
        (fromFlags & PATH_REL_FOLDER) ? StrLen(from) : unsigned(PathFindFileName(from) - from);
    unsigned pos = prefixLength;
    if (pos < baseLen && PathIsSlash(from[pos]))
        ++pos;
    // The base folder is the common part itself, so the path starts with ".", as in ".\y.txt" for
    // two files of one folder.
    if (pos >= baseLen) {
        fits = out.Put(u'.');
    } else {
        // One ".." for each folder of from below the common part. From "C:\a\b\x.txt" to
        // "C:\a\c\y.txt" the prefix is 4 and only "b\" remains, giving "..\c\y.txt" once the rest
        // of to is added.
        while (pos < baseLen && fits) {
            unsigned end = componentEnd(from, pos);
            if (end > baseLen)
                end = baseLen;
            fits = out.Put(u'.') && out.Put(u'.');
            if (end < baseLen && fits)
                fits = out.Put(u'\\');
            pos = end;
        }
    }

    unsigned toLen = StrLen(to);
    // This test also protects the subtraction below: when both paths are "C:", the prefix was
    // raised to 3 but toLen is 2.
    if (fits && common < toLen) {
        if (!PathIsSlash(to[prefixLength]))
            fits = out.Put(u'\\');  // after a bare drive's root
        if (fits)
            fits = out.Put(Span{to + prefixLength, toLen - prefixLength});
    }
    if (!fits) {
        dst[0] = 0;
        return false;
    }
    out.Finish();
    return true;
}

bool PathMakeAbsolute(char16_t* dst, const char16_t* path, unsigned dstChars,
                      const char16_t* base) {
    CheckArgs(dst, path, dstChars);
    // Both inputs are gathered here before the writer touches dst, so dst may be the buffer of
    // path or base.
    char16_t joined[2 * MAX_PATH];
    if (PathIsRelative(path)) {
        if (!base || PathIsRelative(base)) {
            dst[0] = 0;
            return false;
        }
        PathCombine(joined, base, path, 2 * MAX_PATH);
    } else {
        StrCopy(joined, path, 2 * MAX_PATH);
    }
    // The root (drive or share and the slash after it) stays; each part
    // after it is kept, dropped (".") or removes the part before it ("..").
    unsigned root = ServerPrefixLength(joined);
    if (!root && joined[0] && joined[1] == u':')
        root = 2;
    // With the slash inside the root, ".." can never remove it: "C:\" has root 3.
    if (PathIsSlash(joined[root]))
        ++root;
    CPathWriter out(dst, dstChars);
    bool fits = out.Put(Span{joined, root});
    // Where each kept part begins in dst, used as a stack. For "C:\a\.\b\..\c", a starts at 3 and
    // b at 5; ".." rewinds to 5 and c is written there, giving "C:\a\c".
    unsigned partStarts[MAX_PATH];
    unsigned parts = 0;
    for (unsigned pos = root; fits && joined[pos];) {
        unsigned end = pos;
        while (joined[end] && !PathIsSlash(joined[end]))
            ++end;
        unsigned len = end - pos;
        bool slash = PathIsSlash(joined[end]);
        if (len == 2 && joined[pos] == u'.' && joined[pos + 1] == u'.') {
            // No part is left to remove, so ".." would climb into the root.
            if (!parts) {
                fits = false;
                break;
            }
            out.Rewind(partStarts[--parts]);
        } else if (len && !(len == 1 && joined[pos] == u'.')) {
            if (parts == MAX_PATH) {
                fits = false;
                break;
            }
            partStarts[parts++] = out.Pos();
            fits = out.Put(Span{joined + pos, len}) && (!slash || out.Put(u'\\'));
        }
        pos = slash ? end + 1 : end;
    }
    if (!fits) {
        dst[0] = 0;
        return false;
    }
    out.Finish();
    return true;
}

void PathCombine(char16_t* dst, const char16_t* folder, const char16_t* name, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(folder);
    ASSERT(name);
    ASSERT(dstChars);
    CSourceCopy folderCopy(folder, dst, dstChars);
    CSourceCopy nameCopy(name, dst, dstChars);
    // folder goes in whole as dir, drive included, and name whole as fname, so its dots need no
    // handling. An empty name leaves the folder with a slash at its end.
    MakeSpans(dst, dstChars, Span{}, MakeSpan(folderCopy.Get()), MakeSpan(nameCopy.Get()), Span{});
}

void PathGetDir(char16_t* dst, const char16_t* src, unsigned dstChars) {
    CheckArgs(dst, src, dstChars);
    CSourceCopy copy(src, dst, dstChars);
    Parts parts = SplitSpans(copy.Get());
    // The slash that ends dir is kept: "C:\a\b.txt" gives "C:\a\".
    MakeSpans(dst, dstChars, parts.drive, parts.dir, Span{}, Span{});
}

void PathGetFileName(char16_t* dst, const char16_t* src, unsigned dstChars) {
    CheckArgs(dst, src, dstChars);
    CSourceCopy copy(src, dst, dstChars);
    Parts parts = SplitSpans(copy.Get());
    MakeSpans(dst, dstChars, Span{}, Span{}, parts.fname, parts.ext);
}

void PathRemoveExtension(char16_t* dst, const char16_t* src, unsigned dstChars) {
    CheckArgs(dst, src, dstChars);
    CSourceCopy copy(src, dst, dstChars);
    Parts parts = SplitSpans(copy.Get());
    // Only the last extension goes: "a.tar.gz" becomes "a.tar".
    MakeSpans(dst, dstChars, parts.drive, parts.dir, parts.fname, Span{});
}

void PathSetExtension(char16_t* dst, const char16_t* src, const char16_t* ext, unsigned dstChars) {
    CheckArgs(dst, src, dstChars);
    ASSERT(ext);
    ASSERT(dst != ext);
    CSourceCopy copy(src, dst, dstChars);
    CSourceCopy extCopy(ext, dst, dstChars);
    Parts parts = SplitSpans(copy.Get());
    // An empty ext removes the old extension, as PathRemoveExtension does.
    MakeSpans(dst, dstChars, parts.drive, parts.dir, parts.fname, MakeSpan(extCopy.Get()));
}

void PathSetDefaultExtension(char16_t* dst, const char16_t* src, const char16_t* ext,
                             unsigned dstChars) {
    CheckArgs(dst, src, dstChars);
    ASSERT(ext);
    ASSERT(dst != ext);
    CSourceCopy copy(src, dst, dstChars);
    CSourceCopy extCopy(ext, dst, dstChars);
    Parts parts = SplitSpans(copy.Get());
    // A lone trailing dot counts as an extension of length 1, so "name." gets no default.
    if (parts.ext.len) {
        StrCopy(dst, copy.Get(), dstChars);
        return;
    }
    MakeSpans(dst, dstChars, parts.drive, parts.dir, parts.fname, MakeSpan(extCopy.Get()));
}
