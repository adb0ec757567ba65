// The build template store: the template files below the user-data folder
// ("Templates/Skills", "Templates/Equipment"), one template code per ".txt"
// file, with a small id for every folder and template, data loaded on
// demand, and saving, renaming and deleting.
//
// Names typed by the user never leave the type's folder: every name passes
// the sanitiser (which drops '.', '/', ':' and the other characters a file
// name may not hold), is split on '\', loses its empty parts, and is joined
// again below the type folder; no part may be a symbolic link, and a path
// that does not fit is refused rather than cut. Files are read only when
// they are regular files of at most ACCOUNT_TEMPLATE_FILE_BYTES.
//
// Names compare without regard to ASCII case. Two files whose names differ
// only in case are one template: the scan takes the files in code-unit
// order, so the name with upper-case letters where the other has lower-case
// ones wins ("Foo.txt" before "foo.txt"), and the other file is left alone.
#include "Vh/Account/AccountCli.h"
#include "Vh/Account/AcctCliInt.h"

#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BitIo.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Const/ConstSkill.h"

#include <algorithm>

using namespace AccountClient;

namespace {

constexpr const char16_t* s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates\\Skills",
                                                                 u"Templates\\Equipment"};
constexpr const char16_t* TEMPLATE_EXTENSION = u".txt";
constexpr unsigned TEMPLATE_EXTENSION_CHARS = 4;

TemplateStore& Store() {
    return Context()->templates;
}

void CheckType(uint32_t type) {
    ASSERT_TEXT(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
}

TemplateRecord* RecordOf(uint32_t templateId) {
    TemplateRecord* record = Store().m_templateIdManager.TryGet(templateId);
    ASSERT_TEXT(templateId && record, "m_templateIdManager.Validate(templateId)");
    return record;
}

TemplateDir* DirOf(uint32_t dirId) {
    TemplateDir* dir = Store().m_templateDirIdManager.TryGet(dirId);
    ASSERT_TEXT(dirId && dir, "m_templateDirIdManager.Validate(dirId)");
    return dir;
}

// A sanitised name with its empty and blank parts dropped: parts joined by single
// backslashes. Empty when nothing is left.
void NormalName(const char16_t* name, char16_t* dest, unsigned destChars) {
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS + 1];
    AccountCliTemplateSanitize(name, clean, ACCOUNT_TEMPLATE_NAME_CHARS + 1);
    unsigned out = 0;
    for (const char16_t* p = clean; *p;) {
        const char16_t* end = p;
        bool blank = true;
        for (; *end && *end != u'\\'; ++end)
            blank = blank && *end <= u' ';
        if (!blank) {
            if (out && out + 1 < destChars)
                dest[out++] = u'\\';
            for (; p < end; ++p)
                if (out + 1 < destChars)
                    dest[out++] = *p;
        }
        p = *end ? end + 1 : end;
    }
    dest[out] = 0;
}

// folder + "/" + the name's parts joined with "/" + extension; false when the
// whole does not fit (a cut path would name another file).
bool BuildPath(char16_t* dest, const char16_t* folder, const char16_t* name,
               const char16_t* extension) {
    const unsigned folderChars = StrLen(folder);
    const unsigned need = folderChars + 1 + StrLen(name) + StrLen(extension) + 1;
    if (need > MAX_PATH)
        return false;
    unsigned out = 0;
    for (unsigned i = 0; i < folderChars; ++i)
        dest[out++] = folder[i];
    dest[out++] = u'/';
    for (const char16_t* p = name; *p; ++p)
        dest[out++] = *p == u'\\' ? u'/' : *p;
    for (const char16_t* p = extension; *p; ++p)
        dest[out++] = *p;
    dest[out] = 0;
    return true;
}

// The type folder's full path; false when the user-data folder is too long.
bool TypeFolder(uint32_t type, char16_t* dest) {
    char16_t base[MAX_PATH];
    OsGetUserDataDir(base, MAX_PATH);
    return BuildPath(dest, base, s_directory[type], u"");
}

