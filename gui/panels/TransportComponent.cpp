/*
 * Lets the user run a Transport and shows its state. Handlers on the controls write straight into
 * the transport, and refresh goes the other way, copying values that differ from the last shown
 * ones into the controls without notifying, so that they are not sent back. The two key boxes
 * limit each other through lowKeyChanged and highKeyChanged. The constructor fills the controls
 * and calls refresh before it registers as a change listener. Layout works on a list of column and
 * gap widths that shrinkToFit narrows when the panel is too small.
 */
#include "TransportComponent.h"

#include "engine/EngineEvents.h"
#include "engine/render/MidiInputStage.h"
#include "engine/render/Transport.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/Labels.h"

#include <cmath>
#include <numeric>
#include <vector>

TransportComponent::TransportComponent (UserSettings& settingsToUse, Transport& transportToShow, MidiInputStage& input, EngineBroadcasters& broadcasters, bool isPlugin)
    : settings (settingsToUse)
    , startButton (Icons::play(), theme->lightGreyColour)
    , pauseButton (Icons::pause(), theme->lightGreyColour)
    , stopButton (Icons::square(), theme->lightGreyColour)
    , rewindButton (Icons::rewind(), theme->lightGreyColour)
    , highKeyBox ("MIDI key# or pitch", settings.getMiddleCOctave(), ! settings.getInPlaceLayerRangeSetting(), &highKey, &broadcasters.events)
    , lowKeyBox ("MIDI key# or pitch", settings.getMiddleCOctave(), ! settings.getInPlaceLayerRangeSetting(), &lowKey, &broadcasters.events)
    , tempoBox ("1/4 notes/min", &tempo, 20.0, 400.0)
    , transport (transportToShow)
    , midiInput (input)
    , isPluginInstance (isPlugin)
{
    startButton.setTooltip ("Start");
    startButton.onClick = [this]
    {
        // Swaps only the first button place; stop and rewind follow when refresh sees that the
        // playing state has changed.
        transport.setPlaying (true);
        startButton.setVisible (false);
        pauseButton.setVisible (true);
    };
    pauseButton.setTooltip ("Pause");
    pauseButton.onClick = [this]
    {
        transport.setPlaying (false);
        startButton.setVisible (true);
        pauseButton.setVisible (false);
    };
    stopButton.setTooltip ("Stop");
    stopButton.onClick = [this]
    {
        // Unlike Pause, this also calls the input stage's panic, after playing has been switched
        // off. The start and pause buttons are left to refresh.
        transport.setPlaying (false);
        stopButton.setVisible (false);
        rewindButton.setVisible (true);
        midiInput.panic();
    };
    rewindButton.setTooltip ("Rewind");
    rewindButton.onClick = [this]
    {
        transport.playHead.transportRewind();
        // Written at once, so the display does not wait for the next refresh; the beat text is
        // what formatBeat gives for 1, 1, 1, 0.
        timeLabel.setText ("0:00:00.000", juce::dontSendNotification);
        beatLabel.setText ("1.01.01.000", juce::dontSendNotification);
    };

    timeLabel.setTooltip ("Transport time h:mm:ss.ddd");
    timeLabel.setColour (juce::Label::textColourId, theme->dimTextColour);
    timeLabel.setJustificationType (juce::Justification::centred);
    beatLabel.setTooltip ("Transport beat bar:beat:div:tick");
    beatLabel.setFont (font);
    beatLabel.setJustificationType (juce::Justification::centred);

    // The key boxes hold pointers to these two members, so they are loaded before the boxes are
    // used.
    lowKey = transport.lokey.load();
    highKey = transport.hikey.load();
    lowKeyBox.onChange = [this]
    { lowKeyChanged(); };
    highKeyBox.onChange = [this]
    { highKeyChanged(); };

    fillTriggerModeMenu (triggerBox);
    triggerBox.onChange = [this]
    {
        // The item's index is the mode number. updateEnablement runs afterwards because the mode
        // decides whether the buttons work.
        transport.setTriggerMode (triggerBox.getSelectedItemIndex());
        updateEnablement();
    };
    triggerLabel.setText ("Trigger", juce::dontSendNotification);
    triggerLabel.attachToComponent (&triggerBox, true);

    followLabel.setText ("Follow Host", juce::dontSendNotification);
    followLabel.setJustificationType (juce::Justification::centredRight);
    followBox.addItem ("Don't Follow", 1);
    followBox.addItem ("When Running", 2);
    followBox.addItem ("Always", 3);
    followBox.onChange = [this]
    {
        // The index is stored as the follow mode, so the item order above is part of the meaning.
        // The tempo box's enablement depends on it as well.
        transport.followHost.store (followBox.getSelectedItemIndex());
        updateEnablement();
    };

    // Outside a plug-in the follow controls are only dimmed; the box can still be changed.
    if (! isPluginInstance)
    {
        followLabel.setColour (juce::Label::textColourId, theme->dimTextColour);
        followBox.setColour (juce::ComboBox::textColourId, theme->dimTextColour);
    }

    numeratorBox.setTooltip ("Select time signature numerator");
    // Ids equal the numbers shown, here and in the denominator and division boxes, so
    // getSelectedId is the value itself and refresh can select by value.
    for (int n = 2; n <= 16; ++n)
        numeratorBox.addItem (juce::String (n), n);
    numeratorBox.onChange = [this]
    { transport.setTimeSigNumerator (numeratorBox.getSelectedId()); };

    denominatorBox.setTooltip ("Select time signature denominator");
    for (int d : {1, 2, 4, 8, 16, 32})
        denominatorBox.addItem (juce::String (d), d);
    denominatorBox.onChange = [this]
    { transport.setTimeSigDenominator (denominatorBox.getSelectedId()); };

    referenceCaption.setText ("ref bpm", juce::dontSendNotification);
    referenceCaption.setColour (juce::Label::textColourId, theme->dimTextColour);
    referenceCaption.setJustificationType (juce::Justification::centredTop);
    referenceLabel.setText ("--", juce::dontSendNotification);
    referenceLabel.setColour (juce::Label::textColourId, theme->dimTextColour);
    referenceLabel.setJustificationType (juce::Justification::centredTop);

    // Two 12-pixel rows: the text takes them whole, or the caption runs
    // into the value below it.
    for (auto* label : {&referenceCaption, &referenceLabel})
    {
        label->setFont (juce::Font (11.0f));
        label->setBorderSize ({});
    }

    beatDivisionBox.setTooltip ("Select beat division");
    for (int d : {1, 2, 4, 8, 16, 32, 64})
        beatDivisionBox.addItem (juce::String (d), d);
    beatDivisionBox.onChange = [this]
    { transport.playHead.setBeatDivision (beatDivisionBox.getSelectedId()); };

    tempoCaption.setText ("Tempo/bpm", juce::dontSendNotification);
    tempoCaption.setJustificationType (juce::Justification::centred);
    tempoBox.setTooltip ("Drag or use mouse wheel");
    tempoBox.setValue (transport.getTempo(), false);
    tempoBox.onChange = [this]
    { transport.setTempo (tempo); };

    // This makes all four buttons visible at once, and the first refresh below hides the two that
    // do not apply. triggerLabel is not in the list because JUCE adds an attached label to its
    // owner's parent.
    for (auto* c : std::initializer_list<juce::Component*>{&startButton, &pauseButton, &stopButton, &rewindButton, &timeLabel, &beatLabel, &highKeyBox, &lowKeyBox, &triggerBox, &followLabel, &followBox, &numeratorBox, &denominatorBox, &referenceCaption, &referenceLabel, &beatDivisionBox, &tempoCaption, &tempoBox})
        addAndMakeVisible (c);

    updateEnablement();
    refresh();
    // Registered last, so no change message can arrive before the controls are filled.
    transport.addChangeListener (this);
}

