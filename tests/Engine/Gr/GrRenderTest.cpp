// Model rendering through the recording back end: the batches of a fixed
// scene against a text golden, the sort of each sort type against a stable
// sort of the same keys, batches cut where the light registers run out,
// render flags, culling and the render references of queued models.
#include "Engine/Gr/GrRender.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Models are placed in front of a fixed view, queued with GrDeviceRenderModels and flushed by
// ending the sub-frame, after which the recorder holds the commands the back end received. The
// fixture names models, geosets, shaders and texture sets by id, so that Trace can turn those
// commands into text that does not depend on the ids. The two sorting tests skip the device path
// and hand bare GrSubmodel items to GrRenderSortItems. Queued models hold render references until
// the sub-frame ends, so a flush has to come before changing their frustum or closing them.
constexpr float PI = 3.14159265f;

class GrRender : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        // Looking along +z from the origin, 90 degrees wide, 1000 deep.
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, PI / 2, 1000, 1.0f,
                               GR_PERSPECTIVE_DIAGONAL);
    }
    void TearDown() override {
        // This must come before CloseAll, while the models that the queue refers to are still held
        // by the scene. The test on m_device covers a device that is already gone.
        if (m_device)
            GrDeviceEndSubFrame(m_device);  // ends the render references
        scene.CloseAll();
        GrTransformReset();
        CGrRecordedDeviceTest::TearDown();
    }

    // A model of one triangle per submodel at the given depths, each with its
    // material, placed and viewed.
    HGrModel Model(const char* name, const std::vector<float>& depths,
                   const std::vector<HGrMaterial>& mats) {
        std::vector<HHandle> geometry;
        for (float z : depths)
            geometry.push_back(HandleFrom(scene.Geoset({{0, 0, z}})));
        HGrModel model = scene.Model(geometry, mats);
        // With the identity as world matrix, the depths given to the geosets are also their depths
        // in the view.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        // Called once the model is placed. It is allowed here because the new model has not been
        // queued yet; on a queued model the call asserts.
        GrModelSetFrustum(model);
        CIGrModel* m = IGrModelFromHandle(model);
        names[m->m_id] = name;
        // A geoset is labelled by its model's name and submodel index, such as "walls.1", so a
        // draw in the trace can be matched to one entry of the depth list.
        for (GrSubmodel& s : m->m_submodel)
            geosets[s.geosetId] = std::string(name) + "." + std::to_string(s.index);
        return model;
    }
    HGrMaterial Material(const char* name, uint32_t sortOrder, uint32_t creation = 0) {
        // The last argument is the number of distinct shader ids labelled so far, since the map
        // holds one entry per id.
        HGrMaterial mat = scene.Material(sortOrder, creation, uint32_t(shaders.size()));
        // The label depends on the sort order alone, "blend" for 4 to 11 and "load" otherwise.
        // emplace leaves an existing entry as it is, so materials sharing a shader keep the first
        // label, while the texture set line below overwrites.
        shaders.emplace(GrMaterialGetShaderId(mat),
                        sortOrder >= 4 && sortOrder <= 11 ? "blend" : "load");
        textureSets[GrMaterialGetTextureSetId(mat)] = name;
        return mat;
    }

    // An unknown id prints as "?" and its number rather than failing, so it shows up as a
    // difference in the golden text.
    std::string Label(const std::map<uint32_t, std::string>& labels, uint32_t id) {
        auto it = labels.find(id);
        return it == labels.end() ? "?" + std::to_string(id) : it->second;
    }

    // The main-queue records of the last flush as text, ids by name.
    std::string Trace() {
        // Models are only queued by Render; ending the sub-frame flushes them to the recorder, so
        // this must come before the loop.
        GrDeviceEndSubFrame(m_device);
        std::string out;
        // snprintf cuts a line that is too long and still terminates it, so a long label can
        // shorten the text but not overrun the buffer.
        char line[200];
        for (size_t i = 0; i < recorder.Count(); ++i) {
            const DdiRecorded& r = recorder[i];
            switch (r.type) {
                case DDI_CMD_DRAW_BATCH: {
                    auto b = recorder.As<DdiCmdDrawBatch>(i);
                    std::snprintf(line, sizeof(line), "batch %u bytes light %u\n", b.batchBytes,
                                  b.light);
                    break;
                }
                case DDI_CMD_SET_SHADER:
                    // The string returned by Label is a temporary that lives until the end of the
                    // full expression, so its c_str() stays valid for the whole snprintf call.
                    std::snprintf(line, sizeof(line), "  shader %s\n",
                                  Label(shaders, recorder.As<DdiCmdSetShader>(i).shaderId).c_str());
                    break;
                case DDI_CMD_SET_TEXTURE_SET: {
                    auto t = recorder.As<DdiCmdSetTextureSet>(i);
                    std::snprintf(line, sizeof(line), "  textures %s depth %.4f\n",
                                  Label(textureSets, t.textureSetId).c_str(), double(t.depth));
                    break;
                }
                case DDI_CMD_DRAW_GEOSET:
                case DDI_CMD_DRAW_DYNASET: {
                    auto d = recorder.As<DdiCmdDraw>(i);
                    std::snprintf(
                        line, sizeof(line), "  draw %s model %s group %u color %08x lights %08x\n",
                        Label(geosets, d.geometryId).c_str(), Label(names, d.modelId).c_str(),
                        d.orderGroup, d.color, d.lightMask);
                    break;
                }
                case DDI_CMD_SET_LIGHT:
                    std::snprintf(line, sizeof(line), "light %u\n",
                                  recorder.As<DdiCmdSetLight>(i).slot);
                    break;
                default:
                    // Inside the switch, continue moves on to the next record of the outer loop. A
                    // break here would append the previous record's line a second time.
                    continue;
            }
            out += line;
        }
        // Cleared after the text is built, so the next Trace holds the commands of its own flush
        // alone.
        recorder.Clear();
        return out;
    }

    void Render(const std::vector<HGrModel>& models, uint32_t flags = 0) {
        // An empty list passes a count of zero and a data pointer that may be null; the scene test
        // renders such a list.
        GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), flags);
    }

    CGrSceneObjects scene;
    // Each map goes from an id to its label. Material and Model fill them, and Trace reads them
    // through Label.
    std::map<uint32_t, std::string> names, geosets, shaders, textureSets;
};

