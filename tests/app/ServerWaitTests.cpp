// The standalone program's window while a sound server does not answer: it
// paints and takes clicks throughout; and what the user is told names the
// server.
#include "HostWindowTestSupport.h"
#include "ProgramWindows.h"
#include "SoundServers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// A window whose colour changes each 40 ms from a timer, and that counts
// the clicks it takes, each with its time.
class Blinker final : public juce::Component, private juce::Timer
{
public:
    Blinker()
    {
        setOpaque (true);
        startTimer (40);
    }

    void paint (juce::Graphics& g) override { g.fillAll (lit ? juce::Colours::white : juce::Colours::black); }
    void mouseDown (const juce::MouseEvent&) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        clicks.push_back (Clock::now());
    }

    std::vector<Clock::time_point> getClicks() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return clicks;
    }

private:
    void timerCallback() override
    {
        lit = ! lit;
        repaint();
    }

    bool lit = false;
    mutable std::mutex mutex;
    std::vector<Clock::time_point> clicks;
};

// From a connection of its own: reads a pixel of the window each 10 ms and
// keeps the times it changed, and clicks it (the pointer moved there) each
// 250 ms, keeping the times.
class WindowWatch
{
public:
    WindowWatch (unsigned long windowToWatch, juce::Point<int> screenPoint)
        : window (windowToWatch)
        , point (screenPoint)
    {
        display = XOpenDisplay (nullptr);

        if (display != nullptr)
            thread = std::thread ([this]
                                  { run(); });
    }

    ~WindowWatch() { stop(); }

    bool isOpen() const { return display != nullptr; }

    void stop()
    {
        quit = true;

        if (thread.joinable())
            thread.join();

        if (display != nullptr)
            XCloseDisplay (std::exchange (display, nullptr));
    }

    // The longest the pixel stayed as it was between from and to (ms).
    double longestStill (Clock::time_point from, Clock::time_point to) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto last = from;
        double longest = 0;

        for (const auto& change : changes)
        {
            if (change < from || change > to)
                continue;

            longest = std::max (longest, std::chrono::duration<double, std::milli> (change - last).count());
            last = change;
        }

        return std::max (longest, std::chrono::duration<double, std::milli> (to - last).count());
    }

    std::vector<Clock::time_point> getClicks() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return clicks;
    }

private:
    void run()
    {
        auto lastPixel = ~0ul;
        auto nextClick = Clock::now();

        while (! quit)
        {
            if (auto* image = XGetImage (display, window, 4, 4, 1, 1, AllPlanes, ZPixmap))
            {
                const auto pixel = XGetPixel (image, 0, 0);
                XDestroyImage (image);

                if (pixel != lastPixel)
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    changes.push_back (Clock::now());
                    lastPixel = pixel;
                }
            }

            if (Clock::now() >= nextClick)
            {
                XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
                XTestFakeButtonEvent (display, 1, True, CurrentTime);
                XTestFakeButtonEvent (display, 1, False, CurrentTime);
                XSync (display, False);
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    clicks.push_back (Clock::now());
                }
                nextClick += std::chrono::milliseconds (250);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    Display* display = nullptr;
    const unsigned long window;
    const juce::Point<int> point;
    std::atomic<bool> quit{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<Clock::time_point> changes, clicks;
};

double millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

} // namespace

