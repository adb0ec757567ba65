// The game client program: everything runs under the program entry.
#include "Base/Os/Io.h"
#include "Vh/Main/Main.h"

int main(int argc, char** argv, char** envp) {
    return OsMain(argc, argv, envp, MainStartup, MainShutdown);
}
