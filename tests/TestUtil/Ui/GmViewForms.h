// Test helper: minimal forms of the game view, in the form file's text: the
// ten "GmView*" forms, and in "GmView" every named child of the game view
// placed at a rectangle of its own (child i of the list at x = 10 + 20 i,
// y = 5 + 10 i top-down, 100 x 40, left and top edges), so that a test can
// tell which child a form placed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline const std::vector<std::u16string>& GmViewFormNames() {
    static const std::vector<std::u16string> names = {u"NpcDialogue1",
                                                      u"NpcDialogue2",
                                                      u"Bundle",
                                                      u"JoystickRegion",
                                                      u"CameraSwipeZone",
                                                      u"MobileActionCluster",
                                                      u"MobileWeaponCluster",
                                                      u"Compass",
                                                      u"Effects",
                                                      u"Hint",
                                                      u"LevelProgress",
                                                      u"MissionProgress",
                                                      u"SkillBar",
                                                      u"SkillWarmup",
                                                      u"SkillUpkeep",
                                                      u"StatEnergy",
                                                      u"StatHealth",
                                                      u"BtnTrade",
                                                      u"WeaponBar",
                                                      u"TaskTracker",
                                                      u"InputGuide",
                                                      u"Blurb",
                                                      u"Chat",
                                                      u"DamageMonitor",
                                                      u"District",
                                                      u"DnStat",
                                                      u"StClock",
                                                      u"MissionStatus",
                                                      u"NotifyText",
                                                      u"Perf",
                                                      u"SkillMonitor",
                                                      u"StartMenuBar",
                                                      u"Target",
                                                      u"ObserveAuto",
                                                      u"ObservedPartiesHud"};
    return names;
}

// The rectangle child i of the list takes in "GmView": {x, y top-down,
// width, height}.
inline void GmViewFormRect(uint32_t i, uint32_t rect[4]) {
    rect[0] = 10 + 20 * i;
    rect[1] = 5 + 10 * i;
    rect[2] = 100;
    rect[3] = 40;
}

inline std::string GmViewFormsText(uint32_t width, uint32_t height) {
    const std::string size =
        "DefSize=" + std::to_string(width) + "," + std::to_string(height) + "\n";
    std::string text = "[GmView]\n" + size;
    const std::vector<std::u16string>& names = GmViewFormNames();
    for (uint32_t i = 0; i < names.size(); ++i) {
        uint32_t rect[4];
        GmViewFormRect(i, rect);
        std::string name;
        for (char16_t c : names[i])
            name += char(c);
        text += name + "=" + std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                std::to_string(rect[2]) + "," + std::to_string(rect[3]) + ",LT\n";
    }
    for (const char* form :
         {"GmView-Dialog", "GmView-Popup", "GmView-Party", "GmView-Trade", "GmView-Trade-Prompt",
          "GmView-Vendor", "GmView-Vendor-Big", "GmView-FullScreen", "GmView-Windowed"})
        text += std::string("[") + form + "]\n" + size;
    return text;
}
