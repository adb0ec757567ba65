// Combining animation files into a model's skeleton while it is expanded:
// chunk 3005 lists model files whose skeletons share the model's bone
// tracks; each is opened in its expanded form, checked against the model,
// and its own sequences and events are merged into the model's 4001. The
// accepted files' names become chunk 4008, so that skeleton index k of a
// sequence names its k-th name (0 is the model itself). Log lines start
// "MdlBloat:".
//
// Invariants:
// - Everything here comes from files: a missing, unreadable, malformed or
//   mismatched file, a name that is neither an id path nor relative, a file
//   already on the chain of nesting (a cycle), nesting deeper than
//   MDL_ANIM_MAX_DEPTH and files beyond MDL_ANIM_MAX_FILES are logged and
//   skipped; the expansion goes on with the rest.
// - Names in 4008 are id paths or paths relative to the top model file.
// - An entry keeps its file open and its 4001 locked until the set is
//   released, which every caller does before returning.
// - Event indices of the combined sequences are bytes: a sequence whose
//   events would end past 255 keeps none.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/MdlFormat.h"

#include <cstdint>

constexpr unsigned MDL_ANIM_MAX_DEPTH = 8;    // levels of lists followed below the model
constexpr unsigned MDL_ANIM_MAX_FILES = 255;  // accepted files (skeleton indices 1..255)
constexpr uint32_t MDL_ANIM_MAX_SEQUENCES = 65535;

// Where animation files are read from: the file layer unless a test or a
// tool installs another source.
struct MdlFileSource {
    // Opens a stream of the file an id path names (`stream`), or the file a
    // plain path names (stream ignored); null when there is none.
    void* (*open)(const char16_t* path, uint8_t stream);
    // Its whole contents, or null when they cannot be read.
    const uint8_t* (*lock)(void* file, uint32_t* bytes);
    // Releases the contents (when locked) and the file.
    void (*close)(void* file, const uint8_t* locked);
};
// Installs a source (null: the file layer again). Not thread-safe: set it
// before expansions run.
void ModelSetFileSource(const MdlFileSource* source);
// The source in use (the model loader reads through it too).
const MdlFileSource* ModelGetFileSource();

// One skeleton taking part: entry 0 is the model's own (its blocks from the
// expansion in progress), entries 1 onwards the accepted animation files.
struct MdlSkelEntry {
    char16_t* name = nullptr;  // owned (MemAlloc), the resolved path
    void* file = nullptr;
    const uint8_t* contents = nullptr;
    HRiff riff = nullptr;
    uint32_t skelIndex = 0;
    MdlSkelHeader header{};
    const uint8_t* events = nullptr;  // eventCount u32 times, then the u8 ids
    uint32_t eventCount = 0;
    const uint8_t* sequences = nullptr;  // sequenceCount expanded records of 23 bytes
    uint32_t sequenceCount = 0;
};

class CMdlSkelSet {
public:
    CMdlSkelSet() = default;
    ~CMdlSkelSet();
    CMdlSkelSet(const CMdlSkelSet&) = delete;
    CMdlSkelSet& operator=(const CMdlSkelSet&) = delete;

    TArray<MdlSkelEntry> entries;
    CMdlNameTable names;  // the accepted names as 4008 stores them
};

// Walks an expanded 4001 and checks that its blocks fit and end exactly at
// the chunk's end; fills the entry's header, event and sequence blocks.
bool ModelCheckSkeletonLayout(const uint8_t* chunk, uint32_t bytes, MdlSkelEntry* entry);

// Follows the 3005 list of `source` (recursively through the accepted
// files' own lists), adding accepted files to the set. modelFileName names
// the file whose list it is, topFileName the model being expanded.
void ModelCombineAnimFiles(const char16_t* modelFileName, const char16_t* topFileName, HRiff source,
                           const MdlSkelHeader& model, CMdlSkelSet* set);

// Merges the sequences of every entry (each entry's own; the earliest entry
// wins a key) and appends them, then their events, in 4001 form. Their
// counts go to *sequenceCount and *eventCount; sequenceKeys receives the
// written sequences' keys in order.
void ModelCombineSequences(const CMdlSkelSet& set, TArray<uint8_t>* sequences,
                           uint32_t* sequenceCount, TArray<uint8_t>* events, uint32_t* eventCount,
                           TArray<uint32_t>* sequenceKeys);