TransportComponent::~TransportComponent()
{
    // Without this the transport would keep a pointer to a deleted listener.
    transport.removeChangeListener (this);
}

// The order is fixed by the mode numbers: the index goes to setTriggerMode, and refresh selects by
// the mode as index. Ids start at 1 because a ComboBox takes 0 for no selection.
void TransportComponent::fillTriggerModeMenu (juce::ComboBox& box)
{
    box.addItem ("Manual start/stop", 1);
    box.addItem ("MIDI / Quick Stop", 2);
    box.addItem ("MIDI / Restart", 3);
    box.addItem ("MIDI / Manual stop", 4);
    box.addItem ("MIDI / Latch", 5);
}

// Each field is cut down, not rounded: 3725.25 seconds give 1 hour, 62 % 60 = 2 minutes, 3725 % 60
// = 5 seconds and 250 milliseconds, so "01:02:05.250". Hours do not wrap and grow past two digits.
juce::String TransportComponent::formatTime (double t)
{
    const auto millis = (juce::int64) (t * 1000.0);
    return juce::String::formatted ("%02d:%02d:%02d.%03d", (int) (t / 3600.0), (int) (t / 60.0) % 60, (int) t % 60, (int) (millis % 1000));
}

juce::String TransportComponent::formatBeat (int bar, int beat, int division, int tick)
{
    return juce::String::formatted ("%d.%02d.%02d.%03d", bar, beat, division, tick);
}

