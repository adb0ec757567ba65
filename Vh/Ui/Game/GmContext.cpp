// The game UI context. See Vh/Ui/Game/GmContext.h.
#include "Vh/Ui/Game/GmContext.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Ui/Game/AutoTourn/AtnContext.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "Vh/Ui/Game/GmPerson.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "Vh/Ui/Game/Observe/ObContext.h"

namespace {

// Keeps the one game UI context and drives the contexts of the other game UI modules through a
// table of procedures. Creation fills the context before the modules' creates run, while
// destruction runs their destroys before the context is freed, so a module procedure can call
// GmContextGet in either phase. Creation and reset share one routine for the starting values, so a
// new field needs its value set in one place.
GmContext* s_context = nullptr;

// The modules' procedures, by EGmContextModule; each module's issue fills
// its row.
GmContextModule s_modules[GM_CONTEXT_MODULES] = {
    {AtnContextCreate, AtnContextReset, AtnContextDestroy},              // auto tournament windows
    {GuildUiContextCreate, GuildUiContextReset, GuildUiContextDestroy},  // guild windows
    {HelpGuideContextCreate, HelpGuideContextClear, HelpGuideContextDestroy},  // help guide
    {ObContextCreate, nullptr, ObContextDestroy},                              // observer windows
    {PersonContextCreate, PersonContextReset, PersonContextDestroy},           // person notices
};

// A null procedure is skipped, as for the observer row, which has no reset.
void ForEachModule(void (*GmContextModule::*proc)()) {
    for (const GmContextModule& module : s_modules)
        if (module.*proc)
            (module.*proc)();
}

void SetInitialValues(GmContext* context) {
    for (uint32_t& word : context->deckBuilder)
        word = 0;
    context->heroCommanders.Trim(0);
    for (uint32_t& slot : context->heroCommanderSlot)
        slot = 0;
    context->heroCommanderLogged = 0;
    context->worldMapZoom = GM_WORLD_MAP_ZOOM_START;
    context->partyBattleSelection = GM_PARTY_BATTLE_SELECTION_START;
    context->battleNameGuildHall.Trim(0);
    context->battleNameGuildHall.Add(0);
    context->battleNameOutpost.Trim(0);
    context->battleNameOutpost.Add(0);
    context->partySearchTab = 0;
}

}  // namespace

void GmContextCreate() {
    ASSERT_TEXT(!s_context, "!s_context");
    auto* context = new GmContext;
    context->heroCommanders.SetAlloc(GM_HERO_COMMANDER_SLOTS, 0);
    SetInitialValues(context);
    // The pointer is set before the modules are created, because GmContextGet asserts on a null
    // one.
    s_context = context;
    ForEachModule(&GmContextModule::create);
}

void GmContextDestroy() {
    ForEachModule(&GmContextModule::destroy);
    delete s_context;
    s_context = nullptr;
}

void GmContextReset() {
    ForEachModule(&GmContextModule::reset);
    SkillListContext::Reset();
    ASSERT_TEXT(s_context, "s_context");
    SetInitialValues(s_context);
}

GmContext* GmContextGet() {
    ASSERT_TEXT(s_context, "s_context");
    return s_context;
}

bool GmContextExists() {
    return s_context != nullptr;
}

// The old row is copied out before it is overwritten, so a caller can hand the returned record
// back to restore it.
GmContextModule GmContextSetModule(EGmContextModule module, const GmContextModule& procs) {
    ASSERT_TEXT(module < GM_CONTEXT_MODULES, "module < GM_CONTEXT_MODULES");
    const GmContextModule former = s_modules[module];
    s_modules[module] = procs;
    return former;
}
