/*
 * Holds a two-axis position and the pair of oscillators that belong to its axes, and turns the
 * position into four axis values and four corner weights for optional callbacks. Settings go to
 * and from XML through a shared schema; restoring them also retunes the oscillators and sends the
 * outputs. The motion mode decides which oscillator leads and how far apart the phases are. Circle
 * paths get their shape from that phase offset, square paths from offset tables run at equal
 * phase, so mode, waveforms and phases must change together.
 */
#include "engine/patch/OrbState.h"

#include "core/PatchSchema.h"

#include <cmath>

namespace
{
// Into [0, 1), in single precision as the phases are compared.
double wrapPhase (float phase) noexcept
{
    phase -= std::floor (phase);
    // A tiny negative phase such as -1e-9 rounds to exactly 1 after the subtraction; it becomes 0
    // to stay inside the range.
    return phase >= 1.0f ? 0.0 : (double) phase;
}

// One minus v, as (0.5 - v) + 0.5 in single precision.
float complement (float v) noexcept
{
    return (0.5f - v) + 0.5f;
}
} // namespace

OrbState::OrbState()
{
    xOscillator.setWaveform (FunctionTableLFO::sine, FunctionTableLFO::unipolar);
    yOscillator.setWaveform (FunctionTableLFO::sine, FunctionTableLFO::unipolar);
    syncPhases();
}

// Motion mode, phases and wave tables are not written.
std::unique_ptr<juce::XmlElement> OrbState::createXml (const juce::String& tagName) const
{
    const auto& schema = PatchSchema::xyUnit();
    PatchSchema::Values values (schema);
    values.set (schema.scale, (double) scale);
    values.set (schema.enabled, enabled);
    values.set (schema.xFreqHz, (double) xFreqHz);
    values.set (schema.yFreqHz, (double) yFreqHz);
    values.set (schema.fx, (double) fx);
    values.set (schema.fy, (double) fy);
    values.set (schema.change4Type, change4Type);

    auto element = std::make_unique<juce::XmlElement> (tagName);
    PatchSchema::write (values, *element);
    return element;
}

void OrbState::restoreFromXml (const juce::XmlElement& element)
{
    const auto& schema = PatchSchema::xyUnit();
    const auto values = PatchSchema::read (schema, element);
    scale = (float) values.get (schema.scale);
    xFreqHz = (float) values.get (schema.xFreqHz);
    yFreqHz = (float) values.get (schema.yFreqHz);
    fx = (float) values.get (schema.fx);
    fy = (float) values.get (schema.fy);
    enabled = values.get (schema.enabled);
    change4Type = values.get (schema.change4Type);

    // Run again with the current rate and block size so that the oscillators take the restored
    // frequencies.
    setSampleRate (sampleRate, blockSize);
    // Comes last, so the callbacks see the complete restored state.
    updateOutputs();
}

std::array<float, 4> OrbState::getPosition() const noexcept
{
    return {fx, complement (fx), fy, complement (fy)};
}

