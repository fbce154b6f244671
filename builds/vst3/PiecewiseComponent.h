#pragma once

#include "ComObject.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <vector>

class MacroKnobs;

// The module's component as the host sees it: the framework's component,
// with each block rendered in pieces where that is needed.
//
// - Automation of the knobs lands at its sample. A block whose parameter
//   changes move knobs is cut into pieces that start at the changes'
//   samples, and each knob takes its value for a piece straight into the
//   engine, which drives the knob's links at the piece's first sample (the
//   framework's wrapper would apply only a block's last value, before the
//   block, through its listeners' locks). Where every change of the block
//   moves a knob and the block fits the prepared size, the values go to
//   the engine as points at the pieces' starts and the block renders whole
//   (the engine lands them there, PlexaProcessor); otherwise each piece
//   renders on its own, its values given before it.
//   A change fewer than minPieceLength samples after the start of a piece
//   another change started joins that piece: its value then lands up to
//   minPieceLength - 1 samples early, and a block of n samples is rendered
//   in at most n / minPieceLength + 2 pieces however much the host
//   automates. The block's own start is no change's, so a block's first
//   change lands on its sample wherever it lies (hosts such as Ardour send
//   a point at the block's first sample every block). A point at or past
//   the block's end (Ardour gives its automation's value at the end of each
//   block at offset n) holds from the next block's first sample. Every
//   other parameter change (the wrapper's bypass, its MIDI controller
//   stand-ins) goes to the framework with its piece.
// - Blocks longer than the host prepared the component for are rendered in
//   pieces of the prepared size. VST 3 forbids such blocks, but hosts send
//   them now and then; the framework's wrapper renders into buffers of the
//   prepared size and would write past them (the host's heap).
//
// Each piece gets the host's buffers from its first sample on, the events
// and parameter changes of its span with their offsets moved, and the play
// position of its first sample. Everything else (other interfaces included)
// is the framework's component's.
//
// process() runs on the host's audio thread: it allocates and locks nothing.
class PiecewiseComponent final : public Steinberg::Vst::IComponent,
                                 public Steinberg::Vst::IAudioProcessor
{
public:
    static constexpr Steinberg::int32 minPieceLength = 32;

    // Takes over the reference to component (the framework's) the caller
    // holds. knobs: the macro knobs of the processor the component wraps
    // (null: automation goes to the framework's wrapper).
    PiecewiseComponent (Steinberg::FUnknown* component, MacroKnobs* knobs);

    // The parameter id the framework's wrapper gives a parameter id text:
    // its hash, without the top bit.
    static Steinberg::Vst::ParamID wrapperParamId (const char* parameterId);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;

    // IPluginBase, IComponent
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& inInfo, Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns, Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index, Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // The span of a block one piece renders: [start, end), where the first
    // piece also takes what comes before the block and the last what comes
    // after it.
    struct Span
    {
        Steinberg::int32 start = 0, end = 0;
        bool first = true, last = true;

        bool contains (Steinberg::int32 offset) const noexcept
        {
            return (first || offset >= start) && (last || offset < end);
        }

        Steinberg::int32 toPiece (Steinberg::int32 offset) const noexcept
        {
            const auto lastSample = end > start ? end - start - 1 : 0;
            return offset <= start ? 0 : offset - start > lastSample ? lastSample
                                                                     : offset - start;
        }
    };

private:
    ~PiecewiseComponent();

    // whole: the pieces' first values go to the knobs as points at the
    // pieces' starts (MacroKnobs::queueHostPoint) and the block renders
    // once; the engine lands them where the pieces would start.
    Steinberg::tresult processInPieces (Steinberg::Vst::ProcessData& data, Steinberg::int32 pieceSize, bool whole);
    // Renders span of the host's block through the framework.
    Steinberg::tresult renderPiece (Steinberg::Vst::ProcessData& data, Span span, bool doubles);
    // Sorts the block's parameter queues into the knobs' and the others;
    // false when there are more than the views hold.
    bool sortQueues (Steinberg::Vst::IParameterChanges* changes);
    // The knob the host's parameter id moves, or -1.
    int findKnob (Steinberg::Vst::ParamID id) const noexcept;

    // The host's input events of one piece.
    struct EventsOfPiece final : Steinberg::Vst::IEventList
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::int32 PLUGIN_API getEventCount() override;
        Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& e) override;
        Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event& e) override;

        Steinberg::Vst::IEventList* events = nullptr;
        Span span;
        bool output = false;
        // The last event handed out: the next is found from there.
        Steinberg::int32 lastIndex = -1, lastSourceIndex = -1;
        PLEXA_VST3_NOT_REFCOUNTED
    };

    // One host parameter queue's points within one piece.
    struct PointsOfPiece final : Steinberg::Vst::IParamValueQueue
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override;
        Steinberg::int32 PLUGIN_API getPointCount() override;
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value, Steinberg::int32& index) override;

        Steinberg::Vst::IParamValueQueue* queue = nullptr;
        Span span;
        PLEXA_VST3_NOT_REFCOUNTED
    };

    // The host's parameter changes within one piece, the knobs' left out.
    // The framework reads each queue it is given before it asks for the
    // next; a few views in turn cover any number of queues.
    struct ChangesOfPiece final : Steinberg::Vst::IParameterChanges
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::int32 PLUGIN_API getParameterCount() override;
        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

        Steinberg::Vst::IParameterChanges* changes = nullptr;
        Span span;
        std::array<PointsOfPiece, 16> queues;
        // The host's indices of the queues shown, in order; all of them when
        // not filtered.
        const Steinberg::int32* shown = nullptr;
        Steinberg::int32 numShown = 0;
        bool filtered = false;
        PLEXA_VST3_NOT_REFCOUNTED
    };

    // A knob's queue in the block, and how far its points were taken.
    struct KnobQueue
    {
        Steinberg::Vst::IParamValueQueue* queue = nullptr;
        int knob = -1;
        Steinberg::int32 nextPoint = 0, numPoints = 0;
    };

    Steinberg::FUnknown* object = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    std::atomic<Steinberg::int32> preparedBlockSize{0};

    MacroKnobs* const knobs;
    // The wrapper's id of each knob, sorted, with the knob's index.
    std::vector<std::pair<Steinberg::Vst::ParamID, int>> knobIds;
    // Each knob's value from the next block's first sample on (NaN: none),
    // given by a point at or past the end of the block before.
    std::vector<float> carried;

    // The block's queues, sorted (the host may send a queue per parameter).
    static constexpr int maxKnobQueues = 256, maxOtherQueues = 4096;
    std::array<KnobQueue, maxKnobQueues> knobQueues{};
    int numKnobQueues = 0;
    std::array<Steinberg::int32, maxOtherQueues> otherQueues{};
    int numOtherQueues = 0;

    // The pieces' views of the host's block (the component has at most a
    // few buses of a few channels).
    static constexpr int maxBuses = 8, maxChannels = 64;
    std::array<Steinberg::Vst::AudioBusBuffers, maxBuses> inputs{}, outputs{};
    std::array<void*, maxChannels> inputChannels{}, outputChannels{};
    EventsOfPiece inputEvents, outputEvents;
    ChangesOfPiece parameterChanges;
    Steinberg::Vst::ProcessContext context{};

    PLEXA_VST3_REFCOUNTED
};
