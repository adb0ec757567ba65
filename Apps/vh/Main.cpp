// The game client program: the command line is checked first ("-help"
// prints the switches and exits 0, a bad switch prints the usage and exits
// 2); everything else runs under the program entry.
#include "Vh/Main/Main.h"
#include "Base/Os/Io.h"
#include "Vh/Param/Param.h"

#include <cstdio>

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
