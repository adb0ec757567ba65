// Model combining: the geometry of the part files of a composited model
// (body pieces, armour, weapons), all made for one skeleton, merged into one
// geometry that draws each distinct material once with one bone palette.
// Combining also rewrites the skeleton side: cloud emitters become action
// points, transforms nothing uses are dropped and the rest renumbered, with
// pop counts in place of parents (a composited skeleton's bones name their
// parents until they are combined), and the texture animations no combined
// material names are dropped with their tracks.
//
// The pieces: combo sets (one per distinct material and visibility track)
// with the merged path and material tables (MdlComboSet.cpp); vertex groups,
// seams, the combined vertex buffers and index lists (MdlCombineVerts.cpp);
// the driver, the transform remap and the outputs (MdlCombine.cpp).
//
// Invariants:
// - Part files are chosen by game data: every input is checked before
//   anything of it is appended, and a bad one is refused (result word 0,
//   one Error line naming the file); nothing a part file holds reaches an
//   assertion. A skeleton whose remap exceeds its limits (a pop count or a
//   final stack depth above 255, 31 or more action points on a transform)
//   refuses the whole combination the same way, leaving the skeleton as it
//   was.
// - A combo set never holds more than 65,535 vertices: its index lists are
//   16 bits wide.
// - The skeleton given is the instance's own derived copy (MdlDerive.h):
//   the shared records of the cache are never written.
// - One combine at a time, on the game thread: the record pools are module
//   statics emptied as wholes at the end of each run.
#pragma once

#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"

#include <cstdint>

struct CModelGeom;
struct CModelSkel;

// Target geometry flag: the parts draw blit textures (set by the loader for
// a file with blit slots, or-ed together by combining). On such geometry a
// material naming a blit texture the model lacks is dropped with all that
// is drawn with it.
constexpr uint32_t MDL_COMBINE_BLIT_SLOT_GEOMETRY = MODEL_GEOMETRY_FLAG_BLIT_SLOTS;

// Combines the inputs into target (freshly emptied) and rewrites skel and
// its lineage (its animation files' skeletons, which the pose reads
// alongside it). results receives one word per input: its class flags when
// combined, 0 when refused. False, with every result 0, the target empty and
// the skeleton unchanged, when the skeleton's remap exceeds its limits.
bool IMdlCombine(CModelGeom* target, uint32_t count, CModelGeom* const* geomPtrs, CModelSkel* skel,
                 const HGrTexture blitTexs[MDLTEX_BLIT_IDS], uint32_t* results);

// The instance combiner (MdlCombineProc): combines into the instance's own
// geometry under its derived skeleton.
bool MdlCombineModel(CModel* model, uint32_t count, CModelGeom* const* geoms,
                     CModelSkel* const* skels, uint32_t* out);
// Installs MdlCombineModel behind ModelSetGeometryFiles.
void ModelInstallCombine();