TEST_F(GrRender, FixedSceneBatches) {
    // The sort orders 2, 5, 12 and 16 spread the materials over different parts of the draw order,
    // so one scene exercises them together.
    HGrMaterial opaqueA = Material("opaqueA", 2), opaqueB = Material("opaqueB", 2);
    HGrMaterial glass = Material("glass", 5),
                halfGlass = Material("halfGlass", 5, GR_MATERIAL_HALF_COLOR);
    // Decals sort by state: of two texture sets, the lower id draws first.
    // Ids are handed out again in the order earlier tests freed them, so
    // "decalA" names whichever of the two got the lower id.
    HGrMaterial decalA = Material("decalA", 12), decalB = Material("decalB", 12);
    if (GrMaterialGetTextureSetId(decalA) > GrMaterialGetTextureSetId(decalB)) {
        std::swap(decalA, decalB);
        // Material labelled the sets in creation order, so after the swap both labels have to be
        // rewritten to follow the handles.
        textureSets[GrMaterialGetTextureSetId(decalA)] = "decalA";
        textureSets[GrMaterialGetTextureSetId(decalB)] = "decalB";
    }
    HGrMaterial last = Material("last", 16);
    // opaqueA's nearest draw is at 30 and opaqueB's at 10: opaqueB goes first.
    HGrModel walls = Model("walls", {30, 10, 40}, {opaqueA, opaqueB, opaqueA});
    // Depths 10, 20 and 15 are out of order on purpose, with the farthest one using the other
    // material, so the drawing order has to differ from the submodel order.
    HGrModel windows = Model("windows", {10, 20, 15}, {glass, halfGlass, glass});
    HGrModel decals = Model("decals", {50, 60}, {decalB, decalA});
    HGrModel overlay = Model("overlay", {5}, {last});
    // The view looks along +z, so a triangle at z = -20 lies behind it. It shares opaqueA with
    // walls, and any draw of it would show under its own name.
    HGrModel behind = Model("behind", {-20}, {opaqueA});  // culled
    GrModelSetColor(windows, 0x80FF8040);
    // The output of four renders is gathered under headings and compared as a single golden. Each
    // Trace ends the sub-frame, so a render starts with the queue of the one before already
    // flushed.
    std::string trace;
    Render({walls, windows, decals, overlay, behind});
    trace += "-- scene\n" + Trace();
    Render({walls, windows, decals, overlay}, GR_RENDER_ONLY_LAST);
    trace += "-- last only\n" + Trace();
    Render({walls, windows, decals}, GR_RENDER_NO_FRONT);
    trace += "-- no front\n" + Trace();
    Render({}, 0);
    trace += "-- empty\n" + Trace();
    GoldenCompare(GoldenPath("tests/Engine/Gr/Golden", "RenderQueue"), trace);
}

