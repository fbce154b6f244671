#include "builtins/framework/RealtimeGraph.h"

#include "builtins/framework/InternalPlugin.h"
#include "core/MidiRoom.h"
#include "core/OpenNotes.h"
#include "core/SampleChecks.h"

#include "platform/RealtimeThreads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <utility>

namespace
{
using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

constexpr int noIO = -1;

// Room for MIDI in the buffer of a node that neither takes nor sends MIDI
// (what its plug-in might write there anyway); those that do keep the room
// of the largest burst (MidiRoom).
constexpr int midiBytesPerNode = 4096;

// How often the message thread frees the sequences the rendering thread gave
// back (and so the plug-ins of removed nodes).
constexpr int retiredCheckMs = 50;

// The most ends of cut-off notes and pedals a node gets in one block: with
// the block's own events they stay within its MIDI buffer's room. The rest
// comes in the next block.
constexpr int endsPerBlock = 128;

// How long a plug-in not of the program's own that reports no tail may keep
// notes on once nothing is held at its input: longer than any echo, repeat
// or strum of a MIDI tool, short enough that a note it never ends does not
// drone on through the next song.
constexpr double unreportedTailSeconds = 8.0;

// A reported tail longer than this counts as this (an endless one included).
constexpr double longestTailSeconds = 3600.0;

// The most input panics a node's block keeps the places of (one per channel
// is what a player sends).
constexpr int panicsPerBlock = 32;

juce::uint64 mixIn (juce::uint64 hash, juce::uint64 value) noexcept
{
    return (hash ^ value) * 0x100000001b3ull;
}
} // namespace

//==============================================================================
// What reached one node through its MIDI inputs, and the sources it came
// from; for a plug-in not of the program's own that sends MIDI, also what it
// sent, whether it was bypassed in its last block, how long nothing has been
// held at its input, what its settings were and whether the transport
// played. Made on the message thread; then only the rendering thread
// touches it.
struct RealtimeGraph::Arrivals
{
    OpenNotes open;
    juce::uint64 sources = 0;
    OpenNotes sent;
    bool wasBypassed = false;
    juce::int64 upFor = 0;
    juce::uint64 settings = 0;
    bool settingsKnown = false;
    bool wasPlaying = false;
};

//==============================================================================
struct RealtimeGraph::Sequence
{
    struct AudioInput
    {
        int source;
        int sourceChannel;
        int channel;
        int delay; // index into delays, -1 none
    };

    struct Step
    {
        Node::Ptr node;
        juce::AudioProcessor* processor = nullptr;
        int ioType = noIO;
        int numChannels = 0;        // of its buffer
        int numProcessChannels = 0; // handed to the processor
        std::vector<AudioInput> audioInputs;
        std::vector<int> midiInputs;
        juce::AudioBuffer<float> audio;
        std::vector<float*> channels;
        juce::MidiBuffer midi;
        // The node's built-in, which tells when it is at rest; null for the
        // graph's inputs and outputs.
        const InternalPlugin* builtin = nullptr;
        // Nodes that take MIDI: what reached them (shared with the sequences
        // before and after), their MIDI sources' ids, and the steps of those
        // sources whose bypass changes what they send (all but our MIDI
        // effects, which end their notes across a bypass).
        std::shared_ptr<Arrivals> arrivals;
        juce::uint64 midiSources = 0;
        std::vector<int> foreignMidiSources;
        // Its processBlockBypassed takes in the MIDI it is given (our MIDI
        // effects, which end what they sent across a bypass themselves).
        bool hearsMidiWhileBypassed = false;
        // A plug-in not of the program's own that sends MIDI on: the graph
        // keeps the book of what it sent, and ends what it leaves on once
        // nothing has been held at its input for this long.
        bool booksOutput = false;
        juce::int64 tailSamples = 0;

        // Switched off by the node's own flag, so its plug-in hears no MIDI.
        bool isDeaf() const noexcept
        {
            return ioType == noIO && ! hearsMidiWhileBypassed && node->isBypassed() && processor->getBypassParameter() == nullptr;
        }
    };

