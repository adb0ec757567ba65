// The start-up module's internal entries.
#pragma once

#include "Vh/Main/Main.h"

// The services in use (the installed ones, else the defaults).
const ClientServices& ClientActiveServices();

// Installs the text module's string host (the game data's string files and
// the download); once, at start-up.
void MainTextInstall();
