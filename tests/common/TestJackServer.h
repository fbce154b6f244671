#pragma once

#include "TestFolders.h"
#include "TestPrograms.h"

#include <memory>

// A JACK server of a test's own, on the dummy driver (no sound card) and
// without real-time rights. Clients of this process and of the programs it
// starts find it through JACK_DEFAULT_SERVER and never start a server
// themselves (JACK_NO_START_SERVER).
//
// JACK keeps the names of a machine's servers in a registry of eight that
// outlives them, and gives an entry back only to a server of the same name
// whose process is gone. The names come from a pool of eight, so runs that
// were killed never fill the registry, and one server at a time across test
// processes starts, as two starting together race on that registry.
class TestJackServer
{
public:
    TestJackServer();
    ~TestJackServer();

    // Starts the server and waits until its ports are there; false (with the
    // reason in getLog()) when no name of the pool would start.
    bool start();

    juce::String getName() const { return name; }
    juce::String getLog() const { return log; }

    // Stops the server's process (SIGSTOP) or lets it go on: a stopped
    // server is still there to its clients but answers none of them.
    void setAnswering (bool answering);

    // The ports the server lists now (jack_lsp).
    juce::StringArray listPorts() const;
    bool waitForPort (const juce::String& port, int timeoutMs) const;

    // Waits until the port from is connected to the port to (jack_lsp -c).
    bool waitForConnection (const juce::String& from, const juce::String& to, int timeoutMs) const;

private:
    juce::InterProcessLock oneServerAtATime{"plexa-test-jack-server"};
    ScopedEnvironmentVariable noStart{"JACK_NO_START_SERVER", "1"};
    std::unique_ptr<ScopedEnvironmentVariable> serverName;
    std::unique_ptr<TestProgram> jackd;
    juce::String name, log;
};
