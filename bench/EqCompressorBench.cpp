// VoraVA beside Debian's ZamEQ2, and Rezuvada beside ZamComp (zam-plugins,
// VST3), all four made through PluginManager's format manager, the host code
// that puts plug-ins into layers: CPU time to process one second of stereo
// programme material at 48 kHz in blocks of 256 and 512. Each pair runs the same
// stimulus with like settings (four bands cutting and boosting; 4:1 at
// -20 dB with 10 ms attack and 80 ms release, hard knee). The figure to
// read is the ratio of the two times in a pair.
#include "HostedPluginRun.h"

namespace
{
using HostedPluginBench::Host;
using HostedPluginBench::run;

void voraVA (benchmark::State& state)
{
    Host host ("plexa-bench-eq-comp", (int) state.range (0));
    run (state, host.createBuiltIn ("VoraVA"), "VoraVA", {{"lowShelfFreq", 120.0f}, {"lowShelfGain", 4.0f}, {"lowPeakFreq", 400.0f}, {"lowPeakGain", -6.0f}, {"highPeakFreq", 2500.0f}, {"highPeakGain", 5.0f}, {"highShelfFreq", 8000.0f}, {"highShelfGain", -3.0f}});
}

void zamEQ2 (benchmark::State& state)
{
    Host host ("plexa-bench-eq-comp", (int) state.range (0));
    run (state, host.createVst3 ("/usr/lib/vst3/ZamEQ2.vst3"), "ZamEQ2", {{"Boost/Cut L", 4.0f}, {"Frequency L", 120.0f}, {"Boost/Cut 1", -6.0f}, {"Frequency 1", 400.0f}, {"Boost/Cut 2", 5.0f}, {"Frequency 2", 2500.0f}, {"Boost/Cut H", -3.0f}, {"Frequency H", 8000.0f}, {"Peaks ON", 1.0f}});
}

void rezuvada (benchmark::State& state)
{
    Host host ("plexa-bench-eq-comp", (int) state.range (0));
    run (state, host.createBuiltIn ("Rezuvada"), "Rezuvada", {{"threshold", -20.0f}, {"ratio", 4.0f}, {"attack", 10.0f}, {"release", 80.0f}});
}

void zamComp (benchmark::State& state)
{
    Host host ("plexa-bench-eq-comp", (int) state.range (0));
    run (state, host.createVst3 ("/usr/lib/vst3/ZamComp.vst3"), "ZamComp", {{"Threshold", -20.0f}, {"Ratio", 4.0f}, {"Attack", 10.0f}, {"Release", 80.0f}, {"Knee", 0.0f}});
}
} // namespace

BENCHMARK (voraVA)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (zamEQ2)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (rezuvada)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (zamComp)->Arg (256)->Arg (512)->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