// The stored device is ALSA's "default", through a sound server that never
// answers. While the device manager starts on it (as the program's window
// starts it) and while the settings dialog goes from type to type, a window
// of the same message thread keeps changing its picture and takes every
// click within a second (a wait on the server holds it 5 s).
TEST_F (AppTest, TheWindowPaintsAndTakesClicksWhileTheSoundServerBehindAlsaDoesNotAnswer)
{
    if (! SilentSoundServer::hasPulsePlugin())
        GTEST_SKIP() << "ALSA's PulseAudio plug-in is not installed (Debian's libasound2-plugins)";

    Blinker blinker;
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    blinker.setBounds (screen.getRight() - 60, screen.getBottom() - 60, 40, 40);
    blinker.addToDesktop (0);
    blinker.setVisible (true);
    ASSERT_NE (blinker.getPeer(), nullptr);
    pumpMessages();

    WindowWatch watch ((unsigned long) (juce::pointer_sized_uint) blinker.getPeer()->getNativeHandle(), blinker.getScreenBounds().getCentre());
    ASSERT_TRUE (watch.isOpen());

    // The program's window, on the machine's own ALSA set-up.
    juce::SharedResourcePointer<UserSettings> settings;
    TestProgramRoot root (ui);
    PlexaProcessor processor (root, PlexaProcessor::Mode::standalone);
    StandaloneDeviceManager deviceManager;
    processor.getMidiDevicePoll().setDeviceManager (&deviceManager);
    auto window = std::make_unique<StandaloneHostApp::StandaloneHostWindow> ("Plexa", processor, juce::StringArray{});
    blinker.toFront (false);

    // From now on ALSA's "default" goes through the server that does not
    // answer.
    SilentSoundServer server;
    ASSERT_TRUE (server.isListening());
    AlsaConfigurationReread reread;
    // Without a device to close, a change of type takes no pause of the
    // framework's own (on a machine with a sound card).
    deviceManager.closeAudioDevice();

    // Painting and clicks before anything waits.
    runMessageLoopUntil ([&]
                         { return blinker.getClicks().size() >= 2; },
                         5000);

    // A start on the stored device, as the window makes it, until the server
    // is told as not answering: the whole of the wait.
    juce::XmlElement stored ("DEVICESETUP");
    stored.setAttribute ("deviceType", "ALSA");
    stored.setAttribute ("audioOutputDeviceName", "Default ALSA Output");
    StandaloneDeviceManager starting;
    juce::StringArray told;
    starting.onServerNotAnswering = [&told] (const juce::String& message)
    { told.add (message); };

    const auto opening = Clock::now();
    starting.initialise (0, 2, &stored, true);
    runMessageLoopUntil ([&]
                         { return ! told.isEmpty(); },
                         20000);
    const auto opened = Clock::now();
    ASSERT_EQ (told.size(), 1);
    EXPECT_TRUE (told[0].contains ("(PulseAudio at \"" + server.getAddress() + "\")")) << told[0];

    // The clicks sent while it started reach the window before the dialog,
    // modal, takes the clicks: one still on its way when the dialog opens
    // would be the dialog's.
    const auto sentWhileStarting = [&]
    {
        const auto sent = watch.getClicks();
        return (size_t) std::count_if (sent.begin(), sent.end(), [&] (Clock::time_point click)
                                       { return click <= opened; });
    }();
    runMessageLoopUntil ([&]
                         { return blinker.getClicks().size() >= sentWhileStarting; },
                         5000);

    auto& page = window->getHolder().getEditor()->getBody().getSettingsPage();
    juce::Component::SafePointer<juce::DialogWindow> dialog (page.showAudioMidiSettings());
    ASSERT_NE (dialog, nullptr);
    auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);
    blinker.toFront (false);
    pumpMessages();

    const auto changing = Clock::now();
    for (const auto* type : {"JACK", "ALSA", "JACK", "ALSA"})
    {
        // The framework pauses for a moment whenever it leaves a device for
        // another type, whatever its server: this measures the servers.
        deviceManager.closeAudioDevice();
        EXPECT_TRUE (chooseDeviceType (*selector, type)) << type;
        pumpMessages();
    }
    const auto changed = Clock::now();

    // The clicks sent so far are handled.
    watch.stop();
    const auto sent = watch.getClicks();
    runMessageLoopUntil ([&]
                         { return blinker.getClicks().size() >= sent.size(); },
                         5000);
    const auto handled = blinker.getClicks();

    EXPECT_LT (watch.longestStill (opening, opened), 1000.0);
    EXPECT_LT (watch.longestStill (changing, changed), 1000.0);

    // Each click sent while the device manager started (the dialog, modal,
    // takes the clicks after) was handled within a second.
    for (const auto& click : sent)
    {
        if (click < opening || click > opened)
            continue;

        const auto answer = std::lower_bound (handled.begin(), handled.end(), click);
        ASSERT_NE (answer, handled.end()) << "a click never handled";
        EXPECT_LT (millisecondsBetween (click, *answer), 1000.0);
    }

    closeSettingsDialogAndWindow (dialog, window, processor);
    settings->getSettingsFile().removeValue ("audioSetup");
}

// What the user is told names the server that ALSA's configuration puts
// behind the device: the plug-in's kind and the server it names (in the
// configuration, else in the plug-in's environment variable), through a
// plug-in in front of it too; a card's device names none.
TEST (AlsaServerNaming, TheNoticeNamesTheServerThatAlsasConfigurationPutsBehindTheDevice)
{
    struct Case
    {
        const char* config;
        const char* deviceName;
        const char* named;
    };

    const Case cases[] = {
        {"pcm.!default { type pulse }", "", "devices go through (PulseAudio at \"unix:/run/test-pulse\") did not"},
        {"pcm.!default { type pulse server \"tcp:sound.test\" }", "Default ALSA Output", "device \"Default ALSA Output\" goes through (PulseAudio at \"tcp:sound.test\") did not"},
        {"pcm.!default { type pipewire }", "", "devices go through (PipeWire at \"test-remote\") did not"},
        {"pcm.mine { type pulse server \"unix:/run/mine\" }\npcm.!default { type plug slave.pcm \"mine\" }", "", "devices go through (PulseAudio at \"unix:/run/mine\") did not"},
        {"pcm.mine { type pulse server \"unix:/run/mine\" }", "mine", "device \"mine\" goes through (PulseAudio at \"unix:/run/mine\") did not"},
        {"pcm.mine { type pulse server \"unix:/run/mine\" hint { show on description \"My Server\" } }", "My Server", "device \"My Server\" goes through (PulseAudio at \"unix:/run/mine\") did not"},
        {"pcm.!default { type hw card 0 }", "", "devices go through did not"},
        {"pcm.!default { type plug slave.pcm \"default\" }", "", "devices go through did not"},
    };

    const ScopedEnvironmentVariable pulse ("PULSE_SERVER", "unix:/run/test-pulse");
    const ScopedEnvironmentVariable pipewire ("PIPEWIRE_REMOTE", "test-remote");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.config);
        TemporaryFolder folder ("alsa-config");
        folder.write ("alsa/asoundrc", juce::String (c.config) + "\n");
        const ScopedEnvironmentVariable config ("XDG_CONFIG_HOME", folder.getFile().getFullPathName());
        AlsaConfigurationReread reread;

        const auto told = StandaloneDeviceManager::describeAlsaNotAnswering (c.deviceName);
        EXPECT_TRUE (told.contains (c.named)) << told;
    }
}
