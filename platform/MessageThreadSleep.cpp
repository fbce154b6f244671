// The framework's plug-in message thread is declared with the window
// system's own headers, which nothing else of ours includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/MessageThreadSleep.h"

#include <cstdint>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

bool realDispatchNextMessage (bool) __asm__("__real__ZN4juce32dispatchNextMessageOnSystemQueueEb");
bool wrapDispatchNextMessage (bool) __asm__("__wrap__ZN4juce32dispatchNextMessageOnSystemQueueEb");

namespace
{
// Wakes the sleeping message thread when it is asked to end (stopping it
// is the only thing that happens to it without a message or an event).
class ExitWake final : public juce::Thread::Listener
{
public:
    ExitWake()
        : fd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    ~ExitWake() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    void exitSignalSent() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
    }

    void clear()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
    }

    const int fd;
};

ExitWake& exitWake()
{
    // Lives as long as the library: a message thread that listens to it
    // has ended before the library goes (the last instance ends it).
    static ExitWake wake;
    return wake;
}

// Sleeps until a descriptor the framework reads has something, the thread
// is told to end, or longestSleepMs has passed.
void sleepUntilWork (const ExitWake& wake)
{
    std::vector<pollfd> watched;

    for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        watched.push_back ({fd, POLLIN, 0});

    watched.push_back ({wake.fd, POLLIN, 0});
    ::poll (watched.data(), (nfds_t) watched.size(), MessageThreadSleep::longestSleepMs);
}
} // namespace

bool wrapDispatchNextMessage (bool returnIfNoPendingMessages)
{
    auto* messageThread = returnIfNoPendingMessages ? dynamic_cast<juce::MessageThread*> (juce::Thread::getCurrentThread()) : nullptr;

    if (messageThread == nullptr)
        return realDispatchNextMessage (returnIfNoPendingMessages);

    auto& wake = exitWake();

    if (wake.fd < 0)
        return realDispatchNextMessage (true);

    // Once per thread object: the listener list keeps each listener once.
    messageThread->addListener (&wake);

    for (;;)
    {
        if (realDispatchNextMessage (true))
            return true;

        // Cleared before the look at the exit flag, so a signal sent after
        // the look still wakes the sleep below.
        wake.clear();

        // The thread's loop sees the flag and ends.
        if (messageThread->threadShouldExit())
            return false;

        sleepUntilWork (wake);
    }
}
