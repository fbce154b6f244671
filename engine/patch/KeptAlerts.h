#pragma once

#include "platform/UiServices.h"

#include <functional>
#include <vector>

// Alerts a plug-in instance holds for its editor. A host may load a state
// while it holds its own locks or has stopped the message thread, and there
// may be no editor at all; so what such a load reports is kept here, and the
// editor shows it inside itself when it opens, or at once when it is open.
//
// Any thread but the audio thread (loads run on the message thread or a
// host's thread): the list is guarded by a lock of its own and holds at most
// maxAlerts, each text once.
class KeptAlerts
{
public:
    static constexpr size_t maxAlerts = 16;

    struct Alert
    {
        UiServices::AlertKind kind = UiServices::AlertKind::info;
        juce::String title, message;

        bool operator== (const Alert& other) const
        {
            return kind == other.kind && title == other.title && message == other.message;
        }
    };

    // onKept: told after each alert that was added, on the adding thread.
    explicit KeptAlerts (std::function<void()> onKept);

    void add (const Alert& alert);
    // Everything kept, oldest first; the list is empty afterwards.
    std::vector<Alert> take();
    bool isEmpty() const;

    // While it lives, the alerts raised on this thread are kept in alerts
    // instead of opening windows.
    class Capture final : public UiServices::AlertCapture
    {
    public:
        explicit Capture (KeptAlerts& alerts)
            : kept (alerts)
        {
        }

        void alertRaised (UiServices::AlertKind kind, const juce::String& title, const juce::String& message) override
        {
            kept.add ({kind, title, message});
        }

    private:
        KeptAlerts& kept;
    };

private:
    const std::function<void()> onKept;
    mutable juce::CriticalSection lock;
    std::vector<Alert> alerts;

    JUCE_DECLARE_NON_COPYABLE (KeptAlerts)
};
