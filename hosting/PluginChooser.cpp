/*
 * Holds the current chooser, not owned, in one global pointer that nested installs replace and put
 * back.
 */
#include "hosting/PluginChooser.h"

namespace
{
// Message thread only.
PluginChooser* installedChooser = nullptr;
} // namespace

PluginChooser* PluginChooser::get() noexcept
{
    return installedChooser;
}

PluginChooser::ScopedInstall::ScopedInstall (PluginChooser& chooser)
    : previous (installedChooser)
{
    installedChooser = &chooser;
}

PluginChooser::ScopedInstall::~ScopedInstall()
{
    // Installs must end in reverse order, or this brings back a chooser already gone.
    installedChooser = previous;
}
