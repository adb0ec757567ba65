// The game client program.
#include "Base/Rtl/Log.h"

#include <cstdio>

int main(int, char**) {
    std::printf("Verdanthold client: runtime library only; nothing to show yet.\n");
    return 0;
}
