// Command-line parser: turns a command line into typed values by a caller's
// table of definitions. Switches begin with '-' or '/', take a value after
// '=' or ':', straight after the name or as the next token, and flags may be
// packed ("-ab"). Positional arguments fill the positional definitions
// (required ones first). "@path" reads a response file whose text is parsed
// as if it stood on the command line.
//
// Problems go to the caller's error procedure with a code and a ready
// message. Invalid switches and values are reported and the parse goes on;
// an unreadable response file, a response file that includes itself (or
// nests deeper than CMD_MAX_FILE_DEPTH) and a surplus positional argument
// end the parse.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_DECLARE(HCmdParser);

// Definition flags: positional kind in bits 0-7.
constexpr uint32_t CMD_ARG_SWITCH = 0;
constexpr uint32_t CMD_ARG_OPTIONAL = 1;  // any kind but 0 and 2 is optional
constexpr uint32_t CMD_ARG_REQUIRED = 2;
constexpr uint32_t CMD_ARG_MASK = 0xff;
// Argument type in bits 8-15.
constexpr uint32_t CMD_TYPE_MASK = 0xff00;
constexpr uint32_t CMD_TYPE_FLAG = 0x000;
constexpr uint32_t CMD_TYPE_FLOAT = 0x100;
constexpr uint32_t CMD_TYPE_INT = 0x200;
constexpr uint32_t CMD_TYPE_STRING = 0x300;
constexpr uint32_t CMD_TYPE_UNSIGNED = 0x400;
// A flag whose default is 1; giving it without a sign clears it.
constexpr uint32_t CMD_FLAG_INVERTED = 0x20000;
// The name compares case-sensitively (otherwise 'A'-'Z' fold).
constexpr uint32_t CMD_CASE_SENSITIVE = 0x1000000;

struct CmdDefinition {
    uint32_t flags;
    const char16_t* name;  // null for positional arguments
    uint32_t id;           // the caller's key for reading the value back
};

// Error codes handed to the error procedure.
constexpr unsigned CMD_ERROR_ARGUMENT =
    0;                                  // "Invalid argument: %s" (the unmatched rest of the switch)
constexpr unsigned CMD_ERROR_FILE = 1;  // "Invalid file: %s" and the response-file loop messages
constexpr unsigned CMD_ERROR_VALUE = 2;     // "Argument %s invalid value: %s"
constexpr unsigned CMD_ERROR_TOO_FEW = 3;   // "Too few arguments"
constexpr unsigned CMD_ERROR_TOO_MANY = 4;  // "Too many arguments: %s"

// Response files nested deeper than this end the parse (code 1).
constexpr unsigned CMD_MAX_FILE_DEPTH = 16;

// Offered a positional argument no definition takes; true accepts it.
using CmdExtraArgProc = bool (*)(const char16_t* text, void* userData);
// argument and value may be null; message is freed after the call.
using CmdErrorProc = void (*)(const char16_t* message, unsigned code, const char16_t* argument,
                              const char16_t* value, void* userData);

// The parser keeps its own copy of the definitions' flags and ids; the names
// must outlive it.
HCmdParser CmdParserCreate(const CmdDefinition* definitions, unsigned count);
void CmdParserClose(HCmdParser parser);

// The process command line as one string, program path first: a seam the
// OS layer fills at start-up (OsRtlInstall, Base/Os/OsRtl.h). Parsing the
// process command line before one is installed is a contract violation.
using CmdLineProc = const char16_t* (*)();
void CmdSetLineProc(CmdLineProc proc);  // null: none

// Parses text (null: the process command line without the program path).
// 1 on success; 0 when the parse failed or required positional arguments are
// missing (reported as code 3).
int CmdParse(HCmdParser parser, CmdExtraArgProc extraProc, CmdErrorProc errorProc,
             const char16_t* text, void* userData);

// The value word of the definition with this id: a flag as 0/1, an integer's
// or unsigned's 32 bits, a float's bits, or the string's address (the string
// belongs to the parser). Numbers start at 0, strings at "".
uintptr_t CmdGetValue(HCmdParser parser, uint32_t id);
// Typed reads of the same word.
bool CmdGetFlag(HCmdParser parser, uint32_t id);
int32_t CmdGetInt(HCmdParser parser, uint32_t id);
uint32_t CmdGetUnsigned(HCmdParser parser, uint32_t id);
float CmdGetFloat(HCmdParser parser, uint32_t id);
const char16_t* CmdGetString(HCmdParser parser, uint32_t id);
// True once a value was assigned to the definition (even an invalid one).
bool CmdIsGiven(HCmdParser parser, uint32_t id);
