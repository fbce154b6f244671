// Plexa.lv2's entry points as hosts see them: instances of the engine
// (Lv2Instance) with runs in pieces, an activation that prepares the engine
// afresh and views that may go after their instance; views of the module's
// own (Lv2Views); Turtle files written from the processor (Lv2Turtle). The
// framework's LV2 client is not used: its runs grow its buffers on the
// audio thread whenever a run is longer than the one before (as when a host
// splits its cycles), its play position lasts one run, and its views share
// one editor per instance.
#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include "Lv2Features.h"
#include "Lv2Instance.h"
#include "Lv2MessageThread.h"
#include "Lv2Turtle.h"
#include "Lv2Views.h"

#include "engine/processor/PlexaProcessor.h"
#include "platform/RealtimeThreads.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace
{
// What the framework's helper program asks the library for when it writes
// the bundle's Turtle files at build time.
constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

const Lv2Turtle::Identity& identity()
{
    static const Lv2Turtle::Identity plexa{JucePlugin_LV2URI, JucePlugin_Name, JucePlugin_Desc, JucePlugin_VersionString, JucePlugin_Manufacturer, JucePlugin_ManufacturerWebsite, JucePlugin_ManufacturerEmail, JucePlugin_IsSynth != 0};
    return plexa;
}

// A processor made as hosts' instances are: the plug-in's own, with every
// bus on.
std::unique_ptr<juce::AudioProcessor> makeProcessor()
{
    auto processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2);

    if (processor != nullptr)
        processor->enableAllBuses();

    return processor;
}
} // namespace

//==============================================================================
Lv2Instance::Lv2Instance (double rate, uint32_t maxBlock, const LV2_URID_Map& hostMap)
    : sampleRate (rate)
    , maxBlockLength (maxBlock)
    , map (hostMap)
{
    Lv2MessageThread::runAsWork ([this]
                                 {
                                     owned = makeProcessor();
                                     processor = dynamic_cast<PlexaProcessor*> (owned.get()); });

    if (processor == nullptr)
        return;

    const auto uri = [this] (const juce::String& text)
    { return map.map (map.handle, text.toRawUTF8()); };
    stateKey = uri (identity().uri + ":StateString");
    programKey = uri (identity().uri + ":Program");
    stringType = uri (LV2_ATOM__String);
    intType = uri (LV2_ATOM__Int);

    // What the runs need of the engine is there once it is made; they listen
    // to it from any thread.
    run = std::make_unique<PiecewiseRun> (*processor, &processor->getMacroKnobs(), map, identity().uri, maxBlockLength, sampleRate);
    Lv2MessageThread::runAsWork ([this]
                                 { prepare(); });
}

// The runs end before the engine does (the engine tells them of changes on
// the message thread).
Lv2Instance::~Lv2Instance()
{
    Lv2MessageThread::runAsWork ([this]
                                 {
                                     run.reset();
                                     owned.reset(); });
}

void Lv2Instance::prepare()
{
    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxBlockLength);
    processor->prepareToPlay (sampleRate, (int) maxBlockLength);
}

void Lv2Instance::activate()
{
    if (! released)
        return;

    Lv2MessageThread::runAsWork ([this]
                                 { prepare(); });
    released = false;
}

void Lv2Instance::deactivate()
{
    if (released)
        return;

    Lv2MessageThread::runAsWork ([this]
                                 { processor->releaseResources(); });
    released = true;
}

LV2_State_Status Lv2Instance::store (LV2_State_Store_Function storeFunction, LV2_State_Handle state)
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();
    return storeFunction (state, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Instance::retrieve (LV2_State_Retrieve_Function retrieveFunction, LV2_State_Handle state)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;

    // A preset of the bundle's names a program.
    if (const auto* program = retrieveFunction (state, programKey, &size, &type, &flags);
        program != nullptr && type == intType && size == sizeof (int32_t))
    {
        int32_t index = 0;
        std::memcpy (&index, program, sizeof (index));
        processor->setCurrentProgram (index);
        return LV2_STATE_SUCCESS;
    }

    const auto* data = retrieveFunction (state, stateKey, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != stringType)
        return LV2_STATE_ERR_BAD_TYPE;

    // The text as stored (a host may keep the terminating zero or not).
    const auto* text = static_cast<const char*> (data);
    juce::MemoryBlock block;
    block.fromBase64Encoding (juce::String::fromUTF8 (text, (int) strnlen (text, size)));
    processor->setStateInformation (block.getData(), (int) block.getSize());
    return LV2_STATE_SUCCESS;
}

