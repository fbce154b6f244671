#include "vendrix/Vendrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr float initialPeakMeter = 1.0f / 1024.0f;
constexpr int maximumDisplayLength = 8;

const char* const parameterNames[Vendrix::numParameters] = {"Thresh", "Output", "Fader Link", "ISP Detection", "Large GUI"};

// A fader's normalised value in tenths of a dB: -30.0 dB to 0.0 dB in 0.1 dB
// steps, halves rounded away from zero.
// (An integer: no "-0.0" on the display.)
float faderTenths (float value)
{
    return (float) std::lround (value * 300.0f - 300.0f);
}

// Writes at most maximumLength characters and the terminator, nothing past
// them: hosts size these buffers differently.
void copyText (char* destination, const char* text, size_t maximumLength)
{
    auto length = std::min (std::strlen (text), maximumLength);
    std::memcpy (destination, text, length);
    destination[length] = 0;
}
} // namespace

Vendrix::Vendrix (audioMasterCallback audioMaster)
    : AudioEffectX (audioMaster, 1, numParameters)
{
    setNumInputs (2);
    setNumOutputs (2);
    setUniqueID (CCONST ('V', 'n', 'D', 'x'));
    canProcessReplacing();
    canDoubleReplacing (false);
    canMono();
    isSynth (false);
    programsAreChunks (false);

    for (auto& meter : peakMeters)
        meter.store (initialPeakMeter);

    // Nothing processes yet, so the limiter can be set up directly.
    limiter.setThreshold (0.0f);
    limiter.setCeiling (0.0f);
    limiter.ispEnabled = false;
    limiter.setSampleRate (updateSampleRate());

    updateLatency();

    vxEditor = new VXEditor (this);
    setEditor (vxEditor);
}

void Vendrix::updateLatency()
{
    lookAheadSamples.store (VendrixLimiter::lookAheadForRate (getSampleRate()));
    setInitialDelay ((ispDetection.load() ? VendrixLimiter::ispDelay : 0) + lookAheadSamples.load());
}

//==============================================================================
void Vendrix::resume()
{
    pending.resetRequested.store (true, std::memory_order_release);
}

void Vendrix::setSampleRate (float rate)
{
    // A rate that is no number cannot be run at; the host keeps the old one.
    if (! std::isfinite (rate) || rate == getSampleRate())
        return;

    AudioEffectX::setSampleRate (rate);
    pending.sampleRate.store (rate);
    pending.sampleRateChanged.store (true, std::memory_order_release);
    // The host reads the new latency itself after a rate change; it is not
    // told with ioChanged here.
    updateLatency();
}

//==============================================================================
// Audio thread: no allocation, no locks. The limiter's rings never grow past
// the capacity reserved when it was made.

void Vendrix::applyPendingChanges() noexcept
{
    if (pending.sampleRateChanged.exchange (false, std::memory_order_acquire))
        limiter.setSampleRate (pending.sampleRate.load());

    if (pending.thresholdChanged.exchange (false, std::memory_order_acquire))
        limiter.setThreshold (pending.thresholdDecibels.load());

    if (pending.ceilingChanged.exchange (false, std::memory_order_acquire))
        limiter.setCeiling (pending.ceilingDecibels.load());

    const auto isp = pending.ispEnabled.load (std::memory_order_acquire);

    if (isp && ! limiter.ispEnabled)
        limiter.resetIspHistory();

    limiter.ispEnabled = isp;

    if (pending.resetRequested.exchange (false, std::memory_order_acquire))
        limiter.reset();
}

void Vendrix::processReplacing (float** inputs, float** outputs, VstInt32 sampleFrames)
{
    if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr || outputs[1] == nullptr)
        return;

    applyPendingChanges();

    float peaks[2] = {peakMeters[0].load (std::memory_order_relaxed), peakMeters[1].load (std::memory_order_relaxed)};
    auto reduction = reductionMeter.load (std::memory_order_relaxed);
    auto hold = meterHold.load (std::memory_order_relaxed);

    limiter.process (inputs, outputs, peaks, &reduction, &hold, sampleFrames);

    peakMeters[0].store (peaks[0], std::memory_order_relaxed);
    peakMeters[1].store (peaks[1], std::memory_order_relaxed);
    reductionMeter.store (reduction, std::memory_order_relaxed);
    meterHold.store (hold, std::memory_order_relaxed);
}

