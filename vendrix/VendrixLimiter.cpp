#include "vendrix/VendrixLimiter.h"

#include <algorithm>
#include <cmath>

const float VendrixIspTable[12][4] = {
    {-0.0220665932f, -0.0321273804f, -0.0291595459f, -0.0165920258f},
    {0.0420572758f, 0.0604727268f, 0.0530773401f, 0.0285004377f},
    {-0.0722944736f, -0.10719502f, -0.0968155861f, -0.0532443523f},
    {0.109519362f, 0.165168524f, 0.152565241f, 0.0861662626f},
    {-0.178005934f, -0.256623149f, -0.23108232f, -0.129134774f},
    {0.953251123f, 0.787033796f, 0.534685373f, 0.251843691f},
    {0.251843691f, 0.534685373f, 0.787033796f, 0.953251123f},
    {-0.129134774f, -0.23108232f, -0.256623149f, -0.178005934f},
    {0.0861662626f, 0.152565241f, 0.165168524f, 0.109519362f},
    {-0.0532443523f, -0.0968155861f, -0.10719502f, -0.0722944736f},
    {0.0285004377f, 0.0530773401f, 0.0604727268f, 0.0420572758f},
    {-0.0165920258f, -0.0291595459f, -0.0321273804f, -0.0220665932f},
};

namespace
{
constexpr double decibelsToNepers = 0.11512925464970228; // ln 10 / 20
constexpr double kneeFactor = 0.4556253375000625;
constexpr double quietFactor = 0.0404001;
// The most the output's scale, and the gain as a whole, may rise from one
// sample to the next with inter-sample detection: 0.14 dB across the
// twelve samples a point is interpolated from.
constexpr double ispScaleStep = 1.0013442;

// The gain moves across the twelve samples a point between two samples is
// interpolated from, so during a fast attack, and while the output's scale
// glides after a new ceiling, the output's points between samples pass the
// input's scaled by the gain at that point by up to about 0.2 dB; the
// envelope meets them 0.26 dB early.
constexpr float ispHeadroom = 1.03f;

// Rounds x to the float grid at the magnitude of g: the sum is rounded to
// float, so the bits of x below g's precision are lost.
float snap (double x, double g) noexcept
{
    return (float) ((double) (float) (x + g) - g);
}
} // namespace

VendrixLimiter::VendrixLimiter()
{
    // The rings never grow past the longest look-ahead, so changing the rate
    // later only resizes within the capacity reserved here.
    for (auto* ring : {&slowEnvelopeRing, &peakRing, &leftRing, &rightRing, &ceilingRing})
        ring->reserve (maximumLookAhead);

    ispLeft.reserve (ispHistoryLength);
    ispRight.reserve (ispHistoryLength);

    setThreshold (0.0f);
    computeRateCoefficients (44100.0f);
}

//==============================================================================
void VendrixLimiter::setThreshold (float decibels)
{
    if (! std::isfinite (decibels))
        return;

    auto level = snap (std::exp (decibels * decibelsToNepers) * (double) fullScale, 256.0);

    if (holdCounter != 0 && level == threshold)
        return;

    threshold = floorLevel = level;
    floorKnee = (float) (level * kneeFactor);
    thresholdKnee = snap (level * 0.953125, 256.0);

    if (holdCounter == 0)
    {
        heldPeak = longHeldPeak = holdLevel = target = releaseLevel = level;
        lastRetargetPeak = lastPeak = averageLevel = slowEnvelope = level;
        holdFloor = floorKnee;
        quietLevel = quietGate = (float) (level * quietFactor);
    }
    else if (holdFloor < floorKnee)
    {
        holdFloor = floorKnee;
    }
}

float VendrixLimiter::setCeiling (float decibels)
{
    if (! std::isfinite (decibels))
        return ceiling;

    auto a = std::exp (decibels * decibelsToNepers) * (double) fullScale;
    int exponent = 0;
    std::frexp (a, &exponent);
    auto p = std::ldexp (1.0, exponent);

    ceiling = std::min ((float) ((double) (float) (p + a) - p), maximumCeiling);
    return ceiling;
}

float VendrixLimiter::clampSampleRate (float rate) noexcept
{
    if (! (rate >= 10.0f)) // also catches NaN
        return 44100.0f;

    if (rate < 2000.0f)
        return 2000.0f;

    return std::min (rate, 384000.0f);
}

