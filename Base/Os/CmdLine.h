// The process command line as one UTF-16 string, captured before the
// program's own code runs and kept for the life of the process.
//
// The arguments are joined with single blanks; an argument that is empty or
// holds a blank, tab, carriage return, line feed or 0x1A is put in double
// quotes, so the command-line parser's tokenizer cuts the line back into the
// same arguments. The first argument is the program path.
#pragma once

#include <cstddef>

const char16_t* OsCmdGetLine();
// Overwrites every occurrence of secret (a password given as a switch) in
// the kept line with 'x', so that no later reader of the line sees it.
void OsCmdScrubSecret(const char16_t* secret);

// Builds a command line from arguments laid out as in /proc/self/cmdline:
// each UTF-8 argument followed by a 0 byte (a missing last 0 is tolerated).
// The result comes from MemAlloc; the caller frees it.
char16_t* OsCmdBuildLine(const char* args, size_t bytes);

// Reads one line of standard input (without its line end) into dst,
// decoded from UTF-8, cut to fit. At a terminal the typing is not echoed.
// False when standard input had nothing (end of file or an error). The
// bytes read are wiped before returning.
bool OsCmdReadSecretLine(char16_t* dst, unsigned dstChars);