    // Delays one connection by a fixed number of samples.
    struct Delay
    {
        std::vector<float> ring;
        std::size_t position = 0;

        void addDelayed (const float* source, float* destination, int numSamples) noexcept
        {
            for (int i = 0; i < numSamples; ++i)
            {
                destination[i] += ring[position];
                ring[position] = source[i];

                if (++position == ring.size())
                    position = 0;
            }
        }
    };

    // A node only this sequence still holds has left the graph, which
    // prepared its plug-in but deletes it without releasing it (a hosted
    // plug-in would be torn down while active): the release comes here, on
    // the message thread, once nothing renders it any more.
    ~Sequence()
    {
        if (! prepared)
            return;

        for (auto& step : steps)
            if (step.node != nullptr && step.node->getReferenceCount() == 1)
                step.processor->releaseResources();
    }

    bool prepared = false;
    // Every node is a built-in or an input or output, and no connection is
    // delayed: blocks the nodes are at rest for may be left unrendered.
    bool mayRest = true;
    int blockSize = 0;
    std::vector<Step> steps;
    std::vector<Delay> delays;
    juce::MidiBuffer pieceMidi, pieceOutput, admitted;
    // The places and channels of the All Notes Off and All Sound Off in the
    // input of the node being rendered.
    struct Panic
    {
        int position, channel;
    };
    std::array<Panic, panicsPerBlock> inputPanics{};
    int numInputPanics = 0;
    // A bypassed node's last MIDI (the ends of what reached it) and the
    // audio it renders them into, which nobody hears.
    juce::MidiBuffer deafEnds;
    juce::AudioBuffer<float> deafAudio;

    // Where a node's MIDI comes from now: its sources, and which of the
    // foreign ones are bypassed.
    juce::uint64 signatureOf (const Step& step) const noexcept
    {
        auto signature = step.midiSources;

        for (auto source : step.foreignMidiSources)
            if (steps[(size_t) source].node->isBypassed())
                signature = mixIn (signature, (juce::uint64) source + 0x9e3779b97f4a7c15ull);

        return signature;
    }
};

//==============================================================================
RealtimeGraph::RealtimeGraph()
{
    addChangeListener (this);
    publish (build());
}

RealtimeGraph::~RealtimeGraph()
{
    // Nothing renders the graph any more: whoever owns it has stopped that.
    // The sequences go before the framework's graph does.
    stopTimer();
    removeChangeListener (this);

    // The framework's graph deletes its nodes without releasing them.
    if (preparedSampleRate > 0.0)
        juce::AudioProcessorGraph::releaseResources();
}

//==============================================================================
// Message thread.

void RealtimeGraph::prepareToPlay (double sampleRate, int blockSize)
{
    preparedSampleRate = sampleRate;
    preparedBlockSize = blockSize;

    // The framework prepares the nodes (at once on the message thread, later
    // elsewhere); the sequence follows.
    juce::AudioProcessorGraph::prepareToPlay (sampleRate, blockSize);
    commit();
}

void RealtimeGraph::releaseResources()
{
    preparedSampleRate = 0.0;
    preparedBlockSize = 0;
    commit();
    juce::AudioProcessorGraph::releaseResources();
}

void RealtimeGraph::commit()
{
    if (! RealtimeThreads::isMessageThread())
    {
        // The framework prepares new nodes only on the message thread, so a
        // sequence built here might hold unprepared ones. Silence until the
        // message thread builds it (the graph's change message brings it
        // there).
        auto silent = std::make_unique<Sequence>();
        builtStructure.clear();
        publish (std::move (silent));
        return;
    }

    // Preparing again with the same settings makes the framework prepare
    // every node it has not prepared yet, now, and nothing else.
    if (preparedBlockSize > 0)
        juce::AudioProcessorGraph::prepareToPlay (preparedSampleRate, preparedBlockSize);

    builtStructure = describeStructure();
    publish (build());
}

