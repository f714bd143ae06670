/*
 * Pins the look of the editor to exact values: the colour table, the fonts built on the embedded
 * typeface and the default colours of the knob and canvas widgets. Colours and fonts are compared
 * as numbers first and then drawn into off-screen images, which shows that blending and glyph
 * outlines work in practice. The widget tests use a fixture that supplies the parameter state the
 * widgets need.
 */
#include "WidgetTestSupport.h"

#include "editor/Korvalis_Canvas.h"
#include "editor/Korvalis_Knob.h"
#include "editor/Theme.h"
#include "parameters/Identifiers.h"

namespace rivulen::test
{
namespace
{
    using namespace korvalis;

    TEST (Theme, ColoursAreExactArgb)
    {
        // The dark versions of the five accent colours repeat the same red, green and blue with
        // alpha 0x20, about 12.5 per cent, so they tint what lies below. The plain entry dark is
        // an opaque grey.
        const struct
        {
            const char* name;
            juce::Colour colour;
            juce::uint32 argb;
        } cases[] = {
            {"background", Colours::background, 0xFF2A2A2A},
            {"white", Colours::white, 0xFFDCDCDC},
            {"grey", Colours::grey, 0xFF808080},
            {"dark", Colours::dark, 0xFF404040},
            {"black", Colours::black, 0xFF000000},
            {"red", Colours::red, 0xFFE65758},
            {"darkRed", Colours::darkRed, 0x20E65758},
            {"orange", Colours::orange, 0xFFF4824B},
            {"darkOrange", Colours::darkOrange, 0x20F4824B},
            {"yellow", Colours::yellow, 0xFFD9E360},
            {"darkYellow", Colours::darkYellow, 0x20D9E360},
            {"green", Colours::green, 0xFF7FEE48},
            {"darkGreen", Colours::darkGreen, 0x207FEE48},
            {"blue", Colours::blue, 0xFF52B4EB},
            {"darkBlue", Colours::darkBlue, 0x2052B4EB},
        };

        for (const auto& c : cases)
            EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
    }

    // With alpha 32 of 255, the blue channel goes from 42 to about 42 + 193 * 0.125 = 66, a rise
    // of 24 that stays under the limit of 30. Red reaches about 47, so the result is still visibly
    // blue.
    TEST (Theme, DarkBlueIsAFaintTintOverTheBackground)
    {
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        g.fillAll (Colours::background);
        g.fillAll (Colours::darkBlue);

        const auto pixel = image.getPixelAt (1, 1);
        EXPECT_TRUE (isNear (pixel, Colours::background.overlaidWith (Colours::darkBlue), 1))
            << pixel.toDisplayString (true);
        EXPECT_LT (pixel.getBlue() - Colours::background.getBlue(), 30);
        EXPECT_GT (pixel.getBlue(), pixel.getRed());
    }

    TEST (Theme, FontsAreTheEmbeddedTypefaceAtTheirPointHeights)
    {
        const auto& base = Fonts::RIVareze.get();
        auto* typeface = base.getTypefacePtr().get();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Cabin");
        EXPECT_EQ (base.getHeight(), 14.0f);
        EXPECT_EQ (base.getHorizontalScale(), 1.0f);
        EXPECT_FALSE (base.isBold());
        EXPECT_FALSE (base.isItalic());

        const struct
        {
            // Held by reference so that the table examines the theme's own fonts rather than
            // copies.
            const Fonts::ThemeFont& font;
            float points;
        } cases[] = {{Fonts::label, 10.0f},
                     {Fonts::bigger, 12.0f},
                     {Fonts::title, 13.0f},
                     {Fonts::toggle, 13.0f},
                     {Fonts::group, 16.0f}};

        for (const auto& c : cases)
        {
            // The ascender alone measures the point height.
            EXPECT_NEAR (c.font->getAscent(), c.points, 1.0e-4f);
            // A JUCE height covers ascent and descent, so the point size is divided by the
            // typeface's factor. If that factor were 0.8, a 10 point font would have a height of
            // 12.5.
            EXPECT_FLOAT_EQ (c.font->getHeight(), c.points / typeface->getHeightToPointsFactor());
            EXPECT_EQ (c.font->getTypefacePtr().get(), typeface) << "every font shares the embedded typeface";
        }
    }

