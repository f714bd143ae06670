/*
 * Checks the editor's tooltips in two ways: by the text the widgets hand out, and by resting the
 * display's real pointer on them and reading back where the tip opens. For the second, the fixture
 * places a live editor in a test window, hover moves the pointer and pumps messages until a tip
 * could show, and boundsOfTip gives the rectangle to expect. Screenshots are captured from the X
 * server rather than painted by JUCE. The pointer is shared by everything on the display, so each
 * test ends by parking it in a corner.
 */
#include "FrameTestSupport.h"
#include "XWindowProbe.h"

#include "editor/PluginEditor.h"
#include "editor/Theme.h"
#include "parameters/ParameterSet.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace korvalis;
using namespace rivulen::test;

class EditorTooltips : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test owns the editor that createEditor returns. If it is of another type the cast
        // gives null, the assertion fails and the test body does not run, though TearDown still
        // does.
        editor.reset (dynamic_cast<KorvalisTemplateAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        window.addAndMakeVisible (*editor);
        pumpMessages (100);
    }

    void TearDown() override
    {
        // The pointer goes to the far corner of the screen, away from the
        // windows of the tests that follow.
        if (auto* display = XOpenDisplay (nullptr))
        {
            const auto screen = DefaultScreen (display);
            // With no source window the pointer moves wherever it was, and the target is counted
            // from the root window's corner. The last pixel is one less than the size, so a screen
            // 1920 wide gives x = 1919.
            XWarpPointer (display, None, RootWindow (display, screen), 0, 0, 0, 0, DisplayWidth (display, screen) - 1,
                          DisplayHeight (display, screen) - 1);
            XFlush (display);
            XCloseDisplay (display);
        }

        // The editor refers to the processor, so it has to go first.
        editor.reset();
    }

    float feedback() const { return processor.valueTreeState.getRawParameterValue (kParameter_Feedback)->load(); }

    // Moves the display's real pointer onto a point of the window, as a
    // user's mouse does, and rests it there until a tip could have appeared.
    void hover (juce::Point<float> position)
    {
        auto* display = XOpenDisplay (nullptr);
        // A failed assertion only leaves hover, not the test that called it, so the checks after
        // the call still run.
        ASSERT_NE (display, nullptr);
        // The point is relative to the window. Fractions are cut off here but rounded in
        // boundsOfTip: 10.6 would give 10 here and 11 there. The tests pass whole numbers, which
        // keeps the two in agreement.
        XWarpPointer (display, None, (::Window) (juce::pointer_sized_uint) window.getWindowHandle(), 0, 0, 0, 0,
                      (int) position.x, (int) position.y);
        XFlush (display);
        XCloseDisplay (display);
        pumpMessages (1500);
    }

    // What the screen shows of the window, also saved for people to look at.
    juce::Image saveScreenshot (const juce::String& name)
    {
        // Gives pending repaints time to reach the screen before its pixels are read.
        pumpMessages (300);
        const auto image = captureXWindow ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle());
        const auto folder = juce::File (RIVULEN_SCREENSHOT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        // FileOutputStream appends to a file that exists, so without this a second run would write
        // its picture behind the old one.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        if (image.isValid() && stream.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, stream);
        // The image is returned even when the file could not be written, so a caller's isValid
        // check speaks for the capture, not for the saved picture.
        return image;
    }

    // The bounds the tip for this text gets at the pointer.
    juce::Rectangle<int> boundsOfTip (const juce::String& tip, juce::Point<float> position)
    {
        // The tip is a child of the editor, so the area it must fit into and the result are both
        // in the editor's own coordinates.
        return editor->tooltipWindow.getLookAndFeel().getTooltipBounds (tip, position.roundToInt(),
                                                                        editor->getLocalBounds());
    }

    TemporaryHome home;
    KorvalisTemplateAudioProcessor processor;
    TestWindow window{454, 455};
    // Declared last and so destroyed first, before the window that shows it and the processor it
    // works on.
    std::unique_ptr<KorvalisTemplateAudioProcessorEditor> editor;
};

