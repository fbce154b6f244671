// VERORid's saved state: the element "VERORid" with the file reference, the
// parameter tree, the velocity curve and the Phrasewell table; and the older
// layout that kept every setting as an attribute. Message thread.
#include "builtins/midi/VeroRid.h"

#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

#include <cmath>

namespace
{
constexpr const char* stateTag = "VERORid";

// A complete parameter tree in table order: the value a PARAM child of
// params gives (the first one with the id), or the parameter's current value
// when there is none or it is not a finite number (the framework limits a
// value to the parameter's range, but would pass a NaN on to every listener).
juce::ValueTree completeParameterTree (const juce::XmlElement& params, juce::AudioProcessorValueTreeState& state)
{
    juce::ValueTree tree ("params");

    // The table's rows drive the loop, not the children of params, so the result holds one PARAM
    // for each row and a stored id the table does not know is dropped.
    for (auto& row : VeroRidParameters::parameterTable())
    {
        const auto* id = row.id;
        auto* parameter = state.getParameter (id);
        // getValue gives the 0 to 1 form; the tree holds values in the parameter's own range, so
        // it is converted back before it serves as the fallback.
        auto value = (double) parameter->convertFrom0to1 (parameter->getValue());

        for (auto* child : params.getChildWithTagNameIterator ("PARAM"))
        {
            if (child->getStringAttribute ("id") != id)
                continue;

            // NaN stands for a missing value: it fails the isfinite test below, and the current
            // value stays.
            const auto stored = OutsideNumbers::doubleAttribute (*child, "value", std::nan (""));

            // Parameters hold floats: the value as the parameter will hold
            // it, so that saving it again writes the same text.
            if (std::isfinite (stored))
                value = (double) (float) parameter->getNormalisableRange().getRange().clipValue ((float) juce::jlimit (-1.0e30, 1.0e30, stored));

            // The first child with the id decides even when its value was not finite; a later
            // duplicate is not looked at.
            break;
        }

        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", value, nullptr);
        tree.appendChild (param, nullptr);
    }

    return tree;
}
} // namespace

// The empty params element matches no row, so each parameter keeps its current value and the state
// tree gains a full set of children in table order.
void VeroRid::putParameterTreeInTableOrder()
{
    valueTreeState.replaceState (completeParameterTree (juce::XmlElement ("params"), valueTreeState));
}

void VeroRid::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute ("libraryName", libraryName);
    xml.setAttribute ("midiFilePath", midiFilePath);

    // The parent element takes ownership of the released child and deletes it with itself.
    if (auto params = copyParameterState (valueTreeState).createXml())
        xml.addChildElement (params.release());

    xml.addChildElement (velocityCurve.createXml ("velCurve").release());

    auto* phrasewell = xml.createNewChildElement ("Phrasewell");
    // Read once, so that the keyCount attribute and the number of track attributes agree even if
    // the atomic changes meanwhile. A count of -1 or 0 writes no track attributes.
    const auto keyCount = phrasewellKeyCount.load();
    phrasewell->setAttribute ("mode", phrasewellMode.load());
    phrasewell->setAttribute ("enabled", phrasewellEnabled.load() ? "1" : "0");
    phrasewell->setAttribute ("keyCount", keyCount);

    for (int i = 0; i < keyCount; ++i)
        phrasewell->setAttribute ("track" + juce::String (i), phrasewellTracks[(size_t) i].load());

    writeBinaryXml (xml, destination);
}

void VeroRid::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size becomes 0 here; cast directly to size_t it would turn into a huge length.
    auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    // Data that does not parse leaves the settings, stateLoaded and the listeners untouched.
    if (xml == nullptr)
        return;

    // Holds the flag true until this method returns, then puts its former value back.
    const juce::ScopedValueSetter<bool> restoring (restoringState, true);

    libraryName = xml->getStringAttribute ("libraryName");
    midiFilePath = xml->getStringAttribute ("midiFilePath").replaceCharacter ('\\', '/');

    // This comes before the parameters because restoreOlderState reads loadedFile and numBars to
    // turn stored indexes into fractions.
    if (midiFilePath.isNotEmpty())
        loadFromLibraryPath();

    // Looked up outside the layout branch below, so a curve is restored with either layout;
    // without one the present curve and table stay.
    if (auto* curve = xml->getChildByName ("velCurve"))
    {
        velocityCurve.restoreFromXml (*curve);
        renderVelocityTable();
    }

    // The presence of a params child tells the current layout from the older one.
    if (auto* params = xml->getChildByName ("params"))
    {
        valueTreeState.replaceState (completeParameterTree (*params, valueTreeState));
        updatePhrasewellKeyCount();
        // Stays off when the state has no Phrasewell element.
        phrasewellEnabled = false;

        if (auto* phrasewell = xml->getChildByName ("Phrasewell"))
        {
            // The table has 128 entries; a larger count is held there.
            const auto keyCount = juce::jlimit (-1, (int) phrasewellTracks.size(), OutsideNumbers::intAttribute (*phrasewell, "keyCount", 0));
            phrasewellMode = OutsideNumbers::intAttribute (*phrasewell, "mode", 0);
            // An empty table cannot be enabled: a stored count of 0 or -1 turns it off whatever
            // the attribute says.
            phrasewellEnabled = phrasewell->getBoolAttribute ("enabled", false) && keyCount > 0;
            phrasewellKeyCount = keyCount;

            // Entries from keyCount upwards keep their earlier values; a missing track attribute
            // within the count gives 0.
            for (int i = 0; i < keyCount; ++i)
                phrasewellTracks[(size_t) i] = OutsideNumbers::intAttribute (*phrasewell, "track" + juce::String (i), 0);
        }
    }
    else
    {
        restoreOlderState (*xml);
    }

    stateLoaded = true;
    sendChangeMessage();
}

