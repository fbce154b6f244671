// One libFuzzer harness; PLEXA_FUZZ_TARGET names the reader it drives.
#include "fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzTargets::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzTargets::PLEXA_FUZZ_TARGET (data, size);
    return 0;
}
