// A fake model system for the map world's tests: installs every procedure of
// Engine/Model/ModelServices.h while it lives (and removes them after).
// Model files are named by the test and are boxes: bounds, file flags,
// collision layers (boxes in model space, layer n is layers[n - 1]),
// collision data (flags, outline points, shapes, convex solids as kinds
// with their planes) and a cluster mesh entry
// (flags and texture index). Models are real handles (type "HModelFake")
// placed by position and scale; ray and altitude tests hit the boxes. The
// switches and global settings are recorded, and so are each model's
// animation steps, texture slots, display modes, sequences played by index
// (a file lists its sequences' keys and lengths) and effect ids. The graphics models
// and textures a file lists (made and kept by the test) are what animating
// appends and what the model's textures are; by default a file has none,
// and geosets are null.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Model/ModelServices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Construction fills one ModelServices record with lambdas and then installs it; each lambda gets
// the user pointer back as its first argument, and Self turns that into this object. A test
// registers Files by name, the code under test makes and drives models through the record, and the
// test reads the results from the CModel behind a handle. Models and collision handles keep plain
// pointers into m_files, and a model also counts itself in m_live, so they must be closed before
// the fake is destroyed. Only one fake may live at a time, because the destructor sets the
// installed record to null.
class CModelFake {
public:
    // Keep min at or below max on each axis: the altitude test and the parallel case of the ray
    // test compare against them as they stand.
    struct Box {
        Coord3f min;
        Coord3f max;
    };
    // The defaults give a loaded model with no layers, collision data, graphics or textures, so a
    // test sets only the fields it needs. The graphics and texture handles in here are neither
    // duplicated nor closed by the fake; they must stay open while a model of the file can still
    // be asked for them.
    struct File {
        // Radius, upper and lower are stored for scale 1; getBounds multiplies them by the model's
        // scale, so a radius of 10 on a model of scale 2 is reported as 20.
        float radius = 0.0f;
        float upper = 0.0f;
        float lower = 0.0f;
        uint32_t fileFlags = 0;
        std::vector<Box> layers;
        // Opening collision data fails unless this is set, whatever the collision fields below
        // hold. Set with those fields left empty, the data opens and reads as empty.
        bool hasCollision = false;
        uint32_t collisionFlags = 0;
        std::vector<ModelCollisionPoint> outline;
        std::vector<ModelCollisionShape> shapes;
        struct Solid {
            uint32_t kind;  // the flag value the model system reads (12, 13, 14, 4, 8)
            std::vector<ModelPlane> planes;
        };
        std::vector<Solid> solids;
        // The two cluster values below are read only when this is set; otherwise the file's entry
        // gets flags 0 and index 0, and its texture is not counted.
        bool hasCluster = false;
        uint32_t clusterFlags = 0;
        uint32_t clusterTexture = 0;                   // textures with one number are one texture
        std::vector<HGrModel> graphics;                // appended by each animation step
        HGrTexture textures[MODEL_BLIT_IDS] = {};      // the model's own, by blit id
        HGrTexture fileTextures[MODEL_BLIT_IDS] = {};  // as the file stores them
        bool loaded = true;                            // the file data's state
        float fileScale = 1.0f;                        // the scale the file stores
        struct Sequence {
            uint32_t key;
            float seconds;
        };
        std::vector<Sequence> sequences;  // sorted by key, as the model files keep them
        uint32_t attachKey = 0;           // the default attachment key
        struct Attach {
            uint32_t key;
            Coord3f position;  // model space, moved with the model's position
            Coord3f direction;
        };
        std::vector<Attach> attachPoints;
        // The camera (key 0): where it stands after t seconds of animation.
        Coord3f cameraStart = {0, 0, 0};
        Coord3f cameraVelocity = {0, 0, 0};
        float cameraFov = 1.0f;
        // The bounds sphere of kind 2 (none at radius 0).
        Coord3f sphereCentre = {0, 0, 0};
        float sphereRadius = 0.0f;
    };
    struct Animation {
        float seconds;
        uint32_t flags;
    };
    // Holds what the services recorded for one handle. The destructor is protected, so a test that
    // has a CModel pointer cannot delete the object through it; its life ends with its handle.
    class CModel : public CHandleObject {
    public:
        // Points into the fake's m_files. Create sets it before the handle exists, which is why
        // the services use it without a null check once Get has found the model.
        const File* file = nullptr;
        std::u16string name;
        Coord3f position = {0, 0, 0};
        Coord3f forward = {0, 1, 0};
        Coord3f up = {0, 0, -1};
        float scale = 1.0f;
        uint32_t sortGroup = 0;
        uint8_t opacity = 255;
        float distanceLimit = 0.0f;
        uint32_t sequence = 0;
        // A running sum of the seconds given to animate; getCamera uses it as its time.
        float animated = 0.0f;  // seconds advanced
        uint32_t createFlags = 0;
        HGrTexture overrides[MODEL_BLIT_IDS] = {};  // references the model holds
        HGrTexture slots[MODEL_BLIT_IDS] = {};      // set later; not referenced
        std::vector<Animation> animations;
        std::vector<uint32_t> restored;  // blit ids, in call order
        uint32_t effectView = 0;
        uint32_t textureViewMode = 0;
        bool composite = false;             // made by createComposite
        std::vector<uint32_t> geometryIds;  // the last geometry set
        // Linked children: attachment key and the child's handle (not referenced).
        std::vector<std::pair<uint32_t, HModel>> children;
        std::map<uint32_t, uint32_t> switches;          // animation switches
        std::map<uint32_t, std::vector<float>> colors;  // model colours by index
        // Sequences played by index ({index, flags}, in call order) and the
        // effect ids on now.
        std::vector<std::pair<uint32_t, uint32_t>> played;
        std::vector<uint32_t> effects;

