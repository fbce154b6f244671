#pragma once

#include <juce_core/juce_core.h>

class EngineRoot;
class ParameterPathLock;
class LayerLinks;
class LayerStack;
class MidiInputStage;
struct EngineBroadcasters;

// What every layer of an engine works with besides its own plug-ins, handed
// to each when it is made (the layer commands make them): the lock blocks
// render under (the processor's callback lock), the engine's path lock (its
// structure changes take it, and the plug-ins it takes in join it), the audio-thread events its
// notices travel by, the root's pan law, the stack it is in (the master
// layer, the latency room), the links into its inserts (the macro knobs'), and
// the input stage whose expression gain a level change restarts. The
// processor holds one for its layers; tests build one over services of
// their own, with no processor.
//
// Every member outlives the layers. Nothing here allocates or locks when a
// layer reads it on the audio thread: the members are plain references.
struct LayerServices
{
    const juce::CriticalSection& renderLock;
    ParameterPathLock& pathLock;
    EngineBroadcasters& broadcasters;
    EngineRoot& root;
    LayerStack& layers;
    LayerLinks& links;
    MidiInputStage& input;
};
