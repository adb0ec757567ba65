// The animated 3-D scenes behind the pre-game screen, one per chapter of the
// game: the common interface every scene implements and the mechanisms the
// chapters share (model creation from archive file ids, the scene's main
// light, wind, the flock of birds, the placement read from an attachment
// point, the look-at view and the final post-processed render).
//
// A scene is made unloaded by PreChapterCreate, loaded once (Load), has its
// environment applied (ApplyEnvironment), renders every frame with the
// focused character inside and is released (Release) when the chapter
// changes or the screen closes.
//
// Invariants:
// - ApplyEnvironment needs a loaded scene (our own call order; asserted).
// - The flock's path comes from a model file: a path that does not yield
//   exactly PRE_BIRD_MODELS points leaves the birds out of the frame with
//   one log line (per scene), never an assertion.
// - drawList and glowList are empty between frames.
// - The focus model is not owned; the screen clears it before the model goes.
// - Event thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

HANDLE_DECLARE(HModel);
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrLight);
HANDLE_DECLARE(HGrLightZone);

class CUiChModel;
struct MapWater;
struct MapWaterParams;

constexpr uint32_t PRE_BIRD_MODELS = 10;
constexpr uint32_t PRE_CHAPTERS = 4;
// Model creation flags of the scenes' files.
constexpr uint32_t PRE_MODEL_FLAGS = 34;
constexpr uint32_t PRE_MODEL_FLAGS_SKY = 162;
constexpr uint32_t PRE_MODEL_FLAGS_BIRD = 2;
// Keys the scenes read of their models.
constexpr uint32_t PRE_KEY_PLACEMENT = 36543;
constexpr uint32_t PRE_KEY_BIRD_A = 1602541464;
constexpr uint32_t PRE_KEY_BIRD_B = 2354643;
constexpr uint32_t PRE_SEQUENCE_BIRD_LOOP = 0x9d32401f;
constexpr uint32_t PRE_SEQUENCE_FLOCK = 810108815;
constexpr uint32_t PRE_ANIMATE_EVENTS = 8;
constexpr float PRE_FAR = 48000.0f;

// A light as the chapters describe it: colour bytes and intensity, the
// second colour (the light's ambient) and its intensity.
struct PreLightSpec {
    uint8_t colour[3];
    float intensity;
    uint8_t second[3];
    float secondIntensity;
};

// The water values a scene replaces in the map water's default record
// (the altitude, the wave amplitude, then noise scale through specular
// size) and the alpha bytes of its absorption and surface colours.
struct PreWaterSpec {
    float altitude;
    float waveAmplitude;
    float values[8];  // noise scale .. specular size
    uint8_t absorptionAlpha;
    uint8_t surfaceAlpha;
};

// Fog and haze of a scene.
struct PreFogSpec {
    uint32_t colour;  // ARGB
    float start;
    float end;
    float hazeStart;
    float hazeEnd;
};

class CPreEnvironment {
public:
    CPreEnvironment(const CPreEnvironment&) = delete;
    CPreEnvironment& operator=(const CPreEnvironment&) = delete;

    // The lifecycle wrappers.
    void Release();  // unloads when loaded, then deletes
    void Load();
    void ApplyEnvironment();  // asserts "m_loaded"
    void Render(float seconds, const Coord3f& eye, const Coord3f& lookAt);
    void SetFocusModel(CUiChModel* model);
    bool CameraPath(float seconds, Coord3f* eye, Coord3f* lookAt, float* fov);

    // The chapter's answers.
    virtual HGrLightZone GetLightZone() = 0;
    // Where the character stands and faces; either output may be null.
    virtual void GetPlacement(Coord3f* position, Coord3f* facing) = 0;
    virtual bool HasFixedCamera() {
        return false;
    }
    virtual bool UsesAltMaterials() {
        return true;
    }

    bool IsLoaded() const {
        return m_loaded != 0;
    }
    CUiChModel* FocusModel() const {
        return m_focusModel;
    }

protected:
    CPreEnvironment() = default;
    virtual ~CPreEnvironment() = default;
    virtual void LoadModels() = 0;
    virtual void Unload() = 0;
    virtual void SetEnvironment() = 0;
    virtual void RenderScene(float seconds, const Coord3f& eye, const Coord3f& lookAt) = 0;
    virtual void OnFocusModel(CUiChModel* model) {
        (void)model;
    }
    virtual bool GetCameraPath(float seconds, Coord3f* eye, Coord3f* lookAt, float* fov) {
        (void)seconds;
        (void)eye;
        (void)lookAt;
        (void)fov;
        return false;
    }

