#pragma once

#include <juce_core/juce_core.h>

// What the services that change the layers need of the thing that renders
// them: the lock blocks render under, and whether no block renders now (the
// engine is muted, so a change may skip the lock). The processor is one;
// tests hand the services a plain one.
class RenderGate
{
public:
    virtual ~RenderGate() = default;

    virtual const juce::CriticalSection& getRenderLock() const noexcept = 0;
    virtual bool isRenderMuted() const noexcept = 0;
};