// Depends on trigger mode, follow mode and playing state. The first two change through handlers
// here, but playing can change elsewhere, so refresh calls this each time as well.
void TransportComponent::updateEnablement()
{
    const auto mode = transport.getTriggerMode();
    const auto buttonsOn = mode == Transport::manualStartStop || mode == Transport::midiRestart || mode == Transport::midiManualStop;

    for (auto* b : {&startButton, &pauseButton, &stopButton, &rewindButton})
        b->setEnabled (buttonsOn);

    // A plug-in's clock that runs on its own while the host plays keeps its
    // tempo.
    tempoBox.setEnabled (! (isPluginInstance && transport.followHost.load() == Transport::followHostNever && transport.isPlaying()));
}

// Publishes the low key and keeps lowKey <= highKey by raising the high key when needed. If the
// user sets 70 while highKey is still 60, highKey becomes 70 and highKeyChanged publishes it and
// moves the low box's maximum. The mutual calls end there, because equal keys fail both
// comparisons.
void TransportComponent::lowKeyChanged()
{
    // What the box wrote counts as shown, so a later change elsewhere back
    // to the old key is still shown.
    transport.lokey.store (lowKey);
    shownLowKey = lowKey;

    if (lowKey != highKeyBox.getMinimum())
    {
        highKeyBox.setMinimum (lowKey);

        if (highKey < lowKey)
        {
            highKey = lowKey;
            highKeyBox.updateText();
            highKeyChanged();
        }
    }
}

// Mirror of lowKeyChanged: lowering the high key below the low key pulls the low key down with it.
void TransportComponent::highKeyChanged()
{
    transport.hikey.store (highKey);
    shownHighKey = highKey;

    if (highKey != lowKeyBox.getMaximum())
    {
        lowKeyBox.setMaximum (highKey);

        if (lowKey > highKey)
        {
            lowKey = highKey;
            lowKeyBox.updateText();
            lowKeyChanged();
        }
    }
}

// Start and pause share one place, stop and rewind the other, so exactly one of each pair has to
// be visible.
void TransportComponent::showPlayingButtons (bool playing)
{
    startButton.setVisible (! playing);
    rewindButton.setVisible (! playing);
    pauseButton.setVisible (playing);
    stopButton.setVisible (playing);
}

