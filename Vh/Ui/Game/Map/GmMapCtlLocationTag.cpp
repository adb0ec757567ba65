// Location tags of the world map screen (see GmMapCtlLocationTag.h).
#include "Vh/Ui/Game/Map/GmMapCtlLocationTag.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "Vh/Ui/Game/Map/GmMapView.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/Game/Map/GmMapWorld.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Shows one tag per map location: an optional name and a picture stacked from layers.
// GmMapLocationBuildTokens turns the mission's row and progress into an ordered list of image
// tokens, and the image control gives token i to child GM_MAP_CHILD_IMAGE_FIRST + i, replacing
// pictures whose token changed. The outer tag frame creates or destroys that control as access and
// mode require, colours the name and passes clicks to its parent. The art lists are shared by the
// image controls and must be built by the procedure's initialize message before a control is
// created.
constexpr uint32_t kTagImageStyles = 0x300;
constexpr uint32_t kTagNameStyles = 0x300;
constexpr int32_t kTagNameReachableStyle = 8;
constexpr int32_t kTagNameStyle = 7;
constexpr uint32_t kTagPlaceFlags = 0x103;
constexpr uint32_t kTagImageFlagsNameless = 0x10000000;  // shown in hard mode only
// Locations of this type let the mouse pass through their image; without reachable access they
// show it just in hard mode and with the flag above.
constexpr uint32_t kTagMapTypeNamedOnly = 2;
constexpr uint32_t kTagMsgGetObject = FRAME_MSG_EX + 7;
constexpr uint32_t kTagGamepadFlags = 0x30;
constexpr uint32_t kTagDoubleClick = 0x1;
constexpr uint32_t kTagFadeNow = 4;
constexpr float kTagPulsePeriod = GM_MAP_PULSE_UP + GM_MAP_PULSE_DOWN;
constexpr uint32_t kTagPlaceholderHover = 0xFFFF00FF;
constexpr uint32_t kTagPlaceholder = 0xFFB000B0;
// The first file id of the tags' art in the archive: list i is cut from
// file kTagArtFirst + i, but for the lists that share another's art.
constexpr uint32_t kTagArtFirst = 182000;

// The first four numbers give the size of the art and of one image in it. TagCalcSize takes the
// margins (left, top, right, bottom) off the image, and layout puts the anchor on the centre of
// the control. Row 1, counted from 0, is 64 x 64 with margins 8, 2, 8, 2 and so measures 48 x 60.
struct TagLayout {
    uint32_t artW, artH, imgW, imgH;
    float margins[4];
    float anchor[2];
};
constexpr TagLayout kTagLayouts[] = {
    {256, 128, 128, 128, {40, 27, 40, 27}, {64, 64}},
    {128, 64, 64, 64, {8, 2, 8, 2}, {30, 40}},
    {128, 128, 32, 32, {2, 0, 2, 0}, {16, 2}},
    {64, 32, 32, 32, {3, 2, 3, 2}, {15, 20}},
    {256, 128, 128, 128, {15, 23, 23, 15}, {64, 64}},
    {128, 64, 64, 64, {10, 10, 10, 10}, {32, 32}},
    {128, 64, 64, 64, {16, 13, 16, 13}, {32, 32}},
    {256, 128, 128, 128, {30, 30, 30, 30}, {64, 64}},
    {256, 128, 128, 128, {28, 22, 28, 22}, {64, 64}},
    {128, 64, 64, 64, {7, 2, 7, 2}, {32, 32}},
    {256, 128, 128, 128, {21, 21, 21, 21}, {64, 64}},
    {256, 128, 128, 128, {23, 16, 23, 16}, {64, 64}},
    {256, 128, 128, 128, {18, 18, 18, 18}, {64, 64}},
    {256, 128, 128, 128, {17, 17, 17, 17}, {64, 64}},
    {128, 64, 64, 64, {8, 8, 8, 8}, {32, 32}},
    {256, 128, 128, 128, {36, 36, 36, 36}, {64, 64}},
    {256, 128, 128, 128, {20, 20, 20, 20}, {64, 64}},
    {128, 64, 64, 64, {0, 0, 0, 0}, {32, 32}},
    {64, 32, 32, 32, {0, 0, 0, 0}, {16, 16}},
    {128, 64, 64, 64, {16, 9, 16, 9}, {32, 32}},
    {128, 64, 64, 64, {12, 12, 12, 12}, {32, 32}},
    {256, 128, 128, 128, {18, 18, 18, 18}, {64, 64}},
    {256, 128, 256, 64, {0, 0, 0, 0}, {128, 56}},
};
// Layout descriptor of each list; 0x100 marks the lists cut as one image.
constexpr uint32_t kTagWhole = 0x100;
// The low byte picks the row of kTagLayouts. A list drawn through List needs two images, normal
// and hover, while one drawn through Whole or Pulse uses image 0: list 7 cuts 256 x 128 into two
// images of 128 x 128, and list 8 takes the same layout as one image.
constexpr uint32_t kTagLists[LOCATION_IMAGE_LISTS] = {1,
                                                      2,
                                                      2,
                                                      4,
                                                      5,
                                                      0,
                                                      1,
                                                      0,
                                                      0 | kTagWhole,
                                                      0 | kTagWhole,
                                                      0 | kTagWhole,
                                                      1,
                                                      3,
                                                      1,
                                                      6,
                                                      8,
                                                      7,
                                                      7 | kTagWhole,
                                                      7 | kTagWhole,
                                                      7 | kTagWhole,
                                                      7 | kTagWhole,
                                                      8,
                                                      9,
                                                      7,
                                                      12 | kTagWhole,
                                                      13 | kTagWhole,
                                                      13,
                                                      14 | kTagWhole,
                                                      14,
                                                      11,
                                                      12,
                                                      12 | kTagWhole,
                                                      12 | kTagWhole,
                                                      12 | kTagWhole,
                                                      12,
                                                      15,
                                                      16,
                                                      10,
                                                      11,
                                                      12,
                                                      12 | kTagWhole,
                                                      12 | kTagWhole,
                                                      12 | kTagWhole,
                                                      15,
                                                      16,
                                                      17,
                                                      18,
                                                      19,
                                                      20,
                                                      22,
                                                      21,
                                                      21 | kTagWhole,
                                                      21 | kTagWhole,
                                                      21 | kTagWhole,
                                                      21 | kTagWhole,
                                                      21,
                                                      19,
                                                      20};
