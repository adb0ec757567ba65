// The start-up module's internal entries.
#pragma once

#include "Vh/Main/Main.h"

// The services in use (the installed ones, else the defaults).
const ClientServices& ClientActiveServices();
