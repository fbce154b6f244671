/*
 * Stands between a VST 3 host and a framework component, forwarding the component and processor
 * calls and stepping in at process(). There the host's parameter queues are sorted into knob
 * queues and others, and the block then goes out untouched, whole with knob points queued, or as a
 * series of shorter renders. processInPieces picks the cuts and hands over knob values;
 * renderPiece builds the narrowed view of buses, events, parameter changes and play position for
 * one span. These views, the sorted queues and the carried values are members reused from block to
 * block, so process() must not run twice at once on one object.
 */
#include "PiecewiseComponent.h"

#include "engine/macros/MacroKnobs.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Steinberg;
using namespace PlexaVst3Module;

PiecewiseComponent::PiecewiseComponent (FUnknown* frameworkComponent, MacroKnobs* macroKnobs)
    : object (frameworkComponent)
    , component (queryOwned<Vst::IComponent> (frameworkComponent))
    , processor (queryOwned<Vst::IAudioProcessor> (frameworkComponent))
    , knobs (macroKnobs)
{
    // Both event views share one type; this flag turns this one into the writing side, which
    // accepts addEvent and reports no events to read.
    outputEvents.output = true;

    if (knobs != nullptr)
        for (int i = 0; i < knobs->getNumMacros(); ++i)
            knobIds.emplace_back (wrapperParamId (knobs->getMacro (i)->paramID.toRawUTF8()), i);

    // findKnob does a binary search, so the table must be sorted before the first block and stay
    // so.
    std::sort (knobIds.begin(), knobIds.end());
    // Indexed by knob, not by position in the sorted table. Sizing it here keeps process() free of
    // allocation; NaN marks "no value", since any ordinary float could be a real one.
    carried.assign (knobIds.size(), std::numeric_limits<float>::quiet_NaN());
}

// The cast to unsigned comes before the mask, so a negative hash loses its top bit: -1 becomes
// 0xffffffff and then 0x7fffffff.
Vst::ParamID PiecewiseComponent::wrapperParamId (const char* parameterId)
{
    // As the wrapper makes them with hosts that refuse negative ids in mind.
    return (Vst::ParamID) juce::String (parameterId).hashCode() & 0x7fffffffu;
}

int PiecewiseComponent::findKnob (Vst::ParamID id) const noexcept
{
    // Knob indices start at 0, so (id, -1) sorts before every entry with that id and the search
    // lands on the first of them. Should two knobs share an id, the lower index wins.
    const auto found = std::lower_bound (knobIds.begin(), knobIds.end(), std::make_pair (id, -1));
    return found != knobIds.end() && found->first == id ? found->second : -1;
}

PiecewiseComponent::~PiecewiseComponent()
{
    releaseIfSet (processor);
    releaseIfSet (component);
    releaseIfSet (object);
}

tresult PLUGIN_API PiecewiseComponent::queryInterface (const TUID iid, void** obj)
{
    // FUnknown is reachable through both base classes, so one path has to be chosen. Answering it
    // with the IComponent pointer each time keeps the object's identity stable for hosts that
    // compare FUnknown pointers.
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, IPluginBase::iid) || isInterface (iid, Vst::IComponent::iid))
    {
        addRef();
        *obj = static_cast<Vst::IComponent*> (this);
        return kResultOk;
    }

    // The audio methods below use processor without a null check. Without one, the query goes on
    // to the framework component instead of handing out this class's interface.
    if (isInterface (iid, Vst::IAudioProcessor::iid) && processor != nullptr)
    {
        addRef();
        *obj = static_cast<Vst::IAudioProcessor*> (this);
        return kResultOk;
    }

    // The connection point, the unit information and the framework's own
    // interfaces are the framework component's.
    return object->queryInterface (iid, obj);
}

// From here to getState the calls pass straight to component, unchecked, so the framework
// component has to offer IComponent.
tresult PLUGIN_API PiecewiseComponent::initialize (FUnknown* context) { return component->initialize (context); }
tresult PLUGIN_API PiecewiseComponent::terminate() { return component->terminate(); }
tresult PLUGIN_API PiecewiseComponent::getControllerClassId (TUID classId) { return component->getControllerClassId (classId); }
tresult PLUGIN_API PiecewiseComponent::setIoMode (Vst::IoMode mode) { return component->setIoMode (mode); }
int32 PLUGIN_API PiecewiseComponent::getBusCount (Vst::MediaType type, Vst::BusDirection dir) { return component->getBusCount (type, dir); }

