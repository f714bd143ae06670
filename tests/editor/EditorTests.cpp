/*
 * Opens the plug-in's editor in a throwaway home folder and checks its size, its zoom steps, the
 * scale it stores and the place and colours of its controls. Clicks are fed straight to the
 * content's button handler, which changes the shared scale; window size, content transform and the
 * EditorScale preference must then agree. Tests on stored scales write or reread the settings
 * file, so the order matters: the file is written while no processor exists, and a new processor
 * and editor then have to pick it up.
 */
#include "FrameTestSupport.h"
#include "common/ExpectedIdentity.h"

#include "editor/PluginEditor.h"
#include "editor/Theme.h"
#include "parameters/Identifiers.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

using namespace korvalis;
using namespace rivulen::test;

namespace
{
// The tilde is resolved against HOME on each call, so this must be called while the fixture's
// temporary home is in place.
juce::File settingsFile()
{
    return juce::File ("~/Korvalis/Rivulen v2/Rivulen v2.settings");
}

// The text goes into the XML attribute as it stands. Words or out-of-range numbers are fine, but a
// quote, an ampersand or an angle bracket would break the document instead of testing the scale.
void storeSettingsText (const juce::String& scaleText)
{
    // A fresh home has no such folder yet, and the text cannot be written without it.
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"EditorScale\" val=\"" + scaleText +
        "\"/>\n</PROPERTIES>\n");
}

juce::Point<int> sizeOf (const juce::Component& c)
{
    return {c.getWidth(), c.getHeight()};
}
} // namespace

// Gives each test its own home, processor and, on request, editor. A test may reset and remake the
// processor to make it start from a settings file prepared beforehand.
class EditorFrame : public ::testing::Test
{
protected:
    // The caller owns the editor and must let it go before the processor it belongs to. An editor
    // of another type comes back as null through the cast.
    std::unique_ptr<KorvalisTemplateAudioProcessorEditor> openEditor()
    {
        return std::unique_ptr<KorvalisTemplateAudioProcessorEditor> (
            dynamic_cast<KorvalisTemplateAudioProcessorEditor*> (processor->createEditor()));
    }

    // Must stay declared before the processor: HOME is then redirected before the processor is
    // built, and the folder is removed only after the processor is gone.
    TemporaryHome home;
    std::unique_ptr<KorvalisTemplateAudioProcessor> processor = std::make_unique<KorvalisTemplateAudioProcessor>();
};

TEST_F (EditorFrame, OpensAt454By455WithoutPreferencesAndWritesNothing)
{
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (454, 455));
    EXPECT_EQ (editor->editorInfo.scale, 1.0f);
    EXPECT_EQ (editor->editorInfo.editor, editor.get());
    // At scale 1.0 the content fills the window exactly and needs no transform.
    EXPECT_EQ (editor->mainEditor.getBounds(), juce::Rectangle<int> (0, 0, 454, 455));
    EXPECT_TRUE (editor->mainEditor.getTransform().isIdentity());
    EXPECT_TRUE (editor->isVisible());
    EXPECT_FALSE (editor->isResizable());
    // Even the folder must be missing, so merely opening an editor leaves no trace on the disk.
    EXPECT_FALSE (settingsFile().getParentDirectory().exists());
}