void RealtimeGraph::commitIfChanged()
{
    if (describeStructure() != builtStructure)
        commit();
}

void RealtimeGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Edits made without commit() (and the framework's own rebuilds).
    commitIfChanged();
}

std::vector<std::uintptr_t> RealtimeGraph::describeStructure() const
{
    std::vector<std::uintptr_t> description;
    description.push_back ((std::uintptr_t) preparedBlockSize);
    description.push_back ((std::uintptr_t) juce::roundToInt (preparedSampleRate));

    for (auto* node : getNodes())
    {
        auto* processor = node->getProcessor();
        description.push_back ((std::uintptr_t) node->nodeID.uid);
        description.push_back ((std::uintptr_t) processor);
        description.push_back ((std::uintptr_t) processor->getTotalNumInputChannels());
        description.push_back ((std::uintptr_t) processor->getTotalNumOutputChannels());
        description.push_back ((std::uintptr_t) processor->getLatencySamples());
    }

    for (const auto& connection : getConnections())
    {
        description.push_back ((std::uintptr_t) connection.source.nodeID.uid);
        description.push_back ((std::uintptr_t) connection.source.channelIndex);
        description.push_back ((std::uintptr_t) connection.destination.nodeID.uid);
        description.push_back ((std::uintptr_t) connection.destination.channelIndex);
    }

    return description;
}

