// Test helper: what the character previews of a client run need in its
// data archive, written by our own code: the composite data file (race 0,
// professions 1..3, male) and, as the archive delivers them after
// expansion (stream 2), each profession's preview skeleton and its six base
// parts (face, hair and four body parts), every part a two-sided band at a
// height of its own in a colour of its own (a TGA texture at stream 0 of its
// file id, named by the part's id path). The skeleton's one bone bobs up and
// down through the pre-game idle sequence, so a preview that plays it moves
// from frame to frame. A character whose appearance names profession N
// wears profession N's parts: colours differ per part and per profession.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Model/MdlFormat.h"
#include "Vh/Char/CharData.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Char/UiChSelector.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Main/MainRunCreation.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t MAIN_RUN_PREVIEW_PROFESSIONS = 3;  // professions 1..3 have parts
// The pre-game screen's idle sequence key.
constexpr uint32_t MAIN_RUN_PREVIEW_IDLE = 0x8985fc38;
// File ids: skeleton 0x5000 + 0x100 * profession; part i at + 1 + i; its
// texture at + 0x10 + i.
constexpr uint32_t MAIN_RUN_PREVIEW_FILES = 0x5000;

// The appearance word of a male race-0 character of the profession.
inline uint32_t MainRunPreviewAppearance(uint32_t profession) {
    return CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, profession);
}

// The colour of a profession's part (opaque ARGB): hue by part, brightness
// by profession.
inline uint32_t MainRunPreviewColor(uint32_t profession, uint32_t part) {
    static const uint32_t kHues[6] = {0xF0C090, 0x8040F0, 0x20C040, 0xF04020, 0x2080F0, 0xF0F020};
    const uint32_t hue = kHues[part % 6];
    uint32_t out = 0xFF000000;
    for (uint32_t shift : {0u, 8u, 16u}) {
        const uint32_t channel = (hue >> shift & 0xFF) * (4 - profession) / 3;
        out |= (channel > 255 ? 255 : channel) << shift;
    }
    return out;
}

