// Combining animation files into a model's skeleton.
#include "Engine/Model/MdlAnimCombine.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <algorithm>

namespace {

// --- The file layer as the default source ------------------------------------------------

struct CLayerFile {
    // File sources hand files around as void pointers, so the handle is wrapped in an allocation
    // that LayerOpen makes and LayerClose deletes.
    HFile file;
};

// An id path is looked up in the default archive by id and stream; any other path is opened by
// name and the stream is ignored. Null means that nothing was found. OpenContainer logs that, so
// this function stays silent.
void* LayerOpen(const char16_t* path, uint8_t stream) {
    HFile file = nullptr;
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        // A list may name ids where no archive is open (a model expanded
        // from disk): nothing to find then.
        if (FileArchiveHasDefault() && FileExists(nullptr, fileId, stream))
            file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    } else {
        file = FileOpen(path, FILE_OPEN_READ, nullptr);
    }
    return file ? new CLayerFile{file} : nullptr;
}

// The contents stay locked until LayerClose gets the same pointer back.
const uint8_t* LayerLock(void* file, uint32_t* bytes) {
    *bytes = 0;
    return FileLock(static_cast<CLayerFile*>(file)->file, bytes);
}

// Releases the contents, then the handle, then the wrapper. `locked` is null when the lock failed,
// and then only the file is closed.
void LayerClose(void* file, const uint8_t* locked) {
    auto* layerFile = static_cast<CLayerFile*>(file);
    if (locked)
        FileUnlock(layerFile->file, locked);
    HandleClose(HandleFrom(layerFile->file));
    delete layerFile;
}

constexpr MdlFileSource LAYER_SOURCE{LayerOpen, LayerLock, LayerClose};
// Never null, because ModelSetFileSource turns null into LAYER_SOURCE. A file is closed through
// the source that is current at that moment, so the source must not change while an OpenFile or a
// skeleton entry holds a file.
const MdlFileSource* s_source = &LAYER_SOURCE;

// An open file with its contents and container; released by Close.
struct OpenFile {
    void* file = nullptr;
    const uint8_t* contents = nullptr;
    HRiff riff = nullptr;

    // The container lies over the contents, so it is closed before they are unlocked.
    // OpenContainer can call this after any failed step because each member is tested, and the
    // reset makes a second call do nothing. There is no destructor: an OpenFile that merely goes
    // out of scope leaves its file open.
    void Close() {
        if (riff)
            RiffClose(riff);
        if (file)
            s_source->close(file, contents);
        *this = OpenFile{};
    }
};

// Opens a stream of a file and a container over its contents, logging why
// when it cannot.
bool OpenContainer(const char16_t* path, uint8_t stream, OpenFile* out) {
    *out = OpenFile{};
    // Used here only to word the log lines, and 0 for a plain path; finding the file by its id is
    // left to the source.
    uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    out->file = s_source->open(path, stream);
    if (!out->file) {
        if (fileId)
            LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", fileId);
        else
            LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file %S", path);
        return false;
    }
    uint32_t bytes = 0;
    out->contents = s_source->lock(out->file, &bytes);
    if (!out->contents) {
        LogMsg(LOG_ERROR, "MdlBloat: unable to lock file %x", fileId);
        out->Close();
        return false;
    }
    // The container is built over the locked bytes, so they must stay locked for as long as it is
    // open.
    out->riff = RiffOpenData(RIFF_CREATE_IN_PLACE, bytes, out->contents);
    if (!out->riff) {
        LogMsg(LOG_ERROR, "MdlBloat: failed to create riff");
        out->Close();
        return false;
    }
    return true;
}

