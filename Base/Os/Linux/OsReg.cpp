// The registry over store files of our own. See Base/Os/Registry.h.
//
// A store file is UTF-8 text, one item a line:
//   VhRegistry 1
//   K "Software\\Corvantis"          a key (its full path)
//   S "Path" "/opt/Verdanthold/vh"   a string value of the key above
//   D "Territory" 2                  a 32-bit number
//   B "Other" 3 :0a0b                a value of another type, kept as bytes
// Quoted text escapes '"' and '\' with '\', and every UTF-16 unit outside
// printable ASCII as \uXXXX, so any name or text survives a round trip.
#include "Base/Os/Registry.h"

#include "Base/Os/Linux/OsFsLinux.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Limits that keep a damaged or hostile store from sizing memory.
constexpr unsigned MAX_KEY_PATH_CHARS = 1024;
// The write functions apply this limit and the next one just as the parser does: a longer name or
// text would be saved once and then make the whole store read as damaged.
constexpr unsigned MAX_NAME_CHARS = 16383;
constexpr unsigned MAX_TEXT_CHARS = 1u << 20;
// Compared with the file size before memory is taken for it; it also keeps that size within the
// unsigned count of the array.
constexpr size_t MAX_STORE_BYTES = 64u << 20;

// Written as the first line and demanded there by ParseStore, so a changed text makes existing
// stores unreadable.
constexpr char HEADER[] = "VhRegistry 1";
constexpr char STORE_NAME[] = "Registry";

}  // namespace

// type decides which field holds the data: number for REG_DWORD, text for REG_SZ, bytes for the
// rest. The other fields carry no meaning.
struct RegValue {
    TArray<char16_t> name;  // terminated
    uint32_t type = REG_SZ;
    uint32_t number = 0;
    TArray<char16_t> text;  // terminated (REG_SZ)
    TArray<uint8_t> bytes;  // other types
};

// The keys form a flat list; the tree exists only in their paths. EnsureKey adds missing parents
// and OsRegDeleteKey refuses keys with children, so a key's parents are in the list too.
struct RegKeyRec {
    TArray<char16_t> path;  // normalised, terminated
    TArray<RegValue> values;
};

// The keys by their path folded to ASCII lower case, so that finding one
// costs the same however many the store holds; rebuilt whenever it no
// longer covers every key (a key was removed, the store emptied).
using RegKeyIndex = std::unordered_map<std::u16string, unsigned>;

struct OsRegStore {
    TArray<RegKeyRec> keys;
    // Mutable because FindKey rebuilds it on a const store. It counts as current when its size
    // equals the number of keys, so code that swaps or renames a key without changing the number
    // must clear it.
    mutable RegKeyIndex index;
};

// A handle holds only a place, not an open file or a loaded store. Each operation reads the store
// again, so a handle may outlive its key; reads then find nothing and writes are dropped.
struct OsRegKeyObj {
    bool machine;
    bool writable;
    TArray<char16_t> path;  // normalised, terminated; empty for a root
};

