// The observer windows' part of the game UI context: created, checked and
// destroyed with the game UI context (GmContext.h). It carries no state of
// its own yet; the auto-observe rotation outlives it on purpose (it is kept
// for the program's life, ObGameSelect.h).
//
// Invariant: at most one exists; creating a second or checking a missing
// one is our own contract broken (asserted).
#pragma once

void ObContextCreate();
void ObContextDestroy();
void ObContextValidate();