// Whether two resolved names are the same file: the same id, or the same
// path ignoring case once both are in one form ('\', no dot parts).
bool SameFile(const char16_t* a, const char16_t* b) {
    // Ids decide as soon as either name has one. Ids 0x10 and 0x10 match, while 0x10 against a
    // plain path (id 0) does not.
    uint32_t idA = ExtractArchiveFileId(a, nullptr), idB = ExtractArchiveFileId(b, nullptr);
    if (idA || idB)
        return idA == idB;
    char16_t normalA[MAX_PATH], normalB[MAX_PATH];
    if (PathMakeAbsolute(normalA, a, MAX_PATH, nullptr) &&
        PathMakeAbsolute(normalB, b, MAX_PATH, nullptr))
        return !StrCmpI(normalA, normalB);
    // Reached when either name could not be made absolute: the names are then compared as they
    // stand.
    return !StrCmpI(a, b);
}

// Serves both the candidates that Walk turns down and the entries of the set, so members may still
// be null. A riff that is set implies a locked skeleton chunk; Accept keeps this true by clearing
// riff when the lock fails. The chunk is unlocked before its container closes, and the container
// closes before the file contents go.
void ReleaseEntry(MdlSkelEntry* entry) {
    if (entry->riff) {
        RiffUnlockChunk(entry->riff, MDL_CHUNK_SKELETON);
        RiffClose(entry->riff);
    }
    if (entry->file)
        s_source->close(entry->file, entry->contents);
    MemFree(entry->name);
    *entry = MdlSkelEntry{};
}

// The walk of one 3005 list; `chain` holds the files whose lists are being
// followed, the top model first.
class CCombiner {
public:
    // Nothing is copied: the name, the model header and the set must outlive the combiner.
    CCombiner(const char16_t* topFileName, const MdlSkelHeader& model, CMdlSkelSet* set)
        : m_top(topFileName), m_model(model), m_set(set) {}

    void Walk(const char16_t* modelFileName, HRiff source);

private:
    bool ResolvePath(const char16_t* name, const char16_t* modelFileName, char16_t* path);
    bool Accept(const char16_t* path, MdlSkelEntry* entry);
    bool StoreName(const char16_t* path);

    // Stored names are made relative to this file at every depth of nesting, not to the file that
    // listed them.
    const char16_t* m_top;
    const MdlSkelHeader& m_model;
    CMdlSkelSet* m_set;
    // Borrowed names: the first comes from the caller, the others belong to entries of the set.
    // Those strings are separate allocations, so they stay put when the entries array grows.
    TArray<const char16_t*> m_chain;
    // Set by the first file past the limit, so a long list gives one log line and not one for each
    // name.
    bool m_fullLogged = false;
};

// The path of a listed name: an id path as it is; a relative name against
// the folder of the file that lists it, which must have one.
bool CCombiner::ResolvePath(const char16_t* name, const char16_t* modelFileName, char16_t* path) {
    if (ExtractArchiveFileId(name, nullptr)) {
        StrCopy(path, name, MAX_PATH);
        return true;
    }
    // Refuses an absolute name, and also a relative one when the listing file is itself known only
    // by an id or a relative path, since there is no folder to start from. A file opened by id can
    // therefore list other files only by id.
    if (!PathIsRelative(name) || PathIsRelative(modelFileName) ||
        ExtractArchiveFileId(modelFileName, nullptr))
        return false;
    char16_t folder[MAX_PATH];
    // For example, "anim\walk" listed by "C:\art\bear" is resolved against the folder of "bear"
    // and gives "C:\art\anim\walk".
    PathGetDir(folder, modelFileName, MAX_PATH);
    return PathMakeAbsolute(path, name, MAX_PATH, folder);
}

