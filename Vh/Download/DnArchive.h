// The download's data archive: opens Vh.dat beside the executable (retrying
// while another process holds it, showing a window while the archive layer
// repairs it), mounts the optional read-only Vh.snapshot behind it, and keeps
// one reference count so that start-up, the file client and shutdown share
// one opening. It also seeds a fresh installation from installation discs
// described by "..\CDROM.ini".
//
// Invariants:
// - The archive stays open from the first DnArchiveOpen (true) until the
//   last DnArchiveRelease; every DnArchiveOpen, opening or not, takes one
//   reference.
// - The archive file keeps the permissions it was created with; it is never
//   opened to other users.
// - CDROM.ini is outside data: values that cannot describe a disc series
//   (no series size, a disc starting past the series end) are refused with a
//   log line, and seeding fails.
#pragma once

#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdint>

constexpr unsigned DNARCHIVE_OPEN_ATTEMPTS = 10;
constexpr uint32_t DNARCHIVE_RETRY_MS = 500;

// open false only takes the reference. False when the archive cannot be
// opened (the player was told).
bool DnArchiveOpen(bool open);
void DnArchiveRelease();
bool DnArchiveIsOpen();
void DnArchiveSetAutoCommit(bool on);
ExeArchive* DnArchiveGet();
// Whether the data archive has committed what was written to it: 1 yes,
// 0 not yet (a commit was started if none was on its way, or the cause of a
// failure is still being learnt), -1 never (it stopped committing after a
// failed write; why receives one line naming the archive and the cause).
int DnArchiveCheckCommit(char* why, unsigned chars);
// The line naming the archive and the cause of the last failed open ("" when
// none failed).
const char* DnArchiveGetFailure();
// The cause of a FILE_* (or EXE_ERROR_*) code of the archive at path, in words
// ("no space left on the disk", "it is a folder", ...).
const char* DnArchiveDescribeError(const char16_t* path, uint32_t error);
ExeArchive* DnArchiveGetSnapshot();  // null when none is mounted
// Copies the archives of the installation discs into the data archive
// (nothing to do without an installation source). False when the player
// gave up or the discs are unusable.
bool DnArchiveSeed();

// The progress of a seeding copy in percent (0..100): done of total bytes of
// the current disc, whose archive is discBytes of seriesBytes and starts at
// sectionStart.
uint32_t DnArchiveSeedPercent(uint64_t done, uint64_t total, uint64_t sectionStart,
                              uint64_t discBytes, uint64_t seriesBytes);

// The path of the archives without extension: the folder holding them and
// the program abbreviation ("<folder>/Vh"); ".dat" and ".snapshot" follow.
void DnArchiveGetBase(char16_t* base, unsigned chars);

// Test seams. The folder holding the archives (null: the executable's), the
// wait between open attempts (null: the I/O sleep), the installation source
// (null: the installation's "CD" path), and the disc prompt (null: the
// seeding window's; true when the player says the disc is in).
void DnArchiveSetFolder(const char16_t* folder);
void DnArchiveSetSleepProc(void (*sleep)(uint32_t ms));
void DnArchiveSetSourceFolder(const char16_t* folder);
void DnArchiveSetPromptProc(bool (*prompt)(unsigned disc));
