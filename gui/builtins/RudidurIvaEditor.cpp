/*
 * Shows and edits the effect's settings, which live in the effect and not here. Buttons, menus and
 * combo boxes store straight into its atomics, while the knobs go through parameter attachments.
 * In the other direction, refreshAll copies the whole state into the controls, once in the
 * constructor and again when a change notice finds the reload flag set. updateEnablement then
 * greys out what the current modes do not use, so it has to run after every change to a mode or to
 * the controller number. Preset files pass through the effect's own state XML.
 */
#include "gui/builtins/RudidurIvaEditor.h"

#include "GuiBuiltinsImages.h"
#include "core/OutsideXml.h"
#include "core/XmlWriter.h"
#include "gui/builtins/BuiltinEditorMaker.h"
#include "gui/builtins/NoteBoxSettings.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Sliders.h"
#include "platform/UiServices.h"

namespace
{
// Where the engine announces the notes played into it; none outside it.
EventBroadcaster* noteSourceOf (RudidurIva& effect)
{
    return effect.ownerProcessor != nullptr ? effect.ownerProcessor->getNoteBroadcaster() : nullptr;
}

const juce::Colour white (0xffffffff);

// The theme's grey at 65 % brightness.
juce::Colour greyText()
{
    return juce::Colour (0.0f, 0.0f, 0.65f, 1.0f);
}

// Lists a folder's presets into menu: sub-folders as sub-menus, ".xml"
// files (exact case) as items numbered by their place in files.
void listPresets (const juce::File& folder, juce::PopupMenu& menu, juce::Array<juce::File>& files)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();

        if (entry.isDirectory())
        {
            juce::PopupMenu sub;
            // The recursion shares files, so item numbers run on through all the sub-menus and
            // stay unique. If a sub-folder holding two presets is met first, the next preset
            // outside it is item 3.
            listPresets (file, sub, files);
            menu.addSubMenu (file.getFileName(), sub);
        }
        else if (file.getFileName().endsWith (".xml"))
        {
            // Added before its menu item, so the first file has number 1; a menu result of 0 is
            // kept for a dismissed menu.
            files.add (file);
            menu.addItem (files.size(), RudidurIvaEditor::presetNameOf (file));
        }
    }
}
} // namespace