std::unique_ptr<RealtimeGraph::Sequence> RealtimeGraph::build()
{
    auto sequence = std::make_unique<Sequence>();

    if (preparedBlockSize <= 0)
        return sequence;

    sequence->prepared = true;
    sequence->blockSize = preparedBlockSize;

    const auto& nodes = getNodes();
    const auto connections = getConnections();

    std::map<juce::uint32, int> indexOfNode;

    for (int i = 0; i < nodes.size(); ++i)
        indexOfNode[nodes.getObjectPointerUnchecked (i)->nodeID.uid] = i;

    // Sources of every node (by node index), in the order of the source ids,
    // as the framework merges MIDI.
    std::vector<std::vector<const Connection*>> incoming ((size_t) nodes.size());

    for (const auto& connection : connections)
    {
        const auto source = indexOfNode.find (connection.source.nodeID.uid);
        const auto destination = indexOfNode.find (connection.destination.nodeID.uid);

        if (source != indexOfNode.end() && destination != indexOfNode.end())
            incoming[(size_t) destination->second].push_back (&connection);
    }

    // Every node after its sources; a link that would close a loop (the
    // graph refuses those) is ignored.
    std::vector<int> order, state ((size_t) nodes.size(), 0);

    std::function<void (int)> visit = [&] (int index)
    {
        if (state[(size_t) index] != 0)
            return;

        state[(size_t) index] = 1;

        for (auto* connection : incoming[(size_t) index])
        {
            const auto source = indexOfNode[connection->source.nodeID.uid];

            if (state[(size_t) source] == 0)
                visit (source);
        }

        state[(size_t) index] = 2;
        order.push_back (index);
    };

    for (int i = 0; i < nodes.size(); ++i)
        visit (i);

    std::vector<int> stepOfNode ((size_t) nodes.size(), -1);
    std::vector<int> latencyOfStep;

    // Nodes that are gone take what reached them with them.
    std::map<juce::uint32, std::shared_ptr<Arrivals>> keptArrivals;

    for (auto nodeIndex : order)
    {
        auto* node = nodes.getObjectPointerUnchecked (nodeIndex);
        auto* processor = node->getProcessor();
        const auto numIns = processor->getTotalNumInputChannels();
        const auto numOuts = processor->getTotalNumOutputChannels();

        Sequence::Step step;
        step.node = node;
        step.processor = processor;

        if (auto* io = dynamic_cast<IOProcessor*> (processor))
            step.ioType = (int) io->getType();
        else if ((step.builtin = dynamic_cast<const InternalPlugin*> (processor)) == nullptr)
            sequence->mayRest = false;

        step.hearsMidiWhileBypassed = step.builtin != nullptr && step.builtin->hearsMidiWhileBypassed();

        step.numChannels = juce::jmax (numIns, numOuts);
        step.numProcessChannels = numIns == 0 && numOuts == 0 ? 0 : juce::jmax (1, step.numChannels);

        // The framework's latency compensation: every source is delayed to
        // the latest of them (MIDI sources count for the latest too).
        auto inputLatency = 0;

        for (auto* connection : incoming[(size_t) nodeIndex])
        {
            const auto sourceStep = stepOfNode[(size_t) indexOfNode[connection->source.nodeID.uid]];

            if (sourceStep >= 0)
                inputLatency = juce::jmax (inputLatency, latencyOfStep[(size_t) sourceStep]);
        }

        auto sorted = incoming[(size_t) nodeIndex];
        std::stable_sort (sorted.begin(), sorted.end(), [] (const Connection* a, const Connection* b)
                          { return a->source.nodeID.uid < b->source.nodeID.uid; });

        for (auto* connection : sorted)
        {
            const auto sourceStep = stepOfNode[(size_t) indexOfNode[connection->source.nodeID.uid]];

            if (sourceStep < 0)
                continue;

            if (connection->destination.channelIndex == midiChannelIndex)
            {
                if (connection->source.channelIndex == midiChannelIndex)
                    step.midiInputs.push_back (sourceStep);

                continue;
            }

            const auto sourceOuts = sequence->steps[(size_t) sourceStep].processor->getTotalNumOutputChannels();

            if (! juce::isPositiveAndBelow (connection->destination.channelIndex, numIns)
                || ! juce::isPositiveAndBelow (connection->source.channelIndex, sourceOuts))
                continue;

            auto delayIndex = -1;
            const auto delay = inputLatency - latencyOfStep[(size_t) sourceStep];

            if (delay > 0)
            {
                Sequence::Delay line;
                line.ring.assign ((std::size_t) delay, 0.0f);
                sequence->delays.push_back (std::move (line));
                delayIndex = (int) sequence->delays.size() - 1;
            }

            step.audioInputs.push_back ({sourceStep, connection->source.channelIndex, connection->destination.channelIndex, delayIndex});
        }

        if (step.ioType == IOProcessor::midiOutputNode || (step.ioType == noIO && processor->acceptsMidi()))
        {
            auto& arrivals = keptArrivals[node->nodeID.uid];
            arrivals = arrivalsOfNodes[node->nodeID.uid];

            if (arrivals == nullptr)
                arrivals = std::make_shared<Arrivals>();

            step.arrivals = arrivals;
            step.midiSources = 0xcbf29ce484222325ull;

            for (auto source : step.midiInputs)
            {
                const auto& sourceStep = sequence->steps[(size_t) source];
                step.midiSources = mixIn (step.midiSources, sourceStep.node->nodeID.uid);

                if (sourceStep.ioType == noIO && ! sourceStep.hearsMidiWhileBypassed)
                    step.foreignMidiSources.push_back (source);
            }

            step.booksOutput = step.ioType == noIO && step.builtin == nullptr && processor->producesMidi();

            if (step.booksOutput)
            {
                const auto tail = processor->getTailLengthSeconds();
                const auto seconds = tail > 0.0 ? juce::jmin (tail, longestTailSeconds) : unreportedTailSeconds;
                step.tailSamples = (juce::int64) std::ceil (seconds * preparedSampleRate);
            }
        }

        step.audio.setSize (juce::jmax (1, step.numChannels), preparedBlockSize);
        step.audio.clear();

        for (int channel = 0; channel < step.audio.getNumChannels(); ++channel)
            step.channels.push_back (step.audio.getWritePointer (channel));

        if (step.ioType != noIO || ! step.midiInputs.empty() || processor->acceptsMidi() || processor->producesMidi())
            MidiRoom::reserve (step.midi);
        else
            step.midi.ensureSize (midiBytesPerNode);

        stepOfNode[(size_t) nodeIndex] = (int) sequence->steps.size();
        latencyOfStep.push_back (inputLatency + processor->getLatencySamples());
        sequence->steps.push_back (std::move (step));
    }

    if (! sequence->delays.empty())
        sequence->mayRest = false;

    auto mostChannels = 1;

    for (const auto& step : sequence->steps)
        mostChannels = juce::jmax (mostChannels, step.numProcessChannels);

    MidiRoom::reserve (sequence->pieceMidi);
    MidiRoom::reserve (sequence->pieceOutput);
    MidiRoom::reserve (sequence->admitted);
    MidiRoom::reserve (sequence->deafEnds);
    sequence->deafAudio.setSize (mostChannels, preparedBlockSize);
    arrivalsOfNodes = std::move (keptArrivals);
    return sequence;
}

