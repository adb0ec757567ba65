// The template browser's rules without its frames: the item codes of its
// entries, the order of the entries, and walking the folder path one folder
// at a time.
//
// Invariants:
// - A folder path begins and ends with a backslash ("\" is the root) and is
//   made only from folder names the template store listed: the browser never
//   builds a path from anything the user typed, and a path that would not
//   fit is refused (logged) rather than cut.
// - The store names its folders and templates relative to the kind's folder
//   without a leading backslash ("sub\Build 9").
#pragma once

#include <cstdint>

constexpr unsigned TEMPLATES_LIST_PATH_CHARS = 260;

// Item codes: a folder 2 x id, a template 2 x id + 1, ".." 0.
constexpr uint32_t TemplatesListCode(uint32_t id, bool isTemplate) {
    return 2 * id + (isTemplate ? 1 : 0);
}
constexpr uint32_t TemplatesListCodeId(uint32_t code) {
    return code >> 1;
}
constexpr bool TemplatesListCodeIsTemplate(uint32_t code) {
    return code & 1;
}

// What the order of two entries depends on. text: the entry's GetText.
struct TemplatesListSortKey {
    bool isTemplate;
    bool isParent;       // the ".." entry
    bool errorDetected;  // a template that does not fit the target
    const char16_t* text;
};
// True when a sorts after b: folders first, ".." first among them, fitting
// templates before the others, then the natural order of the texts.
bool TemplatesListSortsAfter(const TemplatesListSortKey& a, const TemplatesListSortKey& b);

// The store's filter for the folder path (the path without its leading
// backslash).
const char16_t* TemplatesListStoreFilter(const char16_t* folderPath);
// True when a store name (of a template or a folder) lies directly in the
// folder: it begins with the folder and has no further backslash.
bool TemplatesListIsDirectlyIn(const char16_t* folderPath, const char16_t* storeName);
// Opens a folder of the store (dirName, its store name) or, with null, the
// parent folder. False, with the path unchanged, at the root for the parent
// and for a folder whose path would not fit (logged).
bool TemplatesListOpenDir(char16_t folderPath[TEMPLATES_LIST_PATH_CHARS], const char16_t* dirName);
