// libFuzzer target: the web link's reference-site addresses from names and
// ids as the server's data gives them, without frames.
//
// Input: [type u8][id u32 LE][map flag u8][UTF-16LE guild name...]. Checks:
// the page name fits the cap and is terminated; a guild page is "Guild:"
// and the escaped UTF-8 of the name, which holds nothing but letters,
// digits, '_', '+' and '%' escapes (so no outside text can steer the
// address); a built address starts with the wiki entry's address and holds
// no blank or control character; the tooltip's host part is no longer than
// the address.
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Url.h"
#include "Vh/Const/Const.h"
#include "Vh/Ui/Controls/UiCtl.h"

#include <cstring>
#include <string>

namespace {

bool WebLinkFuzzEscapedChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '%';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const uint32_t type = data[0] % (UI_CTL_WEB_LINK_NONE + 1);
    uint32_t id = 0;
    std::memcpy(&id, data + 1, 4);
    const uint32_t mapFlag = data[5] & 1;
    std::u16string name;
    for (size_t i = 6; i + 1 < size; i += 2) {
        const char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (!unit)
            break;
        name.push_back(unit);
    }
    // The ids the web link takes (the others are refused before this).
    switch (type) {
        case UI_CTL_WEB_LINK_URL:
            id = 1 + id % (URL_IDS - 1);
            break;
        case UI_CTL_WEB_LINK_QUEST:
            id %= UI_CTL_WEB_LINK_QUESTS;
            break;
        case UI_CTL_WEB_LINK_MAP:
            id %= MISSIONS;
            break;
        case UI_CTL_WEB_LINK_SKILL:
            id %= SKILLS;
            break;
        case UI_CTL_WEB_LINK_PROFESSION:
            id %= CHAR_PROFESSIONS;
            break;
        default:
            break;
    }
    char page[UI_CTL_WEB_LINK_PAGE_CHARS];
    if (UiCtlWebLinkPageName(type, id, name.c_str(), mapFlag, page, sizeof(page))) {
        const size_t length = std::strlen(page);
        if (length >= UI_CTL_WEB_LINK_PAGE_CHARS)
            FuzzUtil::Fail("page name past its cap");
        if (type == UI_CTL_WEB_LINK_GUILD) {
            if (std::strncmp(page, "Guild:", 6) != 0)
                FuzzUtil::Fail("guild page prefix");
            for (const char* c = page + 6; *c; ++c)
                if (!WebLinkFuzzEscapedChar(*c))
                    FuzzUtil::Fail("unescaped character in a guild page");
        }
    }
    char url[URL_OPEN_CHARS];
    if (UiCtlWebLinkBuildUrl(type, id, name.c_str(), mapFlag, url, sizeof(url))) {
        if (type != UI_CTL_WEB_LINK_URL) {
            char wiki[URL_OPEN_CHARS];
            UrlGetPage(URL_ID_WIKI, "", sizeof(wiki), wiki);
            const char* cut = std::strrchr(wiki, '/');
            if (cut && std::strncmp(url, wiki, size_t(cut - wiki)) != 0)
                FuzzUtil::Fail("address off the wiki");
        }
        for (const char* c = url; *c; ++c)
            if (uint8_t(*c) <= ' ')
                FuzzUtil::Fail("blank or control character in an address");
        char host[URL_OPEN_CHARS];
        UiCtlWebLinkTipHost(url, host);
        if (std::strlen(host) > std::strlen(url))
            FuzzUtil::Fail("host longer than the address");
    }
    FuzzUtil::DrainLog();
    return 0;
}
