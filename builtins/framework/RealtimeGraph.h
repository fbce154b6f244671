#pragma once

#include "core/RealtimeHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The framework's processor graph with a render sequence of our own. The
// framework keeps the nodes, the connections and the nodes' preparation; the
// render is ours, because the framework's own, in JUCE 7.0.5, does on the
// rendering thread what a real-time thread must not do: it builds its
// buffers in the first block after every change (allocations), copies a MIDI
// buffer by assignment wherever one MIDI output feeds two inputs
// (allocations in every block) and takes every node's callback lock around
// the node's render (a mutex per node and block).
//
// Here the message thread builds the whole sequence (the order of the nodes,
// one audio and one MIDI buffer per node at the prepared size, a delay line
// for every connection the graph's latency compensation needs) and hands it
// over lock-free; the rendering thread takes the newest one at the start of a
// block and hands the one it leaves back to the message thread, which frees
// it (and with it the last reference to a removed node, so plug-ins are
// always deleted on the message thread). A block therefore renders either
// the old graph or the new one, never a half-changed one, and the rendering
// thread allocates nothing, takes no lock and posts nothing.
//
// What the framework's render did and this one does too: nodes in an order
// where every node comes after its sources, the latency compensation of
// merging audio paths, bypass (the plug-in's bypass parameter, else the
// node's processBlockBypassed), silence from a suspended processor, the play
// head handed to every node before its render, and blocks longer than
// prepared split into prepared-size pieces. Unlike it, every node's channels
// start cleared before its inputs are added, and a block with no MIDI and
// silent input is not rendered at all while every node is a built-in at rest
// (InternalPlugin::isAtRest): it is silence.
//
// Each node that takes MIDI (and the graph's MIDI output) keeps the notes
// and pedals that reached it and have not ended, across edits. When the
// sources of its MIDI change (a node before it added, removed, replaced or
// moved, or a plug-in other than the program's MIDI effects switched in or
// out of bypass), the path those notes came by is gone: the first block
// after the change hands the node a note-off for each and a release for each
// pedal, at its start. A note-off that ends nothing it got never reaches it,
// so a note ended that way is not ended twice when its own note-off still
// finds a way there. A node switched off by its own flag whose plug-in then
// hears no MIDI (all but the program's MIDI effects) gets those ends as it
// goes off, rendered where nobody hears them, since the releases that come
// while it is off never reach it; its MIDI passes it untouched meanwhile.
//
// A plug-in not of the program's own that sends MIDI keeps no promise to end
// the notes it starts (a setting changed under a held key sends the key's
// note-off elsewhere), but the notes it makes last as it makes them: a
// delay's echo, a toggled note, a strum outlive the key. The graph keeps the
// book of what it sent and ends what is left of it when the plug-in changes
// under it (a setting, a loaded state or program, the transport stopping:
// ahead of the block's own events), at a panic at its input (on that
// channel, there), and once nothing has been held at its input for as long
// as the plug-in reports as its tail (a limit of its own when it reports
// none); its bypass or removal ends it where it went, as a new path.
//
// Threads: the structure is edited on the message thread. commit() makes an
// edit audible at the next block; without it a change reaches the render
// when the graph's change message arrives. processBlock runs on one thread at
// a time (the thread that renders the layer, an outer graph, or the message
// thread in tests).
class RealtimeGraph : public juce::AudioProcessorGraph, private juce::ChangeListener, private juce::Timer
{
public:
    RealtimeGraph();
    ~RealtimeGraph() override;

    // Message thread: prepares the nodes the framework has not prepared yet,
    // builds the render sequence from the nodes and connections as they are
    // now and hands it to the rendering thread, which plays it from its next
    // block. Off the message thread the graph renders silence until the
    // message thread has built the sequence.
    void commit();

    //==========================================================================
    // juce::AudioProcessor. Preparation and release are the message thread's.
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;