// Every existing part of the path below the type folder is a real folder
// (the last one, when it exists, a regular file): no symbolic link may lead
// a name out of the type folder.
bool StaysInside(const char16_t* folder, const char16_t* path) {
    // Failures name their cause for the caller's log line.
    OsSetLastError(OS_ERROR_ACCESS_DENIED);
    const unsigned folderChars = StrLen(folder);
    if (StrCmp(path, folder, folderChars) || path[folderChars] != u'/')
        return false;
    char16_t prefix[MAX_PATH];
    StrCopy(prefix, path, MAX_PATH);
    for (unsigned i = folderChars + 1;; ++i) {
        if (prefix[i] && prefix[i] != u'/')
            continue;
        const bool last = !prefix[i];
        prefix[i] = 0;
        uint32_t attributes = OsGetFileAttributes(prefix);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return true;  // the rest does not exist yet
        if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM))
            return false;
        if (last)
            return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        prefix[i] = u'/';
    }
}

// The file of a template name of the type; false when it cannot be made.
bool TemplatePath(uint32_t type, const char16_t* name, char16_t* dest) {
    char16_t folder[MAX_PATH];
    return TypeFolder(type, folder) && BuildPath(dest, folder, name, TEMPLATE_EXTENSION) &&
           StaysInside(folder, dest);
}

// The file of a template: the one the scan found, or its name's own.
bool RecordPath(const TemplateRecord& record, char16_t* dest) {
    if (!record.file)
        return TemplatePath(record.type, record.GetString(), dest);
    char16_t folder[MAX_PATH];
    return TypeFolder(record.type, folder) && BuildPath(dest, folder, record.file, u"") &&
           StaysInside(folder, dest);
}

TemplateRecord* FindRecord(uint32_t type, const char16_t* name) {
    return Store().types[type].records.Find(name);
}

TemplateRecord* CreateRecord(uint32_t type, const char16_t* name) {
    auto* record = new TemplateRecord;
    record->SetString(name);
    record->store = ACCOUNT_TEMPLATE_STORE_LOCAL;
    record->type = type;
    memset(&record->data, 0, sizeof record->data);
    record->id = Store().m_templateIdManager.Alloc(record);
    Store().types[type].records.Add(record);
    return record;
}

void DestroyRecord(TemplateStore& store, TemplateRecord* record) {
    store.m_templateIdManager.Free(record->id);
    delete record;  // unlinks it from its table
}

void EnsureDir(uint32_t type, const char16_t* name) {
    if (!*name || Store().types[type].dirs.Find(name))
        return;
    auto* dir = new TemplateDir;
    dir->SetString(name);
    dir->type = type;
    dir->id = Store().m_templateDirIdManager.Alloc(dir);
    Store().types[type].dirs.Add(dir);
}

// The folder records of every folder a template name lies in.
void EnsureParentDirs(uint32_t type, const char16_t* name) {
    char16_t prefix[ACCOUNT_TEMPLATE_NAME_CHARS + 1];
    StrCopy(prefix, name, ACCOUNT_TEMPLATE_NAME_CHARS + 1);
    for (unsigned i = 0; prefix[i]; ++i) {
        if (prefix[i] != u'\\')
            continue;
        prefix[i] = 0;
        EnsureDir(type, prefix);
        prefix[i] = u'\\';
    }
}

// The path of a scan result relative to the type folder, '\' separated;
// false when the result is not below it or is a link or not a plain entry.
bool Relative(const char16_t* folder, const PathFindResult& result, char16_t* dest) {
    uint32_t attributes = OsGetFileAttributes(result.path);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM)))
        return false;
    const unsigned folderChars = StrLen(folder);
    if (StrLen(result.path) <= folderChars + 1)
        return false;
    for (unsigned i = 0; i < folderChars; ++i)
        if (result.path[i] != folder[i] && !(PathIsSlash(result.path[i]) && PathIsSlash(folder[i])))
            return false;
    if (!PathIsSlash(result.path[folderChars]))
        return false;
    unsigned out = 0;
    for (const char16_t* p = result.path + folderChars + 1; *p; ++p)
        dest[out++] = PathIsSlash(*p) ? u'\\' : *p;
    dest[out] = 0;
    return true;
}

