#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A timer that keeps a view up to date (a meter's level, a value shown from
// the engine or a parameter, a title), and so has nothing to do while
// nobody can see the view: while the window that holds the view is
// minimised or hidden it stands still, which costs neither the framework's
// timer thread nor the message thread anything, and it runs again within
// windowCheckMs of the window showing. A view on no window of the desktop
// (drawn into an image, or a test's) keeps it running. While no such timer
// runs, the framework's desktop stops its watch of the mouse for global
// mouse listeners (which every text editor is) until one runs again.
//
// The timers of all views that run at one interval share one framework
// timer (a pace), so however many views poll, the framework's timer thread
// and the message thread wake once per interval for all of them; a timer
// started on a pace first fires at its next beat, within one interval.
//
// Used like the framework's Timer, with the view it serves. The view
// outlives the timer (the timer is the view's, or a member's of it).
// Message thread only.
class ViewTimer
{
public:
    explicit ViewTimer (const juce::Component& view);
    virtual ~ViewTimer();

    virtual void timerCallback() = 0;

    void startTimer (int intervalMs);
    void startTimerHz (int timesPerSecond);
    void stopTimer();
    // Started and not stopped: running, or standing still for its window.
    bool isTimerRunning() const noexcept { return intervalMs > 0; }
    int getTimerInterval() const noexcept { return intervalMs; }
    // Standing still while its window is minimised or hidden.
    bool isWaitingForWindow() const;

    // False while the window that holds view is minimised or hidden; true
    // otherwise, and for a view on no window of the desktop. Whether a
    // window is minimised is asked of the window system at most once per
    // windowCheckMs.
    static bool isInShownWindow (const juce::Component& view);
    // The framework's Component::isShowing, with the window's state asked
    // as above: for views that follow the engine's change messages.
    static bool isShowing (const juce::Component& view);

    // How many of these timers in the process run now, and how many
    // framework timers they run on (for tests).
    static int getNumRunning();
    static int getNumPaces();

    static constexpr int windowCheckMs = 250;

private:
    class Windows;

    void tick();
    void resume();
    void tickOnPace (int interval);
    void leavePace();

    const juce::Component& view;
    int intervalMs = 0;
    // The interval of the pace it ticks on; 0 while it ticks on none.
    int paceMs = 0;
    juce::SharedResourcePointer<Windows> windows;

    JUCE_DECLARE_NON_COPYABLE (ViewTimer)
};

// A framework widget's own timer, which the framework starts when it makes
// the widget and keeps running for good (a keyboard's repaint of keys that
// changed, a tooltip window's watch of the mouse), run as a ViewTimer of view
// instead: at the framework's interval while view's window shows, and not
// at all while it is minimised or hidden. Made after the widget, and gone
// before it. Message thread only.
class FrameworkTimerTakeOver final : private ViewTimer
{
public:
    FrameworkTimerTakeOver (const juce::Component& view, juce::Timer& frameworkTimer);

    // The framework declares such timers as private bases of its widgets,
    // which only an old-style cast reaches.
    template <typename Widget>
    static juce::Timer& timerOf (Widget& widget)
    {
        return (juce::Timer&) widget;
    }

    // After the framework may have started its timer again; also done at
    // each turn.
    void takeOver();

private:
    void timerCallback() override;

    juce::Timer& frameworkTimer;
};

// A view's listener to a broadcaster that announces what the view shows (the
// engine's meters and loads, announced for every block): it listens only
// while the view's window shows, so that the broadcaster posts nothing for
// it while the window is minimised or hidden, and it listens again within
// ViewTimer::windowCheckMs of the window showing. The broadcaster outlives
// it. Message thread only.
class ViewChangeListener final : private juce::ChangeListener, private ViewTimer
{
public:
    ViewChangeListener (const juce::Component& view, juce::ChangeBroadcaster& source, std::function<void()> onChange);
    ~ViewChangeListener() override;

    bool isListening() const noexcept { return listening; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // The window shows again.
    void timerCallback() override;

    const juce::Component& view;
    juce::ChangeBroadcaster& source;
    const std::function<void()> onChange;
    bool listening = true;
};