tresult PLUGIN_API PiecewiseComponent::getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus)
{
    return component->getBusInfo (type, dir, index, bus);
}

tresult PLUGIN_API PiecewiseComponent::getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) { return component->getRoutingInfo (inInfo, outInfo); }

tresult PLUGIN_API PiecewiseComponent::activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state)
{
    return component->activateBus (type, dir, index, state);
}

tresult PLUGIN_API PiecewiseComponent::setActive (TBool state) { return component->setActive (state); }
tresult PLUGIN_API PiecewiseComponent::setState (IBStream* state) { return component->setState (state); }
tresult PLUGIN_API PiecewiseComponent::getState (IBStream* state) { return component->getState (state); }

tresult PLUGIN_API PiecewiseComponent::setBusArrangements (Vst::SpeakerArrangement* ins, int32 numIns, Vst::SpeakerArrangement* outs, int32 numOuts)
{
    return processor->setBusArrangements (ins, numIns, outs, numOuts);
}

tresult PLUGIN_API PiecewiseComponent::getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr)
{
    return processor->getBusArrangement (dir, index, arr);
}

tresult PLUGIN_API PiecewiseComponent::canProcessSampleSize (int32 symbolicSampleSize) { return processor->canProcessSampleSize (symbolicSampleSize); }
uint32 PLUGIN_API PiecewiseComponent::getLatencySamples() { return processor->getLatencySamples(); }

tresult PLUGIN_API PiecewiseComponent::setupProcessing (Vst::ProcessSetup& setup)
{
    const auto result = processor->setupProcessing (setup);

    // A refused setup keeps the size of the last accepted one. Until a setup succeeds the size is
    // 0, which process() reads as "no limit".
    if (result == kResultOk)
        preparedBlockSize.store (setup.maxSamplesPerBlock);

    return result;
}

tresult PLUGIN_API PiecewiseComponent::setProcessing (TBool state) { return processor->setProcessing (state); }
uint32 PLUGIN_API PiecewiseComponent::getTailSamples() { return processor->getTailSamples(); }

tresult PLUGIN_API PiecewiseComponent::process (Vst::ProcessData& data)
{
    const auto pieceSize = preparedBlockSize.load (std::memory_order_relaxed);
    // The order matters: sortQueues fills numKnobQueues before it is tested. With no knobs or no
    // changes it is not called at all, and the counts still hold what an earlier block left.
    const auto automated = knobs != nullptr && data.inputParameterChanges != nullptr && sortQueues (data.inputParameterChanges) && numKnobQueues > 0;

    // A block whose parameter changes all move knobs, and that fits the
    // prepared size, goes to the engine whole, with the knobs' points.
    auto numPoints = 0;

    for (int k = 0; k < numKnobQueues; ++k)
        numPoints += knobQueues[(size_t) k].numPoints;

    // The room test is a worst case: every point of the block queued, plus one carried value per
    // knob. With 4 knobs and 10 points it asks for 14 places, though joined points may need fewer.
    // The sum may come from stale counts when automated is false, but then whole is false too.
    const auto whole = automated && numOtherQueues == 0 && (pieceSize <= 0 || data.numSamples <= pieceSize)
                       && numPoints + (int) carried.size() <= MacroKnobs::maxBlockPoints;

    // Values the block before gave for this block's first sample.
    for (size_t k = 0; k < carried.size(); ++k)
    {
        if (! std::isnan (carried[k]))
        {
            // Carried values go in ahead of the block's own points, so a point the same knob has
            // at sample 0 comes after its carried value.
            if (whole)
                knobs->queueHostPoint ((int) k, carried[k], 0);
            else
                knobs->setFromHost ((int) k, carried[k]);
        }

        // Cleared before processInPieces runs, because that call may store new values here for the
        // next block.
        carried[k] = std::numeric_limits<float>::quiet_NaN();
    }

    // Comes after the carried values, since a block without automation may still have to apply
    // what the block before left.
    if (! automated && (pieceSize <= 0 || data.numSamples <= pieceSize))
        return processor->process (data);

    // The counts may be left from an earlier block or from a sort that gave up part way. Zeroing
    // them keeps processInPieces off stale queue pointers and turns filtering off, so the
    // framework is shown all the host's queues, the knobs' included.
    if (! automated)
        numKnobQueues = numOtherQueues = 0;

    return processInPieces (data, pieceSize, whole);
}

