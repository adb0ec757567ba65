// Per-frame animation: the model clock's advance with its maintenance (the
// preload cache, the purge of expired records every 10 s, the material
// clock), the placement of an instance (position, orientation, scale), the
// wind, and the per-frame call through which every user of models animates
// an instance and collects its graphics models: detail level and hiding,
// sequences (MdlSequence.h), the pose (MdlPose.h), sound emitters that
// follow the model, the fade-in of a model whose materials had to wait,
// and the same for the children on its action points.
//
// Invariants:
// - Times taken from the model clock (the fade start) are compared by
//   their signed difference (MdlClock.h), so fades and purges go on across
//   the clock's wrap.
// - An instance that is neither dirty nor animated every frame only hands
//   over its graphics models.
// - An instance with an impostor (MdlImpostor.h) past its switch distance
//   hands over the impostor's quad instead of its own models once the
//   cross-fade is complete; while it runs both are drawn, the model with
//   the opacity the impostor leaves it.
// - Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/MdlInstance.h"

#include <cstdint>

// ModelAnimate flags.
enum : uint32_t {
    MODEL_ANIMATE_IMPOSTOR_ONLY = 0x1,
    MODEL_ANIMATE_KEEP_DETAIL = 0x2,
    MODEL_ANIMATE_HIDE_CLOUDS = 0x4,
    MODEL_ANIMATE_NOT_OWN = 0x8,
    MODEL_ANIMATE_HIDE_GEOSETS = 0x10,
};
constexpr int32_t MDL_FADE_IN_TICKS = 40000;
constexpr int32_t MDL_MAINTENANCE_TICKS = 1000000;
// Detail levels (the geoset handles of full, second and third detail).
constexpr float MDL_DETAIL_2_AT = 250000;  // squared distance x 72 / size
constexpr float MDL_DETAIL_4_AT = 1562500;

// Once per frame before models animate.
void ModelAdvanceTime(float seconds);
// The model system's ModelAnimate (ModelServices.h); answers the state word.
uint32_t MdlAnimate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags);
// The model system's ModelSetPosition: forward and up of squared length
// within 0.01 of 1, else logged and replaced by (0, 1, 0) and (0, 0, -1).
void MdlSetPosition(HModel model, const Coord3f& position, const Coord3f& forward,
                    const Coord3f& up);
// The same with up (0, 0, -1); a bad forward is logged and kept.
void MdlSetPositionForward(HModel model, const Coord3f& position, const Coord3f& forward);
// The position alone: the world matrix becomes a translation.
void ModelSetPositionOnly(HModel model, const Coord3f& position);
void MdlSetScale(HModel model, float scale);  // 0 < scale < 10000
float ModelGetScale(HModel model);
// Keeps key/value pairs sorted and applies a change to the model's sounds.
void ModelSetSoundVar(HModel model, uint32_t key, uint32_t value);
// Seconds of particle life left over the model and its children (0 without
// clouds); with stop set they are all marked stopped.
float ModelGetEffectTimeLeft(HModel model, uint32_t stop);
void MdlSetWind(const Coord3f& wind);
Coord3f MdlGetWind();
// Loads the identity and applies the world matrix of the instance; with
// store it becomes transform slot 0 of its graphics models.
void ModelWorldMatrix(CModel* m, bool store);
// The detail level now used (1, 2 or 4).
uint32_t MdlDetailLevel(const CModel* m);
// Back to the start: accumulator, wind and model views (ModelShutdown).
void MdlAnimateReset();
