// Every line vhtool prints about a failure, in one place so that the
// commands word the same cause the same way. Each is the text after
// "vhtool: " (VhtError); the %s that names a file is the path as the user
// typed it.
#pragma once

// Arguments (VhtUsageError appends the command's usage).
inline constexpr char VHT_MSG_NO_COMMAND[] = "no command given (vhtool --help lists them)";
inline constexpr char VHT_MSG_UNKNOWN_COMMAND[] = "unknown command '%s' (vhtool --help lists them)";
inline constexpr char VHT_MSG_NO_SUBCOMMAND[] = "no sub-command given";
inline constexpr char VHT_MSG_UNKNOWN_SUBCOMMAND[] = "unknown sub-command '%s'";
// VhtParseArgs takes any word of two or more characters starting with '-' as an option until it
// meets "--"; a lone "-" counts as a name.
inline constexpr char VHT_MSG_UNKNOWN_OPTION[] =
    "unknown option '%s' (put -- before a name that begins with '-')";
// Also given when the next word looks like an option: "--server --timeout 5" stops at --server.
// Writing "--server=-x" gets such a value through.
inline constexpr char VHT_MSG_OPTION_NEEDS_VALUE[] = "%s needs a value";
// Found by the value pointer being set already, so a command must start its option pointers at
// null.
inline constexpr char VHT_MSG_OPTION_TWICE[] = "%s given twice";
inline constexpr char VHT_MSG_OPTION_NOT_HERE[] = "%s does not apply to '%s'";
inline constexpr char VHT_MSG_TOO_FEW[] = "too few arguments";
// Used both as a format itself and as the argument of "%s", so it must stay free of conversions.
inline constexpr char VHT_MSG_TOO_MANY[] = "too many arguments";
inline constexpr char VHT_MSG_REQUIRED[] = "%s is required";
inline constexpr char VHT_MSG_BAD_SIZE[] = "--size '%s' is not a byte count below %u";
// The bound is exclusive: the %u is PROFILE_MAX_VALUES, and that number itself is refused.
inline constexpr char VHT_MSG_BAD_POSITION[] = "--position needs a number below %u";
inline constexpr char VHT_MSG_BAD_FILE_ID[] =
    "'%s' is not a file id (a number from 1 to 4294967295, decimal or 0x hexadecimal)";
inline constexpr char VHT_MSG_BAD_BASE_ID[] = "bad base id '%s'";
// Takes the whole --server text, not just the port; "host:0" and "host:65536" both end here, as
// ports run from 1 to 65535.
inline constexpr char VHT_MSG_BAD_PORT[] = "bad port in '%s'";
inline constexpr char VHT_MSG_BAD_TIMEOUT[] = "bad timeout '%s'";
// The profile command escapes bytes from 0x80 up before filling this in, so a stray byte 0xff
// shows as \xff.
inline constexpr char VHT_MSG_NOT_UTF8[] = "'%s' is not UTF-8 text";
inline constexpr char VHT_MSG_BAD_SECTION[] = "a section name cannot hold ']' or a line break";
inline constexpr char VHT_MSG_BAD_KEY[] =
    "a key name must not be empty, hold '=' (after its first character), a line break or ' ;', "
    "or begin with '[' or ';' or whitespace or end with whitespace";

// Files.
inline constexpr char VHT_MSG_NOT_FOUND[] = "'%s' does not exist";
inline constexpr char VHT_MSG_EXISTS[] = "'%s' already exists";
inline constexpr char VHT_MSG_IS_DIRECTORY[] = "'%s' is a directory";
inline constexpr char VHT_MSG_NOT_REGULAR[] = "'%s' is not a regular file";
inline constexpr char VHT_MSG_PERMISSION[] = "'%s': permission denied";
inline constexpr char VHT_MSG_IN_USE[] = "'%s' is in use by another program";
inline constexpr char VHT_MSG_PATH_TOO_LONG[] =
    "'%s' is too long a path (the limit is %u characters)";
