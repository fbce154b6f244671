// Blocks at rest: once nothing sounds, nothing is held and nothing waits,
// the processor leaves its layers unrendered. Whatever ends the rest (a
// note, a pedal, a knob's automation, the host's transport, a host
// parameter, a loaded state) lands in that very block, at its sample, and
// the same input renders the same bytes as with every block rendered.
#include "ProcessorTestSupport.h"

#include "builtins/BuiltinTestSupport.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// The host's transport, stopped until told otherwise.
struct HostHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeInSamples (time);
        info.setTimeInSeconds ((double) time / rate);
        info.setPpqPosition ((double) time / rate * 2.0);
        return info;
    }

    bool playing = false;
    juce::int64 time = 0;
};

// INST 1 plays the Sine Wave Synth (a built-in whose rest the graph knows),
// knob 1 drives its level and knob 2 its pan, through links (a loaded state
// sets the layer's level from knob 1).
struct RestingPatch
{
    explicit RestingPatch (bool skip)
    {
        processor.setSkipsRestingBlocks (skip);
        auto* inst1 = processor.getLayers().getInstrumentLayers()[0];
        inst1->setMainPlugin (BuiltinTestSupport::create ("Sine Wave Synth"), &InternalPluginFormat::getSineWaveSynthDescription(), true);
        processor.getMacroKnobs().getMacroLinks (0)->add (std::make_unique<MacroLink> (inst1, "inst/1/mixLevel"));
        processor.getMacroKnobs().getMacroLinks (1)->add (std::make_unique<MacroLink> (inst1, "inst/1/panPos"));
        processor.getMacroKnobs().setFromHost (0, 0.8f);
        processor.getMacroKnobs().setFromHost (1, 0.5f);
        processor.setPlayHead (&head);
        prepare (processor, rate, block);
        pumpMessages (200);
    }

    ~RestingPatch() { processor.setPlayHead (nullptr); }

    // Renders one block with midi, as a host's wrapper does, and appends it
    // to the recording.
    void renderBlock (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> audio (2, block);
        audio.clear();

        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            processor.processBlock (audio, midi);
        }

        for (int channel = 0; channel < 2; ++channel)
            recording[(size_t) channel].insert (recording[(size_t) channel].end(), audio.getReadPointer (channel), audio.getReadPointer (channel) + block);

        head.time += block;
    }

    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    HostHead head;
    std::vector<float> recording[2];
};

juce::MidiBuffer event (const juce::MidiMessage& message, int position)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, position);
    return midi;
}

// What ends the rest, done before the block it lands in (at offset); where
// the wake itself makes no sound, a note follows it notesAfter blocks later
// (at the same offset; -1: the wake is the note).
struct Wake
{
    const char* name;
    std::function<juce::MidiBuffer (RestingPatch&, int offset, float value)> wake;
    int notesAfter;
};

int firstSoundingSample (const std::vector<float>& samples, size_t from)
{
    for (auto i = from; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return (int) (i - from);

    return -1;
}
} // namespace

