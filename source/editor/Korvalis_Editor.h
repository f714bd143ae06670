#pragma once

#include "editor/Korvalis_Canvas.h"
#include "editor/Korvalis_Knob.h"
#include "editor/Korvalis_EditorInfo.h"
#include "editor/Korvalis_ShapeButton.h"
#include "editor/Korvalis_Label.h"
#include "editor/PresetController.h"
#include "parameters/ParameterSet.h"
#include "state/PreferenceManager.h"

#include <array>
#include <memory>

class KorvalisTemplateAudioProcessor;

namespace korvalis
{
// The editor's content at its fixed logical size of 454 x 455: title, preset
// strip, ring canvas, a knob with its name and value for every parameter, and
// the two zoom buttons in the corners. It paints nothing itself.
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

    // The knob of one parameter with its name and value below it.
    struct ParameterControl
    {
        ParameterControl (juce::AudioProcessorValueTreeState& valueTreeState, const juce::String& parameterID);

        Korvalis_Knob knob;
        juce::Label nameLabel;
        Korvalis_Label valueLabel;
    };

    // One per row of the parameter table, in its order.
    std::array<std::unique_ptr<ParameterControl>, kNumParameters> controls;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Korvalis_Editor)
};
} // namespace korvalis
