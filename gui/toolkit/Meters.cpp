/*
 * Draws load bars, proportion bars, level meters, lamps and a waiting text. The meters share one
 * path: a follow method hands feed a lambda that reads a source and passes on changed values, the
 * setter turns them into stored state and asks for a repaint only when that state, or for the load
 * its pixel widths, differs, and paint draws from the stored state alone. Lamps work likewise,
 * except that a flash also starts a timer which puts the lamp out again.
 */
#include "gui/toolkit/Meters.h"

#include "platform/Timeouts.h"

#include <cmath>
#include <limits>

namespace
{
// Pixel sizes round half up (add 0.5, then cut the fraction).
int roundHalfUp (float x)
{
    return (int) (x + 0.5f);
}

// Compares unequal to every value, itself included, so as the initial last value it lets the first
// reading through.
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

//==============================================================================
void CpuMeter::setLoad (float newLoad)
{
    // NaN or an infinity leaves the last good load on show.
    if (! std::isfinite (newLoad))
        return;

    const auto limited = juce::jmin (newLoad, maximum);

    if (limited == load)
        return;

    // A load that moves within a pixel of the bar leaves the picture as it
    // was: the engine's smoothed loads change a little on every read.
    const auto before = getBarWidths();
    // The old widths have to be taken before this assignment, as getBarWidths() reads load.
    load = limited;

    if (getBarWidths() != before)
        repaint();
}

// Gives the normal and the overload width in pixels. With a width of 100, a zone of 20 and a
// maximum of 2, a load of 0.5 gives 40 and 0, a load of 1 gives 80 and 2, and a load of 1.5 gives
// 80 and 10.
std::pair<int, int> CpuMeter::getBarWidths() const
{
    const auto w = getWidth();
    const auto zone = juce::jmin (w, overloadZoneWidth);
    const auto available = w - zone;

    if (load < 1.0f)
        return {juce::jmin (available, roundHalfUp ((float) available * load)), 0};

    // Also keeps the division by overloadZoneWidth below from dividing by zero.
    if (overloadZoneWidth <= 0)
        return {available, 0};

    // At least 2 pixels of red as soon as the load reaches 1; the whole zone
    // at the maximum.
    const auto overload = maximum > 1.0f ? (load - 1.0f) / (maximum - 1.0f) : 1.0f;
    const auto red = roundHalfUp (juce::jmax (2.0f / (float) overloadZoneWidth, overload) * (float) overloadZoneWidth);
    return {available, juce::jmin (zone, red)};
}

void CpuMeter::followLoad (std::function<float()> source)
{
    feed.start ([this, source = std::move (source), last = notANumber]() mutable
                {
                    const auto value = source();

                    // Keeps the raw reading, not the limited one, so a steady load above the
                    // maximum is passed on once.
                    if (value != last)
                        setLoad (last = value); });
}

void CpuMeter::paint (juce::Graphics& g)
{
    const auto h = getHeight();
    g.fillAll (backgroundColour);

    const auto [green, red] = getBarWidths();
    g.setColour (barColour);
    g.fillRect (0, 0, green, h);

    if (red > 0)
    {
        g.setColour (overloadColour);
        g.fillRect (green, 0, red, h);
    }
}

//==============================================================================
FiveColourProportionMeter::FiveColourProportionMeter (juce::Colour c1, juce::Colour c2, juce::Colour c3, juce::Colour c4, juce::Colour c5)
    : colours{c1, c2, c3, c4, c5}
{
}

void FiveColourProportionMeter::setValues (float a, float b, float c, float d, float total)
{
    for (auto v : {a, b, c, d, total})
        if (! std::isfinite (v))
            return;

    // A total of 0.1 or less gives no usable proportions; the old ones are kept but not drawn
    // while valid is false.
    const auto nowValid = total > 0.1f;
    auto nowProportions = proportions;

    // The fifth share is the rest of the total: 1, 2, 3 and 2 out of 10 give 0.1, 0.2, 0.3, 0.2
    // and 0.2.
    if (nowValid)
        nowProportions = {a / total, b / total, c / total, d / total, (total - a - b - c - d) / total};

    if (nowValid == valid && (! valid || nowProportions == proportions))
        return;

    valid = nowValid;
    proportions = nowProportions;
    repaint();
}

void FiveColourProportionMeter::followValues (std::function<std::array<float, 5>()> source)
{
    // Only the first element is NaN and the others are zero, which is enough to make the whole
    // array compare unequal at first.
    feed.start ([this, source = std::move (source), last = std::array<float, 5>{notANumber}]() mutable
                {
                    const auto values = source();

                    if (values != last)
                    {
                        last = values;
                        setValues (values[0], values[1], values[2], values[3], values[4]);
                    } });
}

void FiveColourProportionMeter::paint (juce::Graphics& g)
{
    if (! valid)
    {
        g.fillAll (juce::Colour (invalidColour));
        return;
    }

    const auto w = getWidth(), h = getHeight();
    // x is where the next bar starts. The limit to w - x keeps it from passing the right edge when
    // the shares add up to more than 1, and the last bar absorbs rounding: five equal shares of
    // 101 pixels give 20 four times, then 21.
    auto x = 0;

    for (size_t i = 0; i < proportions.size(); ++i)
    {
        // The last bar takes whatever the others left.
        const auto width = i + 1 < proportions.size() ? juce::jlimit (0, w - x, roundHalfUp ((float) w * proportions[i])) : w - x;
        g.setColour (colours[i]);
        g.fillRect (x, 0, width, h);
        x += width;
    }
}

//==============================================================================
void BasicVuMeter::setLevels (float firstDb, float secondDb)
{
    // Maps decibels to a bar fraction from 0 to 1: in a range of -60 to 0, -15 gives 0.75. Values
    // outside the range, infinities included, end at the nearer limit.
    const auto toLevel = [this] (float dB)
    {
        if (std::isnan (dB))
            return 0.0f;

        // An empty or reversed range would divide by zero or turn the scale round, so the bar is
        // simply full or empty.
        if (maximum <= minimum)
            return dB >= maximum ? 1.0f : 0.0f;

        return juce::jlimit (0.0f, 1.0f, (dB - minimum) / (maximum - minimum));
    };

    const std::array<float, 2> newLevels{toLevel (firstDb), toLevel (secondDb)};

    // Meters are fed on every meter tick; a quiet layer sends the same
    // levels each time and costs no painting.
    if (newLevels == levels)
        return;

    levels = newLevels;
    repaint();
}

void BasicVuMeter::followLevels (std::function<std::pair<float, float>()> source)
{
    feed.start ([this, source = std::move (source), last = std::make_pair (notANumber, notANumber)]() mutable
                {
                    const auto values = source();

                    if (values != last)
                    {
                        last = values;
                        setLevels (values.first, values.second);
                    } });
}

// Splits the height into two equal bars with a gap between them: 11 pixels give 5, 1 and 5, while
// 10 give 4, 2 and 4. Below 3 pixels both bars have no height.
void BasicVuMeter::layOutBars()
{
    const auto w = (float) getWidth();
    const auto h = getHeight();
    const auto half = (h - 1) / 2;
    const auto upper = juce::jmin (h, half);
    const auto lower = juce::jmin (half, h - upper);
    barAreas[0] = {0.0f, 0.0f, w, (float) upper};
    barAreas[1] = {0.0f, (float) (h - lower), w, (float) lower};
}

void BasicVuMeter::resized()
{
    layOutBars();
}

void BasicVuMeter::paint (juce::Graphics& g)
{
    const juce::Colour base (0xff00ff00);
    const auto dim = base.withMultipliedBrightness (0.3f);

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& area = barAreas[i];
        g.setColour (dim);
        g.fillRect (area);
        g.setColour (base);
        g.fillRect (area.withWidth (juce::jmax (0.0f, area.getWidth() * levels[i])));
    }
}

