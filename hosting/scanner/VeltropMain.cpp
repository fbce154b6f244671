// The scanner program Veltrop: examines plug-ins for the host in a process
// of its own, so that a plug-in that crashes or hangs cannot take the host
// down. The host starts it again until it reports "done".
#include "hosting/scanner/VeltropScanner.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // A command line the host would never give is answered before anything
    // is set up or touched: no result file, no plug-in list.
    if (VeltropScanner::parseArguments (arguments).kind == PluginScanProtocol::Command::Kind::invalid)
    {
        std::fputs (VeltropScanner::getUsageText().toRawUTF8(), arguments.contains ("--help") ? stdout : stderr);
        return VeltropScanner::exitUsage;
    }

    // Plug-ins are created on the message thread, as in the host.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VeltropScanner scanner (VeltropScanner::getPluginTimeoutFromEnvironment());
    const auto exitCode = scanner.run (arguments);

    // Everything is stored by now. Ending here skips unloading the plug-in
    // modules (and the framework's shutdown, which does it): a plug-in that
    // hangs while it is unloaded would otherwise keep the process alive
    // after it reported "done".
    std::fflush (nullptr);
    std::_Exit (exitCode);
}
