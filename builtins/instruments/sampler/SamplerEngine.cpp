/*
 * Turns parameters and MIDI into the settings and modulation that the voices read, picks a sample
 * for each note, and swaps whole sample sets through two atomic slots. setSampleRate has to run
 * first: it gives the voice manager its voices and the callbacks findSample and updateModulation,
 * with this engine as their context. For each block, beginBlock takes over what other threads
 * left, and render passes chunks on to the manager. A set travels from incomingSet to currentSet
 * to outgoingSet, and whichever pointer holds it owns it.
 */
#include "builtins/instruments/sampler/SamplerEngine.h"

#include "core/BeatDivisions.h"

#include <cmath>

SamplerEngine::SamplerEngine()
{
    customLfoCurve.changeCallback = [this]
    { customCurveChanged(); };
    // The curve already had its shape before the callback was attached, so the table is filled
    // once by hand. Otherwise a custom waveform would have no curve to copy until the first edit.
    customCurveChanged();
}

SamplerEngine::~SamplerEngine()
{
    // Members are destroyed in reverse order of declaration, so the curve outlives customTable. A
    // callback arriving in between would write into a destroyed table.
    customLfoCurve.changeCallback = nullptr;
    delete currentSet;
    delete incomingSet.exchange (nullptr);
    delete outgoingSet.exchange (nullptr);
}

//==============================================================================
void SamplerEngine::setSampleRate (double newSampleRate)
{
    // A zero, negative, infinite or NaN rate becomes 44100, since the rate is a divisor in
    // updateModulation and scales every envelope time.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
    const auto controlRate = (float) (sampleRate / chunkSize);

    voiceConfig.ampEnvelope.setTickRate (controlRate);
    voiceConfig.filterEnvelope.setTickRate (controlRate);
    lfo1.init (controlRate, 5.0);
    lfo2.init (controlRate, 5.0);

    // Three neighbouring seeds give the engine and each LFO a random source of its own, so one
    // drawing more values does not shift the others.
    random.setSeed (randomSeed);
    lfo1.setRandomSeed (randomSeed + 1);
    lfo2.setRandomSeed (randomSeed + 2);

    // Nothing renders now, so a waiting set is taken and the old ones are
    // freed right here.
    freeRetiredSets();

    if (auto* waiting = incomingSet.exchange (nullptr))
    {
        delete currentSet;
        currentSet = waiting;
    }

    // An empty set counts as none.
    if (currentSet == nullptr || currentSet->getNumSamples() == 0)
    {
        delete currentSet;
        currentSet = SampleSet::makeDefault().release();
    }

    std::array<SamplerCore::VoiceBase*, numVoices> voicePointers;

    for (size_t i = 0; i < voices.size(); ++i)
    {
        voices[i].init (sampleRate, &voiceConfig, &modulation, &random);
        // The voices may still point at samples of a set deleted above.
        voices[i].forgetSamples();
        voicePointers[i] = &voices[i];
    }

    voiceManager.init (voicePointers.data(), numVoices, &SamplerEngine::findSample, &SamplerEngine::updateModulation, this);

    // applySelection reads appliedSelection, so it is stored first. The lookup is needed even for
    // an unchanged index, because currentSet may be a different set now.
    appliedSelection = requestedSelection.load();
    applySelection();
}

