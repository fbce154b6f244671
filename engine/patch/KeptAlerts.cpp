#include "KeptAlerts.h"

#include <algorithm>
#include <utility>

KeptAlerts::KeptAlerts (std::function<void()> onKeptToCall)
    : onKept (std::move (onKeptToCall))
{
}

void KeptAlerts::add (const Alert& alert)
{
    {
        const juce::ScopedLock sl (lock);

        // A host that loads the same state again and again must not grow
        // the list without end, nor have the editor show one text many times.
        if (alerts.size() >= maxAlerts || std::find (alerts.begin(), alerts.end(), alert) != alerts.end())
            return;

        alerts.push_back (alert);
    }

    if (onKept != nullptr)
        onKept();
}

std::vector<KeptAlerts::Alert> KeptAlerts::take()
{
    const juce::ScopedLock sl (lock);
    return std::exchange (alerts, {});
}

bool KeptAlerts::isEmpty() const
{
    const juce::ScopedLock sl (lock);
    return alerts.empty();
}
