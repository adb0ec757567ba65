// The developer's sound tuning dialog: the sound layer's distance
// parameters on four sliders and a slider per sound category. See
// Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Sound/Snd.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Builds a dialog of label, slider and value rows and turns moves of the distance sliders into
// sound parameters. The proc lets CtlInstanceProc make the CDevSound, then Create adds the
// children; OnLayout places them by the same child codes, and OnMessage works back from a slider's
// code to its row. Each row owns three consecutive codes, so creation, layout, display and message
// handling must agree on that numbering. The values live in file-level tables rather than in the
// instance.
constexpr uint32_t DEV_SOUND_CLASS_STYLES = 0x20;
constexpr float DEV_SOUND_WIDTH = 404.0f;
constexpr float DEV_SOUND_LABEL_WIDTH = 90.0f;
constexpr float DEV_SOUND_VALUE_WIDTH = 70.0f;

// The order is shared by DISTANCE_ROWS, s_distance and the child codes, where row i owns i * 3 to
// i * 3 + 2. DISTANCES stays last because it counts the rows. A fifth row would take codes 12 to
// 14, and 14 is already CATEGORY_FIRST_CHILD.
enum EDistance : uint32_t { FALL_OFF, MIN_DIST, MAX_DIST, DEF_DIST, DISTANCES };
struct DevSoundDistance {
    const char16_t* label;
    int32_t min;
    int32_t max;
};
// Ranges are in whole slider steps that are scaled on use: FallOff 0 to 300 means 0.00 to 3.00,
// and MinDist and MaxDist are percentages of DefDist. MaxDist and DefDist start at 1, so neither
// slider reaches zero.
constexpr DevSoundDistance DISTANCE_ROWS[DISTANCES] = {
    {u"FallOff", 0, 300}, {u"MinDist", 0, 100}, {u"MaxDist", 1, 1000}, {u"DefDist", 1, 500}};
// Kept for the run.
uint32_t s_distance[DISTANCES] = {150, 30, 400, 40};

struct Category {
    const char16_t* name;
    uint32_t hash;
    int32_t value;
};
Category s_categories[DLG_DEV_SOUND_ROWS] = {
    {u"default", 0, 0}, {u"fires", 0, 0},   {u"watfall", 0, 0}, {u"shrine", 0, 0},
    {u"skillb", 0, 0},  {u"skills", 0, 0},  {u"skillw", 0, 0},  {u"axehit", 0, 0},
    {u"hamhit", 0, 0},  {u"swohit", 0, 0},  {u"arrhit", 0, 0},  {u"maghit", 0, 0},
    {u"woosh", 0, 0},   {u"plyvoc", 0, 0},  {u"monvoc", 0, 0},  {u"ambloop", 0, 0},
    {u"ambone", 0, 0},  {u"feet", 0, 0},    {u"chamhit", 0, 0}, {u"caxehit", 0, 0},
    {u"cmaghit", 0, 0}, {u"carrhit", 0, 0}, {u"speech", 0, 0},
};
constexpr int32_t CATEGORY_MIN = -4000;
constexpr int32_t CATEGORY_MAX = 0;
// Row r owns 14 + 3 * r to 16 + 3 * r: row 2 has its label at 20, its slider at 21 and its value
// at 22.
constexpr uint32_t CATEGORY_FIRST_CHILD = 14;

int s_devSoundInstance = 0;

void SetText(FrameId frame, uint32_t code, const char16_t* text) {
    CtlTextSetDecodedText(FrameGetChild(frame, code), text);
}

// Refreshes one row's value and both derived texts, since either may depend on the slider that
// moved. With the starting values, FallOff 150 shows as 1.50, MinDist 30 as 30%, DefMinDist as 40
// * 30 / 100 = 12.00' and DefMaxDist as 40 * 400 / 100 = 160.00'.
void ShowDistance(FrameId frame, uint32_t which) {
    char16_t text[64];
    const uint32_t value = s_distance[which];
    if (which == FALL_OFF)
        StrPrintf(text, 64, u"%.2f", double(value) / 100.0);
    else if (which == DEF_DIST)
        StrPrintf(text, 64, u"%u'", value);
    else
        StrPrintf(text, 64, u"%u%%", value);
    SetText(frame, which * 3 + 2, text);
    StrPrintf(text, 64, u"DefMinDist: %.2f'",
              double(s_distance[DEF_DIST]) * double(s_distance[MIN_DIST]) / 100.0);
    SetText(frame, DLG_DEV_SOUND_CHILD_MIN_DIST, text);
    StrPrintf(text, 64, u"DefMaxDist: %.2f'",
              double(s_distance[DEF_DIST]) * double(s_distance[MAX_DIST]) / 100.0);
    SetText(frame, DLG_DEV_SOUND_CHILD_MAX_DIST, text);
}

void ShowCategory(FrameId frame, uint32_t row) {
    char16_t text[32];
    StrPrintf(text, 32, u"%d", s_categories[row].value);
    SetText(frame, CATEGORY_FIRST_CHILD + 3 * row + 2, text);
}

// Hands back the slider because the caller sets its value next. The value text is created empty,
// so a Show function has to fill it afterwards.
FrameId CreateRow(FrameId frame, uint32_t first, const char16_t* label, int32_t min, int32_t max) {
    const FrameId text = FrameCreate(frame, 0, first, CtlTextProc, 0, nullptr);
    CtlTextSetDecodedText(text, label);
    const CtlSliderRange range = {min, max};
    const FrameId slider = FrameCreate(frame, 0, first + 1, UiCtlSliderProc,
                                       reinterpret_cast<uintptr_t>(&range), nullptr);
    FrameCreate(frame, 0, first + 2, CtlTextProc, 0, nullptr);
    return slider;
}