// The skeleton of one composited bone whose translation keys bob it along
// the up axis (-z) through the idle sequence; as a part, a two-sided band
// on that bone from z0 to z1, half as wide as given, reading the texture.
inline std::vector<uint8_t> MainRunPreviewModel(const std::u16string& texture, bool part,
                                                float width, float z0, float z1) {
    MdlWriter::Geometry geom;
    const float w = width / 2;
    if (part)
        geom = MdlWriter::PartGeometry({MdlWriter::PartGeoset(
            {{-w, 0, z0}, {w, 0, z0}, {-w, 0, z1}, {w, 0, z1}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
            {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {4}, {1}, {0})});
    MdlWriter::Skeleton skel = MdlWriter::PartSkeleton({0});
    skel.bounds = {{0, 20, 60, 0}};
    // Ticks of 10 microseconds: one bob a second; sequences in key order.
    skel.boneTracks[0].translationTimes = {0, 50000, 100000};
    skel.boneTracks[0].translations = {{0, 0, 0}, {0, 0, -6}, {0, 0, 0}};
    skel.sequences = {{7, 0, 100000}, {MAIN_RUN_PREVIEW_IDLE, 0, 100000}};
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// A plain model of one bone and one long sequence: a two-sided rectangle
// from (x0, y, z0) to (x1, y, z1) reading the texture.
inline std::vector<uint8_t> MainRunPreviewRectangle(const std::u16string& texture, float x0,
                                                    float x1, float y, float z0, float z1,
                                                    const MdlWriter::Bytes& cameras = {}) {
    MdlWriter::Skeleton skel = MdlWriter::PartSkeleton({0});
    skel.extraFlags = 0;
    skel.bounds = {{0, 300, 600, 0}};
    skel.sequences = {{1, 0, 100000}};
    MdlWriter::Geoset front;
    front.indices = {0, 1, 2, 2, 1, 3};
    front.positions = {{x0, y, z0}, {x1, y, z0}, {x0, y, z1}, {x1, y, z1}};
    front.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    front.groupLengths = {4};
    front.groupTransformCounts = {1};
    front.transformIds = {0};
    MdlWriter::Geoset back = front;
    back.indices = {0, 2, 1, 2, 3, 1};
    MdlWriter::Geometry geom;
    MdlWriter::LayeredMaterial mtl;
    mtl.layers = {MdlWriter::Layer{}};
    mtl.layers[0].texPathIndex = 0;
    geom.layered = {mtl};
    geom.geosets = {front, back};
    if (!cameras.empty())
        return MdlWriter::Container(MDL_RIFF_TYPE,
                                    {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                     {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                     {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})},
                                     {MDL_CHUNK_CAMERAS, cameras}});
    return MdlWriter::Container(MDL_RIFF_TYPE,
                                {{MDL_CHUNK_GEOMETRY, MdlWriter::ExpandedGeometry(geom)},
                                 {MDL_CHUNK_SKELETON, MdlWriter::ExpandedSkeleton(skel)},
                                 {MDL_CHUNK_TEXTURE_PATHS, MdlWriter::NameTable({texture})}});
}

// A one-colour TGA texture at stream 0 of the file id; answers its id path.
inline std::u16string MainRunPreviewTexture(CUiModelArchive* archive, uint32_t fileId,
                                            uint32_t argb) {
    archive->Put(fileId, 0, TgaFile(4, 4, std::vector<uint32_t>(16, argb)));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return path;
}

// The first pre-game scene's scene model and sky: a backdrop behind the
// character's place and a far wall; its flock a model that shows nothing
// (without them the model system's placeholders stand around the
// character's place and hide it).
constexpr uint32_t MAIN_RUN_SCENE_FILE = 386733;
constexpr uint32_t MAIN_RUN_SKY_FILE = 386743;
constexpr uint32_t MAIN_RUN_FLOCK_FILE = 386736;
constexpr uint32_t MAIN_RUN_CAMERA_FILE = 386737;
constexpr uint32_t MAIN_RUN_PLACEMENT_FILE = 386738;

// Puts the composite data file and the previews' models and textures.
inline void MainRunPutPreviews(CUiModelArchive* archive, bool creation = false) {
    archive->Put(MAIN_RUN_SCENE_FILE, MDL_STREAM_EXPANDED,
                 MainRunPreviewRectangle(
                     MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 1, 0xFF305040), -400,
                     400, -250, -400, 100));
    archive->Put(MAIN_RUN_SKY_FILE, MDL_STREAM_EXPANDED,
                 MainRunPreviewRectangle(
                     MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 2, 0xFF6080C0), -5000,
                     5000, -3000, -5000, 5000));
    archive->Put(MAIN_RUN_FLOCK_FILE, MDL_STREAM_EXPANDED,
                 MainRunPreviewRectangle(
                     MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 3, 0xFF000000), 0, 0,
                     -3000, 0, 0));
    archive->Put(MAIN_RUN_PLACEMENT_FILE, MDL_STREAM_EXPANDED,
                 MainRunPreviewRectangle(
                     MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 3, 0xFF000000), 0, 0,
                     -3000, 0, 0));
    // The scene's own camera 150 units in front of the character's place,
    // at its middle's height (the scene stands it at minus its position).
    MdlWriter::Camera camera;
    camera.key = 1;
    camera.positions = {{0, {0, -150, 30}}};
    camera.rotations = {{0, {0, 0, 0, 1}}};
    camera.values = {{0, 0.9f}};
    archive->Put(MAIN_RUN_CAMERA_FILE, MDL_STREAM_EXPANDED,
                 MainRunPreviewRectangle(
                     MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 3, 0xFF000000), 0, 0,
                     -3000, 0, 0, MdlWriter::CameraChunk({camera})));
    // Face 11 and hair 13 (male), then the body parts, top to bottom.
    constexpr uint32_t kTypes[6] = {13, 11, 3, 4, 5, 6};
    constexpr float kTop[7] = {-60, -54, -46, -31, -20, -10, 0};
    constexpr float kWidth[6] = {15, 12, 25, 22, 18, 20};
    CCpsDataWriter w(creation ? MAIN_RUN_CREATION_RACES : 1);
    w.Record(0);
    for (uint32_t profession = 1; profession <= MAIN_RUN_PREVIEW_PROFESSIONS; ++profession) {
        const uint32_t base = MAIN_RUN_PREVIEW_FILES + 0x100 * profession;
        const uint32_t skeleton = w.Record(CCpsDataWriter::Info(2, profession), {{0, base}});
        w.Ids(0, profession, 2, {uint16_t(skeleton)});
        archive->Put(base, MDL_STREAM_EXPANDED, MainRunPreviewModel({}, false, 0, 0, 0));
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t file = base + 1 + i, textureFile = base + 0x10 + i;
            const uint32_t id = w.Record(CCpsDataWriter::Info(kTypes[i], profession), {{0, file}});
            w.Ids(0, profession, kTypes[i], {uint16_t(id)});
            const std::u16string texture =
                MainRunPreviewTexture(archive, textureFile, MainRunPreviewColor(profession, i));
            archive->Put(file, MDL_STREAM_EXPANDED,
                         MainRunPreviewModel(texture, true, kWidth[i], kTop[i], kTop[i + 1]));
        }
    }
    if (creation)
        MainRunPutCreationParts(w, MAIN_RUN_PREVIEW_FILES);
    archive->Put(COMPOSITE_DATA_FILE_ID, 0, w.Build());
}