namespace {

// The roots are static objects, which OsRegClose leaves alone. Their writable flag is only half of
// the answer: RootWritable decides whether the process may change the root.
OsRegKeyObj s_machineRoot{true, true, {}};
OsRegKeyObj s_userRoot{false, true, {}};

struct RootConfig {
    bool overridden = false;
    bool writable = false;
    char folder[NATIVE_PATH_BYTES] = {};
};
RootConfig s_rootConfig[2];  // [0] user, [1] machine
// All bits set means no fault; another value is the number of bytes after which a save breaks off.
std::atomic<uint64_t> s_saveFault{~uint64_t(0)};
// Counts index entries built, index lookups and name comparisons, so that the cost of searching
// can be measured.
std::atomic<uint64_t> s_lookupSteps{0};

// --- Names and paths ---

void SetText(TArray<char16_t>* dest, const char16_t* src, unsigned len) {
    dest->SetCount(len + 1);
    if (len)
        MemCopy(dest->Ptr(), src, len * sizeof(char16_t));
    (*dest)[len] = 0;
}

const char16_t* Text(const TArray<char16_t>& text) {
    // An array that was never filled reads as an empty text, so callers need no null check. The
    // path of a root relies on this.
    return text.Count() ? text.Ptr() : u"";
}

// Appends the components of name to the normalised path in dest; false when
// the result is too long.
bool AppendPath(TArray<char16_t>* dest, const char16_t* name) {
    TArray<char16_t> out;
    const char16_t* base = Text(*dest);
    out.Append(base, StrLen(base));
    const char16_t* p = name;
    while (*p) {
        while (*p == u'\\')
            ++p;
        const char16_t* start = p;
        while (*p && *p != u'\\')
            ++p;
        if (p == start)
            continue;
        if (out.Count())
            out.Add(u'\\');
        out.Append(start, unsigned(p - start));
        if (out.Count() > MAX_KEY_PATH_CHARS)
            return false;
    }
    // Added even when there are no components, so a root path has a count of 1 and is recognised
    // by its first unit being 0.
    out.Add(0);
    *dest = std::move(out);
    return true;
}

bool SameName(const char16_t* a, const char16_t* b) {
    return StrCmpI(a, b) == 0;
}

// Whether child is a path strictly below parent (any depth).
bool IsBelow(const char16_t* child, const char16_t* parent) {
    unsigned len = StrLen(parent);
    if (!len)
        return child[0] != 0;
    // The separator must follow directly, or Software\AB would count as lying below Software\A.
    return StrCmpI(child, parent, len) == 0 && child[len] == u'\\';
}

std::u16string Folded(const char16_t* text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
    return out;
}

// Expects a normalised path and returns the position in keys, or -1. Deleting a key can shift
// positions, so they must not be kept across a deletion.
int FindKey(const OsRegStore& store, const char16_t* path) {
    if (store.index.size() != store.keys.Count()) {
        store.index.clear();
        for (unsigned i = 0; i < store.keys.Count(); ++i) {
            ++s_lookupSteps;
            store.index.emplace(Folded(Text(store.keys[i].path)), i);
        }
    }
    ++s_lookupSteps;
    auto found = store.index.find(Folded(path));
    return found == store.index.end() ? -1 : int(found->second);
}

// One value of one key: a search of its values (a store holds few per key;
// the parser keeps its own index).
int FindValue(const RegKeyRec& key, const char16_t* name) {
    for (unsigned i = 0; i < key.values.Count(); ++i) {
        ++s_lookupSteps;
        if (SameName(Text(key.values[i].name), name))
            return int(i);
    }
    return -1;
}

// Adds the key and its missing parents; returns its index.
unsigned EnsureKey(OsRegStore* store, const char16_t* path) {
    // Parents come first: for A\B\C the calls add A, then A\B, then A\B\C. The recursion goes at
    // most 512 levels deep, because a path of 1024 units has no room for more components.
    int found = FindKey(*store, path);
    if (found >= 0)
        return unsigned(found);
    const char16_t* sep = StrRChr(path, u'\\');
    if (sep) {
        TArray<char16_t> parent;
        SetText(&parent, path, unsigned(sep - path));
        EnsureKey(store, parent.Ptr());
    }
    RegKeyRec* rec = store->keys.AddCount(1);
    SetText(&rec->path, path, StrLen(path));
    // Entered at once, so that the sizes still agree and the next FindKey need not rebuild the
    // index. Without this, parsing many keys would take quadratic time.
    store->index.emplace(Folded(path), store->keys.Count() - 1);
    return store->keys.Count() - 1;
}

// --- The text format ---

void FormatQuoted(TArray<char>* out, const char16_t* text) {
    out->Add('"');
    for (const char16_t* p = text; *p; ++p) {
        char16_t c = *p;
        if (c == u'"' || c == u'\\') {
            out->Add('\\');
            out->Add(char(c));
        } else if (c >= 0x20 && c < 0x7f) {
            out->Add(char(c));
        } else {
            char esc[8];
            std::snprintf(esc, sizeof(esc), "\\u%04x", unsigned(c));
            out->Append(esc, 6);
        }
    }
    out->Add('"');
}

void AppendStr(TArray<char>* out, const char* text) {
    out->Append(text, unsigned(std::strlen(text)));
}

// A cursor over bytes it does not own; they must stay in place while it is used. NextLine, Char
// and Word move only on a match, so alternatives can be tried in turn. Quoted, Number and Hex may
// stop halfway, so after their failure the parse has to be given up.
class CParser {
public:
    CParser(const uint8_t* data, size_t bytes) : m_p(data), m_end(data + bytes) {}