void TransportComponent::refresh()
{
    updateEnablement();

    // A negative reference tempo means there is none. Others get two decimals, as in "120.00",
    // which is the form resized reserves room for.
    referenceLabel.setText (transport.referenceBpm < 0.0 ? juce::String ("--") : juce::String (transport.referenceBpm, 2), juce::dontSendNotification);

    const auto lo = transport.lokey.load();
    if (lo != shownLowKey)
    {
        shownLowKey = lowKey = lo;
        lowKeyBox.updateText();
        lowKeyChanged();
    }

    const auto hi = transport.hikey.load();
    if (hi != shownHighKey)
    {
        shownHighKey = highKey = hi;
        highKeyBox.updateText();
        highKeyChanged();
    }

    const auto bpm = transport.getTempo();
    // Kept in a variable because tempo is the box's own value and may change with setValue below,
    // while the signature tests still need the answer.
    const auto tempoChanged = bpm != tempo;
    const auto signature = transport.playHead.getTimeSignature();

    if (tempoChanged)
        tempoBox.setValue (bpm, false);

    if (tempoChanged || signature.denominator != shownDenominator)
        denominatorBox.setSelectedId (signature.denominator, juce::dontSendNotification);

    if (tempoChanged || signature.numerator != shownNumerator || signature.denominator != shownDenominator)
        numeratorBox.setSelectedId (signature.numerator, juce::dontSendNotification);

    // Updated after both tests, since the numerator's test also looks at the old denominator.
    shownNumerator = signature.numerator;
    shownDenominator = signature.denominator;

    if (transport.playHead.beatDivision != shownDivision)
    {
        shownDivision = transport.playHead.beatDivision;
        beatDivisionBox.setSelectedId (shownDivision, juce::dontSendNotification);
    }

    const auto mode = transport.getTriggerMode();
    if (mode != shownTriggerMode)
    {
        shownTriggerMode = mode;

        // A mode without a menu item clears the selection, so the box does not go on showing the
        // previous mode.
        if (mode >= 0 && mode < triggerBox.getNumItems())
            triggerBox.setSelectedItemIndex (mode, juce::dontSendNotification);
        else
            triggerBox.setSelectedId (0, juce::dontSendNotification);
    }

    const auto follow = transport.followHost.load();
    // On the first pass the control is set even if the value equals the member's initial one. The
    // time labels and the buttons need this too, as a stopped transport might otherwise never be
    // shown.
    if (! shownOnce || follow != shownFollow)
    {
        shownFollow = follow;
        followBox.setSelectedItemIndex (follow, juce::dontSendNotification);
    }

    const auto seconds = transport.playHead.getTimeInSeconds();
    if (! shownOnce || seconds != shownSeconds)
    {
        shownSeconds = seconds;
        // Position is asked for only when the time has moved; the start values are those of the
        // very beginning.
        int bar = 1, beat = 1, division = 1, tick = 0;
        transport.playHead.getBarBeatDivisionTick (bar, beat, division, tick);
        timeLabel.setText (formatTime (seconds), juce::dontSendNotification);
        beatLabel.setText (formatBeat (bar, beat, division, tick), juce::dontSendNotification);
    }

    const auto playing = transport.isPlaying();
    if (! shownOnce || playing != shownPlaying)
    {
        shownPlaying = playing;
        showPlayingButtons (playing);
    }

    shownOnce = true;
}

namespace
{
// Takes pixels off widths until they fit into room: first from the gaps
// (every second width, starting with the second), then from the columns,
// each in proportion to what it can give above its least width. When even
// the least widths do not fit, they are kept, and the columns that come last
// get what is left.
void shrinkToFit (std::vector<int>& widths, const std::vector<int>& least, int room)
{
    // Zero or negative when everything fits; then both passes are skipped and the widths stay as
    // they are. Callers must pass least values no greater than the widths, or the shares below
    // would turn negative.
    auto excess = std::accumulate (widths.begin(), widths.end(), 0) - room;

    // Gaps have odd indices and give first; what they cannot cover stays in excess for the
    // columns' pass.
    for (auto gaps : {true, false})
    {
        auto canGive = 0;

        for (size_t i = 0; i < widths.size(); ++i)
            if ((i % 2 == 1) == gaps)
                canGive += widths[i] - least[i];

        if (excess <= 0 || canGive <= 0)
            continue;

        const auto cut = juce::jmin (excess, canGive);
        auto taken = 0;

        for (size_t i = 0; i < widths.size(); ++i)
        {
            if ((i % 2 == 1) != gaps)
                continue;

            // Rounded down, so no width falls below its least and the sum never exceeds cut. Gaps
            // of 20, 20, 20, 30, 10, 30 with a least of 4 can give 106; for a cut of 40 they give
            // 6, 6, 6, 9, 2, 9, which is 38.
            const auto share = (int) ((juce::int64) (widths[i] - least[i]) * cut / canGive);
            widths[i] -= share;
            taken += share;
        }

        // What the rounding left, a pixel at a time from the first that can give.
        for (size_t i = 0; i < widths.size() && taken < cut; ++i)
        {
            if ((i % 2 == 1) == gaps && widths[i] > least[i])
            {
                --widths[i];
                ++taken;
                // Wraps to 0 with the loop's ++i and so starts again from the front. In the
                // example above the 2 missing pixels both come from the first gap, leaving it at
                // 12. It ends because cut is at most canGive, so some width can still give while
                // taken is short.
                i = (size_t) -1;
            }
        }

        excess -= taken;
    }
}
} // namespace