// The newest chapter's pre-game scene, the one a new installation shows
// (the scene preference's default): a backdrop behind the character's
// place and a far wall, its other models (the prop at the character's
// head, the device, the glow, the focus ring and two props) models that
// show nothing. Without them the model system's placeholders, white
// columns, stand around the character's place and hide it.
constexpr uint32_t MAIN_RUN_LATEST_SCENE_FILE = 301007;
constexpr uint32_t MAIN_RUN_LATEST_SKY_FILE = 301069;
constexpr uint32_t MAIN_RUN_LATEST_HIDDEN_FILES[7] = {301072, 300852, 300851, 229360,
                                                      164377, 301016, 301026};
inline void MainRunPutLatestScene(CUiModelArchive* archive) {
    archive->Put(MAIN_RUN_LATEST_SCENE_FILE, MDL_STREAM_EXPANDED,
                 MainRunPreviewRectangle(
                     MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 4, 0xFF304858), -400,
                     400, -250, -400, 100));
    archive->Put(MAIN_RUN_LATEST_SKY_FILE, MDL_STREAM_EXPANDED,
                 MainRunPreviewRectangle(
                     MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 5, 0xFF5070A0), -5000,
                     5000, -3000, -5000, 5000));
    for (uint32_t file : MAIN_RUN_LATEST_HIDDEN_FILES)
        archive->Put(file, MDL_STREAM_EXPANDED,
                     MainRunPreviewRectangle(
                         MainRunPreviewTexture(archive, MAIN_RUN_PREVIEW_FILES + 3, 0xFF000000), 0,
                         0, -3000, 0, 0));
}

// The character cards' art: the card frame, its glinting border, the
// corner glow, the banner under the row and the region picture behind the
// portraits of characters last on map 20 (a magenta gradient no part or
// scene shares, so a check can find the portraits); and the strings of
// the cards' labels and the selected character's info panel.
constexpr uint32_t MAIN_RUN_CARD_MAP = 20;
constexpr uint32_t MAIN_RUN_CARD_FRAME_ART = 164398;
constexpr uint32_t MAIN_RUN_CARD_BORDER_ART = 164397;
constexpr uint32_t MAIN_RUN_CARD_GLOW_ART = 164307;
constexpr uint32_t MAIN_RUN_CARD_BANNER_ART = 200570;
inline uint32_t MainRunCardRegionArt() {
    CUiChSummary summary;
    summary.mapId = MAIN_RUN_CARD_MAP;
    TArray<uint8_t> bytes;
    summary.Encode(&bytes);
    return UiChSelectorRegionArt(bytes.Ptr(), bytes.Count());
}
inline bool MainRunIsPortraitBackground(const uint8_t rgb[3]) {
    return rgb[0] > 150 && rgb[2] > 150 && rgb[1] < 90 && rgb[0] - rgb[1] > 100;
}
inline void MainRunPutCardArt(CUiModelArchive* archive) {
    archive->Put(MAIN_RUN_CARD_FRAME_ART, 0,
                 TgaFile(16, 16, std::vector<uint32_t>(256, 0xff6a4a2a)));
    archive->Put(MAIN_RUN_CARD_BORDER_ART, 0,
                 TgaFile(16, 16, std::vector<uint32_t>(256, 0xffe0c060)));
    archive->Put(MAIN_RUN_CARD_GLOW_ART, 0,
                 TgaFile(16, 16, std::vector<uint32_t>(256, 0xff402010)));
    std::vector<uint32_t> region(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            region[y * 32 + x] = 0xff000000u | (0xc0 + x) << 16 | (0x10 + y) << 8 | (0xf0 - x);
    archive->Put(MainRunCardRegionArt(), 0, TgaFile(32, 32, region));
    // The banner: translucent at its top half, clear below.
    std::vector<uint32_t> banner(64 * 32, 0);
    for (uint32_t i = 0; i < 64 * 16; ++i)
        banner[i] = 0xc0305070;
    archive->Put(MAIN_RUN_CARD_BANNER_ART, 0, TgaFile(64, 32, banner));
}
inline std::map<uint32_t, std::u16string> MainRunCardStrings() {
    std::map<uint32_t, std::u16string> strings = {
        {3, u"No profession"},   {8, u"%str1%"},     {10, u""},        {11, u""},
        {455, u"%str1%"},        {456, u"Roleplay"}, {457, u"Versus"}, {458, u"Level %num1%"},
        {767, u"%str1%/%str2%"},
    };
    const char16_t* professions[MAIN_RUN_PREVIEW_PROFESSIONS] = {u"Warden", u"Ranger", u"Mystic"};
    for (uint32_t p = 1; p <= MAIN_RUN_PREVIEW_PROFESSIONS; ++p)
        if (const uint32_t id = ConstCharGetProfessionName(p))
            strings[id] = professions[p - 1];
    if (const uint32_t id = ConstMissionGetClientData(MAIN_RUN_CARD_MAP)->nameTextId)
        strings[id] = u"Greywater";
    return strings;
}
