#include "editor/Korvalis_Editor.h"

#include "editor/Theme.h"
#include "editor/Tooltips.h"
#include "parameters/Identifiers.h"
#include "shell/PluginProcessor.h"

namespace korvalis
{
Korvalis_Editor::Korvalis_Editor (KorvalisTemplateAudioProcessor& processor, Korvalis_EditorInfo& info)
    : valueTreeState (processor.valueTreeState)
    , preferenceManager (processor.preferenceManager)
    , editorInfo (info)
    , canvas (valueTreeState, kParameter_Range, kParameter_Deviation, kParameter_Stereo)
    , presetController (*this, processor.presetManager, info.width)
    , rangeKnob (valueTreeState, kParameter_Range)
    , deviationKnob (valueTreeState, kParameter_Deviation)
    , feedbackKnob (valueTreeState, kParameter_Feedback)
    , dampingKnob (valueTreeState, kParameter_Damping)
    , stereoKnob (valueTreeState, kParameter_Stereo)
    , frequencyKnob (valueTreeState, kParameter_Frequency)
    , depthKnob (valueTreeState, kParameter_Depth)
    , inputKnob (valueTreeState, kParameter_Input)
    , sendKnob (valueTreeState, kParameter_Send)
    , returnKnob (valueTreeState, kParameter_Return)
    , rangeValueLabel (valueTreeState, kParameter_Range)
    , deviationValueLabel (valueTreeState, kParameter_Deviation)
    , feedbackValueLabel (valueTreeState, kParameter_Feedback)
    , dampingValueLabel (valueTreeState, kParameter_Damping)
    , stereoValueLabel (valueTreeState, kParameter_Stereo)
    , frequencyValueLabel (valueTreeState, kParameter_Frequency)
    , depthValueLabel (valueTreeState, kParameter_Depth)
    , inputValueLabel (valueTreeState, kParameter_Input)
    , sendValueLabel (valueTreeState, kParameter_Send)
    , returnValueLabel (valueTreeState, kParameter_Return)
{
    const struct
    {
        Korvalis_ShapeButton& button;
        juce::Rectangle<int> bounds;
        int shape;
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

    const struct
    {
        Korvalis_Knob& knob;
        juce::Label& nameLabel;
        Korvalis_Label& valueLabel;
        const juce::String& name;
        int x, y;
        juce::Colour colour;
    } controls[] = {
        {rangeKnob, rangeNameLabel, rangeValueLabel, kParameter_Range, 30, 238, Colours::blue},
        {deviationKnob, deviationNameLabel, deviationValueLabel, kParameter_Deviation, 112, 238, Colours::blue},
        {feedbackKnob, feedbackNameLabel, feedbackValueLabel, kParameter_Feedback, 194, 238, Colours::blue},
        {dampingKnob, dampingNameLabel, dampingValueLabel, kParameter_Damping, 276, 238, Colours::blue},
        {stereoKnob, stereoNameLabel, stereoValueLabel, kParameter_Stereo, 358, 238, Colours::blue},
        {frequencyKnob, frequencyNameLabel, frequencyValueLabel, kParameter_Frequency, 30, 336, Colours::yellow},
        {depthKnob, depthNameLabel, depthValueLabel, kParameter_Depth, 112, 336, Colours::yellow},
        {inputKnob, inputNameLabel, inputValueLabel, kParameter_Input, 194, 336, Colours::red},
        {sendKnob, sendNameLabel, sendValueLabel, kParameter_Send, 276, 336, Colours::red},
        {returnKnob, returnNameLabel, returnValueLabel, kParameter_Return, 358, 336, Colours::red},
    };

    for (const auto& control : controls)
    {
        control.knob.setBounds (control.x, control.y, 66, 66);
        control.knob.bipolar = control.name == kParameter_Damping;
        control.knob.setColour (Korvalis_Knob::bodyColourId, control.colour);
        control.knob.setColour (Korvalis_Knob::pointerColourId, Colours::background);
        control.knob.setTooltip (getParameterTooltip (control.name));
        addAndMakeVisible (control.knob);

        // The parameter identifiers are the names shown under the knobs.
        control.nameLabel.setText (control.name, juce::dontSendNotification);
        control.nameLabel.setFont (Fonts::bigger);
        control.nameLabel.setBounds (control.x, control.y + 61, 66, 20);
        control.nameLabel.setJustificationType (juce::Justification::centred);
        control.nameLabel.setColour (juce::Label::textColourId, control.colour);
        control.nameLabel.setTooltip (getParameterTooltip (control.name));
        addAndMakeVisible (control.nameLabel);

        control.valueLabel.setBounds (control.x, control.y + 75, 66, 20);
        control.valueLabel.setJustificationType (juce::Justification::centred);
        control.valueLabel.setColour (juce::Label::textColourId, control.colour);
        addAndMakeVisible (control.valueLabel);
    }
}

Korvalis_Editor::~Korvalis_Editor()
{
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

    editorInfo.scale = limitEditorScale (scale, editorInfo);
    applyEditorScale (editorInfo);
    preferenceManager.setPreference ("EditorScale", (double) editorInfo.scale);
}
} // namespace korvalis
