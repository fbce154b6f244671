// The build's maker of "Plexa Factory Content.vesk", the factory library:
//
//   PlexaFactoryContent <package to write> <empty working folder>
//
// It renders the instruments (the sampler's sample sets and a SoundFont),
// writes the key zones and the MIDI phrases, builds the patches on a real
// engine whose data folder is the working folder, and packs the library as a standard-library package
// (entries "Plexa Standard Library/..."). The same sources give the same
// bytes: entries in sorted order with one fixed time, nothing taken from the
// clock or the machine.
#include "FactoryInstruments.h"
#include "FactoryPatches.h"
#include "SupportFiles.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "platform/ScriptedUiServices.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

namespace
{
int failWith (const juce::String& message)
{
    std::cerr << "PlexaFactoryContent: " << message << std::endl;
    return 1;
}

// Every file below folder, as package entries below prefix, in one order.
bool writePackage (const juce::File& package, const juce::File& folder, const juce::String& prefix)
{
    auto files = folder.findChildFiles (juce::File::findFiles, true);
    std::sort (files.begin(), files.end(), [&] (const juce::File& a, const juce::File& b)
               { return a.getRelativePathFrom (folder).compare (b.getRelativePathFrom (folder)) < 0; });

    // The library's release date, the same in every build.
    const juce::Time stamp (2026, 0, 1, 0, 0, 0, 0, false);
    juce::ZipFile::Builder builder;

    for (const auto& file : files)
    {
        // WavPack files are compressed already; deflating them again costs
        // time and saves nothing.
        const auto level = file.hasFileExtension (".wv") ? 0 : 9;
        const auto name = prefix + "/" + file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        builder.addEntry (new juce::FileInputStream (file), level, name, stamp);
    }

    const auto temporary = package.getSiblingFile (package.getFileName() + ".partial");
    temporary.deleteFile();

    {
        juce::FileOutputStream out (temporary);
        if (! out.openedOk() || ! builder.writeToStream (out, nullptr))
            return false;
    }

    return temporary.moveFileTo (package);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return failWith ("usage: PlexaFactoryContent <package.vesk> <working folder>");

    const juce::File package (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File work (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    // The engine reads its folders from the environment: the working
    // folder stands for the user's, so nothing of theirs is read or changed.
    work.deleteRecursively();
    for (auto [variable, name] : {std::pair{"PLEXA_SETTINGS_DIR", "settings"}, std::pair{"PLEXA_DATA_DIR", "data"}, std::pair{"PLEXA_PROGRAM_DIR", "program"}})
    {
        const auto folder = work.getChildFile (name);
        if (! folder.createDirectory())
            return failWith ("cannot make " + folder.getFullPathName());
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }

    const auto library = work.getChildFile ("data/Libraries").getChildFile (FactoryPatches::libraryName);
    juce::String error;

    if (! FactoryInstruments::writeAll (library, error) || ! SupportFiles::write (library, error))
        return failWith (error);

    {
        juce::ScopedJuceInitialiser_GUI framework;
        ScriptedUiServices ui;
        UserSettings settings;
        settings.setDataDirectoryPath (work.getChildFile ("data").getFullPathName());

        {
            EngineRoot root (settings, ui);
            PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
            processor.prepareToPlay (44100.0, 512);

            const auto made = FactoryPatches::writeAll (processor, library, error);
            processor.releaseResources();

            if (! made)
                return failWith (error);
        }

        // Anything the engine wanted to tell a user is a fault of the maker.
        if (! ui.shown.empty())
            return failWith ("the engine said \"" + ui.shown.front().title + "\": " + ui.shown.front().text);
    }

    if (! writePackage (package, library, FactoryPatches::libraryName))
        return failWith ("cannot write " + package.getFullPathName());

    work.deleteRecursively();
    return 0;
}
