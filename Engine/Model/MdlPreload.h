// Loading model files ahead of their first use. The model loader is not
// built yet; until it installs its procedure with ModelSetPreloadProc a
// preload request does nothing.
//
// Invariants:
// - Runs on the game thread; the path is read during the call only.
#pragma once

using ModelPreloadProc = void (*)(const char16_t* path);
void ModelSetPreloadProc(ModelPreloadProc proc);  // null: none

// Starts loading the model file at the archive path in advance.
void ModelPreload(const char16_t* path);
