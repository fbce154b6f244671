// Build-time tool: draws the program's icon (three layers stacked on a dark
// tile, the layers in the standard layer colours) into the freedesktop icon
// theme layout, one PNG per size:
//   PlexaIconMaker <output folder> <icon name> <size>...
// writes <output folder>/hicolor/<size>x<size>/apps/<icon name>.png.
#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
juce::Image drawIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto s = (float) size;

    const auto tile = juce::Rectangle<float> (s, s).reduced (s * 0.04f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff34343f), tile.getTopLeft(), juce::Colour (0xff141414), tile.getBottomRight(), false));
    g.fillRoundedRectangle (tile, s * 0.18f);

    // Back to front: each layer a little lower and further right, with a
    // shadow that sets it off from the one behind.
    const juce::uint32 colours[] = {0xff3d8fd9, 0xff9b59d0, 0xffe8a23a};
    const auto width = s * 0.56f, height = s * 0.16f, corner = s * 0.045f;

    for (int i = 0; i < 3; ++i)
    {
        const auto layer = juce::Rectangle<float> (s * (0.14f + 0.08f * (float) i), s * (0.22f + 0.2f * (float) i), width, height);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRoundedRectangle (layer.translated (s * 0.015f, s * 0.025f), corner);
        g.setColour (juce::Colour (colours[i]));
        g.fillRoundedRectangle (layer, corner);
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.fillRoundedRectangle (layer.withHeight (height * 0.3f).reduced (s * 0.02f, 0.0f).translated (0.0f, s * 0.012f), corner * 0.5f);
    }

    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::cerr << "usage: PlexaIconMaker <output folder> <icon name> <size>...\n";
        return 2;
    }

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String name (argv[2]);

    for (int i = 3; i < argc; ++i)
    {
        const auto size = juce::String (argv[i]).getIntValue();

        if (size < 16 || size > 1024)
        {
            std::cerr << "PlexaIconMaker: no icon of size " << argv[i] << "\n";
            return 2;
        }

        const auto dimensions = juce::String (size) + "x" + juce::String (size);
        const auto file = output.getChildFile ("hicolor/" + dimensions + "/apps/" + name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (drawIcon (size), stream))
        {
            std::cerr << "PlexaIconMaker: could not write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