int VendrixLimiter::lookAheadForRate (float rate) noexcept
{
    return (int) ((double) clampSampleRate (rate) * 0.00125 + 0.49999999);
}

void VendrixLimiter::setSampleRate (float rate)
{
    rate = clampSampleRate (rate);

    if (rate == sampleRate)
        return;

    computeRateCoefficients (rate);
}

void VendrixLimiter::computeRateCoefficients (float rate)
{
    sampleRate = rate;
    lookAhead = (std::uint16_t) lookAheadForRate (rate);
    holdLength = (std::uint16_t) ((double) rate * 0.00202020202020202 + 0.49999999);
    longHoldLength = (std::uint16_t) (6 * holdLength);

    attackScale = (float) ((double) (float) (1.0 / (lookAhead + 1) + 1.0000000596046448) - 1.0);
    fastRelease = snap (std::pow (0.01, 100.65015 / rate), 1.0);
    slowRelease = snap (std::pow (0.01, 0.7055 / rate), 1.0);

    if (rate > 44090.0f && rate < 44110.0f)
        slowAttack = snap (std::pow (0.01, 0.00015993197278911566), 1.0);
    else
        slowAttack = (float) ((double) (float) (10.0 * slowRelease) - 9.0);

    position = 0;
    ceilingGlideOverLookAhead = std::pow (1.0 / ispScaleStep, (double) lookAhead);
    resizeBuffers();
}

void VendrixLimiter::reset()
{
    const auto t = threshold;

    floorLevel = t;
    floorKnee = holdFloor = (float) (t * kneeFactor);
    blockPeakFraction = -1.0f;
    samplesSinceRetarget = holdCounter = longHoldCounter = 0;
    blockPeakCounter = 0;
    lastRetargetPeak = heldPeak = longHeldPeak = holdLevel = target = t;
    peakMemory = blockPeak = 1.0f;
    targetNear = targetPeak = 32.0f;
    releaseLevel = t;
    loudnessMemory = 1.0f;
    retargetRef = RetargetReference::lastRetargetPeak;
    lastPeak = t;
    attackStep = 1.0 / 65536.0;
    attackTarget = loudThreshold = loudGate = -1.0f;
    quietLevel = quietGate = (float) (t * quietFactor);
    envelope = 32.0f;
    slowEnvelope = averageLevel = t;
    settleCounter = loudCounter = quietCounter = 0;
    sustainCounter = 0;
    floorHoldCounter = memoryHoldCounter = 0;
    position = 0;
    ispPosition = 0;
    floorPending = quietArmed = rising = false;

    resizeBuffers();
}

void VendrixLimiter::resizeBuffers()
{
    for (auto* ring : {&slowEnvelopeRing, &peakRing, &leftRing, &rightRing})
        ring->assign (lookAhead, 0.0f);

    ceilingRing.assign (lookAhead, ceiling);
    lowestCeilingUnderWay = outputCeiling = ceiling;
    ceilingUnsettled = 0;
    lastGain = 0.0;
    resetIspHistory();
}

void VendrixLimiter::resetIspHistory()
{
    ispLeft.assign (ispHistoryLength, 0.0f);
    ispRight.assign (ispHistoryLength, 0.0f);
    std::fill (std::begin (ispCeilings), std::end (ispCeilings), ceiling);
    std::fill (std::begin (recentCeilings), std::end (recentCeilings), ceiling);
}

//==============================================================================
// Everything below runs on the audio thread: no allocation, no locks, no
// system calls.

float VendrixLimiter::retargetReferenceValue() const noexcept
{
    switch (retargetRef)
    {
        case RetargetReference::releaseLevel:
            return releaseLevel;
        case RetargetReference::envelope:
            return envelope;
        case RetargetReference::lastRetargetPeak:
            break;
    }

    return lastRetargetPeak;
}

