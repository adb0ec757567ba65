// Derived skeletons; see MdlDerive.h.
#include "Engine/Model/MdlDerive.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Model/MdlInstance.h"

namespace {

// Gives a composited model its own copy of a loaded skeleton's tables, and can refresh that copy
// later. MdlSkelDerive creates the object, records a use of the source and fills the tables
// through CopyTables, then does the same for the animation skeletons. MdlSkelResetToParent runs
// CopyTables again over the existing objects, so their addresses stay valid while the table
// contents are replaced. MdlSkelDestroyDerived gives back the use taken at creation. The two
// sequence functions convert between an entry pointer and an index, which lets a caller carry a
// reference across a reset or a change of skeleton.
void CopyBlock(MdlBlock* to, const MdlBlock& from) {
    to->bytes.Copy(from.bytes);
    to->offsets.Copy(from.offsets);
    to->count = from.count;
}

// Everything the skeleton read from its file, but its lineage: the tables
// become copies of the parent's, and the sequences point at the copy's own
// events.
void CopyTables(CModelSkel* to, const CModelSkel& from) {
    to->m_soundPaths.CopyFrom(from.m_soundPaths);
    to->m_animFileNames.CopyFrom(from.m_animFileNames);
    to->m_secondNames.CopyFrom(from.m_secondNames);
    for (uint32_t k = 0; k < MDL_BOUNDS_KINDS; ++k)
        to->m_bounds[k] = from.m_bounds[k];
    to->m_boundsTable.Copy(from.m_boundsTable);
    to->m_actionPoints.Copy(from.m_actionPoints);
    to->m_actionPointCount = from.m_actionPointCount;
    to->m_attachKey = from.m_attachKey;
    to->m_attachScale = from.m_attachScale;
    CopyBlock(&to->m_boneTracks, from.m_boneTracks);
    to->m_boneTrackHeads.Copy(from.m_boneTrackHeads);
    CopyBlock(&to->m_transformSets, from.m_transformSets);
    to->m_events.Copy(from.m_events);
    to->m_sequences.Copy(from.m_sequences);
    // The copied entries still point into the source's events, so each pointer is moved to the
    // same element of the new array: source events + 5 becomes own events + 5. This has to follow
    // the copy of m_events, whose new base address it uses. A null firstEvent stays null.
    for (MdlSeqEntry& seq : to->m_sequences)
        if (seq.firstEvent)
            seq.firstEvent = to->m_events.Ptr() + (seq.firstEvent - from.m_events.Ptr());
    CopyBlock(&to->m_records4000, from.m_records4000);
    to->m_soundEffects.Copy(from.m_soundEffects);
    to->m_soundEffectCount = from.m_soundEffectCount;
    to->m_soundKeyCount = from.m_soundKeyCount;
    CopyBlock(&to->m_secondary, from.m_secondary);
    to->m_secondaryHeads.Copy(from.m_secondaryHeads);
    CopyBlock(&to->m_lists40, from.m_lists40);
    CopyBlock(&to->m_lists400, from.m_lists400);
    CopyBlock(&to->m_lists800, from.m_lists800);
    CopyBlock(&to->m_lists2000, from.m_lists2000);
    CopyBlock(&to->m_lists1000, from.m_lists1000);
    to->m_pairs.Copy(from.m_pairs);
    to->m_pairCount = from.m_pairCount;
    to->m_boneValue = from.m_boneValue;
    to->m_skeletonFlags = from.m_skeletonFlags;
    to->m_impostorDistance = from.m_impostorDistance;
    to->m_modelSignature = from.m_modelSignature;
    to->m_visSignature = from.m_visSignature;
    to->m_classFlags = from.m_classFlags;
    to->m_camerasLoaded = from.m_camerasLoaded;
    to->m_eventsLogged = from.m_eventsLogged;
    CopyBlock(&to->m_cameras, from.m_cameras);
    to->m_loadResult = from.m_loadResult;
}

}  // namespace

CModelSkel* MdlSkelDerive(CModelSkel* source) {
    ASSERT_TEXT(!source->m_parent, "a derived skeleton is made of a loaded one");
    auto* derived = new CModelSkel(source->m_name);
    derived->m_parent = source;
    // This use keeps the source loaded while the copy refers to it; MdlSkelDestroyDerived releases
    // it.
    MdlRecordUse(source);
    CopyTables(derived, *source);
    // CopyTables leaves m_animSkels out, so the array is built here once and a later reset does
    // not replace the derived entries with the parent's shared ones.
    derived->m_animSkels.SetCount(source->m_animSkels.Count());
    for (uint32_t i = 0; i < source->m_animSkels.Count(); ++i) {
        CModelSkel* entry = source->m_animSkels[i];
        // The loader leaves no hole in a skeleton it kept; a failed load
        // leaves no lineage at all.
        ASSERT_TEXT(entry, "m_lineage[i]");
        derived->m_animSkels[i] = MdlSkelDerive(entry);
    }
    return derived;
}

void MdlSkelResetToParent(CModelSkel* skel) {
    ASSERT_TEXT(skel->m_parent, "m_parent");
    for (CModelSkel* entry : skel->m_animSkels) {
        ASSERT_TEXT(entry && entry->m_parent, "m_lineage[i]->m_parent");
        CopyTables(entry, *entry->m_parent);
    }
    CopyTables(skel, *skel->m_parent);
}

void MdlSkelDestroyDerived(CModelSkel* skel) {
    for (CModelSkel*& entry : skel->m_animSkels) {
        // Deleting an entry runs its own destructor, which releases the parent that this entry
        // held in use.
        delete entry;
        entry = nullptr;
    }
    skel->m_animSkels.Destroy();
    // The parent is kept in a local because the member is cleared before the release.
    CModelSkel* parent = skel->m_parent;
    skel->m_parent = nullptr;
    MdlRecordRelease(parent, false);
}

int32_t MdlSequenceIndex(const CModelSkel* skel, const MdlSeqEntry* seq) {
    const MdlSeqEntry* base = skel->m_sequences.Ptr();
    // The upper bound is exclusive: with 3 sequences, base + 2 gives 2 and base + 3 gives -1.
    if (!seq || !base || seq < base || seq >= base + skel->m_sequences.Count())
        return -1;
    return int32_t(seq - base);
}

const MdlSeqEntry* MdlSequenceAt(const CModelSkel* skel, int32_t index) {
    // The -1 that MdlSequenceIndex gives for no entry comes back as null, so a null pointer
    // survives the round trip.
    if (index < 0 || uint32_t(index) >= skel->m_sequences.Count())
        return nullptr;
    return &skel->m_sequences[uint32_t(index)];
}