void TransportComponent::resized()
{
    // A margin of 16 pixels on each side. Row one hangs from the top and row two stands on the
    // bottom; at a height of 80 they are 24 each and meet at y = 40, and a lower panel takes
    // height from row two first.
    const auto innerWidth = juce::jmax (0, getWidth() - 32);
    const auto innerHeight = juce::jmax (0, getHeight() - 32);
    const auto row1Height = juce::jmin (innerHeight, 24);
    const auto row2Height = juce::jmin (innerHeight - row1Height, 24);

    auto row1 = [&] (int columnX, int width)
    { return juce::Rectangle<int> (columnX, 16, width, row1Height); };
    auto row2 = [&] (int columnX, int width)
    { return juce::Rectangle<int> (columnX, 16 + innerHeight - row2Height, width, row2Height); };

    if (innerWidth == 0 || innerHeight == 0)
    {
        // With no room inside the margins all children are emptied, so none keeps bounds from an
        // earlier size.
        for (auto* child : getChildren())
            child->setBounds ({});
        return;
    }

    // The columns and the gaps between them, from the left, at their full
    // widths; where the panel is narrower (the smallest window, a wide
    // browser) the gaps and then the columns give up pixels, but never so
    // many that a text no longer fits. Buttons: two places, each as wide as
    // the inner height.
    const auto buttonsWidth = juce::jmin (innerWidth, 2 * innerHeight);
    const auto triggerLabelWidth = widthToShow (triggerLabel, triggerLabel.getText());
    const auto followLabelWidth = widthToShow (followLabel, followLabel.getText());
    const auto followBoxWidth = widthToShow (followBox, row2Height);

    // Indices into widths, least and xs. Columns are even and the gaps between them odd, which
    // shrinkToFit relies on, so a new column needs a gap with it.
    enum Column
    {
        buttons,
        timeColumn = 2,
        keys = 4,
        trigger = 6,
        signature = 8,
        reference = 10,
        tempoColumn = 12
    };

    // Everything after the buttons adds up to 698 pixels; at an inner height of 48 the buttons add
    // 96, so shrinking starts below an inner width of 794.
    std::vector<int> widths{buttonsWidth, 20, 120, 20, 36, 20, 220, 30, 56, 10, 56, 30, 80};
    // Four pixels is the least for a gap; the columns' entries are replaced below.
    std::vector<int> least (widths.size(), 4);
    least[buttons] = juce::jmin (buttonsWidth, 2 * 32);
    least[timeColumn] = juce::jmax (widthToShow (timeLabel, "00:00:00.000"), widthToShow (beatLabel, "00.00.00.000"));
    least[keys] = 36;
    // The wider of two rows counts: the trigger label in front of its box, or the 6-pixel inset
    // with the follow label and box.
    least[trigger] = juce::jmax (triggerLabelWidth + widthToShow (triggerBox, row1Height), 6 + followLabelWidth + followBoxWidth);
    least[signature] = juce::jmax (widthToShow (numeratorBox, row1Height), widthToShow (denominatorBox, row2Height));
    // "400.00" stands for the widest tempo, 400 being the tempo box's upper limit.
    least[reference] = juce::jmax (widthToShow (referenceCaption, referenceCaption.getText()), widthToShow (referenceLabel, "400.00"), widthToShow (beatDivisionBox, 20));
    least[tempoColumn] = juce::jmax (widthToShow (tempoCaption, tempoCaption.getText()), (int) std::ceil (tempoBox.font.getStringWidthFloat ("400.00")) + 8);

    // A text may need more than the column's full width. Capping the least there keeps shrinkToFit
    // from seeing a negative amount to give.
    for (size_t i = 0; i < widths.size(); ++i)
        least[i] = juce::jmin (least[i], widths[i]);

    shrinkToFit (widths, least, innerWidth);

    // Each width is the smaller of its own and what is left.
    std::vector<int> xs (widths.size());
    auto x = 16, left = innerWidth;

    for (size_t i = 0; i < widths.size(); ++i)
    {
        // Matters when even the least widths do not fit: with 50 pixels left, a column of 80 gets
        // 50 and those after it 0. A panel wider than the total leaves its extra space empty at
        // the right.
        widths[i] = juce::jmax (0, juce::jmin (widths[i], left));
        xs[i] = x;
        x += widths[i];
        left -= widths[i];
    }

    // Two places, each as wide as the inner height; squeezed, they share
    // what there is.
    const auto m = widths[buttons];
    // An odd pixel goes to the first place: 65 is split into 33 and 32.
    const auto firstWidth = m >= 2 * innerHeight ? innerHeight : m - m / 2;
    const auto buttonHeight = juce::jmax (0, innerHeight - 4);
    startButton.setBounds (16, 18, firstWidth, buttonHeight);
    pauseButton.setBounds (16, 18, firstWidth, buttonHeight);
    stopButton.setBounds (16 + firstWidth, 18, juce::jmax (0, m - firstWidth), buttonHeight);
    rewindButton.setBounds (16 + firstWidth, 18, juce::jmax (0, m - firstWidth), buttonHeight);

    // A column with one control in each row.
    auto twoRowColumn = [&] (int column, juce::Component& top, juce::Component& bottom)
    {
        top.setBounds (row1 (xs[(size_t) column], widths[(size_t) column]));
        bottom.setBounds (row2 (xs[(size_t) column], widths[(size_t) column]));
    };

    twoRowColumn (timeColumn, timeLabel, beatLabel);
    twoRowColumn (keys, highKeyBox, lowKeyBox);

    // The trigger box right-aligned, the label attached to it in front.
    const auto cx = xs[trigger], w = widths[trigger];
    // At most 160 wide, less when the label needs the room: a column of 200 with a label of 50
    // leaves 150.
    const auto triggerWidth = juce::jmax (0, juce::jmin (160, w - triggerLabelWidth));
    triggerBox.setBounds (row1 (cx + w - triggerWidth, triggerWidth));
    auto followRow = row2 (cx, w);
    followRow.removeFromLeft (juce::jmin (6, followRow.getWidth()));
    // The label gets its text's width, or what the box can spare, but no more than 80. In a row of
    // 214 with a label of 70 and a box of 110, the spare 104 is cut to 80 and the box takes 134.
    // The outer limit covers rows narrower than that.
    followLabel.setBounds (followRow.removeFromLeft (juce::jlimit (0, followRow.getWidth(), juce::jmin (80, juce::jmax (followLabelWidth, followRow.getWidth() - followBoxWidth)))));
    followBox.setBounds (followRow);

    twoRowColumn (signature, numeratorBox, denominatorBox);

    // Caption and value take 12 pixels each from the top and the division box up to 20 from the
    // bottom, so an inner height of 48 leaves 4 between them. In a lower panel the division box
    // shrinks first.
    auto column = juce::Rectangle<int> (xs[reference], 16, widths[reference], innerHeight);
    referenceCaption.setBounds (column.removeFromTop (juce::jmin (12, column.getHeight())));
    referenceLabel.setBounds (column.removeFromTop (juce::jmin (12, column.getHeight())));
    beatDivisionBox.setBounds (column.removeFromBottom (juce::jmin (20, column.getHeight())));

    twoRowColumn (tempoColumn, tempoCaption, tempoBox);
}