TEST (RestingBlocks, WhateverEndsTheRestLandsAtItsSampleAndRendersTheSameBytesAsEveryBlockRendered)
{
    const Wake wakes[] = {
        {"a note", [] (RestingPatch&, int offset, float)
         { return event (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), offset); },
         -1},
        {"a sustain pedal", [] (RestingPatch&, int offset, float)
         { return event (juce::MidiMessage::controllerEvent (1, 64, 127), offset); },
         1},
        {"knob 1's automation (INST 1's level)", [] (RestingPatch& p, int, float value)
         {
             p.processor.getMacroKnobs().setFromHost (0, value);
             return juce::MidiBuffer(); },
         3},
        {"the host's transport starting", [] (RestingPatch& p, int, float)
         {
             p.head.playing = true;
             return juce::MidiBuffer(); },
         2},
        {"a host parameter (knob 2, INST 1's pan)", [] (RestingPatch& p, int, float value)
         {
             p.processor.getParameters()[1]->setValueNotifyingHost (value);
             return juce::MidiBuffer(); },
         4},
        {"a loaded state (INST 1 back at knob 1's level)", [] (RestingPatch& p, int, float value)
         {
             juce::MemoryBlock state;
             p.processor.getStateInformation (state);
             p.processor.getLayers().getInstrumentLayers()[0]->mixLevel.setValue (value * 0.5f, true);
             p.processor.setStateInformation (state.getData(), (int) state.getSize());
             pumpMessages (200);
             return juce::MidiBuffer(); },
         2},
    };

    std::mt19937 random (127);

    for (const auto& wake : wakes)
    {
        for (int round = 0; round < 3; ++round)
        {
            const auto offset = std::uniform_int_distribution<int> (0, block - 1) (random);
            const auto value = std::uniform_real_distribution<float> (0.1f, 0.9f) (random);
            const auto restingBlocks = std::uniform_int_distribution<int> (5, 60) (random);
            SCOPED_TRACE (juce::String (wake.name) + ", offset " + juce::String (offset) + ", value " + juce::String (value) + ", " + juce::String (restingBlocks) + " blocks at rest");

            std::vector<float> renders[2][2];
            int rested[2]{}, restedBeforeWake[2]{};
            size_t noteStart = 0;

            for (const auto skip : {false, true})
            {
                RestingPatch p (skip);

                // A note and its tail, then the rest.
                p.renderBlock (event (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 17));

                for (int i = 0; i < 4; ++i)
                    p.renderBlock();

                p.renderBlock (event (juce::MidiMessage::noteOff (1, 60), 3));

                for (int i = 0; i < 40 + restingBlocks; ++i)
                    p.renderBlock();

                restedBeforeWake[skip] = p.processor.getNumRestingBlocks();
                noteStart = p.recording[0].size() + (size_t) offset;
                p.renderBlock (wake.wake (p, offset, value));

                if (wake.notesAfter > 0)
                {
                    for (int i = 1; i < wake.notesAfter; ++i)
                        p.renderBlock();

                    noteStart = p.recording[0].size() + (size_t) offset;
                    p.renderBlock (event (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), offset));
                }

                for (int i = 0; i < 3; ++i)
                    p.renderBlock();

                p.renderBlock (event (juce::MidiMessage::noteOff (1, 69), 0));
                p.renderBlock (event (juce::MidiMessage::controllerEvent (1, 64, 0), 0));

                for (int i = 0; i < 40; ++i)
                    p.renderBlock();

                rested[skip] = p.processor.getNumRestingBlocks();
                renders[skip][0] = p.recording[0];
                renders[skip][1] = p.recording[1];
            }

            EXPECT_EQ (rested[0], 0) << "every block rendered with the skip off";
            EXPECT_GE (restedBeforeWake[1], restingBlocks) << "the layers rested before the wake";
            EXPECT_GT (rested[1], restedBeforeWake[1]) << "and again once the second note's tail had ended";

            for (int channel = 0; channel < 2; ++channel)
            {
                ASSERT_EQ (renders[0][channel].size(), renders[1][channel].size());
                size_t firstDifference = 0;

                while (firstDifference < renders[0][channel].size() && std::memcmp (&renders[0][channel][firstDifference], &renders[1][channel][firstDifference], sizeof (float)) == 0)
                    ++firstDifference;

                EXPECT_EQ (firstDifference, renders[0][channel].size()) << "channel " << channel << ": the renders differ from sample " << firstDifference
                                                                        << " (the wake's block starts at " << noteStart - (size_t) offset << ")";
            }

            // The note after the rest sounds from its sample: its voice starts
            // at phase 0, so the first sample that is not 0 is the next one.
            EXPECT_EQ (firstSoundingSample (renders[1][0], noteStart - (size_t) offset), offset + 1) << "the note after the rest sounds from its sample";
        }
    }
}