//==============================================================================
void SamplerEngine::applyParameters (const VeskSamplerParameters& p) noexcept
{
    // Relaxed loads put the parameters in no order among themselves, so one call may see a new
    // attack time together with an old decay time.
    constexpr auto relaxed = std::memory_order_relaxed;

    const auto voiceMode = p.osc1VoiceModeIndex.load (relaxed);
    // Any voice mode above 0 is monophonic and overrides the polyphony setting; above 1 it is
    // legato as well.
    const auto limit = voiceMode > 0 ? 1 : p.polyphony.load (relaxed);

    if (limit != voiceManager.polyphony)
        voiceManager.setPolyphony (juce::jmin (voiceManager.voiceCount, juce::jmax (limit, 1)));

    voiceManager.monophonic = voiceMode > 0;
    voiceManager.legato = voiceMode > 1;

    modulation.masterLevel = p.masterLevel.load (relaxed);
    modulation.lfoAmpDepth = p.lfo1AmpDepth.load (relaxed);
    modulation.bendUpSemitones = p.pitchBendUpSemitones.load (relaxed);
    modulation.bendDownSemitones = p.pitchBendDownSemitones.load (relaxed);
    modulation.bendLag = p.pbLagSec.load (relaxed);
    modulation.glideSecPerOctave = p.glideSecPerOctave.load (relaxed);
    // Cents are hundredths of a semitone: 2 semitones and 50 cents give 2.5.
    modulation.tuneOffset = (float) p.osc1DetuneOffsetSemitones.load (relaxed) + 0.01f * p.osc1DetuneOffsetCents.load (relaxed);
    modulation.mwPitchDepth = p.mwPitchDepth.load (relaxed);
    modulation.mwLfoPitchDepth = p.mwLfoPitchDepth.load (relaxed);
    modulation.mwCutoffDepth = p.mwCutoffDepth.load (relaxed);
    modulation.mwLfoCutoffDepth = p.mwLfoCutoffDepth.load (relaxed);
    modulation.mwLag = p.mwLagSec.load (relaxed);
    // The exponent makes low settings act more strongly: 0 stays 0 and 1 stays 1, but 0.5 becomes
    // about 0.81. findSample applies the result.
    modulation.ampVelocityCurve = std::pow (p.ampVelocitySensitivity.load (relaxed), 0.3f);
    modulation.filterVelocitySensitivity = p.filterVelocitySensitivity.load (relaxed);

    const auto waveform = p.lfo1WaveformIndex.load (relaxed);
    const auto variation = p.lfo1VariationIndex.load (relaxed);

    // Filling a table costs a pass over all its entries, so it happens only when the shape
    // changes.
    if (lfo1.waveform != waveform || lfo1.variation != variation)
        setLfoWaveform (lfo1, waveform, variation);

    // This LFO drives amplitude, and updateModulation needs its values in 0..1, so it ignores the
    // chosen variation.
    if (lfo2.waveform != waveform || lfo2.variation != FunctionTableLFO::unipolar)
        setLfoWaveform (lfo2, waveform, FunctionTableLFO::unipolar);

    modulation.lfoPitchDepth = p.lfo1PitchDepth.load (relaxed);
    modulation.lfoCutoffDepth = p.lfo1CutoffDepth.load (relaxed);

    const auto syncMode = p.lfo1SyncMode.load (relaxed);
    const auto oneShot = p.lfo1OneShot.load (relaxed);
    voiceConfig.restartLfoOnNote = syncMode > 0;
    voiceConfig.lfoStartPhase = p.lfo1Phase.load (relaxed);
    lfo1.oneShot = lfo2.oneShot = oneShot;

    // A one-shot LFO without sync overrides the two values set above: it restarts with the note,
    // from phase 0 whatever the phase parameter says.
    if (oneShot && syncMode == 0)
    {
        voiceConfig.restartLfoOnNote = true;
        voiceConfig.lfoStartPhase = 0.0f;
    }

    voiceConfig.reverse = p.osc1PlayReverse.load (relaxed);
    voiceConfig.unpitched = p.osc1PitchAlgoIndex.load (relaxed) != 0;
    voiceConfig.sampleStart = p.sampleStartFraction.load (relaxed);
    voiceConfig.sampleStartVar = p.sampleStartRange.load (relaxed);
    voiceConfig.keyShift = p.osc1TimbreShiftSemitones.load (relaxed);

    voiceConfig.ampEnvelope.set (p.ampEgAttackTimeSeconds.load (relaxed),
                                 p.ampEgDecayTimeSeconds.load (relaxed),
                                 p.ampEgSustainLevel.load (relaxed),
                                 p.ampEgReleaseTimeSeconds.load (relaxed));

    const auto stages = p.filterStages.load (relaxed);
    modulation.filterCutoff = p.filterCutoff.load (relaxed);
    modulation.filterVelocityCutoff = p.filterVelCutoff.load (relaxed);
    // Resonance is spread over the stages, as each one adds its own peak. Resonance 0 gives a Q of
    // 0.707, which has no peak; 20 gives about 5.2 with one stage and 1.9 with two.
    modulation.filterQ = std::exp (p.filterResonance.load (relaxed) / (float) (stages + 1) * 0.1f) * 0.707106f;
    modulation.filterEnvAmount = p.filterEnvAmount.load (relaxed);
    voiceConfig.filterKeyTrack = p.filterKeyTracking.load (relaxed);

    // The parameter counts stages from 0, the filters from 1.
    setFilterTypeAndStages (p.filterType.load (relaxed), stages + 1);
    setFilterGain (p.filterGain.load (relaxed));

    voiceConfig.filterEnvelope.set (p.filterEgAttackTimeSeconds.load (relaxed),
                                    p.filterEgDecayTimeSeconds.load (relaxed),
                                    p.filterEgSustainLevel.load (relaxed),
                                    p.filterEgReleaseTimeSeconds.load (relaxed));
}