// Walks the host's queues once. On false the counts cover just part of the block, and process()
// discards them.
bool PiecewiseComponent::sortQueues (Vst::IParameterChanges* changes)
{
    numKnobQueues = numOtherQueues = 0;

    for (int32 i = 0, n = changes->getParameterCount(); i < n; ++i)
    {
        auto* queue = changes->getParameterData (i);

        if (queue == nullptr)
            continue;

        const auto knob = findKnob (queue->getParameterId());

        // Knob queues are kept as pointers with a read position, as processInPieces works through
        // them piece by piece. The others are kept as host indices, which ChangesOfPiece looks up
        // again for each piece.
        if (knob >= 0 && numKnobQueues < maxKnobQueues)
            knobQueues[(size_t) numKnobQueues++] = {queue, knob, 0, queue->getPointCount()};
        else if (knob < 0 && numOtherQueues < maxOtherQueues)
            otherQueues[(size_t) numOtherQueues++] = i;
        else
            return false; // more than a host has parameters: the framework's way
    }

    return true;
}

namespace
{
// Points the piece's buses at the host's buffers from sample start on.
bool viewBuses (const Vst::AudioBusBuffers* hostBuses, int32 numBuses, Vst::AudioBusBuffers* pieceBuses, void** channels, int maxChannels, int32 start, bool doubles)
{
    // The next free slot in channels, which all buses of one direction share: with two stereo
    // buses the first takes slots 0 and 1, the second 2 and 3.
    auto used = 0;

    for (int32 b = 0; b < numBuses; ++b)
    {
        // Copies channel count and silence flags too; the channel pointers are replaced below. A
        // bus without a channel array keeps its null and takes no slots.
        pieceBuses[b] = hostBuses[b];
        auto** hostChannels = doubles ? reinterpret_cast<void**> (hostBuses[b].channelBuffers64) : reinterpret_cast<void**> (hostBuses[b].channelBuffers32);

        if (hostChannels == nullptr)
            continue;

        if (used + hostBuses[b].numChannels > maxChannels)
            return false;

        for (int32 c = 0; c < hostBuses[b].numChannels; ++c)
        {
            auto* channel = hostChannels[c];
            // A null channel has to stay null: adding start to it would give a pointer that looks
            // usable.
            channels[used + c] = channel == nullptr ? nullptr
                                 : doubles          ? static_cast<void*> (static_cast<double*> (channel) + start)
                                                    : static_cast<void*> (static_cast<float*> (channel) + start);
        }

        if (doubles)
            pieceBuses[b].channelBuffers64 = reinterpret_cast<Vst::Sample64**> (channels + used);
        else
            pieceBuses[b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (channels + used);

        used += hostBuses[b].numChannels;
    }

    return true;
}

// The host's play position moved on to the piece's first sample.
void advanceContext (Vst::ProcessContext& context, int32 samples)
{
    using Context = Vst::ProcessContext;

    // Guards the division below; without a sample rate the context stays at the block's start.
    if (context.sampleRate <= 0.0)
        return;

    const auto seconds = samples / context.sampleRate;

    if ((context.state & Context::kContTimeValid) != 0)
        context.continousTimeSamples += samples;

    // The system time counts in nanoseconds.
    if ((context.state & Context::kSystemTimeValid) != 0)
        context.systemTime += (int64) (seconds * 1.0e9);

    // Stopped, the host's position stands still for the whole block.
    if ((context.state & Context::kPlaying) == 0)
        return;

    context.projectTimeSamples += samples;

    if ((context.state & Context::kProjectTimeMusicValid) == 0 || (context.state & Context::kTempoValid) == 0)
        return;

    // Musical time is in quarter notes: 480 samples at 48000 Hz are 0.01 s, which at 120 bpm is
    // 0.02 quarter notes.
    context.projectTimeMusic += seconds * context.tempo / 60.0;

    if ((context.state & Context::kBarPositionValid) != 0 && (context.state & Context::kTimeSigValid) != 0 && context.timeSigDenominator > 0)
    {
        // In quarter notes as well: 4/4 gives 4, 6/8 gives 3.
        const auto barLength = 4.0 * context.timeSigNumerator / context.timeSigDenominator;

        // Steps by whole bars to the last bar line at or before the new position: in 4/4, a bar
        // start of 8 with the position at 12.5 becomes 12. The test for a positive length keeps a
        // zero numerator from looping forever.
        while (barLength > 0.0 && context.projectTimeMusic - context.barPositionMusic >= barLength)
            context.barPositionMusic += barLength;
    }
}
} // namespace

tresult PiecewiseComponent::processInPieces (Vst::ProcessData& data, int32 pieceSize, bool whole)
{
    const auto doubles = data.symbolicSampleSize == Vst::kSample64;

    // The bus views and the silence flags below are arrays of maxBuses entries, so larger counts
    // must be turned away before anything is indexed.
    if (data.numInputs > maxBuses || data.numOutputs > maxBuses)
        return kResultFalse;

    const auto total = data.numSamples;
    const auto longest = pieceSize > 0 ? pieceSize : total;
    std::array<uint64, maxBuses> silent{};
    // Starts with all bits set and is ANDed with the flags of each render, so a channel counts as
    // silent for the block if no render cleared its bit.
    silent.fill (~(uint64) 0);
    auto result = kResultOk;
    int32 start = 0;
    // Whether the piece starts where a point lies (not the block's start or
    // a cut at the prepared size).
    auto startsAtPoint = false;

    do
    {
        // The piece ends at the prepared size, the block's end or the first
        // knob change that may start a piece of its own; the changes before
        // that are taken for its first sample. A change starts a piece at
        // its sample unless it lies fewer than minPieceLength samples after
        // the start of a piece another change started.
        auto end = std::min (total, start + std::max (longest, (int32) 1));
        // Points before this sample join the current piece. With points at 0, 10, 50 and 60 in 128
        // samples, the pieces start at 0, 10 and 50: the piece from 10 takes points before 42, so
        // 50 cuts; the piece from 50 takes points before 82, so the value at 60 lands at 50.
        const auto joinedBefore = startsAtPoint ? start + minPieceLength : start + 1;
        auto endsAtPoint = false;

        for (int k = 0; k < numKnobQueues; ++k)
        {
            auto& q = knobQueues[(size_t) k];
            auto taken = false;
            Vst::ParamValue value = 0;

            // nextPoint lives in the queue entry, so the next piece resumes where this one
            // stopped. Of several points taken for one piece the last wins, which relies on the
            // queue being in time order. Points that cannot be read are skipped.
            for (int32 offset = 0; q.nextPoint < q.numPoints; ++q.nextPoint)
            {
                Vst::ParamValue pointValue = 0;

                if (q.queue->getPoint (q.nextPoint, offset, pointValue) != kResultOk)
                    continue;

                // A point at or past the block's end holds from the next
                // block's first sample (a host gives the value its
                // automation has at the block's end there).
                if (offset >= total)
                {
                    carried[(size_t) q.knob] = (float) pointValue;
                    continue;
                }

                if (offset >= joinedBefore)
                {
                    // Tested before end shrinks. A point exactly on a cut at the prepared size
                    // also counts as the start of the next piece, and a later knob's farther point
                    // does not undo what a nearer one set.
                    endsAtPoint = offset <= end || endsAtPoint;
                    end = std::min (end, offset);

                    // Leaves nextPoint on this point, so the piece that starts here, or a later
                    // one, takes it.
                    break;
                }

                value = pointValue;
                taken = true;
            }

            // When whole, this loop renders nothing: it just works out the starts and queues the
            // values at them. Otherwise the value must be set before renderPiece below.
            if (taken && whole)
                knobs->queueHostPoint (q.knob, (float) value, start);
            else if (taken)
                knobs->setFromHost (q.knob, (float) value);
        }

        Span span;
        span.start = start;
        span.end = end;
        span.first = start == 0;
        span.last = end >= total;

        if (! whole && renderPiece (data, span, doubles) != kResultOk)
            result = kResultFalse;

        for (int32 b = 0; ! whole && b < data.numOutputs; ++b)
            silent[(size_t) b] &= outputs[(size_t) b].silenceFlags;

        start = end;
        startsAtPoint = endsAtPoint;
    } while (start < total);

    // The engine takes the points where the pieces would start.
    if (whole)
    {
        if (renderPiece (data, Span{0, total, true, true}, doubles) != kResultOk)
            result = kResultFalse;

        // Follows the render, and is reached even when the render reported an error.
        knobs->settleHostPoints();

        for (int32 b = 0; b < data.numOutputs; ++b)
            silent[(size_t) b] &= outputs[(size_t) b].silenceFlags;
    }

    // The framework wrote its flags into the bus copies in outputs, so the host's own structures
    // need them filled in here.
    for (int32 b = 0; b < data.numOutputs; ++b)
        data.outputs[b].silenceFlags = silent[(size_t) b];

    return result;
}

tresult PiecewiseComponent::renderPiece (Vst::ProcessData& data, Span span, bool doubles)
{
    // If the channels do not fit the pointer tables, the framework is not called for this span.
    if (! viewBuses (data.inputs, data.numInputs, inputs.data(), inputChannels.data(), maxChannels, span.start, doubles)
        || ! viewBuses (data.outputs, data.numOutputs, outputs.data(), outputChannels.data(), maxChannels, span.start, doubles))
        return kResultFalse;

    // A shallow copy: the fields changed below leave the host's ProcessData as it was, and those
    // not touched, such as the process mode, carry over.
    auto piece = data;
    piece.numSamples = span.end - span.start;
    piece.inputs = data.numInputs > 0 ? inputs.data() : data.inputs;
    piece.outputs = data.numOutputs > 0 ? outputs.data() : data.outputs;

    inputEvents.events = data.inputEvents;
    inputEvents.span = span;
    // The read position belongs to the span rendered before; keeping it would make the search skip
    // events of this one.
    inputEvents.lastIndex = inputEvents.lastSourceIndex = -1;
    piece.inputEvents = data.inputEvents != nullptr ? &inputEvents : nullptr;

    outputEvents.events = data.outputEvents;
    outputEvents.span = span;
    piece.outputEvents = data.outputEvents != nullptr ? &outputEvents : nullptr;

    parameterChanges.changes = data.inputParameterChanges;
    parameterChanges.span = span;
    // Without knob queues the host's list is passed through by its own indices, and otherQueues is
    // not consulted.
    parameterChanges.filtered = numKnobQueues > 0;
    parameterChanges.shown = otherQueues.data();
    parameterChanges.numShown = numOtherQueues;
    piece.inputParameterChanges = data.inputParameterChanges != nullptr ? &parameterChanges : nullptr;

    // The framework reports every parameter that changed since it last
    // reported, so the last piece reports those of the whole block.
    piece.outputParameterChanges = span.last ? data.outputParameterChanges : nullptr;

    if (data.processContext != nullptr)
    {
        // Works on a copy so that each piece advances from the block's start, not from where the
        // piece before left off.
        context = *data.processContext;
        advanceContext (context, span.start);
        piece.processContext = &context;
    }

    return processor->process (piece);
}

//==============================================================================
tresult PLUGIN_API PiecewiseComponent::EventsOfPiece::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, Vst::IEventList::iid))
    {
        *obj = static_cast<Vst::IEventList*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

int32 PLUGIN_API PiecewiseComponent::EventsOfPiece::getEventCount()
{
    if (output)
        return 0;

    int32 count = 0;
    Vst::Event e{};

    // Counts by the same test getEvent uses, so indices below this count are the ones getEvent can
    // find.
    for (int32 i = 0, n = events->getEventCount(); i < n; ++i)
        if (events->getEvent (i, e) == kResultOk && span.contains (e.sampleOffset))
            ++count;

    return count;
}

tresult PLUGIN_API PiecewiseComponent::EventsOfPiece::getEvent (int32 index, Vst::Event& e)
{
    if (output || index < 0)
        return kResultFalse;

    // Asked in order, the next event is found from the last one on.
    auto found = index > lastIndex ? lastIndex : -1;
    // After event 4 was found at host index 9, asking for 5 resumes at host index 10. Asking for
    // the same or an earlier index starts over, so any order works, but going forward avoids
    // rescanning.
    auto source = index > lastIndex ? lastSourceIndex + 1 : 0;

    for (const auto n = events->getEventCount(); source < n; ++source)
    {
        // The caller's event doubles as scratch space, so it may be overwritten even when the call
        // fails.
        if (events->getEvent (source, e) != kResultOk || ! span.contains (e.sampleOffset))
            continue;

        if (++found == index)
        {
            lastIndex = index;
            lastSourceIndex = source;
            // In a piece covering 50 to 128, offset 60 becomes 10. An offset of 130, which the
            // last piece also accepts, is held to the piece's last sample, 77.
            e.sampleOffset = span.toPiece (e.sampleOffset);
            return kResultOk;
        }
    }

    return kResultFalse;
}

tresult PLUGIN_API PiecewiseComponent::EventsOfPiece::addEvent (Vst::Event& e)
{
    if (! output)
        return kResultFalse;

    // Moves a copy back to block time, leaving the framework's event alone: offset 5 in a piece
    // starting at 50 reaches the host as 55.
    auto moved = e;
    moved.sampleOffset += span.start;
    return events->addEvent (moved);
}

//==============================================================================
tresult PLUGIN_API PiecewiseComponent::PointsOfPiece::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, Vst::IParamValueQueue::iid))
    {
        *obj = static_cast<Vst::IParamValueQueue*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

Vst::ParamID PLUGIN_API PiecewiseComponent::PointsOfPiece::getParameterId() { return queue->getParameterId(); }

int32 PLUGIN_API PiecewiseComponent::PointsOfPiece::getPointCount()
{
    int32 count = 0;
    int32 offset = 0;
    Vst::ParamValue value = 0;

    for (int32 i = 0, n = queue->getPointCount(); i < n; ++i)
        if (queue->getPoint (i, offset, value) == kResultOk && span.contains (offset))
            ++count;

    return count;
}

tresult PLUGIN_API PiecewiseComponent::PointsOfPiece::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0)
        return kResultFalse;

    // Keeps no position between calls, so each lookup scans from the first point. The caller's
    // offset and value serve as scratch and may change even on failure.
    for (int32 i = 0, n = queue->getPointCount(), found = -1; i < n; ++i)
    {
        if (queue->getPoint (i, sampleOffset, value) != kResultOk || ! span.contains (sampleOffset))
            continue;

        if (++found == index)
        {
            sampleOffset = span.toPiece (sampleOffset);
            return kResultOk;
        }
    }

    return kResultFalse;
}