static_assert(std::size(kTagLayouts) == 23, "23 layouts");

// A list that shares art still has a layout of its own: list 27 takes the file of list 25 with an
// art size of 128 x 64, where list 25 has 256 x 128.
uint32_t TagArtFile(uint32_t list) {
    switch (list) {
        case 27:
            return kTagArtFirst + 25;
        case 28:
            return kTagArtFirst + 26;
        case 46:
            return kTagArtFirst + 45;
        default:
            return kTagArtFirst + list;
    }
}

struct TagImageList {
    GmMapImageListInfo info;
    uint32_t imageCount;
    HFrameImageList list;
};
// Indexed by list number, so the order in which TagBuildLists adds the entries must not change.
// Empty before initialize and after shutdown.
TArray<TagImageList> sm_locationImageLists;

void TagCloseLists() {
    for (TagImageList& entry : sm_locationImageLists)
        if (entry.list)
            HandleClose(static_cast<HHandle>(static_cast<void*>(entry.list)));
    sm_locationImageLists.SetCount(0);
}
// Closes what is left at exit when the procedure never shut down.
struct TagListsAtExit {
    TagListsAtExit() = default;
    TagListsAtExit(const TagListsAtExit&) = delete;
    TagListsAtExit& operator=(const TagListsAtExit&) = delete;
    ~TagListsAtExit() {
        sm_locationImageLists.SetCount(0);
    }
};
TagListsAtExit s_tagListsAtExit;

void TagBuildLists() {
    ASSERT_TEXT(!sm_locationImageLists.Count(), "!sm_locationImageLists.Count()");
    for (uint32_t i = 0; i < LOCATION_IMAGE_LISTS; ++i) {
        TagImageList entry{};
        entry.info = GmMapGetImageListInfo(i);
        // Whole columns times whole rows: 256 x 128 cut into 128 x 128 gives 2 * 1 = 2, and list
        // 1, 128 x 128 cut into 32 x 32, gives 16.
        entry.imageCount = (entry.info.artWidth / entry.info.imageWidth) *
                           (entry.info.artHeight / entry.info.imageHeight);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(entry.info.artFileId, path);
        entry.list = FrameImageListCreateFromArt(
            GR_FORMAT_ARGB8888, 7, 18, Coord2u{entry.info.imageWidth, entry.info.imageHeight},
            Coord2u{entry.info.artWidth, entry.info.artHeight}, path, entry.imageCount);
        ASSERT_TEXT(entry.list, "m_imageList");
        // The entry is added whether or not its list loaded; leaving one out would shift the
        // numbers of the lists after it.
        sm_locationImageLists.Add(entry);
    }
    ASSERT_TEXT(LOCATION_IMAGE_LISTS == sm_locationImageLists.Count(),
                "LOCATION_IMAGE_LISTS == sm_locationImageLists.Count()");
}

// ---------------------------------------------------------------------------
// Tokens

struct TagBuild {
    uint32_t mission;
    const ConstMission* row;
    bool overview;
    // 0 or 1, used directly as the image index: the normal image first, the hover image second.
    uint32_t hover;
    bool hard;
    // Stays 0 until the successor locations have been dealt with, as they do not depend on the map
    // type.
    uint32_t kind;
    TArray<GmMapImageToken>* tokens;

    // The order of calls is the drawing order: a token's place becomes the layer of its child
    // frame, so later tokens lie on top.
    void Add(uint32_t type, uint32_t list, uint32_t index, uint32_t pulse) const {
        tokens->Add(GmMapImageToken{type, list, index, pulse});
    }
    void List(uint32_t list) const {
        Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, list, hover, 0);
    }
    // For art that is one image, where the hover index 1 would be out of range.
    void Whole(uint32_t list) const {
        Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, list, 0, 0);
    }
    // Adds an overlay whose pulse mark makes the control fade it up and down, provided that the
    // location pulses at present.
    void Pulse(uint32_t list) const {
        if (GmMapLocationIsPulsing(mission))
            Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, list, 0, 1);
    }
    void Placeholder() const {
        Add(IMAGE_TOKEN_TYPE_PLACEHOLDER, 0, hover, 0);
    }
    // The fill comes before the emblem so that the emblem lies on it. A location without a faction
    // gets neither.
    void Faction() const {
        if (GmMapGetFactionIndex(mission) == GM_MAP_FACTION_NONE)
            return;
        Add(IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND, GM_MAP_FACTION_TOKEN_LIST, hover, 0);
        Add(IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM, GM_MAP_FACTION_TOKEN_LIST, hover, 0);
    }
    bool Completed() const {
        return GmMapWorldGetSources().completed(mission, hard);
    }
    void SetA(bool port) const;
    void SetADetail() const;
    void Progress(uint32_t world) const;
};

// Ports have one picture pair per view: list 3 in the detail view, list 4 in the overview. For
// other locations the detail view goes to SetADetail, and the overview takes a small picture from
// list 1.
void TagBuild::SetA(bool port) const {
    if (port) {
        List(3 + (overview ? 1 : 0));
        return;
    }
    if (!overview) {
        SetADetail();
        return;
    }
    // first and count name a run of images in list 1 for a group of map types. A type without a
    // run leaves the switch with no token added, before the remainder below could divide by a
    // count of 0.
    uint32_t first = 0, count = 0;
    switch (kind) {
        case 1:
        case 12:
        case 15:
            first = 10;
            count = 5;
            break;
        case 4:
            first = 15;
            count = 1;
            break;
        case 5:
        case 6:
        case 7:
        case 9:
            first = 0;
            count = 5;
            break;
        case 13:
        case 19:
            first = 5;
            count = 5;
            break;
        default:
            return;
    }
    // The mission number picks the variant, so a location keeps the same picture: mission 17 of
    // type 1 gets 10 + 17 % 5 = 12. The highest result is 15, the last of the list's 16 images.
    const uint32_t image = first + mission % count;
    Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, 1, image, 0);
    // List 2 is cut like list 1, so the same index gives the matching overlay.
    if (GmMapLocationIsPulsing(mission))
        Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, 2, image, 1);
}