void RealtimeGraph::publish (std::unique_ptr<Sequence> sequence)
{
    ++numSequencesBuilt;
    sequences.publish (std::move (sequence));

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! isTimerRunning())
        startTimer (retiredCheckMs);
}

void RealtimeGraph::timerCallback()
{
    sequences.freeRetired();

    if (! sequences.isOffered() && ! sequences.hasRetired())
        stopTimer();
}

RealtimeGraph::ScopedNodeExclusion::ScopedNodeExclusion (RealtimeGraph& g, juce::AudioProcessor* processor)
    : graph (g)
{
    graph.excludedProcessor.store (processor, std::memory_order_seq_cst);

    while (processor != nullptr && graph.renderingProcessor.load (std::memory_order_seq_cst) == processor)
        juce::Thread::yield();
}

RealtimeGraph::ScopedNodeExclusion::~ScopedNodeExclusion()
{
    graph.excludedProcessor.store (nullptr, std::memory_order_release);
}

//==============================================================================
// The rendering thread: no allocation, no lock, no message.

void RealtimeGraph::reset()
{
    resetRequested.store (true, std::memory_order_release);
}

void RealtimeGraph::processBlock (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi)
{
    // Never asked for: supportsDoublePrecisionProcessing says no.
    audio.clear();
    midi.clear();
}

void RealtimeGraph::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    // Tests edit graphs and render them on the message thread without
    // waiting for the change message.
    if (RealtimeThreads::isMessageThread())
        commitIfChanged();

    auto* current = sequences.adopt();
    const auto numSamples = audio.getNumSamples();
    rested = false;

    if (current == nullptr || ! current->prepared || numSamples <= 0)
    {
        audio.clear();
        midi.clear();
        return;
    }

    auto& sequence = *current;

    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        for (auto& step : sequence.steps)
            if (step.ioType == noIO)
                step.processor->reset();

    // Idle layers (an instrument with no note sounding, its alignment delay
    // empty) cost next to nothing.
    if (isAtRest (sequence, audio, midi))
    {
        audio.clear();
        midi.clear();
        rested = true;
        restedHoldingNothing = std::all_of (sequence.steps.begin(), sequence.steps.end(), [] (const auto& step)
                                            { return step.arrivals == nullptr || step.arrivals->open.isEmpty(); });
        return;
    }

    if (numSamples <= sequence.blockSize)
    {
        renderPiece (sequence, audio, midi, numSamples);
        return;
    }

    // Longer than prepared: in pieces of the prepared size, each with its
    // part of the MIDI.
    sequence.pieceOutput.clear();

    for (int start = 0; start < numSamples; start += sequence.blockSize)
    {
        const auto length = juce::jmin (sequence.blockSize, numSamples - start);
        juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        sequence.pieceMidi.clear();
        MidiRoom::addAll (sequence.pieceMidi, midi, start, length, -start);
        renderPiece (sequence, piece, sequence.pieceMidi, length);
        MidiRoom::addAll (sequence.pieceOutput, sequence.pieceMidi, 0, length, start);
    }

    midi.clear();
    MidiRoom::addAll (midi, sequence.pieceOutput, 0, numSamples, 0);
}

