// Vendrix's editor: two faders (Thresh, Output) with their dB read-outs, the
// Fader Link and ISP Detection buttons, an invisible corner button for the
// large window, a logo that shows the about picture, and the level and
// reduction meters, drawn by the plug-in's own small drawing layer into an
// X11 window inside the host's.
//
// Everything but setParameter runs on the host's GUI thread. setParameter
// may come from any thread (host automation), so it only notes which
// parameter changed; the idle call reads the effect and redraws.
#pragma once

#include "platform/vst2shim/effect/AEffEditor.h"
#include "vendrix/VendrixCanvas.h"
#include "vendrix/VendrixMeter.h"
#include "vendrix/VendrixX11Frame.h"

#include <atomic>
#include <chrono>
#include <memory>

class Vendrix;
struct VendrixSkin;

class VXEditor : public AEffEditor, private VendrixX11Frame::Listener
{
public:
    static constexpr int width = 340;
    static constexpr int height = 215;
    static constexpr int largeScale = 2;

    // The controls' tags are the parameters they drive; the about area has its own.
    enum Tag
    {
        threshTag,
        outputTag,
        faderLinkTag,
        ispTag,
        largeGuiTag,
        aboutTag = 10
    };

    // Areas in the editor's coordinates (340 x 215 whatever the window's size).
    static constexpr VendrixRect threshFaderArea{26, 71, 268, 88};
    static constexpr VendrixRect outputFaderArea{26, 128, 268, 145};
    static constexpr VendrixRect threshReadoutArea{70, 100, 98, 112};
    static constexpr VendrixRect outputReadoutArea{220, 100, 248, 112};
    static constexpr VendrixRect faderLinkArea{123, 99, 153, 113};
    static constexpr VendrixRect ispArea{160, 99, 185, 113};
    static constexpr VendrixRect largeGuiArea{315, 190, 340, 215};
    static constexpr VendrixRect aboutArea{130, 185, 210, 205};
    // A fader's handle is 19 pixels wide and travels 220 pixels from x = 26.
    static constexpr int handleWidth = 19;
    static constexpr int handleTravel = 220;
    static constexpr std::chrono::milliseconds meterPeriod{35};

    explicit VXEditor (Vendrix* effect);
    ~VXEditor() override;

    bool getRect (ERect** rect) override;
    bool open (void* parentWindow) override;
    void close() override;
    void idle() override;

    void setParameter (int index, float value) noexcept;

private:
    void frameMouseDown (int x, int y, bool withControl) override;
    void frameMouseDrag (int x, int y) override;
    void frameMouseUp (int x, int y) override;
    void frameExposed() override;

    void readParameter (int index);
    void applyPendingParameters();
    void showLargeGui (bool large);
    void takeMeterValues();
    void paint();
    void valueChanged (int tag, float value);
    float faderValueAt (int x) const noexcept;
    static int handleLeft (float value) noexcept;
    // The on/off state a button shows, by its tag.
    bool& buttonValue (int tag) noexcept { return buttonValues[tag - faderLinkTag]; }

    Vendrix& vendrix;
    ERect rect{0, 0, (short) height, (short) width};

    std::unique_ptr<VendrixSkin> skin;
    std::unique_ptr<VendrixX11Frame> frame;
    VendrixCanvas canvas;
    VendrixMeter meter;

    float faderValues[2] = {1.0f, 1.0f};
    bool buttonValues[3] = {false, false, false};
    bool aboutShown = false;
    int scale = 1;
    int dragTag = -1;
    int dragOffset = 0;
    bool needsPaint = false;

    std::atomic<unsigned> pendingParameters{0};
    std::chrono::steady_clock::time_point lastMeterTick;
};