TEST_F (EditorTooltips, EveryKnobButtonAndThePresetNameExplainsItself)
{
    auto& content = editor->mainEditor;
    juce::StringArray seen;

    for (int i = 0; i < kNumParameters; ++i)
    {
        auto& control = *content.controls[(size_t) i];
        const auto tip = control.knob.getTooltip();
        SCOPED_TRACE (tip);
        EXPECT_TRUE (tip.startsWith (kParameterRows[i].identifier + ": "));
        // For an identifier of 8 letters the tip needs at least 19 characters, which leaves 9 or
        // more after the colon and space.
        EXPECT_GT (tip.length(), kParameterRows[i].identifier.length() + 10);
        EXPECT_FALSE (tip.containsAnyOf ("\r\n"));
        const auto onKnob = control.knob.getBounds().getCentre().toFloat();
        EXPECT_TRUE (editor->getLocalBounds().contains (boundsOfTip (tip, onKnob))) << "fits in the editor";
        // The one-word tip gives the height of a single line with its margins, and four of those
        // are the limit.
        EXPECT_LE (boundsOfTip (tip, onKnob).getHeight(), 4 * boundsOfTip ("Range", {}).getHeight()) << "a short note";
        EXPECT_EQ (control.nameLabel.getTooltip(), tip) << "the name under the knob explains it too";
        // Catches a text that was copied from one knob to another.
        EXPECT_FALSE (seen.contains (tip));
        seen.add (tip);
    }

    // What the ear hears: Range and Deviation together space the echoes from
    // Range to Range x (1 + Deviation), here at their defaults; Input and
    // Return at 0 % leave the echoes or the dry signal alone.
    const auto range = kParameterRows[0].definition.defaultValue;
    const auto deviation = kParameterRows[1].definition.defaultValue;
    // The first text is built from the parameter table, so changing a default without rewording
    // the tip fails here. With a Range of 100 and a Deviation of 50 it would read "at 50 %, Range
    // 100 ms spaces the echoes 100 to 150 ms apart".
    const std::pair<int, juce::String> promises[] = {
        {0, "at " + juce::String (deviation, 0) + " %, Range " + juce::String (range, 0) + " ms spaces the echoes " +
                juce::String (range, 0) + " to " + juce::String (range * (1.0f + deviation / 100.0f), 0) + " ms apart"},
        {1, "at 0 % the echoes are exactly Range apart"},
        {7, "0 % gives the echoes alone (wet only)"},
        {9, "0 % gives the dry signal alone (dry only)"}};

    for (const auto& [index, says] : promises)
        EXPECT_TRUE (content.controls[(size_t) index]->knob.getTooltip().containsIgnoreCase (says))
            << content.controls[(size_t) index]->knob.getTooltip() << "\nshould say: " << says;

    auto& strip = content.presetController;
    const struct
    {
        juce::Button& button;
        const char* says;
    } buttons[] = {{strip.previousButton, "previous preset"},
                   {strip.nextButton, "next preset"},
                   {strip.loadButton, "load a preset"},
                   {strip.saveButton, "save the current settings"},
                   {content.scaleDownButton, "zoom the editor out"},
                   {content.scaleUpButton, "zoom the editor in"}};

    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.says);
        EXPECT_TRUE (b.button.getTooltip().startsWith ("Click: "));
        EXPECT_TRUE (b.button.getTooltip().contains (b.says)) << b.button.getTooltip();
    }

    const auto nameTip = strip.presetNameButton.getTooltip();
    EXPECT_TRUE (nameTip.startsWith ("Click: load a preset")) << nameTip;
    // The line breaks on both sides put this gesture on a line of its own between the other two.
    EXPECT_TRUE (nameTip.contains ("\nAlt-click: browse the preset folder\n")) << nameTip;
    EXPECT_TRUE (nameTip.endsWith ("\nCtrl-click: open the preset folder")) << nameTip;
}