class CDevSound : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        L::SizeNode* column = layout->BeginColumn(L::PLACE_START, L::PLACE_START, true);
        const float width[2] = {DEV_SOUND_WIDTH, 0.0f};
        column->SetDims(width, L::DIMS_EXACT);
        const float labelWidth[2] = {DEV_SOUND_LABEL_WIDTH, 0.0f};
        const float valueWidth[2] = {DEV_SOUND_VALUE_WIDTH, 0.0f};
        // The label and the value have fixed widths of 90 and 70 and the slider fills what is left
        // of the 404, which keeps the sliders of all rows aligned.
        auto row = [&](uint32_t first) {
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            layout->AddChild(first, L::PLACE_START, L::PLACE_CENTER, true)
                ->SetDims(labelWidth, L::DIMS_EXACT);
            layout->AddChild(first + 1, L::PLACE_FILL, L::PLACE_CENTER, true);
            layout->AddChild(first + 2, L::PLACE_END, L::PLACE_CENTER, true)
                ->SetDims(valueWidth, L::DIMS_EXACT);
            layout->End();
        };
        for (uint32_t i = 0; i < DISTANCES; ++i)
            row(i * 3);
        layout->AddChild(DLG_DEV_SOUND_CHILD_MIN_DIST, L::PLACE_START, L::PLACE_START, true);
        layout->AddChild(DLG_DEV_SOUND_CHILD_MAX_DIST, L::PLACE_START, L::PLACE_START, true);
        for (uint32_t r = 0; r < DLG_DEV_SOUND_ROWS; ++r)
            row(CATEGORY_FIRST_CHILD + 3 * r);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId != CTL_SLIDER_NOTIFY_CHANGED)
            return false;
        const uint32_t code = notify->childCode;
        // Category sliders go below zero, so the data is read as signed before either branch uses
        // it.
        const int32_t value = int32_t(notify->notifyData);
        *result = 0;
        if (code < CATEGORY_FIRST_CHILD) {
            // Only the middle code of a row is a slider: code 7 gives 7 % 3 = 1 and 7 / 3 = 2,
            // which is MAX_DIST. The second test is needed for code 13, which also leaves 1 but
            // would index row 4, past the table.
            if (code % 3 != 1 || code / 3 >= DISTANCES)
                return false;
            const uint32_t which = code / 3;
            s_distance[which] = uint32_t(value);
            ShowDistance(m_frameId, which);
            // All four parameters go together, whichever slider moved. The first three are divided
            // by 100 and DefDist is multiplied by 12, so the starting values are passed as 1.5,
            // 0.3, 4.0 and 480.0.
            SndSetDistanceParams(
                float(s_distance[FALL_OFF]) / 100.0f, float(s_distance[MIN_DIST]) / 100.0f,
                float(s_distance[MAX_DIST]) / 100.0f, float(s_distance[DEF_DIST]) * 12.0f);
            return true;
        }
        const uint32_t index = code - CATEGORY_FIRST_CHILD;
        if (index % 3 != 1 || index / 3 >= DLG_DEV_SOUND_ROWS)
            return false;
        s_categories[index / 3].value = value;
        ShowCategory(m_frameId, index / 3);
        return true;
    }

    // Runs once the instance exists and its frame is valid. The distance sliders take up the
    // values left from the last time the dialog was open.
    void Create() {
        const FrameId frame = m_frameId;
        for (uint32_t i = 0; i < DISTANCES; ++i) {
            const DevSoundDistance& d = DISTANCE_ROWS[i];
            CtlSliderSetValue(CreateRow(frame, i * 3, d.label, d.min, d.max),
                              int32_t(s_distance[i]));
        }
        FrameCreate(frame, 0, DLG_DEV_SOUND_CHILD_MIN_DIST, CtlTextProc, 0, nullptr);
        FrameCreate(frame, 0, DLG_DEV_SOUND_CHILD_MAX_DIST, CtlTextProc, 0, nullptr);
        // A pass of its own, because ShowDistance also writes the two derived texts, which must
        // have been created first.
        for (uint32_t i = 0; i < DISTANCES; ++i)
            ShowDistance(frame, i);
        for (uint32_t r = 0; r < DLG_DEV_SOUND_ROWS; ++r) {
            Category& category = s_categories[r];
            category.hash = StrHash(category.name);
            // Unlike the distances, category values start again from 0 each time the dialog is
            // created.
            category.value = 0;
            CtlSliderSetValue(CreateRow(frame, CATEGORY_FIRST_CHILD + 3 * r, category.name,
                                        CATEGORY_MIN, CATEGORY_MAX),
                              0);
            ShowCategory(frame, r);
        }
    }
};

}  // namespace

uint32_t DlgDevSoundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= DEV_SOUND_CLASS_STYLES;
            *create->baseProc = UiCtlTipProc;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The tables are shared by the whole file, so one dialog at a time is expected: the
            // count must be 0 before a create and 0 again after the destroy.
            ASSERT_TEXT(!s_devSoundInstance++, "!s_instance++");
            const uint32_t result = CtlInstanceProc<CDevSound>(hdr, p1, p2);
            // Create needs the instance that CtlInstanceProc has just made, and is skipped if the
            // frame did not survive that call.
            if (FrameIsValid(hdr->frameId))
                CtlInstance::Ptr<CDevSound>(*hdr)->Create();
            return result;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(!--s_devSoundInstance, "!--s_instance");
            break;
        default:
            break;
    }
    return CtlInstanceProc<CDevSound>(hdr, p1, p2);
}