//==============================================================================
void TexturedVuMeter::setRange (float newMinimum, float newMaximum, float yellow, float red)
{
    // The thresholds are only stored here. They reach the picture when resized() next builds the
    // texture, so the range is to be set before the bounds.
    minimum = newMinimum;
    maximum = newMaximum;
    yellowThreshold = yellow;
    redThreshold = red;
}

void TexturedVuMeter::resized()
{
    // A meter folded away to nothing keeps what it showed before.
    if (getLocalBounds().isEmpty())
        return;

    layOutBars();

    const auto w = getWidth();
    // One row is enough because paint() tiles it downwards. The image need not be cleared, as the
    // green fill covers all of it.
    texture = juce::Image (juce::Image::RGB, w, 1, false);
    juce::Graphics g (texture);
    g.fillAll (juce::Colour (0xff00ff00));

    if (maximum > minimum)
    {
        const auto xOf = [&] (float dB)
        { return (float) w * (dB - minimum) / (maximum - minimum); };

        g.setColour (juce::Colour (0xffffff00));
        // Both rectangles run past the right edge and are clipped there. Red has to follow yellow
        // because it paints over yellow's upper end: at 100 pixels for -60 to 0, thresholds of -12
        // and -3 start at 80 and 95.
        g.fillRect (juce::Rectangle<float> (xOf (yellowThreshold), 0.0f, (float) w, 1.0f));
        g.setColour (juce::Colour (0xffff0000));
        g.fillRect (juce::Rectangle<float> (xOf (redThreshold), 0.0f, (float) w, 1.0f));
    }
}

void TexturedVuMeter::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);

    for (const auto& area : barAreas)
        g.fillRect (area);

    // Until the first layout with a real size there is no texture, and the bars stay black.
    if (! texture.isValid())
        return;

    // The tiling starts at the component's own origin, so a colour belongs to a place on the scale
    // and not to the current level. At 0.3 opacity over the black it gives the unlit part.
    g.setTiledImageFill (texture, 0, 0, 0.3f);

    for (const auto& area : barAreas)
        g.fillRect (area);

    g.setTiledImageFill (texture, 0, 0, 1.0f);

    for (size_t i = 0; i < 2; ++i)
        g.fillRect (barAreas[i].withWidth (juce::jmax (0.0f, barAreas[i].getWidth() * levels[i])));
}