RudidurIvaEditor::RudidurIvaEditor (RudidurIva& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , headerImage (juce::ImageCache::getFromMemory (GuiBuiltinsImages::RudidurIvaHeader_png, GuiBuiltinsImages::RudidurIvaHeader_pngSize))
    , footerImage (juce::ImageCache::getFromMemory (GuiBuiltinsImages::RudidurIvaFooter_png, GuiBuiltinsImages::RudidurIvaFooter_pngSize))
    , backgroundImage (juce::ImageCache::getFromMemory (GuiBuiltinsImages::RudidurIvaBackground_png, GuiBuiltinsImages::RudidurIvaBackground_pngSize))
    , lamp (theme->accentColour)
    , ccMinBox ("Min CC value", &ccMinValue, 0, 127)
    , ccMaxBox ("Max CC value", &ccMaxValue, 0, 127)
    , curveButton (&p.velCurveTable, 4)
    , enterNoteBox ("Note number", NoteBoxSettings::middleCOctave (p), false, &enterNoteValue, noteSourceOf (p))
    , exitNoteBox ("Note number", NoteBoxSettings::middleCOctave (p), false, &exitNoteValue, noteSourceOf (p))
{
    setLookAndFeel (theme->lookAndFeel.get());

    presetLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    rangeLabel.setJustificationType (juce::Justification::centredRight);
    rangeLabel.setColour (juce::Label::textColourId, greyText());
    // A click flips only the effect's flag. The lamp itself changes at the next change notice, in
    // changeListenerCallback, and stays dark while no controller is chosen.
    lamp.onClick = [this] (const juce::MouseEvent&)
    { processor.ccInRange.store (! processor.ccInRange.load()); };
    loadButton.onClick = [this]
    { showPresetMenu(); };
    saveButton.onClick = [this]
    { savePreset(); };

    for (auto* c : std::initializer_list<juce::Component*>{&presetLabel, &rangeLabel, &lamp, &loadButton, &saveButton, &triggeringGroup, &curveGroup, &inputGroup, &enterGroup, &exitGroup})
        addAndMakeVisible (c);

    // Note triggering.
    controllerButton.onClick = [this]
    { chooseController(); };
    for (auto* label : {&ccValueLabel, &ccToLabel})
        label->setJustificationType (juce::Justification::centredRight);

    passToggle.onClick = [this]
    { processor.ccPassThru.store (passToggle.getToggleState()); };

    for (auto* c : std::initializer_list<juce::Component*>{&controllerButton, &ccValueLabel, &ccMinBox, &ccToLabel, &ccMaxBox, &passToggle, &probability, &curveButton})
        addAndMakeVisible (c);

    curveButton.onClick = [this]
    {
        // The safe pointer turns null when the popup is deleted, so a click while one is open does
        // not open a second, and a later click opens a new one.
        if (curveEditor == nullptr)
            curveEditor = PopupCurveEditor::show (&processor.velCurve, "Velocity Curve", "Velocity Curves", &processor.velCurveTable, &curveButton, 0, 0, nullptr, [this]
                                                  { curveButton.plot.repaint(); });
    };

    // Input notes.
    triggerModeBox.addItemList ({"IGNORE input notes entirely", "Pass input notes to output", "Note-ON triggers output note", "Note-OFF triggers output note"}, 1);
    // Combo box ids start at 1 because JUCE uses 0 for "nothing selected". The effect stores the
    // id less one, so the order of these entries is the meaning of the stored number and must not
    // change: "When CC is OUT OF range" is id 3, stored as 2.
    conditionBox.addItemList ({"Always", "When CC is IN range", "When CC is OUT OF range"}, 1);
    velocitySourceBox.addItemList ({"Use Input Note-ON velocity", "Use Input Note-OFF velocity"}, 1);

    triggerModeBox.onChange = [this]
    {
        processor.triggerMode.store (triggerModeBox.getSelectedId() - 1);

        // Only note-off triggering has a choice of velocity; the effect's
        // own setting stays as it is.
        if (processor.triggerMode.load() != 3)
            velocitySourceBox.setSelectedId (1, juce::dontSendNotification);

        updateEnablement();
    };
    conditionBox.onChange = [this]
    {
        processor.ccGatingMode.store (conditionBox.getSelectedId() - 1);
        updateEnablement();
    };
    // Runs for a user's choice only: the places that merely display a velocity source set the box
    // without notification, so they cannot overwrite the effect's flag.
    velocitySourceBox.onChange = [this]
    { processor.velocityFromNoteOn.store (velocitySourceBox.getSelectedId() == 1); };

    // Each "bpm" toggle: its flag, and its knob's note-value display.
    for (const auto& [toggle, flag, knob] : bpmToggles())
    {
        // The pointers are copied into the closure because the loop's bindings, and the array they
        // refer to, are gone by the time of a click. The controls and flags pointed to are members
        // that outlive the loop.
        toggle->onClick = [toggle = toggle, flag = flag, knob = knob]
        {
            flag->store (toggle->getToggleState());
            // The knob's text depends on this flag, so it is set before the text is rebuilt.
            knob->synced = toggle->getToggleState();
            knob->updateText();
            knob->repaint();
        };
    }

    for (auto* c : std::initializer_list<juce::Component*>{&triggerModeBox, &conditionBox, &velocitySourceBox, &startDelay, &gateTime, &startDelayBpm, &gateTimeBpm})
        addAndMakeVisible (c);

    // The notes sent as the controller enters and leaves its window.
    enterActionButton.onClick = [this]
    { chooseAction (processor.enterMode, enterActionButton); };
    exitActionButton.onClick = [this]
    { chooseAction (processor.exitMode, exitActionButton); };
    for (const auto& field : boxFields())
        field.bind();

    // While either box learns, the effect passes notes through unchanged.
    for (auto* box : {&enterNoteBox, &exitNoteBox})
        box->onLearnToggled = [this]
        { processor.setNoteLearning (enterNoteBox.isLearning() || exitNoteBox.isLearning()); };

    for (auto* c : std::initializer_list<juce::Component*>{&enterActionButton, &enterNoteBox, &enterVelocity, &enterGate, &enterGateBpm, &exitActionButton, &exitNoteBox, &exitVelocity, &exitGate, &exitGateBpm})
        addAndMakeVisible (c);

    // The controls show the effect's state before any notice can arrive. This also gives each time
    // knob its synced flag before its parameter is attached. The size comes last, since setting it
    // runs resized.
    refreshAll();
    attachControls();
    processor.addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

RudidurIvaEditor::~RudidurIvaEditor()
{
    // Undoes the constructor: first no more notices, then no more parameter bindings, while the
    // controls both of them touch still exist.
    processor.removeChangeListener (this);
    detachControls();

    // Learning makes the effect pass notes through unchanged, and with the editor gone nothing
    // here would end it.
    if (enterNoteBox.isLearning() || exitNoteBox.isLearning())
        processor.setNoteLearning (false);

    // The component holds a plain pointer to the look-and-feel, so it is cleared before the
    // members are destroyed.
    setLookAndFeel (nullptr);
}

juce::File RudidurIvaEditor::getPresetFolder (const UserSettings& settings)
{
    return juce::File (settings.getDataDirectoryPath()).getChildFile ("Presets").getChildFile ("RudidurIva Presets");
}

juce::String RudidurIvaEditor::presetNameOf (const juce::File& file)
{
    const auto name = file.getFileName();
    // Only the last dot counts: "Soft.v2.xml" gives "Soft.v2". A name without a dot is returned
    // whole.
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

juce::String RudidurIvaEditor::actionName (int mode)
{
    const char* const names[] = {"Do Nothing", "Send Note-ON", "Send Note-OFF", "Trigger Note"};
    return mode >= 0 && mode < 4 ? names[mode] : names[0];
}

void RudidurIvaEditor::paint (juce::Graphics& g)
{
    // The tiled background covers everything first, and the header and footer strips are drawn
    // over it.
    g.setTiledImageFill (backgroundImage, 0, 0, 1.0f);
    g.fillAll();

    auto strip = [&g, this] (const juce::Image& image, bool atTop)
    {
        // An image taller than the editor gets only the editor's height, and is then scaled to fit
        // the strip with its proportions kept.
        const auto height = juce::jmin (image.getHeight(), getHeight());
        const auto area = atTop ? getLocalBounds().removeFromTop (height) : getLocalBounds().removeFromBottom (height);
        g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::RectanglePlacement::centred);
    };

    strip (headerImage, true);
    strip (footerImage, false);
}

void RudidurIvaEditor::resized()
{
    // The layout is in fixed coordinates for the default size of 470 by 648; it does not follow
    // the editor's actual size.
    presetLabel.setBounds (20, 20, 406, 24);
    // Both labels share one area, the range text at its right end. setPresetLabel hides the range
    // text when the preset's name would run into it.
    rangeLabel.setBounds (presetLabel.getBounds());
    lamp.setBounds (428, 22, 20, 20);
    loadButton.setBounds (20, 54, 120, 24);
    saveButton.setBounds (160, 54, 120, 24);

    triggeringGroup.setBounds (10, 98, 310, 140);
    curveGroup.setBounds (330, 98, 130, 140);
    controllerButton.setBounds (30, 128, 180, 24);
    ccValueLabel.setBounds (30, 158, 64, 24);
    ccMinBox.setBounds (94, 158, 36, 24);
    ccToLabel.setBounds (130, 158, 24, 24);
    ccMaxBox.setBounds (154, 158, 36, 24);
    passToggle.setBounds (30, 184, 180, 24);
    probability.setBounds (220, 118, 80, 100);
    curveButton.setBounds (curveGroup.getBounds().reduced (20, 30));

    // A "bpm" toggle sits on its knob: 14 in from its left edge, 17 above
    // its bottom.
    auto placeBpm = [] (juce::ToggleButton& toggle, const juce::Component& knob)
    { toggle.setBounds (knob.getX() + 14, knob.getBottom() - 17 - 18, knob.getWidth() - 14, 18); };

    inputGroup.setBounds (10, 248, 450, 140);
    triggerModeBox.setBounds (30, 278, 230, 24);
    conditionBox.setBounds (30, 307, 230, 24);
    velocitySourceBox.setBounds (30, 336, 230, 22);
    startDelay.setBounds (280, 258, 80, 110);
    gateTime.setBounds (360, 258, 80, 110);
    // The start delay knob spans x 280 to 360 and ends at y 368, so its toggle lands at x 294, y
    // 333, 66 wide and 18 high.
    placeBpm (startDelayBpm, startDelay);
    placeBpm (gateTimeBpm, gateTime);

    enterGroup.setBounds (10, 398, 220, 200);
    exitGroup.setBounds (240, 398, 220, 200);

    const std::tuple<juce::GroupComponent*, juce::TextButton*, NoteBox*, LabeledKnob*, LabeledKnob*, juce::ToggleButton*> edges[] = {
        {&enterGroup, &enterActionButton, &enterNoteBox, &enterVelocity, &enterGate, &enterGateBpm},
        {&exitGroup, &exitActionButton, &exitNoteBox, &exitVelocity, &exitGate, &exitGateBpm},
    };

    for (const auto& [group, action, note, velocity, gate, bpm] : edges)
    {
        // The rectangles below are relative to the group's corner, so one set of numbers serves
        // both groups. The exit note box, for example, lands at 240 + 160 = 400 and 398 + 26 =
        // 424.
        const auto origin = group->getPosition();
        action->setBounds (juce::Rectangle<int> (20, 26, 134, 24) + origin);
        note->setBounds (juce::Rectangle<int> (160, 26, 40, 24) + origin);
        velocity->setBounds (juce::Rectangle<int> (30, 50, 80, 130) + origin);
        gate->setBounds (juce::Rectangle<int> (120, 50, 80, 130) + origin);
        placeBpm (*bpm, *gate);
    }
}

void RudidurIvaEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A negative controller number means none is chosen; the lamp is then dark whatever the range
    // flag says.
    const auto lit = processor.ccNum.load() >= 0 && processor.ccInRange.load();

    // Notices come with every processed block, so repainting is limited to real changes of the
    // lamp.
    if (lit != lamp.isLit())
    {
        lamp.setLit (lit);
        lamp.repaint();
        rangeLabel.setColour (juce::Label::textColourId, lit ? white : greyText());
    }

    // Reads and clears the flag in one atomic step. A reload that sets it again after this point
    // is kept for the next notice rather than lost.
    if (processor.stateReloaded.exchange (false))
        refreshAll();
}

std::array<NumberBoxField, 4> RudidurIvaEditor::boxFields()
{
    // The constructor binds and refreshAll shows whatever is listed here, so a further box needs
    // its own entry and a larger array size. Each entry joins the box, the editor's shown value
    // and the effect's field.
    return {{{ccMinBox, ccMinValue, processor.ccMin},
             {ccMaxBox, ccMaxValue, processor.ccMax},
             {enterNoteBox, enterNoteValue, processor.enterNoteNum},
             {exitNoteBox, exitNoteValue, processor.exitNoteNum}}};
}

std::array<RudidurIvaEditor::BpmToggle, 4> RudidurIvaEditor::bpmToggles()
{
    // Walked both to install the click handlers and to refresh, so a toggle must be paired with
    // its own flag and knob here, or it would switch another knob's display.
    return {{{&startDelayBpm, &processor.startDelayBpmMode, &startDelayKnob},
             {&gateTimeBpm, &processor.gateTimeBpmMode, &gateTimeKnob},
             {&enterGateBpm, &processor.enterGateTimeBpmMode, &enterGateKnob},
             {&exitGateBpm, &processor.exitGateTimeBpmMode, &exitGateKnob}}};
}

void RudidurIvaEditor::refreshAll()
{
    setPresetLabel (processor.presetName);
    showControllerTexts();

    for (const auto& field : boxFields())
        field.show();

    // Shown without notification, so that displaying the state does not write it back to the
    // effect.
    passToggle.setToggleState (processor.ccPassThru.load(), juce::dontSendNotification);
    triggerModeBox.setSelectedId (processor.triggerMode.load() + 1, juce::dontSendNotification);
    conditionBox.setSelectedId (processor.ccGatingMode.load() + 1, juce::dontSendNotification);
    showVelocitySource();

    for (const auto& [toggle, flag, knob] : bpmToggles())
    {
        toggle->setToggleState (flag->load(), juce::dontSendNotification);
        knob->synced = flag->load();
        knob->updateText();
    }

    enterActionButton.setButtonText (actionName (processor.enterMode.load()));
    exitActionButton.setButtonText (actionName (processor.exitMode.load()));
    // Comes after the toggles and menus are set, because it reads the same modes and may switch
    // the pass toggle off again.
    updateEnablement();
    curveButton.plot.repaint();
}

void RudidurIvaEditor::showVelocitySource()
{
    // The effect's choice is shown only in mode 3, note-off triggering. In the other modes the box
    // reads note-on velocity, while the stored flag stays untouched and reappears when mode 3
    // returns.
    const auto fromNoteOn = processor.triggerMode.load() != 3 || processor.velocityFromNoteOn.load();
    velocitySourceBox.setSelectedId (fromNoteOn ? 1 : 2, juce::dontSendNotification);
}

void RudidurIvaEditor::showControllerTexts()
{
    const auto number = juce::String (processor.ccNum.load());
    controllerButton.setButtonText ("MIDI CC#" + number);
    passToggle.setButtonText ("Pass CC#" + number + " to output");
}

void RudidurIvaEditor::setPresetLabel (const juce::String& text)
{
    presetLabel.setText (text, juce::dontSendNotification);
    // Rounded up before the comparison, so a text 299.2 wide counts as 300 and hides the range
    // label. Of the 406 shared pixels, at least 106 are then left for that label whenever it
    // shows.
    const auto width = std::ceil (presetLabel.getFont().getStringWidthFloat (text));
    rangeLabel.setVisible (width < 300.0f);
}

void RudidurIvaEditor::updateEnablement()
{
    // Controller 0 is a valid choice, so the test is for zero or more.
    const auto gated = processor.ccNum.load() >= 0;

    for (auto* c : std::initializer_list<juce::Component*>{&ccMinBox, &ccMaxBox, &passToggle})
        c->setEnabled (gated);

    for (auto* label : {&ccValueLabel, &ccToLabel})
        label->setColour (juce::Label::textColourId, gated ? white : greyText());

    // Sent with notification on purpose: if the toggle was on, its click handler runs and clears
    // the effect's pass-through flag too. With no controller chosen, even a refresh can therefore
    // change the effect.
    if (! gated)
        passToggle.setToggleState (false, juce::sendNotificationSync);

    // Mode 0 ignores input notes, so the condition has nothing to act on. Modes 2 and 3 trigger
    // notes and use the delay and gate; mode 1 only passes notes and leaves both disabled.
    const auto mode = processor.triggerMode.load();
    conditionBox.setEnabled (mode != 0);
    velocitySourceBox.setEnabled (mode == 3);
    startDelay.setEnabled (mode >= 2);
    gateTime.setEnabled (mode >= 2);

    // Here 0 is "Do Nothing" and 3 is "Trigger Note". Mode 1, "Send Note-ON", enables the note and
    // velocity but leaves the gate time and its toggle disabled.
    const auto enter = processor.enterMode.load();
    enterNoteBox.setEnabled (enter != 0);
    enterVelocity.setEnabled (enter != 0);
    enterGate.setEnabled (enter == 3);
    enterGateBpm.setEnabled (enter == 3);

    const auto exit = processor.exitMode.load();
    exitNoteBox.setEnabled (exit != 0);
    exitVelocity.setEnabled (exit != 0);
    exitGate.setEnabled (exit == 3);
    exitGateBpm.setEnabled (exit == 3);
}

void RudidurIvaEditor::chooseController()
{
    juce::PopupMenu menu;

    for (int n = 0; n < 128; ++n)
    {
        const auto text = UnidirectionalSlider::getControllerItemText (n);

        // Shifted by one so that controller 0 differs from a dismissed menu: controller 64 is item
        // 65 and is stored as 64 again below.
        menu.addItem (n + 1, text);
    }

    if (const auto chosen = EditorResources::uiOf (*this).showMenu (menu); chosen > 0)
    {
        processor.ccNum.store (chosen - 1);
        showControllerTexts();
        // A choice made here is never negative, so this enables the range boxes and the pass
        // toggle if no controller was set before.
        updateEnablement();
    }
}

void RudidurIvaEditor::chooseAction (std::atomic<int>& mode, juce::TextButton& button)
{
    juce::PopupMenu menu;

    for (int i = 0; i < 4; ++i)
        menu.addItem (i + 1, actionName (i));

    // A dismissed menu leaves the mode, the button text and the enablement as they were.
    if (const auto chosen = EditorResources::uiOf (*this).showMenu (menu); chosen > 0)
    {
        mode.store (chosen - 1);
        button.setButtonText (actionName (chosen - 1));
        updateEnablement();
    }
}

void RudidurIvaEditor::showPresetMenu()
{
    const auto folder = getPresetFolder (processor.getUserSettings());
    // Lets the listing below run on a folder that exists, even before the first preset is saved.
    folder.createDirectory();

    juce::PopupMenu menu;
    juce::Array<juce::File> files;
    listPresets (folder, menu, files);

    if (files.isEmpty())
        menu.addSectionHeader ("No presets saved yet");

    const auto chosen = EditorResources::uiOf (*this).showMenu (menu);

    // Guards the array index: 0 is a dismissed menu, and valid numbers run from 1 to the number of
    // files listed.
    if (chosen <= 0 || chosen > files.size())
        return;

    const auto file = files[chosen - 1];
    auto xml = OutsideXml::read (file);

    // A file that is no XML, or only part of one, changes nothing.
    if (xml == nullptr)
        return;

    // A preset without a stored name takes its file's name before it is applied. A stored name is
    // kept, though the label below shows the file's name either way.
    if (! xml->hasAttribute ("presetName"))
        xml->setAttribute ("presetName", presetNameOf (file));

    processor.applyStateXml (xml.get());
    setPresetLabel ("Preset: " + presetNameOf (file));
}

void RudidurIvaEditor::savePreset()
{
    const auto folder = getPresetFolder (processor.getUserSettings());
    folder.createDirectory();

    const auto file = EditorResources::uiOf (*this).chooseFileToSave ("Save/replace preset file", folder, "*.xml");

    // An empty file is the dialog's answer for a cancelled save.
    if (file == juce::File())
        return;

    // The new name has to be in the effect before the state XML is created from it. The old one is
    // remembered so that a failed save leaves the effect's name unchanged.
    const auto previousName = processor.presetName;
    processor.presetName = presetNameOf (file);

    // Building and writing fail alike: a null state skips the write through the short circuit, and
    // both cases restore the name and show the warning.
    if (auto xml = processor.createStateXml(); xml == nullptr || ! XmlWriter::writeToFile (*xml, file))
    {
        processor.presetName = previousName;
        EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Save/replace preset file", "Could not write " + file.getFullPathName());
        return;
    }

    setPresetLabel ("Preset: " + processor.presetName);
}

void RudidurIvaEditor::attachControls()
{
    // The ids must match parameters in the effect's value tree. The "bpm" flags and the modes are
    // not listed, since they are stored directly and not as bound sliders.
    const std::pair<const char*, juce::Slider*> bound[] = {
        {"triggerPercent", &probabilityKnob}, {"startDelay", &startDelayKnob}, {"gateTime", &gateTimeKnob}, {"enterVel", &enterVelocityKnob}, {"enterGateTime", &enterGateKnob}, {"exitVel", &exitVelocityKnob}, {"exitGateTime", &exitGateKnob}};

    // An attachment binds its slider only while it lives, so the editor keeps each one until
    // detachControls.
    for (const auto& [id, slider] : bound)
        attachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.valueTreeState, id, *slider));
}

void RudidurIvaEditor::detachControls()
{
    // Destroying the attachments unbinds the knobs, which must still exist at that moment.
    attachments.clear();
}

// The catalogue's maker of this editor (installBuiltinEditors).
template juce::AudioProcessorEditor* makeBuiltinEditor<RudidurIva> (juce::AudioProcessor&);
