#pragma once

#include <juce_core/juce_core.h>

class ParameterPathLock;

// What the services that change the layers need of the thing that renders
// them: the lock blocks render under, whether no block renders now (the
// engine is muted, so a change may skip the lock), and the engine's path
// lock, which every structure change takes first. The processor is one;
// tests hand the services a plain one.
class RenderGate
{
public:
    virtual ~RenderGate() = default;

    virtual const juce::CriticalSection& getRenderLock() const noexcept = 0;
    virtual bool isRenderMuted() const noexcept = 0;
    virtual ParameterPathLock& getPathLock() noexcept = 0;
};
