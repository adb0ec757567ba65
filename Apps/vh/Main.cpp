// The game client program: the command line is checked first ("-help"
// prints the switches and exits 0, a bad switch prints the usage and exits
// 2); everything else runs under the program entry.
#include "Vh/Main/Main.h"
#include "Base/Os/Io.h"
#include "Vh/Param/Param.h"

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's built-in suppressions for this program. With a display
// but no session bus address SDL's video start-up asks the desktop bus
// library for the session bus; the library's autolaunch fallback fails
// (without dbus-launch) and drops the 1,032-byte buffer it read the helper's
// answer into. No pointer to it is left, so neither closing SDL's
// connections nor dbus_shutdown frees it. The library is built without
// frame pointers, so the leak's stack often ends inside it unnamed: the
// suppression names the library, not a function. (The sanitizer runtime
// looks this name up.)
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv, char** envp) {
    switch (ParamParseArgs(argc, argv)) {
        case PARAM_PARSE_HELP:
            ParamPrintUsage(stdout);
            return 0;
        case PARAM_PARSE_ERROR:
            std::fprintf(stderr, "vh: %s\n", ParamGetError());
            ParamPrintUsage(stderr);
            return 2;
        case PARAM_PARSE_OK:
            break;
    }
    return OsMain(argc, argv, envp, MainStartup, MainShutdown);
}
