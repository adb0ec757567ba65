// The template browser's rules: see TemplatesList.h.
#include "Vh/Ui/Game/Templates/TemplatesList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

bool TemplatesListSortsAfter(const TemplatesListSortKey& a, const TemplatesListSortKey& b) {
    if (a.isTemplate != b.isTemplate)
        return a.isTemplate;
    if (!a.isTemplate && a.isParent != b.isParent)
        return b.isParent;
    if (a.isTemplate && a.errorDetected != b.errorDetected)
        return a.errorDetected;
    return StrCmpNatural(a.text, b.text) > 0;
}

const char16_t* TemplatesListStoreFilter(const char16_t* folderPath) {
    ASSERT_TEXT(folderPath[0] == u'\\', "a folder path begins with a backslash");
    return folderPath + 1;
}

bool TemplatesListIsDirectlyIn(const char16_t* folderPath, const char16_t* storeName) {
    const char16_t* filter = TemplatesListStoreFilter(folderPath);
    const unsigned length = StrLen(filter);
    // The store's own filter matches the folder anywhere in a name; only a
    // name that begins with it lies in this folder.
    if (StrCmp(storeName, filter, length) != 0)
        return false;
    const char16_t* rest = storeName + length;
    return *rest && !StrChr(rest, u'\\');
}

bool TemplatesListOpenDir(char16_t folderPath[TEMPLATES_LIST_PATH_CHARS], const char16_t* dirName) {
    const unsigned length = StrLen(folderPath);
    ASSERT_TEXT(length >= 1 && folderPath[0] == u'\\' && folderPath[length - 1] == u'\\',
                "a folder path begins and ends with a backslash");
    if (!dirName) {
        if (length == 1)
            return false;
        folderPath[length - 1] = 0;
        StrRChr(folderPath, u'\\')[1] = 0;
        return true;
    }
    const unsigned nameLength = StrLen(dirName);
    if (!nameLength || 1 + nameLength + 1 >= TEMPLATES_LIST_PATH_CHARS) {
        LogMsg(LOG_ERROR, "Templates: a folder name of %u characters is not opened", nameLength);
        return false;
    }
    folderPath[0] = u'\\';
    for (unsigned i = 0; i < nameLength; ++i)
        folderPath[1 + i] = dirName[i];
    folderPath[1 + nameLength] = u'\\';
    folderPath[2 + nameLength] = 0;
    return true;
}
