#pragma once

// One block's timing of VERORid's phrase: the host's tempo against the file's
// resolution and time signature, the block's length and the sample rate.
// The block works it out at its start; the walk through the track reads it.
struct VeroRidTiming
{
    double samplePeriod = 1.0 / 44100.0;
    int blockSize = 0;
    double msPerTick = 500.0 / 480.0;
    double quartersPerBar = 0.0, fileQuarters = 0.0, loopQuarters = 0.0;
    double fileTicks = 0.0, loopTicks = 0.0;
    double ticksPerSample = 0.0, samplesPerTick = 0.0, fileFractionPerSample = 0.0;
    // The phase advance of one block (the loop's fraction) and the bars in
    // the loop.
    double phaseStep = 0.0;
    int barsInLoop = 1;
};