    protected:
        ~CModel() override {
            // Closes the references that Create duplicated. The slots array is left alone because
            // setTextureSlot stores the caller's handle without duplicating it, and closing it
            // here would drop a reference the model does not own.
            for (HGrTexture texture : overrides)
                if (texture)
                    HandleClose(HandleFrom(texture));
        }
    };

    CModelFake() {
        m_services.user = this;
        m_services.setMaterialVariant = [](void* u, uint32_t v) {
            Self(u)->materialVariants.push_back(v);
        };
        // The steps are summed, so a +1 followed by a -1 brings the counter back to 0.
        m_services.texturesImmediate = [](void* u, int32_t step) {
            Self(u)->texturesImmediate += step;
        };
        m_services.getFileFlags = [](void* u, HModel m) {
            CModel* model = Self(u)->Get(m);
            return model ? model->file->fileFlags : 0u;
        };
        m_services.viewSetCurrent = [](void* u, const Coord3f& eye, const Coord3f&) {
            Self(u)->viewEye = eye;
        };
        m_services.setWind = [](void* u, const Coord3f& w) { Self(u)->wind = w; };
        m_services.create = [](void* u, const char16_t* name, const Coord3f& position,
                               uint32_t flags, const HGrTexture* overrides) {
            return Self(u)->Create(name, position, flags, overrides);
        };
        m_services.playSequence = [](void* u, HModel m, uint32_t key, uint32_t) {
            if (CModel* model = Self(u)->Get(m))
                model->sequence = key;
        };
        // Time advances on each call, but the step itself is kept only while recordAnimations is
        // on. The file's graphics are appended to the list without clearing it, so several models
        // can be gathered into one list; a null list just skips that part.
        m_services.animate = [](void* u, HModel m, float seconds, TArray<HGrModel>* list,
                                uint32_t flags) {
            if (CModel* model = Self(u)->Get(m)) {
                model->animated += seconds;
                if (Self(u)->recordAnimations)
                    model->animations.push_back(Animation{seconds, flags});
                for (HGrModel graphics : model->file->graphics)
                    if (list)
                        list->Add(graphics);
            }
        };
        m_services.getTexture = [](void* u, HModel m, uint32_t blitId) {
            CModel* model = Self(u)->Get(m);
            HGrTexture texture =
                model && blitId < MODEL_BLIT_IDS ? model->file->textures[blitId] : nullptr;
            // With texturesFromCreate on, a texture given at creation wins over the file's for
            // that blit id. Ids without one still fall back to the file's texture.
            if (model && blitId < MODEL_BLIT_IDS && Self(u)->texturesFromCreate &&
                model->overrides[blitId])
                texture = model->overrides[blitId];
            // Returns a duplicate, so the caller has a handle of its own to close and the file's
            // or model's handle stays open.
            return texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
        };
        m_services.restoreTexture = [](void* u, HModel m, uint32_t blitId) {
            if (CModel* model = Self(u)->Get(m))
                model->restored.push_back(blitId);
        };
        m_services.setTextureSlot = [](void* u, HModel m, uint32_t blitId, HGrTexture texture) {
            if (CModel* model = Self(u)->Get(m); model && blitId < MODEL_BLIT_IDS)
                model->slots[blitId] = texture;
        };
        m_services.setEffectView = [](void* u, HModel m, uint32_t kind) {
            if (CModel* model = Self(u)->Get(m))
                model->effectView = kind;
        };
        m_services.setTextureViewMode = [](void* u, HModel m, uint32_t mode) {
            if (CModel* model = Self(u)->Get(m))
                model->textureViewMode = mode;
        };
        // The forward and up vectors are only recorded. WorldBox uses position and scale alone, so
        // turning a model does not turn its boxes.
        m_services.setPosition = [](void* u, HModel m, const Coord3f& p, const Coord3f& f,
                                    const Coord3f& up) {
            if (CModel* model = Self(u)->Get(m)) {
                model->position = p;
                model->forward = f;
                model->up = up;
            }
        };
        m_services.setScale = [](void* u, HModel m, float s) {
            if (CModel* model = Self(u)->Get(m))
                model->scale = s;
        };
        m_services.setSortGroup = [](void* u, HModel m, uint32_t g) {
            if (CModel* model = Self(u)->Get(m))
                model->sortGroup = g;
        };
        m_services.setOpacity = [](void* u, HModel m, uint8_t o) {
            if (CModel* model = Self(u)->Get(m))
                model->opacity = o;
        };
        // An unknown handle reports 0 for all three values, so the outputs are written in either
        // case. The bounds kind is ignored.
        m_services.getBounds = [](void* u, HModel m, uint32_t, float* r, float* up, float* low) {
            CModel* model = Self(u)->Get(m);
            *r = model ? model->file->radius * model->scale : 0.0f;
            *up = model ? model->file->upper * model->scale : 0.0f;
            *low = model ? model->file->lower * model->scale : 0.0f;
        };
        m_services.setDistanceLimit = [](void* u, HModel m, float d) {
            if (CModel* model = Self(u)->Get(m))
                model->distanceLimit = d;
        };
        // The distance pointer is both the limit on entry and the result on a hit; the separate
        // float before it is ignored.
        m_services.intersectLayers = [](void* u, HModel m, const Coord3f& o, const Coord3f& d,
                                        float, float* distance, uint32_t* layer) {
            return Self(u)->Intersect(m, o, d, distance, layer);
        };
        m_services.layerAltitude = [](void* u, HModel m, const Coord3f& p, uint32_t layer, uint32_t,
                                      float* altitude) {
            return Self(u)->Altitude(m, p, layer, altitude);
        };
        m_services.openCollisionData = [](void* u, const char16_t* name, uint32_t* error) {
            return Self(u)->OpenCollision(name, error);
        };
        m_services.readCollisionData = [](void* u, HFile f, uint32_t* flags,
                                          TArray<ModelCollisionPoint>* outline,
                                          TArray<ModelCollisionShape>* shapes) {
            return Self(u)->ReadCollision(f, flags, outline, shapes);
        };
        m_services.hasContent = [](void* u, HModel m) {
            CModel* model = Self(u)->Get(m);
            return model && !model->file->graphics.empty();
        };
        m_services.readCollisionSolids = [](void* u, HFile f, TArray<uint32_t>* kinds,
                                            TArray<uint32_t>* counts, TArray<ModelPlane>* planes) {
            return Self(u)->ReadSolids(f, kinds, counts, planes);
        };
        // The texture list argument is ignored, so a caller gets the texture count and indices but
        // no texture handles from the fake.
        m_services.clusterLoad = [](void* u, uint32_t n, const char16_t* const* names,
                                    HGrGeoset* geosets, uint32_t* textureCount, uint32_t* indices,
                                    TArray<HGrTexture>*, uint32_t* flags) {
            return Self(u)->Cluster(n, names, geosets, textureCount, indices, flags);
        };
        // Goes through the same Create as a plain model and differs only in the mark set
        // afterwards. When the name is unknown the handle is null, Get finds nothing, and null is
        // returned.
        m_services.createComposite = [](void* u, const char16_t* name, const Coord3f& position,
                                        uint32_t flags, const HGrTexture* textures) {
            HModel handle = Self(u)->Create(name, position, flags, textures);
            if (CModel* model = Self(u)->Get(handle))
                model->composite = true;
            return handle;
        };
        // Replaces the ids set before rather than adding to them.
        m_services.setGeometryIds = [](void* u, HModel m, uint32_t count, const uint32_t* ids,
                                       uint32_t* classFlags) {
            if (CModel* model = Self(u)->Get(m))
                model->geometryIds.assign(ids, ids + count);
            // The flags are filled in even when the handle is unknown, so a caller never reads
            // uninitialised values. A null classFlags ends the loop at once.
            for (uint32_t i = 0; classFlags && i < count; ++i)
                classFlags[i] = Self(u)->geometryClassFlags;
        };
        m_services.link = [](void* u, HModel parent, uint32_t key, HModel child, uint32_t) {
            if (CModel* model = Self(u)->Get(parent))
                model->children.emplace_back(key, child);
        };
        m_services.unlink = [](void* u, HModel parent, uint32_t key, HModel child) {
            // Both key and child must match. All equal pairs go at once, so a child linked twice
            // under one key is fully removed by a single unlink.
            if (CModel* model = Self(u)->Get(parent))
                std::erase(model->children, std::make_pair(key, child));
        };
        m_services.isLoaded = [](void* u, HModel m) {
            CModel* model = Self(u)->Get(m);
            return model && model->file->loaded;
        };
        m_services.getScale = [](void* u, HModel m) {
            CModel* model = Self(u)->Get(m);
            return model ? model->scale : 1.0f;
        };
        m_services.getFileScale = [](void* u, HModel m) {
            CModel* model = Self(u)->Get(m);
            return model ? model->file->fileScale : 1.0f;
        };
        m_services.getFileTexture = [](void* u, HModel m, uint32_t blitId) {
            CModel* model = Self(u)->Get(m);
            HGrTexture texture =
                model && blitId < MODEL_BLIT_IDS ? model->file->fileTextures[blitId] : nullptr;
            return texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
        };
        m_services.setAnimSwitch = [](void* u, HModel m, uint32_t key, uint32_t value) {
            if (CModel* model = Self(u)->Get(m))
                model->switches[key] = value;
        };
        m_services.setColor = [](void* u, HModel m, uint32_t index, const float color[4]) {
            if (CModel* model = Self(u)->Get(m))
                model->colors[index].assign(color, color + 4);
        };
        // Finds the run of sequences that share a key. Zeroing both outputs first makes an unknown
        // model or key report an empty range.
        m_services.getSequenceRange = [](void* u, HModel m, uint32_t key, uint32_t* count,
                                         uint32_t* first) {
            *count = *first = 0;
            CModel* model = Self(u)->Get(m);
            if (!model)
                return;
            const auto& list = model->file->sequences;
            // The count goes up on every match, but the post-increment yields 0 only on the first,
            // so first is set once. For keys 1, 4, 4, 7 and a search for 4, the count is 2 and
            // first is 1. The result describes a run only because the list is sorted by key.
            for (uint32_t i = 0; i < list.size(); ++i)
                if (list[i].key == key && !(*count)++)
                    *first = i;
        };
        m_services.getSequenceLength = [](void* u, HModel m, uint32_t index) {
            CModel* model = Self(u)->Get(m);
            return model && index < model->file->sequences.size()
                       ? model->file->sequences[index].seconds
                       : 0.0f;
        };
        // Kept apart from the sequence field, which holds the last key given to playSequence;
        // playing by index leaves that field unchanged.
        m_services.playSequenceIndex = [](void* u, HModel m, uint32_t index, uint32_t flags) {
            if (CModel* model = Self(u)->Get(m))
                model->played.emplace_back(index, flags);
        };
        // An id that is already on is not added again, so effects works as a set in the order of
        // first adding, and one removeEffect turns an id off.
        m_services.addEffect = [](void* u, HModel m, uint32_t id) {
            CModel* model = Self(u)->Get(m);
            if (model &&
                std::find(model->effects.begin(), model->effects.end(), id) == model->effects.end())
                model->effects.push_back(id);
        };
        m_services.removeEffect = [](void* u, HModel m, uint32_t id) {
            if (CModel* model = Self(u)->Get(m))
                std::erase(model->effects, id);
        };
        m_services.getAttachKey = [](void* u, HModel m) {
            CModel* model = Self(u)->Get(m);
            return model ? model->file->attachKey : 0u;
        };
        // The outputs are left untouched when the result is false. The centre and radius are the
        // file's own values, not moved or scaled with the model.
        m_services.getBoundsSphere = [](void* u, HModel m, uint32_t kind, Coord3f* centre,
                                        float* radius) {
            CModel* model = Self(u)->Get(m);
            if (!model || kind != 2 || model->file->sphereRadius <= 0)
                return false;
            *centre = model->file->sphereCentre;
            *radius = model->file->sphereRadius;
            return true;
        };
        // Appends to the lists without clearing them, in file order, and adds nothing for an
        // unknown model. The directions list may be null, the positions list may not.
        m_services.findAttachPoints = [](void* u, HModel m, uint32_t key,
                                         TArray<Coord3f>* positions, TArray<Coord3f>* directions) {
            CModel* model = Self(u)->Get(m);
            if (!model)
                return;
            for (const File::Attach& point : model->file->attachPoints)
                if (point.key == key) {
                    // Only the model's position is added; scale and orientation play no part. A
                    // point at x = 5 on a model at x = 100 is reported at x = 105.
                    positions->Add(Coord3f{point.position.x + model->position.x,
                                           point.position.y + model->position.y,
                                           point.position.z + model->position.z});
                    if (directions)
                        directions->Add(point.direction);
                }
        };
        m_services.getCamera = [](void* u, HModel m, uint32_t, Coord3f* position,
                                  float orientation[4], float* fov) {
            CModel* model = Self(u)->Get(m);
            const File* file = model ? model->file : nullptr;
            // The camera moves in a straight line with the model's animated time: a start x of 10,
            // a velocity x of 2 and 1.5 seconds of animation give x = 13. The model's own position
            // is not added.
            const float t = model ? model->animated : 0.0f;
            *position = file ? Coord3f{file->cameraStart.x + t * file->cameraVelocity.x,
                                       file->cameraStart.y + t * file->cameraVelocity.y,
                                       file->cameraStart.z + t * file->cameraVelocity.z}
                             : Coord3f{0, 0, 0};
            orientation[0] = orientation[1] = orientation[2] = 0;
            orientation[3] = 1;
            // For an unknown model the position is zero and the orientation is still written, but
            // fov keeps the caller's value.
            if (file)
                *fov = file->cameraFov;
        };
        // Comes last, so that the record is complete before the model services can call into it.
        ModelSetServices(&m_services);
    }
    ~CModelFake() {
        ModelSetServices(nullptr);
    }
    // A copy would carry a user pointer to the original object, and its destructor would remove
    // the installed record while the original still lives.
    CModelFake(const CModelFake&) = delete;
    CModelFake& operator=(const CModelFake&) = delete;

