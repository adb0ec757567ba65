// Profile files: the program's ini-style UTF-16 settings files. A profile
// (HProfile) gathers the sections of one or more files, later files adding to
// and overriding earlier ones, plus values set in memory; it answers typed
// reads with defaults, enumerates sections and keys, and saves everything to
// one file.
//
// File text: sections "[name]", key lines "name=value,value,...", comments
// from a ';' that follows whitespace. Names compare ignoring the case of
// 'A'-'Z'. A value in double quotes keeps ',', ';', whitespace and line
// breaks (LF); inside quotes a doubled quote stands for one quote character
// and CR is dropped. ProfileSave quotes exactly the values that need it, so
// every value read back is the value saved, except that CR inside a value is
// not kept (the file format has no way to hold it).
//
// A profile has no lock: one profile is used by one thread at a time.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstddef>
#include <cstdint>

HANDLE_DECLARE(HProfile);
HANDLE_DECLARE(HProfSectionEnum);
HANDLE_DECLARE(HProfKeyEnum);

// Value positions a key may have; positions beyond it are not stored (a file
// that gives more is logged and cut).
constexpr unsigned PROFILE_MAX_VALUES = 65536;

HProfile ProfileCreate();
// Closes the profile's handle; the profile lives on while enumerators of it
// are open.
void ProfileClose(HProfile profile);

// Reads the file at path now; its text is parsed into the profile at the next
// other call on the profile. False (with the OS layer's last error set) when
// the file cannot be read.
bool ProfileAddFile(HProfile profile, const char16_t* path);
// As ProfileAddFile for file contents the caller has read already (a file
// read with its own limits, or one held in memory).
void ProfileAddData(HProfile profile, const void* data, size_t bytes);
// True when a file added so far was not text and was skipped ("Profile:
// Invalid unicode file" was logged).
bool ProfileReadFailed(HProfile profile);

// The value at position, or def when the section, the key or the position is
// missing or the value is empty. The result belongs to the profile and lives
// until the value is set again or the profile is destroyed.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* def, unsigned position = 0);
// The value as a number (base by prefix: 0x hexadecimal, 0 octal, else
// decimal; floats in decimal). No number: def, logged at "Error"; trailing
// text after the number: the number, logged at "Perf".
int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, int32_t def,
                      unsigned position = 0);
uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                            uint32_t def, unsigned position = 0);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def,
                      unsigned position = 0);
// Value positions of the key (0 when absent).
unsigned ProfileGetValueCount(HProfile profile, const char16_t* section, const char16_t* key);
// True when the section holds the key (it may have no values).
bool ProfileHasKey(HProfile profile, const char16_t* section, const char16_t* key);

// Names a profile file can hold: a section name without ']', CR or LF; a key
// name that is not empty, has no CR or LF, does not begin with whitespace,
// '[' or ';', does not end with whitespace, has no '=' after its first
// character and no ';' after whitespace.
bool ProfileIsValidSection(const char16_t* section);
bool ProfileIsValidKey(const char16_t* key);

// Creates the section and key as needed, grows the values to position + 1
// (new positions empty) and stores a copy of value at position. False, with
// an "Error" log line and nothing changed, when a name fails the checks above
// or position is PROFILE_MAX_VALUES or more.
bool ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, unsigned position = 0);
bool ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                        uint32_t value, unsigned position = 0);

// The file text of the whole profile, as ProfileSave writes it: the
// byte-order mark, then each section in order of first appearance as
// "[name]" CR LF, its keys in order of first appearance as "name=v0,v1,..."
// CR LF (an unset position as nothing), and an empty line after each
// section. text receives the characters and a terminator.
void ProfileGetText(HProfile profile, TArray<char16_t>* text);
// Writes that text to path as UTF-16 little-endian, replacing the file in one
// step (a crash leaves the old or the new file, never a part). False (with
// the OS layer's last error set) when it cannot be written.
bool ProfileSave(HProfile profile, const char16_t* path);

// Enumeration in order of first appearance. The names belong to the profile.
HProfSectionEnum ProfileEnumSections(HProfile profile);
const char16_t* ProfileEnumNext(HProfSectionEnum sectionEnum);  // null at the end
// An enumerator of the section's keys (one that gives none when the section is missing).
HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section);
const char16_t* ProfileEnumKeyNext(HProfKeyEnum keyEnum);  // null at the end
void ProfileEnumClose(HProfSectionEnum sectionEnum);
void ProfileEnumClose(HProfKeyEnum keyEnum);
