// The scanner program Veltrop: examines plug-ins for the host in a process
// of its own, so that a plug-in that crashes or hangs cannot take the host
// down. The host starts it again until it reports "done".
#include "hosting/scanner/VeltropScanner.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    // Plug-ins are created on the message thread, as in the host.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    VeltropScanner scanner (VeltropScanner::getPluginTimeoutFromEnvironment());
    return scanner.run (arguments);
}
