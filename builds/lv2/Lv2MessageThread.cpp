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
std::atomic<int> numViews { 0 };
// The plug-in's own thread, held stopped while views are open.
std::unique_ptr<juce::SharedResourcePointer<juce::MessageThread>> stoppedThread;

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
    void handBack() override {}

    bool beginRound() override
    {
        work.lock();
        return numViews.load() > 0;
    }

    void endRound() override { work.unlock(); }
};
} // namespace

ScopedWork::ScopedWork()
    : lock (work)
{
    // While no view is open the plug-in's own thread does the work (a view
    // that opens stops it first, letting it finish what it does).
    if (numViews.load() > 0)
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

ScopedWork::~ScopedWork() = default;

void viewOpened()
{
    if (numViews.fetch_add (1) > 0)
        return;

    stoppedThread = std::make_unique<juce::SharedResourcePointer<juce::MessageThread>>();
    (*stoppedThread)->stop();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void viewClosed()
{
    if (numViews.fetch_sub (1) > 1 || stoppedThread == nullptr)
        return;

    // Instances still there need their messages delivered; with none left,
    // the thread goes with this hold.
    if (stoppedThread->getReferenceCount() > 1)
    {
        (*stoppedThread)->start();
        nameOwnThread();
    }

    stoppedThread.reset();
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
