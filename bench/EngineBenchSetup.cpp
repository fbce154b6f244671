/*
 * The initialiser of a function-local static does the setup, so repeated or concurrent calls run
 * it once.
 */
#include "EngineBenchSetup.h"

#include "common/TestFolders.h"

#include <juce_events/juce_events.h>

void initialiseEngineBench()
{
    static const bool done = []
    {
        static TemporaryFolder root ("plexa-bench");
        setTestFolderEnvironment (root.getFile());
        new juce::ScopedJuceInitialiser_GUI();
        return true;
    }();

    juce::ignoreUnused (done);
}