TEST_F(GrRender, KeptDepthsRepeatThePreviousCall) {
    HGrMaterial mat = Material("m", 2);
    HGrModel model = Model("near", {12, 25}, {mat, mat});
    Render({model});
    std::string first = Trace();
    // The order matters: this call takes its depths from the render above. Trace has cleared the
    // recorder in between, so equal text means the second call issued the same commands itself.
    Render({model}, GR_RENDER_KEEP_DEPTHS);
    EXPECT_EQ(Trace(), first);
}

TEST_F(GrRender, EachSortTypeMatchesAStableSortOfItsKeys) {
    std::mt19937 rng(109);
    // With 8 shaders, 8 texture sets and 3 frusta there are 192 possible state keys for 300 items,
    // so ties are certain in the state sort.
    std::vector<GrSubmodel> items(300);
    // Both arrays are indexed by id. Eight ids share four depth values, so some ids have equal
    // depths and the id itself must break the tie.
    std::vector<float> shaderDepth(8), textureDepth(8);
    for (float& d : shaderDepth)
        d = float(rng() % 4);
    for (float& d : textureDepth)
        d = float(rng() % 4);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].shaderId = rng() % 8;
        items[i].textureSetId = rng() % 8;
        items[i].frustumId = rng() % 3;
        items[i].depth = float(rng() % 16);
    }
    for (uint32_t type :
         {GR_SORT_TYPE_FRONT_TO_BACK, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_STATE}) {
        std::vector<GrSubmodel*> sorted;
        // Pointers are sorted while the items stay in place, so items must not grow after this.
        for (GrSubmodel& s : items)
            sorted.push_back(&s);
        GrRenderSortItems(sorted.data(), uint32_t(sorted.size()), type, shaderDepth.data(),
                          textureDepth.data());
        // The keys in order, as a plain comparison states them.
        auto key = [&](const GrSubmodel* s) {
            // Vectors compare element by element from the front, which gives the order of the keys
            // by rank. The numbers are small whole values, so turning ids into floats loses
            // nothing.
            switch (type) {
                case GR_SORT_TYPE_FRONT_TO_BACK:
                    return std::vector<float>{shaderDepth[s->shaderId], float(s->shaderId),
                                              textureDepth[s->textureSetId], float(s->textureSetId),
                                              float(s->frustumId)};
                case GR_SORT_TYPE_BACK_TO_FRONT:
                    // The depth is negated to place the farthest first while the remaining keys
                    // still rise.
                    return std::vector<float>{-s->depth, float(s->shaderId), float(s->textureSetId),
                                              float(s->frustumId)};
                default:
                    return std::vector<float>{float(s->shaderId), float(s->textureSetId),
                                              float(s->frustumId)};
            }
        };
        // Less than or equal, because items with equal keys may stand next to each other; the next
        // test pins down the order of ties.
        for (size_t i = 1; i < sorted.size(); ++i)
            ASSERT_LE(key(sorted[i - 1]), key(sorted[i])) << "type " << type << " at " << i;
        // Ordering a copy by address brings repeated pointers together. Finding none shows that
        // the sort did not write one item twice and so lose another.
        std::vector<GrSubmodel*> all = sorted;
        std::sort(all.begin(), all.end());
        ASSERT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end());
    }
}

