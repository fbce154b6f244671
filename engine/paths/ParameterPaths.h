#pragma once

#include "core/LockFreeQueue.h"
#include "core/ParameterAddressing.h"
#include "core/RealtimeGate.h"
#include "engine/paths/PathCommandQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

class LayerCommands;
class LayerProcessor;
class LayerStack;
class PathKnobs;
struct EngineBroadcasters;

// The processor's parameter paths: it is their root. Its words pick a layer
// ("inst" n, "midi" n, "aux" n, "master"), the master volume, a macro knob,
// or one of its commands ("variation", "init", "load", "embed", "plexa");
// the words after a layer's are the layer's (LayerParameterPaths.cpp). The
// processor answers the paths' questions (ParametersManager) from here.
//
// It works on the layer stack, the layer commands, the macro knobs and the
// broadcasters it is handed; what the patch commands do to the patch, and
// the thread that renders blocks, it asks of its Host (the processor; tests
// hand it a fake one).
//
// Resolution runs on the caller's thread (off the message thread under the
// engine's path lock, core/ParameterAddressing.h). Commands only ever run on the
// message thread: from any other thread they are queued, in order, and so
// are the plain writes that arrive while commands wait.
//
// Writes of parameters (OSC, controller files, knobs turned on screen) that
// come while another thread renders the blocks are resolved where they come
// and queued for that thread, which applies them at the start of its next
// block, in the order they came, together with the knobs' moves
// (MacroKnobs): those made on the message thread take their place among
// its writes. What that thread uses was resolved in the structure as it
// stands: when a structure change starts, the message thread keeps it out
// (the real-time gate) and applies what waits itself; when the change ends,
// the knobs' targets are resolved again and it may go on.
class ParameterPaths : private ParameterPathLock::StructureObserver
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;

        // Message thread: the patch commands. "variation" sets the patch's
        // variation (and tells the editor); "init" starts the patch anew;
        // "load" (mode 0) and "embed" (mode 3) load a preset-database row.
        virtual void setVariation (float value) = 0;
        virtual void initPatch() = 0;
        virtual void loadPatchFromDatabaseRow (int rowId, int mode) = 0;

        // Message thread: what went wrong between loads, for the next load's
        // errors.
        virtual void reportBetweenLoads (const juce::String& text) = 0;

        // Any thread: the thread that rendered the last block.
        virtual juce::Thread::ThreadID getBlockThreadId() const noexcept = 0;

        // Any thread: true while a thread other than the caller renders the
        // blocks (it rendered one a moment ago).
        virtual bool isRenderingElsewhere() const noexcept = 0;
    };

    // root: the processor as the paths' manager (queued plain writes are set
    // through it); macroOwner: the processor whose host parameters the macro
    // knobs are.
    ParameterPaths (Host& host,
                    ParameterPathLock& lock,
                    ParametersManager& root,
                    juce::AudioProcessor& macroOwner,
                    LayerStack& layerStack,
                    LayerCommands& commands,
                    PathKnobs& knobs,
                    EngineBroadcasters& engineBroadcasters) noexcept
        : host (host)
        , pathLock (lock)
        , root (root)
        , macroOwner (macroOwner)
        , layers (layerStack)
        , layerCommands (commands)
        , macroKnobs (knobs)
        , broadcasters (engineBroadcasters)
    {
    }

    ~ParameterPaths() override;

    // Once the processor is constructed, before its first block, and before
    // it is taken apart: from attach on, structure changes reach the
    // real-time side.
    void attach();
    void detach();

    // Any thread but the audio thread (see core/ParameterAddressing.h).
    int resolveParameterPath (const juce::StringArray& words,
                              int firstWord,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& plugin,
                              int& parameterIndex);
    // Any thread but the audio thread: on the message thread the command
    // runs at once; from any other thread it is queued for the message
    // thread, behind every path write queued before it. Non-finite values
    // are ignored.
    void setParameterValueByPath (const juce::String& path, float value);
    // Off the message thread, while commands wait: queues plain writes too.
    bool deferParameterWrite (const juce::String& path, float value);

    // Message thread.
    std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& nodeName);
    // "midi/" n "/", "inst/" n "/", "aux/" n "/" or "master/" followed by the
    // layer's prefix; empty for a plug-in in no layer.
    juce::String getPathPrefix (const juce::AudioProcessor* plugin);
    // The layer a path names by its first words ("master", "inst" n, "aux"
    // n, "midi" n), or null.
    LayerProcessor* getLayerForPath (const juce::String& path) const;
    // The layer's display name for a link row, "Master Effects" for master
    // paths, else empty.
    juce::String getLinkTargetDisplayName (const juce::String& path) const;

    // True on the thread that runs the processor's blocks (or any real-time
    // thread), where paths must not be set.
    bool isAudioThread() const noexcept;
    bool isRenderingElsewhere() const noexcept { return host.isRenderingElsewhere(); }

    //==========================================================================
    // The real-time side.

    // Kept by the thread that renders while it applies what it was handed,
    // paused by whoever replaces or frees what that is.
    RealtimeGate& getRealtimeGate() noexcept { return realtimeGate; }

    // Any thread but the one that renders: queues a resolved write for the
    // thread that renders, which applies it at the start of its next block,
    // after every write queued before it. False (apply it now) when no other
    // thread renders, or inside a structure change. Never drops a write: when
    // the queue is full, the writes waiting and this one are applied here,
    // with the thread that renders kept out.
    bool queueWrite (const ParameterTarget& target, float value);

    // The same for a move of macro knob index to value (the knob's own
    // units) made on the message thread: its links are driven where it
    // stands among the queued writes, so that what the writes before it set
    // is in place when they act, and the writes after it land after them.
    bool queueKnobMove (int index, float value);

    // The thread that renders, at the start of each block or piece and after
    // its MIDI input stage: the knobs' moves and the queued writes. Real-time
    // safe; while a structure change keeps it out, they wait.
    void applyRealtimeChanges() noexcept;

    // The thread that renders: keeps the real-time gate for a whole block,
    // whose layers make settings the gate guards (the host's points within
    // it); meanwhile applyRealtimeChanges keeps it too. False (nothing kept)
    // while a structure change keeps the thread out.
    bool keepRealtimeGate() noexcept;
    void leaveRealtimeGate() noexcept;

    // Applies what waits for the thread that renders here, with that thread
    // kept out.
    void applyWaitingChangesHere();

    // Message thread: applies every path write other threads queued so far
    // (an async update does it; tests call it to deliver at once).
    void applyQueuedPathWrites() { pathCommands.applyPending(); }

    // The row a "load" or "embed" path value names: the value's whole part,
    // kept within the int range (-1 and below name no row).
    static int databaseRowOfPathValue (float value) noexcept;

    // The engine's path lock, which the structure changes of its layers and
    // of everything they hold take.
    ParameterPathLock& getPathLock() noexcept { return pathLock; }

