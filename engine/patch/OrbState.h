#pragma once

#include "builtins/instruments/FunctionTableLFO.h"

#include <array>
#include <functional>
#include <memory>

// An XY controller: a point (fx, fy) in the unit square, which two
// low-frequency oscillators may move, turned into two outputs for an owner:
// the coordinates x, 1-x, y, 1-y, and four corner weights.
//
// The processor owns two of them (the mix unit and the pan unit) and keeps
// them with the patch ("MixOrbState", "PanOrbState"). Nothing in the engine
// installs the callbacks or advances the oscillators yet: the units are
// stored and restored, and compute their outputs for an owner that asks.
//
// A plain record, used on the message thread.
struct OrbState
{
    // x, 1 - x, y, 1 - y.
    using PositionCallback = std::function<void (float, float, float, float)>;
    // The weights of the corners (0, 1), (1, 1), (0, 0), (1, 0): each is 0 at
    // its own corner and grows away from it.
    using WeightsCallback = std::function<void (float, float, float, float)>;

    // How the four corner weights follow the point.
    enum WeightLaw
    {
        oneMinusBilinear = 0, // one minus the bilinear weight of the corner
        distance = 1,         // the distance to the corner over sqrt (2)
        halfSquaredDistance = 2
    };

    // Motion modes with set-up operations: 0 circles (setCircleMotion), 4
    // and 5 run round the square's edges one way or the other
    // (setSquarePathTables).
    static constexpr int circleMotion = 0, squareMotion = 4, reverseSquareMotion = 5;

    // Empty callbacks, the point at the centre, both oscillators unipolar
    // sines at 1 Hz, weight law 2.
    OrbState();

    // "scale", "enabled", "xFreqHz", "yFreqHz", "fx", "fy", "change4Type",
    // in that order (the element's schema, PatchSchema::xyUnit).
    std::unique_ptr<juce::XmlElement> createXml (const juce::String& tagName) const;

    // Missing, non-finite or misformed numbers read as 0, "enabled" as
    // false, "change4Type" as 2; numbers beyond single precision as its
    // largest. Restarts both oscillators at the current rate
    // (setSampleRate) and sends the outputs.
    void restoreFromXml (const juce::XmlElement& element);

    // Calls the position callback, then the weights callback (each when set).
    void updateOutputs() const;

    // The outputs without the callbacks. Position: x, 1 - x, y, 1 - y.
    std::array<float, 4> getPosition() const noexcept;
    // The weights of the corners (0, 1), (1, 1), (0, 0), (1, 0) by
    // change4Type; all 0 for a law other than 0, 1 and 2.
    std::array<float, 4> getWeights() const noexcept;

    // Restarts both oscillators (phase 0) at the rate with their
    // frequencies, and sets their random smoothing for control steps of a
    // quarter block. A rate that is not positive is ignored.
    void setSampleRate (double rate, int newBlockSize);

    // Aligns the oscillator phases for the motion mode: a quarter cycle
    // apart in modes 0 to 3, together in modes 4 and 5.
    void syncPhases();

    // Motion mode 0: both oscillators unipolar sines, x a quarter cycle
    // ahead of y, so the point circles.
    void setCircleMotion();

    // Fills both oscillator tables with trapezoids a quarter cycle apart and
    // makes them custom waveforms, so the point runs round the edges of the
    // square: motion mode 4 one way, any other mode the other.
    void setSquarePathTables();

    PositionCallback positionCallback;
    WeightsCallback weightsCallback;
    float scale = 0.0f;
    bool enabled = false;
    FunctionTableLFO xOscillator, yOscillator;
    double sampleRate = 44100.0;
    int blockSize = 256;
    float xFreqHz = 1.0f, yFreqHz = 1.0f;
    float fx = 0.5f, fy = 0.5f;
    int motionMode = circleMotion;
    int change4Type = halfSquaredDistance;

    JUCE_DECLARE_NON_COPYABLE (OrbState)
};