// Opens the expanded stream of an animation file and checks it against the
// model; the entry holds it open when true.
bool CCombiner::Accept(const char16_t* path, MdlSkelEntry* entry) {
    OpenFile open;
    if (!OpenContainer(path, MDL_STREAM_EXPANDED, &open))
        return false;
    uint32_t bytes = 0;
    const uint8_t* skeleton = RiffLockChunk(open.riff, MDL_CHUNK_SKELETON, &bytes);
    // The entry takes over the open file before any check, so on each later failure the caller's
    // ReleaseEntry frees everything. If OpenContainer failed, it has closed the file itself and
    // the entry is still empty.
    entry->file = open.file;
    entry->contents = open.contents;
    entry->riff = open.riff;
    if (!skeleton) {
        // Nothing to unlock: leave the entry without its container lock.
        RiffClose(entry->riff);
        entry->riff = nullptr;
        LogMsg(LOG_ERROR, "MdlBloat: Parse error");
        return false;
    }
    // Fills entry->header, which the three comparisons below read, so it has to come first.
    if (!ModelCheckSkeletonLayout(skeleton, bytes, entry)) {
        LogMsg(LOG_ERROR, "MdlBloat: Parse error");
        return false;
    }
    if (entry->header.modelSignature != m_model.modelSignature) {
        LogMsg(LOG_ERROR, "MdlBloat: Model signatures differ");
        return false;
    }
    if (entry->header.boneTrackCount != m_model.boneTrackCount) {
        LogMsg(LOG_ERROR, "MdlBloat: Animation counts differ");
        return false;
    }
    if (entry->header.visSignature != m_model.visSignature) {
        LogMsg(LOG_ERROR, "MdlBloat: Vis signatures differ");
        return false;
    }
    return true;
}

// Adds an accepted file's name as 4008 stores it: an id path as it is, a
// path relative to the top model file.
bool CCombiner::StoreName(const char16_t* path) {
    if (ExtractArchiveFileId(path, nullptr)) {
        m_set->names.Add(path, StrLen(path));
        return true;
    }
    char16_t relative[MAX_PATH];
    // A file whose name cannot be expressed relative to the top model is turned down as a whole,
    // because its skeleton index would have no name in 4008.
    if (!PathMakeRelative(relative, 0, m_top, 0, path, MAX_PATH))
        return false;
    m_set->names.Add(relative, StrLen(relative));
    return true;
}

// Takes the names in list order and follows an accepted file's own list before the next name, so
// indices run depth first: if the model lists A and B, and A lists C, then A is 1, C is 2 and B is
// 3. The same order decides which file wins a sequence key in ModelCombineSequences. A file
// without a list simply ends its branch.
void CCombiner::Walk(const char16_t* modelFileName, HRiff source) {
    uint32_t bytes = 0;
    const uint8_t* list = RiffLockChunk(source, MDL_CHUNK_C_ANIM_FILES, &bytes);
    if (!list)
        return;
    CMdlCursor cursor(list, bytes);
    CMdlNameTable names;
    // A list that does not start with 1 or whose names cannot be read counts as empty. The chain
    // has not grown yet, so this return has nothing to pop.
    if (bytes < 8 || cursor.U32() != 1 || !MdlReadNameTable(&cursor, &names)) {
        RiffUnlockChunk(source, MDL_CHUNK_C_ANIM_FILES);
        return;
    }
    // From here on a bad name must `continue` and not return: leaving without the Pop below would
    // keep this file on the chain, and later lists naming it would be taken for cycles.
    m_chain.Add(modelFileName);
    for (unsigned i = 0; i < names.Count(); ++i) {
        const char16_t* name = names.Name(i);
        char16_t path[MAX_PATH];
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        if (!ResolvePath(name, modelFileName, path)) {
            LogMsg(LOG_ERROR, "MdlBloat: Parse error");
            LogMsg(LOG_ERROR, "MdlBloat: failed to combine skeleton %S", name);
            continue;
        }
        FileDisplayName(path, display, FILE_DISPLAY_NAME_CHARS);
        // Only the files on the current chain count. A listing B listing A stops here, but a file
        // named by two separate lists is accepted twice, under two indices.
        if (std::any_of(m_chain.begin(), m_chain.end(),
                        [&](const char16_t* on) { return SameFile(on, path); })) {
            LogMsg(LOG_ERROR, "MdlBloat: anim file %S nests itself; skipped", display);
            continue;
        }
        // Entry 0 is the model itself, so the set is full at 256 entries. With 255 entries one
        // more file is let in and gets index 255, the largest that fits the byte written by
        // ModelCombineSequences.
        if (m_set->entries.Count() > MDL_ANIM_MAX_FILES) {
            if (!m_fullLogged)
                LogMsg(LOG_ERROR, "MdlBloat: more than %u anim files; %S and later skipped",
                       MDL_ANIM_MAX_FILES, display);
            m_fullLogged = true;
            continue;
        }
        MdlSkelEntry entry;
        // StoreName runs last and only for files that passed Accept, so names and entries grow in
        // step and the k-th name stays that of skeleton index k.
        if (!Accept(path, &entry) || !StoreName(path)) {
            LogMsg(LOG_ERROR, "MdlBloat: failed to combine skeleton %S", display);
            ReleaseEntry(&entry);
            continue;
        }
        // `path` is a buffer of this turn of the loop, so the entry needs its own copy. Once
        // added, the set owns the entry, and the local one must not be released.
        entry.name = StrDup(path);
        entry.skelIndex = m_set->entries.Count();
        m_set->entries.Add(entry);

        // The accepted file's own list, from its compressed source.
        if (m_chain.Count() >= MDL_ANIM_MAX_DEPTH) {
            LogMsg(LOG_ERROR,
                   "MdlBloat: anim files nest deeper than %u; the list of %S is not "
                   "followed",
                   MDL_ANIM_MAX_DEPTH, display);
            continue;
        }
        OpenFile nested;
        if (OpenContainer(path, MDL_STREAM_SOURCE, &nested)) {
            // The recursion adds entries and may move the array, so the name pointer is taken
            // beforehand and no reference to the entry is held.
            char16_t* nestedName = m_set->entries.Top().name;
            Walk(nestedName, nested.riff);
            nested.Close();
        }
    }
    m_chain.Pop();
    RiffUnlockChunk(source, MDL_CHUNK_C_ANIM_FILES);
}

