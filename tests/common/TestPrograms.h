#pragma once

#include "TestFolders.h"

// A program that a test starts and stops. It is started through a shell that
// records its process id and then becomes the program, so that a signal
// reaches exactly it; its output goes to a log file. A program still running
// when this object goes is killed.
class TestProgram
{
public:
    TestProgram();
    ~TestProgram();

    // program: a full path, or a name looked up in PATH.
    bool start (const juce::String& program, const juce::StringArray& arguments);

    bool isRunning() const;

    // Sends the signal and waits for the program to end; false when it is
    // still running after timeoutMs.
    bool stop (int signal, int timeoutMs);

    // Sends the signal and returns at once (SIGSTOP, SIGCONT).
    void sendSignal (int signal);

    int getPid() const { return pid; }
    juce::uint32 getExitCode() const { return process.getExitCode(); }
    juce::String getLog() const { return logFile.loadFileAsString(); }

    // True when a program of that name can be found in PATH.
    static bool isInstalled (const juce::String& name);

private:
    TemporaryFolder folder{"plexa-program"};
    juce::File pidFile, logFile;
    mutable juce::ChildProcess process;
    int pid = 0;

    JUCE_DECLARE_NON_COPYABLE (TestProgram)
};

// The processes whose parent is pid, zombies included, each as "<pid> <state>
// <name>" (state Z for a zombie, one that ended and was never collected).
juce::StringArray childProcessesOf (int pid);

// A UDP port that nothing listened on a moment ago, outside the range the
// kernel hands out for port 0.
int findFreeUdpPort();

// Runs the message loop until something listens on the UDP port (it cannot
// be bound any more).
bool waitUntilListening (int port, int timeoutMs);

// Each thread of the process pid: its name, the system call it waits in (by
// number, "running" when it is in none) and the kernel's wait channel.
juce::String describeThreads (int pid);
