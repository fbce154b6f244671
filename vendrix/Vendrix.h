// Vendrix: the loudness-maximizer VST2 effect. A look-ahead limiter with two
// faders (threshold and output ceiling), a fader link, inter-sample-peak
// detection and meter values for its editor.
#pragma once

#include "platform/vst2shim/effect/AudioEffectX.h"
#include "vendrix/VXEditor.h"
#include "vendrix/VendrixLimiter.h"

#include <atomic>
#include <cstdint>

class Vendrix : public AudioEffectX
{
public:
    enum Parameter
    {
        threshParameter,
        outputParameter,
        faderLinkParameter,
        ispDetectionParameter,
        largeGuiParameter,
        numParameters
    };

    static constexpr int programNameLength = 24;

    explicit Vendrix (audioMasterCallback audioMaster);

    void resume() override;
    void setSampleRate (float rate) override;
    void processReplacing (float** inputs, float** outputs, VstInt32 sampleFrames) override;

    void setParameter (VstInt32 index, float value) override;
    float getParameter (VstInt32 index) override;
    void getParameterLabel (VstInt32 index, char* label) override;
    void getParameterDisplay (VstInt32 index, char* text) override;
    void getParameterName (VstInt32 index, char* text) override;

    void setProgramName (char* name) override;
    void getProgramName (char* name) override;

    bool getEffectName (char* name) override;
    bool getVendorString (char* text) override;
    bool getProductString (char* text) override;
    VstInt32 getVendorVersion() override;
    VstPlugCategory getPlugCategory() override;

    // Written by the audio thread, read and reset by the editor's meter.
    std::atomic<float> peakMeters[2];
    std::atomic<float> reductionMeter{1.0f};
    std::atomic<std::uint16_t> meterHold{0};

    // The faders' values in tenths of a dB, for the editor's read-outs.
    std::atomic<float> threshTenths{0.0f};
    std::atomic<float> outputTenths{0.0f};
    std::atomic<bool> editorOpen{false};

private:
    void updateLatency();
    void setOutputValue (float value);
    void applyPendingChanges() noexcept;

    // Once the host starts processing, the limiter belongs to the audio
    // thread. Parameter, sample-rate and resume calls come on other threads,
    // so they leave their changes here and processReplacing applies them
    // before its next block: the limiter is never changed under the audio
    // thread, and the audio thread never waits.
    struct PendingChanges
    {
        std::atomic<float> thresholdDecibels{0.0f};
        std::atomic<float> ceilingDecibels{0.0f};
        std::atomic<float> sampleRate{44100.0f};
        std::atomic<bool> ispEnabled{false};
        std::atomic<bool> thresholdChanged{false};
        std::atomic<bool> ceilingChanged{false};
        std::atomic<bool> sampleRateChanged{false};
        std::atomic<bool> resetRequested{false};
    };

    VendrixLimiter limiter;
    PendingChanges pending;
    std::atomic<int> lookAheadSamples{0};

    std::atomic<float> threshValue{1.0f};
    std::atomic<float> outputValue{1.0f};
    std::atomic<bool> faderLink{false};
    std::atomic<bool> ispDetection{false};
    std::atomic<bool> largeGui{false};

    VXEditor* vxEditor = nullptr; // owned by the base

    char programName[programNameLength + 1] = "Default";
};
