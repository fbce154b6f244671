// Saves a picture of Vendrix's editor as a host shows it, with the meters
// showing loud material it has just limited:
//   VendrixScreenshot <file.png>
// Run under an X display (scripts/screenshots.sh uses a virtual one).
#include "JuceHostedVendrix.h"
#include "VendrixX11Probe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
// Pumps the message loop in slices of 10 ms until the time is up, so a window opens, timers fire
// and repaints happen while the caller waits on this same thread.
void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

int saveScreenshot (const juce::File& file)
{
    using namespace JuceHostedVendrix;

    juce::String error;
    auto plugin = load (48000.0, 512, error);

    if (plugin == nullptr)
    {
        std::cerr << "Could not load Vendrix: " << error << "\n";
        return 1;
    }

    // Values are normalised: 0.6 gives Thresh 0.6 * 300 - 300 = -120 tenths, so -12.0 dB, and 0.97
    // gives Output -0.9 dB. The link goes on last and leaves both as set, since it moves Output
    // only when Thresh changes.
    parameter (*plugin, thresh).setValue (0.6f);
    parameter (*plugin, output).setValue (0.97f);
    parameter (*plugin, faderLink).setValue (1.0f);

    VendrixX11Probe::ignoreXErrors();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    runMessagesFor (300);

    // Half a second of loud material; the meters keep what they showed last.
    auto loud = makeLoudMaterial (LoudMaterial::sines, 48000.0, 24000, 7);
    process (*plugin, loud, 512);
    // The editor fetches its meter values in its idle call, so the loop must run again before the
    // pixels show them.
    runMessagesFor (300);

    const auto host = (unsigned long) editor->getWindowHandle();
    auto children = VendrixX11Probe::childWindows (host);
    int width = 0, height = 0;

    // Exactly one child is expected, the plug-in's window. The count is tested first, which keeps
    // children[0] from being read on an empty list.
    if (children.size() != 1 || ! VendrixX11Probe::windowSize (children[0], width, height))
    {
        std::cerr << "The editor's window did not open\n";
        return 1;
    }

    auto pixels = VendrixX11Probe::grab (children[0], host, width, height);

    if (pixels.empty())
    {
        std::cerr << "Could not read the editor's window\n";
        return 1;
    }

    juce::Image image (juce::Image::RGB, width, height, false);

    // The grabbed pixels carry no alpha, so it is set to opaque here: 0x336699 becomes 0xff336699.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000 | pixels[(size_t) (y * width + x)])));

    // A JUCE output stream starts at the end of an existing file, so without this the new picture
    // would land behind the old one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "Could not write " << file.getFullPathName() << "\n";
        return 1;
    }

    // The editor must go before the plug-in it belongs to; the loop then runs once more so that
    // the closing windows' messages are handled.
    editor.reset();
    runMessagesFor (50);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: VendrixScreenshot <file.png>\n";
        return 2;
    }

    // JUCE has to stay initialised for as long as the plug-in, editor and image exist; they are
    // locals of saveScreenshot and are gone when it returns.
    juce::ScopedJuceInitialiser_GUI juce;
    return saveScreenshot (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
}