// Ties keep the order they came in: each sort type gives exactly the order
// std::stable_sort gives with the plain comparison, over few and many
// items, few distinct keys, signed zeros, and ids wide enough that the keys
// take more than one word.
TEST_F(GrRender, SortsKeepTiesInTheirOrderAsAStableSortDoes) {
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t ids;     // shader and texture-set ids below this
        uint32_t frusta;  // frustum ids below this
        uint32_t depths;  // distinct depths of items and ids
        bool wideIds;     // ids spread over 31 bits (not front to back: no depth arrays)
    };
    const Case cases[] = {
        {"few items", 20, 3, 2, 3, false}, {"many ties", 5000, 4, 2, 3, false},
        {"one key", 700, 1, 1, 1, false},  {"many keys", 3000, 200, 1, 4000, false},
        {"wide ids", 2000, 0, 0, 5, true}, {"signed zeros", 400, 6, 2, 0, false},
        {"one item", 1, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        // The seed comes from the case's own numbers, so a case keeps its data when others are
        // added or moved.
        std::mt19937 rng(c.count * 31 + c.ids);
        auto value = [&](uint32_t levels) {
            // 0.0f and -0.0f compare equal but have different bits. A sort working on the bit
            // patterns has to treat them as one depth, or the ties would come out in another
            // order.
            if (!levels)  // signed zeros and one positive depth
                return rng() % 3 == 0 ? 0.5f : (rng() % 2 ? 0.0f : -0.0f);
            return float(rng() % levels) * 0.25f;
        };
        // At least one element even when ids is zero, so that the arrays are never empty.
        std::vector<float> shaderDepth(c.ids ? c.ids : 1), textureDepth(c.ids ? c.ids : 1);
        for (float& d : shaderDepth)
            d = value(c.depths);
        for (float& d : textureDepth)
            d = value(c.depths);
        std::vector<GrSubmodel> items(c.count);
        for (GrSubmodel& s : items) {
            // For wide ids the limits ids and frusta are zero, and the conditional keeps the
            // modulo by zero from being evaluated. Shifting right by one leaves 31 random bits.
            s.shaderId = c.wideIds ? rng() >> 1 : rng() % c.ids;
            s.textureSetId = c.wideIds ? rng() >> 1 : rng() % c.ids;
            s.frustumId = c.wideIds ? rng() >> 1 : rng() % c.frusta;
            s.depth = value(c.depths);
        }
        for (uint32_t type :
             {GR_SORT_TYPE_FRONT_TO_BACK, GR_SORT_TYPE_BACK_TO_FRONT, GR_SORT_TYPE_STATE}) {
            // Front to back looks up depths by shader and texture set id; ids of up to 31 bits
            // would read far past the one-element arrays.
            if (c.wideIds && type == GR_SORT_TYPE_FRONT_TO_BACK)
                continue;
            const float* sd = shaderDepth.data();
            const float* td = textureDepth.data();
            auto state = [](const GrSubmodel* a, const GrSubmodel* b) {
                if (a->shaderId != b->shaderId)
                    return a->shaderId < b->shaderId;
                if (a->textureSetId != b->textureSetId)
                    return a->textureSetId < b->textureSetId;
                return a->frustumId < b->frustumId;
            };
            // A strict ordering, as std::stable_sort requires: items with equal keys are before
            // neither one. For back to front, depth decides first and equal depths fall through to
            // the state order.
            auto before = [&](const GrSubmodel* a, const GrSubmodel* b) {
                if (type == GR_SORT_TYPE_BACK_TO_FRONT)
                    return a->depth != b->depth ? a->depth > b->depth : state(a, b);
                if (type == GR_SORT_TYPE_STATE)
                    return state(a, b);
                // Shaders at equal depth are ordered by id, which keeps one shader's items
                // together instead of mixing them with another's. Texture sets follow the same
                // rule within a shader.
                if (a->shaderId != b->shaderId)
                    return sd[a->shaderId] != sd[b->shaderId] ? sd[a->shaderId] < sd[b->shaderId]
                                                              : a->shaderId < b->shaderId;
                if (a->textureSetId != b->textureSetId)
                    return td[a->textureSetId] != td[b->textureSetId]
                               ? td[a->textureSetId] < td[b->textureSetId]
                               : a->textureSetId < b->textureSetId;
                return a->frustumId < b->frustumId;
            };
            std::vector<GrSubmodel*> sorted, expected;
            for (GrSubmodel& s : items)
                sorted.push_back(&s);
            // Copied before either sort runs, so both start from the same order; otherwise their
            // ties could not be compared.
            expected = sorted;
            std::stable_sort(expected.begin(), expected.end(), before);
            GrRenderSortItems(sorted.data(), uint32_t(sorted.size()), type, sd, td);
            // The comparison is by pointer, so two items with equal keys that traded places count
            // as a difference.
            ASSERT_TRUE(sorted == expected) << c.name << ", sort type " << type;
        }
    }
}

