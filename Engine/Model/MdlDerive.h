// Derived skeletons: a private copy of a loaded skeleton's tables that the
// geometry combining of a composited model may rewrite (action points,
// transforms, transform sets) without touching the file's shared skeleton,
// and that can be put back to the file's tables before the next combining.
//
// Invariants:
// - A derived skeleton holds its parent (the loaded skeleton it copies) in
//   use for its whole life and releases it when it goes; it is never in
//   the record cache, so it goes with its last user.
// - Its animation skeletons (the lineage) are derived copies of the
//   parent's, owned by it alone: each holds its own parent in use.
// - Sequence entries point into their own skeleton's events: a copy points
//   into the copy's. Pointers into a skeleton's sequences (an instance's
//   tracks) must be rebased by whoever replaces or resets the skeleton
//   under them (MdlSequenceIndex).
// - Game thread only.
#pragma once

#include "Engine/Model/MdlLoad.h"

// A new derived skeleton of a loaded one (not derived itself), with no
// user yet; its lineage is derived the same way.
CModelSkel* MdlSkelDerive(CModelSkel* source);
// Puts a derived skeleton and each skeleton of its lineage back to their
// parents' tables; the lineage array stays.
void MdlSkelResetToParent(CModelSkel* skel);
// A derived skeleton's part of its destruction: the lineage copies go and
// the parent is released. Called by ~CModelSkel.
void MdlSkelDestroyDerived(CModelSkel* skel);

// The index of a sequence entry in the skeleton's sequences, -1 for null or
// an entry of another skeleton; and the entry of an index (null for -1 or
// past the sequences).
int32_t MdlSequenceIndex(const CModelSkel* skel, const MdlSeqEntry* seq);
const MdlSeqEntry* MdlSequenceAt(const CModelSkel* skel, int32_t index);