    // Adding other names does not disturb live models, since map entries stay where they are.
    // Adding a name again overwrites its entry in place, so models already made from that file
    // report the new contents from then on.
    void AddFile(const std::u16string& name, const File& file) {
        m_files[name] = file;
    }
    // The model behind a handle of this fake, or null.
    CModel* Get(HModel handle) {
        return handle ? static_cast<CModel*>(HandleGetObject(HandleFrom(handle), KEY)) : nullptr;
    }
    // Rises in Create and falls when a model object is destroyed, so a test can check that the
    // code under test closed its handles.
    unsigned LiveModels() const {
        return m_live;
    }

    std::vector<uint32_t> materialVariants;
    // The model made last (valid while it lives), for callers that hold
    // the handle out of a test's reach.
    CModel* lastCreated = nullptr;
    uint32_t geometryClassFlags = 0;  // what setGeometryIds reports per id
    // A model's textures are those it was made with (where it has one)
    // rather than its file's, as a composite's blit textures are.
    bool texturesFromCreate = false;
    // Off: animate keeps only the seconds advanced (a benchmark's steady
    // frame would otherwise see the record of steps grow now and then).
    bool recordAnimations = true;
    int texturesImmediate = 0;
    Coord3f wind = {0, 0, 0};
    Coord3f viewEye = {0, 0, 0};

private:
    // Models and collision data have separate keys, so the lookups of one kind ask for that kind
    // alone before they cast the object.
    static constexpr uint32_t KEY = HandleKey("mdlf");
    static constexpr uint32_t COLLISION_KEY = HandleKey("mdlc");

