// The game client program: everything runs under the program entry.
#include "Base/Os/Io.h"

int main(int argc, char** argv, char** envp) {
    return OsMain(argc, argv, envp);
}