    bool AtLineEnd() const {
        return m_p == m_end || *m_p == '\n';
    }
    bool AtEnd() const {
        return m_p == m_end;
    }
    bool NextLine() {
        if (m_p == m_end)
            return false;
        if (*m_p != '\n')
            return false;
        ++m_p;
        return true;
    }
    bool Char(char c) {
        if (m_p == m_end || *m_p != uint8_t(c))
            return false;
        ++m_p;
        return true;
    }
    bool Word(const char* word) {
        size_t len = std::strlen(word);
        // The length is compared first, so that memcmp never reads beyond the data.
        if (size_t(m_end - m_p) < len || std::memcmp(m_p, word, len) != 0)
            return false;
        m_p += len;
        return true;
    }
    bool Quoted(TArray<char16_t>* dest, unsigned maxChars) {
        dest->SetCount(0);
        if (!Char('"'))
            return false;
        for (;;) {
            // A text must close on its own line; a missing quote cannot swallow the lines after
            // it.
            if (m_p == m_end || *m_p == '\n')
                return false;
            uint8_t c = *m_p++;
            if (c == '"')
                break;
            // Raw control and non-ASCII bytes are refused; FormatQuoted writes such units as
            // escapes.
            if (c < 0x20 || c >= 0x7f)
                return false;
            if (c == '\\') {
                if (m_p == m_end)
                    return false;
                uint8_t e = *m_p++;
                if (e == '"' || e == '\\') {
                    dest->Add(char16_t(e));
                } else if (e == 'u') {
                    uint32_t unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        int digit = m_p == m_end ? -1 : HexDigit(*m_p++);
                        if (digit < 0)
                            return false;
                        unit = unit * 16 + uint32_t(digit);
                    }
                    // A zero unit would end the terminated text early, so that the rest of it were
                    // lost without notice.
                    if (unit == 0)
                        return false;
                    dest->Add(char16_t(unit));
                } else {
                    return false;
                }
            } else {
                dest->Add(char16_t(c));
            }
            // Checked after each unit, so the array never grows more than one unit beyond the
            // limit before the text is refused. The terminator is not counted.
            if (dest->Count() > maxChars)
                return false;
        }
        dest->Add(0);
        return true;
    }
    bool Number(uint32_t* value) {
        uint64_t v = 0;
        const uint8_t* start = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
            v = v * 10 + unsigned(*m_p++ - '0');
            // Checked at each digit, so the 64-bit value cannot overflow however long the number
            // is: 4294967295 passes and 4294967296 fails.
            if (v > 0xffffffffu)
                return false;
        }
        *value = uint32_t(v);
        // False without a single digit; *value is 0 in that case.
        return m_p != start;
    }
    bool Hex(TArray<uint8_t>* bytes) {
        bytes->SetCount(0);
        while (m_p != m_end && *m_p != '\n') {
            int hi = HexDigit(*m_p++);
            int lo = m_p == m_end ? -1 : HexDigit(*m_p++);
            // With an odd number of digits the last one is paired with the line feed or the end of
            // the data, and both are refused. No digits at all is a valid empty value.
            if (hi < 0 || lo < 0 || bytes->Count() >= MAX_TEXT_CHARS)
                return false;
            bytes->Add(uint8_t(hi * 16 + lo));
        }
        return true;
    }

private:
    static int HexDigit(uint8_t c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    const uint8_t* m_p;
    const uint8_t* m_end;
};

// On failure the store keeps what was read up to the bad line; both callers empty it then, so half
// a store is never used.
bool ParseStore(OsRegStore* store, const uint8_t* data, size_t bytes) {
    store->keys.SetCount(0);
    store->index.clear();
    CParser in(data, bytes);
    // The header must fill its line: VhRegistry 12 matches the word but fails here because of the
    // 2 that follows.
    if (!in.Word(HEADER) || !(in.AtEnd() || in.NextLine()))
        return false;
    // Stays -1 until the first key line; a value line before that has no owner and fails the
    // parse.
    int current = -1;
    // The values read so far: key index, then the folded name.
    std::unordered_map<std::u16string, unsigned> values;
    while (!in.AtEnd()) {
        if (in.NextLine())
            continue;  // an empty line
        TArray<char16_t> name;
        if (in.Word("K ")) {
            TArray<char16_t> path;
            // A path made only of backslashes normalises to the root, which cannot have a record,
            // and is refused. A key named a second time is simply selected again.
            if (!in.Quoted(&name, MAX_KEY_PATH_CHARS) || !AppendPath(&path, name.Ptr()) ||
                !path.Count() || path[0] == 0)
                return false;
            current = int(EnsureKey(store, path.Ptr()));
        } else {
            RegValue value;
            char kind = 0;
            if (in.Word("S "))
                kind = 'S';
            else if (in.Word("D "))
                kind = 'D';
            else if (in.Word("B "))
                kind = 'B';
            if (!kind || current < 0 || !in.Quoted(&value.name, MAX_NAME_CHARS) || !in.Char(' '))
                return false;
            if (kind == 'S') {
                value.type = REG_SZ;
                if (!in.Quoted(&value.text, MAX_TEXT_CHARS))
                    return false;
            } else if (kind == 'D') {
                value.type = REG_DWORD;
                if (!in.Number(&value.number))
                    return false;
            } else {
                // Strings and numbers must use their own line kinds, so data of these two types
                // never ends up in bytes.
                if (!in.Number(&value.type) || value.type == REG_SZ || value.type == REG_DWORD ||
                    !in.Char(' ') || !in.Char(':') || !in.Hex(&value.bytes))
                    return false;
            }
            RegKeyRec& key = store->keys[unsigned(current)];
            // The key index takes the first two units, low half first: key 65537 gives 1 and 1.
            // The prefix has a fixed length, so equal names under different keys cannot collide.
            std::u16string id(1, char16_t(current));
            id += char16_t(current >> 16);
            id += Folded(value.name.Ptr());
            ++s_lookupSteps;
            // Offers the position a new value would get. If the name is already known, emplace
            // returns the earlier position and the later line replaces that value, so names stay
            // unique within a key.
            auto found = values.emplace(std::move(id), key.values.Count());
            if (!found.second)
                key.values[found.first->second] = std::move(value);
            else
                *key.values.AddCount(1) = std::move(value);
        }
        // Anything left over on the line, even a space or a carriage return, makes the store
        // damaged.
        if (!in.AtLineEnd())
            return false;
        in.NextLine();
    }
    return true;
}

