#pragma once

#include "editor/Korvalis_Canvas.h"
#include "editor/Korvalis_Knob.h"
#include "editor/Korvalis_EditorInfo.h"
#include "editor/Korvalis_ShapeButton.h"
#include "editor/Korvalis_Label.h"
#include "editor/PresetController.h"
#include "state/PreferenceManager.h"

class KorvalisTemplateAudioProcessor;

namespace korvalis
{
// The editor's content at its fixed logical size of 454 x 455: title, preset
// strip, ring canvas, the ten knobs with their names and values, and the two
// zoom buttons in the corners. It paints nothing itself.
class Korvalis_Editor
    : public juce::Component
    , public juce::Button::Listener
{
public:
    Korvalis_Editor (KorvalisTemplateAudioProcessor& processor, Korvalis_EditorInfo& info);
    ~Korvalis_Editor() override;

    void buttonClicked (juce::Button* button) override;

    juce::AudioProcessorValueTreeState& valueTreeState;
    PreferenceManager& preferenceManager;
    Korvalis_EditorInfo& editorInfo;

    Korvalis_Canvas canvas;
    Korvalis_ShapeButton scaleDownButton;
    Korvalis_ShapeButton scaleUpButton;
    juce::Label titleLabel;
    PresetController presetController;

    Korvalis_Knob rangeKnob, deviationKnob, feedbackKnob, dampingKnob, stereoKnob, frequencyKnob, depthKnob, inputKnob,
        sendKnob, returnKnob;
    juce::Label rangeNameLabel, deviationNameLabel, feedbackNameLabel, dampingNameLabel, stereoNameLabel,
        frequencyNameLabel, depthNameLabel, inputNameLabel, sendNameLabel, returnNameLabel;
    Korvalis_Label rangeValueLabel, deviationValueLabel, feedbackValueLabel, dampingValueLabel, stereoValueLabel,
        frequencyValueLabel, depthValueLabel, inputValueLabel, sendValueLabel, returnValueLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvalis_Editor)
};
} // namespace korvalis
