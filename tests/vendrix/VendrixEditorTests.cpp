// Vendrix's editor as a host shows it: JUCE's VST2 hosting loads the built
// plug-in, puts its editor in a window on the (virtual) display, and the
// tests press, drag and release the mouse in the plug-in's own X11 window,
// then look at the parameters, the window's size and its pixels.
#include "LoadVendrix.h"
#include "VendrixX11Probe.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

namespace
{
using namespace JuceHostedVendrix;

constexpr int width = 340;
constexpr int height = 215;

// Colours of the editor's pictures that the probes look for.
constexpr std::uint32_t handleColour = 0xc4c6ce;
constexpr std::uint32_t levelColour = 0xde8602;
constexpr std::uint32_t linkOnColour = 0xde8602;

struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int index, float) override { ++changes[index]; }
    void parameterGestureChanged (int index, bool starting) override { (starting ? begun : ended)[index] += 1; }
    int changes[5] = {}, begun[5] = {}, ended[5] = {};
};

// A host window with Vendrix's editor in it.
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& p)
        : plugin (p)
        , editor (p.createEditorIfNeeded())
    {
        if (editor == nullptr)
        {
            ADD_FAILURE() << "no editor";
            return;
        }

        VendrixX11Probe::ignoreXErrors();
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_TRUE (waitForPluginWindow());
    }

    ~OpenEditor()
    {
        editor.reset();
        pumpMessages();
    }

    unsigned long hostWindow() const { return (unsigned long) editor->getWindowHandle(); }

    bool waitForPluginWindow()
    {
        return runMessageLoopUntil ([this]
                                    { return pluginWindow() != 0; },
                                    5000);
    }

    unsigned long pluginWindow() const
    {
        auto children = VendrixX11Probe::childWindows (hostWindow());
        return children.size() == 1 ? children[0] : 0;
    }

    bool waitForSize (int w, int h)
    {
        return runMessageLoopUntil (
            [&]
            {
                int actualWidth = 0, actualHeight = 0;
                return VendrixX11Probe::windowSize (pluginWindow(), actualWidth, actualHeight) && actualWidth == w
                       && actualHeight == h && editor->getWidth() == w && editor->getHeight() == h;
            },
            5000);
    }

    // The pixel at (x, y) of the editor's 340 x 215 picture, once it shows
    // what the condition wants (the editor redraws on its idle calls).
    bool waitForPixel (int x, int y, std::function<bool (std::uint32_t)> condition, int scale = 1)
    {
        return runMessageLoopUntil (
            [&]
            {
                auto pixels = VendrixX11Probe::grab (pluginWindow(), hostWindow(), width * scale, height * scale);
                return ! pixels.empty() && condition (pixels[(size_t) (y * scale) * (size_t) (width * scale) + (size_t) (x * scale)]);
            },
            5000);
    }

    void click (int x, int y, bool withControl = false)
    {
        VendrixX11Probe::press (pluginWindow(), x, y, withControl);
        VendrixX11Probe::release (pluginWindow(), x, y);
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

auto is (std::uint32_t colour)
{
    return [colour] (std::uint32_t pixel)
    { return pixel == colour; };
}

auto isNot (std::uint32_t colour)
{
    return [colour] (std::uint32_t pixel)
    { return pixel != colour; };
}

// Each test hosts its own Vendrix.
struct VendrixEditor : testing::Test
{
    void SetUp() override { ASSERT_NE (plugin, nullptr); }

    std::unique_ptr<juce::AudioPluginInstance> plugin = loadVendrix();
};

bool waitForValue (juce::AudioPluginInstance& plugin, int index, float value)
{
    return runMessageLoopUntil ([&]
                                { return std::abs (parameter (plugin, index).getValue() - value) < 1.0e-6f; },
                                5000);
}
} // namespace

