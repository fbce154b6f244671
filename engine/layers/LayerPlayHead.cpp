/*
 * Passes each play head call on to the transport through transport.reach, whose last argument is
 * the answer once the stack has let go. A plug-in then gets an empty position and is told that it
 * cannot control the transport.
 */
#include "engine/layers/LayerPlayHead.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> LayerPlayHead::getPosition() const
{
    return transport.reach ([] (juce::AudioPlayHead& playHead)
                            { return playHead.getPosition(); },
                            juce::Optional<PositionInfo>{});
}

bool LayerPlayHead::canControlTransport()
{
    return transport.reach ([] (juce::AudioPlayHead& playHead)
                            { return playHead.canControlTransport(); },
                            false);
}

void LayerPlayHead::transportPlay (bool shouldStartPlaying)
{
    // The lambda returns true only because reach needs a result of the same type as its fallback;
    // nobody reads it. The two methods below do the same.
    transport.reach ([shouldStartPlaying] (juce::AudioPlayHead& playHead)
                     { playHead.transportPlay (shouldStartPlaying); return true; },
                     false);
}

void LayerPlayHead::transportRecord (bool shouldStartRecording)
{
    transport.reach ([shouldStartRecording] (juce::AudioPlayHead& playHead)
                     { playHead.transportRecord (shouldStartRecording); return true; },
                     false);
}

void LayerPlayHead::transportRewind()
{
    transport.reach ([] (juce::AudioPlayHead& playHead)
                     { playHead.transportRewind(); return true; },
                     false);
}
