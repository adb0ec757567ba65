#include "Vh/Const/ConstAccount.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"

struct ConstPromotion {
    uint32_t nameTextId;
    uint32_t quantity;
    uint32_t itemTextId;
};

#include "Vh/Const/Gen/ConstAccountData.inc"

static_assert(arrsize(s_accountFeature) == ACCOUNT_FEATURES &&
                  arrsize(s_promotion) == ACCOUNT_PROMOTIONS &&
                  arrsize(s_countryName) == CONST_COUNTRIES && arrsize(s_credits) == CONST_CREDITS,
              "account table counts");

static constexpr char s_countryCode[CONST_COUNTRIES][3] = {
    "AF", "AL", "DZ", "AD", "AR", "AU", "AT", "BY", "BE", "BA", "BR", "BG", "CA", "CL", "CN", "CO",
    "CR", "HR", "CY", "CZ", "DK", "EC", "EG", "SV", "EE", "FO", "FI", "FR", "DE", "GI", "GR", "GL",
    "HK", "HU", "IS", "IN", "ID", "IE", "IL", "IT", "JP", "JO", "KP", "KR", "LV", "LB", "LI", "LT",
    "LU", "MK", "MY", "MT", "MX", "MD", "MC", "MA", "NL", "NZ", "NO", "PK", "PE", "PH", "PL", "PT",
    "PR", "RO", "RU", "SM", "SA", "RS", "SG", "SK", "SI", "ZA", "ES", "SE", "CH", "TW", "TH", "TR",
    "UM", "UA", "AE", "GB", "US", "VA", "VE", "ME", "AO", "AG", "AM", "AW", "AZ", "BS", "BH", "BD",
    "BB", "BZ", "BJ", "BM", "BO", "BW", "BN", "BF", "BI", "KH", "CM", "CV", "KY", "TD", "CG", "CU",
    "DJ", "DM", "DO", "ET", "FK", "FJ", "GF", "PF", "GA", "GM", "GH", "GD", "GP", "GT", "GN", "GY",
    "HT", "AN", "HN", "IR", "IQ", "CI", "JM", "KZ", "KE", "KW", "KG", "LA", "LS", "LY", "MO", "MG",
    "MW", "MV", "MQ", "MR", "MU", "YT", "MN", "MZ", "MM", "NA", "NP", "AN", "NC", "NI", "NE", "NG",
    "OM", "PA", "PG", "PY", "QA", "RW", "LC", "SV", "SN", "SC", "SK", "SO", "LK", "KN", "LC", "VC",
    "SD", "SR", "PF", "TJ", "TZ", "AU", "TG", "TO", "TT", "TN", "TM", "TV", "UG", "UY", "UZ", "VU",
    "VN", "YE", "ZM", "ZW",
};

static constexpr char s_stateCode[CONST_STATES][3] = {
    "AL", "AK", "AS", "AZ", "AR", "CA", "CZ", "CO", "CT", "DE", "DC", "FL", "GA", "GU", "HI", "ID",
    "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MP", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE",
    "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "PR", "RI", "SC", "SD", "TN",
    "TX", "UT", "VT", "VI", "VA", "WA", "WV", "WI", "WY", "AE", "AA", "AP", "Ot",
};
static constexpr uint32_t STATE_FIRST_TEXT_ID = 40400;

static constexpr ConstPromotion s_noPromotion = {TEXTSTRS, 0, TEXTSTRS};
static constexpr uint32_t s_accountNoText = TEXTSTRS;

uint32_t ConstAccountGetFeatureTextId(uint32_t accountFeature) {
    return *ConstCheckedRow(s_accountFeature, accountFeature, &s_accountNoText, "account feature");
}

static const ConstPromotion& Promotion(uint32_t promotion) {
    return *ConstCheckedRow(s_promotion, promotion, &s_noPromotion, "promotion");
}

uint32_t ConstAccountGetPromotionQuantity(uint32_t promotion) {
    return Promotion(promotion).quantity;
}

uint32_t ConstAccountGetPromotionNameTextId(uint32_t promotion, uint32_t variant) {
    const uint32_t textId = Promotion(promotion).nameTextId;
    return variant == 79 ? 82764 : textId;
}

uint32_t ConstAccountGetPromotionItemTextId(uint32_t promotion, uint32_t variant) {
    const uint32_t textId = Promotion(promotion).itemTextId;
    switch (variant) {
        case 79:
            return 82766;
        case 81:
            return 88083;
        case 82:
            return 88082;
        default:
            return textId;
    }
}

uint32_t ConstAccountGetPromotionTitleTextId(uint32_t variant) {
    if (variant == 78)
        return 82404;
    return variant >= 79 && variant <= 97 ? 82405 : 81955;
}

uint32_t ConstAccountGetPromotionBodyTextId(uint32_t variant) {
    return variant == 78 ? 82799 : 81953;
}

uint32_t ConstAccountGetPromotionInfoTextId(uint32_t variant) {
    return variant == 78 ? 82800 : 81954;
}

uint32_t ConstAccountGetPromotionValue(uint32_t variant) {
    static constexpr uint32_t s_values[] = {345011, 344388, 359267, 359265};
    return variant >= 79 && variant <= 82 ? s_values[variant - 79] : 0;
}

const ConstCredit* ConstCreditsGetNext(uint32_t category, uint32_t* cursor) {
    ASSERT_TEXT(cursor, "cursor");
    return ConstNextWithKey(
        s_credits, CONST_CREDITS, [](const ConstCredit& row) { return row.category; }, category,
        cursor);
}

const char* ConstCountryGetCode(uint32_t index) {
    return index < CONST_COUNTRIES ? s_countryCode[index] : nullptr;
}

const char16_t* ConstCountryGetNameTextId(uint32_t index) {
    return index < CONST_COUNTRIES ? TextEncodeId(s_countryName[index]) : nullptr;
}

const char* ConstStateGetCode(uint32_t index) {
    return index < CONST_STATES ? s_stateCode[index] : nullptr;
}

const char16_t* ConstStateGetNameTextId(uint32_t index) {
    return index < CONST_STATES ? TextEncodeId(STATE_FIRST_TEXT_ID + index) : nullptr;
}