void TagBuild::SetADetail() const {
    const GmMapWorldSources& src = GmMapWorldGetSources();
    switch (kind) {
        case 1:
        case 12:
        case 15:
            List(11);
            break;
        case 2:
            // Type 2 adds no token outside hard mode; in it, image 0 of list 49 is for a location
            // that hardUnlocked accepts and image 1 for the rest.
            if (hard)
                Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, 49, src.hardUnlocked(mission) ? 0 : 1, 0);
            break;
        case 4:
            List(0);
            break;
        case 10:
            List(12);
            break;
        case 11:
            List(5);
            break;
        case 13:
            List(13);
            break;
        case 19:
            List(6);
            break;
        case 17:
            Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, hard ? 56 : 47, Completed() ? 1 : 0, 0);
            break;
        case 18:
            Add(IMAGE_TOKEN_TYPE_LIST_IMAGE, hard ? 57 : 48, Completed() ? 1 : 0, 0);
            break;
        // Stacks from the bottom up: bonus, completed, base, pulse. In hard mode with both earned
        // this gives lists 53, 52 and 55 and no pulse, since a completed mission does not pulse
        // here.
        case 5: {
            const bool completed = Completed();
            const bool bonus = src.bonus(mission, hard);
            if (bonus)
                Whole(hard ? 53 : 10);
            if (completed)
                Whole(hard ? 52 : 9);
            List(hard ? (completed && bonus ? 55 : 50) : 7);
            Pulse(hard ? 51 : 8);
            break;
        }
        default:
            Placeholder();
            break;
    }
}

// The progress stack of worlds 2, 4 and 5 by the mission's two-bit state.
void TagBuild::Progress(uint32_t world) const {
    struct Levels {
        // base is a normal and hover pair, levels are single images, one per step of progress, and
        // pulse is the overlay for a mission without progress.
        uint32_t base, levels[3], pulse;
    };
    // kHard has 0 for its base because hard mode draws list 50 or 55 last instead.
    static constexpr Levels kB{16, {18, 19, 20}, 17}, kC{30, {31, 32, 33}, 24},
        kD{39, {40, 41, 42}, 24}, kHard{0, {52, 53, 54}, 51};
    const Levels& set = world == 2 ? kB : world == 4 ? kC : kD;
    // Clamped to 3, the number of level images, so that a larger state cannot index past the
    // array.
    const uint32_t state =
        std::min<uint32_t>(GmMapWorldGetSources().missionState(mission, hard), 3);
    // In normal mode the base lies under the level images; in hard mode it comes on top of them.
    // World 4 with state 2 yields lists 30, 31, 32 normally and 52, 53, 50 in hard mode.
    if (!hard)
        List(set.base);
    if (world == 2)
        Faction();
    const Levels& levels = hard ? kHard : set;
    for (uint32_t level = 1; level <= state; ++level)
        Whole(levels.levels[level - 1]);
    Pulse(hard ? kHard.pulse : set.pulse);
    if (hard)
        List(state == 3 ? 55 : 50);
}

void TagBuildWorldSet(const TagBuild& b, uint32_t world) {
    // Sets B, C and D: list for worlds 2, 4, 5; 0 = placeholder, 1 = as set
    // A, 2 = progress; 0x100 adds the faction (world 2).
    constexpr uint32_t A = 1, P = 2, F = 0x100;
    struct Row {
        uint32_t kind, b, c, d;
    };
    // Bit 0x1000 marks a list number and keeps it apart from the codes 1 and 2. Type 9 gives list
    // 15 plus the faction in world 2, list 29 in world 4 and list 38 in world 5.
    static constexpr Row kRows[] = {
        {1, 21 | 0x1000, 34 | 0x1000, 0},
        {12, 21 | 0x1000, 0, 0},
        {15, 21 | 0x1000, 0, 0},
        {2, A, A, A},
        {18, A, A, 0},
        {5, P, P, P},
        {6, P, 0, 0},
        {7, 15 | 0x1000 | F, 0, 0},
        {8, 0, 0, 37 | 0x1000},
        {9, 15 | 0x1000 | F, 29 | 0x1000, 38 | 0x1000},
        {10, 22 | 0x1000 | F, 35 | 0x1000, 43 | 0x1000},
        {13, 23 | 0x1000 | F, 36 | 0x1000, 44 | 0x1000},
    };
    uint32_t action = 0;
    // A type without a row keeps action 0 and ends as the placeholder, the same as a 0 in the
    // table.
    for (const Row& row : kRows)
        if (row.kind == b.kind)
            action = world == 2 ? row.b : world == 4 ? row.c : row.d;
    if (action == A) {
        b.SetADetail();
    } else if (action == P) {
        b.Progress(world);
    } else if (action & 0x1000) {
        b.List(action & 0xff);
        if (action & F)
            b.Faction();
    } else {
        b.Placeholder();
    }
}

}  // namespace

// Picks out missions without success in the current mode, normal or hard. In world 0 that is type
// 5 until completed; in world 2 types 5 and 6, and in worlds 4 and 5 type 5, while the mission
// state is 0.
bool GmMapLocationIsPulsing(uint32_t mission) {
    const GmMapWorldSources& src = GmMapWorldGetSources();
    const uint32_t world = GmMapGetMissionRow(mission)->world;
    const uint32_t kind = src.mapType(mission);
    const bool hard = src.hardMode();
    switch (world) {
        case 0:
            return kind == 5 && !src.completed(mission, hard);
        case 2:
            if (kind != 5 && kind != 6)
                return false;
            break;
        case 4:
        case 5:
            if (kind != 5)
                return false;
            break;
        default:
            return false;
    }
    return src.missionState(mission, hard) == 0;
}

