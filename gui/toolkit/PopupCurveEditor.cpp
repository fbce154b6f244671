/*
 * Runs the curve popup: it edits the caller's curve in place and renders it into the caller's
 * table. Edits in the curve editor, a reset and a loaded preset all pass through refillTable,
 * which also repaints the target. The owner's onChange is told about loaded presets alone. Preset
 * menus are built by a recursive walk that numbers items and collects files in step, so a chosen
 * id leads straight back to its file.
 */
#include "gui/toolkit/PopupCurveEditor.h"

#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/PopupEditors.h"
#include "platform/UiServices.h"

PopupCurveEditor* PopupCurveEditor::show (PiecewiseCurve* curve,
                                          const juce::String& title,
                                          const juce::String& presetFolder,
                                          FunctionTable* table,
                                          juce::Component* target,
                                          int xDivisions,
                                          int yDivisions,
                                          std::function<void()> onClose,
                                          std::function<void()> onChange)
{
    // The raw pointer taken below stays good after the move, because the box then owns the popup.
    // The box pointer can be stored only once the launch has returned it.
    auto popup = std::make_unique<PopupCurveEditor> (curve, title, presetFolder, table, target, xDivisions, yDivisions);
    popup->setBounds (0, 0, width, height);
    const auto area = target != nullptr ? target->getScreenBounds() : juce::Rectangle<int>();
    auto* shown = popup.get();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (popup), area, nullptr);
    box.setLookAndFeel (shown->theme->lookAndFeel.get());
    shown->callOutBox = &box;

    // The constructor hands over the curve before it connects this callback, so the table is first
    // filled here.
    if (shown->curveEditor.onChange)
        shown->curveEditor.onChange();

    shown->onClose = std::move (onClose);
    shown->onChange = std::move (onChange);
    return shown;
}

PopupCurveEditor::PopupCurveEditor (PiecewiseCurve* c,
                                    const juce::String& title,
                                    const juce::String& folder,
                                    FunctionTable* t,
                                    juce::Component* targetComponent,
                                    int xDivisions,
                                    int yDivisions)
    : curveEditor (folder, xDivisions, yDivisions)
    , presetFolder (folder)
    , curve (c)
    , table (t)
    , target (targetComponent)
{
    // callOutBox is still null here. The close button keeps a reference to the member and reads it
    // when clicked, after show has set it.
    addPopupHead (*this, closeButton, theme->textColour, titleLabel, title, callOutBox);

    resetButton.setTooltip ("Reset to simple ramp");
    resetButton.onClick = [this]
    {
        if (curve == nullptr)
            return;

        // The shape changes behind the curve editor's back, so the table is refilled and the
        // editor given the curve again. The owner's onChange is not called for a reset.
        curve->setDefaultShape();
        refillTable();
        curveEditor.setCurve (curve);
    };

    presetsButton.setTooltip ("Curve preset menu");
    presetsButton.setTriggeredOnMouseDown (true);
    presetsButton.onClick = [this]
    {
        if (loadCurvePreset())
            presetLoaded();
    };

    loadButton.setTooltip ("Load a curve preset");
    loadButton.onClick = [this]
    {
        if (loadCurvePresetDialog())
            presetLoaded();
    };

    saveButton.setTooltip ("Save new curve preset");
    saveButton.onClick = [this]
    { saveCurvePreset(); };

    for (auto* button : {&resetButton, &presetsButton, &loadButton, &saveButton})
        addAndMakeVisible (button);

    curveEditor.setCurve (curve);
    curveEditor.onChange = [this]
    { refillTable(); };
    addAndMakeVisible (curveEditor);
}

void PopupCurveEditor::closeForOwner (PopupCurveEditor* popup)
{
    if (popup == nullptr)
        return;

    popup->curveEditor.setCurve (nullptr);

    if (auto* box = popup->callOutBox)
    {
        box->setVisible (false);
        box->dismiss();
    }
}

PopupCurveEditor::~PopupCurveEditor()
{
    // The members are still whole while this runs, but the popup is already on its way out: an
    // owner that kept the pointer from show must drop it here.
    if (onClose)
        onClose();
}

void PopupCurveEditor::refillTable()
{
    if (curve != nullptr && table != nullptr)
        curve->fillTable (*table, 1.0f, 0.0f);

    // The target is held by a safe pointer, so a control deleted while the popup is open is
    // skipped. It is repainted even when there is no table to fill.
    if (auto* t = target.getComponent())
        t->repaint();
}

void PopupCurveEditor::presetLoaded()
{
    // The table is filled before the owner hears of the preset, so its callback already finds the
    // new values there.
    refillTable();
    curveEditor.setCurve (curve);

    if (onChange)
        onChange();
}

EditorResources* PopupCurveEditor::getCarriedResources() const noexcept
{
    return target != nullptr ? EditorResources::find (*target) : nullptr;
}