void SortResults(TArray<PathFindResult>* results) {
    std::sort(results->begin(), results->end(),
              [](const PathFindResult& a, const PathFindResult& b) {
                  return StrCmp(a.path, b.path) < 0;
              });
}

void Scan(uint32_t type) {
    char16_t folder[MAX_PATH];
    char16_t pattern[MAX_PATH];
    if (!TypeFolder(type, folder))
        return;
    char16_t relative[MAX_PATH];
    char16_t name[ACCOUNT_TEMPLATE_NAME_CHARS + 1];

    TArray<PathFindResult> dirs;
    if (BuildPath(pattern, folder, u"*", u""))
        PathFindFiles(&dirs, pattern, PATH_FIND_FOLDERS | PATH_FIND_RECURSE);
    SortResults(&dirs);
    for (const PathFindResult& result : dirs) {
        if (!Relative(folder, result, relative))
            continue;
        // The arguments are in order; their names only look alike.
        // NOLINTNEXTLINE(readability-suspicious-call-argument)
        NormalName(relative, name, ACCOUNT_TEMPLATE_NAME_CHARS + 1);
        EnsureDir(type, name);
    }

    TArray<PathFindResult> files;
    if (BuildPath(pattern, folder, u"*", TEMPLATE_EXTENSION))
        PathFindFiles(&files, pattern, PATH_FIND_FILES | PATH_FIND_RECURSE);
    SortResults(&files);
    for (const PathFindResult& result : files) {
        if (!Relative(folder, result, relative))
            continue;
        unsigned chars = StrLen(relative);
        if (chars < TEMPLATE_EXTENSION_CHARS)
            continue;
        char16_t* file = StrDup(relative);
        relative[chars - TEMPLATE_EXTENSION_CHARS] = 0;
        // The arguments are in order; their names only look alike.
        // NOLINTNEXTLINE(readability-suspicious-call-argument)
        NormalName(relative, name, ACCOUNT_TEMPLATE_NAME_CHARS + 1);
        if (!*name || FindRecord(type, name)) {
            MemFree(file);
            continue;
        }
        CreateRecord(type, name)->file = file;
    }
}