private:
    Host& host;
    ParameterPathLock& pathLock;
    ParametersManager& root;
    juce::AudioProcessor& macroOwner;
    LayerStack& layers;
    LayerCommands& layerCommands;
    PathKnobs& macroKnobs;
    EngineBroadcasters& broadcasters;

    // The message-thread half of setParameterValueByPath.
    void applyPathCommand (const juce::String& path, float value);
    void applyLayerCommand (LayerProcessor& layer, const juce::StringArray& words, int commandWord, float value);
    void applyQueuedPathWrite (const PathCommandQueue::Entry& entry);
    void reportDroppedPathWrites (long numDropped);

    void structureChangeStarting() override;
    void structureChangeEnded() override;

    // A write of target, or (knob 0 or above) a move of that knob.
    struct QueuedWrite
    {
        ParameterTarget target;
        float value = 0.0f;
        int knob = -1;
    };

    bool queue (const QueuedWrite& write);

    // Under the gate's entry or pause; driveKnobs on the thread that renders
    // and the message thread, which alone may drive the knobs.
    void applyQueuedWrites (bool driveKnobs = true) noexcept;
    void apply (const QueuedWrite& write, bool driveKnobs) noexcept;

    RealtimeGate realtimeGate;
    // The thread that renders keeps the gate (keepRealtimeGate).
    bool gateKept = false;
    LockFreeQueue<QueuedWrite, 1024> realtimeWrites;
    bool attached = false;
    bool pausedForStructureChange = false; // the structure change's thread

    // Path writes from other threads, applied in order on the message thread.
    PathCommandQueue pathCommands{[this] (const PathCommandQueue::Entry& entry)
                                  { applyQueuedPathWrite (entry); },
                                  [this] (long numDropped)
                                  { reportDroppedPathWrites (numDropped); }};

    JUCE_DECLARE_NON_COPYABLE (ParameterPaths)
};
