/*
 * Runs a program through a shell, signals it by process id, reads the state of processes and
 * threads from Linux's /proc, and finds or watches UDP ports by trying to bind them. start fills
 * in the pid that sendSignal and stop rely on, while the ChildProcess tells whether the program
 * still runs; exec makes both mean the same process.
 */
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
    // $$ is the shell's own id, and exec keeps that id when it replaces the shell, so the number
    // in the file is the program's.
    auto command = "echo $$ > " + pidFile.getFullPathName().quoted ('\'') + "; exec " + program.quoted ('\'');

    // A single quote inside an argument closes the quoting, adds an escaped quote and opens it
    // again: it's becomes 'it'\''s'.
    for (const auto& argument : arguments)
        command << " " << argument.replace ("'", "'\\''").quoted ('\'');

    command << " > " << logFile.getFullPathName().quoted ('\'') << " 2>&1";

    if (! process.start (juce::StringArray{"sh", "-c", command}, 0))
        return false;

    // The shell writes the id before it becomes the program.
    for (int waited = 0; waited < 5000 && pid <= 0; waited += 10)
    {
        // A file that is missing or still empty reads as 0, which keeps the loop polling.
        pid = pidFile.loadFileAsString().trim().getIntValue();

        if (pid <= 0)
            juce::Thread::sleep (10);
    }

    // True means that the shell wrote its id, not that exec found the program.
    return pid > 0;
}

bool TestProgram::isRunning() const
{
    return process.isRunning();
}

bool TestProgram::stop (int signal, int timeoutMs)
{
    sendSignal (signal);
    return process.waitForProcessToFinish (timeoutMs);
}

void TestProgram::sendSignal (int signal)
{
    // kill with id 0 would signal the test's own process group, and the id of an ended program may
    // belong to another process by now.
    if (pid > 0 && isRunning())
        ::kill (pid, signal);
}

bool TestProgram::isInstalled (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (folder.isNotEmpty() && juce::File (folder).getChildFile (name).existsAsFile())
            return true;

    return false;
}

juce::StringArray childProcessesOf (int pid)
{
    juce::StringArray children;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        if (! entry.getFile().getFileName().containsOnly ("0123456789"))
            continue;

        // "pid (name) state ppid ...": the name may hold spaces and
        // parentheses, so the fields after it are found from its end.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto nameEnd = stat.lastIndexOfChar (')');

        // A process that ended since the listing leaves no text to parse.
        if (nameEnd < 0)
            continue;

        // For "42 (my (x) app) S 7 ..." this leaves "S 7 ...": the state, then the parent, so pid
        // 7 gets the entry "42 S my (x) app".
        const auto fields = juce::StringArray::fromTokens (stat.substring (nameEnd + 1).trim(), " ", {});

        if (fields.size() >= 2 && fields[1].getIntValue() == pid)
            children.add (entry.getFile().getFileName() + " " + fields[0] + " " + stat.substring (stat.indexOfChar ('(') + 1, nameEnd));
    }

    return children;
}

int findFreeUdpPort()
{
    // Below the kernel's ephemeral range, so no socket that another test
    // binds to port 0 meanwhile can be given the same port before the
    // program under test binds it.
    auto ephemeralStart = juce::File ("/proc/sys/net/ipv4/ip_local_port_range").loadFileAsString().getIntValue();

    // An unreadable file gives 0 and takes this default too. The bound also keeps the span for
    // nextInt positive; with 32768 the ports drawn are 10000 to 32767.
    if (ephemeralStart <= 12000)
        ephemeralStart = 32768;

    auto& random = juce::Random::getSystemRandom();

    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const auto port = 10000 + random.nextInt (ephemeralStart - 10000);
        juce::DatagramSocket socket (false);
        // With reuse allowed, the bind could succeed on a port that another socket holds.
        socket.setEnablePortReuse (false);

        if (socket.bindToPort (port))
            return port;
    }

    return 0;
}

bool waitUntilListening (int port, int timeoutMs)
{
    return runMessageLoopUntil ([port]
                                {
                                    juce::DatagramSocket probe (false);
                                    probe.setEnablePortReuse (false);
                                    // Each turn makes its own probe, whose end frees the port
                                    // again after a bind that succeeded.
                                    return ! probe.bindToPort (port); },
                                timeoutMs);
}

juce::String describeThreads (int pid)
{
    const auto process = juce::File ("/proc/" + juce::String (pid));
    juce::String text = juce::String (pid) + " (" + process.getChildFile ("cmdline").loadFileAsString().replaceCharacter ('\0', ' ').trim() + ")\n";

    for (const auto& task : process.getChildFile ("task").findChildFiles (juce::File::findDirectories, false))
    {
        // The first word is the call's number, or "running" alone; trim drops the line end that
        // would spoil the comparison below.
        const auto call = task.getChildFile ("syscall").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).trim();
        text += "  " + task.getFileName() + " " + task.getChildFile ("comm").loadFileAsString().trim() + ": "
                + (call == "running" ? call : "system call " + call + " in " + task.getChildFile ("wchan").loadFileAsString().trim()) + "\n";
    }

    return text;
}