void VendrixLimiter::process (const float* const* inputs, float* const* outputs, float* peakMeters, float* reductionMeter, std::uint16_t* meterHold, int numSamples) noexcept
{
    const int length = lookAhead;

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite or absurdly loud sample is replaced by silence before
        // anything sees it: the detector's history then holds what the
        // output will carry, so the steps into and out of that silence
        // (whose peaks lie between the samples) are met like any others.
        float left = inputs[0][i];
        float right = inputs[1][i];
        const bool badL = ! (std::abs (left) <= unsoundLevel);
        const bool badR = ! (std::abs (right) <= unsoundLevel);

        if (badL)
            left = 0.0f;
        if (badR)
            right = 0.0f;

        // Peak detection. The meters show the peaks as they are; the
        // envelope takes the points between the samples with some headroom,
        // since the gain it sets moves across the samples they are
        // interpolated from.
        float peakL = 0.0f, peakR = 0.0f, between = 0.0f;
        // The ceiling the sample entering the rings came in with.
        auto enteringCeiling = ceiling;

        if (ispEnabled)
        {
            ispLeft[ispPosition] = left;
            ispRight[ispPosition] = right;
            ispCeilings[ispPosition] = ceiling;

            // The history newest first, so the sums below run in row order.
            float historyL[ispHistoryLength], historyR[ispHistoryLength];

            for (int r = 0, index = ispPosition; r < ispHistoryLength; ++r, index = index == 0 ? ispHistoryLength - 1 : index - 1)
            {
                historyL[r] = ispLeft[(size_t) index];
                historyR[r] = ispRight[(size_t) index];
            }

            for (int p = 0; p < 4; ++p)
            {
                float sumL = 0.0f, sumR = 0.0f;

                for (int r = 0; r < ispHistoryLength; ++r)
                {
                    sumL += historyL[r] * VendrixIspTable[r][p];
                    sumR += historyR[r] * VendrixIspTable[r][p];
                }

                peakL = std::max (peakL, std::abs (sumL));
                peakR = std::max (peakR, std::abs (sumR));
            }

            between = std::max (peakL, peakR) * ispHeadroom;

            auto delayed = ispPosition <= 5 ? ispPosition + ispDelay : ispPosition - ispDelay;
            left = ispLeft[delayed];
            right = ispRight[delayed];
            enteringCeiling = ispCeilings[delayed];
            ispPosition = ispPosition == ispHistoryLength - 1 ? 0 : (std::uint8_t) (ispPosition + 1);
        }

        peakL = std::max (peakL, std::abs (left));
        peakR = std::max (peakR, std::abs (right));

        auto peak = std::max ({peakL, peakR, between}) * fullScale;

        // With inter-sample detection the output's scale glides: where it
        // may still stand above the ceiling this sample came in with when
        // the sample leaves, the detector sees the sample that much louder,
        // so the envelope (whose attack is smooth) takes the rest.
        if (ispEnabled && enteringCeiling < outputCeiling)
            peak *= std::max (1.0f, (float) (outputCeiling * ceilingGlideOverLookAhead / enteringCeiling));

        // Around a bad sample the envelope stands at least at full scale and
        // the detected level at least at the threshold, so nothing around it
        // comes out loud; the meters show the bad channel at full scale.
        if (badL || badR)
        {
            envelope = std::max (envelope, 32.0f);
            peak = std::max (peak, threshold);

            if (badL)
                peakL = 32.0f;
            if (badR)
                peakR = 32.0f;
        }

        const auto d1 = peakRing[position];
        const auto delayedLeft = leftRing[position];
        const auto delayedRight = rightRing[position];
        // While every ceiling under way and just out is the current one,
        // the scale is it.
        auto scale = outputCeiling;

        if (ceilingUnsettled > 0 || enteringCeiling != outputCeiling)
        {
            scale = followCeiling (ceilingRing[position], enteringCeiling);
            ceilingRing[position] = enteringCeiling;
        }

        ++samplesSinceRetarget;

        if (samplesSinceRetarget > length || lastPeak > retargetReferenceValue())
            retarget (d1, peak);

        hold (peak);
        followEnvelope (d1);

        lastPeak = peak;
        peakRing[position] = peak;

        followSlowEnvelope (peak);

        slowEnvelopeRing[position] = slowEnvelope;
        leftRing[position] = left;
        rightRing[position] = right;

        if (position > length - 2)
        {
            position = 0;
            blockStep (reductionMeter, meterHold);
        }
        else
        {
            ++position;
        }

        // Output. With inter-sample detection the envelope stands no lower
        // than keeps the gain's rise within what the detector's headroom
        // covers (a fast release after a threshold step, or the scale
        // gliding up).
        if (ispEnabled)
        {
            if (lastGain > 0.0)
                envelope = std::max (envelope, (float) (scale / (lastGain * ispScaleStep)));

            lastGain = (double) scale / (double) envelope;
        }

        const auto g = (float) (1.0 / (double) envelope);
        outputs[0][i] = (g * delayedLeft) * scale;
        outputs[1][i] = (g * delayedRight) * scale;

        peakMeters[0] = std::max (peakMeters[0], peakL);
        peakMeters[1] = std::max (peakMeters[1], peakR);
    }
}