// Clears the list and refills it, lowest layer first. The result depends on the arguments and on
// the present world sources, so the caller has to run it again when either changes.
void GmMapLocationBuildTokens(uint32_t mission, bool overview, bool hover,
                              TArray<GmMapImageToken>* tokens) {
    tokens->SetCount(0);
    const GmMapWorldSources& src = GmMapWorldGetSources();
    const ConstMission* row = GmMapGetMissionRow(mission);
    TagBuild b{mission, row, overview, hover ? 1u : 0u, src.hardMode(), 0, tokens};
    const bool port = (row->flags & GM_MAP_MISSION_FLAG_PORT) != 0;
    // Successor locations have fixed pictures and leave before the map type is read. Mission 756
    // gets list 45, or 46 in the overview; mission 374 gets list 25 under list 26, or 27 under 28.
    if (row->flags & GM_MAP_MISSION_FLAG_SUCCESSOR) {
        const uint32_t ov = overview ? 1 : 0;
        if (mission >= 756 && mission <= 758) {
            b.List(45 + ov);
        } else if (mission == 374 || mission == 383) {
            b.Whole(25 + 2 * ov);
            b.List(26 + 2 * ov);
        } else {
            b.Placeholder();
        }
        return;
    }
    b.kind = src.mapType(mission);
    switch (row->world) {
        case 0:
        case 1:
        case 3:
            b.SetA(port);
            break;
        case 2:
        case 4:
        case 5:
            // Ports and the overview use set A in these worlds too, so the world's own set serves
            // the detail view of the other locations alone.
            if (overview || port)
                b.SetA(port);
            else
                TagBuildWorldSet(b, row->world);
            break;
        default:
            b.Placeholder();
            break;
    }
}

