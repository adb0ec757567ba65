// Repainting a player composite's three blit textures, in one run.
//
// - Composite: a fully equipped player (eight components: face with its
//   masks, head item, hair, four body parts, each item piece dyed, and the
//   emblem piece) on the model system's fake, with the graphics core's own
//   textures (512 x 512 DXT5 part textures, modifications applied at once).
//   One round is a skin colour change, which repaints every part, and the
//   pending work that paints them.
// - Peer: the same texture work (empty and copied work textures, colour
//   changes, masks, unpacks and every rectangle) issued straight through
//   GrTextureBltRect and its neighbours, as recorded from a composite
//   round. Target: a composite round takes at most 1.5 times the peer's
//   (the composite adds only choosing rectangles and transforms).
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Vh/Char/CharData.h"
#include "Vh/Composite/Composite.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr uint32_t SKELETON_FILE = 1000;
constexpr uint32_t PART_DIM = 512;
// Profession 1, race 0, male.
constexpr uint32_t APPEARANCE = 1u << 20;
constexpr uint32_t ITEM_FLAG_COMPOSITE_BENCH = ITEM_FLAG_COMPOSITE | ITEM_FLAG_NEW_DYE_PACKING;

std::u16string FilePath(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return path;
}

// A part with geometry, armour and skin textures and their masks.
uint32_t Part(CCpsDataWriter& w, uint32_t type, uint32_t base) {
    return w.Record(CCpsDataWriter::Info(type, 1),
                    {{0, base}, {1, base + 2}, {2, base + 4}, {3, base + 6}, {4, base + 8}});
}

// One texture operation of a round.
struct Op {
    enum Kind { EMPTY, COPY, ADJUST, RECT, UNPACK } kind;
    int a = -1;  // transient index, or -1 with the persistent handle in ta
    int b = -1;
    HGrTexture ta = nullptr;
    HGrTexture tb = nullptr;
    uint32_t x = 0, y = 0, mode = 0;
    bool hasRect = false;
    uint32_t rect[4] = {};
    float t[5] = {};
    uint32_t format = 0, width = 0, height = 0, flags = 0;
};

struct Scene {
    CModelFake models;
    CCpsGameFake game;
    CompositeTextureOps ops{};
    HCompositePlayer player = nullptr;
    uint32_t appearance = APPEARANCE;
    // Recording.
    bool recording = false;
    std::vector<Op> round;
    // Work textures of the round by their texture object (handle values
    // come back once a handle closes), kept alive while recording.
    std::map<const void*, int> transient;
    std::vector<HGrTexture> keptTransient;
    std::vector<HGrTexture> kept;
    int transients = 0;

    Scene() {
        models.texturesFromCreate = true;
        CCpsDataWriter w(1);
        w.Record(0);
        w.Record(CCpsDataWriter::Info(1, 1), {{0, SKELETON_FILE}});
        w.Ids(0, 1, 1, {1});
        const uint32_t types[] = {11, 13, 3, 4, 5, 6, 9, 19, 17, 15, 16, 18, 14};
        uint32_t id = 2;
        for (uint32_t type : types) {
            Part(w, type, 10000 * id);
            if (type < 14)
                w.Ids(0, 1, type, {uint16_t(id)});
            ++id;
        }
        const std::vector<uint8_t> bytes = w.Build();
        CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
        models.AddFile(FilePath(SKELETON_FILE), CModelFake::File{});
        // Items 1..6 are the pieces of records 9..14, dyed.
        for (uint32_t i = 0; i < 6; ++i)
            game.items[1 + i] =
                ItemData{9 + i, 0, 1, uint16_t(0x21 + i), 0, ITEM_FLAG_COMPOSITE_BENCH};

        ops.user = this;
        ops.load = [](void*, const char16_t*, uint32_t) { return MakePart(); };
        ops.exists = [](void*, uint32_t) { return true; };
        CompositeSetTextureOps(&ops);
        GrTextureSetThrottle(false);

        player = CompositeCreatePlayer(0, 0, appearance, Coord3f{}, nullptr, nullptr);
        HComposite base = CompositeFromPlayer(player);
        for (uint32_t slot = 1; slot <= 6; ++slot)
            CompositeSetItem(base, slot, slot, 0);
        CompositeSetTeamColor(player, 2);
        CompositeProcessPending();
    }
    ~Scene() {
        for (HGrTexture t : kept)
            HandleClose(HandleFrom(t));
        HandleClose(HandleFrom(player));
        CompositeShutdown();
        CompositeDataFree();
        CompositeSetTextureOps(nullptr);
        GrTextureSetThrottle(true);
    }

    static HGrTexture MakePart() {
        const Coord2u dims{PART_DIM, PART_DIM};
        void** bits = ImgMemAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
        auto* bytes = static_cast<uint8_t*>(bits[0]);
        const uint32_t size = ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, 0);
        uint32_t seed = 0x9e3779b9;
        for (uint32_t i = 0; i < size; ++i) {
            seed = seed * 1664525 + 1013904223;
            bytes[i] = uint8_t(seed >> 24);
        }
        return GrTextureCreate(bits, GR_FORMAT_DXT5, dims, 1,
                               GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
    }

    // A composite round: a new skin colour, every part painted again.
    void Round() {
        appearance ^= CharDataAppearancePack(CHAR_APPEARANCE_SKIN_COLOR, 1);
        CompositeUpdateAppearance(player, appearance, nullptr);
        CompositeProcessPending();
    }

