/*
 * Gives the tests a fake sound card and wrappers around two command-line OSC tools. The device
 * type creates the device, whose thread asks the callback for a block, appends its first channel
 * to a growing record and then counts the block. A test notes the block count, triggers a sound
 * and reads the record from that block on. The OSC receiver runs as a child process writing to a
 * file, and messages are found by reading that whole file again each time.
 */
#include "AppTestSupport.h"

#include <juce_events/juce_events.h>

namespace
{
// The window tests run the standalone program's window code. JUCE prepares X
// the way a standalone program needs it (its X error handlers, Xlib's thread
// support) only when the process names an application class, as the
// program's entry point does; so this suite names one before any window
// exists.
juce::JUCEApplicationBase* noApplicationObject()
{
    return nullptr;
}

// Set during static initialisation, so it is in place before main creates anything of JUCE's. JUCE
// takes a non-null createInstance as the mark of a standalone application; the function's null
// result is beside the point.
[[maybe_unused]] const bool runsAsStandaloneProgram = []
{
    juce::JUCEApplicationBase::createInstance = &noApplicationObject;
    return true;
}();
} // namespace

//==============================================================================
TestAudioDevice::TestAudioDevice()
    : juce::AudioIODevice (deviceName, typeName)
    , juce::Thread ("Test audio device")
{
}

// The thread uses this object's members, so it has to end before they are destroyed.
TestAudioDevice::~TestAudioDevice()
{
    close();
}

juce::String TestAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int)
{
    activeOutputs = outputs;
    // Drops requested channels beyond the stereo pair: with bits 0 to 7 set, only 0 and 1 stay. An
    // empty set has highest bit -1, which makes the range zero long.
    activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
    opened = true;
    return {};
}

void TestAudioDevice::close()
{
    stop();
    opened = false;
}

void TestAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A second start without a stop between is ignored, and the first callback stays.
    if (newCallback == nullptr || callback != nullptr)
        return;

    // The callback prepares itself before the thread exists, so no block can reach it unprepared.
    newCallback->audioDeviceAboutToStart (this);

    {
        const juce::ScopedLock sl (callbackLock);
        callback = newCallback;
    }

    startThread();
}

void TestAudioDevice::stop()
{
    // The thread ends first, so audioDeviceStopped follows the last block. A repeated stop, as
    // from the destructor, finds no callback and notifies nobody.
    stopThread (2000);

    juce::AudioIODeviceCallback* old = nullptr;

    {
        const juce::ScopedLock sl (callbackLock);
        std::swap (old, callback);
    }

    if (old != nullptr)
        old->audioDeviceStopped();
}

void TestAudioDevice::run()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto blockMs = 1000.0 * blockSize / sampleRate;
    auto nextBlockTime = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        buffer.clear();

        {
            const juce::ScopedLock sl (callbackLock);

            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), 2, blockSize, {});
        }

        {
            const std::lock_guard<std::mutex> lock (outputMutex);
            // Stored before the count goes up: whoever reads a count of n finds at least n * 256
            // samples recorded. The record is kept across stop and start.
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        ++blocksRendered;

        // Deadlines add up from the start time instead of from each wake-up. A block lasts 5.33 ms
        // and the sleep is cut to 5 ms, yet the error does not build up.
        nextBlockTime += blockMs;
        const auto wait = nextBlockTime - juce::Time::getMillisecondCounterHiRes();

        if (wait > 0.0)
            juce::Thread::sleep ((int) wait);
    }
}

std::vector<float> TestAudioDevice::getOutputSince (int firstBlock) const
{
    const std::lock_guard<std::mutex> lock (outputMutex);
    // Block 3 starts at sample 768. A negative block counts as 0, and one past the end gives an
    // empty result.
    const auto first = juce::jmin (output.size(), (size_t) juce::jmax (0, firstBlock) * (size_t) blockSize);
    return {output.begin() + (std::ptrdiff_t) first, output.end()};
}

//==============================================================================
TestAudioDeviceType::TestAudioDeviceType()
    : juce::AudioIODeviceType (TestAudioDevice::typeName)
{
}

juce::StringArray TestAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || ! devicePresent)
        return {};

    return {TestAudioDevice::deviceName};
}

void TestAudioDeviceType::setDevicePresent (bool present)
{
    devicePresent = present;
    callDeviceChangeListeners();
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput ? 0 : -1;
}

juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    // The caller owns the new device.
    return devicePresent && outputName == TestAudioDevice::deviceName ? new TestAudioDevice() : nullptr;
}

//==============================================================================
bool oscsend (int port, const juce::StringArray& args)
{
    juce::StringArray command{"oscsend", "127.0.0.1", juce::String (port)};
    command.addArray (args);

    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return false;

    // Blocks the calling thread without running the message loop; a time-out counts as failure,
    // like a non-zero exit code.
    return process.waitForProcessToFinish (eventTimeoutMs) && process.getExitCode() == 0;
}

//==============================================================================
namespace
{
constexpr const char* readyProbe = "/oscdump/ready";
}

OscDump::OscDump()
    : outputFile (folder / "dump.txt")
    , port (findFreeUdpPort())
{
    // exec: the child is oscdump itself, so stopping the child stops it.
    const auto command = "exec oscdump -L " + juce::String (port) + " > " + outputFile.getFullPathName().quoted ('\'');

    if (! process.start (juce::StringArray{"sh", "-c", command}, 0))
    {
        ADD_FAILURE() << "oscdump could not be started";
        return;
    }

    // Nothing tells when it listens: probe until a probe comes through.
    const auto ready = runMessageLoopUntil ([this]
                                            {
                                                // Each pass sends another probe, so several may land
                                                // in the file; getMessages leaves them out.
                                                oscsend (port, { readyProbe, "i", "0" });
                                                return outputFile.loadFileAsString().contains (readyProbe); },
                                            eventTimeoutMs);

    if (! ready)
        ADD_FAILURE() << "oscdump does not receive on port " << port;
}

OscDump::~OscDump()
{
    if (process.isRunning())
        process.kill();
}

juce::StringArray OscDump::getMessages() const
{
    juce::StringArray messages;

    for (const auto& line : juce::StringArray::fromLines (outputFile.loadFileAsString()))
    {
        // Cuts the time tag, which ends at the first space; a line without a space becomes empty
        // and is skipped.
        const auto message = line.fromFirstOccurrenceOf (" ", false, false).trim();

        if (message.isNotEmpty() && ! message.startsWith (readyProbe))
            messages.add (message);
    }

    return messages;
}

bool OscDump::waitForMessages (int count, int timeoutMs) const
{
    return runMessageLoopUntil ([this, count]
                                { return getMessages().size() >= count; },
                                timeoutMs);
}
