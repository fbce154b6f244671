#include "TestJackServer.h"

#include <csignal>

TestJackServer::TestJackServer()
{
    oneServerAtATime.enter();
}

TestJackServer::~TestJackServer()
{
    // Ended as a session ends it, so the server takes its name out of the
    // registry.
    if (jackd != nullptr)
        jackd->stop (SIGTERM, 10000);

    jackd.reset();
    serverName.reset();
    oneServerAtATime.exit();
}

bool TestJackServer::start()
{
    for (int slot = 0; slot < 8; ++slot)
    {
        const auto candidate = "plexa-test-" + juce::String (slot);
        serverName = std::make_unique<ScopedEnvironmentVariable> ("JACK_DEFAULT_SERVER", candidate);
        jackd = std::make_unique<TestProgram>();

        if (jackd->start ("jackd", {"--no-realtime", "--name", candidate, "-d", "dummy", "-r", "48000", "-p", "256"})
            && waitForPort ("system:playback_1", 10000) && jackd->isRunning())
        {
            name = candidate;
            return true;
        }

        // A name another server holds, or one that did not come up: the
        // next name.
        log += candidate + ":\n" + jackd->getLog() + "\n";
        jackd->stop (SIGTERM, 10000);
    }

    jackd.reset();
    serverName.reset();
    return false;
}

juce::StringArray TestJackServer::listPorts() const
{
    juce::ChildProcess lsp;

    if (! lsp.start (juce::StringArray{"jack_lsp"}))
        return {};

    return juce::StringArray::fromLines (lsp.readAllProcessOutput().trim());
}

bool TestJackServer::waitForPort (const juce::String& port, int timeoutMs) const
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;)
    {
        if (listPorts().contains (port))
            return true;

        if (jackd != nullptr && ! jackd->isRunning())
            return false;

        juce::Thread::sleep (50);
    }

    return false;
}