TEST_F (EditorFrame, ScaleButtonsReachEverySizeOfTheZoomTable)
{
    auto editor = openEditor();
    auto& content = editor->mainEditor;

    // Down to the bottom, then up to the top and back down again.
    const struct
    {
        // Each row is one click and the window size expected after it. Rows build on each other,
        // so their order cannot be changed.
        juce::Button* button;
        int width, height;
    } clicks[] = {
        {&content.scaleDownButton, 363, 364}, {&content.scaleDownButton, 363, 364},
        {&content.scaleUpButton, 454, 455},   {&content.scaleUpButton, 544, 546},
        {&content.scaleUpButton, 635, 637},   {&content.scaleUpButton, 726, 728},
        {&content.scaleUpButton, 817, 819},   {&content.scaleUpButton, 908, 910},
        {&content.scaleUpButton, 908, 910},   {&content.scaleDownButton, 817, 819},
        {&content.scaleDownButton, 726, 727}, {&content.scaleDownButton, 635, 636},
        {&content.scaleDownButton, 544, 545}, {&content.scaleDownButton, 453, 454},
        {&content.scaleDownButton, 363, 364},
    };

    // Window, content, transform and stored preference are compared after each click. The fallback
    // of -1.0 lies outside the scale range, so a missing preference cannot pass for a real one.
    for (const auto& click : clicks)
    {
        // The handler is called directly, so its effect is complete when it returns and no message
        // loop has to run.
        content.buttonClicked (click.button);
        // The sizes fit steps of 0.2 with fractions cut off: 1.2 gives 544.8 by 546, hence 544 by
        // 546. Coming down from 2.0, rounding leaves the scale a hair under 1.6, so the height is
        // 727 instead of 728. The last step down would land just under 0.8 and give 363; the lower
        // limit brings it back to 364.
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (click.width, click.height))
            << "scale " << editor->editorInfo.scale;
        // The content keeps its unscaled bounds at every zoom; only the transform makes it larger
        // or smaller.
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 454, 455));
        EXPECT_EQ (content.getTransform(), juce::AffineTransform::scale (editor->editorInfo.scale));
        // The settings file keeps the framework's text of the double, which is
        // exact enough to give back the same single-precision scale.
        EXPECT_EQ ((float) processor->preferenceManager.getPreference ("EditorScale", -1.0), editor->editorInfo.scale);
    }

    // The top is exactly 2.0; five steps down from it land just below 1.0.
    Korvalis_EditorInfo info;
    // Repeats the handler's steps on a bare info object, to show that the 453 by 454 above comes
    // from single-precision arithmetic and not from the window.
    info.scale = 2.0f;
    for (int i = 0; i < 5; ++i)
        info.scale = limitEditorScale (info.scale - info.scaleStep, info);
    EXPECT_LT (info.scale, 1.0f);
    EXPECT_EQ (scaledEditorSize (info), juce::Point<int> (453, 454));

    // One step up and one back returns to exactly 1.0, so the small loss depends on the path taken
    // and not on each step.
    info.scale = 1.0f;
    info.scale = limitEditorScale (info.scale + info.scaleStep, info);
    info.scale = limitEditorScale (info.scale - info.scaleStep, info);
    EXPECT_EQ (info.scale, 1.0f);
}

TEST_F (EditorFrame, ReopenedEditorRestoresTheStoredScale)
{
    {
        // To the top, then two steps down: a scale just below 1.6.
        auto editor = openEditor();
        // Five clicks reach 2.0 and the sixth is held there, so the two steps down start from
        // exactly the top.
        for (int i = 0; i < 6; ++i)
            editor->mainEditor.buttonClicked (&editor->mainEditor.scaleUpButton);
        editor->mainEditor.buttonClicked (&editor->mainEditor.scaleDownButton);
        editor->mainEditor.buttonClicked (&editor->mainEditor.scaleDownButton);
        // The height of 727 marks a scale reached from above. Had the stored value been rounded to
        // 1.6, the reopened editor would be 728 high.
        ASSERT_EQ (sizeOf (*editor), juce::Point<int> (726, 727));
    }

    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("EditorScale"));

    // The first editor was destroyed with its block, so this one has to take its scale from what
    // the processor kept.
    auto editor = openEditor();
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (726, 727));

    // Another instance that opens the settings file afterwards sees the same scale.
    KorvalisTemplateAudioProcessor second;
    // Declared after its processor, so that it is destroyed before it.
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor (second.createEditor());
    EXPECT_EQ (sizeOf (*secondEditor), juce::Point<int> (726, 727));
    EXPECT_EQ (editor->mainEditor.getTransform(), juce::AffineTransform::scale (editor->editorInfo.scale));
}