// Rewrites the old attributes as PARAM children under today's ids and passes them through
// completeParameterTree, so old values get the same finite check and range clipping as current
// ones.
void VeroRid::restoreOlderState (const juce::XmlElement& xml)
{
    selectTrack (OutsideNumbers::intAttribute (xml, "selectedTrackIndex", 0));

    const auto tracksInFile = loadedFile != nullptr ? loadedFile->tracks.size() : 0;
    const auto bars = numBars.load();
    const auto selectedTrack = OutsideNumbers::intAttribute (xml, "selectedTrackIndex", 0);
    const auto firstBar = OutsideNumbers::intAttribute (xml, "firstBarIndex", 0);
    const auto loopBars = OutsideNumbers::intAttribute (xml, "loopBarCount", 0);
    const auto looping = xml.getBoolAttribute ("looping", false);
    const auto midiMode = xml.getBoolAttribute ("midiMode", false);

    int numerator = 1, denominator = 1;
    double multiplier = 100.0;

    // The older speed index maps to a ratio: 0 gives 1/1, 1 gives 1/2 and 2 gives 2/1, with the
    // multiplier left at 100.
    if (xml.hasAttribute ("speedIndex"))
    {
        const auto speedIndex = OutsideNumbers::intAttribute (xml, "speedIndex", 0);
        numerator = speedIndex == 2 ? 2 : 1;
        denominator = speedIndex == 1 ? 2 : 1;
    }
    else
    {
        numerator = OutsideNumbers::intAttribute (xml, "speedNumerator", 1);
        denominator = OutsideNumbers::intAttribute (xml, "speedDenominator", 1);
        // The attribute is a factor and the parameter is that factor times 100, so 1.5 becomes
        // 150.
        multiplier = OutsideNumbers::doubleAttribute (xml, "speedMultiplier", 1.0) * 100.0;
    }

    juce::XmlElement params ("params");

    auto add = [&params] (const char* id, double value)
    {
        auto* param = params.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    };

    // Stored as a fraction of the last index: track 2 of 5 gives 2 / 4 = 0.5. With one track or no
    // file the divisor would be 0 or less, so 0 is used.
    add ("trackNumber", tracksInFile > 1 ? (double) selectedTrack / (tracksInFile - 1) : 0.0);
    add ("keyNote", OutsideNumbers::intAttribute (xml, "homeNote", 60));
    add ("fromBar", bars > 1 ? (double) firstBar / (bars - 1) : 0.0);
    // The count less one over the bars less one: 4 bars of 9 give 3 / 8 = 0.375. A missing count
    // gives -1 / 8, which completeParameterTree clips to the parameter's range.
    add ("barCount", bars >= 2 ? (double) (loopBars - 1) / (bars - 1) : 0.0);
    // midiMode matters only while looping: 0 is no loop, 1 a loop with midiMode and 2 a loop
    // without it.
    add ("loopMode", ! looping ? 0 : (midiMode ? 1 : 2));
    add ("ratioNumerator", numerator);
    add ("ratioDenominator", denominator);
    add ("speedMultiplier", multiplier);
    add ("passNotes", xml.getBoolAttribute ("passNotes", false) ? 1 : 0);
    add ("cc127", xml.getBoolAttribute ("cc127", false) ? 1 : 0);
    add ("passPB", xml.getBoolAttribute ("passPB", false) ? 1 : 0);
    add ("passCC", xml.getBoolAttribute ("passMW", false) ? 1 : 0);
    add ("keyTranspose", xml.getBoolAttribute ("keyTranspose", false) ? 1 : 0);
    add ("transposeOffset", OutsideNumbers::intAttribute (xml, "transposeOffset", 0));
    add ("minOutputNote", OutsideNumbers::intAttribute (xml, "minOutNote", 0));
    add ("maxOutputNote", OutsideNumbers::intAttribute (xml, "maxOutNote", 127));
    // These three are not read from the old attributes. They are set explicitly because an id left
    // out would keep the parameter's current value from before the restore.
    add ("excludeRange", 0);
    add ("velocityScale", 100);
    add ("velocityOffset", 0);

    valueTreeState.replaceState (completeParameterTree (params, valueTreeState));
}