//==============================================================================
// The entry points, in a namespace of their own so that a call stack shows
// the module's shell apart from the engine and the framework.
namespace Lv2Entry
{
Lv2Instance& instanceOf (LV2_Handle handle)
{
    return *static_cast<Lv2Instance*> (handle);
}

// The host's maximum block length; 0 when it gives none.
uint32_t maxBlockLengthOf (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    const auto* options = Lv2Features::dataOf<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
    const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    const auto longType = map.map (map.handle, LV2_ATOM__Long);

    for (auto* option = options; option != nullptr && option->key != 0; ++option)
    {
        if (option->key != key || option->value == nullptr)
            continue;

        if (option->type == intType && option->size == sizeof (int32_t))
            return (uint32_t) std::max (*static_cast<const int32_t*> (option->value), 0);

        if (option->type == longType && option->size == sizeof (int64_t))
            return (uint32_t) std::max (*static_cast<const int64_t*> (option->value), (int64_t) 0);
    }

    return 0;
}

// The host must give what the bundle requires: the URID map, a bounded
// block length and its maximum.
LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    Lv2MessageThread::install();
    const auto* map = Lv2Features::dataOf<const LV2_URID_Map*> (features, LV2_URID__map);

    if (map == nullptr || Lv2Features::find (features, LV2_BUF_SIZE__boundedBlockLength) == nullptr)
        return nullptr;

    const auto maxBlockLength = maxBlockLengthOf (features, *map);

    if (maxBlockLength == 0 || sampleRate <= 0.0)
        return nullptr;

    // The framework and the plug-in's own thread come with the first
    // instance and go with the last (Lv2Instance): under the work's lock,
    // so that no instance is made beside the last one's going.
    const Lv2MessageThread::ScopedWork work (Lv2MessageThread::ScopedWork::Worker::otherThread);
    auto instance = std::make_unique<Lv2Instance> (sampleRate, maxBlockLength, *map);
    return instance->isValid() ? instance.release() : nullptr;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    instanceOf (handle).connect (port, data);
}

void activate (LV2_Handle handle)
{
    instanceOf (handle).activate();
}

// JACK cancels its process thread, at any instruction, as its client
// closes, and a run may be under way. A run may not be unwound (it may not
// throw), so it holds cancellation off for its whole length; a cancellation
// that came meanwhile takes effect as it returns, in this frame, which may be
// unwound, and ends the host's thread there as it would have in the host's
// own code.
void run (LV2_Handle handle, uint32_t numSamples)
{
    const auto cancellation = RealtimeThreads::holdCancellation();
    instanceOf (handle).render (numSamples);
    RealtimeThreads::allowCancellation (cancellation);
}

void deactivate (LV2_Handle handle)
{
    instanceOf (handle).deactivate();
}

void cleanup (LV2_Handle handle)
{
    auto* instance = &instanceOf (handle);

    // Hosts that fail free an instance before its views: their editors go
    // first, then the engine (as message-thread work), the plug-in's own
    // thread and the framework, under the work's lock.
    const Lv2MessageThread::ScopedWork work (Lv2MessageThread::ScopedWork::Worker::otherThread);
    Lv2Views::instanceGoing (*instance);
    delete instance;
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
{
    return instanceOf (handle).store (store, state);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
{
    return instanceOf (handle).retrieve (retrieve, state);
}

// Writes the Turtle files beside the library, from a processor made as
// hosts make it. Exit code for the helper program: 0 when written.
int writeTurtle (const char* libraryPath)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    auto processor = makeProcessor();

    if (processor == nullptr)
        return 1;

    const auto library = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (libraryPath));
    return Lv2Turtle::writeBeside (*processor, identity(), library) ? 0 : 1;
}

struct TurtleRecall
{
    int (*doRecall) (const char*);
};

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state{save, restore};
    static const TurtleRecall recall{writeTurtle};

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &state;

    if (std::strcmp (uri, turtleRecallUri) == 0)
        return &recall;

    return nullptr;
}
} // namespace Lv2Entry

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace Lv2Entry;

    if (index != 0)
        return nullptr;

    static const LV2_Descriptor plexa{JucePlugin_LV2URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
    return &plexa;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    return &Lv2Views::descriptor (JucePlugin_LV2URI ":UI");
}
