// Timed ground decals: map overlays that each run their class's phases by
// age (a delayed show, a fade-in, a scale ramp, a fade-out) and go at the
// end of the class's lifetime. Nothing in the agent view adds decals yet,
// so the store stays empty in the game; its test door fills it.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapOverlay.h"
#include "Vh/AgentView/View/AvModules.h"

#include <cmath>
#include <iterator>

namespace IAgentView {

namespace {

struct DecalClass {
    float showTime;
    float lifetime;
    float scaleStart, scaleEnd;
    float fadeInStart, fadeInEnd;
    float fadeOutStart, fadeOutEnd;
    float scaleFrom, scaleTo;
    uint8_t color[3];
    uint8_t alpha;
    const char16_t* textureName;  // null: none
};

const DecalClass s_decalClass[] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1, 1, {255, 255, 255}, 255, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1, 1, {0, 0, 0}, 128, nullptr},
};
constexpr uint32_t DECAL_CLASSES = uint32_t(std::size(s_decalClass));

struct Decal {
    uint32_t decalClass;
    HMapOverlay overlay;
    float age;
    uint32_t phases;
};

TArray<Decal> s_decals;
HGrTexture s_decalTextures[DECAL_CLASSES] = {};

uint32_t DecalAlpha(uint8_t alpha, float fraction) {
    return uint32_t(std::lround(float(alpha) * fraction));
}

// One decal's phases at its new age; false when its lifetime is over.
bool DecalAdvance(Decal* decal, float seconds) {
    ASSERT_TEXT(decal->decalClass < DECAL_CLASSES, "ptr->decalClass < arrsize(s_decalClass)");
    const DecalClass& cls = s_decalClass[decal->decalClass];
    decal->age += seconds;
    const float age = decal->age;
    if (decal->phases & AV_DECAL_SCALE_RAMP) {
        if (age > cls.scaleEnd) {
            MapOverlaySetScale(decal->overlay, cls.scaleTo);
            decal->phases &= ~AV_DECAL_SCALE_RAMP;
        } else if (age > cls.scaleStart) {
            const float t = (age - cls.scaleStart) / (cls.scaleEnd - cls.scaleStart);
            MapOverlaySetScale(decal->overlay, cls.scaleFrom + t * (cls.scaleTo - cls.scaleFrom));
        }
    }
    if (decal->phases & AV_DECAL_FADE_IN) {
        if (age > cls.fadeInEnd) {
            MapOverlaySetAlpha(decal->overlay, cls.alpha);
            decal->phases &= ~AV_DECAL_FADE_IN;
        } else if (age > cls.fadeInStart) {
            const float t = (age - cls.fadeInStart) / (cls.fadeInEnd - cls.fadeInStart);
            MapOverlaySetAlpha(decal->overlay, DecalAlpha(cls.alpha, t));
        }
    }
    if (decal->phases & AV_DECAL_FADE_OUT) {
        if (age > cls.fadeOutEnd) {
            MapOverlayHide(decal->overlay);
            decal->phases &= ~AV_DECAL_FADE_OUT;
        } else if (age > cls.fadeOutStart) {
            const float t = (age - cls.fadeOutStart) / (cls.fadeOutEnd - cls.fadeOutStart);
            MapOverlaySetAlpha(decal->overlay, DecalAlpha(cls.alpha, 1 - t));
        }
    }
    if ((decal->phases & AV_DECAL_SHOW_PENDING) && age > cls.showTime) {
        MapOverlayShow(decal->overlay);
        decal->phases &= ~AV_DECAL_SHOW_PENDING;
    }
    return !(age > cls.lifetime);
}

}  // namespace

void AvDecalInit() {
    for (uint32_t i = 0; i < DECAL_CLASSES; ++i) {
        if (s_decalClass[i].textureName && !s_decalTextures[i])
            s_decalTextures[i] = GrTextureLoad(s_decalClass[i].textureName, 32);
    }
}

void AvDecalUpdate(float seconds) {
    unsigned count = s_decals.Count();
    for (unsigned i = 0; i < count;) {
        if (DecalAdvance(&s_decals[i], seconds)) {
            ++i;
            continue;
        }
        HandleClose(HandleFrom(s_decals[i].overlay));
        // The last decal takes the place and is processed next.
        s_decals[i] = s_decals[--count];
    }
    if (count != s_decals.Count())
        s_decals.SetCount(count);
}

void AvDecalShutdown() {
    for (const Decal& decal : s_decals)
        HandleClose(HandleFrom(decal.overlay));
    s_decals.SetAlloc(0, 0);
    for (HGrTexture& texture : s_decalTextures) {
        if (texture)
            HandleClose(HandleFrom(texture));
        texture = nullptr;
    }
}

void AvDecalTestInsert(uint32_t decalClass, HMapOverlay overlay, uint32_t phases) {
    s_decals.Add(Decal{decalClass, overlay, 0, phases});
}

unsigned AvDecalCount() {
    return s_decals.Count();
}

}  // namespace IAgentView