TEST_F (EditorFrame, StoredScaleOutsideTheRangeOpensWithinIt)
{
    // The first value is the single-precision 1.6 written out as a double, which keeps the full
    // height of 728. Numbers beyond either end, infinity included, open at the nearest limit. Text
    // that is no number ends at the lower limit, not at the default of 1.0.
    const struct
    {
        const char* stored;
        int width, height;
    } cases[] = {{"1.6000000238418579", 726, 728}, {"5", 908, 910},  {"0.3", 363, 364}, {"-2", 363, 364},
                 {"not a number", 363, 364},       {"inf", 908, 910}};

    for (const auto& c : cases)
    {
        // The old processor goes before the file changes and the new one comes after, so no
        // earlier state can hide or overwrite the text under test.
        processor.reset();
        storeSettingsText (c.stored);
        processor = std::make_unique<KorvalisTemplateAudioProcessor>();

        auto editor = openEditor();
        EXPECT_EQ (sizeOf (*editor), juce::Point<int> (c.width, c.height)) << c.stored;
        EXPECT_TRUE (settingsFile().loadFileAsString().contains (c.stored))
            << "the stored text is only rewritten by a click";
    }
}

// A settings file nested far too deep opens the editor at scale 1.0, as an
// unreadable one does, and zooming leaves it as it was.
TEST_F (EditorFrame, SettingsFileNestedTooDeepIsTreatedAsUnreadable)
{
    processor.reset();
    settingsFile().getParentDirectory().createDirectory();
    // The value of 2 stands before the deep nesting. A reader that kept what it had parsed up to
    // there would open at 908 by 910, so the default size below shows that the whole file was
    // rejected.
    settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"EditorScale\" val=\"2\"/>" +
                                    juce::String::repeatedString ("<a>", 100000) +
                                    juce::String::repeatedString ("</a>", 100000) + "</PROPERTIES>");
    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));
    processor = std::make_unique<KorvalisTemplateAudioProcessor>();

    auto editor = openEditor();
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (454, 455));
    // Zooming must still work for the open editor although its result cannot be stored.
    editor->mainEditor.buttonClicked (&editor->mainEditor.scaleUpButton);
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (544, 546));
    // Both are closed before the file is read again, so a write made on closing would be caught
    // too.
    editor.reset();
    processor.reset();

    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_EQ (after, before);
}