TEST_F (EditorTooltips, RestingOnAKnobShowsItsTipWhichNeverTakesTheMouse)
{
    const juce::Point<float> onFeedback{227, 271};
    auto* tooltip = &editor->tooltipWindow;
    EXPECT_EQ (tooltip->getParentComponent(), editor.get());
    EXPECT_FALSE (tooltip->isVisible());

    hover (onFeedback);
    ASSERT_TRUE (tooltip->isVisible()) << "no tip after resting on the knob";
    // The fixed point above must lie on the knob with index 2. If the layout moves, the bounds
    // compared next no longer match.
    const auto tip = editor->mainEditor.controls[2]->knob.getTooltip();
    EXPECT_EQ (tooltip->getBounds(), boundsOfTip (tip, onFeedback));
    EXPECT_TRUE (editor->getLocalBounds().contains (tooltip->getBounds()));
    // A tip under the pointer would come between the mouse and the knob.
    EXPECT_FALSE (tooltip->getBounds().contains (onFeedback.roundToInt())) << "the tip is beside the pointer";

    // The screen shows it over the editor.
    const auto image = saveScreenshot ("editor-tooltip.png");
    const auto inside = tooltip->getBounds().reduced (2).getCentre();
    EXPECT_EQ (image.getPixelAt (inside.x - 20, tooltip->getBounds().getY() + 3), Colours::dark)
        << "the tip is drawn in the editor's colours";

    // A drag on the knob under a showing tip works as it always does, and
    // the press hides the tip.
    const auto before = feedback();
    window.press (onFeedback);
    // Ten steps of 5 pixels go 50 pixels up, which must add 15 to Feedback, or 0.3 per pixel.
    for (int y = 1; y <= 10; ++y)
        window.press (onFeedback.translated (0, (float) -5 * y));
    // Released where the last step ended, so letting go adds no movement.
    window.release (onFeedback.translated (0, -50));
    EXPECT_NEAR (feedback(), before + 15.0f, 0.01f);
    pumpMessages (300);
    EXPECT_FALSE (tooltip->isVisible());
}

// The longest tips, shown where their knobs are: wrapped, whole, inside the
// editor and beside the pointer. The screenshots are for people to read.
TEST_F (EditorTooltips, LongTipsShowWholeBesideTheirKnobs)
{
    const std::pair<int, const char*> knobs[] = {
        {0, "editor-tooltip-range.png"}, {1, "editor-tooltip-deviation.png"}, {9, "editor-tooltip-return.png"}};

    for (const auto& [index, screenshot] : knobs)
    {
        auto& knob = editor->mainEditor.controls[(size_t) index]->knob;
        SCOPED_TRACE (knob.getTooltip());
        const auto onKnob = knob.getBounds().getCentre().toFloat();
        hover (onKnob);
        ASSERT_TRUE (editor->tooltipWindow.isVisible());
        const auto shown = editor->tooltipWindow.getBounds();
        EXPECT_EQ (shown, boundsOfTip (knob.getTooltip(), onKnob));
        EXPECT_TRUE (editor->getLocalBounds().contains (shown));
        EXPECT_FALSE (shown.contains (onKnob.roundToInt()));
        EXPECT_TRUE (saveScreenshot (screenshot).isValid());
        // An empty spot at the left edge closes this tip, so the next knob has to open its own.
        hover ({5, 230});
    }
}

TEST_F (EditorTooltips, ThePresetNameShowsItsGestures)
{
    const juce::Point<float> onName{227, 25};
    hover (onName);
    ASSERT_TRUE (editor->tooltipWindow.isVisible());
    EXPECT_EQ (editor->tooltipWindow.getBounds(),
               boundsOfTip (editor->mainEditor.presetController.presetNameButton.getTooltip(), onName));
    EXPECT_TRUE (saveScreenshot ("editor-tooltip-preset-name.png").isValid());

    // Moving off the editor's widgets takes it away.
    hover ({5, 230});
    EXPECT_FALSE (editor->tooltipWindow.isVisible());
}
