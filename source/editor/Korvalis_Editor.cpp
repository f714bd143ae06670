/*
 * Builds and lays out the editor's content and handles its zoom buttons. The constructor makes one
 * control per row of kParameterRows, then places everything in unscaled coordinates and colours
 * each control by its parameter group. Values do not pass through this class: the canvas, knobs
 * and value labels each follow the parameter tree through their own attachments. A zoom click
 * changes the shared Korvalis_EditorInfo, resizes the window-level component from it and stores
 * the result as a preference.
 */
#include "editor/Korvalis_Editor.h"

#include "editor/Theme.h"
#include "editor/Tooltips.h"
#include "shell/PluginProcessor.h"

namespace korvalis
{
namespace
{
    // The knobs sit in rows of five, in the parameter table's order.
    constexpr int kKnobsPerRow = 5;
    constexpr int kFirstKnobX = 30;
    constexpr int kFirstKnobY = 238;
    constexpr int kKnobColumnStep = 82;
    constexpr int kKnobRowStep = 98;

    // Fills the grid row by row. Index 7 is column 2 of row 1, which gives (30 + 2 * 82, 238 + 98)
    // = (194, 336).
    std::pair<int, int> getKnobPosition (int index)
    {
        return {kFirstKnobX + kKnobColumnStep * (index % kKnobsPerRow),
                kFirstKnobY + kKnobRowStep * (index / kKnobsPerRow)};
    }

    juce::Colour getGroupColour (ParameterGroup group)
    {
        switch (group)
        {
            case ParameterGroup::cascade:
                return Colours::blue;
            case ParameterGroup::modulation:
                return Colours::yellow;
            case ParameterGroup::level:
                return Colours::red;
        }

        // Catches a group without a case above, so a newly added one shows up grey until it is
        // given a colour.
        return Colours::grey;
    }
} // namespace

// The members are built in the order of their declaration: the canvas relies on valueTreeState
// being bound before it, and presetController receives the editor while controls does not exist
// yet, so its constructor must not reach for them.
Korvalis_Editor::Korvalis_Editor (KorvalisTemplateAudioProcessor& processor, Korvalis_EditorInfo& info)
    : valueTreeState (processor.valueTreeState)
    , preferenceManager (processor.preferenceManager)
    , editorInfo (info)
    , canvas (valueTreeState, kParameter_Range, kParameter_Deviation, kParameter_Stereo)
    , presetController (*this, processor.presetManager, info.width)
{
    for (size_t i = 0; i < controls.size(); ++i)
        controls[i] = std::make_unique<ParameterControl> (valueTreeState, kParameterRows[i].identifier);

    // The entries hold references, so the loop below sets up the member buttons themselves. The
    // limits quoted in the tooltips repeat minScale and maxScale of Korvalis_EditorInfo and have
    // to be changed together with them.
    const struct
    {
        Korvalis_ShapeButton& button;
        juce::Rectangle<int> bounds;
        Korvalis_ShapeButton::Shape shape;
        const char* tooltip;
    } scaleButtons[] = {{scaleDownButton,
                         {0, 0, 20, 20},
                         Korvalis_ShapeButton::cornerTopLeft,
                         "Click: zoom the editor out, down to 0.8 times its size"},
                        {scaleUpButton,
                         {editorInfo.width - 20, editorInfo.height - 20, 20, 20},
                         Korvalis_ShapeButton::cornerBottomRight,
                         "Click: zoom the editor in, up to 2.0 times its size"}};

    for (const auto& entry : scaleButtons)
    {
        entry.button.setBounds (entry.bounds);

        entry.button.setShape (entry.shape);

        entry.button.setColour (Korvalis_ShapeButton::normalColourId, Colours::grey);
        entry.button.setColour (Korvalis_ShapeButton::pressedColourId, Colours::white);
        entry.button.addListener (this);
        entry.button.setTooltip (entry.tooltip);
        addAndMakeVisible (entry.button);
    }

    titleLabel.setText ("Rivulen " + kProductVersion, juce::dontSendNotification);
    titleLabel.setFont (Fonts::title);
    titleLabel.setBounds (15, 15, 150, 20);
    titleLabel.setJustificationType (juce::Justification::left);
    titleLabel.setColour (juce::Label::textColourId, Colours::grey);
    addAndMakeVisible (titleLabel);

    canvas.setBounds (0, 67, editorInfo.width, 140);
    canvas.setColour (Korvalis_Canvas::ringColourId, Colours::blue);
    canvas.setColour (Korvalis_Canvas::backdropColourId, Colours::dark);
    addAndMakeVisible (canvas);

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto& row = kParameterRows[i];
        auto& control = *controls[i];
        const auto [x, y] = getKnobPosition ((int) i);
        const auto colour = getGroupColour (row.definition.group);

        // Five knobs of 66 units at a step of 82 end at x = 424, which leaves the same margin of
        // 30 on the right as on the left of the 454 wide editor.
        control.knob.setBounds (x, y, 66, 66);
        control.knob.bipolar = row.definition.unit == ParameterUnit::bipolarPercent;
        control.knob.setColour (Korvalis_Knob::bodyColourId, colour);
        control.knob.setColour (Korvalis_Knob::pointerColourId, Colours::background);
        control.knob.setTooltip (getParameterTooltip (row.identifier));
        addAndMakeVisible (control.knob);

        // The parameter identifiers are the names shown under the knobs.
        control.nameLabel.setText (row.identifier, juce::dontSendNotification);
        control.nameLabel.setFont (Fonts::bigger);
        // Overlaps the knob's bounds by 5 units but not its disc, which ends at y + 59.
        control.nameLabel.setBounds (x, y + 61, 66, 20);
        control.nameLabel.setJustificationType (juce::Justification::centred);
        control.nameLabel.setColour (juce::Label::textColourId, colour);
        control.nameLabel.setTooltip (getParameterTooltip (row.identifier));
        addAndMakeVisible (control.nameLabel);

        // Ends at y + 95, just inside the row step of 98. The font and the text come from the
        // label itself; only its default colour is replaced here.
        control.valueLabel.setBounds (x, y + 75, 66, 20);
        control.valueLabel.setJustificationType (juce::Justification::centred);
        control.valueLabel.setColour (juce::Label::textColourId, colour);
        addAndMakeVisible (control.valueLabel);
    }
}

Korvalis_Editor::ParameterControl::ParameterControl (juce::AudioProcessorValueTreeState& valueTreeState,
                                                     const juce::String& parameterID)
    : knob (valueTreeState, parameterID)
    , valueLabel (valueTreeState, parameterID)
{
}

Korvalis_Editor::~Korvalis_Editor()
{
    // The buttons are members and are destroyed after this body, so the editor leaves their
    // listener lists first.
    scaleDownButton.removeListener (this);
    scaleUpButton.removeListener (this);
}

void Korvalis_Editor::buttonClicked (juce::Button* button)
{
    float scale;

    if (button == &scaleDownButton)
        scale = editorInfo.scale - editorInfo.scaleStep;
    else if (button == &scaleUpButton)
        scale = editorInfo.scale + editorInfo.scaleStep;
    else
        return;

    // The limited scale is what gets applied and stored. From 1.0 one step down gives 0.8 and a
    // window of 363 x 364; another step asks for 0.6 and stays at 0.8.
    editorInfo.scale = limitEditorScale (scale, editorInfo);
    applyEditorScale (editorInfo);
    preferenceManager.setPreference ("EditorScale", (double) editorInfo.scale);
}
} // namespace korvalis