double SamplerEngine::updateLfoRate (const VeskSamplerParameters& p, double tempo) noexcept
{
    // A tempo of 0 passes and gives a synced rate of 0.
    if (! std::isfinite (tempo) || tempo < 0.0)
        tempo = 120.0;

    double rate = p.lfo1Rate.load (std::memory_order_relaxed);
    double cyclesPerBeat = 1.0;

    if (auto* set = getBeatDivisionSet (p.lfo1SyncMode.load (std::memory_order_relaxed)))
    {
        const auto& division = (*set)[getBeatDivisionIndex (*set, p.lfo1SyncRate.load (std::memory_order_relaxed))];
        // A length of 48 gives 2 cycles per beat, which at tempo 120 (2 beats a second) makes 4
        // Hz.
        cyclesPerBeat = 96.0 / division.lengthIn96ths;
        rate = tempo / 60.0 * cyclesPerBeat;
    }

    lfo1.setFrequency (rate);
    lfo2.setFrequency (rate);
    return cyclesPerBeat;
}

//==============================================================================
void SamplerEngine::beginBlock() noexcept
{
    // The exchange clears the request as it reads it, so one request stops the voices once.
    if (stopRequested.exchange (false))
        voiceManager.stopAllNow();

    auto swapped = false;

    // Only when the slot for the old set is free: it is emptied off the audio
    // thread, and until then the current set simply plays on.
    if (outgoingSet.load() == nullptr)
    {
        if (auto* next = incomingSet.exchange (nullptr))
        {
            // Voices must let go of their samples before the old set goes into outgoingSet: from
            // that store on, another thread may free it at any moment.
            voiceManager.stopAllNow();

            for (auto& voice : voices)
                voice.forgetSamples();

            outgoingSet.store (currentSet);
            currentSet = next;
            swapped = true;
        }
    }

    const auto requested = requestedSelection.load();

    // After a swap the index is looked up again even if unchanged, since selectedSample still
    // points into the old set.
    if (swapped || requested != appliedSelection)
    {
        if (requested != appliedSelection)
            voiceManager.stopAllNow();

        appliedSelection = requested;
        applySelection();
    }

    const auto version = customTableVersion.load();

    if (version != customTableVersionSeen)
    {
        customTableVersionSeen = version;

        if (lfo1.waveform == FunctionTableLFO::custom)
            regenerateLfoTable (lfo1);
    }
}

void SamplerEngine::applySelection() noexcept
{
    // An index outside the set, such as -1, leaves null, which sends findSample to the key map.
    selectedSample = currentSet != nullptr && appliedSelection >= 0 && appliedSelection < currentSet->getNumSamples()
                         ? &currentSet->getSample (appliedSelection)
                         : nullptr;
}

void SamplerEngine::render (int n, float* left, float* right) noexcept
{
    voiceManager.renderVoices (n, left, right);
}

void SamplerEngine::playNote (int note, int velocity) noexcept
{
    // Asked before noteOn, so that only keys held from earlier notes count. Notes added to a held
    // chord leave the LFOs running, and so does the song-position lock.
    if (voiceConfig.restartLfoOnNote && ! lfoSongSync.load (std::memory_order_relaxed) && ! voiceManager.anyKeyDown())
        restartLfos();

    voiceManager.noteOn (note, velocity);
}

void SamplerEngine::stopNote (int note) noexcept
{
    voiceManager.noteOff (note);
}

