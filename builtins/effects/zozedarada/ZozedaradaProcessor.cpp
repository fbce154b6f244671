/*
 * Filters the first two channels through a row of high-pass stages and then a row of low-pass
 * stages, and mixes the result with a copy of the input. processBlock cuts the block into pieces
 * that fit the dry copy, and each piece into chunks; new cutoffs enter through updateFilters at a
 * chunk's start. parameterChanged only hands cutoff targets to the two ramps, while the stage
 * counts and the mix are read straight from the parameters. prepareToPlay has to run first, as it
 * sizes the dry copy.
 */
#include "builtins/effects/zozedarada/ZozedaradaProcessor.h"

#include "builtins/effects/common/TailLength.h"

ZozedaradaParameters::ZozedaradaParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    useTable (parameterTable());
}

const EffectParameterTable& ZozedaradaParameters::parameterTable()
{
    static const EffectParameterTable table = []
    {
        // The skew of 0.3 gives the low frequencies more of the control's travel: its middle lies
        // near 20 + 19980 * 0.5^(1 / 0.3), about 2000 Hz. An interval of 0 means no snapping to
        // steps.
        const juce::NormalisableRange<float> frequencyRange (20.0f, 20000.0f, 0.0f, 0.3f);
        return EffectParameterTable{
            PLEXA_PARAMETER_ROWS (PLEXA_ZOZEDARADA_PARAMETERS)};
    }();
    return table;
}

//==============================================================================
ZozedaradaProcessor::ZozedaradaProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, ZozedaradaParameters::parameterTable())
    , parameters (parameterTree, this)
{
    // Forced, so that every filter has coefficients from the start, whether or not a ramp reports
    // a change.
    highPassCutoff.prepare (0);
    lowPassCutoff.prepare (0);
    updateFilters (true);
}

ZozedaradaProcessor::~ZozedaradaProcessor() = default;

void ZozedaradaProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // Has to be set before the ramps and filters below, which are worked out from it.
    sampleRate = newSampleRate;
    // At least one sample long, because processBlock takes a length of 0 as not prepared and also
    // steps through the block by this length.
    dryBuffer.setSize (2, juce::jmax (1, maximumBlockSize));

    const auto steps = FilterRamps::stepsFor (sampleRate);
    highPassCutoff.prepare (steps);
    lowPassCutoff.prepare (steps);
    updateFilters (true);
    reset();
    chunks.restart();
}

// Clears what the filters remember of past samples; their coefficients and the cutoff ramps stay.
void ZozedaradaProcessor::reset()
{
    for (auto* side : {&highPassFilters, &lowPassFilters})
        for (auto& stage : *side)
            for (auto& filter : stage)
                filter.reset();
}

// The value passed in is ignored and the field is read instead, so the field has to hold the new
// value by the time this runs. No filter is touched here.
void ZozedaradaProcessor::parameterChanged (const juce::String& id, float)
{
    // The stage counts and the mix are read from the record every chunk.
    if (id == ZozedaradaParameters::highPassFreqId)
        highPassCutoff.setTarget (parameters.highPassFreq.load());
    else if (id == ZozedaradaParameters::lowPassFreqId)
        lowPassCutoff.setTarget (parameters.lowPassFreq.load());
}

double ZozedaradaProcessor::getTailLengthSeconds() const
{
    // The high-pass stages, then the low-pass ones, each ringing at its
    // cutoff.
    const auto& p = parameters;
    // The host may ask before a rate is set, and the coefficient formulas need one above 0.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // Uses the ramp's target, not its present value, so the answer doesn't drift while a cutoff
    // glides.
    const auto highPass = juce::IIRCoefficients::makeHighPass (rate, FilterRamps::limitFrequency (highPassCutoff.getTarget(), rate));
    const auto lowPass = juce::IIRCoefficients::makeLowPass (rate, FilterRamps::limitFrequency (lowPassCutoff.getTarget(), rate));
    // The two sides run in series, so their times add up. The counts are limited as in
    // processChunk, to match the stages that really run.
    const auto ringing = TailLength::ofSections (highPass, juce::jlimit (0, maxStages, p.highPassStages.load (std::memory_order_relaxed)), rate)
                         + TailLength::ofSections (lowPass, juce::jlimit (0, maxStages, p.lowPassStages.load (std::memory_order_relaxed)), rate);

    // Only the wet share rings on.
    return TailLength::heardFor (ringing, p.dryWetMix.load (std::memory_order_relaxed));
}

