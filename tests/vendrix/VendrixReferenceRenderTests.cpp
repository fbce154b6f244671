// Vendrix's steady sound kept: the fixed input of the effects' reference
// renders, lifted to full scale and beyond, through the limiter at 48 kHz
// at its defaults and a few fixed settings, against the digests in
// VendrixReferenceRenders.txt (see tests/common/ReferenceRenders.h).
#include "common/ReferenceRenders.h"
#include "vendrix/VendrixLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST (VendrixReferenceRenders, TheFixedInputRendersAsItsReference)
{
    struct Row
    {
        const char* name;
        float inputGain, thresholdDb, ceilingDb;
        bool isp;
    };

    const Row rows[] = {
        {"defaults", 1.0f, 0.0f, 0.0f, false},
        {"input +12 dB, threshold 0 dB, ceiling -0.3 dB", 4.0f, 0.0f, -0.3f, false},
        {"threshold -12 dB, ceiling -1 dB", 1.0f, -12.0f, -1.0f, false},
        {"threshold -18 dB, ceiling -0.1 dB, ISP", 2.0f, -18.0f, -0.1f, true},
    };

    ReferenceRenders::File file (juce::File (VENDRIX_REFERENCE_RENDERS));

    for (const auto& row : rows)
    {
        VendrixLimiter limiter;
        limiter.setSampleRate ((float) ReferenceRenders::fixedRate);
        limiter.setThreshold (row.thresholdDb);
        limiter.setCeiling (row.ceilingDb);
        limiter.ispEnabled = row.isp;
        limiter.reset();

        auto buffer = ReferenceRenders::fixedInput();
        buffer.applyGain (row.inputGain);
        float peaks[2] = {0.0f, 0.0f}, reduction = 1.0f;
        std::uint16_t hold = 0;

        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            const auto n = std::min (512, buffer.getNumSamples() - start);
            const float* in[2] = {buffer.getReadPointer (0, start), buffer.getReadPointer (1, start)};
            float* out[2] = {buffer.getWritePointer (0, start), buffer.getWritePointer (1, start)};
            limiter.process (in, out, peaks, &reduction, &hold, n);
        }

        file.check (juce::String ("Vendrix | ") + row.name, buffer);
    }

    file.write();
}