TEST_F (EditorFrame, ContentIsLaidOutByGroup)
{
    auto editor = openEditor();
    auto& content = editor->mainEditor;

    EXPECT_EQ (content.titleLabel.getText(), rivulen::test::expected::editorTitle);
    EXPECT_EQ (content.titleLabel.getBounds(), juce::Rectangle<int> (15, 15, 150, 20));
    EXPECT_EQ (content.titleLabel.findColour (juce::Label::textColourId), Colours::grey);
    EXPECT_EQ (content.presetController.presetNameButton.text, "Default");
    // The preset button is a direct child of the content, so its bounds and stacking order are
    // those of the other controls.
    EXPECT_EQ (content.presetController.presetNameButton.getParentComponent(), &content);
    EXPECT_EQ (content.canvas.getBounds(), juce::Rectangle<int> (0, 67, 454, 140));
    EXPECT_EQ (content.canvas.findColour (Korvalis_Canvas::ringColourId), Colours::blue);
    EXPECT_EQ (content.canvas.findColour (Korvalis_Canvas::backdropColourId), Colours::dark);
    EXPECT_EQ (content.scaleDownButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    // The button ends at 434 + 20 = 454 and 435 + 20 = 455, flush with the bottom right corner.
    EXPECT_EQ (content.scaleUpButton.getBounds(), juce::Rectangle<int> (434, 435, 20, 20));
    EXPECT_EQ (content.scaleDownButton.shape, Korvalis_ShapeButton::cornerTopLeft);
    EXPECT_EQ (content.scaleUpButton.shape, Korvalis_ShapeButton::cornerBottomRight);
    EXPECT_EQ (content.scaleUpButton.findColour (Korvalis_ShapeButton::normalColourId), Colours::grey);
    EXPECT_EQ (content.scaleUpButton.findColour (Korvalis_ShapeButton::pressedColourId), Colours::white);

    // The rows refer to the live components, so the editor must outlive the table. Columns are 82
    // apart from x = 30, and the rows start at 238 and 336. A null shown value means that the text
    // only has to be non-empty.
    const struct
    {
        Korvalis_Knob& knob;
        juce::Label& name;
        Korvalis_Label& value;
        const char* text;
        int x, y;
        juce::Colour colour;
        const char* shownValue;
    } controls[] = {
        {content.controls[0]->knob, content.controls[0]->nameLabel, content.controls[0]->valueLabel, "Range", 30, 238,
         Colours::blue, "60 ms"},
        {content.controls[1]->knob, content.controls[1]->nameLabel, content.controls[1]->valueLabel, "Deviation", 112,
         238, Colours::blue, nullptr},
        {content.controls[2]->knob, content.controls[2]->nameLabel, content.controls[2]->valueLabel, "Feedback", 194,
         238, Colours::blue, nullptr},
        {content.controls[3]->knob, content.controls[3]->nameLabel, content.controls[3]->valueLabel, "Damping", 276,
         238, Colours::blue, nullptr},
        {content.controls[4]->knob, content.controls[4]->nameLabel, content.controls[4]->valueLabel, "Stereo", 358, 238,
         Colours::blue, nullptr},
        {content.controls[5]->knob, content.controls[5]->nameLabel, content.controls[5]->valueLabel, "Frequency", 30,
         336, Colours::yellow, "0.50 Hz"},
        {content.controls[6]->knob, content.controls[6]->nameLabel, content.controls[6]->valueLabel, "Depth", 112, 336,
         Colours::yellow, nullptr},
        {content.controls[7]->knob, content.controls[7]->nameLabel, content.controls[7]->valueLabel, "Input", 194, 336,
         Colours::red, nullptr},
        {content.controls[8]->knob, content.controls[8]->nameLabel, content.controls[8]->valueLabel, "Send", 276, 336,
         Colours::red, nullptr},
        {content.controls[9]->knob, content.controls[9]->nameLabel, content.controls[9]->valueLabel, "Return", 358, 336,
         Colours::red, nullptr},
    };

    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (c.knob.getBounds(), juce::Rectangle<int> (c.x, c.y, 66, 66));
        EXPECT_EQ (c.knob.bipolar, juce::String (c.text) == "Damping");
        EXPECT_EQ (c.knob.findColour (Korvalis_Knob::bodyColourId), c.colour);
        EXPECT_EQ (c.knob.findColour (Korvalis_Knob::pointerColourId), Colours::background);
        EXPECT_EQ (c.name.getText(), c.text);
        // The name begins 61 below the knob's top, 5 inside its height of 66, and the value begins
        // 6 above the name's lower edge. These overlaps make the stacking order matter.
        EXPECT_EQ (c.name.getBounds(), juce::Rectangle<int> (c.x, c.y + 61, 66, 20));
        EXPECT_EQ (c.name.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (c.name.findColour (juce::Label::textColourId), c.colour);
        EXPECT_EQ (c.value.getBounds(), juce::Rectangle<int> (c.x, c.y + 75, 66, 20));
        EXPECT_EQ (c.value.findColour (juce::Label::textColourId), c.colour);
        EXPECT_FALSE (c.value.getText().isEmpty());
        EXPECT_EQ (c.knob.getBounds().getCentreX(), c.name.getBounds().getCentreX());

        if (c.shownValue != nullptr)
        {
            EXPECT_EQ (c.value.getText(), c.shownValue);
        }

        EXPECT_TRUE (c.knob.isVisible() && c.name.isVisible() && c.value.isVisible());
    }

    // Children in their stacking order: canvas at the bottom, value labels on top.
    EXPECT_EQ (content.getIndexOfChildComponent (&content.canvas),
               content.getIndexOfChildComponent (&content.titleLabel) + 1);
    EXPECT_LT (content.getIndexOfChildComponent (&content.presetController.saveButton),
               content.getIndexOfChildComponent (&content.scaleDownButton));
    // The last child is drawn on top.
    EXPECT_EQ (content.getIndexOfChildComponent (&content.controls[9]->valueLabel),
               content.getNumChildComponents() - 1);
}