void ZozedaradaProcessor::updateFilters (bool force) noexcept
{
    using Maker = juce::IIRCoefficients (*) (double sampleRate, double frequency);

    // Every stage of a side shares one set of coefficients, also the stages
    // not running now, so a stage brought in later is already tuned.
    auto updateSide = [this, force] (ParameterRamp& cutoff, auto& filters, Maker make)
    {
        // pull stands first so that it also runs on a forced update; the other way round, force
        // would skip it.
        if (! (cutoff.pull() || force))
            return;

        // Worked out once and shared by both channels, so left and right stay matched. Each stage
        // is a second-order filter, 3 dB down at the cutoff with a slope of 12 dB per octave; two
        // stages make that 6 dB and 24 dB.
        const auto coefficients = make (sampleRate, FilterRamps::limitFrequency (cutoff.next(), sampleRate));

        for (auto& stage : filters)
            for (auto& filter : stage)
                filter.setCoefficients (coefficients);
    };

    updateSide (highPassCutoff, highPassFilters, [] (double rate, double f)
                { return juce::IIRCoefficients::makeHighPass (rate, f); });
    updateSide (lowPassCutoff, lowPassFilters, [] (double rate, double f)
                { return juce::IIRCoefficients::makeLowPass (rate, f); });
}

void ZozedaradaProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    // Both counts are read once per chunk, so every stage is either run or cleared below, never
    // missed by a change in between. The limit keeps them inside the filter arrays; 0 skips that
    // side.
    const auto highStages = juce::jlimit (0, maxStages, parameters.highPassStages.load (std::memory_order_relaxed));
    const auto lowStages = juce::jlimit (0, maxStages, parameters.lowPassStages.load (std::memory_order_relaxed));

    // Each stage works in place on the output of the one before, with separate state for each
    // channel.
    for (int s = 0; s < highStages; ++s)
        for (int ch = 0; ch < 2; ++ch)
            highPassFilters[(size_t) s][(size_t) ch].processSamples (buffer.getWritePointer (ch, start), numSamples);

    for (int s = 0; s < lowStages; ++s)
        for (int ch = 0; ch < 2; ++ch)
            lowPassFilters[(size_t) s][(size_t) ch].processSamples (buffer.getWritePointer (ch, start), numSamples);

    // A stage left out starts again from silence, not from what it held
    // for other coefficients when it was last used.
    for (int s = highStages; s < maxStages; ++s)
        for (auto& filter : highPassFilters[(size_t) s])
            filter.reset();

    for (int s = lowStages; s < maxStages; ++s)
        for (auto& filter : lowPassFilters[(size_t) s])
            filter.reset();
}

void ZozedaradaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    // Before prepareToPlay there is no dry copy to mix with.
    if (bypassed.load (std::memory_order_relaxed) || buffer.getNumChannels() < 2 || dryBuffer.getNumSamples() == 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    const auto total = buffer.getNumSamples();
    // A block longer than the dry copy is taken in several pieces: with room for 512 samples, 1200
    // are handled as 512, 512 and 176.
    const auto piece = dryBuffer.getNumSamples();

    for (int pieceStart = 0; pieceStart < total; pieceStart += piece)
    {
        const auto pieceLength = juce::jmin (piece, total - pieceStart);
        // Read once per piece, so the wet and dry gains below add up to 1 on both channels.
        const auto wet = parameters.dryWetMix.load (std::memory_order_relaxed);

        // Has to come before the filtering, which overwrites the buffer in place.
        for (int ch = 0; ch < 2; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, pieceStart, pieceLength);

        for (int start = 0; start < pieceLength;)
        {
            // Coefficients change only here, so they hold still while processChunk runs. The chunk
            // position is kept in a member, so a piece may begin in the middle of a chunk.
            if (chunks.atChunkStart())
                updateFilters (false);

            const auto n = chunks.piece (pieceLength - start);
            processChunk (buffer, pieceStart + start, n);
            chunks.advance (n);
            start += n;
        }

        // At a mix of 0.3 the output is 0.3 of the filtered signal plus 0.7 of the copy. The copy
        // is read from 0 because it holds just this piece.
        for (int ch = 0; ch < 2; ++ch)
        {
            buffer.applyGain (ch, pieceStart, pieceLength, wet);
            buffer.addFrom (ch, pieceStart, dryBuffer, ch, 0, pieceLength, 1.0f - wet);
        }
    }
}