float VendrixLimiter::followCeiling (float leaving, float entering) noexcept
{
    // The lowest ceiling of the samples under way once the entering one has
    // taken the leaving sample's place; searched again only when the
    // leaving sample held it and the entering one is higher.
    if (entering <= lowestCeilingUnderWay)
    {
        lowestCeilingUnderWay = entering;
    }
    else if (leaving <= lowestCeilingUnderWay)
    {
        lowestCeilingUnderWay = entering;

        for (int k = 0; k < lookAhead; ++k)
            if (k != position)
                lowestCeilingUnderWay = std::min (lowestCeilingUnderWay, ceilingRing[(size_t) k]);
    }

    // The leaving sample keeps to its own ceiling, to every later one's and
    // to those of the samples just out (a point between two samples is
    // interpolated from six on either side): the scale falls as soon as a
    // lower ceiling comes in (the look-ahead's length ahead of its audio)
    // and rises once none is under way or just out.
    auto target = std::min (leaving, lowestCeilingUnderWay);
    recentCeilings[recentPosition] = leaving;
    recentPosition = recentPosition + 1 == ispHistoryLength ? 0 : recentPosition + 1;

    for (auto recent : recentCeilings)
        target = std::min (target, recent);

    // Without inter-sample detection the scale follows at once; with it, it
    // glides no faster than the detector's headroom covers.
    const auto before = outputCeiling;

    if (! ispEnabled)
        outputCeiling = target;
    else if (target < outputCeiling)
        outputCeiling = std::max (target, (float) (outputCeiling / ispScaleStep));
    else
        outputCeiling = std::min (target, (float) (outputCeiling * ispScaleStep));

    // Settled once the scale and every ceiling under way and just out have
    // stood still for as long as they are kept.
    if (leaving != entering || outputCeiling != before || outputCeiling != entering)
        ceilingUnsettled = lookAhead + ispHistoryLength + 1;
    else if (ceilingUnsettled > 0)
        --ceilingUnsettled;

    return outputCeiling;
}

void VendrixLimiter::retarget (float d1, float peak) noexcept
{
    const auto t = lastPeak;
    const auto e = envelope;
    const auto m = target;

    samplesSinceRetarget = 0;
    lastRetargetPeak = t;

    if (e >= m)
    {
        bool settling = false;

        if (settleCounter != 0)
        {
            if (d1 > e * 0.015625f)
                settleCounter = 0;
            else if (settleCounter <= 19)
                settling = true;
        }

        if (! settling)
        {
            if (rising && e > releaseLevel)
            {
                targetPeak = (float) (targetPeak * 1.0000001);
                rising = false;
            }

            const auto ring = slowEnvelopeRing[position];
            const auto x = std::max (floorLevel, ring);
            retargetRef = floorLevel > ring ? RetargetReference::envelope : RetargetReference::releaseLevel;
            releaseLevel = (float) (x * 1.0009765625);

            if (releaseLevel < 8.0f)
                releaseLevel = snap (releaseLevel, 8.0);

            if (settleCounter == 0)
            {
                if (! rising)
                {
                    settleCounter = 1;
                }
                else
                {
                    retargetRef = RetargetReference::lastRetargetPeak;

                    if (t > peak || (t == peak && e > heldPeak))
                        settleCounter = 1;
                }
            }
        }
    }

    if (t > releaseLevel)
    {
        releaseLevel = t;

        if (t >= m || m == e || e > heldPeak)
        {
            target = t;
            retargetRef = RetargetReference::lastRetargetPeak;
        }

        if (t > e)
        {
            settleCounter = 0;
            rising = true;
        }
    }

    if (d1 > releaseLevel)
    {
        if (e >= d1)
        {
            retargetRef = RetargetReference::lastRetargetPeak;
            releaseLevel = std::min ((float) (d1 * 1.0000001676380634), e);

            if (target == e)
                target = releaseLevel;

            targetPeak = std::max (targetPeak, releaseLevel);
        }
        else
        {
            attackTarget = -1.0f;
        }
    }

    if (t > e)
        retargetRef = RetargetReference::lastRetargetPeak;

    if (e > heldPeak || releaseLevel > target)
        target = releaseLevel;
}