bool RealtimeGraph::isAtRest (const Sequence& sequence, const juce::AudioBuffer<float>& audio, const juce::MidiBuffer& midi) noexcept
{
    if (! sequence.mayRest || ! midi.isEmpty())
        return false;

    for (const auto& step : sequence.steps)
    {
        if (step.ioType == IOProcessor::audioInputNode && ! SampleChecks::bufferIsSilent (audio, audio.getNumSamples()))
            return false;

        if (step.builtin != nullptr && ! step.builtin->isAtRest())
            return false;

        // Ends of notes whose path was cut are due, or of what reached a
        // node that was switched off.
        if (step.arrivals != nullptr
            && (sequence.signatureOf (step) != step.arrivals->sources || step.arrivals->open.hasEndRequested()
                || (step.isDeaf() && ! step.arrivals->open.isEmpty())))
            return false;
    }

    return true;
}

void RealtimeGraph::admitMidi (Sequence& sequence, size_t stepIndex) noexcept
{
    auto& step = sequence.steps[stepIndex];
    auto& arrivals = *step.arrivals;
    const auto signature = sequence.signatureOf (step);

    if (signature != arrivals.sources)
    {
        arrivals.open.requestEnd (OpenNotes::allChannels);
        arrivals.sources = signature;
    }

    // Switched off, the plug-in hears none of its MIDI (which passes it
    // untouched), the releases of what it got included: what it got ends as
    // it goes off, and what comes meanwhile is not its own.
    if (step.isDeaf())
    {
        sequence.deafEnds.clear();
        arrivals.open.requestEnd (OpenNotes::allChannels);
        auto budget = endsPerBlock;
        arrivals.open.endRequested (sequence.deafEnds, 0, budget);
        return;
    }

    if (step.midi.isEmpty() && ! arrivals.open.hasEndRequested())
        return;

    auto& admitted = sequence.admitted;
    admitted.clear();
    auto budget = endsPerBlock;
    arrivals.open.endRequested (admitted, 0, budget);

    // Past the room of a burst, what does not fit never reaches the node
    // (and so is never counted as open there).
    for (const auto event : step.midi)
    {
        if (! MidiRoom::fits (admitted, event.numBytes, MidiRoom::isEnd (event.data, event.numBytes)))
            MidiRoom::countDropped();
        else if (arrivals.open.take (event.data, event.numBytes) != OpenNotes::Taken::strayNoteOff)
            admitted.addEvent (event.data, event.numBytes, event.samplePosition);
    }

    step.midi.swapWith (admitted);
}

int RealtimeGraph::lastPlaceOf (const juce::MidiBuffer& midi) noexcept
{
    return midi.isEmpty() ? 0 : midi.getLastEventTime();
}

void RealtimeGraph::noteInputPanics (Sequence& sequence, const juce::MidiBuffer& input) noexcept
{
    sequence.numInputPanics = 0;

    for (const auto event : input)
        if (OpenNotes::isPanic (event.data, event.numBytes) && sequence.numInputPanics < panicsPerBlock)
            sequence.inputPanics[(size_t) sequence.numInputPanics++] = {event.samplePosition, (event.data[0] & 0x0f) + 1};
}

juce::uint64 RealtimeGraph::settingsOf (juce::AudioProcessor& processor) noexcept
{
    // What a user, the host or a loaded state or program sets; a value the
    // plug-in shows of itself (not automatable) is no setting.
    auto fingerprint = mixIn (0xcbf29ce484222325ull, (juce::uint64) (juce::uint32) processor.getCurrentProgram());

    for (auto* parameter : processor.getParameters())
    {
        if (! parameter->isAutomatable())
            continue;

        const auto value = parameter->getValue();
        juce::uint32 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        fingerprint = mixIn (fingerprint, bits);
    }

    return fingerprint;
}