    // Any thread, lock-free: every node is reset by the rendering thread
    // before its next block, so a reset never meets an edit of the graph or
    // a render of a node.
    void reset() override;

    // The rendering thread. Without a prepared sequence: silence and no MIDI.
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return false; }

    // The rendering thread, after processBlock: whether that block was the
    // silence of a graph at rest (nothing rendered, every channel cleared).
    bool restedInLastBlock() const noexcept { return rested; }

    // The rendering thread, between blocks: whether a block with no MIDI and
    // silent audio would be the silence of a graph at rest once more, so an
    // owner may leave it unrendered. The last block rested with no note or
    // pedal open at any node (a node switched off meanwhile then has nothing
    // to end), and no new sequence and no reset wait.
    bool staysAtRest() const noexcept
    {
        return rested && restedHoldingNothing && ! sequences.isOffered() && ! resetRequested.load (std::memory_order_acquire);
    }

    //==========================================================================
    // Message thread: while it exists, the rendering thread leaves one node's
    // processor alone (the node is silent and passes no MIDI); its
    // constructor waits until a render of that processor in progress has
    // ended. For changes that must not overlap the processor's render, such
    // as restoring its state.
    class ScopedNodeExclusion
    {
    public:
        ScopedNodeExclusion (RealtimeGraph& graph, juce::AudioProcessor* processor);
        ~ScopedNodeExclusion();

    private:
        RealtimeGraph& graph;
        JUCE_DECLARE_NON_COPYABLE (ScopedNodeExclusion)
    };

    // Any thread: the processor of the last node whose output held a NaN,
    // an infinity or a level no music reaches (that node was silenced for
    // the block), taken once; null when none was seen since the last call.
    juce::AudioProcessor* takeUnsoundSource() noexcept { return unsoundSource.exchange (nullptr, std::memory_order_acq_rel); }

    // How many sequences have been handed over (tests count rebuilds with it).
    int getNumSequencesBuilt() const noexcept { return numSequencesBuilt; }

private:
    struct Sequence;
    struct Arrivals;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // Builds and hands over when the graph differs from the last sequence.
    void commitIfChanged();
    std::unique_ptr<Sequence> build();
    std::vector<std::uintptr_t> describeStructure() const;
    void publish (std::unique_ptr<Sequence> sequence);

    // The rendering thread's. At rest: no MIDI comes in, the audio that comes
    // in is silent, and every node is a built-in that would put out silence
    // and stay as it is.
    static bool isAtRest (const Sequence& sequence, const juce::AudioBuffer<float>& audio, const juce::MidiBuffer& midi) noexcept;
    void renderPiece (Sequence& sequence, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int numSamples) noexcept;
    static void admitMidi (Sequence& sequence, size_t stepIndex) noexcept;
    static int lastPlaceOf (const juce::MidiBuffer& midi) noexcept;
    static void noteInputPanics (Sequence& sequence, const juce::MidiBuffer& input) noexcept;
    static juce::uint64 settingsOf (juce::AudioProcessor& processor) noexcept;
    static void bookOutput (Sequence& sequence, size_t stepIndex, int lastInput, bool changed, int numSamples) noexcept;

    // The settings of the last prepareToPlay; 0 while released.
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    std::vector<std::uintptr_t> builtStructure;
    // What reached each node that takes MIDI, by node id (message thread;
    // the sequences share them with the rendering thread).
    std::map<juce::uint32, std::shared_ptr<Arrivals>> arrivalsOfNodes;
    int numSequencesBuilt = 0;

    RealtimeHandOver<Sequence> sequences;

    std::atomic<bool> resetRequested{false};
    // The rendering thread's.
    bool rested = false, restedHoldingNothing = false;
    std::atomic<juce::AudioProcessor*> excludedProcessor{nullptr};
    std::atomic<juce::AudioProcessor*> renderingProcessor{nullptr};
    std::atomic<juce::AudioProcessor*> unsoundSource{nullptr};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealtimeGraph)
};
