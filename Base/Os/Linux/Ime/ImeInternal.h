// Seams of the input-method layer (Base/Os/Linux/Ime) for tests.
#pragma once

// Where the caret rectangle goes (window coordinates, width and height at
// least 0); SDL_SetTextInputRect by default, null restores it.
using ImeInputRectProc = void (*)(int x, int y, int width, int height);
void ImeSetInputRectProc(ImeInputRectProc proc);