//==============================================================================
void Vendrix::setParameter (VstInt32 index, float value)
{
    // Hosts must send values in 0..1; anything else would drive the limiter
    // out of its range (and NaN would reach the audio).
    if (! std::isfinite (value))
        return;

    value = std::clamp (value, 0.0f, 1.0f);

    switch (index)
    {
        case threshParameter:
        {
            // Thresh takes the value it is sent, whoever sends it: a host
            // restoring saved values one by one in index order (as hosts do
            // without chunks) must get Thresh back exactly, and Output,
            // which comes next, then lands on its own saved value. With the
            // link on, Output follows by the same step within its range.
            // The host did not make that change, so it gets no automation
            // message for it (it would record it, or send it back); it is
            // only asked to read the displays again.
            if (faderLink.load())
            {
                setOutputValue (std::clamp (outputValue.load() + value - threshValue.load(), 0.0f, 1.0f));
                vxEditor->setParameter (outputParameter, outputValue.load());

                if (! editorOpen.load())
                    updateDisplay();
            }

            threshValue.store (value);
            auto tenths = faderTenths (value);
            threshTenths.store (tenths);
            pending.thresholdDecibels.store (tenths * 0.1f);
            pending.thresholdChanged.store (true, std::memory_order_release);
            break;
        }

        case outputParameter:
            setOutputValue (value);
            break;

        case faderLinkParameter:
            faderLink.store (value > 0.5f);
            break;

        case ispDetectionParameter:
            ispDetection.store (value > 0.5f);
            pending.ispEnabled.store (ispDetection.load(), std::memory_order_release);
            updateLatency();
            ioChanged();
            break;

        case largeGuiParameter:
            largeGui.store (value > 0.5f);
            break;

        default:
            return;
    }

    // The editor reads the values back from the effect itself.
    vxEditor->setParameter (index, value);
}

void Vendrix::setOutputValue (float value)
{
    outputValue.store (value);
    auto tenths = faderTenths (value);
    outputTenths.store (tenths);
    pending.ceilingDecibels.store (tenths * 0.1f);
    pending.ceilingChanged.store (true, std::memory_order_release);
}

float Vendrix::getParameter (VstInt32 index)
{
    switch (index)
    {
        case threshParameter:
            return threshValue.load();
        case outputParameter:
            return outputValue.load();
        case faderLinkParameter:
            return faderLink.load() ? 1.0f : 0.0f;
        case ispDetectionParameter:
            return ispDetection.load() ? 1.0f : 0.0f;
        case largeGuiParameter:
            return largeGui.load() ? 1.0f : 0.0f;
        default:
            return 0.0f;
    }
}

void Vendrix::getParameterLabel (VstInt32 index, char* label)
{
    if (index == threshParameter || index == outputParameter)
        copyText (label, "dB", maximumDisplayLength);
    else if (index >= 0 && index < numParameters)
        label[0] = 0;
}

void Vendrix::getParameterDisplay (VstInt32 index, char* text)
{
    char display[32] = {};

    switch (index)
    {
        case threshParameter:
            std::snprintf (display, sizeof (display), "%.1f", threshTenths.load() * 0.1);
            break;
        case outputParameter:
            std::snprintf (display, sizeof (display), "%.1f", outputTenths.load() * 0.1);
            break;
        case faderLinkParameter:
        case ispDetectionParameter:
        case largeGuiParameter:
            std::snprintf (display, sizeof (display), "%s", getParameter (index) > 0.5f ? "ON" : "OFF");
            break;
        default:
            break;
    }

    copyText (text, display, maximumDisplayLength);
}

void Vendrix::getParameterName (VstInt32 index, char* text)
{
    copyText (text, index >= 0 && index < numParameters ? parameterNames[index] : "", 31);
}

//==============================================================================
void Vendrix::setProgramName (char* name)
{
    copyText (programName, name, programNameLength);
}

void Vendrix::getProgramName (char* name)
{
    std::memcpy (name, programName, programNameLength);
    name[programNameLength] = 0;
}

bool Vendrix::getEffectName (char* name)
{
    copyText (name, "Vendrix 64bit", 63);
    return true;
}

bool Vendrix::getVendorString (char* text)
{
    copyText (text, "Corvantis", 63);
    return true;
}

bool Vendrix::getProductString (char* text)
{
    copyText (text, "Vendrix", 63);
    return true;
}

VstInt32 Vendrix::getVendorVersion()
{
    return 1420;
}

VstPlugCategory Vendrix::getPlugCategory()
{
    return kPlugCategEffect;
}
