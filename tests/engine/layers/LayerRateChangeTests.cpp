// Built-in effects prepared again by the engine at a new rate, wherever they
// sit: a layer's insert, an insert after another effect, a node of a ComboBox
// graph in an insert, the master layer's insert. Whatever they played before
// (their modulation running, their settings given before the new rate), from
// the new preparation on they play what a new engine prepared at that rate
// plays, sample for sample.
#include "ProcessorTestSupport.h"

#include "builtins/ComboBoxTestSupport.h"
#include "builtins/HarnessTable.h"
#include "builtins/framework/BuiltinCatalogue.h"
#include "common/TestMessageLoop.h"
#include "engine/EngineRoot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ProcessorTestSupport;

namespace
{
constexpr int block = 256;

// Three steady tones on both channels, from phase 0 at each preparation: a
// modulated delay's every position shows in them.
class ThreeTones : public InternalPlugin
{
public:
    ThreeTones()
        : InternalPlugin (makeDescription ("Three Tones", true, 0, 2))
    {
    }

    void prepareToPlay (double newRate, int) override
    {
        rate = newRate;
        position = 0;
    }

    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        {
            const auto t = (double) position / rate;
            const auto value = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)
                               + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 1370.0 * t + 1.0)
                               + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 97.0 * t + 2.0);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, (float) value);
        }
    }

private:
    double rate = 44100.0;
    juce::int64 position = 0;
};

enum class Place
{
    insert,
    afterAnotherEffect,
    comboBoxNode,
    masterLayer
};

// An engine whose one instrument layer plays ThreeTones, with the effect
// in its place.
struct EngineWithEffect
{
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    juce::AudioProcessor* effect = nullptr;

    EngineWithEffect (const juce::String& name, Place place)
    {
        auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ThreeTones>(), 1.0f, 0.5f);
        processor.getLayers().activate (*layer);
        const auto& builtins = processor.getRoot().getBuiltinFormat();

        if (place == Place::comboBoxNode)
        {
            auto comboBox = ComboBoxTestSupport::createComboBox();
            auto& graph = comboBox->getPluginGraph();
            const auto node = ComboBoxTestSupport::addBuiltin (graph, name);
            effect = graph.graph.getNodeForId (node)->getProcessor();
            EXPECT_TRUE (ComboBoxTestSupport::chainAudio (graph, {node}));
            EXPECT_TRUE (layer->addAudioInsert (std::move (comboBox), nullptr, false));
            return;
        }

        // A delay's echoes and a reverb's tail ahead of it.
        if (place == Place::afterAnotherEffect)
            EXPECT_TRUE (layer->addAudioInsert (builtins.createInstanceByName ("Dudir Adiru"), nullptr, false));

        auto instance = builtins.createInstanceByName (name);
        effect = instance.get();
        auto* target = place == Place::masterLayer ? static_cast<LayerProcessor*> (processor.getLayers().getMasterLayer()) : layer;
        EXPECT_TRUE (target->addAudioInsert (std::move (instance), nullptr, false));
    }

    void prepareAt (double rate)
    {
        prepare (processor, rate, block);
        pumpMessages();
    }

    juce::AudioBuffer<float> play (double rate) { return render (processor, (int) (rate * 0.3), block); }
};

std::vector<juce::String> builtinEffectNames()
{
    std::vector<juce::String> names;
    PlexaProcessor processor{PlexaProcessor::Mode::plugin};

    for (const auto& entry : processor.getRoot().getBuiltinFormat().getCatalogue().getEntries())
        if (entry.creator != nullptr && entry.info.kind == BuiltinInfo::Kind::audioEffect)
            names.push_back (entry.info.name);

    return names;
}

// The settings as a host gives them: one by one, or as the state another
// instance of the effect saved with them.
void give (juce::AudioProcessor& effect, const HarnessTable::Settings& settings, bool asState)
{
    if (! asState)
    {
        HarnessTable::apply (dynamic_cast<juce::AudioPluginInstance&> (effect), settings);
        return;
    }

    PlexaProcessor other{PlexaProcessor::Mode::plugin};
    auto source = other.getRoot().getBuiltinFormat().createInstanceByName (effect.getName());
    HarnessTable::apply (*source, settings);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    effect.setStateInformation (state.getData(), (int) state.getSize());
}

std::string placeName (const testing::TestParamInfo<Place>& info)
{
    static const char* const names[] = {"Insert", "AfterAnotherEffect", "ComboBoxNode", "MasterLayer"};
    return names[(int) info.param];
}

class LayerRateChange : public testing::TestWithParam<Place>
{
};
} // namespace

TEST_P (LayerRateChange, AnEffectPreparedAgainByTheEnginePlaysAsInANewEngine)
{
    ScriptedUi ui;
    const std::pair<double, double> rateChanges[] = {{44100.0, 22050.0}, {44100.0, 48000.0}, {96000.0, 48000.0}};
    const auto names = builtinEffectNames();
    ASSERT_GE (names.size(), 17u);
    juce::Random random (103 + (int) GetParam());

    for (size_t k = 0; k < names.size(); ++k)
    {
        const auto& name = names[k];
        const auto [from, to] = rateChanges[(k + (size_t) GetParam()) % 3];
        const auto asState = (k % 2) == 1;
        const auto released = ((k / 2) % 2) == 1;

        HarnessTable::Settings settings;
        {
            EngineWithEffect probe (name, GetParam());
            settings = HarnessTable::randomSettings (dynamic_cast<juce::AudioPluginInstance&> (*probe.effect), random);
        }

        EngineWithEffect used (name, GetParam());
        used.prepareAt (from);
        used.play (from);
        give (*used.effect, settings, asState);

        if (released)
            used.processor.releaseResources();

        used.prepareAt (to);
        const auto again = used.play (to);

        EngineWithEffect fresh (name, GetParam());
        give (*fresh.effect, settings, asState);
        fresh.prepareAt (to);
        const auto expected = fresh.play (to);

        auto first = -1;
        auto largest = 0.0f;

        for (int i = 0; i < again.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto difference = std::abs (again.getSample (ch, i) - expected.getSample (ch, i));
                first = first < 0 && difference > 1.0e-6f ? i : first;
                largest = std::max (largest, difference);
            }

        EXPECT_LT (first, 0) << name << ", " << HarnessTable::describe (settings) << (asState ? " as a state" : "") << (released ? ", released" : "") << ", "
                             << from << " Hz then " << to << " Hz: differs from sample " << first << " (" << first * 1000.0 / to << " ms) by up to " << largest;
    }
}

INSTANTIATE_TEST_SUITE_P (Places,
                          LayerRateChange,
                          testing::Values (Place::insert, Place::afterAnotherEffect, Place::comboBoxNode, Place::masterLayer),
                          placeName);
