// Test helper: what the run's walk through character creation needs in its
// data archive, written by our own code. The creation steps build models of
// every race, both sexes and every profession (the profession and sex
// steps' dolls, the appearance step's cells, the creation model), so the
// composite data names, for each such combination, a pre-game skeleton
// (the world's skeleton kind stays absent, as the world's checks expect),
// a face and
// a hair of either sex and the four body parts; each record's file is the
// selection previews' file of profession 1 + (profession + 2) % 3, in both
// the male and the female slot. And the forms of the creation's states:
// Next above the Cancel place at the bottom right, Prev at the bottom left
// (Next of the first state stands in the run's own forms).
#pragma once

#include "Vh/Composite/Data/CpsData.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MAIN_RUN_CREATION_RACES = 3;

// Adds the creation's combinations to the previews' composite data writer
// (previewFiles: the previews' first file id).
inline void MainRunPutCreationParts(CCpsDataWriter& w, uint32_t previewFiles) {
    // Part i of the previews: its composite types (male, female) in order
    // face, hair, then the body parts top to bottom (MainRunPutPreviews).
    constexpr uint32_t kMale[6] = {13, 11, 3, 4, 5, 6};
    constexpr uint32_t kFemale[6] = {12, 10, 3, 4, 5, 6};
    for (uint32_t race = 0; race < MAIN_RUN_CREATION_RACES; ++race)
        for (uint32_t profession = 1; profession < COMPOSITE_PROFESSIONS; ++profession) {
            const uint32_t base = previewFiles + 0x100 * (1 + (profession + 2) % 3);
            const uint32_t skeleton = w.Record(CCpsDataWriter::Info(2, profession),
                                               {{0, base}, {COMPOSITE_FILE_FEMALE, base}});
            w.Ids(race, profession, 2, {uint16_t(skeleton)});
            for (uint32_t i = 0; i < 6; ++i) {
                const uint32_t file = base + 1 + i;
                const uint32_t id = w.Record(CCpsDataWriter::Info(kMale[i], profession),
                                             {{0, file}, {COMPOSITE_FILE_FEMALE, file}});
                w.Ids(race, profession, kMale[i], {uint16_t(id)});
                w.Ids(race, profession, kFemale[i], {uint16_t(id)});
            }
        }
}

constexpr char kMainRunCreationForms[] =
    "[CharCreate-StateProfession]\n"
    "DefSize=640,480\n"
    "StateNext=480,400,144,28,RB\n"
    "StatePrev=16,400,144,28,LB\n"
    "[CharCreate-StateSex]\n"
    "DefSize=640,480\n"
    "StateNext=480,400,144,28,RB\n"
    "StatePrev=16,400,144,28,LB\n"
    "[CharCreate-StateAppearance]\n"
    "DefSize=640,480\n"
    "StateNext=480,400,144,28,RB\n"
    "StatePrev=16,400,144,28,LB\n"
    "[CharCreate-StateBody]\n"
    "DefSize=640,480\n"
    "StateNext=480,400,144,28,RB\n"
    "StatePrev=16,400,144,28,LB\n"
    "[CharCreate-StateName]\n"
    "DefSize=640,480\n"
    "StateCreate=480,400,144,28,RB\n"
    "StatePrev=16,400,144,28,LB\n";

// Called once the run's forms file holds every other form.
template <class Archive>
void MainRunCreationForms(Archive* archive, uint32_t formsFile) {
    std::vector<uint8_t> forms = archive->Get(formsFile, 0);
    forms.insert(forms.end(), kMainRunCreationForms,
                 kMainRunCreationForms + sizeof(kMainRunCreationForms) - 1);
    archive->Put(formsFile, 0, forms);
}