// Writes keys and values in array order, each value below its key line, which is what ParseStore
// relies on to find the owner. A key without values still gets its line.
void FormatStore(const OsRegStore& store, TArray<char>* out) {
    out->SetCount(0);
    AppendStr(out, HEADER);
    out->Add('\n');
    for (const RegKeyRec& key : store.keys) {
        AppendStr(out, "K ");
        FormatQuoted(out, Text(key.path));
        out->Add('\n');
        for (const RegValue& value : key.values) {
            char number[32];
            if (value.type == REG_SZ) {
                AppendStr(out, "S ");
                FormatQuoted(out, Text(value.name));
                out->Add(' ');
                FormatQuoted(out, Text(value.text));
            } else if (value.type == REG_DWORD) {
                AppendStr(out, "D ");
                FormatQuoted(out, Text(value.name));
                std::snprintf(number, sizeof(number), " %u", value.number);
                AppendStr(out, number);
            } else {
                AppendStr(out, "B ");
                FormatQuoted(out, Text(value.name));
                std::snprintf(number, sizeof(number), " %u :", value.type);
                AppendStr(out, number);
                for (uint8_t b : value.bytes) {
                    std::snprintf(number, sizeof(number), "%02x", unsigned(b));
                    out->Append(number, 2);
                }
            }
            out->Add('\n');
        }
    }
}

// --- Store files ---

const RootConfig& Config(bool machine) {
    return s_rootConfig[machine ? 1 : 0];
}

// Gives the native folder of a root: the one set by OsRegSetRootFolder, else /etc/ and the program
// name for the machine, or that name below the user's configuration folder.
bool RootFolder(bool machine, char* dst, size_t dstBytes) {
    const RootConfig& config = Config(machine);
    if (config.overridden) {
        std::snprintf(dst, dstBytes, "%s", config.folder);
        return true;
    }
    char name[64];
    OsStrWideToAnsi(name, ProgramGetName(), sizeof(name));
    if (machine) {
        int len = std::snprintf(dst, dstBytes, "/etc/%s", name);
        // snprintf returns the length it would have needed, so a value at or above the buffer size
        // means a cut path, which would name another folder.
        return len > 0 && size_t(len) < dstBytes;
    }
    char base[NATIVE_PATH_BYTES];
    if (!OsXdgDirNative(XDG_DIR_CONFIG, base, sizeof(base)))
        return false;
    int len = std::snprintf(dst, dstBytes, "%s/%s", base, name);
    return len > 0 && size_t(len) < dstBytes;
}

bool RootWritable(bool machine) {
    const RootConfig& config = Config(machine);
    if (config.overridden)
        return config.writable;
    // By default the user root is always open to changes and the machine root only to effective
    // user 0. A set folder carries its own flag instead.
    return !machine || geteuid() == 0;
}

// The suffix selects the store itself, its temporary copy, the lock or the set-aside damaged file.
// All lie in one folder, so a rename between them stays within it.
bool StorePath(bool machine, const char* suffix, char* dst, size_t dstBytes) {
    char folder[NATIVE_PATH_BYTES];
    if (!RootFolder(machine, folder, sizeof(folder)))
        return false;
    int len = std::snprintf(dst, dstBytes, "%s/%s%s", folder, STORE_NAME, suffix);
    return len > 0 && size_t(len) < dstBytes;
}

