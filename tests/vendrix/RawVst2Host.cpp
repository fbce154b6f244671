/*
 * Loads a plug-in module, calls its entry point and passes opcodes and audio to the effect it
 * returns. Callbacks arrive in a static function, which reaches the host through one file-wide
 * pointer, so only one host may exist at a time. Dispatching or processing needs a non-null
 * effect.
 */
#include "RawVst2Host.h"

#include <dlfcn.h>

namespace
{
// The version request comes before the host knows its effect, so the one
// host under test is found through this.
RawVst2Host* currentHost = nullptr;

using EntryPoint = Vst2::AEffect* (*) (Vst2::audioMasterCallback);
} // namespace

RawVst2Host::RawVst2Host (const std::string& modulePath, RawVst2HostAnswers hostAnswers)
    : answers (hostAnswers)
{
    module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
        return;

    auto entry = reinterpret_cast<EntryPoint> (dlsym (module, "VSTPluginMain"));

    if (entry == nullptr)
        return;

    // Set before the entry call, because the plug-in asks for the version from inside it; with no
    // current host the answer would be 0.
    currentHost = this;
    effect = entry (callback);
}

RawVst2Host::~RawVst2Host()
{
    // The effect closes while callbacks still reach this host and its code is still mapped; the
    // module is unloaded last.
    if (effect != nullptr)
        dispatch (Vst2::effClose);

    currentHost = nullptr;

    if (module != nullptr)
        dlclose (module);
}

Vst2::VstIntPtr RawVst2Host::callback (Vst2::AEffect*, int opcode, int index, Vst2::VstIntPtr value, void*, float opt)
{
    auto* host = currentHost;

    if (host == nullptr)
        return 0;

    // Recorded before the switch, so requests answered with a plain 0 are counted too.
    host->calls.push_back ({opcode, index, value, opt});

    switch (opcode)
    {
        case Vst2::audioMasterVersion:
            return host->answers.version;
        case Vst2::audioMasterGetSampleRate:
            return host->answers.sampleRate;
        default:
            return 0;
    }
}

Vst2::VstIntPtr RawVst2Host::dispatch (int opcode, int index, Vst2::VstIntPtr value, void* ptr, float opt)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

std::string RawVst2Host::dispatchForText (int opcode, int index)
{
    // Zeroed, so an opcode that writes nothing gives an empty string.
    char text[256] = {};
    dispatch (opcode, index, 0, text);
    return text;
}

void RawVst2Host::start (float sampleRate, int blockSize)
{
    dispatch (Vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch (Vst2::effSetBlockSize, 0, blockSize);
    dispatch (Vst2::effMainsChanged, 0, 1);
}

void RawVst2Host::process (std::vector<float>& left, std::vector<float>& right)
{
    float* channels[2] = {left.data(), right.data()};
    // Input and output are the same buffers; right must be at least as long as left, whose size
    // sets the count.
    effect->processReplacing (effect, channels, channels, (int) left.size());
}

int RawVst2Host::countCalls (int opcode) const
{
    int count = 0;

    for (auto& c : calls)
        if (c.opcode == opcode)
            ++count;

    return count;
}