    // Shared by the chapters.
    static HModel CreateModel(uint32_t fileId, uint32_t flags);
    static void CloseModel(HModel* model);
    // Model calls that skip a model the archive did not have.
    static void Animate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags = 0);
    static void Play(HModel model, uint32_t key, uint32_t flags);
    static void Place(HModel model, const Coord3f& position, const Coord3f& facing);
    static void CloseLight(HGrLight* light);
    // The main light in the global zone, or a zone light: created, coloured
    // and directed.
    static HGrLight CreateLight(HGrLightZone zone, const PreLightSpec& spec);
    static void SetLight(HGrLight light, const PreLightSpec& spec, const Coord3f& direction);
    static Coord3f LightDirection(float elevation, float azimuth);
    // A horizontal unit direction (z dropped; zero stays zero).
    static Coord3f Flatten(const Coord3f& direction);
    static void SetFog(const PreFogSpec& fog);
    // The focused character's models into drawList (nothing without one).
    void AddFocusModels();
    // Gives the focused model's drawn models the shared character lights.
    void HandOffCharacterLights();
    void UpdateWind(float seconds);
    // The model view from the picking ray through the screen centre.
    static void SetModelView();
    // The flock: the flock model plays the chapter's flight sequence, ten
    // birds ride its attachment points.
    void LoadFlock(uint32_t fileId, uint32_t flockFlags, uint32_t birdFlags,
                   uint32_t sequenceFlags);
    void UnloadFlock();
    void AdvanceFlock(float seconds);
    // The scene model's first attachment point of PRE_KEY_PLACEMENT.
    void PlacementFromAttachPoint(HModel scene);
    // The water of chapters 2 and 3: made with its two textures.
    static MapWater* CreateWater();
    // The reflection pass: when the water wants a reflection this frame,
    // the mirrored scene (the models given, the character, the birds, then
    // the sky with the mirrored centred view) is rendered into it; true
    // when the pass ran.
    bool ReflectionPass(MapWater* water, const PreWaterSpec& spec, float seconds,
                        const Coord3f& eye, const Coord3f& lookAt, const Coord3f& lightDirection,
                        uint32_t background, uint32_t count, const HModel* models, HModel sky);
    // Attaches the current frustum to the models of drawList from index first.
    void AttachFrustum(uint32_t first);
    // Renders drawList and glowList through post-processing and empties them.
    void FinishFrame(float seconds, bool clear, uint32_t clearColour);

    CUiChModel* m_focusModel = nullptr;
    int32_t m_started = 0;
    int32_t m_loaded = 0;
    TArray<HGrModel> m_drawList{64};
    TArray<HGrModel> m_glowList{64};
    TArray<Coord3f> m_attachPoints{21};
    TArray<Coord3f> m_attachDirections{21};
    float m_windPhase = 0;
    Coord3f m_position = {0, 0, 0};
    Coord3f m_facing = {0, 0, 0};
    HModel m_flock = nullptr;
    HModel m_birds[PRE_BIRD_MODELS] = {};
    TArray<Coord3f> m_birdPositions{21};
    TArray<Coord3f> m_birdDirections{21};
    bool m_birdPathLogged = false;
};

// The look-at view from eye to lookAt with the up vector; centred moves both
// horizontally so that the eye stands at x = y = 0 (the sky dome), mirror
// negates both heights (the water's reflection).
void PregameLookAt(const Coord3f& eye, const Coord3f& lookAt, const Coord3f& up, bool mirror,
                   bool centred);

// The scene of a chapter (0..3; any other value is chapter 4's), unloaded.
CPreEnvironment* PreChapterCreate(int32_t chapter);
CPreEnvironment* PreChapter1Create();
CPreEnvironment* PreChapter2Create();
CPreEnvironment* PreChapter3Create();
CPreEnvironment* PreChapter4Create();