// Reads the root's store; a missing file is an empty store. *corrupt is set
// when the file exists but is not a store.
bool LoadStore(bool machine, OsRegStore* store, bool* corrupt) {
    *corrupt = false;
    store->keys.SetCount(0);
    char path[NATIVE_PATH_BYTES];
    if (!StorePath(machine, "", path, sizeof(path)))
        return false;
    // Non-blocking: a FIFO in the store's place must not hold start-up until
    // a writer comes; anything but a regular file is refused below.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > MAX_STORE_BYTES) {
        close(fd);
        LogMsg(LOG_ERROR, "Registry: \"%s\" is not a store file", path);
        *corrupt = true;
        // True with *corrupt set: readers see an empty store, and ChangeStore knows to move the
        // file aside before saving.
        return true;
    }
    TArray<uint8_t> data;
    data.SetCount(unsigned(st.st_size));
    size_t done = 0;
    while (done < data.Count()) {
        ssize_t got = read(fd, data.Ptr() + done, data.Count() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // The file may have become shorter since fstat; only the bytes really read are parsed.
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(fd);
    if (!ParseStore(store, data.Ptr(), done)) {
        // Throttled because every read of a value loads the file again and would repeat the
        // message.
        LogMsgThrottled(LOG_ERROR, __FILE__, __LINE__,
                        "Registry: \"%s\" is damaged; it reads as empty", path);
        store->keys.SetCount(0);
        *corrupt = true;
    }
    return true;
}

// Reads the root's store for a reader: a damaged store reads as empty.
bool ReadStore(bool machine, OsRegStore* store) {
    // Takes no lock: SaveStore puts a finished file in place by rename, so a reader gets either
    // the old store or the new one.
    bool corrupt = false;
    return LoadStore(machine, store, &corrupt);
}

bool RegWriteAll(int fd, const char* data, size_t bytes) {
    uint64_t fault = s_saveFault.load(std::memory_order_relaxed);
    // With a fault of 10 and a text of 100 bytes, 10 bytes are written and the call returns false.
    size_t limit = fault < bytes ? size_t(fault) : bytes;
    size_t done = 0;
    while (done < limit) {
        ssize_t put = write(fd, data + done, limit - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return limit == bytes;
}

// Writes the whole store to a temporary file, forces it to disk and only then renames it over the
// old one, so an interrupted save leaves the previous store intact. The temporary name is fixed,
// so the caller must hold the root's lock.
bool SaveStore(bool machine, const OsRegStore& store) {
    char path[NATIVE_PATH_BYTES], temp[NATIVE_PATH_BYTES], folder[NATIVE_PATH_BYTES];
    if (!StorePath(machine, "", path, sizeof(path)) ||
        !StorePath(machine, ".tmp", temp, sizeof(temp)) ||
        !RootFolder(machine, folder, sizeof(folder)))
        return false;
    TArray<char> text;
    FormatStore(store, &text);
    mode_t mode = machine ? 0644 : 0600;
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "Registry: cannot write \"%s\" (errno %d)", temp, errno);
        return false;
    }
    bool ok =
        fchmod(fd, mode) == 0 && RegWriteAll(fd, text.Ptr(), text.Count()) && fdatasync(fd) == 0;
    // close can be the first call to report a failed write, so its result counts as well.
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        // A fault that stands for a crash leaves the temporary file, as a
        // crash would; the next save replaces it.
        if (s_saveFault.load(std::memory_order_relaxed) == ~uint64_t(0))
            unlink(temp);
        LogMsg(LOG_ERROR, "Registry: saving \"%s\" failed", path);
        return false;
    }
    if (rename(temp, path) != 0) {
        LogMsg(LOG_ERROR, "Registry: rename to \"%s\" failed (errno %d)", path, errno);
        unlink(temp);
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. Failure is ignored, since
    // the new store is already in place.
    int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// Runs change on the root's store under the root's lock and saves the
// result when change reports a change. False when the root cannot be
// changed or the save failed.
template <class F>
bool ChangeStore(bool machine, F change) {
    if (!RootWritable(machine))
        return false;
    char folder[NATIVE_PATH_BYTES], lockPath[NATIVE_PATH_BYTES];
    if (!RootFolder(machine, folder, sizeof(folder)) ||
        !StorePath(machine, ".lock", lockPath, sizeof(lockPath)))
        return false;
    // Creates only the last level; the folder above it must exist.
    if (mkdir(folder, machine ? 0755 : 0700) != 0 && errno != EEXIST)
        return false;
    int lockFd =
        open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, machine ? 0644 : 0600);
    if (lockFd < 0)
        return false;
    // The lock is on a file of its own because the store file is replaced at each save: a lock on
    // it would stay with the old file and not hold back the next writer.
    while (flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(lockFd);
            return false;
        }
    }
    OsRegStore store;
    bool corrupt = false;
    // Loaded only once the lock is held, so that changes saved by another process meanwhile are
    // not overwritten.
    bool ok = LoadStore(machine, &store, &corrupt);
    // When change returns false nothing is saved, yet the result stays true: no change is not a
    // failure.
    if (ok && change(&store)) {
        if (corrupt) {
            char path[NATIVE_PATH_BYTES], bad[NATIVE_PATH_BYTES];
            if (StorePath(machine, "", path, sizeof(path)) &&
                StorePath(machine, ".bad", bad, sizeof(bad))) {
                LogMsg(LOG_ERROR, "Registry: keeping the damaged store as \"%s\"", bad);
                // Keeps the unreadable contents before the new store takes their place. An earlier
                // .bad file is replaced.
                rename(path, bad);
            }
        }
        ok = SaveStore(machine, store);
    }
    // Closing the descriptor releases the lock. The lock file stays, so that later writers all
    // lock the same file.
    close(lockFd);
    return ok;
}

