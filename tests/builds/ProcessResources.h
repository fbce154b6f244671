#pragma once

// What the process holds: to see that a module's process-wide services and
// threads come and go with its instances.
namespace ProcessResources
{
int countThreads();
int countOpenFiles();
} // namespace ProcessResources