tresult PLUGIN_API PiecewiseComponent::PointsOfPiece::addPoint (int32, Vst::ParamValue, int32&) { return kResultFalse; }

//==============================================================================
tresult PLUGIN_API PiecewiseComponent::ChangesOfPiece::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, Vst::IParameterChanges::iid))
    {
        *obj = static_cast<Vst::IParameterChanges*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

// Queues with no point in this piece are counted too; their view then reports zero points.
int32 PLUGIN_API PiecewiseComponent::ChangesOfPiece::getParameterCount() { return filtered ? numShown : changes->getParameterCount(); }

Vst::IParamValueQueue* PLUGIN_API PiecewiseComponent::ChangesOfPiece::getParameterData (int32 index)
{
    // Must come before shown is indexed below. Unfiltered indices are left for the host's list to
    // judge, apart from the negative test further down.
    if (filtered && ! (index >= 0 && index < numShown))
        return nullptr;

    auto* queue = changes->getParameterData (filtered ? shown[index] : index);

    if (queue == nullptr || index < 0)
        return nullptr;

    // The views are reused in a ring of 16: index 16 takes over the view of index 0, and a pointer
    // still held from index 0 would then show the other queue.
    auto& view = queues[(size_t) index % queues.size()];
    view.queue = queue;
    view.span = span;
    return &view;
}

Vst::IParamValueQueue* PLUGIN_API PiecewiseComponent::ChangesOfPiece::addParameterData (const Vst::ParamID&, int32&) { return nullptr; }
