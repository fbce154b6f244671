#pragma once

#include "platform/ScriptedUiServices.h"

namespace FuzzTargets
{
// The program's alerts, questions and menus, answered by script and
// forgotten before each input: a harness opens no window and keeps nothing
// from one input to the next.
inline void quietUi()
{
    static ScriptedUiServices ui;
    static const UiServices::ScopedInstall install (ui);
    ui.shown.clear();
    ui.menus.clear();
}
} // namespace FuzzTargets