// A sequence taking part in the merge.
struct SeqInfo {
    // Points into the set, whose entries must not be added to or moved during the merge.
    const MdlSkelEntry* entry;
    uint32_t entryOrder;
    uint32_t seqOrder;
    MdlSequence seq;
};

}  // namespace

void ModelSetFileSource(const MdlFileSource* source) {
    s_source = source ? source : &LAYER_SOURCE;
}

const MdlFileSource* ModelGetFileSource() {
    return s_source;
}

CMdlSkelSet::~CMdlSkelSet() {
    for (MdlSkelEntry& entry : entries)
        ReleaseEntry(&entry);
}

// Takes or skips every block in chunk order, so a wrong count shows up as a failed cursor or as
// bytes left at the end. The loops stop once the cursor has failed, so a huge count in a damaged
// header does not keep them running. When this returns false the entry may be partly filled.
bool ModelCheckSkeletonLayout(const uint8_t* chunk, uint32_t bytes, MdlSkelEntry* entry) {
    CMdlCursor cursor(chunk, bytes);
    MdlSkelHeader& h = entry->header;
    if (!MdlReadExpanded(&cursor, &h))
        return false;
    cursor.TakeArray(h.boundsCount, MdlBounds::BYTES);
    cursor.TakeArray(h.actionPointCount, 24);
    cursor.TakeArray(h.boneTrackCount, 16);
    for (uint32_t i = 0; i < h.boneTrackCount && !cursor.Failed(); ++i) {
        // Three counts precede elements of 16, 20 and 16 bytes: counts of 2, 1 and 3 skip 32 + 20
        // + 48 = 100 bytes.
        uint64_t d = cursor.U16(), f = cursor.U16(), e = cursor.U16();
        cursor.Skip(16 * d + 20 * f + 16 * e);
    }
    for (uint32_t i = 0; i < h.transformSetCount && !cursor.Failed(); ++i) {
        const uint8_t* head = cursor.Take(12);
        // `head` is null when the chunk has run out; a count of 0 then avoids the read, and the
        // failed cursor ends the loop.
        uint32_t k = head ? CMdlCursor::MdlLoad32(head + 4) : 0;
        if (k > 0xFFFF) {
            LogMsg(LOG_ERROR, "MdlBloat: PartialSkeleton decomp error");
            return false;
        }
        cursor.Skip(uint64_t(k) * 4);
    }
    entry->eventCount = h.eventCount;
    // Five bytes an event, all times before all ids: 3 events take 15 bytes, with times at 0 to 11
    // and ids at 12 to 14. The pointer leads into the chunk and is good only while the chunk is
    // locked.
    entry->events = cursor.TakeArray(h.eventCount, 5);
    entry->sequenceCount = h.sequenceCount;
    entry->sequences = cursor.TakeArray(h.sequenceCount, MdlSequenceExpanded::BYTES);
    for (uint32_t i = 0; i < h.records4000Count && !cursor.Failed(); ++i) {
        const uint8_t* head = cursor.Take(16);
        cursor.Skip(uint64_t(head ? CMdlCursor::MdlLoad32(head + 12) : 0) * 4);
    }
    if (h.soundEffectCount || h.soundKeyCount) {
        cursor.TakeArray(h.soundEffectCount, 4 + MdlSoundEffect18::BYTES);
        cursor.TakeArray(h.soundKeyCount, MDL_SOUND_KEY_BYTES);
    }
    cursor.TakeArray(h.secondaryCount, 20);
    for (uint32_t i = 0; i < h.secondaryCount && !cursor.Failed(); ++i) {
        uint64_t a = cursor.U16(), b = cursor.U16();
        cursor.Skip(16 * (a + b));
    }
    struct Lists {
        uint32_t count, elementBytes;
    };
    // The rows stand in the order of the blocks in the chunk, with list2000 before list1000.
    // Sorting them would apply the wrong element sizes.
    const Lists lists[] = {{h.list40Count, 8},
                           {h.list400Count, 8},
                           {h.list800Count, 8},
                           {h.list2000Count, 5},
                           {h.list1000Count, 20}};
    for (const Lists& list : lists)
        for (uint32_t i = 0; i < list.count && !cursor.Failed(); ++i) {
            cursor.U32();
            cursor.Skip(uint64_t(cursor.U32()) * list.elementBytes);
        }
    cursor.TakeArray(h.pairCount, 12);
    return cursor.AtEnd();
}

