// Every test binary starts here: JUCE's message thread is set up, and the
// settings, data and program folders point into one temporary folder so that
// no test touches the user's real files. They are those of a program that was
// started before, so an editor asks no first-start questions.
#include "TestFolders.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    TestProcessFolder root;
    setTestFolderEnvironment (root.getFile());
    markFirstRunDone (root.getFile());

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto result = RUN_ALL_TESTS();

    juce::DeletedAtShutdown::deleteAll();
    return result;
}
