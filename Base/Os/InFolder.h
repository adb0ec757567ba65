// The installation folder chooser's logic: the default folder, the test that
// a chosen folder can be made, written to and holds enough free space, and
// the folder tree the chooser's window shows (the window itself:
// Base/Os/InFolderDlg.h).
//
// Invariants:
// - The write probe never touches an existing file: it opens an unnamed
//   temporary file (O_TMPFILE), or where the file system has none, a fresh
//   name created with O_EXCL and removed again.
// - A check removes again exactly the folders it made for the test, and
//   only while they are empty; folders that existed stay as they were.
// - The tree lists folders only: no hidden folders (a name beginning with
//   '.'), no network, optical, removable-media or system pseudo file
//   systems.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"

#include <cstdint>

// Free space an installation needs, in megabytes of 1,000,000 bytes.
constexpr uint32_t INFOLDER_REQUIRED_MB = 3600;

// Writes the default installation folder into folder.
void InFolderGetDefault(unsigned chars, char16_t* folder);
// True when folder can be used (folder replaced by its absolute form); false
// after telling the player why (the installer's message box).
bool InFolderCheck(unsigned chars, char16_t* folder);
// Lets the player pick a folder in the chooser's window, starting at
// folder. True with folder replaced by the checked absolute form; false
// (folder unchanged) when the player cancelled or no window can be shown.
bool InFolderChoose(unsigned chars, char16_t* folder);
// Makes sure folder exists and can be written; created receives its absolute
// form (empty on failure before that), levels the folders made for it.
// Returns 0 or the error code.
uint32_t InFolderTryCreate(unsigned chars, char16_t* folder, char16_t* created,
                           TArray<unsigned>* levels);

// The folder tree. A node is one folder; children are read when the node is
// first expanded, sorted by name without case.
struct InFolderNode {
    char16_t path[MAX_PATH];  // absolute
    char16_t name[MAX_PATH];  // shown text
    InFolderNode* parent;
    TArray<InFolderNode*> children;
    bool expanded;     // children read
    bool hasChildren;  // false once expanding found none
    bool open;         // the window shows the children
};
struct InFolderTree;

// A tree whose top node is the given folder (a system path's program form).
InFolderTree* InFolderTreeCreate(const char16_t* top);
void InFolderTreeFree(InFolderTree* tree);
InFolderNode* InFolderTreeTop(InFolderTree* tree);
void InFolderTreeExpand(InFolderTree* tree, InFolderNode* node);
// What selecting a node proposes: its folder joined with the product name.
void InFolderTreePropose(const InFolderNode* node, unsigned chars, char16_t* folder);

// Test seams: the free bytes of the volume holding a folder (null: the
// system's answer), and the file-system check of the tree (null: statfs).
using InFolderFreeSpaceProc = uint64_t (*)(const char16_t* folder);
void InFolderSetFreeSpaceProc(InFolderFreeSpaceProc proc);
using InFolderListedProc = bool (*)(const char* nativePath);
void InFolderSetListedProc(InFolderListedProc proc);
// Test seams of the chooser's window: the top folder of its tree (null: the
// root folder), and a procedure called with the window's handle once it is
// shown (to script input).
void InFolderSetTreeTop(const char16_t* top);
using InFolderShownProc = void (*)(uintptr_t window);
void InFolderSetShownProc(InFolderShownProc proc);