    TEST (Theme, TitleAndToggleAreEqualButSeparate)
    {
        // The fonts compare equal by value but live at different addresses, so one can be restyled
        // without altering the other.
        EXPECT_TRUE (Fonts::title.get() == Fonts::toggle.get());
        EXPECT_NE (&Fonts::title.get(), &Fonts::toggle.get());
    }

    TEST (Theme, EmbeddedGlyphsHaveOutlinesAndRender)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (Fonts::title, "Rivulen 2.0.4 +-.%", 0.0f, 0.0f);
        // One glyph per character, counting the two spaces: 7 + 1 + 5 + 1 + 4 = 18. The loop skips
        // the spaces because they have no outline.
        ASSERT_EQ (glyphs.getNumGlyphs(), 18);

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            if (glyphs.getGlyph (i).isWhitespace())
                continue;

            juce::Path outline;
            glyphs.getGlyph (i).createPath (outline);
            EXPECT_FALSE (outline.isEmpty()) << "glyph " << i;
        }

        juce::Image image (juce::Image::RGB, 120, 24, true);
        {
            // The inner scope ends the drawing context before the pixels are read.
            juce::Graphics g (image);
            g.fillAll (Colours::background);
            g.setColour (Colours::grey);
            g.setFont (Fonts::title);
            g.drawText ("Rivulen 2.0.4", 0, 0, 120, 24, juce::Justification::centredLeft);
        }

        // Counts pixels that differ at all from the background, so the soft edges of the letters
        // count as well. The threshold is far below the 2880 pixels of the image and only
        // separates drawn text from an empty result.
        int inked = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                inked += image.getPixelAt (x, y) != Colours::background ? 1 : 0;

        EXPECT_GT (inked, 100);
        saveScreenshot (image, "theme-title");
    }

    class WidgetColourDefaults : public WidgetTest
    {
    };

    TEST_F (WidgetColourDefaults, WidgetsRegisterTheirColourIds)
    {
        Korvalis_Knob knob (state(), kParameter_Input);
        // The ids are fixed numbers, and the knob and canvas use separate ranges so that a colour
        // set for one cannot be taken for the other.
        EXPECT_EQ ((int) Korvalis_Knob::pointerColourId, 0x2000300);
        EXPECT_EQ ((int) Korvalis_Knob::bodyColourId, 0x2000301);
        // Nothing has set a colour on this knob yet, so findColour has to return the registered
        // default. The colour set below belongs to the component and takes precedence over it.
        EXPECT_EQ (knob.findColour (Korvalis_Knob::bodyColourId).getARGB(), 0xFFDCDCDCu);
        EXPECT_EQ (knob.findColour (Korvalis_Knob::pointerColourId).getARGB(), 0xFF808080u);
        knob.setColour (Korvalis_Knob::bodyColourId, Colours::red);
        EXPECT_EQ (knob.findColour (Korvalis_Knob::bodyColourId).getARGB(), 0xFFE65758u);

        Korvalis_Canvas canvas (state(), kParameter_Range, kParameter_Deviation, kParameter_Stereo);
        EXPECT_EQ ((int) Korvalis_Canvas::ringColourId, 0x2000400);
        EXPECT_EQ ((int) Korvalis_Canvas::backdropColourId, 0x2000401);
        EXPECT_EQ (canvas.findColour (Korvalis_Canvas::ringColourId).getARGB(), 0xFF808080u);
        EXPECT_EQ (canvas.findColour (Korvalis_Canvas::backdropColourId).getARGB(), 0xFF808080u);
    }
} // namespace
} // namespace rivulen::test