// Reads a template file into bits; false when it cannot be read.
bool ReadCode(const TemplateRecord& record, TArray<uint8_t>* bits) {
    char16_t path[MAX_PATH];
    if (!RecordPath(record, path))
        return false;
    TArray<uint8_t> bytes;
    if (!OsFileReadSmall(path, &bytes, ACCOUNT_TEMPLATE_FILE_BYTES)) {
        LogMsg(LOG_ERROR, u"Template file %s not read (%#x)", path, OsGetLastError());
        return false;
    }
    // ASCII text, after the byte-order mark an editor may have added; any
    // other byte ends the code.
    unsigned start = 0;
    if (bytes.Count() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        start = 3;
    TArray<char16_t> text;
    text.SetCount(bytes.Count() - start + 1);
    for (unsigned i = start; i < bytes.Count(); ++i)
        text[i - start] = bytes[i] ? char16_t(bytes[i]) : u' ';
    text[bytes.Count() - start] = 0;
    AccountTemplateCodeToBits(bits, text.Ptr());
    return true;
}

bool Get(uint32_t templateId, uint32_t type, void* data, size_t bytes, uint32_t* error) {
    ASSERT_TEXT(data, "data");
    ASSERT_TEXT(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    memset(data, 0, bytes);
    TemplateRecord* record = RecordOf(templateId);
    ASSERT_TEXT(record->type == type, "record->type == type");
    if (!record->IsLoaded()) {
        TArray<uint8_t> bits;
        if (!ReadCode(*record, &bits)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return false;
        }
        CBitReader reader;
        reader.SetSourceArray(bits);
        bool ok = type == ACCOUNT_TEMPLATE_TYPE_SKILL
                      ? AccountTemplateReadSkill(&record->data.skill, &reader)
                      : AccountTemplateReadEquip(&record->data.equip, &reader);
        if (!ok) {
            memset(&record->data, 0, sizeof record->data);
            *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
            return false;
        }
        if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
            for (uint32_t& skill : record->data.skill.skill)
                if (skill && ConstSkillGetData(skill)->templateByte != 1)
                    skill = 0;
    }
    memcpy(data, &record->data, bytes);
    return true;
}

// Writes the code of data under name (normalised, not empty) and updates or
// creates the record. Without overwrite an existing file fails.
bool Save(uint32_t type, const char16_t* name, const void* data, bool overwrite, uint32_t* error) {
    TArray<char16_t> code;
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountTemplateEncodeSkill(*static_cast<const AccountTemplateDataSkill*>(data), &code);
    else
        AccountTemplateEncodeEquip(*static_cast<const AccountTemplateDataEquip*>(data), &code);

    // An existing template keeps its file, whatever the case of the new name.
    TemplateRecord* record = FindRecord(type, name);
    char16_t folder[MAX_PATH];
    char16_t path[MAX_PATH];
    bool ok = TypeFolder(type, folder) &&
              (record ? RecordPath(*record, path) : TemplatePath(type, name, path)) &&
              PathCreateDirectory(path, PATH_CREATE_ALL_LEVELS | PATH_CREATE_FILE_PATH) ==
                  PATH_CREATE_OK &&
              StaysInside(folder, path);
    if (ok && !overwrite && OsGetFileAttributes(path) != INVALID_FILE_ATTRIBUTES)
        ok = false;
    if (ok) {
        // The code text is ASCII.
        const unsigned chars = code.Count() - 1;
        TArray<uint8_t> bytes;
        bytes.SetCount(chars);
        for (unsigned i = 0; i < chars; ++i)
            bytes[i] = uint8_t(code[i]);
        ok = OsFileWriteAtomic(path, bytes.Ptr(), bytes.Count());
    }
    if (!ok) {
        LogMsg(LOG_ERROR, u"Template %s not saved (%#x)", name, OsGetLastError());
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }

    const size_t bytes = type == ACCOUNT_TEMPLATE_TYPE_SKILL ? sizeof(AccountTemplateDataSkill)
                                                             : sizeof(AccountTemplateDataEquip);
    if (record) {
        memset(&record->data, 0, sizeof record->data);
        memcpy(&record->data, data, bytes);
        FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED, record->id, 0);
        return true;
    }
    EnsureParentDirs(type, name);
    record = CreateRecord(type, name);
    memcpy(&record->data, data, bytes);
    FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_ADDED, record->id, 0);
    return true;
}

bool SaveNamed(uint32_t store, uint32_t type, const char16_t* name, const void* data,
               uint32_t* error) {
    ASSERT_TEXT(store < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
    ASSERT_TEXT(name, "name");
    ASSERT_TEXT(data, "data");
    ASSERT_TEXT(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS + 1];
    NormalName(name, clean, ACCOUNT_TEMPLATE_NAME_CHARS + 1);
    if (!*clean) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    return Save(type, clean, data, true, error);
}

// Deletes the record's file; the record goes only when the file did.
bool Delete(TemplateRecord* record, uint32_t* error) {
    ASSERT_TEXT(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store,
                "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    char16_t path[MAX_PATH];
    if (!RecordPath(*record, path) || !OsDeleteFile(path)) {
        LogMsg(LOG_ERROR, u"Template %s not deleted (%#x)", record->GetString(), OsGetLastError());
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    const uint32_t templateId = record->id;
    DestroyRecord(Store(), record);
    FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_REMOVED, templateId, 0);
    return true;
}

// The filter occurs in the name with no backslash after its first
// occurrence; an empty filter matches names without a backslash.
bool FilterMatches(const char16_t* name, const char16_t* filterPath) {
    const char16_t* found = *filterPath ? StrStr(name, filterPath) : name;
    if (!found)
        return false;
    return !StrChr(found + StrLen(filterPath), u'\\');
}

void UnloadType(TemplateStore& store, uint32_t type) {
    TemplateType& tables = store.types[type];
    while (TemplateRecord* record = tables.records.Head()) {
        const uint32_t templateId = record->id;
        DestroyRecord(store, record);
        FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_REMOVED, templateId, 0);
    }
    while (TemplateDir* dir = tables.dirs.Head()) {
        store.m_templateDirIdManager.Free(dir->id);
        delete dir;
    }
    store.m_state[type] = TEMPLATE_STATE_NONE;
}

}  // namespace