// The corners, as (x, y), come in the order (0,1), (1,1), (0,0), (1,0). In each mode below a value
// is 0 at its own corner and grows to 1 at the opposite one: at (0,1) the half squares are 0, 0.5,
// 0.5 and 1.
std::array<float, 4> OrbState::getWeights() const noexcept
{
    const auto x = fx, y = fy;
    const auto cx = complement (x), cy = complement (y);

    // Half the squared distance to each corner.
    const std::array<float, 4> halfSquared{(x * x + cy * cy) * 0.5f,
                                           (cx * cx + cy * cy) * 0.5f,
                                           (x * x + y * y) * 0.5f,
                                           (cx * cx + y * y) * 0.5f};

    switch (change4Type)
    {
        case oneMinusBilinear:
            // Each product is a corner's bilinear share. At x = 0.25, y = 0.5 the first is 0.75 *
            // 0.5 = 0.375, giving 0.625. The shares add up to 1, so the four results add up to 3.
            return {complement (cx * y), complement (x * y), complement (cx * cy), complement (x * cy)};

        case distance:
            return {std::sqrt (halfSquared[0]), std::sqrt (halfSquared[1]), std::sqrt (halfSquared[2]), std::sqrt (halfSquared[3])};

        case halfSquaredDistance:
            return halfSquared;

        default:
            return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void OrbState::updateOutputs() const
{
    if (positionCallback)
    {
        const auto p = getPosition();
        positionCallback (p[0], p[1], p[2], p[3]);
    }

    if (weightsCallback)
    {
        const auto w = getWeights();
        weightsCallback (w[0], w[1], w[2], w[3]);
    }
}

void OrbState::setSampleRate (double rate, int newBlockSize)
{
    // Written as a negation so that NaN is refused too; a refused rate leaves the previous setup
    // in place.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;

    sampleRate = rate;
    blockSize = newBlockSize;

    // The random waveforms are smoothed per control step of a quarter block.
    const auto stepsFactor = (double) (blockSize / 4);

    xOscillator.init (sampleRate, xFreqHz);
    xOscillator.setFrequency (xFreqHz, stepsFactor);
    yOscillator.init (sampleRate, yFreqHz);
    yOscillator.setFrequency (yFreqHz, stepsFactor);
}

// One oscillator leads and the other's phase is overwritten. In modes 1 and 3 x leads: at 0.9, y
// goes to 1.15, wrapped to 0.15.
void OrbState::syncPhases()
{
    switch (motionMode)
    {
        case 1:
        case 3:
            yOscillator.phase = wrapPhase ((float) xOscillator.phase + 0.25f);
            break;

        case squareMotion:
        case reverseSquareMotion:
            // Equal phases, because the square tables already contain the quarter-cycle shift.
            yOscillator.phase = xOscillator.phase;
            break;

        case circleMotion:
        case 2:
            xOscillator.phase = wrapPhase ((float) yOscillator.phase + 0.25f);
            break;

        default:
            break;
    }
}

void OrbState::setCircleMotion()
{
    // Set before syncPhases, which chooses the leading oscillator by it. The sine waveforms also
    // replace any custom square tables.
    motionMode = circleMotion;
    xOscillator.setWaveform (FunctionTableLFO::sine, FunctionTableLFO::unipolar);
    yOscillator.setWaveform (FunctionTableLFO::sine, FunctionTableLFO::unipolar);
    syncPhases();
}

void OrbState::setSquarePathTables()
{
    constexpr int n = TableOscillator::tableSize;
    constexpr int quarter = n / 4;

    // Rises over the first quarter, holds 1, falls over the third, holds 0.
    auto trapezoid = [] (int i)
    {
        if (i < quarter)
            return (float) i / (float) quarter;
        if (i < 2 * quarter)
            return 1.0f;
        if (i < 3 * quarter)
            return 1.0f - (float) (i - 2 * quarter) / (float) quarter;
        return 0.0f;
    };

    // Needs motionMode set beforehand; any mode other than squareMotion gets the reverse path.
    auto& first = motionMode == squareMotion ? xOscillator : yOscillator;
    auto& second = motionMode == squareMotion ? yOscillator : xOscillator;

    // The waveform is set without a regeneration: these tables are the
    // custom waveform, and the oscillators have no curve to draw it from.
    for (auto* oscillator : {&first, &second})
    {
        oscillator->waveform = FunctionTableLFO::custom;
        // Sized before the loop below writes entries 0 to n - 1.
        oscillator->resize (n);
    }

    for (int i = 0; i < n; ++i)
    {
        first.set (i, trapezoid (i));
        // Three quarters ahead is one quarter behind, so one axis moves while the other holds.
        // With x first, the quarters start at (0,0), (1,0), (1,1) and (0,1); swapping the axes
        // runs the square the other way round.
        second.set (i, trapezoid ((i + 3 * quarter) % n));
    }
}
