// A skill list drawn on the GLES back end: seven skills in three attribute
// groups in the row view, one selected and shown on the skill card below,
// laid out by the list and by the card's form, drawn by the framework's own
// passes and read back. The list is compared with its golden PPM image
// (tests/Vh/Ui/Game/Controls/GlPixel/Golden; VH_UPDATE_GOLDEN=1 rewrites it,
// to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR writes it
// there as well), and probes check the pieces' places: every row's icon in
// its skill's colour, the three group headers above their rows, the card's
// icon in the selected skill's colour.
//
// The controls' art is the test archive's (tests/TestUtil/Model/
// UiCtlArtFiles.h); the menu buttons' art is not in it, so they show the
// graphics core's placeholders. The skills' icons, the texts and the forms
// are written here. Without an EGL display the case is skipped, unless CI
// is set in the environment: there it fails.
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/GmSkImageReady.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSkListPixWidth = 1024, kSkListPixHeight = 536;
constexpr uint32_t kSkListPixX = 40, kSkListPixY = 16;  // from the upper left
constexpr uint32_t kSkListPixW = 360, kSkListPixH = 500;
constexpr int32_t kSkListPixTolerance = 6;
constexpr double kSkListPixOutlierShare = 0.02;
constexpr uint32_t kSkListPixClear = 0xFF203040;
constexpr uint32_t kSkListPixFormsFile = 96337;
constexpr uint32_t kSkListPixPerGroup[3] = {3, 2, 2};
constexpr uint32_t kSkListPixColours[7] = {0xFFC04830, 0xFF30C048, 0xFF4830C0, 0xFFC0C030,
                                           0xFF30C0C0, 0xFFC030C0, 0xFFE0E0E0};

constexpr const char kSkListPixForms[] =
    "[UiCtlGroupHeader]\n"
    "DefSize=300,20\n"
    "CheckOpen=0,0,20,20,LT\n"
    "TxtName=24,0,276,20,LRT\n"
    "[GmCtlSkList-Description-NoTag]\n"
    "DefSize=360,145\n"
    "ImgIcon=8,8,56,56,LT\n"
    "TxtName=72,8,280,20,LRT\n"
    "SkillStat2=72,34,40,20,LT\n"
    "SkillStat3=116,34,40,20,LT\n"
    "SkillStat4=160,34,40,20,LT\n"
    "SkillStat1=204,34,40,20,LT\n"
    "TxtDesc=8,72,344,65,LRTB\n"
    "[GmCtlSkList-Description-Tag]\n"
    "DefSize=360,145\n"
    "ImgIcon=8,8,56,56,LT\n"
    "TxtName=72,8,280,20,LRT\n"
    "TxtTag=72,56,280,14,LRT\n"
    "TxtDesc=8,72,344,65,LRTB\n";

bool SkListPixNear(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) >
            kSkListPixTolerance)
            return false;
    return true;
}

class GmCtlSkListPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kSkListPixWidth, kSkListPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        // Seven plain skills with an energy cost, in three attributes (3, 2, 2).
        std::map<uint32_t, uint32_t> byAttribute;  // attribute -> skills found
        std::vector<uint32_t> attributes;
        for (uint32_t id = 1; id < SKILLS && m_skills.size() < 7; ++id) {
            const ConstSkill* row = ConstSkillGetData(id);
            if (!row->iconFileId || row->attribute >= CHAR_ATTRIBS || row->adrenaline ||
                !*ConstSkillGetEnergy(row->energy) || row->scale3[0] == CONST_SKILL_UPKEEP ||
                row->healthSacrifice || row->nameTextId >= TEXTSTRS)
                continue;
            uint32_t& count = byAttribute[row->attribute];
            if (!count && attributes.size() == 3)
                continue;
            if (!count)
                attributes.push_back(row->attribute);
            const uint32_t group =
                uint32_t(std::find(attributes.begin(), attributes.end(), uint32_t(row->attribute)) -
                         attributes.begin());
            if (count == kSkListPixPerGroup[group])
                continue;
            ++count;
            m_skills.push_back(id);
        }
        ASSERT_EQ(m_skills.size(), 7u);
        std::map<uint32_t, std::u16string> strings = {
            {GM_CTL_SK_LIST_GROUP_TEXT_HEADER, u"%str1% (%num1%)"},
            {1, u""},
        };
        const char16_t* names[7] = {u"Ember", u"Frost", u"Gale",  u"Hail",
                                    u"Ivy",   u"Jolt",  u"Kindle"};
        for (uint32_t i = 0; i < 7; ++i) {
            const ConstSkill* row = ConstSkillGetData(m_skills[i]);
            strings[row->nameTextId] = names[i];
            for (const uint32_t file : {row->iconFileId, row->largeIconFileId})
                if (file)
                    m_scene.Archive().Put(
                        file, 0,
                        TgaFile(64, 64, std::vector<uint32_t>(64 * 64, kSkListPixColours[i])));
        }
        const char16_t* attributeNames[3] = {u"Fire", u"Water", u"Air"};
        for (uint32_t i = 0; i < attributes.size(); ++i)
            strings[ConstAttribGetNameTextId(attributes[i])] = attributeNames[i];
        m_scene.Archive().Put(
            kSkListPixFormsFile, 0,
            std::vector<uint8_t>(kSkListPixForms, kSkListPixForms + sizeof(kSkListPixForms) - 1));
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings(strings);
        for (uint32_t style : {0u, 1u, 2u, 7u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        PrefSetLocalPath(u"/nonexistent/vh-gm-sk-list-pixel/Prefs.ini");
        PrefStartup();
        SkillListContext::Reset();
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(kSkListPixFormsFile, path);
        ASSERT_TRUE(FrameLoadForms(path));
    }
    void TearDown() override {
        if (m_scene.Started()) {
            m_scene.Stop();
            PrefReset();
            PrefSetLocalPath(nullptr);
        }
        m_files.reset();
        m_scene.Close();
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::vector<uint32_t> m_skills;
};

TEST_F(GmCtlSkListPixel, ThreeGroupsInRowViewWithTheCard) {
    const float px = FrameGetPixelSize();
    const FrameId list = FrameCreate(0, 0, 1, GmCtlSkListProc, 0, u"List");
    const float offset[2] = {float(kSkListPixX) * px,
                             float(kSkListPixHeight - kSkListPixY - kSkListPixH) * px};
    const float size[2] = {float(kSkListPixW) * px, float(kSkListPixH) * px};
    FrameSetRect(list, offset, size);
    const PrefMsgValue rows{PREF_VALUE_SKILL_LIST_VIEW_MODE, GM_CTL_SK_LIST_VIEW_ROW};
    FrameSendMsg(list, PREF_MSG_VALUE, reinterpret_cast<uintptr_t>(&rows), 0);
    for (const uint32_t skill : m_skills) {
        const GmCtlSkListEntryData entry{skill, 0};
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
    }
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, m_skills[4], 0);
    // The scene draws sub-frames only: the icons' texture steps run here
    // until every skill image's material is ready.
    m_scene.Draw(2, kSkListPixClear, true);
    const FrameId card = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_CARD);
    const FrameId page = CtlViewGetPage(FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW));
    std::vector<FrameId> images{FrameGetChild(card, GM_CTL_SK_CARD_CHILD_ICON)};
    for (FrameId group = FrameGetFirstChild(page); group; group = FrameGetNextSibling(group)) {
        const FrameId entries = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES);
        for (FrameId entry = FrameGetFirstChild(entries); entry; entry = FrameGetNextSibling(entry))
            images.push_back(FrameGetChild(entry, GM_CTL_SK_LIST_ENTRY_CHILD_IMAGE));
    }
    ASSERT_EQ(images.size(), 8u);
    ASSERT_TRUE(WaitFor([&] {
        IGrTextureModResetBudget();
        IGrTextureUpdate();
        for (const FrameId image : images)
            if (!GmSkImageIconReady(image))
                return false;
        return true;
    }));
    const std::vector<uint32_t> screen = m_scene.Draw(4, kSkListPixClear, true);
    const CPixelImage image = PixelFromArgb(screen.data(), kSkListPixWidth, kSkListPixX,
                                            kSkListPixY, kSkListPixW, kSkListPixH);
    PixelExpectGolden("tests/Vh/Ui/Game/Controls/GlPixel/Golden", "GmCtlSkList", image,
                      kSkListPixTolerance, kSkListPixOutlierShare, "VH_UI_PIXEL_PPM");

    // Probes in the icons' lower left quarters, clear of the requirement
    // marks in their upper right corners (screen pixels, rows from the top).
    auto centre = [&](FrameId id) {
        float frame[4], client[4], clip[4];
        FrameGetRects(id, frame, client, clip);
        const uint32_t x = uint32_t((frame[0] * 0.7f + frame[2] * 0.3f) / px);
        const uint32_t y =
            kSkListPixHeight - 1 - uint32_t((frame[1] * 0.7f + frame[3] * 0.3f) / px);
        return screen[size_t(y) * kSkListPixWidth + x];
    };
    EXPECT_TRUE(FrameIsShown(card));
    std::vector<uint32_t> seen;
    for (size_t i = 1; i < images.size(); ++i) {
        GmCtlSkListEntryData entry{};
        FrameSendMsg(FrameGetParent(images[i]), GM_CTL_SK_LIST_ENTRY_MSG_GET_ENTRY, 0,
                     reinterpret_cast<uintptr_t>(&entry));
        const uint32_t skill = entry.skillId;
        const size_t index =
            size_t(std::find(m_skills.begin(), m_skills.end(), skill) - m_skills.begin());
        ASSERT_LT(index, m_skills.size());
        seen.push_back(skill);
        const uint32_t got = centre(images[i]);
        EXPECT_TRUE(SkListPixNear(got, kSkListPixColours[index]))
            << "row icon of skill " << skill << ": " << std::hex << got;
    }
    EXPECT_EQ(seen.size(), 7u);
    const uint32_t got = centre(images[0]);
    EXPECT_TRUE(SkListPixNear(got, kSkListPixColours[4])) << "the card: " << std::hex << got;
    // Three headers, each above its group's rows.
    uint32_t headers = 0;
    for (FrameId group = FrameGetFirstChild(page); group; group = FrameGetNextSibling(group)) {
        const FrameId header = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_HEADER);
        const FrameId entries = FrameGetChild(group, GM_CTL_SK_LIST_GROUP_CHILD_ENTRIES);
        ASSERT_TRUE(header && entries);
        float h[4], e[4], client[4], clip[4];
        FrameGetRects(header, h, client, clip);
        FrameGetRects(entries, e, client, clip);
        EXPECT_GE(h[1], e[3] - 0.01f);
        ++headers;
    }
    EXPECT_EQ(headers, 3u);
    FrameDestroy(list);
}

}  // namespace
