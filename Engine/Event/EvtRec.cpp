// Event records, record files and the playback source (see EvtRec.h).
#include "Engine/Event/EvtRec.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtQueue.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <cstdio>
#include <cstring>

// Turns live events into a compact byte stream and back again. CEvtRec collects records in a chain
// of blocks, with pointers replaced by stable ids and secret input masked, then hands them to a
// sink or writes them as one new file. Going back, EvtRecParse splits the bytes into records for
// both the file check and the queue writer, so the two agree on what a record is. CEvtFile needs
// Open, then Attach, then repeated calls of Read, each of which pushes records from where the last
// one stopped.
struct EvtRecBlock {
    EvtRecBlock* next;
    uint32_t used;
    uint32_t capacity;
    // The data follows the struct in the same allocation, so a block must be allocated with
    // sizeof(EvtRecBlock) + capacity bytes.
    uint8_t* Data() {
        return reinterpret_cast<uint8_t*>(this + 1);
    }
};

namespace {

constexpr uint32_t REC_BLOCK_BYTES = 8192;

// Assembled byte by byte, so p needs no alignment and the stored order is little-endian on every
// host: the bytes 10 27 00 00 read as 0x2710, 10000.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Events whose payload is what the player typed.
bool IsKeystroke(uint32_t id) {
    switch (id) {
        case EVENT_CHAR:
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP:
        case EVENT_IME_CHAR:
        case EVENT_IME_COMPOSITION:
        case EVENT_IME_CANDIDATE_CHANGE:
        case EVENT_IME_CANDIDATE_OPEN:
        case EVENT_TEXT_INPUT:
            return true;
        default:
            return false;
    }
}

// Whether a key types a character (its key record tells what was typed);
// editing, moving, function and modifier keys do not.
bool EvtRecIsTypingKey(uint32_t key) {
    switch (key) {
        case OS_KEY_QUOTE:
        case OS_KEY_BACKSLASH:
        case OS_KEY_COMMA:
        case OS_KEY_MINUS:
        case OS_KEY_EQUALS:
        case OS_KEY_LEFT_BRACKET:
        case OS_KEY_PERIOD:
        case OS_KEY_RIGHT_BRACKET:
        case OS_KEY_SEMICOLON:
        case OS_KEY_SLASH:
        case OS_KEY_GRAVE:
        case OS_KEY_SPACE:
            return true;
        default:
            break;
    }
    // The upper bound is exclusive: ten digit keys here, 26 letters below.
    if (key >= OS_KEY_0 && key < OS_KEY_0 + 10)
        return true;
    if (key >= OS_KEY_A && key < OS_KEY_A + 26)
        return true;
    if (key >= OS_KEY_PAD_PLUS && key <= OS_KEY_PAD_MINUS)
        return key != OS_KEY_PAD_ENTER;
    // Codes above the keypad count as typing unless they are named here, so a key added there is
    // masked by default. A new modifier in that range has to be excluded by hand.
    return key > OS_KEY_PAD_MINUS && key != OS_KEY_RIGHT_ALT && key != OS_KEY_RIGHT_CTRL;
}

// Asked once for each keystroke event as it is recorded; while it is null, no keystroke is masked.
EventSecretInputProc s_evtRecSecretInput = nullptr;

// The least payload of variable-size events whose header says how much
// follows; 0 when anything goes.
uint32_t VariableHeaderBytes(uint32_t id) {
    switch (id) {
        case EVENT_CREATE:
            return sizeof(EventCreateHdr);
        case EVENT_POST:
            return EVT_REC_POST_HDR_BYTES;
        case EVENT_TEXT_INPUT:
            return 4;
        case EVENT_IME_CANDIDATE_CHANGE:
        case EVENT_IME_CANDIDATE_OPEN:
            return 32;
        case EVENT_IME_PRIVATE:
            return 16;
        case EVENT_IME_COMPOSITION:
            return sizeof(ImeCompositionHeader);
        default:
            // Fixed-size events end up here too; their size comes from EventPayloadSize instead.
            return 0;
    }
}

// Whether a complete record's payload is consistent with its id.
bool PayloadValid(uint32_t id, uint32_t bytes, const uint8_t* payload) {
    // This goes first because the checks below read words inside the header and subtract its size
    // from bytes, which would wrap for a shorter payload.
    if (bytes < VariableHeaderBytes(id))
        return false;
    if (id == EVENT_CREATE)
        return ReadU32(payload + 12) == bytes - sizeof(EventCreateHdr);
    // The stored data length must match the record's own length exactly, so the replay can trust
    // hdr.bytes as the size of the piece it passes on.
    if (id == EVENT_POST)
        return ReadU32(payload + 8) == bytes - EVT_REC_POST_HDR_BYTES &&
               bytes - EVT_REC_POST_HDR_BYTES <= EVENT_POST_MAX_DATA;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record buffer

CEvtRec::~CEvtRec() {
    Clear();
}

// Leaves m_headerFlushed alone: FlushTo ends with this call, and a later flush must continue the
// same stream without a second header.
void CEvtRec::Clear() {
    while (m_head) {
        EvtRecBlock* next = m_head->next;
        MemFree(m_head);
        m_head = next;
    }
    m_tail = nullptr;
    m_bytes = 0;
}

// Returns room for one whole record, which the caller must fill completely since the bytes count
// as used at once. Blocks never move, so the pointer holds until Clear.
uint8_t* CEvtRec::Reserve(uint32_t bytes) {
    // A record never spans two blocks. With 8000 of 8192 bytes used, a record of 300 does not fit
    // the 192 left and opens a new block; the gap never reaches the output, as only the used bytes
    // are copied.
    if (!m_tail || m_tail->capacity - m_tail->used < bytes) {
        // An oversized record gets a block of its own size rounded up to 1 KB: 9000 bytes give a
        // capacity of 9216.
        uint32_t capacity = bytes <= REC_BLOCK_BYTES ? REC_BLOCK_BYTES : (bytes + 1023) & ~1023u;
        auto* block = static_cast<EvtRecBlock*>(MEM_ALLOC(sizeof(EvtRecBlock) + capacity, 0));
        *block = EvtRecBlock{nullptr, 0, capacity};
        if (m_tail)
            m_tail->next = block;
        else
            m_head = block;
        m_tail = block;
    }
    uint8_t* out = m_tail->Data() + m_tail->used;
    m_tail->used += bytes;
    m_bytes += bytes;
    return out;
}

// Writes one record: a byte with the id and the source flag, a little-endian u16 length for
// variable-size events only, then the payload. A variable payload of 300 bytes takes 303, starting
// with the id byte, 0x2c and 0x01. Fixed-size events store no length because EvtRecParse takes it
// from the same EventPayloadSize table, so a changed size there changes the format.
void CEvtRec::Append(uint32_t id, uint32_t bytes, const void* data, bool source) {
    ASSERT_TEXT(id < EVENT_IDS, "id < arrsize(s_sizeof)");
    int32_t size = EventPayloadSize(id);
    ASSERT_TEXT(size == EVENT_SIZE_VARIABLE || uint32_t(size) == bytes,
                "s_sizeof[id] == (unsigned)-1 || s_sizeof[id] == bytes");
    ASSERT_TEXT(bytes <= 0xffff, "bytes fit the record's u16 size");
    bool variable = size == EVENT_SIZE_VARIABLE;
    uint8_t* out = Reserve(1 + (variable ? 2 : 0) + bytes);
    *out++ = uint8_t(id | (source ? EVT_REC_SOURCE : 0));
    if (variable) {
        *out++ = uint8_t(bytes);
        *out++ = uint8_t(bytes >> 8);
    }
    if (bytes)
        std::memcpy(out, data, bytes);
}

// Takes the payload as it is live in the queue and makes it fit to record. Posts and secret
// keystrokes are rewritten; everything else goes to Append unchanged.
void CEvtRec::AppendEvent(uint32_t id, uint32_t bytes, const void* payload, bool source) {
    if (id == EVENT_POST) {
        EventPostHdr hdr;
        // Copied out because the payload is a plain byte pointer. It must hold at least a whole
        // EventPostHdr, or the unsigned subtraction for dataBytes would wrap.
        std::memcpy(&hdr, payload, sizeof(hdr));
        uint32_t flags = 0;
        // A handler pointer means nothing in another run, so the record holds the target's id; 0
        // stands for no target. EvtRecWriteRecords turns the id back into a handler.
        uint32_t target = hdr.target ? EventPostTargetId(hdr.target, &flags) : 0;
        if (hdr.target && !target)
            LOG_THROTTLED(LOG_ERROR,
                          "A post to a target without a stable id is recorded without its target");
        uint32_t dataBytes = bytes - uint32_t(sizeof(hdr));
        uint8_t* out = Reserve(3 + EVT_REC_POST_HDR_BYTES + dataBytes);
        uint32_t recordBytes = EVT_REC_POST_HDR_BYTES + dataBytes;
        *out++ = uint8_t(EVENT_POST | (source ? EVT_REC_SOURCE : 0));
        *out++ = uint8_t(recordBytes);
        *out++ = uint8_t(recordBytes >> 8);
        WriteU32(out, hdr.code);
        WriteU32(out + 4, target);
        WriteU32(out + 8, dataBytes);
        out += EVT_REC_POST_HDR_BYTES;
        // Data for a secret target becomes zeros of the same length, so the length words still
        // agree and PayloadValid accepts the record.
        if (flags & EVENT_POST_TARGET_SECRET)
            std::memset(out, 0, dataBytes);
        else if (dataBytes)
            std::memcpy(out, static_cast<const uint8_t*>(payload) + sizeof(hdr), dataBytes);
        return;
    }
    // The order matters: the callback is asked only for events that carry typed input.
    if (IsKeystroke(id) && s_evtRecSecretInput && s_evtRecSecretInput()) {
        // Secret input: as many characters, none of them the typed ones.
        TArray<uint8_t> masked;
        // The copy starts as all zeros and the branches below restore only what may be kept, so an
        // event without a branch, such as a candidate list, is recorded as zeros throughout.
        masked.SetCount(bytes);
        if (bytes)
            std::memset(masked.Ptr(), 0, bytes);
        if (id == EVENT_CHAR || id == EVENT_IME_CHAR || id == EVENT_KEY_DOWN ||
            id == EVENT_KEY_UP) {
            EventKeyPayload key{};
            // The copy is bounded by both sizes, and fields the payload does not reach stay zero.
            std::memcpy(&key, payload, bytes < sizeof(key) ? bytes : sizeof(key));
            if (id == EVENT_CHAR || id == EVENT_IME_CHAR) {
                // The repeat count survives, so the replay enters as many characters; the last
                // field is cleared.
                key = {EVENT_SECRET_PLACEHOLDER, key.repeat, 0};
            } else if (EvtRecIsTypingKey(key.code)) {
                // Maps the placeholder letter to its key: 'a' would give OS_KEY_A, 'x' OS_KEY_A +
                // 23. This needs a placeholder between 'a' and 'z'. Keys that type nothing skip
                // this and keep their record, so editing and cursor movement replay as they
                // happened.
                key = {OS_KEY_A + uint32_t(EVENT_SECRET_PLACEHOLDER - u'a'), key.repeat, 0};
            }
            std::memcpy(masked.Ptr(), &key, bytes < sizeof(key) ? bytes : sizeof(key));
        } else if (id == EVENT_TEXT_INPUT && bytes >= 4) {
            std::memcpy(masked.Ptr(), payload, 4);
            // The text's length and terminator stay.
            for (uint32_t at = 4; at + 2 <= bytes; at += 2) {
                // Units are moved with memcpy because the payload need not be aligned for
                // char16_t. Zero units pass through: two typed characters and a terminator become
                // two placeholders and a terminator.
                char16_t unit;
                std::memcpy(&unit, static_cast<const uint8_t*>(payload) + at, sizeof(unit));
                if (unit)
                    unit = EVENT_SECRET_PLACEHOLDER;
                std::memcpy(masked.Ptr() + at, &unit, sizeof(unit));
            }
        } else if (id == EVENT_IME_COMPOSITION) {
            // Only the composition header is kept; the text behind it stays zero at its original
            // length.
            std::memcpy(masked.Ptr(), payload,
                        VariableHeaderBytes(id) < bytes ? VariableHeaderBytes(id) : bytes);
        }
        Append(id, bytes, masked.Ptr(), source);
        return;
    }
    Append(id, bytes, payload, source);
}

void EventSetSecretInputProc(EventSecretInputProc proc) {
    s_evtRecSecretInput = proc;
}

EventSecretInputProc EventGetSecretInputProc() {
    return s_evtRecSecretInput;
}

// The caller provides EVT_REC_HEADER_BYTES + m_bytes bytes at out. The records stay in the buffer.
void CEvtRec::CopyTo(uint8_t* out) const {
    WriteU32(out, EVT_REC_MAGIC);
    WriteU32(out + 4, BuildGetId());
    WriteU32(out + 8, EVT_REC_FLAGS);
    out += EVT_REC_HEADER_BYTES;
    for (EvtRecBlock* block = m_head; block; block = block->next) {
        std::memcpy(out, block->Data(), block->used);
        out += block->used;
    }
}

// Streams what has gathered since the last flush and empties the buffer. The file header goes out
// once, ahead of the first records, so the flushes joined together form one record file.
void CEvtRec::FlushTo(IEventRecordSink* sink) {
    ASSERT_TEXT(sink, "stream");
    if (!m_headerFlushed) {
        uint8_t header[EVT_REC_HEADER_BYTES];
        WriteU32(header, EVT_REC_MAGIC);
        WriteU32(header + 4, BuildGetId());
        WriteU32(header + 8, EVT_REC_FLAGS);
        sink->Write(header, sizeof(header));
        m_headerFlushed = true;
    }
    for (EvtRecBlock* block = m_head; block; block = block->next)
        if (block->used)
            sink->Write(block->Data(), block->used);
    Clear();
}

bool CEvtRec::WriteFile(const char16_t* path) const {
    ASSERT_TEXT(path, "filename");
    TArray<uint8_t> image;
    // The whole file is built in memory first, so it is created and written with a single call.
    image.SetCount(unsigned(EVT_REC_HEADER_BYTES + m_bytes));
    CopyTo(image.Ptr());
    // Created new: a record never replaces a file, follows a link or writes
    // into a device or a FIFO that took the name meanwhile.
    if (OsFileWriteNew(path, image.Ptr(), image.Count(), true))
        return true;
    // Read at once, before the path and logging calls below can replace it, and set again at the
    // end so the caller sees the cause of the failed write.
    const uint32_t error = OsGetLastError();
    char native[MAX_PATH * 3];
    char16_t cause[256];
    // If the path has no native form, the log still names it through a plain UTF-8 conversion.
    if (!OsPathToNative(path, native, sizeof(native)))
        StrToUtf8(native, path, sizeof(native));
    OsFormatErrorText(error, 256, cause);
    LogMsg(LOG_ERROR, u"The event record file '%S' could not be written: %s", native, cause);
    OsSetLastError(error);
    return false;
}

// Tells early, with a reason for the user, whether a record could be created at path. It creates
// nothing, so the answer can be outdated by the time WriteFile runs. The text in why is set only
// when the result is false.
bool EvtRecCheckNewPath(const char16_t* path, char* why, unsigned whyBytes) {
    ASSERT_TEXT(path && why && whyBytes, "path && why");
    char native[MAX_PATH * 3];
    if (!OsPathToNative(path, native, sizeof(native))) {
        StrToUtf8(native, path, sizeof(native));
        snprintf(why, whyBytes, "'%s' is not a usable path", native);
        return false;
    }
    uint32_t attributes = OsGetFileAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // The link test comes first because a link to a folder can carry both attributes.
        const char* what = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "a symbolic link"
                           : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? "a folder"
                           : (attributes & FILE_ATTRIBUTE_SYSTEM)      ? "a special file"
                                                                       : "a file";
        snprintf(why, whyBytes, "'%s' is %s that exists; name a new file", native, what);
        return false;
    }
    char16_t folder[MAX_PATH];
    PathGetDir(folder, path, MAX_PATH);
    // A bare file name has no folder part and lands in the current directory, which is taken to
    // exist.
    uint32_t folderAttributes = folder[0] ? OsGetFileAttributes(folder) : FILE_ATTRIBUTE_DIRECTORY;
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        snprintf(why, whyBytes, "the folder of '%s' does not exist", native);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reading records

EEvtRecParse EvtRecParse(const uint8_t** cursor, const uint8_t* end, uint32_t* id, uint32_t* bytes,
                         bool* source, const uint8_t** payload) {
    // Reads the record at *cursor. The cursor and the outputs change only on EVT_REC_RECORD, so
    // after EVT_REC_INCOMPLETE the caller can try again from the same place with more data. The
    // payload returned points into the caller's buffer.
    ASSERT_TEXT(cursor && *cursor, "ptr");
    ASSERT_TEXT(end, "term");
    ASSERT_TEXT(id, "id");
    ASSERT_TEXT(bytes, "bytes");
    const uint8_t* p = *cursor;
    if (p >= end)
        return EVT_REC_END;
    uint32_t recordId = *p & ~uint32_t(EVT_REC_SOURCE);
    // The id is checked before it is used to look up a payload size.
    if (recordId >= EVENT_IDS)
        return EVT_REC_INVALID;
    ++p;
    int32_t size = EventPayloadSize(recordId);
    uint32_t n;
    if (size == EVENT_SIZE_VARIABLE) {
        if (end - p < 2)
            return EVT_REC_INCOMPLETE;
        n = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
    } else {
        n = uint32_t(size);
    }
    // Compares the bytes left rather than forming p + n, which could point beyond the buffer.
    if (size_t(end - p) < n)
        return EVT_REC_INCOMPLETE;
    if (!PayloadValid(recordId, n, p))
        return EVT_REC_INVALID;
    *id = recordId;
    *bytes = n;
    // *cursor still points at the id byte here, which is why it is advanced last.
    if (source)
        *source = (**cursor & EVT_REC_SOURCE) != 0;
    if (payload)
        *payload = p;
    *cursor = p + n;
    return EVT_REC_RECORD;
}

// Walks every record before a replay starts, so a bad file is refused as a whole rather than
// failing halfway. On false, error holds the reason.
bool EvtRecCheckFile(const uint8_t* data, size_t size, char* error, unsigned errorBytes) {
    if (size < EVT_REC_HEADER_BYTES || ReadU32(data) != EVT_REC_MAGIC) {
        std::snprintf(error, errorBytes, "not an event record file");
        return false;
    }
    uint32_t build = ReadU32(data + 4);
    // Records carry no layout version of their own, and payload sizes come from the running
    // program, so the build must match exactly.
    if (build != BuildGetId()) {
        std::snprintf(error, errorBytes, "written by build %u, this is build %u", build,
                      BuildGetId());
        return false;
    }
    if (ReadU32(data + 8) & ~EVT_REC_FLAGS) {
        std::snprintf(error, errorBytes, "unknown flags 0x%x", ReadU32(data + 8));
        return false;
    }
    const uint8_t* cursor = data + EVT_REC_HEADER_BYTES;
    const uint8_t* end = data + size;
    bool first = true;
    bool quit = false;
    for (;;) {
        uint32_t id, bytes;
        // Taken before parsing moves the cursor, so messages name the start of the offending
        // record.
        size_t at = size_t(cursor - data);
        switch (EvtRecParse(&cursor, end, &id, &bytes, nullptr, nullptr)) {
            case EVT_REC_END:
                return true;
            case EVT_REC_INCOMPLETE:
                std::snprintf(error, errorBytes, "cut off at byte %zu", at);
                return false;
            case EVT_REC_INVALID:
                std::snprintf(error, errorBytes, "invalid record at byte %zu", at);
                return false;
            case EVT_REC_RECORD: {
                // A context takes nothing after its quit, so no recording
                // holds a record there, and a replaying queue would refuse it.
                if (quit) {
                    std::snprintf(error, errorBytes, "a record after the quit at byte %zu", at);
                    return false;
                }
                quit = id == EVENT_QUIT;
                // A live tick's elapsed time never exceeds EVENT_NO_TIMER_MS
                // (the tick clamps it); anything else came from elsewhere,
                // and read as signed it would run the clocks backwards.
                if (id == EVENT_TIME || id == EVENT_FRAME) {
                    // The cursor is already past the record, so stepping back by its payload size
                    // finds the elapsed time in the first word.
                    uint32_t elapsed = ReadU32(cursor - bytes);
                    if (elapsed > EVENT_NO_TIMER_MS) {
                        // A value with the top bit set is reported as negative: 0xfffffffb reads
                        // as -5 and prints "time runs backwards by 5 ms".
                        std::snprintf(
                            error, errorBytes, "%s record at byte %zu: %s %u ms",
                            id == EVENT_TIME ? "time" : "frame", at,
                            int32_t(elapsed) < 0 ? "time runs backwards by" : "time jumps by",
                            int32_t(elapsed) < 0 ? 0u - elapsed : elapsed);
                        return false;
                    }
                }
                // The context's clock starts with its creation.
                if (first != (id == EVENT_CREATE)) {
                    std::snprintf(
                        error, errorBytes, "%s at byte %zu",
                        first ? "does not start with the context's creation" : "a second creation",
                        at);
                    return false;
                }
                first = false;
                break;
            }
        }
    }
}

// Writes records to the queue until the data ends, a record does not parse or the queue refuses
// one; only a refusal returns false. *consumed is added to, not set, so the caller starts it at
// zero. With whole records of 9 and 20 bytes followed by 5 bytes of a cut one, it grows by 29 and
// the result is true.
bool EvtRecWriteRecords(CEvtQueue* queue, const uint8_t* data, size_t size, size_t* consumed) {
    ASSERT_TEXT(data || !size, "data");
    ASSERT_TEXT(consumed, "bytes");
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    for (;;) {
        const uint8_t* at = cursor;
        uint32_t id, bytes;
        bool source;
        const uint8_t* payload;
        if (EvtRecParse(&cursor, end, &id, &bytes, &source, &payload) != EVT_REC_RECORD)
            return true;
        bool ok;
        if (id == EVENT_POST) {
            // A target its module registers only later in the replay keeps
            // its id in the reserved word; the replay resolves it when the
            // post is processed.
            const uint32_t targetId = ReadU32(payload + 4);
            // Reverses AppendEvent: the recorded id becomes a handler pointer again, and the live
            // header takes the place of the record's.
            EventPostHdr hdr{ReadU32(payload), 0, EventPostTargetHandler(targetId),
                             ReadU32(payload + 8), 0};
            if (!hdr.target)
                hdr.reserved = targetId;
            // The queue joins the two pieces into one payload, so header and data need no buffer
            // in between.
            EvtPiece pieces[2] = {{&hdr, sizeof(hdr)},
                                  {payload + EVT_REC_POST_HDR_BYTES, hdr.bytes}};
            ok = queue->Write(EVENT_POST, pieces, 2, source);
        } else {
            EvtPiece piece{payload, bytes};
            ok = queue->Write(id, &piece, 1, source);
        }
        // The refused record is not counted, although the cursor has passed it, so a later call
        // can start with it again.
        if (!ok)
            return false;
        *consumed += size_t(cursor - at);
    }
}

// ---------------------------------------------------------------------------
// Playback source

CEvtFile::~CEvtFile() {
    MemFree(m_data);
}

// m_data is set only after the file was read and checked, so a failed Open leaves the object
// unopened.
bool CEvtFile::Open(const char16_t* path, char* error, unsigned errorBytes) {
    ASSERT_TEXT(!m_data, "!m_file");
    char name[1024];
    if (!OsPathToNative(path, name, sizeof(name)))
        std::snprintf(name, sizeof(name), "?");
    TArray<uint8_t> data;
    if (!OsFileReadAll(path, &data)) {
        std::snprintf(error, errorBytes, "Failed to open playback file '%s' (error %u)", name,
                      OsGetLastError());
        return false;
    }
    char why[160];
    if (!EvtRecCheckFile(data.Ptr(), data.Count(), why, sizeof(why))) {
        std::snprintf(error, errorBytes, "Invalid playback file '%s': %s", name, why);
        return false;
    }
    m_size = data.Count();
    // The file's bytes must outlive the local array, since Read hands them out piece by piece; the
    // destructor frees this copy.
    m_data = static_cast<uint8_t*>(MEM_ALLOC(m_size ? m_size : 1, 0));
    if (m_size)
        std::memcpy(m_data, data.Ptr(), m_size);
    m_curr = EVT_REC_HEADER_BYTES;
    return true;
}

// Comes after a successful Open and only once. The context is not owned: the destructor frees the
// data alone.
void CEvtFile::Attach(EventContext* context) {
    ASSERT_TEXT(!m_context, "!m_context");
    ASSERT_TEXT(m_data, "m_file");
    m_context = context;
}

// Pushes what the context takes from the unread rest and moves on by that much. False means that
// nothing was taken this time.
bool CEvtFile::Read(size_t) {
    ASSERT_TEXT(m_context && m_data, "m_context");
    size_t taken = 0;
    EventContextPushStream(m_context, m_data + m_curr, m_size - m_curr, &taken);
    m_curr += taken;
    ASSERT_TEXT(m_curr <= m_size, "m_curr <= m_term");
    return taken != 0;
}