bool IsRoot(OsRegKey key) {
    return key == &s_machineRoot || key == &s_userRoot;
}

// The normalised full path of name below key; false when too long.
bool SubPath(OsRegKey key, const char16_t* name, TArray<char16_t>* path) {
    SetText(path, Text(key->path), StrLen(Text(key->path)));
    return AppendPath(path, name);
}

bool WantsWrite(uint32_t access) {
    return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

// Takes over the contents of path. The object is built in memory from MEM_ALLOC, so it must be
// released through OsRegClose and not with delete.
OsRegKey NewKey(bool machine, bool writable, TArray<char16_t>* path) {
    auto* key = new (MEM_ALLOC(sizeof(OsRegKeyObj), 0)) OsRegKeyObj{machine, writable, {}};
    key->path = std::move(*path);
    return key;
}

bool CanChange(OsRegKey key) {
    // The handle must have been opened for writing and the root must still allow changes, as its
    // setting may differ from when the key was opened.
    return key && key->writable && RootWritable(key->machine);
}

// Reads one value of the key into a copy; false when absent.
bool ReadValue(OsRegKey key, const char16_t* name, RegValue* out) {
    OsRegStore store;
    if (!ReadStore(key->machine, &store))
        return false;
    // A root has no record of its own, so a value looked up directly below one is never found.
    int k = FindKey(store, Text(key->path));
    if (k < 0)
        return false;
    int v = FindValue(store.keys[unsigned(k)], name);
    if (v < 0)
        return false;
    *out = std::move(store.keys[unsigned(k)].values[unsigned(v)]);
    return true;
}

// Failures are not reported to the caller. A change runs at most once per call, which is why the
// lambda may move the data out of value.
void WriteValue(OsRegKey key, const char16_t* name, RegValue&& value) {
    if (!CanChange(key))
        return;
    SetText(&value.name, name, StrLen(name));
    ChangeStore(key->machine, [&](OsRegStore* store) {
        int k = FindKey(*store, Text(key->path));
        if (k < 0)
            return false;  // the key was deleted meanwhile
        RegKeyRec& rec = store->keys[unsigned(k)];
        int v = FindValue(rec, name);
        if (v >= 0) {
            // An existing value keeps the spelling of its name. All four fields are replaced, so
            // nothing of the old type remains.
            rec.values[unsigned(v)].type = value.type;
            rec.values[unsigned(v)].number = value.number;
            rec.values[unsigned(v)].text = std::move(value.text);
            rec.values[unsigned(v)].bytes = std::move(value.bytes);
        } else {
            *rec.values.AddCount(1) = std::move(value);
        }
        return true;
    });
}

}  // namespace

OsRegKey OsRegRootMachine() {
    return &s_machineRoot;
}

OsRegKey OsRegRootUser() {
    return &s_userRoot;
}

// Returns null when the key is absent, the path is too long or write access is asked of a root
// that cannot be changed. The caller releases the result with OsRegClose.
OsRegKey OsRegOpenKey(OsRegKey key, const char16_t* keyName, uint32_t access) {
    ASSERT_TEXT(key, "key");
    ASSERT_TEXT(keyName, "keyName");
    TArray<char16_t> path;
    if (!SubPath(key, keyName, &path))
        return nullptr;
    bool writable = WantsWrite(access);
    if (writable && !RootWritable(key->machine))
        return nullptr;
    // An empty path is the root itself, which exists without a record.
    if (path[0]) {
        OsRegStore store;
        if (!ReadStore(key->machine, &store) || FindKey(store, path.Ptr()) < 0)
            return nullptr;
    }
    return NewKey(key->machine, writable, &path);
}