//==============================================================================
juce::Rectangle<float> IndicatorLamp::getLampCircle() const
{
    const auto side = (float) juce::jmin (getWidth(), getHeight());
    return getLocalBounds().toFloat().withSizeKeepingCentre (side, side);
}

RoundIndicatorLamp::RoundIndicatorLamp (juce::Colour colour)
    : lampColour (colour)
{
    // Clicks fall through to whatever lies below; the clickable lamps turn this round in their own
    // constructors.
    setInterceptsMouseClicks (false, false);
}

void RoundIndicatorLamp::setLit (bool shouldBeLit)
{
    if (lit == shouldBeLit)
        return;

    lit = shouldBeLit;
    repaint();
}

void RoundIndicatorLamp::flash()
{
    if (! lit)
    {
        lit = true;
        repaint();
    }

    // Each flash moves the start of the wait, so a run of flashes keeps the lamp lit without a
    // break until one full period after the last.
    lastFlashMs = juce::Time::getMillisecondCounter();
    startTimer (juce::jmax (1, Timeouts::lampFlashMs.load()));
}

void RoundIndicatorLamp::followActivity (std::function<bool()> source)
{
    feed.start ([this, source = std::move (source)]
                {
                    if (source())
                        flash(); });
}

void RoundIndicatorLamp::timerCallback()
{
    // One tick after the last flash is all the timer is for. The framework's
    // timers may fire early after their thread was held up (a busy machine),
    // so the lamp counts its time itself.
    const auto flashMs = (juce::uint32) juce::jmax (1, Timeouts::lampFlashMs.load());
    // Unsigned subtraction stays right when the millisecond counter wraps round to zero between
    // the two readings.
    const auto elapsed = juce::Time::getMillisecondCounter() - lastFlashMs;

    if (elapsed < flashMs)
    {
        // Waits only for the remainder: 60 ms into a period of 100, the timer is set to 40.
        startTimer ((int) (flashMs - elapsed));
        return;
    }

    stopTimer();
    setLit (false);
}

void RoundIndicatorLamp::paint (juce::Graphics& g)
{
    if (! lit)
        return;

    g.setColour (lampColour);
    g.fillEllipse (getLampCircle());
}

void RoundIndicatorLamp::paintAlwaysShown (juce::Graphics& g)
{
    // Unlike paint(), this draws the unlit lamp as well, in a darker shade, so there is something
    // to see and click.
    g.setColour (isLit() ? lampColour : lampColour.darker (1.4f));
    g.fillEllipse (getLampCircle());
}

//==============================================================================
ClickableRoundIndicatorLamp::ClickableRoundIndicatorLamp (juce::Colour colour)
    : RoundIndicatorLamp (colour)
{
    setInterceptsMouseClicks (true, true);
}

void ClickableRoundIndicatorLamp::mouseDown (const juce::MouseEvent& e)
{
    if (onClick)
        onClick (e);
}

void ClickableRoundIndicatorLamp::paint (juce::Graphics& g)
{
    paintAlwaysShown (g);
}

//==============================================================================
ClickableMidiLamp::ClickableMidiLamp (juce::Colour colour)
    : RoundIndicatorLamp (colour)
{
    setInterceptsMouseClicks (true, true);
}

void ClickableMidiLamp::setValue (int crossedOutState)
{
    if (crossedOut == crossedOutState)
        return;

    crossedOut = crossedOutState;
    repaint();
}

void ClickableMidiLamp::mouseDown (const juce::MouseEvent& e)
{
    if (onClick)
        onClick (e);
}

void ClickableMidiLamp::paint (juce::Graphics& g)
{
    // Zero shows the ordinary lamp; any other value shows a thin ring with a cross over it,
    // whether or not the lamp is lit.
    if (crossedOut == 0)
    {
        paintAlwaysShown (g);
        return;
    }

    const auto square = getLampCircle();
    g.setColour (lampColour.darker (0.8f));
    g.drawEllipse (square.reduced (2.0f), 1.0f);
    g.drawLine ({square.getTopLeft(), square.getBottomRight()}, 1.0f);
    g.drawLine ({square.getTopRight(), square.getBottomLeft()}, 1.0f);
}

//==============================================================================
TextPacifier::TextPacifier (juce::Colour colour)
    : textColour (colour)
{
}

void TextPacifier::setText (const juce::String& newText)
{
    text = newText;
    dotCount = 3;
    repaint();
}

void TextPacifier::advance()
{
    // From the 3 dots that setText() starts with, the count goes 4, 5, 1, 2, 3 and round again, so
    // at least one dot is shown after each step.
    dotCount = dotCount >= 5 ? 1 : dotCount + 1;
    repaint();
}

juce::String TextPacifier::getShownText() const
{
    return text + juce::String::repeatedString (".", dotCount);
}

void TextPacifier::paint (juce::Graphics& g)
{
    g.setColour (textColour);
    g.drawText (getShownText(), getLocalBounds(), juce::Justification::centred, true);
}