TEST_F (VendrixEditor, OpensInTheHostsWindowAtItsSizeAndShowsTheParameters)
{
    ASSERT_TRUE (plugin->hasEditor());
    parameter (*plugin, output).setValue (0.5f);
    parameter (*plugin, faderLink).setValue (1.0f);

    OpenEditor window (*plugin);
    ASSERT_NE (window.pluginWindow(), 0u);
    EXPECT_TRUE (window.waitForSize (width, height));

    // Thresh at 0 dB: the handle at the right end (x 246 to 264); Output at
    // -15 dB: the handle at x 136 to 154; Fader Link lit.
    EXPECT_TRUE (window.waitForPixel (250, 80, is (handleColour)));
    EXPECT_TRUE (window.waitForPixel (140, 137, is (handleColour)));
    EXPECT_TRUE (window.waitForPixel (250, 137, isNot (handleColour)));
    EXPECT_TRUE (window.waitForPixel (125, 101, is (linkOnColour)));
}

TEST_F (VendrixEditor, MouseGesturesDriveTheParametersAsGesturesOfTheHost)
{
    OpenEditor window (*plugin);
    ASSERT_NE (window.pluginWindow(), 0u);

    GestureRecorder recorder;
    for (auto* p : plugin->getParameters())
        p->addListener (&recorder);

    // Taken by its handle (x 246 to 264 at 0 dB) and dragged 110 pixels to
    // the left: half of the 220-pixel travel.
    const auto w = window.pluginWindow();
    VendrixX11Probe::press (w, 255, 79);
    VendrixX11Probe::drag (w, 200, 79);
    VendrixX11Probe::drag (w, 145, 79);
    EXPECT_TRUE (waitForValue (*plugin, thresh, 0.5f));
    VendrixX11Probe::release (w, 145, 79);
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return recorder.ended[thresh] == 1; },
                                      5000));
    EXPECT_EQ (recorder.begun[thresh], 1);
    EXPECT_GE (recorder.changes[thresh], 1);
    EXPECT_EQ (parameter (*plugin, thresh).getCurrentValueAsText(), "-15.0");
    EXPECT_TRUE (window.waitForPixel (140, 80, is (handleColour)));

    // A click on the track away from the handle puts the handle's middle
    // (9 pixels in) under the mouse: at x 73 the handle starts at 64, 38
    // pixels of travel from the left end at 26.
    window.click (73, 136);
    EXPECT_TRUE (waitForValue (*plugin, output, 38.0f / 220.0f));

    // Control-click: back to 0 dB.
    window.click (100, 136, true);
    EXPECT_TRUE (waitForValue (*plugin, output, 1.0f));

    // The buttons switch their parameters on and off.
    window.click (130, 105);
    EXPECT_TRUE (waitForValue (*plugin, faderLink, 1.0f));
    window.click (170, 105);
    EXPECT_TRUE (waitForValue (*plugin, ispDetection, 1.0f));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return plugin->getLatencySamples() == 66; },
                                      5000));
    window.click (130, 105);
    EXPECT_TRUE (waitForValue (*plugin, faderLink, 0.0f));

    // The logo shows the about picture; a click anywhere closes it again
    // and changes nothing.
    window.click (170, 195);
    EXPECT_TRUE (window.waitForPixel (140, 80, isNot (handleColour)));
    window.click (250, 80);
    EXPECT_TRUE (window.waitForPixel (140, 80, is (handleColour)));
    EXPECT_EQ (parameter (*plugin, thresh).getValue(), 0.5f);

    for (auto* p : plugin->getParameters())
        p->removeListener (&recorder);
}

