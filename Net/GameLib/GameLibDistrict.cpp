// District rules: which territories share districts, and the languages a
// region offers. See Net/GameLib/GameLib.h.
#include "Net/GameLib/GameLib.h"

namespace {

// Territories 0..4 share group 0; 5 and 6 are groups of their own.
constexpr int TERRITORY_GROUP[DISTRICT_TERRITORIES] = {0, 0, 0, 0, 0, 6, 7};

// English, French, German, Italian, Spanish, Polish, Russian.
constexpr unsigned MULTILINGUAL_LANGUAGES[] = {0, 2, 3, 4, 5, 9, 10};
constexpr unsigned DEFAULT_LANGUAGES[] = {0};

}  // namespace

bool DistrictTerritoryIsCompatible(int territory, int other) {
    if (territory < 0 || territory >= int(DISTRICT_TERRITORIES))
        return false;
    if (other == DISTRICT_TERRITORY_ANY)
        return territory != 5 && territory != 6;
    if (other < 0 || other >= int(DISTRICT_TERRITORIES))
        return false;
    return TERRITORY_GROUP[territory] == TERRITORY_GROUP[other];
}

unsigned DistrictGetLanguage(unsigned region, unsigned language) {
    if (region != DISTRICT_MULTILINGUAL_REGION)
        return 0;
    for (unsigned offered : MULTILINGUAL_LANGUAGES) {
        if (offered == language)
            return language;
    }
    return 0;
}

const unsigned* DistrictGetLanguages(unsigned region, unsigned* count) {
    if (region == DISTRICT_MULTILINGUAL_REGION) {
        if (count)
            *count = sizeof(MULTILINGUAL_LANGUAGES) / sizeof(MULTILINGUAL_LANGUAGES[0]);
        return MULTILINGUAL_LANGUAGES;
    }
    if (count)
        *count = 1;
    return DEFAULT_LANGUAGES;
}