    // Keeps the live count out of CModel, which tests can see. It writes through a pointer into
    // the fake when it is destroyed, so a model handle must not outlive the fake.
    class CTracked : public CModel {
    public:
        explicit CTracked(unsigned* live) : m_live(live) {
            ++*m_live;
        }
        ~CTracked() override {
            --*m_live;
        }

    private:
        unsigned* m_live;
    };
    // What an opened collision handle refers to. It holds no read position, so the shapes and the
    // solids can be read in either order and more than once.
    class CCollision : public CHandleObject {
    public:
        const File* file = nullptr;
    };

    static CModelFake* Self(void* user) {
        return static_cast<CModelFake*>(user);
    }

    // An unregistered name gives a null handle and leaves lastCreated and the live count as they
    // were.
    HModel Create(const char16_t* name, const Coord3f& position, uint32_t flags,
                  const HGrTexture* overrides) {
        auto it = m_files.find(name ? name : u"");
        if (it == m_files.end())
            return nullptr;
        auto* model = new CTracked(&m_live);
        model->file = &it->second;
        model->name = it->first;
        model->position = position;
        model->createFlags = flags;
        // Each texture is duplicated so that the caller may close its own handle right after the
        // call. A null array, or a null entry in it, leaves that override empty.
        for (uint32_t i = 0; overrides && i < MODEL_BLIT_IDS; ++i)
            if (overrides[i])
                model->overrides[i] =
                    HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(overrides[i])));
        lastCreated = model;
        return HandleAs<HModel>(HandleCreate(model, "HModelFake", KEY));
    }

    // The layer box in world space (position plus scaled box).
    static Box WorldBox(const CModel& model, const Box& box) {
        // Scaling is about the model's origin and comes before the move: a box from -5 to 5 in x,
        // at scale 2 on a model at x = 100, becomes 90 to 110.
        auto at = [&](const Coord3f& c) {
            return Coord3f{model.position.x + c.x * model.scale,
                           model.position.y + c.y * model.scale,
                           model.position.z + c.z * model.scale};
        };
        return {at(box.min), at(box.max)};
    }

    // Slab test of a ray against a box: the entry distance, or false.
    static bool RayBox(const Box& b, const Coord3f& o, const Coord3f& d, float* t) {
        // Starting t0 at 0 cuts the ray off at its origin. A box behind the origin then fails the
        // final test, and an origin inside the box gives a distance of 0.
        float t0 = 0.0f, t1 = INFINITY;
        const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
        const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
        for (int i = 0; i < 3; ++i) {
            // A ray parallel to this pair of faces never crosses them, so it either misses
            // outright or the axis sets no limit. Handling it here also avoids 0 / 0, a NaN, when
            // the origin lies on a face.
            if (ds[i] == 0.0f) {
                if (os[i] < lo[i] || os[i] > hi[i])
                    return false;
                continue;
            }
            // Sorting the two crossings handles rays in the negative direction: from 30 with
            // direction -1, a box from 10 to 20 gives a = 20 and c = 10, so entry is 10 and exit
            // 20. Distances are in units of the direction's length, so a direction of 2 halves
            // them.
            float a = (lo[i] - os[i]) / ds[i], c = (hi[i] - os[i]) / ds[i];
            t0 = std::max(t0, std::min(a, c));
            t1 = std::min(t1, std::max(a, c));
        }
        *t = t0;
        // The ray hits when the last entry comes no later than the first exit; with equality,
        // touching an edge or corner counts as a hit.
        return t0 <= t1;
    }

    bool Intersect(HModel handle, const Coord3f& o, const Coord3f& d, float* distance,
                   uint32_t* layer) {
        CModel* model = Get(handle);
        if (!model)
            return false;
        // Layers are tried in number order and the first one hit within the limit ends the search,
        // so the lowest number is reported even where a later layer is nearer.
        for (size_t i = 0; i < model->file->layers.size(); ++i) {
            float t;
            // A hit exactly at the limit counts. On a miss both outputs keep the caller's values.
            if (RayBox(WorldBox(*model, model->file->layers[i]), o, d, &t) && t <= *distance) {
                *distance = t;
                *layer = uint32_t(i + 1);
                return true;
            }
        }
        return false;
    }

    bool Altitude(HModel handle, const Coord3f& p, uint32_t layer, float* altitude) {
        CModel* model = Get(handle);
        // Layer numbers start at 1, so 0 must be refused before the index layer - 1 is formed,
        // which would wrap round in unsigned arithmetic.
        if (!model || layer == 0 || layer > model->file->layers.size())
            return false;
        Box b = WorldBox(*model, model->file->layers[layer - 1]);
        // Only x and y are compared, with the edges included; the point's height does not matter,
        // so a point below the box gets an altitude too.
        if (p.x < b.min.x || p.x > b.max.x || p.y < b.min.y || p.y > b.max.y)
            return false;
        *altitude = b.min.z;  // the top face: z grows downwards
        return true;
    }

    HFile OpenCollision(const char16_t* name, uint32_t* error) {
        auto it = m_files.find(name ? name : u"");
        if (it == m_files.end() || !it->second.hasCollision) {
            // The error pointer may be null and is written only on failure; after a successful
            // open it still holds the caller's value.
            if (error)
                *error = 2;
            return nullptr;
        }
        auto* data = new CCollision;
        data->file = &it->second;
        return HandleAs<HFile>(HandleCreate(data, "HModelFakeCollision", COLLISION_KEY));
    }

    // Each output may be null when the caller does not want it. The lists are appended to, not
    // cleared, and a handle that is not collision data returns false with nothing written.
    bool ReadCollision(HFile f, uint32_t* flags, TArray<ModelCollisionPoint>* outline,
                       TArray<ModelCollisionShape>* shapes) {
        auto* data =
            f ? static_cast<CCollision*>(HandleGetObject(HandleFrom(f), COLLISION_KEY)) : nullptr;
        if (!data)
            return false;
        if (flags)
            *flags = data->file->collisionFlags;
        if (outline)
            for (const auto& point : data->file->outline)
                outline->Add(point);
        if (shapes)
            for (const auto& shape : data->file->shapes)
                shapes->Add(shape);
        return true;
    }

    // Flattens the solids into three lists: one kind and one plane count per solid, and all planes
    // in a row. Solids of 6 and 4 planes give counts 6 and 4 and ten planes, the second solid's
    // starting at index 6. Unlike in ReadCollision, all three lists are required.
    bool ReadSolids(HFile f, TArray<uint32_t>* kinds, TArray<uint32_t>* counts,
                    TArray<ModelPlane>* planes) {
        auto* data =
            f ? static_cast<CCollision*>(HandleGetObject(HandleFrom(f), COLLISION_KEY)) : nullptr;
        if (!data)
            return false;
        for (const File::Solid& solid : data->file->solids) {
            kinds->Add(solid.kind);
            counts->Add(uint32_t(solid.planes.size()));
            for (const ModelPlane& plane : solid.planes)
                planes->Add(plane);
        }
        return true;
    }

    bool Cluster(uint32_t n, const char16_t* const* names, HGrGeoset* geosets,
                 uint32_t* textureCount, uint32_t* indices, uint32_t* flags) {
        // Numbers the distinct textures from 0 in order of first appearance: files with texture
        // numbers 7, 3 and 7 get indices 0, 1 and 0, and the count is 2.
        std::map<uint32_t, uint32_t> textures;  // texture number -> index
        for (uint32_t i = 0; i < n; ++i) {
            geosets[i] = nullptr;
            auto it = m_files.find(names[i] ? names[i] : u"");
            bool has = it != m_files.end() && it->second.hasCluster;
            flags[i] = has ? it->second.clusterFlags : 0;
            indices[i] = 0;
            if (has) {
                // The size is taken before the insertion, so a new texture gets the next free
                // index. For a number already present emplace changes nothing and returns the
                // existing entry, whose index is then shared.
                auto [slot, added] =
                    textures.emplace(it->second.clusterTexture, uint32_t(textures.size()));
                indices[i] = slot->second;
            }
        }
        *textureCount = uint32_t(textures.size());
        // Succeeds even when names are unknown; those entries have a null geoset, flags 0 and
        // index 0.
        return true;
    }

    ModelServices m_services = {};
    // Must stay a container whose entries never move, because models and collision handles point
    // straight at the File values.
    std::map<std::u16string, File> m_files;
    unsigned m_live = 0;
};