TEST_F (VendrixEditor, FollowsTheHostsChangesAndTheFaderLink)
{
    OpenEditor window (*plugin);
    ASSERT_NE (window.pluginWindow(), 0u);

    // Output to -22.5 dB from the host: its handle moves to x 81.
    parameter (*plugin, output).setValue (0.25f);
    EXPECT_TRUE (window.waitForPixel (85, 137, is (handleColour)));
    EXPECT_TRUE (window.waitForPixel (250, 137, isNot (handleColour)));

    // Linked, a drag of Thresh moves the Output handle along with it.
    parameter (*plugin, faderLink).setValue (1.0f);
    const auto w = window.pluginWindow();
    VendrixX11Probe::press (w, 255, 79);
    VendrixX11Probe::drag (w, 211, 79);
    VendrixX11Probe::release (w, 211, 79);
    EXPECT_TRUE (waitForValue (*plugin, thresh, 0.8f));
    EXPECT_NEAR (parameter (*plugin, output).getValue(), 0.05f, 1.0e-6f);
    EXPECT_TRUE (window.waitForPixel (40, 137, is (handleColour)));
}

TEST_F (VendrixEditor, MetersShowTheAudioAndStandStillWithout)
{
    OpenEditor window (*plugin);
    ASSERT_NE (window.pluginWindow(), 0u);

    // Nothing played: no bar.
    EXPECT_TRUE (window.waitForPixel (100, 32, isNot (levelColour)));

    auto loud = makeLoudMaterial (LoudMaterial::squareWaves, 48000.0, 48000, 3);
    process (*plugin, loud, 512);

    // Full-scale input fills the input bar to x 255; the meters keep what
    // they showed once the audio stops.
    EXPECT_TRUE (window.waitForPixel (250, 32, is (levelColour)));
    EXPECT_TRUE (window.waitForPixel (250, 40, is (levelColour)));
}

TEST_F (VendrixEditor, LargeGuiAsksTheHostForTwiceTheSize)
{
    {
        OpenEditor window (*plugin);
        ASSERT_NE (window.pluginWindow(), 0u);

        // The invisible corner button switches the parameter; the host
        // makes room and the editor draws every pixel twice.
        window.click (330, 205);
        EXPECT_TRUE (waitForValue (*plugin, largeGui, 1.0f));
        EXPECT_TRUE (window.waitForSize (2 * width, 2 * height));
        EXPECT_TRUE (window.waitForPixel (250, 80, is (handleColour), 2));

        // The same corner, now twice as far out.
        window.click (660, 410);
        EXPECT_TRUE (waitForValue (*plugin, largeGui, 0.0f));
        EXPECT_TRUE (window.waitForSize (width, height));

        // From the host.
        parameter (*plugin, largeGui).setValue (1.0f);
        EXPECT_TRUE (window.waitForSize (2 * width, 2 * height));
    }

    // An editor opened with Large GUI on opens large.
    OpenEditor window (*plugin);
    ASSERT_NE (window.pluginWindow(), 0u);
    EXPECT_TRUE (window.waitForSize (2 * width, 2 * height));
}

TEST_F (VendrixEditor, OpeningAndClosingRepeatedlyLeavesNothingBehind)
{
    // Hidden and shown again, the host closes and opens the editor in the
    // same host window: the plug-in's window goes each time.
    {
        OpenEditor window (*plugin);
        ASSERT_NE (window.pluginWindow(), 0u);
        const auto files = VendrixX11Probe::countOpenFiles();

        for (int i = 0; i < 20; ++i)
        {
            window.editor->setVisible (false);
            ASSERT_TRUE (runMessageLoopUntil ([&]
                                              { return VendrixX11Probe::childWindows (window.hostWindow()).empty(); },
                                              5000))
                << i;
            EXPECT_EQ (VendrixX11Probe::countOpenFiles(), files - 1); // its display connection closed

            window.editor->setVisible (true);
            ASSERT_TRUE (window.waitForPluginWindow()) << i;
        }

        EXPECT_EQ (VendrixX11Probe::countOpenFiles(), files);
    }

    // Whole host windows made and deleted.
    const auto files = VendrixX11Probe::countOpenFiles();

    for (int i = 0; i < 10; ++i)
    {
        OpenEditor window (*plugin);
        ASSERT_NE (window.pluginWindow(), 0u) << i;
    }

    EXPECT_EQ (VendrixX11Probe::countOpenFiles(), files);
}
