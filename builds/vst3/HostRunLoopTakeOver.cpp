// The framework's plug-in message thread is declared with the window
// system's own headers, which nothing else of ours includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "HostRunLoopTakeOver.h"

#include "core/MessageThreadCall.h"

namespace
{
// While an editor is open, the wrapper delivers the plug-in's messages on the
// host's UI thread (through the host's run loop) and stops the plug-in's own
// message thread. A host that calls state or activation from another thread
// may block that UI thread meanwhile; the calling thread then delivers the
// messages itself and afterwards restarts the plug-in's own thread, which
// delivers them until the host's UI thread takes them back (the wrapper stops
// it again then).
struct HostRunLoopTakeOver final : MessageThreadCall::TakeOver
{
    bool mayTakeOver() override
    {
        return ! juce::SharedResourcePointer<juce::MessageThread>()->isRunning();
    }

    void handBack() override
    {
        juce::SharedResourcePointer<juce::MessageThread> messageThread;

        if (! messageThread->isRunning())
            messageThread->start();
    }
};
} // namespace

void installHostRunLoopTakeOver()
{
    static HostRunLoopTakeOver takeOver;
    MessageThreadCall::setTakeOver (&takeOver);
}
