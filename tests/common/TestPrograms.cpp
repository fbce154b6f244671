#include "TestPrograms.h"

#include "TestMessageLoop.h"

#include <csignal>

TestProgram::TestProgram()
    : pidFile (folder / "program.pid")
    , logFile (folder / "program.log")
{
}

TestProgram::~TestProgram()
{
    if (isRunning())
        stop (SIGKILL, 5000);
}

bool TestProgram::start (const juce::String& program, const juce::StringArray& arguments)
{
    auto command = "echo $$ > " + pidFile.getFullPathName().quoted ('\'') + "; exec " + program.quoted ('\'');

    for (const auto& argument : arguments)
        command << " " << argument.replace ("'", "'\\''").quoted ('\'');

    command << " > " << logFile.getFullPathName().quoted ('\'') << " 2>&1";

    if (! process.start (juce::StringArray{"sh", "-c", command}, 0))
        return false;

    // The shell writes the id before it becomes the program.
    for (int waited = 0; waited < 5000 && pid <= 0; waited += 10)
    {
        pid = pidFile.loadFileAsString().trim().getIntValue();

        if (pid <= 0)
            juce::Thread::sleep (10);
    }

    return pid > 0;
}

bool TestProgram::isRunning() const
{
    return process.isRunning();
}

bool TestProgram::stop (int signal, int timeoutMs)
{
    if (pid > 0 && isRunning())
        ::kill (pid, signal);

    return process.waitForProcessToFinish (timeoutMs);
}

bool TestProgram::isInstalled (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (folder.isNotEmpty() && juce::File (folder).getChildFile (name).existsAsFile())
            return true;

    return false;
}

int findFreeUdpPort()
{
    juce::DatagramSocket socket (false);
    socket.setEnablePortReuse (false);

    if (! socket.bindToPort (0, "127.0.0.1"))
        return 0;

    return socket.getBoundPort();
}

bool waitUntilListening (int port, int timeoutMs)
{
    return runMessageLoopUntil ([port]
                                {
                                    juce::DatagramSocket probe (false);
                                    probe.setEnablePortReuse (false);
                                    return ! probe.bindToPort (port); },
                                timeoutMs);
}