bool PopupCurveEditor::saveCurvePreset()
{
    return curve != nullptr && CurvePresets::saveDialog (*curve, presetFolder, *this);
}

bool PopupCurveEditor::loadCurvePresetDialog()
{
    return curve != nullptr && CurvePresets::loadDialog (*curve, presetFolder, *this);
}

bool PopupCurveEditor::loadCurvePreset()
{
    const auto folder = CurvePresets::getFolder (*this, presetFolder);

    if (curve == nullptr || ! folder.isDirectory())
        return false;

    juce::PopupMenu menu;
    juce::Array<juce::File> files;
    listCurvePresets (menu, 1, folder, files);
    const auto chosen = EditorResources::uiOf (*this).showMenu (menu);

    // Ids start at 1 and files at 0, so choosing id 3 loads files[2]. An id outside the list, such
    // as 0, loads nothing.
    if (chosen < 1 || chosen > files.size())
        return false;

    return CurvePresets::loadFile (*curve, files.getReference (chosen - 1), *this);
}

namespace
{
// A folder linked into itself would otherwise be listed without end.
constexpr int maxPresetFolderDepth = 16;

// Adds one folder level and returns how many files it and its sub-folders gave. Ids and files
// advance together: with firstId 1, a.curve, a folder b holding two presets, and c.curve get the
// ids 1, 2 to 3, and 4. The file for an id is therefore at id - firstId, provided files was empty
// at the start.
int listPresetsBelow (juce::PopupMenu& menu, int firstId, const juce::File& folder, juce::Array<juce::File>& files, int depth)
{
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });

    auto added = 0;

    for (const auto& child : children)
    {
        if (child.isDirectory())
        {
            if (depth >= maxPresetFolderDepth)
                continue;

            juce::PopupMenu subMenu;
            // The sub-folder's ids go on from those already given out at this level. A folder
            // without presets returns 0, takes no id and gets no sub-menu.
            const auto count = listPresetsBelow (subMenu, firstId + added, child, files, depth + 1);

            if (count > 0)
            {
                menu.addSubMenu (child.getFileName(), subMenu);
                added += count;
            }
        }
        else if (child.getFileExtension() == ".curve")
        {
            // The extension is compared with its case, so a file ending in ".CURVE" is not listed.
            files.add (child);
            menu.addItem (firstId + added, child.getFileNameWithoutExtension());
            ++added;
        }
    }

    return added;
}
} // namespace

int PopupCurveEditor::listCurvePresets (juce::PopupMenu& menu, int firstId, const juce::File& folder, juce::Array<juce::File>& files)
{
    return listPresetsBelow (menu, firstId, folder, files, 0);
}

void PopupCurveEditor::resized()
{
    // Every height and width is cut to the room left, so a tiny popup gives empty areas and no
    // negative sizes. At 400 x 400 the inner area is 380 x 380, the button row starts at y = 50,
    // and the curve editor gets y = 94 and a height of 296.
    const auto w = getWidth(), h = getHeight();
    const auto innerWidth = juce::jmax (w - 20, 0), innerHeight = juce::jmax (h - 20, 0);

    closeButton.setBounds (w - juce::jmin (w, 20), 0, juce::jmin (w, 20), juce::jmin (h, 20));

    const auto titleHeight = juce::jmin (innerHeight, 20);
    titleLabel.setBounds (10, 10, innerWidth, titleHeight);

    const auto gap1 = juce::jmin (innerHeight - titleHeight, 20);
    const auto rowY = 10 + titleHeight + gap1;
    const auto buttonHeight = juce::jmin (innerHeight - titleHeight - gap1, 24);

    // Buttons from the right, 10 pixels apart; "Reset" takes what is left.
    const auto slot = juce::jmax ((innerWidth - 30) / 4, 0);
    // edge is the free width left of the buttons placed so far, without the 10 pixel margin. With
    // an inner width of 380 each slot is 87: "Save" lands at x = 303, "Load" at 206 and "Presets"
    // at 109, which leaves 89 for "Reset", the two pixels lost in the division included.
    auto edge = innerWidth;

    for (auto* button : {&saveButton, &loadButton, &presetsButton})
    {
        const auto buttonWidth = juce::jmin (slot, edge);
        edge -= buttonWidth;
        button->setBounds (edge + 10, rowY, buttonWidth, buttonHeight);
        edge -= juce::jmin (edge, 10);
    }

    resetButton.setBounds (10, rowY, edge, buttonHeight);

    const auto gap2 = juce::jmin (innerHeight - titleHeight - gap1 - buttonHeight, 20);
    curveEditor.setBounds (10, rowY + buttonHeight + gap2, innerWidth, innerHeight - titleHeight - gap1 - buttonHeight - gap2);
}