void VendrixLimiter::hold (float peak) noexcept
{
    const auto previousLongHeldPeak = longHeldPeak;

    ++holdCounter;

    if (holdCounter > holdLength || peak > heldPeak)
    {
        heldPeak = peak;
        holdCounter = 1;
        holdLevel = std::max (peak, holdFloor);

        if (previousLongHeldPeak > holdLevel && slowEnvelope >= previousLongHeldPeak)
            holdLevel = previousLongHeldPeak;
    }

    ++longHoldCounter;

    if (longHoldCounter > longHoldLength || peak >= longHeldPeak)
    {
        longHoldCounter = holdCounter;
        longHeldPeak = heldPeak;
    }
}

void VendrixLimiter::followEnvelope (float d1) noexcept
{
    const auto m = target;
    const auto e = envelope;

    if (m > e)
    {
        if (m != attackTarget)
        {
            const auto a = (float) (((double) m - (double) e) * attackScale);
            const auto g = m < 1.0e38f ? (float) (m * 1.4142135623730951) : 1.4142135230892728e38f;
            const double c = snap (a, g);

            if (c > attackStep || attackStep >= e)
                attackStep = c;

            const auto minimumStep = (float) (m * (1.0 / 2097152.0));

            if (minimumStep > attackStep)
                attackStep = minimumStep;

            targetPeak = m;
            targetNear = (float) (m * 0.994987428188324);
            attackTarget = m;
            loudThreshold = loudGate = (float) (m * 0.010232930071651936);
        }

        envelope = (float) (e + attackStep);

        if (envelope >= m)
        {
            attackTarget = -1.0f;
            targetPeak = m;
            envelope = m;
            attackStep = (float) (attackStep * 0.7483314773547883);
        }

        settleCounter = 0;
        rising = true;
    }
    else if (m > d1)
    {
        if (d1 > loudGate)
            envelope = (float) (((double) e - (double) m) * fastRelease + m);
        else if (targetPeak > e)
            envelope = (float) (e * 1.0000001);
    }
    else if (e > d1)
    {
        const auto next = position + 1 == lookAhead ? 0 : position + 1;

        if (targetNear > e || d1 > peakRing[(size_t) next])
            envelope = (float) (((double) e - (double) d1) * fastRelease + d1);
    }

    // The envelope never ends below the delayed peak: that is what keeps the
    // delayed sample under the ceiling.
    if (d1 > envelope)
    {
        settleCounter = 0;
        rising = true;
        envelope = d1;

        if (d1 > m)
            target = d1;

        targetPeak = std::max (targetPeak, d1);

        if (samplesSinceRetarget == 0)
            releaseLevel = std::max (releaseLevel, d1);
    }
}

void VendrixLimiter::followSlowEnvelope (float peak) noexcept
{
    const auto u = holdLevel;
    const auto v = slowEnvelope;

    if (u > v)
    {
        slowEnvelope = (float) (((double) v - (double) u) * slowAttack + u);
    }
    else if (peak > quietGate)
    {
        slowEnvelope = (float) (((double) v - (double) u) * slowRelease + u);
    }
    else
    {
        slowEnvelope = (float) (v * 1.0000001);

        if (sustainCounter > 0)
            --sustainCounter;
    }
}