inline constexpr char VHT_MSG_BAD_PATH[] = "'%s' is not a usable path (%s)";
inline constexpr char VHT_MSG_CANNOT_OPEN[] = "cannot open '%s': %s";
// The SIGBUS handler in VhtFile.cpp spells out this same wording by hand, since formatted printing
// is not allowed in a signal handler; keep the two alike.
inline constexpr char VHT_MSG_CANNOT_READ[] = "cannot read '%s': %s";
inline constexpr char VHT_MSG_CANNOT_CREATE[] = "cannot create '%s': %s";
inline constexpr char VHT_MSG_CANNOT_WRITE[] = "cannot write '%s': %s";
// The size needs a cast to unsigned long long to match %llu, while the limit is a 32-bit value. A
// file exactly at the limit is accepted.
inline constexpr char VHT_MSG_TOO_LARGE[] = "'%s' is too large (%llu bytes; the limit is %u)";
inline constexpr char VHT_MSG_NO_MEMORY[] = "not enough memory for '%s' (%llu bytes)";
// Output first, then input. They are compared by device and inode, so the two names can differ, as
// with a link or another spelling of the path.
inline constexpr char VHT_MSG_OUTPUT_IS_INPUT[] =
    "'%s' is the input '%s' itself; name another output";

// Compressed streams.
inline constexpr char VHT_MSG_CORRUPT[] = "corrupt data in '%s'";
inline constexpr char VHT_MSG_LONGER_THAN_SIZE[] =
    "corrupt data: '%s' holds %u bytes, more than --size %u";
inline constexpr char VHT_MSG_ENDS_EARLY[] =
    "'%s' ends before --size %u bytes were decoded (is --size the original size?)";

// Archives.
inline constexpr char VHT_MSG_NOT_ARCHIVE[] = "'%s' is not an archive";
inline constexpr char VHT_MSG_ARCHIVE_IO[] = "'%s' could not be read or written";
inline constexpr char VHT_MSG_NO_FILE[] = "'%s' holds no file %u";
inline constexpr char VHT_MSG_FILE_CORRUPT[] = "file %u of '%s' is corrupt";
inline constexpr char VHT_MSG_NOT_COMMITTED[] = "'%s': the changes could not be committed";
inline constexpr char VHT_MSG_DAMAGED[] = "'%s' is damaged";

// Profiles.
inline constexpr char VHT_MSG_NOT_PROFILE[] =
    "'%s' is not a profile file (not UTF-16 or UTF-8 text)";
// The order is key, section, file, the reverse of the command line, so the caller passes names[2],
// names[1], names[0].
inline constexpr char VHT_MSG_NO_KEY[] = "no key '%s' in section [%s] of '%s'";
inline constexpr char VHT_MSG_CANNOT_STORE[] = "cannot store the value";

// Downloads.
inline constexpr char VHT_MSG_CANNOT_RESOLVE[] = "cannot resolve server '%s'";
inline constexpr char VHT_MSG_FETCH_FAILED[] = "fetch failed: %s";
// Formatted into a buffer first and then placed in the "fetch failed" line, so it reads "fetch
// failed: the server does not list base id 7".
inline constexpr char VHT_MSG_NOT_LISTED[] = "the server does not list base id %u";

// Update signatures.
inline constexpr char VHT_MSG_NOT_KEY[] = "'%s' is not a key file (one line of %u hex digits)";
inline constexpr char VHT_MSG_NO_CRYPTO[] = "the signature library could not be started";
inline constexpr char VHT_MSG_BAD_SIGNATURE[] = "'%s' is not signed by the key in '%s'";
// Dialogs.
inline constexpr char VHT_MSG_NO_DISPLAY[] = "no display to open a window on: %s";
// The three kinds are also listed in the check in VhtDialogMain; a new one has to be added in both
// places.
inline constexpr char VHT_MSG_BAD_DIALOG_KIND[] = "--kind '%s' is not alert, choice or crash";