// The set must already hold the model's own entry. A file's index is the entry count when it is
// added, so the first file gets 1 only if entry 0 is there.
void ModelCombineAnimFiles(const char16_t* modelFileName, const char16_t* topFileName, HRiff source,
                           const MdlSkelHeader& model, CMdlSkelSet* set) {
    CCombiner combiner(topFileName, model, set);
    combiner.Walk(modelFileName, source);
}

void ModelCombineSequences(const CMdlSkelSet& set, TArray<uint8_t>* sequences,
                           uint32_t* sequenceCount, TArray<uint8_t>* events, uint32_t* eventCount,
                           TArray<uint32_t>* sequenceKeys) {
    *sequenceCount = 0;
    *eventCount = 0;
    // The keys start afresh, whereas the sequences and events are appended to what their arrays
    // already hold.
    sequenceKeys->SetCount(0);
    TArray<SeqInfo> infos;
    for (uint32_t e = 0; e < set.entries.Count(); ++e) {
        const MdlSkelEntry& entry = set.entries[e];
        CMdlCursor cursor(entry.sequences, entry.sequenceCount * MdlSequenceExpanded::BYTES);
        for (uint32_t i = 0; i < entry.sequenceCount; ++i) {
            MdlSequenceExpanded seq{};
            MdlRead(&cursor, &seq);
            if (seq.skelIndex)
                continue;  // a sequence the entry had combined itself
            if (!seq.seq.key) {
                char16_t display[FILE_DISPLAY_NAME_CHARS] = u"(model)";
                if (entry.name)
                    FileDisplayName(entry.name, display, FILE_DISPLAY_NAME_CHARS);
                LogMsg(LOG_ERROR, "MdlBloat: sequence %u of %S has key 0; skipped", i, display);
                continue;
            }
            infos.Add(SeqInfo{&entry, e, i, seq.seq});
        }
    }
    if (!infos.Count())
        return;  // nothing to merge; a skeleton without sequences is refused on load
    // Sorting by key forms the runs used below, and entry order puts each run's winner at its
    // head. Sequence order settles the remaining ties, so the unstable std::sort still gives one
    // fixed result.
    std::sort(infos.begin(), infos.end(), [](const SeqInfo& a, const SeqInfo& b) {
        if (a.seq.key != b.seq.key)
            return a.seq.key < b.seq.key;
        if (a.entryOrder != b.entryOrder)
            return a.entryOrder < b.entryOrder;
        return a.seqOrder < b.seqOrder;
    });
    // In each run of one key the earliest entry's sequences stay.
    TArray<const SeqInfo*> kept;
    // If entry 0 has key 7 twice and entry 2 has it once, runStart stays on the first, both
    // sequences of entry 0 are kept and that of entry 2 is dropped. `kept` points into infos,
    // which must not change any more.
    for (unsigned i = 0, runStart = 0; i < infos.Count(); ++i) {
        if (infos[i].seq.key != infos[runStart].seq.key)
            runStart = i;
        if (infos[runStart].entryOrder == infos[i].entryOrder)
            kept.Add(&infos[i]);
    }
    if (kept.Count() > MDL_ANIM_MAX_SEQUENCES) {
        LogMsg(LOG_ERROR, "MdlBloat: skeleton exceeds maximum sequences after combination");
        // The sequences are sorted by key, so the cut drops the highest keys.
        kept.SetCount(MDL_ANIM_MAX_SEQUENCES);
    }

    TArray<uint32_t> times;
    TArray<uint8_t> ids;
    bool overflowLogged = false;
    for (const SeqInfo* info : kept) {
        const MdlSkelEntry& entry = *info->entry;
        MdlSequenceExpanded out{uint8_t(entry.skelIndex), info->seq};
        uint32_t first = info->seq.firstEvent, end = info->seq.endEvent;
        // A range outside the file's events, or one that would take the
        // byte indices past 255, leaves the sequence without events.
        if (first > end || end > entry.eventCount)
            first = end = 0;
        // With 250 events gathered, a sequence of 10 would reach 260 and keeps none, while a later
        // one of 5 still fits and ends at 255.
        if (times.Count() + (end - first) > 0xFF) {
            if (!overflowLogged)
                LogMsg(LOG_ERROR,
                       "MdlBloat: more than 255 events after combination; sequence "
                       "%#x and later ones past the limit keep none",
                       info->seq.key);
            overflowLogged = true;
            first = end = 0;
        }
        // Rebases the range onto the merged events: with 10 gathered, the file's range 4 to 6
        // becomes 10 to 12. Each sequence gets its own copy, so events shared by two sequences are
        // stored twice.
        out.seq.firstEvent = uint8_t(times.Count());
        for (uint32_t i = first; i < end; ++i) {
            times.Add(CMdlCursor::MdlLoad32(entry.events + 4 * i));
            // The ids follow the times of the whole file, so the offset uses the file's eventCount
            // and not the length of the range.
            ids.Add(entry.events[4 * entry.eventCount + i]);
        }
        out.seq.endEvent = uint8_t(times.Count());
        MdlWrite(sequences, out);
        sequenceKeys->Add(info->seq.key);
    }
    // Times and ids were gathered apart because the block holds all times first, the layout that
    // ModelCheckSkeletonLayout takes.
    for (uint32_t t : times)
        MdlPut32(events, t);
    MdlPutBytes(events, ids.Ptr(), ids.Count());
    *sequenceCount = kept.Count();
    *eventCount = times.Count();
}