void VendrixLimiter::blockStep (float* reductionMeter, std::uint16_t* meterHold) noexcept
{
    const auto c = heldPeak;
    const auto d = loudThreshold;
    const auto e = quietLevel;
    const auto f = slowEnvelope;
    const auto g = holdLevel;

    if (settleCounter >= 1 && settleCounter <= 19)
        ++settleCounter;

    if (c > d)
        loudCounter = 100;
    else if (loudCounter > 0)
        --loudCounter;

    if (loudCounter == 0)
        loudGate = -1.0f;
    else if (floorHoldCounter > 15)
        loudGate = d;

    if (c > e)
        quietCounter = 100;
    else if (quietCounter > 0)
        --quietCounter;

    if (c > f)
        sustainCounter = 160 * lookAhead;

    if (quietCounter != 0 && sustainCounter != 0)
    {
        quietGate = e;
    }
    else
    {
        quietGate = -1.0f;
        quietArmed = true;
    }

    ++blockPeakCounter;
    averageLevel = (float) (((double) averageLevel - (double) g) * 0.9959786 + g);

    if (blockPeakCounter > blockPeakPeriod || c > blockPeak)
    {
        blockPeakCounter = 1;
        blockPeak = c;
        blockPeakFraction = (float) (c * 0.35999999940395355);

        if (c > f)
        {
            if (peakMemory * 0.25f > c)
                peakMemory = c + c;

            if (quietArmed && memoryHoldCounter == 0)
            {
                quietArmed = false;

                if (loudnessMemory * 0.25f > c)
                    loudnessMemory = c;
            }
        }
    }

    if (memoryHoldCounter > 0)
        --memoryHoldCounter;

    const auto fraction = blockPeakFraction;

    if (f > fraction)
    {
        if (g > f)
        {
            const auto j = (float) (fraction * quietFactor);

            if (j > e || g > loudnessMemory)
            {
                quietLevel = quietGate = j;
                loudnessMemory = g;
                memoryHoldCounter = 399;
            }
        }

        if (blockPeak >= loudnessMemory)
            loudnessMemory = blockPeak;
        else if (memoryHoldCounter == 0)
            loudnessMemory = loudnessMemory * 0.99991333f;

        if (fraction > floorLevel)
        {
            if (averageLevel > f * 0.36)
            {
                floorPending = false;
                floorHoldCounter = 400;
                floorLevel = fraction;
                floorKnee = (float) (fraction * kneeFactor);
            }
            else
            {
                blockPeakCounter = blockPeakPeriod;
            }
        }
    }
    else if (g > f)
    {
        const auto j = (float) (f * quietFactor);

        if (j > e)
            quietLevel = quietGate = j;

        loudnessMemory = std::max (loudnessMemory, (float) (f * 2.7777777777777777));
        memoryHoldCounter = 399;
    }

    if (floorLevel > blockPeak && floorLevel > slowEnvelopeRing[0] && floorLevel > threshold)
    {
        if (c > quietGate)
        {
            const auto m = std::max (thresholdKnee, g);
            floorLevel = (float) (((double) floorLevel - (double) m) * 0.996826171875 + m);
        }

        if (threshold > floorLevel)
            floorLevel = threshold;

        if (floorHoldCounter == 0)
        {
            floorPending = false;
            floorHoldCounter = 15;
            floorKnee = (float) (floorLevel * kneeFactor);

            if (d > c)
            {
                loudCounter = 0;
                loudGate = -1.0f;
            }
        }
        else
        {
            --floorHoldCounter;
            floorPending = true;
        }
    }

    if (floorPending && c > f)
    {
        floorPending = false;
        floorKnee = (float) (floorLevel * kneeFactor);
    }

    if (blockPeak >= peakMemory)
        peakMemory = blockPeak;
    else
        peakMemory = peakMemory * 0.99956685f;

    if (g > floorKnee)
    {
        const auto n = peakMemory;
        double factor;

        if (f > n * 0.953065f)
            factor = 0.9785720620877001;
        else if (f > n * 0.919945f)
            factor = 0.9170040432046712;
        else if (f > n * 0.8684975f)
            factor = 0.8408964152537145;
        else
            factor = 0.7071067811865476;

        const auto previousHoldFloor = holdFloor;
        holdFloor = (float) (g * factor);

        if (floorKnee > holdFloor)
        {
            holdFloor = (float) (previousHoldFloor * 0.9576032806985737);

            if (floorKnee > holdFloor)
                holdFloor = floorKnee;
        }
    }

    if (blockPeakCounter > 1 && f > 8192.0f && f * (1.0f / 16384.0f) > blockPeak)
    {
        slowEnvelope = averageLevel = f * 0.75f;
        floorLevel = fraction > threshold ? fraction : threshold * 1.0625f;
        floorPending = false;
        loudThreshold = 0.0f;
        floorKnee = (float) (floorLevel * kneeFactor);
    }

    *reductionMeter = std::max (longHeldPeak, envelope);

    if (*meterHold > 0)
        --*meterHold;
}
