// The framework's plug-in message thread is declared with the window
// system's own headers, which nothing else of ours includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "Lv2MessageThread.h"

#include "core/MessageThreadCall.h"

#include <atomic>
#include <memory>

#include <pthread.h>

namespace Lv2MessageThread
{
namespace
{
std::recursive_mutex work;
// Guarded by work; read without it by the take-over's first look.
std::atomic<int> numViews{0};
// The plug-in's own thread, held stopped while views are open.
std::unique_ptr<juce::SharedResourcePointer<juce::MessageThread>> stoppedThread;

// While views are open the message thread's place belongs to whoever does
// the work: the host's UI thread in its calls, a host thread in the rounds it
// takes over, a host thread that frees an instance. When such other work
// ends, this thread of the module's own takes the place until the host's UI
// thread calls again: the host's thread goes back to the host, and nothing
// of the plug-in's runs on it unasked (a call it makes later waits for the
// message thread as any other thread's does). It never delivers messages.
class StandIn final : private juce::Thread
{
public:
    StandIn()
        : Thread ("Plexa stand-in")
    {
        startThread();
    }

    ~StandIn() override
    {
        signalThreadShouldExit();
        asked.signal();
        stopThread (-1);
    }

    void takePlace()
    {
        asked.signal();
        took.wait (-1);
    }

private:
    void run() override
    {
        for (;;)
        {
            asked.wait (-1);

            if (threadShouldExit())
                return;

            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            took.signal();
        }
    }

    juce::WaitableEvent asked, took;
};

// Guarded by work; there while views are open.
std::unique_ptr<StandIn> standIn;

// The calling thread did the work beside the host's UI thread: the
// stand-in takes the place.
void handToStandIn()
{
    if (standIn != nullptr && juce::MessageManager::getInstance()->isThisTheMessageThread())
        standIn->takePlace();
}

// The plug-in's own thread, while it runs, is "Plexa messages" for
// debuggers and the system's thread lists.
void nameOwnThread()
{
    // The framework's name for it is longer than a thread's name may be.
    const juce::SharedResourcePointer<juce::MessageThread> messageThread;

    if (messageThread->isRunning())
        pthread_setname_np ((pthread_t) messageThread->getThreadId(), "Plexa messages");
}

struct TakeOver final : MessageThreadCall::TakeOver
{
    bool mayTakeOver() override { return numViews.load() > 0; }

    // The host's UI thread takes the work back with its next call to a view.
    void handBack() override
    {
        const std::lock_guard<std::recursive_mutex> guard (work);
        handToStandIn();
    }

    bool beginRound() override
    {
        work.lock();
        return numViews.load() > 0;
    }

    void endRound() override { work.unlock(); }
};
} // namespace

ScopedWork::ScopedWork (Worker who)
    : lock (work)
    , worker (who)
{
    // While no view is open the plug-in's own thread does the work (a view
    // that opens stops it first, letting it finish what it does).
    if (numViews.load() > 0)
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

ScopedWork::~ScopedWork()
{
    if (worker == Worker::otherThread)
        handToStandIn();
}

void viewOpened()
{
    if (numViews.fetch_add (1) > 0)
        return;

    stoppedThread = std::make_unique<juce::SharedResourcePointer<juce::MessageThread>>();
    (*stoppedThread)->stop();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    standIn = std::make_unique<StandIn>();
}

void viewClosed()
{
    if (numViews.fetch_sub (1) > 1 || stoppedThread == nullptr)
        return;

    standIn.reset();

    // Instances still there need their messages delivered; with none left,
    // the thread goes with this hold.
    if (stoppedThread->getReferenceCount() > 1)
    {
        (*stoppedThread)->start();
        nameOwnThread();
    }

    stoppedThread.reset();
}

void runAsWork (const std::function<void()>& fn)
{
    const ScopedWork scope (ScopedWork::Worker::otherThread);

    if (numViews.load() > 0 || juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        fn();
        return;
    }

    struct Job
    {
        explicit Job (const std::function<void()>& f)
            : fn (f)
        {
        }

        // The caller's, on its stack: it waits until fn has run.
        const std::function<void()>& fn;
        juce::WaitableEvent done;
    };

    auto job = std::make_shared<Job> (fn);

    // No message is delivered any more once the plug-in's own thread has
    // been told to end for good: nothing else runs meanwhile.
    if (! juce::MessageManager::callAsync ([job]
                                           {
                                               job->fn();
                                               job->done.signal(); }))
    {
        fn();
        return;
    }

    job->done.wait (-1);
}

struct InstanceHold::Hold
{
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
};

InstanceHold::InstanceHold()
    : hold (std::make_unique<Hold>())
{
    nameOwnThread();
}

InstanceHold::~InstanceHold() = default;

void install()
{
    static TakeOver takeOver;
    MessageThreadCall::setTakeOver (&takeOver);
}
} // namespace Lv2MessageThread