OsRegKey OsRegCreateKey(OsRegKey key, const char16_t* keyName, uint32_t access) {
    ASSERT_TEXT(key, "key");
    ASSERT_TEXT(keyName, "keyName");
    TArray<char16_t> path;
    if (!SubPath(key, keyName, &path))
        return nullptr;
    if (path[0]) {
        OsRegStore current;
        // Looked up first without the lock, so an existing key opens for reading even when the
        // root cannot be changed.
        bool exists = ReadStore(key->machine, &current) && FindKey(current, path.Ptr()) >= 0;
        if (!exists) {
            bool made = ChangeStore(key->machine, [&](OsRegStore* store) {
                // Checked again under the lock, because another process may have created the key
                // since. Returning false only skips the save; ChangeStore still reports success.
                if (FindKey(*store, path.Ptr()) >= 0)
                    return false;
                EnsureKey(store, path.Ptr());
                return true;
            });
            if (!made)
                return nullptr;
        }
    }
    bool writable = WantsWrite(access) && RootWritable(key->machine);
    if (WantsWrite(access) && !writable)
        return nullptr;
    return NewKey(key->machine, writable, &path);
}

void OsRegClose(OsRegKey key) {
    if (!key || IsRoot(key))
        return;
    // Matches NewKey: the destructor frees the path, then the memory is returned.
    key->~OsRegKeyObj();
    MemFree(key);
}

void OsRegDeleteKey(OsRegKey key, const char16_t* keyName) {
    ASSERT_TEXT(keyName, "keyName");
    if (!key || !RootWritable(key->machine) || (!IsRoot(key) && !key->writable))
        return;
    TArray<char16_t> path;
    if (!SubPath(key, keyName, &path) || !path[0])
        return;
    ChangeStore(key->machine, [&](OsRegStore* store) {
        int k = FindKey(*store, path.Ptr());
        if (k < 0)
            return false;
        for (const RegKeyRec& rec : store->keys) {
            // A key with children is kept, since deleting it would leave them without a parent.
            if (IsBelow(Text(rec.path), path.Ptr()))
                return false;
        }
        // The count now differs from the index size, which makes the next FindKey rebuild the
        // shifted positions.
        store->keys.Delete(unsigned(k));
        return true;
    });
}

void OsRegDeleteValue(OsRegKey key, const char16_t* valueName) {
    ASSERT_TEXT(valueName, "value");
    if (!CanChange(key))
        return;
    ChangeStore(key->machine, [&](OsRegStore* store) {
        int k = FindKey(*store, Text(key->path));
        if (k < 0)
            return false;
        int v = FindValue(store->keys[unsigned(k)], valueName);
        if (v < 0)
            return false;
        store->keys[unsigned(k)].values.Delete(unsigned(v));
        return true;
    });
}

void OsRegReadString(OsRegKey key, const char16_t* valueName, unsigned chars, char16_t* dest) {
    ASSERT_TEXT(valueName, "value");
    ASSERT_TEXT(chars, "chars");
    ASSERT_TEXT(dest, "string");
    // Set first, so that an absent value, one of another type and one that does not fit all read
    // as an empty text.
    dest[0] = 0;
    RegValue value;
    if (!key || !ReadValue(key, valueName, &value) || value.type != REG_SZ)
        return;
    const char16_t* text = Text(value.text);
    // chars includes the terminator: a text of 9 units needs room for 10.
    if (StrLen(text) >= chars)
        return;  // does not fit: reads as absent
    StrCopy(dest, text, chars);
}

bool OsRegReadDword(OsRegKey key, const char16_t* valueName, uint32_t* result) {
    ASSERT_TEXT(valueName, "value");
    ASSERT_TEXT(result, "result");
    // A null key leaves *result untouched, whereas an absent value or one of another type sets it
    // to 0.
    if (!key)
        return false;
    RegValue value;
    if (!ReadValue(key, valueName, &value) || value.type != REG_DWORD) {
        *result = 0;
        return false;
    }
    *result = value.number;
    return true;
}

