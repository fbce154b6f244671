// A bare VST2 host for the tests that look at what a plug-in says on the
// wire: it loads the module with dlopen, answers the host callbacks a plug-in
// asks for, and records every callback it receives.
#pragma once

#include <string>
#include <vector>

namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffect.h>
#include <pluginterfaces/vst2.x/aeffectx.h>
} // namespace Vst2

// What the host answers to the version and sample-rate requests.
struct RawVst2HostAnswers
{
    Vst2::VstIntPtr version = 2400;
    Vst2::VstIntPtr sampleRate = 0; // 0: the host does not know
};

class RawVst2Host
{
public:
    struct Call
    {
        int opcode;
        int index;
        Vst2::VstIntPtr value;
        float opt;
    };

    explicit RawVst2Host (const std::string& modulePath, RawVst2HostAnswers answers = RawVst2HostAnswers());
    ~RawVst2Host();

    RawVst2Host (const RawVst2Host&) = delete;
    RawVst2Host& operator= (const RawVst2Host&) = delete;

    // The effect the entry point returned (null when it refused).
    Vst2::AEffect* getEffect() const noexcept { return effect; }
    bool moduleLoaded() const noexcept { return module != nullptr; }

    Vst2::VstIntPtr dispatch (int opcode, int index = 0, Vst2::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    std::string dispatchForText (int opcode, int index = 0);

    // Sample rate, block size and mains on, as a host does before playing.
    void start (float sampleRate, int blockSize);
    void process (std::vector<float>& left, std::vector<float>& right);

    std::vector<Call> calls;
    int countCalls (int opcode) const;

private:
    static Vst2::VstIntPtr callback (Vst2::AEffect*, int opcode, int index, Vst2::VstIntPtr value, void* ptr, float opt);

    RawVst2HostAnswers answers;
    void* module = nullptr;
    Vst2::AEffect* effect = nullptr;
};
