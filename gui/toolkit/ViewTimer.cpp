// Whether a window is minimised is asked of the window system in its own
// terms, declared with its own headers, which nothing else of ours includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/toolkit/ViewTimer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace
{
// A window manager unmaps a window it minimises and marks it iconic
// (WM_STATE); a plug-in's window goes with the host's window it sits in.
// The framework's own answer cannot be had where the display had no window
// manager when the framework started (it would ask for an atom it never
// learned).
bool isMinimisedOrUnmapped (const juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();

    if (display == nullptr || window == 0)
        return false;

    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes{};

    if (x.xGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state != IsViewable)
        return true;

    // The atom exists once a window manager runs, and then for good.
    static ::Display* atomDisplay = nullptr;
    static Atom wmState = None;

    if (atomDisplay != display || wmState == None)
    {
        atomDisplay = display;
        wmState = x.xInternAtom (display, "WM_STATE", True);
    }

    if (wmState == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long numItems = 0, bytesLeft = 0;
    unsigned char* data = nullptr;
    auto iconic = false;

    if (x.xGetWindowProperty (display, window, wmState, 0, 1, False, wmState, &type, &format, &numItems, &bytesLeft, &data) == Success
        && data != nullptr && type == wmState && format == 32 && numItems > 0)
        iconic = *reinterpret_cast<const long*> (data) == IconicState;

    if (data != nullptr)
        x.xFree (data);

    return iconic;
}
} // namespace

// The timers that stand still for their windows, and what is known of the
// windows: one check of those timers' windows every windowCheckMs, only
// while there are any.
class ViewTimer::Windows final : private juce::Timer
{
public:
    bool isShown (const juce::Component& view)
    {
        return isWindowShown (*view.getTopLevelComponent());
    }

    void wait (ViewTimer& timer)
    {
        if (std::find (waiting.begin(), waiting.end(), &timer) == waiting.end())
            waiting.push_back (&timer);

        if (! isTimerRunning())
            startTimer (windowCheckMs);

        if (getNumRunning() == 0)
            pauseDesktopTimer();
    }

    // Something shows again.
    void resumeDesktopTimer()
    {
        if (! desktopTimerPaused)
            return;

        desktopTimerPaused = false;
        auto& timer = FrameworkTimerTakeOver::timerOf<juce::Desktop> (juce::Desktop::getInstance());

        if (! timer.isTimerRunning())
            timer.startTimer (desktopTimerInterval);
    }

    void forget (const ViewTimer& timer)
    {
        waiting.erase (std::remove (waiting.begin(), waiting.end(), &timer), waiting.end());

        if (waiting.empty())
            stopTimer();
    }

    bool isWaiting (const ViewTimer& timer) const
    {
        return std::find (waiting.begin(), waiting.end(), &timer) != waiting.end();
    }

    void add (ViewTimer& timer) { all.push_back (&timer); }
    void remove (ViewTimer& timer) { all.erase (std::remove (all.begin(), all.end(), &timer), all.end()); }

    int getNumRunning() const
    {
        return (int) std::count_if (all.begin(), all.end(), [] (const ViewTimer* timer)
                                    { return timer->paceMs > 0; });
    }

    int getNumPaces() const { return (int) paces.size(); }

    void join (ViewTimer& timer, int interval)
    {
        auto& pace = paces[interval];

        if (pace == nullptr)
            pace = std::make_unique<Pace> (*this, interval);

        pace->members.push_back (&timer);

        if (! pace->isTimerRunning())
            pace->startTimer (interval);
    }

    void leave (ViewTimer& timer, int interval)
    {
        auto found = paces.find (interval);

        if (found == paces.end())
            return;

        auto& members = found->second->members;
        members.erase (std::remove (members.begin(), members.end(), &timer), members.end());

        // A pace in the middle of its beat is dropped once the beat is over.
        if (members.empty() && ! found->second->beating)
            paces.erase (found);
    }

private:
    struct Known
    {
        const juce::ComponentPeer* peer;
        bool minimised;
        juce::uint32 checkedAt;
    };

    // Asking costs round trips to the window system, so the answer is kept
    // for windowCheckMs.
    bool isMinimised (const juce::ComponentPeer& peer)
    {
        const auto now = juce::Time::getMillisecondCounter();

        // A peer that went may come back at the same address.
        known.erase (std::remove_if (known.begin(), known.end(), [now] (const Known& k)
                                     { return now - k.checkedAt >= (juce::uint32) windowCheckMs; }),
                     known.end());

        for (auto& k : known)
            if (k.peer == &peer)
                return k.minimised;

        const auto minimised = isMinimisedOrUnmapped (peer);
        known.push_back ({&peer, minimised, now});
        return minimised;
    }

    bool isWindowShown (const juce::Component& top)
    {
        if (! top.isOnDesktop())
            return true;

        if (! top.isVisible())
            return false;

        auto* peer = top.getPeer();
        return peer == nullptr || ! isMinimised (*peer);
    }

    // The desktop runs it while there are global mouse listeners, and starts
    // it again at the next mouse event in any of its windows.
    void pauseDesktopTimer()
    {
        auto& timer = FrameworkTimerTakeOver::timerOf<juce::Desktop> (juce::Desktop::getInstance());

        if (desktopTimerPaused || ! timer.isTimerRunning())
            return;

        desktopTimerInterval = timer.getTimerInterval();
        timer.stopTimer();
        desktopTimerPaused = true;
    }

    // Each window asked once, however many of its views' timers wait.
    void timerCallback() override
    {
        const auto candidates = waiting;
        std::vector<std::pair<const juce::Component*, bool>> windowsShown;

        for (auto* timer : candidates)
        {
            if (! isWaiting (*timer))
                continue;

            auto* top = timer->view.getTopLevelComponent();
            auto known = std::find_if (windowsShown.begin(), windowsShown.end(), [top] (const auto& w)
                                       { return w.first == top; });

            if (known == windowsShown.end())
                known = windowsShown.insert (windowsShown.end(), {top, isWindowShown (*top)});

            if (known->second)
            {
                forget (*timer);
                timer->resume();
                resumeDesktopTimer();
            }
        }
    }

    // The view timers of one interval, ticked together.
    struct Pace final : juce::Timer
    {
        Pace (Windows& w, int interval)
            : owner (w)
            , intervalMs (interval)
        {
        }

        void timerCallback() override
        {
            // A tick may stop, start or delete any view timer, this one's
            // members included: each is ticked only while it still is one.
            // Deleting the process's last view timer would delete the paces'
            // owner, and this pace with it, mid-tick: it lives until the
            // tick is over.
            const juce::SharedResourcePointer<Windows> keepAlive;
            const auto beat = members;
            beating = true;

            for (auto* timer : beat)
                if (std::find (members.begin(), members.end(), timer) != members.end())
                    timer->tick();

            beating = false;

            if (members.empty())
                owner.paces.erase (intervalMs); // deletes this
        }

        Windows& owner;
        const int intervalMs;
        std::vector<ViewTimer*> members;
        bool beating = false;
    };

    std::vector<ViewTimer*> waiting, all;
    std::map<int, std::unique_ptr<Pace>> paces;
    std::vector<Known> known;
    bool desktopTimerPaused = false;
    int desktopTimerInterval = 100;
};

ViewTimer::ViewTimer (const juce::Component& v)
    : view (v)
{
    windows->add (*this);
}

ViewTimer::~ViewTimer()
{
    stopTimer();
    windows->remove (*this);
}

void ViewTimer::startTimer (int newIntervalMs)
{
    intervalMs = juce::jmax (1, newIntervalMs);

    if (! windows->isWaiting (*this))
    {
        tickOnPace (intervalMs);
        windows->resumeDesktopTimer();
    }
}

void ViewTimer::tickOnPace (int interval)
{
    if (paceMs == interval)
        return;

    leavePace();
    windows->join (*this, interval);
    paceMs = interval;
}

void ViewTimer::leavePace()
{
    if (paceMs > 0)
        windows->leave (*this, paceMs);

    paceMs = 0;
}

void ViewTimer::startTimerHz (int timesPerSecond)
{
    if (timesPerSecond > 0)
        startTimer (1000 / timesPerSecond);
    else
        stopTimer();
}

void ViewTimer::stopTimer()
{
    intervalMs = 0;
    leavePace();
    windows->forget (*this);
}

bool ViewTimer::isWaitingForWindow() const
{
    return windows->isWaiting (*this);
}

bool ViewTimer::isInShownWindow (const juce::Component& view)
{
    return juce::SharedResourcePointer<Windows>()->isShown (view);
}

bool ViewTimer::isShowing (const juce::Component& view)
{
    for (auto* c = &view; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return isInShownWindow (view);
}

int ViewTimer::getNumRunning()
{
    return juce::SharedResourcePointer<Windows>()->getNumRunning();
}

int ViewTimer::getNumPaces()
{
    return juce::SharedResourcePointer<Windows>()->getNumPaces();
}

void ViewTimer::tick()
{
    if (! windows->isShown (view))
    {
        leavePace();
        windows->wait (*this);
        return;
    }

    timerCallback();
}

void ViewTimer::resume()
{
    if (intervalMs > 0)
        tickOnPace (intervalMs);
}

//==============================================================================
FrameworkTimerTakeOver::FrameworkTimerTakeOver (const juce::Component& view, juce::Timer& timer)
    : ViewTimer (view)
    , frameworkTimer (timer)
{
    takeOver();
}

void FrameworkTimerTakeOver::takeOver()
{
    if (! frameworkTimer.isTimerRunning())
        return;

    startTimer (frameworkTimer.getTimerInterval());
    frameworkTimer.stopTimer();
}

void FrameworkTimerTakeOver::timerCallback()
{
    takeOver();
    frameworkTimer.timerCallback();
}

//==============================================================================
ViewChangeListener::ViewChangeListener (const juce::Component& v, juce::ChangeBroadcaster& s, std::function<void()> action)
    : ViewTimer (v)
    , view (v)
    , source (s)
    , onChange (std::move (action))
{
    source.addChangeListener (this);
}

ViewChangeListener::~ViewChangeListener()
{
    source.removeChangeListener (this);
}

void ViewChangeListener::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isInShownWindow (view))
    {
        onChange();
        return;
    }

    // The timer stands still until the window shows.
    source.removeChangeListener (this);
    listening = false;
    startTimer (1);
}

void ViewChangeListener::timerCallback()
{
    stopTimer();
    source.addChangeListener (this);
    listening = true;
}
