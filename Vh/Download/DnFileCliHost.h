// The file client's host in the client program: the bloat step expands what
// it receives, and the event system carries its completions and its quit.
#pragma once

#include "Net/FileCli/FileCli.h"

// The procedures for FileCliAttach (static: the same table every time).
const FileCliHost* DnFileCliHost();
