#pragma once

#include "TestFolders.h"
#include "TestPrograms.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

    // While one is held the server's process is stopped (SIGSTOP): it is
    // still there to its clients but answers none of them. It goes on when
    // the hold ends, and after maxStoppedMs at the latest, so that nothing
    // a test leaves behind (an assertion that returned before the hold
    // ended, a client deleted before the hold) waits on it for good. Made
    // after the clients it stops, a hold ends before they go.
    class NotAnswering
    {
    public:
        ~NotAnswering();

    private:
        friend class TestJackServer;
        explicit NotAnswering (int pid);

        const int pid;
        std::mutex mutex;
        std::condition_variable ended;
        bool over = false;
        std::thread watch;
    };

    static constexpr int maxStoppedMs = 180000;
    [[nodiscard]] std::unique_ptr<NotAnswering> stopAnswering();

    // The ports the server lists now (jack_lsp; empty when it did not
    // answer within a few seconds).
    juce::StringArray listPorts() const;
    bool waitForPort (const juce::String& port, int timeoutMs) const;

    // Waits until the port from is connected to the port to (jack_lsp -c).
    bool waitForConnection (const juce::String& from, const juce::String& to, int timeoutMs) const;

    // For a failure's message: what the server wrote, who holds JACK's
    // registry, and where each thread of the server and of the other
    // processes given (its clients) waits now (the system call it is in and
    // the kernel's wait channel). A server that does not answer and a client
    // that never asked look alike from outside otherwise.
    juce::String describeWaits (const juce::Array<int>& clientPids) const;

    // How long a test waits for another test process's server to end.
    static constexpr int maxLockWaitMs = 300000;

private:
    juce::InterProcessLock oneServerAtATime{"plexa-test-jack-server"};
    bool locked = false;
    ScopedEnvironmentVariable noStart{"JACK_NO_START_SERVER", "1"};
    std::unique_ptr<ScopedEnvironmentVariable> serverName;
    std::unique_ptr<TestProgram> jackd;
    juce::String name, log;
};

// Makes JACK's lock on the machine's registry of servers, as libjack makes
// it, when no process has made it yet (a fresh machine); each test program
// calls it before its tests start programs that may ask JACK.
void makeJackRegistryLock();
