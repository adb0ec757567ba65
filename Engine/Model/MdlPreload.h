// Loading model files ahead of their first use (the effect models of a skill
// placed on a skill bar). The loader itself belongs to the model system,
// which installs its procedure here; until then a preload does nothing.
//
// Invariants:
// - Called on the game thread only; the procedure is installed before the
//   game starts and removed after it ends.
#pragma once

using ModelPreloadProc = void (*)(void* user, const char16_t* path);

// Installs the loader's procedure (null: none).
void ModelSetPreloadProc(ModelPreloadProc proc, void* user);
// Starts loading the model file at path (a file-id path of the archive).
void ModelPreload(const char16_t* path);