TEST_F(GrRender, BatchesEndWhereTheLightRegistersRunOut) {
    GrDeviceSetDebugMode(m_device, 4);  // every draw takes lights
    HGrMaterial mat = Material("m", 2);
    std::vector<HGrModel> models;
    const uint32_t white = 0xFFFFFFFF;
    for (int i = 0; i < 33; ++i) {
        // The models share one material and differ in depth, from 10 to 42. Each gets a zone and a
        // light of its own, so every added model brings one more light into the batch.
        HGrModel model = Model("lit", {10.0f + float(i)}, {mat});
        HGrLightZone zone = scene.Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
        scene.Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, &white, 1.0f));
        GrModelArraySetLightZone(1, &model, zone);
        models.push_back(model);
    }
    Render(models);
    // The sub-frame is ended directly rather than through Trace, which would clear the records
    // before they are counted.
    GrDeviceEndSubFrame(m_device);
    std::vector<size_t> batches;
    std::vector<uint32_t> drawsPerBatch;
    for (size_t i = 0; i < recorder.Count(); ++i) {
        // A batch record opens a new counter and later draws add to the last one, so this relies
        // on a batch coming before its first draw.
        if (recorder[i].type == DDI_CMD_DRAW_BATCH)
            drawsPerBatch.push_back(0);
        else if (recorder[i].type == DDI_CMD_DRAW_GEOSET)
            ++drawsPerBatch.back();
    }
    // The first 32 models, with 32 separate lights, fit one batch and the 33rd opens another.
    // EXPECT lets the test go on after a mismatch, so the debug mode is still set back below.
    EXPECT_EQ(drawsPerBatch, (std::vector<uint32_t>{32, 1}));
    GrDeviceSetDebugMode(m_device, 0);
}

TEST_F(GrRender, QueuedModelsStayReferencedUntilTheSubFrameEnds) {
    HGrModel model = Model("culled", {-50}, {Material("m", 2)});
    CIGrModel* m = IGrModelFromHandle(model);
    // The counters are cleared so that the render call count below covers just these two calls.
    GrPerfReset();
    Render({model});
    Render({model});
    // One reference per call, though the triangle at z = -50 is behind the view: culling does not
    // spare a model its reference.
    EXPECT_EQ(m->m_renderRefCount, 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT), 2u);
    // A queued model must keep its view until the flush, so changing the frustum asserts while
    // references remain.
    EXPECT_DEATH(GrModelSetFrustum(model), "m_renderRefCount == 0");
    GrDeviceEndSubFrame(m_device);
    EXPECT_EQ(m->m_renderRefCount, 0u);
}

}  // namespace

// The draw word carries the draw flags of the material's creation flags:
// the bits back ends and dynamic sets read, not the core's own.
TEST_F(GrRender, DrawsCarryTheDrawFlagsOfTheirMaterial) {
    // Two creation flags go in, and the draw should carry just the half-color one. The culling
    // flag is not among the draw flags.
    HGrMaterial mat = Material("half", 5, GR_MATERIAL_HALF_COLOR | GR_MATERIAL_DISABLE_CULLING);
    Render({Model("model", {10}, {mat})});
    GrDeviceEndSubFrame(m_device);
    std::vector<uint32_t> flags;
    for (size_t i = 0; i < recorder.Count(); ++i)
        if (recorder[i].type == DDI_CMD_DRAW_GEOSET)
            flags.push_back(recorder.As<DdiCmdDraw>(i).drawFlags);
    // One geoset draw is expected, so comparing whole vectors checks the number of draws together
    // with their flags.
    EXPECT_EQ(flags, std::vector<uint32_t>{DDI_DRAW_HALF_COLOR});
    // With all bits set as input, the result must be exactly the mask: no draw flag is lost and no
    // other bit gets through.
    EXPECT_EQ(GrMaterialDrawFlags(0xFFFFFFFF), DDI_DRAW_MASK);
}
