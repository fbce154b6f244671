#include "PlexaAaxDescription.h"

#include "builds/aax/AaxStemFormats.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/ProgramRoot.h"

juce::AudioProcessor* createPluginFilter()
{
    return new PlexaProcessor (ProgramRoot::shareProcessWide(), PlexaProcessor::Mode::plugin);
}

namespace
{
// Processing, the editor and the parameter objects belong to the
// platform's client wrapper, which this build does not have: the module
// hands over procedures that render nothing and make nothing, so a host
// sees the component's declared shape but never gets an instance from it.
// processNative is the audio thread's: it touches nothing.
void processNative (void* const*, const void*) noexcept {}
void* createGuiObject() { return nullptr; }
void* createEffectParameters() { return nullptr; }

// The processor the description asks: made as every instance is, but known
// to the framework as an AAX one while it is constructed.
std::unique_ptr<juce::AudioProcessor> createDescriptionProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

bool acceptsLayout (juce::AudioProcessor& processor, const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;

    if (processor.getBusCount (true) > 0)
        layout.inputBuses.add (input);

    layout.outputBuses.add (output);

    for (int bus = 1; bus < processor.getBusCount (false); ++bus)
        layout.outputBuses.add (juce::AudioChannelSet::disabled());

    return processor.checkBusesLayoutSupported (layout);
}

Aax::Result addComponent (Aax::EffectDescriptor& effect, int inputPosition, int outputPosition)
{
    using namespace PlexaAaxDescription;

    auto* component = effect.newComponentDescriptor();

    if (component == nullptr)
        return Aax::errorNullObject;

    component->addAudioIn (audioInputsField);
    component->addAudioOut (audioOutputsField);
    component->addAudioBufferLength (bufferLengthField);
    component->addDataInPort (bypassField, sizeof (std::int32_t));
    component->addMidiNode (midiInputField, Aax::MidiNodeType::localInput, midiInputName, 0xffff);
    component->addMidiNode (midiOutputField, Aax::MidiNodeType::localOutput, midiOutputName, 0xffff);

    auto* properties = component->newPropertyMap();

    if (properties == nullptr)
        return Aax::errorNullObject;

    // An instrument without an audio input declares its input stem equal to
    // its output stem.
    const auto outputStem = AaxStemFormats::format (outputPosition);
    const auto inputStem = inputPosition == 0 ? outputStem : AaxStemFormats::format (inputPosition);
    const auto formatCode = (inputPosition << 8) | outputPosition;

    properties->addProperty (Aax::Property::manufacturerId, manufacturerCode);
    properties->addProperty (Aax::Property::productId, productCode);
    properties->addProperty (Aax::Property::canBypass, 1);
    properties->addProperty (Aax::Property::inputStemFormat, inputStem);
    properties->addProperty (Aax::Property::outputStemFormat, outputStem);
    properties->addProperty (Aax::Property::pluginIdNative, nativeIdBase + formatCode);
    properties->addProperty (Aax::Property::pluginIdAudioSuite, audioSuiteIdBase + formatCode);
    properties->addProperty (Aax::Property::supportsMultiMono, 1);

    component->addProcessProc (&processNative, properties);
    return effect.addComponent (component);
}

void describeEffect (Aax::EffectDescriptor& effect, const Aax::StemFormatList* hostFormats)
{
    using namespace PlexaAaxDescription;

    auto processor = createDescriptionProcessor();

    auto names = processor->getAlternateDisplayNames();
    names.insert (0, productName);
    names.removeDuplicates (false);

    for (const auto& name : names)
        effect.addName (name.toRawUTF8());

    effect.addCategory (Aax::categorySoftwareGenerator);
    effect.addProcPtr (&createGuiObject, Aax::ProcId::guiFactory);
    effect.addProcPtr (&createEffectParameters, Aax::ProcId::effectParametersFactory);

    // A processor without input buses is tried with no input stem only.
    const auto lastInput = processor->getBusCount (true) > 0 ? AaxStemFormats::count : 1;

    for (int input = 0; input < lastInput; ++input)
    {
        if (! AaxStemFormats::hostSupports (AaxStemFormats::format (input), hostFormats))
            continue;

        for (int output = 0; output < AaxStemFormats::count; ++output)
        {
            if (! AaxStemFormats::hostSupports (AaxStemFormats::format (output), hostFormats))
                continue;

            if (acceptsLayout (*processor, AaxStemFormats::channelSet (input), AaxStemFormats::channelSet (output)))
                addComponent (effect, input, output);
        }
    }
}
} // namespace

Aax::Result PlexaAaxDescription::getEffectDescriptions (Aax::Collection* collection)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    if (collection == nullptr)
        return Aax::errorNullObject;

    const Aax::StemFormatList* hostFormats = nullptr;

    if (auto* host = collection->descriptionHost())
        hostFormats = host->acquireStemFormatList();

    auto* effect = collection->newDescriptor();

    if (effect == nullptr)
        return Aax::errorNullObject;

    describeEffect (*effect, hostFormats);

    collection->addEffect (effectId, effect);
    collection->setManufacturerName (manufacturerName);
    collection->addPackageName (productName);
    collection->addPackageName (productName);
    collection->setPackageVersion (packageVersion);
    return Aax::success;
}
