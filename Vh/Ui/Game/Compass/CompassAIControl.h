// The compass's flag buttons: four on the arc above the disc (0 the
// henchmen, 1..3 the first three active heroes) and a clear-all button to
// their right. Answers which button a point of the compass frame is on,
// which image each button shows, keeps the hovered button and draws the
// buttons from the compass's button image list (64 x 64 images) over their
// ring (one textured square model), and keeps the compass's tooltip while
// the pointer is over a button.
//
// Invariants:
// - m_hoverButton is 0..3 or COMPASS_AI_NONE; a button that is not
//   available never becomes hovered.
// - The clear button counts only while some flag 0..7 is placed.
// - m_tipState names the tooltip last set (COMPASS_AI_TIP_NONE before any);
//   it is kept while the tip is cleared, so that coming back to the same
//   button sets the text again only when the frame lost its tip.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/Compass/CompassTypes.h"

#include <cstdint>

constexpr uint32_t COMPASS_AI_BUTTONS = 4;
constexpr uint32_t COMPASS_AI_NONE = 8;
constexpr uint32_t COMPASS_AI_IMAGE_CLEAR_OFF = 26;
constexpr uint32_t COMPASS_AI_BUTTON_LAYER = 5;
constexpr uint32_t COMPASS_AI_CLEAR_LAYER = 2;
// The button images: 64 x 64 cuts of one 256 x 512 art file, four a row.
constexpr uint32_t COMPASS_AI_BUTTON_ART = 256681;
constexpr uint32_t COMPASS_AI_BUTTON_IMAGES = 32;
// The ring under the buttons: one square texture, drawn in this layer.
constexpr uint32_t COMPASS_AI_RING_ART = 256680;
constexpr uint32_t COMPASS_AI_RING_LAYER = 4;

// Tooltip states: which text the compass's tip was last set to.
enum ECompassAITip : uint32_t {
    COMPASS_AI_TIP_CLEAR = 0,     // the clear button
    COMPASS_AI_TIP_PLACED = 1,    // a button whose flag is placed
    COMPASS_AI_TIP_HENCHMEN = 2,  // button 0
    COMPASS_AI_TIP_PARTY = 3,     // button 0 with the party's henchmen option
    COMPASS_AI_TIP_HERO_1 = 4,    // ..6: buttons 1..3
    COMPASS_AI_TIP_NONE = 7,
};
// The text of each state (the hero states take the hero's name as
// parameter 10).
constexpr uint32_t COMPASS_AI_TIP_TEXT[COMPASS_AI_TIP_NONE] = {24,    51741, 50495, 51766,
                                                               50496, 50496, 50496};

// What availability reads of the game (a test seam; unset, the mission,
// character and party clients).
struct CompassAISources {
    bool (*hasMap)();
    unsigned (*activeHeroes)();  // at most 7
    // The party's henchmen flag may be given: the party option is set and
    // the player's party has henchmen or heroes.
    bool (*henchmenCommandable)();
    // The party's henchmen option alone (the henchmen button's tooltip).
    bool (*henchmenOption)();
    // The coded name of the nth (1..) active hero, or null.
    const char16_t* (*heroName)(unsigned nth);
};
const CompassAISources* CompassAISetSources(const CompassAISources* sources);

class CCompassAIControl {
public:
    // side: the compass's disc square (a, a).
    explicit CCompassAIControl(float side) : m_side(side), m_frameHeight(side) {}
    ~CCompassAIControl();
    CCompassAIControl(const CCompassAIControl&) = delete;
    CCompassAIControl& operator=(const CCompassAIControl&) = delete;

    // Makes the ring model (needs the graphics core); it is drawn only when
    // the archive holds its art, else the placeholder would show.
    void CreateModel();
    // The disc square's side and the compass frame's height (the ring sits
    // at the frame's top, where the buttons are measured from).
    void SetSize(float side, float frameHeight);
    static bool IsAvailable(uint32_t button);
    // A flag 0..7 can be commanded: its button is available, or for flags
    // past the buttons, that many heroes are active on a mission map.
    static bool IsFlagAvailable(uint32_t flag);
    // Whether there is anything to command (the control is created then).
    static bool AnyCommandable();
    // The button under a point of the compass frame, or COMPASS_AI_NONE;
    // onClear is set for the clear button while anyPlaced.
    uint32_t HitTest(CompassVec point, bool anyPlaced, bool* onClear, bool* notAvailable) const;
    bool OnRing(CompassVec point) const;
    // Returns whether the hover state changed (the content needs a rebuild).
    bool Hover(CompassVec point, bool anyPlaced);
    void ResetHover() {
        m_hoverButton = COMPASS_AI_NONE;
        m_hoverClear = false;
    }
    // The image of button 0..3, or of the clear button (COMPASS_AI_BUTTONS).
    uint32_t ButtonImage(uint32_t button, uint32_t armedFlag, const bool placed[8]) const;
    // Where button 0..3 or the clear button (COMPASS_AI_BUTTONS) sits in a
    // compass frame of that height, {x0, y0, x1, y1} in frame coordinates
    // (upwards): on the arc over the top of the disc square.
    void ButtonRect(uint32_t button, float frameHeight, float rect[4]) const;
    // Adds the buttons to the frame's content (the layers being rebuilt);
    // nothing without an image list.
    void Draw(FrameId frameId, float frameHeight, HFrameImageList images, uint32_t armedFlag,
              const bool placed[8]) const;
    // Sets, keeps or clears the compass frame's tooltip for the hovered
    // button (called after every draw).
    void UpdateTip(FrameId frameId, const bool placed[8]);
    // The coded text of a tooltip state (empty for COMPASS_AI_TIP_NONE or a
    // hero no longer active); returns whether there is one.
    static bool TipText(uint32_t state, TextBuffer* out);

    uint32_t HoverButton() const {
        return m_hoverButton;
    }
    bool HoverClear() const {
        return m_hoverClear;
    }
    uint32_t TipState() const {
        return m_tipState;
    }
    HGrModel RingModel() const {
        return m_model;
    }

private:
    void PlaceModel();

    float m_side;
    float m_frameHeight;
    uint32_t m_tipState = COMPASS_AI_TIP_NONE;
    HGrModel m_model = nullptr;
    bool m_ringArt = false;
    TextBuffer m_tipText;
    uint32_t m_hoverButton = COMPASS_AI_NONE;
    bool m_hoverClear = false;
};