void RealtimeGraph::bookOutput (Sequence& sequence, size_t stepIndex, int lastInput, bool changed, int numSamples) noexcept
{
    auto& step = sequence.steps[stepIndex];

    // Switched off or on, it passes its input untouched (which is the
    // input's to end) or starts anew: what it sent before ended where it
    // went (the nodes it feeds count a bypass of a plug-in not of the
    // program's own as a new path).
    auto& arrivals = *step.arrivals;
    auto& book = arrivals.sent;
    const auto bypassed = step.node->isBypassed();

    if (std::exchange (arrivals.wasBypassed, bypassed) != bypassed)
        book.clear();

    if (bypassed)
        return;

    // Changed under its notes (a setting, a state, a program, the transport
    // stopped): what it sent before ends ahead of what it sends now, which
    // it sends as it is now.
    auto budget = endsPerBlock;
    auto& output = sequence.admitted;
    output.clear();

    if (changed)
        book.requestEnd (OpenNotes::allChannels);

    book.endRequested (output, 0, budget);

    // A panic at its input ends what it sent on that channel there, whether
    // or not it passes the panic on; a note-off that ends nothing it sent
    // (one of those, or one its settings sent elsewhere) goes no further.
    auto panic = 0;

    const auto endPanicsUpTo = [&] (int position)
    {
        for (; panic < sequence.numInputPanics && sequence.inputPanics[(size_t) panic].position <= position; ++panic)
        {
            const auto& place = sequence.inputPanics[(size_t) panic];
            book.requestEndOfNotes (1 << (place.channel - 1));
            book.endRequested (output, place.position, budget);
        }
    };

    for (const auto event : step.midi)
    {
        endPanicsUpTo (event.samplePosition);

        if (! MidiRoom::fits (output, event.numBytes, MidiRoom::isEnd (event.data, event.numBytes)))
        {
            MidiRoom::countDropped();
            continue;
        }

        if (OpenNotes::isPanic (event.data, event.numBytes))
            book.closeNotesOn ((event.data[0] & 0x0f) + 1);
        else if (book.take (event.data, event.numBytes) == OpenNotes::Taken::strayNoteOff)
            continue;

        output.addEvent (event.data, event.numBytes, event.samplePosition);
    }

    endPanicsUpTo (std::numeric_limits<int>::max());

    // Its notes last as it makes them, as long as it sounds at all after
    // its input lets go (what it reports as its tail, or the limit when it
    // reports none): a note it never ends ends then, after the block's last
    // event.
    arrivals.upFor = arrivals.open.isEmpty() ? juce::jmin (arrivals.upFor + numSamples, step.tailSamples) : 0;

    if (arrivals.upFor >= step.tailSamples && ! book.isEmpty())
    {
        book.requestEnd (OpenNotes::allChannels);
        book.endRequested (output, juce::jmax (lastInput, lastPlaceOf (output)), budget);
    }

    step.midi.swapWith (output);
}