// The anchor and margins come from the layout even for a list cut as one image. That lines an
// overlay up with its base: lists 7 and 8 both put their point 64, 64 on the centre.
GmMapImageListInfo GmMapGetImageListInfo(uint32_t list) {
    ASSERT_TEXT(list < LOCATION_IMAGE_LISTS, "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
    const uint32_t entry = kTagLists[list];
    const TagLayout& layout = kTagLayouts[entry & 0xff];
    GmMapImageListInfo info{};
    info.artFileId = TagArtFile(list);
    info.wholeArt = (entry & kTagWhole) != 0;
    info.artWidth = layout.artW;
    info.artHeight = layout.artH;
    info.imageWidth = info.wholeArt ? layout.artW : layout.imgW;
    info.imageHeight = info.wholeArt ? layout.artH : layout.imgH;
    std::memcpy(info.margins, layout.margins, sizeof(info.margins));
    std::memcpy(info.anchor, layout.anchor, sizeof(info.anchor));
    return info;
}

// ---------------------------------------------------------------------------
// The image control

namespace {

// Entry i of current describes the child GM_MAP_CHILD_IMAGE_FIRST + i; updates compare against it,
// so the two must change together.
struct TagImageState {
    FrameId frameId = 0;
    uint32_t mission = 0;
    TArray<GmMapImageToken> current{4};
    bool overview = false;
    bool hover = false;
    // The last measured size, kept so that a change of pictures asks for a new layout when the
    // size differs.
    float size[2] = {0, 0};
};

void TagClose(void* handle) {
    if (handle)
        HandleClose(static_cast<HHandle>(handle));
}

struct TagImageGeometry {
    float size[2];
    float anchor[2];
    float margins[4];
};

// Gives the size and the placing of a token from the layout tables, so measuring needs no art
// loaded. The faction background takes its measures from GM_MAP_FACTION_FILL_LIST, not from the
// list number in the token.
TagImageGeometry TagTokenGeometry(const GmMapImageToken& token) {
    TagImageGeometry g{};
    switch (token.imageTokenType) {
        case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND:
        case IMAGE_TOKEN_TYPE_LIST_IMAGE: {
            const uint32_t list = token.imageTokenType == IMAGE_TOKEN_TYPE_LIST_IMAGE
                                      ? token.imageListIndex
                                      : GM_MAP_FACTION_FILL_LIST;
            const GmMapImageListInfo info = GmMapGetImageListInfo(list);
            g.size[0] = float(info.imageWidth);
            g.size[1] = float(info.imageHeight);
            std::memcpy(g.anchor, info.anchor, sizeof(g.anchor));
            std::memcpy(g.margins, info.margins, sizeof(g.margins));
            break;
        }
        case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM:
            g.size[0] = g.size[1] = 24;
            g.anchor[0] = g.anchor[1] = 12;
            break;
        case IMAGE_TOKEN_TYPE_PLACEHOLDER:
            g.size[0] = g.size[1] = 64;
            g.anchor[0] = g.anchor[1] = 32;
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable");
    }
    return g;
}

HGrMaterial TagSolidMaterial(uint32_t argb) {
    uint32_t pixels[16];
    std::fill(std::begin(pixels), std::end(pixels), argb);
    void* bits = pixels;
    HGrTexture texture = GrTextureCreate(&bits, GR_FORMAT_ARGB8888, Coord2u{4, 4}, 1, 0);
    if (!texture)
        return nullptr;
    const uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    // This function's own hold on the texture ends here whether or not the material was made; the
    // material goes to the caller, who has to close it.
    TagClose(texture);
    return material;
}

// The fill image recoloured with the team colour of the location's faction,
// on a texture of its own (the list's page is shared by every tag).
HGrMaterial TagFactionFillMaterial(uint32_t mission, uint32_t imageIndex, CtlImgImage* image) {
    ASSERT_TEXT(GM_MAP_FACTION_FILL_LIST < sm_locationImageLists.Count(),
                "the location image lists are built before any tag shows");
    const TagImageList& entry = sm_locationImageLists[GM_MAP_FACTION_FILL_LIST];
    ASSERT_TEXT(imageIndex < entry.imageCount, "imageToken.imageIndex < imageList.GetImageCount()");
    if (!entry.list)
        return nullptr;
    Coord2f dims{}, pos{};
    HGrTexture texture = FrameImageListGetImageTexture(entry.list, imageIndex, &dims, &pos);
    if (!texture)
        return nullptr;
    const ConstColorTransform* tint =
        ConstColorGetTeamTransform(GmMapFactionToImageList(GmMapGetFactionIndex(mission)));
    if (tint)
        GrTextureAdjustColor(texture, tint->t[0], tint->t[1], tint->t[2], tint->t[3], tint->t[4]);
    const uint32_t op = 7, layerValue = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerValue, nullptr, nullptr, 0, 0);
    TagClose(texture);
    image->texSize[0] = dims.x;
    image->texSize[1] = dims.y;
    image->texOrigin[0] = pos.x;
    image->texOrigin[1] = pos.y;
    return material;
}

// The image of one token as a picture record; the material is the caller's.
CtlImgImage TagTokenImage(uint32_t mission, const GmMapImageToken& token) {
    CtlImgImage image{};
    const TagImageGeometry g = TagTokenGeometry(token);
    image.naturalSize[0] = g.size[0];
    image.naturalSize[1] = g.size[1];
    image.texSize[0] = image.texSize[1] = 1;
    switch (token.imageTokenType) {
        case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND: {
            image.material = TagFactionFillMaterial(mission, token.imageIndex, &image);
            break;
        }
        case IMAGE_TOKEN_TYPE_LIST_IMAGE: {
            const uint32_t list = token.imageListIndex;
            ASSERT_TEXT(list < sm_locationImageLists.Count(),
                        "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
            const TagImageList& entry = sm_locationImageLists[list];
            ASSERT_TEXT(token.imageIndex < entry.imageCount,
                        "imageToken.imageIndex < imageList.GetImageCount()");
            Coord2f texDims{}, texPos{};
            image.material =
                FrameImageListGetImage(entry.list, token.imageIndex, &texDims, &texPos);
            image.texSize[0] = texDims.x;
            image.texSize[1] = texDims.y;
            image.texOrigin[0] = texPos.x;
            image.texOrigin[1] = texPos.y;
            break;
        }
        case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM: {
            ASSERT_TEXT(token.imageIndex <= 1, "imageToken.imageIndex == 0 || 1");
            const GmMapTerritoryHolder* holder = GmMapWorldGetSources().territoryHolder(mission);
            // Without a holder or an emblem file the material stays null, but the token keeps its
            // place in the stack and its child frame.
            if (!holder || !holder->emblemFileId)
                break;
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(holder->emblemFileId, path);
            HGrTexture texture = GrTextureLoad(path, 0x50);
            if (!texture)
                break;
            GrTextureAdjustColor(texture, token.imageIndex ? 0.9f : 0.7f, 1, 0, 0, 1);
            const uint32_t op = 7, layerValue = 0x812;
            image.material =
                GrMaterialCreate(1, &texture, &op, &layerValue, nullptr, nullptr, 0, 0);
            TagClose(texture);
            // Emblem art keeps its first row at the bottom.
            image.texOrigin[1] = 1;
            // The coordinate starts at 1 and runs by -1, so one edge reads 1 and the opposite edge
            // 0, which turns the picture over.
            image.texSize[1] = -1;
            break;
        }
        case IMAGE_TOKEN_TYPE_PLACEHOLDER:
            image.material =
                TagSolidMaterial(token.imageIndex == 1 ? kTagPlaceholderHover : kTagPlaceholder);
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable");
    }
    return image;
}

bool TagHasPulse(const TArray<GmMapImageToken>& tokens) {
    for (const GmMapImageToken& token : tokens)
        if (token.pulse)
            return true;
    return false;
}

// Takes the largest trimmed width and height over the tokens, each axis by itself. An image of
// list 7 counts 128 - 40 - 40 = 48 by 128 - 27 - 27 = 74; an empty set measures 0 x 0.
void TagCalcSize(const TArray<GmMapImageToken>& tokens, float out[2]) {
    out[0] = out[1] = 0;
    for (const GmMapImageToken& token : tokens) {
        const TagImageGeometry g = TagTokenGeometry(token);
        out[0] = std::max(out[0], g.size[0] - g.margins[0] - g.margins[2]);
        out[1] = std::max(out[1], g.size[1] - g.margins[1] - g.margins[3]);
    }
}

// Brings the child frames in line with the new tokens and gives a new picture just to those that
// differ, so a hover change does not reload unchanged layers. The old tokens must stay in current
// until the surplus children are gone.
void TagApplyImageSet(TagImageState* s, const TArray<GmMapImageToken>& imageSet) {
    ASSERT_TEXT(imageSet.Count() <= (GM_MAP_CHILD_IMAGE_TERM - GM_MAP_CHILD_IMAGE_FIRST),
                "imageSet.Count() <= (CHILD_IMAGE_TERM - CHILD_IMAGE_FIRST)");
    const bool hadPulse = TagHasPulse(s->current);
    for (uint32_t i = 0; i < imageSet.Count(); ++i) {
        const uint32_t code = GM_MAP_CHILD_IMAGE_FIRST + i;
        FrameId child = FrameGetChild(s->frameId, code);
        bool changed = true;
        // A child is reused when the old set had a token at this place; otherwise one is made, and
        // a child found there already would mean that current and the frames disagree.
        if (i < s->current.Count() && child) {
            changed = !(s->current[i] == imageSet[i]);
        } else {
            ASSERT_TEXT(!child, "!FrameGetChild(m_frameId, imageChildCode)");
            child = FrameCreate(s->frameId, kTagImageStyles, code, CtlImgProc, 0, nullptr);
            if (!child)
                continue;
            FrameSetLayer(child, int32_t(i));
        }
        if (!changed)
            continue;
        CtlImgImage image = TagTokenImage(s->mission, imageSet[i]);
        FrameSendMsg(child, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
        // TagTokenImage leaves the material to its caller, so it is released here, after the
        // message that uses it; it may be null.
        TagClose(image.material);
        const CtlImgTransforms none{0, nullptr};
        FrameSendMsg(child, CTLIMG_MSG_SET_TRANSFORMS, reinterpret_cast<uintptr_t>(&none), 0);
        // A pulsing layer starts at the low end, where the first rise begins. Others are set back
        // to full opacity, since a reused child may have been left half faded by a pulse.
        if (imageSet[i].pulse)
            FrameSetOpacity(child, GM_MAP_PULSE_LOW);
        else
            FrameFadeOpacity(child, 1, 1, 0, kTagFadeNow);
    }
    // Removes the children past the end of the new set: going from 4 tokens to 2 destroys those at
    // places 2 and 3.
    for (uint32_t i = imageSet.Count(); i < s->current.Count(); ++i) {
        const FrameId imageFrameId = FrameGetChild(s->frameId, GM_MAP_CHILD_IMAGE_FIRST + i);
        ASSERT_TEXT(imageFrameId, "imageFrameId");
        FrameDestroy(imageFrameId);
    }
    s->current.SetCount(0);
    for (const GmMapImageToken& token : imageSet)
        s->current.Add(token);
    const bool hasPulse = TagHasPulse(s->current);
    // The timers change when pulsing begins or ends, so a hover change leaves a running cycle
    // alone. The random delay keeps the tags from pulsing in step.
    if (hasPulse && !hadPulse) {
        FrameSetTimer(s->frameId, 0, GmMapWorldGetSources().random() * kTagPulsePeriod);
    } else if (!hasPulse && hadPulse) {
        // Either of the two timers may be the one pending, so both are stopped.
        FrameKillTimer(s->frameId, 0);
        FrameKillTimer(s->frameId, 1);
    }
    float size[2];
    TagCalcSize(s->current, size);
    // Differences up to 0.01 count as equal, which spares a layout when the pictures change but
    // the size does not.
    if (std::fabs(size[0] - s->size[0]) > 0.01f || std::fabs(size[1] - s->size[1]) > 0.01f) {
        s->size[0] = size[0];
        s->size[1] = size[1];
        FrameInvalidateLayout(s->frameId);
    }
}

// Call after a change to overview, hover or the world's state; it computes the tokens afresh and
// applies the differences.
void TagUpdateImages(TagImageState* s) {
    // Losing the mouse focus while going must not build images again.
    if (FrameIsDestroying(s->frameId))
        return;
    TArray<GmMapImageToken> tokens{8};
    GmMapLocationBuildTokens(s->mission, s->overview, s->hover, &tokens);
    TagApplyImageSet(s, tokens);
}

// Timers 0 and 1 take turns: 0 fades the pulsing layers up and sets 1 for the end of the rise, 1
// fades them down and sets 0. The cycle goes on until TagApplyImageSet stops both timers.
void TagPulse(const TagImageState& s, uint32_t timer) {
    const bool up = timer == 0;
    for (uint32_t i = 0; i < s.current.Count(); ++i) {
        if (!s.current[i].pulse)
            continue;
        if (const FrameId child = FrameGetChild(s.frameId, GM_MAP_CHILD_IMAGE_FIRST + i))
            FrameFadeOpacity(child, up ? GM_MAP_PULSE_LOW : GM_MAP_PULSE_HIGH,
                             up ? GM_MAP_PULSE_HIGH : GM_MAP_PULSE_LOW,
                             up ? GM_MAP_PULSE_UP : GM_MAP_PULSE_DOWN, 0);
    }
    FrameSetTimer(s.frameId, up ? 1 : 0, up ? GM_MAP_PULSE_UP : GM_MAP_PULSE_DOWN);
}

// Where a tag's image lies on the screen (for the end-to-end run, which
// clicks it).
void TagLogPlace(const TagImageState& s) {
    float rect[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(s.frameId, rect, client, clip);
    FrameId root = s.frameId;
    for (FrameId parent = FrameGetParent(root); parent; parent = FrameGetParent(root))
        root = parent;
    float screen[4] = {};
    FrameGetRects(root, screen, client, clip);
    LogMsg(LOG_DEBUG,
           "World map: tag image of mission %u at %.0f,%.0f-%.0f,%.0f of the root (%.0f x %.0f)",
           s.mission, double(rect[0]), double(rect[1]), double(rect[2]), double(rect[3]),
           double(screen[2] - screen[0]), double(screen[3] - screen[1]));
}

constexpr uint32_t kTagImageMsgs[] = {GM_MAP_UI_TERRITORY, GM_MAP_UI_PARTY_MODE_CHANGED,
                                      GM_MAP_UI_QUEST_REMOVED, GM_MAP_UI_MISSION_RESULT_1,
                                      GM_MAP_UI_MISSION_RESULT_2};

}  // namespace

void GmMapLocationGetTokens(FrameId imageControl, TArray<GmMapImageToken>* tokens) {
    // Cleared first, so a null or stale frame id gives an empty list, as does a frame that leaves
    // state unset.
    tokens->SetCount(0);
    TagImageState* state = nullptr;
    if (imageControl && FrameIsValid(imageControl))
        FrameSendMsg(imageControl, kTagMsgGetObject, 0, reinterpret_cast<uintptr_t>(&state));
    if (state)
        for (const GmMapImageToken& token : state->current)
            tokens->Add(token);
}

// The first switch takes the messages that work without a state object. After it, a frame that has
// none goes to the default procedure, so the second switch can rely on s.
uint32_t GmMapLocationImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* s = reinterpret_cast<TagImageState*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            TagBuildLists();
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            TagCloseLists();
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* param = reinterpret_cast<const uintptr_t*>(p1);
            // A missing parameter becomes MISSIONS, the first number out of range, and so fails
            // the assert.
            const uintptr_t mission = param ? *param : MISSIONS;
            ASSERT_TEXT(mission < MISSIONS, "m_mission < MISSIONS");
            s = new TagImageState;
            *hdr->param = reinterpret_cast<uintptr_t>(s);
            // The frame id and the mission have to be set before TagUpdateImages, which builds the
            // pictures from them.
            s->frameId = hdr->frameId;
            s->mission = uint32_t(mission);
            if (GmMapGetMissionAccess(s->mission) & GM_MAP_ACCESS_SELECTABLE) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(GM_MAP_FILE_HAND_CURSOR, path);
                const uint32_t hot[2] = {0, 0};
                FrameSetCursorArt(s->frameId, path, hot);
            }
            TagUpdateImages(s);
            FrameSetGamepadFlags(s->frameId, kTagGamepadFlags, 0);
            for (uint32_t msg : kTagImageMsgs)
                FrameRegisterMsg(s->frameId, msg);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete s;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!s)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_HIT_TEST: {
            // The default runs first and its verdict is then overruled: a result of 0 lets the
            // mouse reach what lies behind. This is done for type 2 and, in the overview, for
            // locations that are neither port nor successor.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* test = reinterpret_cast<const FrameMsgHitTest*>(p1);
            const ConstMission* row = GmMapGetMissionRow(s->mission);
            const bool through =
                GmMapWorldGetSources().mapType(s->mission) == kTagMapTypeNamedOnly ||
                (s->overview &&
                 !(row->flags & (GM_MAP_MISSION_FLAG_PORT | GM_MAP_MISSION_FLAG_SUCCESSOR)));
            if (through && test && test->result)
                *test->result = 0;
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse && mouse->button == 0)
                FrameNotifyParent(s->frameId,
                                  (mouse->flags & kTagDoubleClick) ? GM_MAP_TAG_NOTIFY_DOUBLE_CLICK
                                                                   : GM_MAP_TAG_NOTIFY_CLICK,
                                  0, 0);
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            s->hover = p1 != 0;
            TagUpdateImages(s);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (!layout)
                return 0;
            TagLogPlace(*s);
            for (uint32_t i = 0; i < s->current.Count(); ++i) {
                const FrameId child = FrameGetChild(s->frameId, GM_MAP_CHILD_IMAGE_FIRST + i);
                if (!child)
                    continue;
                const TagImageGeometry g = TagTokenGeometry(s->current[i]);
                // Puts the image's anchor on the centre. In a 48 x 74 area an image of list 7
                // starts at 24 - 64 = -40 and 37 - 64 = -27, so its margins hang outside and the
                // trimmed part fills the area.
                const float offset[2] = {layout->clientWidth / 2 - g.anchor[0],
                                         layout->clientHeight / 2 - g.anchor[1]};
                FrameSetRect(child, offset, g.size);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize)
                TagCalcSize(s->current, calc->outSize);
            return 0;
        case FRAME_MSG_TIMER:
            // A timer message that arrives after the pulse has ended is dropped, so it does not
            // start the cycle again.
            if (const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
                timer && timer->code <= 1 && TagHasPulse(s->current))
                TagPulse(*s, timer->code);
            return 0;
        case GM_MAP_TAG_MSG_GET_MISSION:
            return s->mission;
        case GM_MAP_TAG_MSG_SET_OVERVIEW:
            ASSERT_TEXT(p1 <= 1, "No valid case for switch variable");
            if (s->overview != (p1 != 0)) {
                s->overview = p1 != 0;
                TagUpdateImages(s);
                // Asked for here as well, because images of equal size can have different anchors
                // and TagApplyImageSet looks at the size alone.
                FrameInvalidateLayout(s->frameId);
            }
            return 0;
        case kTagMsgGetObject:
            if (p2)
                *reinterpret_cast<TagImageState**>(p2) = s;
            return 0;
        case GM_MAP_UI_TERRITORY:
            if (GmMapMissionFrontierThreshold(GmMapGetMissionRow(s->mission))) {
                // A new holder can change the emblem and the tint while the tokens stay equal, and
                // a comparison would then keep the old pictures. Dropping the children and the
                // token list first forces new ones.
                for (uint32_t i = 0; i < s->current.Count(); ++i)
                    if (const FrameId child =
                            FrameGetChild(s->frameId, GM_MAP_CHILD_IMAGE_FIRST + i))
                        FrameDestroy(child);
                s->current.SetCount(0);
                TagUpdateImages(s);
            }
            return 0;
        case GM_MAP_UI_PARTY_MODE_CHANGED:
            TagUpdateImages(s);
            return 0;
        case GM_MAP_UI_QUEST_REMOVED: {
            const auto* quest = reinterpret_cast<const uint32_t*>(p1);
            // Matters to a location whose row names this quest, and then just when the quest
            // counts as completed, not when it was merely dropped.
            const uint32_t missionQuest = GmMapGetMissionRow(s->mission)->requiredBit;
            if (quest && *quest == missionQuest &&
                GmMapWorldGetSources().questCompleted(missionQuest))
                TagUpdateImages(s);
            return 0;
        }
        case GM_MAP_UI_MISSION_RESULT_1:
        case GM_MAP_UI_MISSION_RESULT_2:
            // A result is taken to concern the mission that the map window's sources name; tags of
            // other missions skip the work.
            if (GmMapWindowGetSources().missionId() == s->mission)
                TagUpdateImages(s);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// ---------------------------------------------------------------------------
// The tag frame

namespace {

struct TagFrameState {
    FrameId frameId = 0;
    uint32_t mission = 0;
};

void TagColorName(const TagFrameState& s) {
    const FrameId name = FrameGetChild(s.frameId, GM_MAP_TAG_CHILD_NAME);
    if (!name)
        return;
    const uint32_t quest = GmMapGetActiveQuestMission();
    // Mission 17 is marked for its own number and also when the active quest points to mission
    // 837.
    const bool active = quest == s.mission || (s.mission == 17 && quest == 837);
    CtlTextSetColor(name, active ? GM_MAP_TAG_NAME_ACTIVE_QUEST : 0);
}

// Makes the picture when the location should show one and destroys it when not. An image that
// exists already is left alone, as it registers for its own update messages.
void TagUpdateImage(const TagFrameState& s) {
    const uint32_t access = GmMapGetMissionAccess(s.mission);
    const ConstMission* row = GmMapGetMissionRow(s.mission);
    const bool shown = (access & GM_MAP_ACCESS_REACHABLE) ||
                       (GmMapMissionType(row) == kTagMapTypeNamedOnly &&
                        (row->flags & kTagImageFlagsNameless) && GmMapWorldGetSources().hardMode());
    FrameId image = FrameGetChild(s.frameId, GM_MAP_TAG_CHILD_IMAGE);
    if (!shown) {
        if (image)
            FrameDestroy(image);
        return;
    }
    if (image)
        return;
    image = FrameCreate(s.frameId, kTagImageStyles, GM_MAP_TAG_CHILD_IMAGE, GmMapLocationImageProc,
                        s.mission, nullptr);
    if (!image)
        return;
    FrameSetLayer(image, 0);
    // A reachable location without a name on the map tells its name in a tooltip instead.
    if ((access & (GM_MAP_ACCESS_REACHABLE | GM_MAP_ACCESS_NAMED)) == GM_MAP_ACCESS_REACHABLE) {
        const char16_t* name = TextEncodeId(row->nameTextId);
        // The count includes the terminator and the size is passed in bytes: a text of 5 units
        // gives 6 * 2 = 12.
        const size_t chars = std::char_traits<char16_t>::length(name) + 1;
        FrameSetTip(image, 0, UiTipTextProc, name, uint32_t(chars * sizeof(char16_t)));
    }
}

constexpr uint32_t kTagFrameMsgs[] = {GM_MAP_UI_PARTY_MODE_CHANGED, GM_MAP_UI_QUEST_ACTIVE_SET,
                                      GM_MAP_UI_QUEST_ACTIVE_CLEARED};

}  // namespace

uint32_t GmMapLocationTagProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* s = reinterpret_cast<TagFrameState*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = reinterpret_cast<const uintptr_t*>(p1);
            const uintptr_t mission = param ? *param : MISSIONS;
            ASSERT_TEXT(mission < MISSIONS, "m_mission < MISSIONS");
            s = new TagFrameState{hdr->frameId, uint32_t(mission)};
            *hdr->param = reinterpret_cast<uintptr_t>(s);
            // The frame handles no mouse button message itself; clicks come as notifications from
            // its image child.
            FrameSetMouseFlags(s->frameId, 0, ~0u);
            const uint32_t access = GmMapGetMissionAccess(s->mission);
            // The name is made here and not in TagUpdateImage, so its presence and style follow
            // the access at creation.
            if (access & GM_MAP_ACCESS_NAMED) {
                const ConstMission* row = GmMapGetMissionRow(s->mission);
                if (const FrameId name = FrameCreate(
                        s->frameId, kTagNameStyles, GM_MAP_TAG_CHILD_NAME, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(row->nameTextId)), nullptr)) {
                    FrameSetLayer(name, 1);
                    FrameSetTextStyle(name, (access & GM_MAP_ACCESS_REACHABLE)
                                                ? kTagNameReachableStyle
                                                : kTagNameStyle);
                }
            }
            TagUpdateImage(*s);
            TagColorName(*s);
            for (uint32_t msg : kTagFrameMsgs)
                FrameRegisterMsg(s->frameId, msg);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete s;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!s)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        // Passes the two click notifications upward from the tag's own frame, so the parent hears
        // from the tag and not from the image inside it.
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify && notify->childCode == GM_MAP_TAG_CHILD_IMAGE &&
                (notify->notifyId == GM_MAP_TAG_NOTIFY_CLICK ||
                 notify->notifyId == GM_MAP_TAG_NOTIFY_DOUBLE_CLICK))
                FrameNotifyParent(s->frameId, notify->notifyId, 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            float margins[4] = {0, 0, 0, 0};
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1)) {
                margins[2] = layout->clientWidth;
                margins[3] = layout->clientHeight;
            }
            for (uint32_t code : {GM_MAP_TAG_CHILD_IMAGE, GM_MAP_TAG_CHILD_NAME})
                if (const FrameId child = FrameGetChild(s->frameId, code)) {
                    FrameMarginsParams whole{};
                    FrameMarginsPlace(child, kTagPlaceFlags, margins, &whole);
                }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            if (!calc || !calc->outSize)
                return 0;
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            float image[2] = {0, 0}, name[2] = {0, 0};
            if (const FrameId child = FrameGetChild(s->frameId, GM_MAP_TAG_CHILD_IMAGE))
                FrameCalcSize(child, available, image);
            const FrameId nameFrame = FrameGetChild(s->frameId, GM_MAP_TAG_CHILD_NAME);
            // A hidden name takes no room, so in the overview the tag is no larger than its
            // picture.
            if (nameFrame && FrameIsShown(nameFrame))
                FrameCalcSize(nameFrame, available, name);
            calc->outSize[0] = std::max(image[0], name[0]);
            // With a picture, the name's height counts twice: picture 74 and name 12 give 98.
            // Without one, the name stands alone with 12.
            calc->outSize[1] = image[1] > 0 ? image[1] + 2 * name[1] : name[1];
            return 0;
        }
        case GM_MAP_TAG_MSG_GET_MISSION:
            return s->mission;
        case GM_MAP_TAG_MSG_SET_OVERVIEW:
            ASSERT_TEXT(p1 <= 1, "No valid case for switch variable");
            // The overview hides the name and passes the setting on to the picture, which rebuilds
            // its tokens if the value changed.
            if (const FrameId name = FrameGetChild(s->frameId, GM_MAP_TAG_CHILD_NAME))
                FrameShow(name, p1 == 0);
            if (const FrameId image = FrameGetChild(s->frameId, GM_MAP_TAG_CHILD_IMAGE))
                FrameSendMsg(image, GM_MAP_TAG_MSG_SET_OVERVIEW, p1, 0);
            return 0;
        case GM_MAP_UI_PARTY_MODE_CHANGED:
            // Covers the locations whose picture is there in hard mode alone; an existing picture
            // reacts to the same message itself.
            TagUpdateImage(*s);
            return 0;
        case GM_MAP_UI_QUEST_ACTIVE_SET:
        case GM_MAP_UI_QUEST_ACTIVE_CLEARED:
            TagColorName(*s);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
