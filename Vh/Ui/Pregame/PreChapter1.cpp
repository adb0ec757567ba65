// Chapter 1's pre-game scene: a scene model under a slowly turning sky dome,
// a flock of birds, a scripted login camera read from a camera model, and
// the character placed by a second, animated placement model. Its character
// is lit by the shared character lights.
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Ui/Pregame/PreEnvironment.h"
#include "Vh/Ui/UiCharModel.h"

namespace {

constexpr uint32_t CH1_SCENE_FILE = 386733;
constexpr uint32_t CH1_SKY_FILE = 386743;
constexpr uint32_t CH1_FLOCK_FILE = 386736;
constexpr uint32_t CH1_CAMERA_FILE = 386737;
constexpr uint32_t CH1_PLACEMENT_FILE = 386738;
constexpr uint32_t CH1_CAMERA_SEQUENCE = 805312189;
constexpr uint32_t CH1_PLACEMENT_SEQUENCE = 805417127;
constexpr uint32_t CH1_PLACEMENT_SEQUENCE_FLAGS = 6;
constexpr uint32_t CH1_PLACEMENT_KEY = 1602541464;
constexpr uint32_t CH1_PLACEMENT_POINT = 3;
constexpr float CH1_PLACEMENT_SECONDS = 100.0f;
constexpr float CH1_SKY_SPEED = 0.05f;
constexpr float CH1_ELEVATION = 5.4803343f;
constexpr float CH1_AZIMUTH = 0.13962634f;
constexpr PreLightSpec CH1_LIGHT = {{0x86, 0xa4, 0xd1}, 0.347f, {0x70, 0x62, 0x62}, 1.0f};
constexpr PreFogSpec CH1_FOG = {0xff242a2a, 0, 26000, 4999, 5000};
constexpr float CH1_BLOOM = 0.337f;
constexpr uint32_t CH1_TINT = 0xfff79c43;  // bytes 0x43, 0x9c, 0xf7 stored

class CPreChapter1 final : public CPreEnvironment {
public:
    HGrLightZone GetLightZone() override {
        return nullptr;
    }
    void GetPlacement(Coord3f* position, Coord3f* facing) override {
        if (position)
            *position = m_position;
        if (facing)
            *facing = m_facing;
    }
    bool HasFixedCamera() override {
        return true;
    }
    bool UsesAltMaterials() override {
        return false;
    }

protected:
    void LoadModels() override {
        m_scene = CreateModel(CH1_SCENE_FILE, PRE_MODEL_FLAGS_SKY);
        m_sky = CreateModel(CH1_SKY_FILE, PRE_MODEL_FLAGS_SKY);
        LoadFlock(CH1_FLOCK_FILE, PRE_MODEL_FLAGS_SKY, PRE_MODEL_FLAGS_BIRD, 0);
        m_camera = CreateModel(CH1_CAMERA_FILE, PRE_MODEL_FLAGS_SKY);
        Play(m_camera, CH1_CAMERA_SEQUENCE, 0);
        m_placement = CreateModel(CH1_PLACEMENT_FILE, PRE_MODEL_FLAGS_SKY);
        m_light = CreateLight(nullptr, CH1_LIGHT);
        PostProcSetBaseBloom(CH1_BLOOM, false);
        PostProcSetBaseTint(1.0f, &CH1_TINT, 1.0f);
        SetFog(CH1_FOG);
        Animate(m_scene, 0, &m_drawList);
        m_drawList.Trim(0);
        FindPlacement();
    }
    void Unload() override {
        UnloadFlock();
        CloseModel(&m_scene);
        CloseModel(&m_sky);
        CloseModel(&m_camera);
        CloseModel(&m_placement);
        CloseLight(&m_light);
        if (m_characterLights)
            CharLightsRelease();
        m_characterLights = false;
    }
    void SetEnvironment() override {
        SetLight(m_light, CH1_LIGHT, LightDirection(CH1_ELEVATION, CH1_AZIMUTH));
        if (!m_characterLights)
            CharLightsAddRef();
        m_characterLights = true;
    }
    void RenderScene(float seconds, const Coord3f& eye, const Coord3f& lookAt) override {
        (void)eye;
        (void)lookAt;
        if (m_characterLights)
            HandOffCharacterLights();
        SetModelView();
        UpdateWind(seconds);
        Animate(m_scene, seconds, &m_drawList);
        AddFocusModels();
        AdvanceFlock(seconds);
        Animate(m_sky, CH1_SKY_SPEED * seconds, &m_drawList);
        AttachFrustum(0);
        FinishFrame(seconds, false, 0);
    }
    // The login camera rides the camera model's camera; without that model
    // the screen's own orbit takes over.
    bool GetCameraPath(float seconds, Coord3f* eye, Coord3f* lookAt, float* fov) override {
        if (!m_camera)
            return false;
        Animate(m_camera, seconds, nullptr, 0);
        Coord3f position;
        float orientation[4];
        float value = fov ? *fov : 0.0f;
        ModelCamera(m_camera, 0, &position, orientation, &value);
        if (fov)
            *fov = value;
        const Coord3f from{-position.x, -position.y, -position.z};
        if (eye)
            *eye = from;
        if (lookAt)
            *lookAt = Coord3f{from.x, from.y - 1.0f, from.z};
        return true;
    }

private:
    // The placement model walks its sequence for 100 s; its fourth point of
    // the placement key is where the character stands. A file with fewer
    // points leaves the character at the origin with one line.
    void FindPlacement() {
        m_position = Coord3f{0, 0, 0};
        m_facing = Coord3f{0, 1, 0};
        if (!m_placement)
            return;
        Play(m_placement, CH1_PLACEMENT_SEQUENCE, CH1_PLACEMENT_SEQUENCE_FLAGS);
        // The model system poses a model's points only when it collects the
        // model for drawing: the walk hands it a list it then drops.
        for (float seconds : {0.0f, CH1_PLACEMENT_SECONDS}) {
            Animate(m_placement, seconds, &m_drawList, PRE_ANIMATE_EVENTS);
            m_drawList.Trim(0);
            m_attachPoints.Trim(0);
            m_attachDirections.Trim(0);
            ModelAttachPoints(m_placement, CH1_PLACEMENT_KEY, &m_attachPoints, &m_attachDirections);
        }
        if (m_attachPoints.Count() <= CH1_PLACEMENT_POINT ||
            m_attachDirections.Count() <= CH1_PLACEMENT_POINT) {
            LogMsg(LOG_ERROR,
                   "Pre-game scene: the placement model has %u points, fewer than %u; the "
                   "character stands at the origin",
                   m_attachPoints.Count(), CH1_PLACEMENT_POINT + 1);
            return;
        }
        m_position = m_attachPoints[CH1_PLACEMENT_POINT];
        m_facing = Flatten(m_attachDirections[CH1_PLACEMENT_POINT]);
    }

    HModel m_scene = nullptr;
    HModel m_sky = nullptr;
    HModel m_camera = nullptr;
    HModel m_placement = nullptr;
    HGrLight m_light = nullptr;
    bool m_characterLights = false;
};

}  // namespace

CPreEnvironment* PreChapter1Create() {
    return new CPreChapter1;
}