void RealtimeGraph::renderPiece (Sequence& sequence, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, int numSamples) noexcept
{
    auto* playHead = getPlayHead();
    const auto numGraphChannels = audio.getNumChannels();
    auto playing = false;

    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            playing = position->getIsPlaying();

    for (auto& step : sequence.steps)
    {
        for (auto* channel : step.channels)
            juce::FloatVectorOperations::clear (channel, numSamples);

        for (const auto& input : step.audioInputs)
        {
            const auto* source = sequence.steps[(size_t) input.source].channels[(size_t) input.sourceChannel];
            auto* destination = step.channels[(size_t) input.channel];

            if (input.delay >= 0)
                sequence.delays[(size_t) input.delay].addDelayed (source, destination, numSamples);
            else
                juce::FloatVectorOperations::add (destination, source, numSamples);
        }

        step.midi.clear();

        for (auto source : step.midiInputs)
            MidiRoom::addAll (step.midi, sequence.steps[(size_t) source].midi, 0, numSamples, 0);

        if (step.arrivals != nullptr)
            admitMidi (sequence, (size_t) (&step - sequence.steps.data()));

        switch (step.ioType)
        {
            case IOProcessor::audioInputNode:
                for (int channel = 0; channel < juce::jmin (step.numChannels, numGraphChannels); ++channel)
                    juce::FloatVectorOperations::copy (step.channels[(size_t) channel], audio.getReadPointer (channel), numSamples);
                continue;

            case IOProcessor::midiInputNode:
                MidiRoom::addAll (step.midi, midi, 0, numSamples, 0);
                continue;

            case IOProcessor::audioOutputNode:
            case IOProcessor::midiOutputNode:
                continue;

            default:
                break;
        }

        auto* processor = step.processor;
        juce::AudioBuffer<float> buffer (step.channels.data(), step.numProcessChannels, numSamples);

        // The handshake with ScopedNodeExclusion: either the message thread
        // sees this render and waits for it, or this render sees the
        // exclusion and leaves the processor alone.
        renderingProcessor.store (processor, std::memory_order_seq_cst);

        if (excludedProcessor.load (std::memory_order_seq_cst) == processor || processor->isSuspended())
        {
            buffer.clear();
            step.midi.clear();

            // Left alone while its state changes, or suspended: what it sent
            // is not its own any more.
            if (step.booksOutput && ! step.node->isBypassed())
            {
                auto budget = endsPerBlock;
                step.arrivals->sent.requestEnd (OpenNotes::allChannels);
                step.arrivals->sent.endRequested (step.midi, 0, budget);
                step.arrivals->settingsKnown = false;
            }
        }
        else
        {
            processor->setPlayHead (playHead);
            const auto lastInput = step.booksOutput ? lastPlaceOf (step.midi) : 0;
            auto changed = false;

            if (step.booksOutput)
            {
                auto& arrivals = *step.arrivals;
                const auto settings = settingsOf (*processor);
                changed = (arrivals.settingsKnown && settings != arrivals.settings) || (arrivals.wasPlaying && ! playing);
                arrivals.settings = settings;
                arrivals.settingsKnown = true;
                arrivals.wasPlaying = playing;
                noteInputPanics (sequence, step.midi);
            }

            if (step.node->isBypassed() && processor->getBypassParameter() == nullptr)
            {
                if (step.isDeaf() && ! sequence.deafEnds.isEmpty())
                {
                    juce::AudioBuffer<float> unheard (sequence.deafAudio.getArrayOfWritePointers(), step.numProcessChannels, numSamples);
                    unheard.clear();
                    processor->processBlock (unheard, sequence.deafEnds);
                }

                processor->processBlockBypassed (buffer, step.midi);
            }
            else
            {
                processor->processBlock (buffer, step.midi);
            }

            if (step.booksOutput)
                bookOutput (sequence, (size_t) (&step - sequence.steps.data()), lastInput, changed, numSamples);

            // A NaN, an infinity or a level no music reaches would poison
            // every filter and delay after it and reach the outputs; the
            // node is silent for this block instead, and plays again once
            // its output is sound.
            if (SampleChecks::bufferContainsUnsound (buffer, numSamples))
            {
                buffer.clear();
                unsoundSource.store (processor, std::memory_order_release);
            }
        }

        renderingProcessor.store (nullptr, std::memory_order_release);
    }

    for (int channel = 0; channel < numGraphChannels; ++channel)
        juce::FloatVectorOperations::clear (audio.getWritePointer (channel), numSamples);

    midi.clear();

    for (auto& step : sequence.steps)
    {
        if (step.ioType == IOProcessor::audioOutputNode)
            for (int channel = 0; channel < juce::jmin (step.numChannels, numGraphChannels); ++channel)
                juce::FloatVectorOperations::add (audio.getWritePointer (channel), step.channels[(size_t) channel], numSamples);
        else if (step.ioType == IOProcessor::midiOutputNode)
            MidiRoom::addAll (midi, step.midi, 0, numSamples, 0);
    }
}
