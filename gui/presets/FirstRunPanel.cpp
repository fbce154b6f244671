/*
 * Leads the user through the first-run questions inside an editor without blocking it. A click
 * arrives in buttonPressed, which acts on the current step and moves to the next one. The choosers
 * finish in a callback, and until then the step is choosing, in which clicks do nothing. What has
 * been settled, and which panel holds the questions, is kept in the session of the settings
 * object, so it outlives the panel. A panel claims that session when it is made and gives it up in
 * finish or its destructor.
 */
#include "FirstRunPanel.h"

#include "DroppedFilesHandler.h"

using FirstRunSetup::sessionOf;

std::unique_ptr<FirstRunPanel> FirstRunPanel::createIfDue (UserSettings& settings, DroppedFilesHandler& installer)
{
    auto& session = sessionOf (settings);

    if (session.holder != nullptr)
        return nullptr;

    // This also holds when a settings file exists but stores no data folder. A data folder
    // question settled earlier in the session is not put again, even if its folder could not be
    // created.
    const auto askDataFolder = ! session.dataFolderSettled && FirstRunSetup::isDataFolderUnchosen (settings);

    if (! askDataFolder && (session.factoryContentSettled || ! FirstRunSetup::isFactoryContentOfferDue (settings)))
        return nullptr;

    return std::unique_ptr<FirstRunPanel> (new FirstRunPanel (settings, installer, askDataFolder));
}

FirstRunPanel::FirstRunPanel (UserSettings& settingsToUse, DroppedFilesHandler& installerToUse, bool askDataFolder)
    : settings (settingsToUse)
    , installer (installerToUse)
    , defaultFolder (settingsToUse.getDefaultDataDirectory())
{
    // Claimed before the first question appears, so that createIfDue returns null for other
    // editors from here on.
    sessionOf (settings).holder = this;
    onButton = [this] (int position)
    { buttonPressed (position); };

    if (askDataFolder)
        showQuestion (Step::dataFolder, FirstRunSetup::dataFolderQuestion (defaultFolder), true);
    else
        offerFactoryContentOrFinish();
}

FirstRunPanel::~FirstRunPanel()
{
    // finish may have released the session long before, and another panel may have claimed it
    // since; that claim must stay.
    if (auto& session = sessionOf (settings); session.holder == this)
        session.holder = nullptr;
}

void FirstRunPanel::showQuestion (Step newStep, const FirstRunSetup::Question& question, bool withLater)
{
    step = newStep;
    // "Later" is added at the end, so the question's own buttons keep their positions. The
    // download notice, for example, has "OK" at 1 and "Later" at 2.
    auto buttonTexts = question.buttons;

    if (withLater)
        buttonTexts.add (laterText);

    setMessage (question.title, question.message, buttonTexts, question.kind == UiServices::AlertKind::warning);
}

void FirstRunPanel::buttonPressed (int position)
{
    using namespace FirstRunSetup;
    auto& ui = installer.getInstallUi();

    switch (step)
    {
        case Step::dataFolder:
            if (position == chooseOtherFolder)
            {
                step = Step::choosing;
                setButtonsEnabled (false);
                // The editor may be closed while the chooser is open, so the callback holds a
                // pointer that turns null with the panel.
                ui.chooseFolderAsync (dataFolderChooserTitle, defaultFolder, [panel = juce::Component::SafePointer<FirstRunPanel> (this)] (const juce::File& chosen)
                                      {
                                          // A cancelled chooser keeps the default.
                                          if (panel != nullptr)
                                              panel->useDataFolder (chosen != juce::File() ? chosen : panel->defaultFolder); });
                return;
            }

            // "Use default location", and "Later", which closes the question
            // as closing its window does: the default is kept, and the panel
            // asks nothing more.
            if (position != useDefaultFolder)
                sessionOf (settings).factoryContentSettled = true;

            useDataFolder (defaultFolder);
            return;

        case Step::dataFolderFailed:
            finish();
            return;

        case Step::factoryContent:
            // Settled whatever the answer, and before a chooser opens: an editor closed in the
            // middle does not make the next one ask again. "Later" lasts for this session, while
            // declining is also stored in the settings.
            sessionOf (settings).factoryContentSettled = true;
            rememberFactoryContentAnswer (settings, position);

            if (position == haveFactoryContent)
            {
                chooseFactoryContent();
            }
            else if (position == downloadFactoryContent)
            {
                startFactoryContentDownload (ui);
                showQuestion (Step::downloadStarted, downloadStartedNotice(), true);
            }
            else
            {
                finish();
            }
            return;

        case Step::downloadStarted:
            if (position == 1)
                chooseFactoryContent();
            else
                finish();
            return;

        case Step::choosing:
        case Step::finished:
            return;
    }
}

void FirstRunPanel::useDataFolder (const juce::File& folder)
{
    auto& session = sessionOf (settings);
    session.dataFolderSettled = true;

    if (const auto result = FirstRunSetup::createDataFolder (settings, folder); result.failed())
    {
        // As in the modal form, no factory-content offer follows.
        session.factoryContentSettled = true;
        step = Step::dataFolderFailed;
        setMessage (FirstRunSetup::dataFolderFailedTitle, result.getErrorMessage(), {"OK"}, true);
        return;
    }

    // The folder exists and its path is stored by now. The callback must not delete the panel,
    // which goes on to the next question.
    if (onDataFolderReady != nullptr)
        onDataFolderReady();

    offerFactoryContentOrFinish();
}

void FirstRunPanel::offerFactoryContentOrFinish()
{
    // The question brings its own "Later".
    if (! sessionOf (settings).factoryContentSettled && FirstRunSetup::isFactoryContentOfferDue (settings))
        showQuestion (Step::factoryContent, FirstRunSetup::factoryContentQuestion(), false);
    else
        finish();
}

void FirstRunPanel::chooseFactoryContent()
{
    using namespace FirstRunSetup;

    step = Step::choosing;
    setButtonsEnabled (false);
    installer.getInstallUi().chooseFileToOpenAsync (factoryContentChooserTitle(), factoryContentChooserFolder(), factoryContentPatterns, [panel = juce::Component::SafePointer<FirstRunPanel> (this)] (const juce::File& file)
                                                    {
                                                 if (panel == nullptr)
                                                     return;

                                                 // finish may lead the owner to delete the panel, so
                                                 // the installer is fetched first and the panel is
                                                 // not used afterwards. A cancelled chooser also
                                                 // finishes the panel, without installing anything.
                                                 auto& handler = panel->installer;
                                                 panel->finish();

                                                 // The installation is the same as a dropped package's, which
                                                 // the user started now by choosing the file.
                                                 if (file != juce::File())
                                                     handler.installContentPackage (file.getFullPathName()); });
}

void FirstRunPanel::finish()
{
    step = Step::finished;
    setVisible (false);

    if (auto& session = sessionOf (settings); session.holder == this)
        session.holder = nullptr;

    // Last, because the owner may delete the panel in this callback. The session is already free
    // by then, so a new panel could be made from it.
    if (onFinished != nullptr)
        onFinished();
}