void OsRegWriteString(OsRegKey key, const char16_t* valueName, const char16_t* text) {
    ASSERT_TEXT(valueName, "value");
    ASSERT_TEXT(text, "string");
    unsigned len = StrLen(text);
    // Too long a text or name is dropped without a message.
    if (len > MAX_TEXT_CHARS || StrLen(valueName) > MAX_NAME_CHARS)
        return;
    RegValue value;
    value.type = REG_SZ;
    SetText(&value.text, text, len);
    WriteValue(key, valueName, std::move(value));
}

void OsRegWriteDword(OsRegKey key, const char16_t* valueName, uint32_t number) {
    ASSERT_TEXT(valueName, "value");
    if (StrLen(valueName) > MAX_NAME_CHARS)
        return;
    RegValue value;
    value.type = REG_DWORD;
    value.number = number;
    WriteValue(key, valueName, std::move(value));
}

void OsRegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest,
                            unsigned chars) {
    ASSERT_TEXT(programName, "programName");
    ASSERT_TEXT(valueName, "valueName");
    ASSERT_TEXT(dest, "dest");
    ASSERT_TEXT(chars, "chars");
    char16_t keyName[MAX_PATH];
    PathCombine(keyName, u"Software", programName, MAX_PATH);
    OsRegKey key = OsRegOpenKey(HKEY_LOCAL_MACHINE, keyName, KEY_READ);
    // The user root is tried only when the machine root lacks the key. A machine key that exists
    // without the value still wins, and dest is then empty.
    if (!key)
        key = OsRegOpenKey(HKEY_CURRENT_USER, keyName, KEY_READ);
    if (!key) {
        dest[0] = 0;
        return;
    }
    OsRegReadString(key, valueName, chars, dest);
    OsRegClose(key);
}

// Gives the direct subkeys as terminated names one after another: A and B fill four units. An
// empty array with true means that there are none.
bool OsRegEnumKeys(OsRegKey key, TArray<char16_t>* names) {
    names->SetCount(0);
    if (!key)
        return false;
    OsRegStore store;
    if (!ReadStore(key->machine, &store))
        return false;
    const char16_t* path = Text(key->path);
    if (path[0] && FindKey(store, path) < 0)
        return false;
    // Passes over the path and its separator: for Software it is 9, which leaves X of Software\X.
    // Software\X\Y leaves X\Y, whose backslash shows a deeper level.
    unsigned skip = path[0] ? StrLen(path) + 1 : 0;
    for (const RegKeyRec& rec : store.keys) {
        const char16_t* child = Text(rec.path);
        if (IsBelow(child, path) && !StrChr(child + skip, u'\\'))
            names->Append(child + skip, StrLen(child + skip) + 1);
    }
    return true;
}

// Uses the same layout of terminated names. A root gives false, as it has no record.
bool OsRegEnumValues(OsRegKey key, TArray<char16_t>* names) {
    names->SetCount(0);
    if (!key)
        return false;
    OsRegStore store;
    if (!ReadStore(key->machine, &store))
        return false;
    int k = FindKey(store, Text(key->path));
    if (k < 0)
        return false;
    for (const RegValue& value : store.keys[unsigned(k)].values)
        names->Append(Text(value.name), StrLen(Text(value.name)) + 1);
    return true;
}

OsRegStore* OsRegStoreCreate() {
    return new (MEM_ALLOC(sizeof(OsRegStore), 0)) OsRegStore();
}

void OsRegStoreFree(OsRegStore* store) {
    if (!store)
        return;
    store->~OsRegStore();
    MemFree(store);
}

bool OsRegStoreParse(OsRegStore* store, const uint8_t* data, size_t bytes) {
    if (ParseStore(store, data, bytes))
        return true;
    // Drops the keys read before the bad line, so that a failed parse leaves an empty store.
    store->keys.SetCount(0);
    return false;
}

void OsRegStoreFormat(const OsRegStore* store, TArray<char>* text) {
    FormatStore(*store, text);
}

// A null folder restores the default place. The setting is read at each access without a lock, so
// it must not change while other threads use the registry; handles already open follow it.
void OsRegSetRootFolder(bool machine, const char* nativeFolder, bool writable) {
    RootConfig& config = s_rootConfig[machine ? 1 : 0];
    config.overridden = nativeFolder != nullptr;
    config.writable = writable;
    config.folder[0] = 0;
    if (nativeFolder)
        std::snprintf(config.folder, sizeof(config.folder), "%s", nativeFolder);
}

uint64_t OsRegStoreLookupSteps() {
    return s_lookupSteps.load();
}

// The fault stays in force for later saves until all bits set is stored again.
void OsRegSetSaveFault(uint64_t bytes) {
    s_saveFault.store(bytes, std::memory_order_relaxed);
}