void SamplerEngine::handleController (int number, int value) noexcept
{
    // The wheel only sets a target here, which updateModulation smooths. Controllers from 120 up
    // are MIDI's channel mode messages; each stops all voices, whatever its value.
    if (number == 1)
        modWheelTarget.store ((float) value / 127.0f, std::memory_order_relaxed);
    else if (number == 64)
        setSustainPedal (value >= 64);
    else if (number >= 120)
        stopAllVoices();
}

void SamplerEngine::setSustainPedal (bool down) noexcept
{
    voiceManager.sustainPedal (down);
}

void SamplerEngine::setLfoPhase (double phase) noexcept
{
    // Wraps in both directions: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    phase -= std::floor (phase);

    // The negated test also catches NaN, which fails every comparison, and a tiny negative phase
    // that the wrap rounded up to exactly 1.
    if (! (phase >= 0.0 && phase < 1.0))
        phase = 0.0;

    lfo1.phase = lfo2.phase = phase;
}

void SamplerEngine::restartLfos() noexcept
{
    double phase = voiceConfig.lfoStartPhase;

    // A start phase of exactly 1 means a random one, drawn in steps of 1/32768.
    if (voiceConfig.lfoStartPhase == 1.0f)
        phase = random.nextInt (32768) / 32768.0;

    setLfoPhase (std::fmod (phase, 1.0));
}

void SamplerEngine::setFilterGain (float gain) noexcept
{
    for (auto& voice : voices)
        voice.filterLeft.outputGain = voice.filterRight.outputGain = gain;
}

void SamplerEngine::setFilterTypeAndStages (int type, int stages) noexcept
{
    for (auto& voice : voices)
    {
        voice.filterLeft.setType (type);
        voice.filterRight.setType (type);
        voice.filterLeft.setStages (stages);
        voice.filterRight.setStages (stages);
    }
}

//==============================================================================
void SamplerEngine::setSampleSet (std::unique_ptr<SampleSet> set)
{
    // Empties the outgoing slot first, because beginBlock takes no new set while it is occupied.
    // Passing null as the set merely withdraws one still waiting.
    freeRetiredSets();

    // Whatever still waited was never seen by the audio thread (it takes a
    // set only by exchanging it out of the slot).
    delete incomingSet.exchange (set.release());
}

void SamplerEngine::freeRetiredSets()
{
    delete outgoingSet.exchange (nullptr);
}

//==============================================================================
float SamplerEngine::findSample (void* context, SamplerCore::VoiceBase& base, int note, int velocity, bool lookUp, bool keepSample) noexcept
{
    // Both casts rely on setSampleRate, which registers this engine as the context and only
    // entries of voices as voices.
    auto& engine = *static_cast<SamplerEngine*> (context);
    auto& voice = static_cast<SamplerCore::SamplerVoice&> (base);

    // Without a lookup the voice keeps its samples and only the velocity scaling is redone.
    if (lookUp)
    {
        auto* chosen = engine.selectedSample;
        auto* set = engine.currentSet;

        if (chosen == nullptr && set != nullptr && set->isKeyMapValid())
        {
            // A shift of 5 makes note 60 use the sample of key 55. The limit keeps shifted notes
            // inside the map's 128 keys.
            const auto key = juce::jlimit (0, 127, note - engine.voiceConfig.keyShift);
            const auto& candidates = set->getKeyMapEntry (key);

            // A lone candidate is taken without checking its velocity range.
            if (candidates.size() == 1)
            {
                chosen = candidates.front();
            }
            else
            {
                constexpr int maxCollected = 32;
                const SampleBuffer* collected[maxCollected];
                int numCollected = 0;
                auto takenAtOnce = false;

                for (auto* candidate : candidates)
                {
                    // A negative bound means no velocity range; such a sample wins at once, even
                    // over matches already collected.
                    if (candidate->minVelocity < 0 || candidate->maxVelocity < 0)
                    {
                        chosen = candidate;
                        takenAtOnce = true;
                        break;
                    }

                    if (candidate->minVelocity <= velocity && velocity <= candidate->maxVelocity && numCollected < maxCollected)
                        collected[numCollected++] = candidate;
                }

                if (! takenAtOnce)
                {
                    if (numCollected == 1)
                        chosen = collected[0];
                    else if (numCollected > 1)
                        chosen = collected[engine.random.nextInt (32768) % numCollected];
                }
            }
        }

        // The choice is always noted as pending, while keepSample leaves the sample now playing in
        // place.
        voice.pendingSample = chosen;

        if (! keepSample)
            voice.sample = chosen;
    }

    // Level follows the cube of velocity: velocity 64 gives v = 0.504 and w = 0.872, so at full
    // sensitivity the result is 0.128, and at zero sensitivity it is 1.
    const auto v = (float) velocity / 127.0f;
    const auto w = 1.0f - v * v * v;
    voice.velocity = v;
    voice.filterEnvelopeScale = 1.0f - w * engine.modulation.filterVelocitySensitivity;
    return 1.0f - w * engine.modulation.ampVelocityCurve;
}