    // Records one round's texture work while passing it on.
    void Record() {
        round.clear();
        transient.clear();
        transients = 0;
        CompositeTextureOps rec = ops;
        rec.createEmpty = [](void* u, uint32_t format, uint32_t w, uint32_t h, uint32_t flags) {
            HGrTexture t = GrTextureCreateEmpty(format, Coord2u{w, h}, 0, flags);
            Scene* s = Self(u);
            Op op{Op::EMPTY};
            op.format = format;
            op.width = w;
            op.height = h;
            op.flags = flags;
            op.a = s->transients++;
            s->Made(t, op.a);
            s->round.push_back(op);
            return t;
        };
        rec.copy = [](void* u, HGrTexture source) {
            Scene* s = Self(u);
            Op op{Op::COPY};
            s->Ref(source, &op.b, &op.tb);
            HGrTexture t = GrTextureCopy(source);
            op.a = s->transients++;
            s->Made(t, op.a);
            s->round.push_back(op);
            return t;
        };
        rec.adjustColor = [](void* u, HGrTexture texture, const float v[5]) {
            Scene* s = Self(u);
            Op op{Op::ADJUST};
            s->Ref(texture, &op.a, &op.ta);
            std::memcpy(op.t, v, sizeof(op.t));
            s->round.push_back(op);
            GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
        };
        rec.bltRect = [](void* u, HGrTexture dest, uint32_t x, uint32_t y, HGrTexture source,
                         const uint32_t rect[4], uint32_t mode) {
            Scene* s = Self(u);
            Op op{Op::RECT};
            s->Ref(dest, &op.a, &op.ta);
            s->Ref(source, &op.b, &op.tb);
            op.x = x;
            op.y = y;
            op.mode = mode;
            op.hasRect = rect != nullptr;
            if (rect)
                std::memcpy(op.rect, rect, sizeof(op.rect));
            s->round.push_back(op);
            if (rect)
                GrTextureBltRect(dest, Coord2u{x, y}, source, rect, 0, mode);
            else
                GrTextureBlt(dest, Coord2u{x, y}, source, mode);
        };
        rec.unpack = [](void* u, HGrTexture texture, uint32_t variant) {
            Scene* s = Self(u);
            Op op{Op::UNPACK};
            s->Ref(texture, &op.a, &op.ta);
            op.mode = variant;
            s->round.push_back(op);
            GrTextureUnpack(texture, variant);
        };
        CompositeSetTextureOps(&rec);
        Round();
        CompositeSetTextureOps(&ops);
        for (HGrTexture t : keptTransient)
            HandleClose(HandleFrom(t));
        keptTransient.clear();
    }
    static const void* Object(HGrTexture t) {
        return IGrTextureFromHandle(HandleFrom(t));
    }
    void Made(HGrTexture t, int index) {
        transient[Object(t)] = index;
        keptTransient.push_back(HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(t))));
    }
    void Ref(HGrTexture t, int* index, HGrTexture* handle) {
        auto it = transient.find(Object(t));
        if (it != transient.end()) {
            *index = it->second;
        } else {
            // The composite's handles to the blit textures live for one
            // blit: the replay keeps its own.
            *handle = HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(t)));
            kept.push_back(*handle);
        }
    }
    static Scene* Self(void* u) {
        return static_cast<Scene*>(u);
    }

    // The recorded work issued directly.
    void Replay(std::vector<HGrTexture>* made) const {
        made->assign(size_t(transients), nullptr);
        auto at = [&](int index, HGrTexture handle) {
            return index >= 0 ? (*made)[index] : handle;
        };
        for (const Op& op : round) {
            switch (op.kind) {
                case Op::EMPTY:
                    (*made)[op.a] =
                        GrTextureCreateEmpty(op.format, Coord2u{op.width, op.height}, 0, op.flags);
                    break;
                case Op::COPY:
                    (*made)[op.a] = GrTextureCopy(at(op.b, op.tb));
                    break;
                case Op::ADJUST:
                    GrTextureAdjustColor(at(op.a, op.ta), op.t[0], op.t[1], op.t[2], op.t[3],
                                         op.t[4]);
                    break;
                case Op::RECT:
                    if (op.hasRect)
                        GrTextureBltRect(at(op.a, op.ta), Coord2u{op.x, op.y}, at(op.b, op.tb),
                                         op.rect, 0, op.mode);
                    else
                        GrTextureBlt(at(op.a, op.ta), Coord2u{op.x, op.y}, at(op.b, op.tb),
                                     op.mode);
                    break;
                case Op::UNPACK:
                    GrTextureUnpack(at(op.a, op.ta), op.mode);
                    break;
            }
        }
        for (HGrTexture t : *made)
            if (t)
                HandleClose(HandleFrom(t));
    }
};

void BM_CompositeRepaint(benchmark::State& state) {
    Scene scene;
    scene.Record();
    uint64_t rects = 0;
    for (const Op& op : scene.round)
        rects += op.kind == Op::RECT;
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        scene.Round();
    state.counters["rects"] = double(rects);
    state.counters["allocs/round"] =
        double(s_allocs.load() - allocs) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_CompositeRepaint)->Unit(benchmark::kMicrosecond);

void BM_CompositeRepaintPeerDirectBlits(benchmark::State& state) {
    Scene scene;
    scene.Record();
    std::vector<HGrTexture> made;
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        scene.Replay(&made);
    state.counters["ops"] = double(scene.round.size());
    state.counters["allocs/round"] =
        double(s_allocs.load() - allocs) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_CompositeRepaintPeerDirectBlits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
