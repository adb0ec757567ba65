// Sequences: which part of a skeleton's timeline an instance plays. The
// primary track plays one sequence; the secondary track fades out the one
// before (a crossfade of 0.2 s when the primary changes) or plays a blend a
// caller asked for; deformer entries overlay sequences on single bones.
// Advancing the tracks loops, clamps or freezes them, fires the sound and
// spawn events they pass, and gives the pose (MdlPose.h) the weight of the
// secondary track. A sequence is found by key, through the process-wide
// fallback table when the skeleton lacks the key, else it is sequence 0.
//
// Invariants:
// - The loader keeps every sequence inside the i32 tick range with
//   start <= end and a loop offset below its length (0 for an empty one), so
//   a loop span is never 0; sequences are sorted by key.
// - Events come from files: a sound path, a spawn name or a deformer bone
//   past the skeleton's tables is skipped with one Error line per file.
// - The deformer list stays sorted by bone.
// - Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"

#include <cstdint>

// Flags of the play calls (the track's flags).
enum : uint32_t {
    MODEL_SEQ_FROM_END = 0x1,
    MODEL_SEQ_NO_CROSSFADE = 0x2,
    MODEL_SEQ_ONCE = 0x4,
    MODEL_SEQ_FROZEN = 0x8,
    MODEL_SEQ_KEEP_TIME = 0x10,
};
constexpr int32_t MDL_CROSSFADE_TICKS = 20000;
constexpr uint32_t MDL_SEQ_KEEP_POINT_KEY = 0x8EBF;  // children there keep their time

struct ModelSequenceInfo {
    uint32_t key;
    float duration;  // seconds
    float value;
};

// The fallback of each key ({key, fallback key} pairs; fallback 0xFFFFFFFF
// for none). Once per process; a second call is a misuse.
void ModelSetSequenceFallbacks(uint32_t count, const uint32_t (*pairs)[2]);
void MdlClearSequenceFallbacks();  // tests and shutdown
// The type of each of the game's derived sequence ids ({id, type} pairs),
// registered at start-up before any model loads; once per process, a
// second call is a misuse. ModelGetSequenceType answers 0xFFFFFFFF for an
// id without one.
void ModelSequenceRegisterTypes(uint32_t count, const uint32_t (*pairs)[2]);
uint32_t ModelGetSequenceType(uint32_t id);
// The sequence of the key, its fallback's, or sequence 0 (null without any).
const MdlSeqEntry* MdlFindSequence(const CModelSkel* skel, uint32_t key);

// The model system's ModelPlaySequence (ModelServices.h).
void MdlPlaySequence(HModel model, uint32_t key, uint32_t flags);
void ModelPlaySequenceIndex(HModel model, uint32_t seqIndex, uint32_t flags);
void ModelBlendSequence(HModel model, uint32_t seqIndex, float startOffset, float blendTime,
                        float rampIn, float rampOut, float blendRatio);
void ModelPlayDeformer(HModel model, uint32_t key, float weight, uint32_t flags);
void ModelSetDeformerPosition(HModel model, uint32_t key, float fraction);
void ModelStopDeformer(HModel model, uint32_t key);
// The weight (clamped to 0..1) of the deformers of the key's sequence that
// play; nothing when none does.
void ModelSetDeformerWeight(HModel model, uint32_t key, float weight);
void ModelGetSequenceRange(HModel model, uint32_t key, uint32_t* count, uint32_t* first);
void ModelGetSequenceInfo(HModel model, uint32_t index, ModelSequenceInfo* data);
const MdlEvent* ModelGetSequenceMarkers(HModel model, uint32_t index, uint32_t* count);
void ModelGetSequenceKeys(HModel model, TArray<uint32_t>* keys);

// The spawn event a skeleton may end with at time 0x7FFFFFFF: its model is
// made and linked when an instance is created (link flag 0). Spawns are
// file data that can name the file itself: a spawned model spawns in turn
// only MDL_SPAWN_MAX_DEPTH generations deep, and an instance holding
// MDL_SPAWN_MAX_LINKS linked models spawns no more (one line per file).
constexpr uint32_t MDL_SPAWN_MAX_DEPTH = 3;
constexpr uint32_t MDL_SPAWN_MAX_LINKS = 16;
void MdlSpawnAtBuild(CModel* m);

// Starts seq as the primary track with the crossfade rules and tells the
// linked children that follow sequences.
void MdlStartPrimary(CModel* m, const MdlSeqEntry* seq, uint32_t flags);
// Advances every track by dt ticks (events fired, finished deformers
// removed) and answers the weight of the secondary track for the pose.
float MdlAdvanceTracks(CModel* m, int32_t dt);
// The fade of the running blend at its elapsed time (1 outside the ramps).
float MdlBlendFade(const CModel* m);