void SamplerEngine::updateModulation (void* context) noexcept
{
    auto& engine = *static_cast<SamplerEngine*> (context);
    auto& m = engine.modulation;
    const auto dt = (float) (chunkSize / engine.sampleRate);

    // One-pole smoothing: a lag of 0 makes k 1, so the target is reached in one tick.
    const auto k = dt / (m.bendLag + dt);
    m.bendSmoothed = (1.0f - k) * m.bendSmoothed + k * m.bendTarget;
    // A full downward bend of -1 yields bendDownSemitones with its own sign, so -2 there lowers
    // the pitch by 2.
    m.bendSemitones = m.bendSmoothed >= 0.0f ? m.bendSmoothed * (float) m.bendUpSemitones
                                             : -m.bendSmoothed * (float) m.bendDownSemitones;
    // mwPitch still holds the previous tick's value here; it is renewed below.
    m.pitchOffset = m.bendSemitones + m.mwPitch + m.tuneOffset;

    m.mwTarget = engine.modWheelTarget.load (std::memory_order_relaxed);
    const auto k2 = dt / (m.mwLag + dt);
    m.mwSmoothed = (1.0f - k2) * m.mwSmoothed + k2 * m.mwTarget;
    m.mwPitch = m.mwSmoothed * m.mwPitchDepth;
    m.mwCutoff = m.mwSmoothed * m.mwCutoffDepth;
    m.mwLfoPitch = m.mwSmoothed * m.mwLfoPitchDepth;
    m.mwLfoCutoff = m.mwSmoothed * m.mwLfoCutoffDepth;

    // Each call advances the LFO, so it is read once per tick and shared by pitch and cutoff.
    const auto a = engine.lfo1.getNextValue();
    m.pitchOffset += (m.lfoPitchDepth + m.mwLfoPitch) * a;
    m.lfoCutoff = (m.lfoCutoffDepth + m.mwLfoCutoff) * a;

    const auto b = engine.lfo2.getNextValue();
    // The LFO only lowers the level: at depth 0.4 it moves between 0.6 and 1.
    m.ampModulation = 1.0f - (1.0f - b) * m.lfoAmpDepth;
}

//==============================================================================
void SamplerEngine::customCurveChanged()
{
    // Filled before the counter moves; otherwise beginBlock could note the new version yet copy
    // the old curve.
    customLfoCurve.fillTable (customTable);
    customTableVersion.fetch_add (1);
}

void SamplerEngine::setLfoWaveform (FunctionTableLFO& lfo, FunctionTableLFO::Waveform waveform, FunctionTableLFO::Variation variation) noexcept
{
    lfo.waveform = waveform;
    lfo.variation = variation;
    regenerateLfoTable (lfo);
}

void SamplerEngine::regenerateLfoTable (FunctionTableLFO& lfo) noexcept
{
    if (lfo.waveform != FunctionTableLFO::custom)
    {
        lfo.updateTable();
        return;
    }

    // The custom curve, from the copy the message thread rendered (the curve
    // itself belongs to the message thread).
    const auto unipolar = lfo.variation != FunctionTableLFO::bipolar;
    // Bipolar stretches 0..1 to -1..1, so 0.25 becomes -0.5.
    const auto scale = unipolar ? 1.0f : 2.0f;
    const auto offset = unipolar ? 0.0f : -1.0f;
    const auto n = juce::jmin (lfo.getSize(), customTable.getSize());

    for (int i = 0; i < n; ++i)
        lfo.set (i, customTable.get (i) * scale + offset);
}
