#include "TestJackServer.h"

#include <csignal>

TestJackServer::TestJackServer()
{
    oneServerAtATime.enter();
}

TestJackServer::~TestJackServer()
{
    // Ended as a session ends it, so the server takes its name out of the
    // registry (a stopped one first goes on, to hear it).
    if (jackd != nullptr)
    {
        jackd->sendSignal (SIGCONT);
        jackd->stop (SIGTERM, 10000);
    }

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

void TestJackServer::setAnswering (bool answering)
{
    if (jackd != nullptr)
        jackd->sendSignal (answering ? SIGCONT : SIGSTOP);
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

bool TestJackServer::waitForConnection (const juce::String& from, const juce::String& to, int timeoutMs) const
{
    // Each port on a line of its own, the ports it is connected to indented
    // below it.
    const auto connected = [&]
    {
        juce::ChildProcess lsp;

        if (! lsp.start (juce::StringArray{"jack_lsp", "-c"}))
            return false;

        juce::String port;

        for (const auto& line : juce::StringArray::fromLines (lsp.readAllProcessOutput()))
        {
            if (! line.startsWithChar (' '))
                port = line.trim();
            else if (port == from && line.trim() == to)
                return true;
        }

        return false;
    };

    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; juce::Time::getMillisecondCounter() < end;)
    {
        if (connected())
            return true;

        juce::Thread::sleep (50);
    }

    return false;
}
