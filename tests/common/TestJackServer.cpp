#include "TestJackServer.h"
#include "TestPrograms.h"

#include <csignal>
#include <sys/sem.h>

namespace
{
// JACK's servers and clients share one lock on the machine's registry of
// servers, a System V semaphore (libjack's key). A server stopped while it
// holds that lock stops every JACK process of the machine, other tests'
// servers and tools among them, until it goes on.
bool holdsJackRegistry (int pid)
{
    const auto id = ::semget (0x282929, 0, 0);
    return id >= 0 && ::semctl (id, 0, GETVAL) == 0 && ::semctl (id, 0, GETPID) == pid;
}

bool isStopped (int pid)
{
    // The state follows the name in parentheses: "T" once a stop signal
    // has taken effect.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('T');
}

} // namespace

void makeJackRegistryLock()
{
    // libjack makes the lock with nobody able to take it and then lets one
    // taker in; a process that makes it and dies in between (a program a
    // test kills as it starts) leaves it taken for good, and every JACK
    // server and client of the machine waits on it from then on. Made here,
    // before any test starts a program, it is whole.
    const auto id = ::semget (0x282929, 1, IPC_CREAT | IPC_EXCL | 0666);

    if (id >= 0)
    {
        sembuf letOneIn{};
        letOneIn.sem_op = 1;
        ::semop (id, &letOneIn, 1);
    }
}

namespace
{
// Who holds the registry's lock, for a log: a server or tool that waits for
// good on it is otherwise a mystery.
juce::String describeRegistry()
{
    const auto id = ::semget (0x282929, 0, 0);

    if (id < 0)
        return "JACK's registry lock: not made yet\n";

    const auto pid = ::semctl (id, 0, GETPID);
    const auto process = juce::File ("/proc/" + juce::String (pid));
    return "JACK's registry lock: " + juce::String (::semctl (id, 0, GETVAL) == 0 ? "held" : "free") + ", last taken or given by "
           + juce::String (pid) + " (" + process.getChildFile ("cmdline").loadFileAsString().replaceCharacter ('\0', ' ').trim() + ", "
           + process.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false)
           + ")\n";
}

// Stops the process at a moment it does not hold JACK's registry.
void stopOutsideTheRegistry (int pid)
{
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        ::kill (pid, SIGSTOP);

        for (int waited = 0; waited < 1000 && ! isStopped (pid); waited += 1)
            juce::Thread::sleep (1);

        if (! holdsJackRegistry (pid))
            return;

        ::kill (pid, SIGCONT);
        juce::Thread::sleep (2);
    }
}

// A JACK tool's output, given a few seconds: a tool asking a server that
// does not answer waits for good otherwise.
juce::String runJackTool (const juce::StringArray& command)
{
    juce::ChildProcess tool;
    juce::StringArray bounded{"timeout", "-s", "KILL", "10"};
    bounded.addArray (command);

    if (! tool.start (bounded))
        return {};

    return tool.readAllProcessOutput();
}
} // namespace

TestJackServer::TestJackServer()
{
    locked = oneServerAtATime.enter (maxLockWaitMs);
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

    if (locked)
        oneServerAtATime.exit();
}

bool TestJackServer::start()
{
    if (! locked)
    {
        log += "another test process kept its JACK server for more than " + juce::String (maxLockWaitMs / 1000) + " s\n";
        return false;
    }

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
        log += candidate + ":\n" + jackd->getLog() + "\n" + describeRegistry();
        jackd->stop (SIGTERM, 10000);
    }

    jackd.reset();
    serverName.reset();
    return false;
}

TestJackServer::NotAnswering::NotAnswering (int pidToStop)
    : pid (pidToStop)
{
    if (pid <= 0)
        return;

    stopOutsideTheRegistry (pid);
    watch = std::thread ([this]
                         {
                             std::unique_lock<std::mutex> lock (mutex);
                             ended.wait_for (lock, std::chrono::milliseconds (maxStoppedMs), [this]
                                             { return over; });
                             ::kill (pid, SIGCONT); });
}

TestJackServer::NotAnswering::~NotAnswering()
{
    if (! watch.joinable())
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        over = true;
    }

    ended.notify_all();
    watch.join();
}

std::unique_ptr<TestJackServer::NotAnswering> TestJackServer::stopAnswering()
{
    return std::unique_ptr<NotAnswering> (new NotAnswering (jackd != nullptr && jackd->isRunning() ? jackd->getPid() : 0));
}

juce::StringArray TestJackServer::listPorts() const
{
    return juce::StringArray::fromLines (runJackTool ({"jack_lsp"}).trim());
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
        juce::String port;

        for (const auto& line : juce::StringArray::fromLines (runJackTool ({"jack_lsp", "-c"})))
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

juce::String TestJackServer::describeWaits (const juce::Array<int>& clientPids) const
{
    // The end of the server's output (a loaded machine's dummy driver writes a
    // line for each late cycle).
    auto output = juce::StringArray::fromLines (jackd != nullptr ? jackd->getLog() : juce::String());
    output.removeRange (0, output.size() - 40);
    juce::String text = "The server's output (its end):\n" + output.joinIntoString ("\n") + "\n" + describeRegistry();

    if (jackd != nullptr && jackd->isRunning())
        text += describeThreads (jackd->getPid());

    for (const auto pid : clientPids)
        if (pid > 0)
            text += describeThreads (pid);

    return text;
}
