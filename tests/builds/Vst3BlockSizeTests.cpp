// Plexa.vst3 prepared for 512-sample blocks and then given longer ones, as
// some hosts do although VST 3 forbids it: it renders them as it renders
// 512-sample blocks (the same samples, the note where it was played), in
// pieces of the prepared size, and leaves the host's memory alone. An event
// on the boundary of two pieces (those and the pieces a knob's point starts)
// lands once, in the piece that starts there.
#include "RawVst3Host.h"
#include "Vst3TestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace PlexaVst3;

namespace
{
constexpr int noteAt = 1000;
constexpr int releaseAt = 9000;
constexpr int totalSamples = 12288;

// A fresh instance prepared for 512-sample blocks, played blocks of the
// given sizes in turn (repeated until totalSamples): A4 from noteAt, released
// at releaseAt.
juce::AudioBuffer<float> render (const std::vector<int>& blockSizes)
{
    auto instance = create();

    if (instance == nullptr)
    {
        ADD_FAILURE() << "no instance";
        return {};
    }

    prepare (*instance);
    juce::AudioBuffer<float> out (2, totalSamples);
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0; start < totalSamples;)
    {
        const auto size = std::min (blockSizes[next++ % blockSizes.size()], totalSamples - start);
        juce::AudioBuffer<float> block (2, size);
        block.clear();
        midi.clear();

        if (juce::isPositiveAndBelow (noteAt - start, size))
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), noteAt - start);

        if (juce::isPositiveAndBelow (releaseAt - start, size))
            midi.addEvent (juce::MidiMessage::noteOff (1, 69), releaseAt - start);

        instance->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, size);

        start += size;
    }

    instance->releaseResources();
    return out;
}
} // namespace

TEST (Vst3BlockSize, BlocksLongerThanPreparedRenderAsPreparedSizeBlocksDo)
{
    const auto reference = render ({blockSize});
    ASSERT_EQ (reference.getNumSamples(), totalSamples);

    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ (onsetOf (reference, ch), noteAt) << "channel " << ch;

    EXPECT_NEAR (TestAudio::measureFrequency (reference.getReadPointer (0, noteAt + 512), 4096, sampleRate), 440.0, 1.0);

    const std::vector<std::vector<int>> cases{{1024}, {2048}, {4096}, {1024, 512, 2048, 4096, 512, 1024}, {4096, 2048, 1024, 512}};

    for (const auto& sizes : cases)
    {
        std::string name;

        for (auto size : sizes)
            name += std::to_string (size) + " ";

        SCOPED_TRACE ("blocks of " + name);
        const auto out = render (sizes);
        ASSERT_EQ (out.getNumSamples(), totalSamples);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (onsetOf (out, ch), noteAt) << "channel " << ch;

            auto worst = 0.0f;
            auto where = 0;

            for (int i = 0; i < totalSamples; ++i)
            {
                const auto difference = std::abs (out.getSample (ch, i) - reference.getSample (ch, i));

                if (difference > worst)
                {
                    worst = difference;
                    where = i;
                }
            }

            EXPECT_LT (worst, 1.0e-5f) << "channel " << ch << " differs most at sample " << where;
        }
    }
}

// A block four times the prepared size with a knob's point in it: it is
// rendered in pieces of the prepared size from its start and again from the
// point's sample, and a note sits on each boundary of two pieces. Each note
// lands once, at its sample, in the piece that starts there (one taken into
// the piece before as well would sound from that piece's last sample on, a
// second voice beside it): the block renders as the same events do in host
// blocks that are those pieces, where each note is its block's first. (Other
// host blocks would render otherwise: the pan the knob moves ramps once per
// block.)
TEST (Vst3BlockSize, EventsOnThePiecesBoundariesLandOnceInThePieceThatStartsThere)
{
    constexpr int longBlock = 4 * blockSize, knobPointAt = 700;
    const std::vector<int> pieceEnds{blockSize, knobPointAt, knobPointAt + blockSize, knobPointAt + 2 * blockSize, longBlock};

    struct Note
    {
        int at, pitch;
    };

    const Note notes[] = {{blockSize, 57}, {knobPointAt, 60}, {knobPointAt + blockSize, 64}, {knobPointAt + 2 * blockSize, 67}};

    auto patch = readDefaultPatch();
    ASSERT_NE (patch, nullptr);
    EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/panPos"));
    const auto state = componentStateOf (*patch);

    RawVst3::Module module;
    RawVst3::RunLoop runLoop;

    // Both channels, one after the other, of the notes (and the knob's
    // point, unless left out) played in host blocks that end at the cuts.
    auto renderIn = [&] (const std::vector<int>& cuts, bool withPoint)
    {
        std::vector<float> left, right;
        RawVst3::Instance instance (*module.factory, runLoop);

        if (! instance.isValid() || ! instance.setComponentState (state.getData(), state.getSize()))
        {
            ADD_FAILURE() << "no instance with the patch";
            return left;
        }

        const auto knob = (Steinberg::Vst::ParamID) instance.findParameterId ("Macro1");
        auto start = 0;

        for (const auto end : cuts)
        {
            RawVst3::ParameterChanges changes;
            RawVst3::EventList events;

            for (const auto& note : notes)
                if (note.at >= start && note.at < end)
                    events.addNoteOn (note.at - start, (Steinberg::int16) note.pitch, 0.8f);

            if (withPoint && knobPointAt >= start && knobPointAt < end)
                changes.addPoint (knob, knobPointAt - start, 1.0);

            instance.render (end - start, &changes, &events);
            left.insert (left.end(), instance.getOutput (0), instance.getOutput (0) + (end - start));
            right.insert (right.end(), instance.getOutput (1), instance.getOutput (1) + (end - start));
            start = end;
        }

        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    auto firstDifference = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        const auto mismatch = std::mismatch (a.begin(), a.end(), b.begin(), b.end());
        return mismatch.first == a.end() && mismatch.second == b.end() ? -1 : (int) (mismatch.first - a.begin());
    };

    const auto reference = renderIn (pieceEnds, true);
    ASSERT_EQ (reference.size(), (size_t) longBlock * 2);

    // What the reference shows: silence until the first note, which sounds
    // from its sample on, and the knob's point (the pan to the right) heard
    // from its sample on.
    EXPECT_EQ (TestAudio::firstSampleAbove (reference.data(), longBlock, 1.0e-6f) - 1, blockSize);
    EXPECT_EQ (firstDifference (reference, renderIn (pieceEnds, false)), knobPointAt);

    const auto whole = renderIn ({longBlock}, true);
    EXPECT_EQ (firstDifference (reference, whole), -1);
}
