#include "ProcessResources.h"

#include <juce_core/juce_core.h>

int ProcessResources::countThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

int ProcessResources::countOpenFiles()
{
    // Less the one the listing itself holds open.
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFiles | juce::File::findDirectories) - 1;
}