// The store of a context being destroyed, which need not be the current one.
void AccountClient::TemplateStoreClear(TemplateStore* store) {
    for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
        UnloadType(*store, type);
}

// ---------------------------------------------------------------------------
// Names

void AccountCliTemplateSanitize(const char16_t* name, char16_t* dest, unsigned destChars) {
    ASSERT_TEXT(name, "name");
    ASSERT_TEXT(dest && destChars, "destChars");
    const char16_t* p = name;
    while (*p && *p <= u' ')
        ++p;
    while (*p == u'.')
        ++p;
    unsigned out = 0;
    for (; *p && out < ACCOUNT_TEMPLATE_NAME_CHARS && out + 1 < destChars; ++p) {
        const char16_t ch = *p;
        if (ch < u' ' || StrChr(u".*:/<>|\"?", ch))
            continue;
        dest[out++] = ch;
    }
    while (out && dest[out - 1] <= u' ')
        --out;
    dest[out] = 0;
}

// ---------------------------------------------------------------------------
// Loading

void AccountCliTemplateLoad(uint32_t type) {
    CheckType(type);
    TemplateStore& store = Store();
    if (store.m_state[type] != TEMPLATE_STATE_NONE)
        return;
    store.m_state[type] = TEMPLATE_STATE_LOADING;
    Scan(type);
    store.m_state[type] = TEMPLATE_STATE_READY;
    FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_LOADED, type, 0);
}

bool AccountCliTemplateIsReady(uint32_t type) {
    ASSERT_TEXT(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
    return Store().m_state[type] == TEMPLATE_STATE_READY;
}

void AccountCliTemplateUnload(uint32_t type) {
    CheckType(type);
    UnloadType(Store(), type);
}

// ---------------------------------------------------------------------------
// Templates

bool AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data,
                                uint32_t* error) {
    return Get(templateId, ACCOUNT_TEMPLATE_TYPE_SKILL, data, sizeof *data, error);
}

bool AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data,
                                uint32_t* error) {
    return Get(templateId, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, sizeof *data, error);
}

bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error) {
    return SaveNamed(store, ACCOUNT_TEMPLATE_TYPE_SKILL, name, &data, error);
}

bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error) {
    return SaveNamed(store, ACCOUNT_TEMPLATE_TYPE_EQUIP, name, &data, error);
}

bool AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error) {
    ASSERT_TEXT(newName, "newName");
    ASSERT_TEXT(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    TemplateRecord* record = RecordOf(templateId);
    char16_t clean[ACCOUNT_TEMPLATE_NAME_CHARS + 1];
    NormalName(newName, clean, ACCOUNT_TEMPLATE_NAME_CHARS + 1);
    if (!*clean) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    TemplateRecord* existing = FindRecord(record->type, clean);
    if (existing && existing != record) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    if (existing == record) {
        // Only the case changes: the file moves to the new spelling (never
        // over another file) and the record takes the new name.
        if (!StrCmp(record->GetString(), clean))
            return true;
        char16_t oldPath[MAX_PATH];
        char16_t newPath[MAX_PATH];
        if (!RecordPath(*record, oldPath) || !TemplatePath(record->type, clean, newPath) ||
            !OsMoveFile(oldPath, newPath)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return false;
        }
        MemFree(record->file);
        record->file = nullptr;
        TemplateType& tables = Store().types[record->type];
        tables.records.Unlink(record);
        record->SetString(clean);
        tables.records.Add(record);
        FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_TEMPLATE_CHANGED, record->id, 0);
        return true;
    }
    if (!Save(record->type, clean, &record->data, false, error))
        return false;
    return Delete(RecordOf(templateId), error);
}

bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error) {
    ASSERT_TEXT(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    return Delete(RecordOf(templateId), error);
}

// ---------------------------------------------------------------------------
// Iteration and queries

bool AccountCliTemplateNextDir(uint32_t type, const char16_t* filterPath, uint32_t* dirId) {
    CheckType(type);
    ASSERT_TEXT(filterPath, "filterPath");
    ASSERT_TEXT(dirId, "dirId");
    const TIdMgr<TemplateDir>& ids = Store().m_templateDirIdManager;
    ASSERT_TEXT(!*dirId || ids.TryGet(*dirId),
                "!*dirId || m_templateDirIdManager.Validate(*dirId)");
    for (uint32_t id = *dirId + 1; id < ids.Count(); ++id) {
        const TemplateDir* dir = ids.TryGet(id);
        if (dir && dir->type == type && FilterMatches(dir->GetString(), filterPath)) {
            *dirId = id;
            return true;
        }
    }
    *dirId = 0;
    return false;
}

bool AccountCliTemplateNextInDir(uint32_t type, const char16_t* filterPath, uint32_t* templateId) {
    CheckType(type);
    ASSERT_TEXT(filterPath, "filterPath");
    ASSERT_TEXT(templateId, "templateId");
    const TIdMgr<TemplateRecord>& ids = Store().m_templateIdManager;
    ASSERT_TEXT(!*templateId || ids.TryGet(*templateId),
                "!*templateId || m_templateIdManager.Validate(*templateId)");
    for (uint32_t id = *templateId + 1; id < ids.Count(); ++id) {
        const TemplateRecord* record = ids.TryGet(id);
        if (record && record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL &&
            FilterMatches(record->GetString(), filterPath)) {
            *templateId = id;
            return true;
        }
    }
    *templateId = 0;
    return false;
}

bool AccountCliTemplateIsValid(uint32_t templateId) {
    return templateId && Store().m_templateIdManager.TryGet(templateId);
}

bool AccountCliTemplateDirIsValid(uint32_t dirId) {
    return dirId && Store().m_templateDirIdManager.TryGet(dirId);
}

const char16_t* AccountCliTemplateGetDirName(uint32_t dirId) {
    return DirOf(dirId)->GetString();
}

const char16_t* AccountCliTemplateGetName(uint32_t templateId) {
    const char16_t* name = RecordOf(templateId)->GetString();
    const char16_t* last = name;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'\\')
            last = p + 1;
    return last;
}

const char16_t* AccountCliTemplateGetFullName(uint32_t templateId) {
    return RecordOf(templateId)->GetString();
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) {
    return RecordOf(templateId)->store;
}

uint32_t AccountCliTemplateGetType(uint32_t templateId) {
    return RecordOf(templateId)->type;
}

void AccountCliTemplateGetFolder(uint32_t type, char16_t* path, unsigned chars) {
    CheckType(type);
    ASSERT_TEXT(path && chars, "destChars");
    char16_t folder[MAX_PATH];
    if (TypeFolder(type, folder))
        StrCopy(path, folder, chars);
    else
        path[0] = 0;
}

uint32_t AccountCliTemplateClassifyCode(const char16_t* templateCode) {
    ASSERT_TEXT(templateCode, "templateCode");
    TArray<uint8_t> bits;
    AccountTemplateCodeToBits(&bits, templateCode);
    CBitReader reader;
    reader.SetSourceArray(bits);
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    return AccountTemplateReadAny(&reader, &skill, &equip);
}
