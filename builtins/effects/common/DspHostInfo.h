#pragma once

// The host record that an effect hands to an engine built as a plain
// record (the phaser and the reverbs whose engines know nothing of the
// framework). An engine reads only the sample rate; the channel count and
// the length describe the host's stereo stream of five seconds.
struct DspHostInfo
{
    int sampleRate = 44100;
    int channels = 2;
    int frames = 5 * 44100;

    // The rate truncated towards zero (0 for a rate that is not a positive
    // number, the largest int for one beyond it) and five seconds of it.
    void setSampleRate (double rate) noexcept;
};

// A record at 44100 Hz, two channels, five seconds.
DspHostInfo createDspHostInfo() noexcept;
