#pragma once

#include "editor/Korvalis_Editor.h"
#include "editor/Korvalis_EditorInfo.h"
#include "editor/Tooltips.h"

#include <juce_audio_processors/juce_audio_processors.h>

class KorvalisTemplateAudioProcessor;

// The plug-in's window: the editor content shown at the user's zoom, which is
// kept in the per-user preferences.
class KorvalisTemplateAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KorvalisTemplateAudioProcessorEditor (KorvalisTemplateAudioProcessor& processor);
    ~KorvalisTemplateAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KorvalisTemplateAudioProcessor& processor;

public:
    korvalis::Korvalis_EditorInfo editorInfo;
    korvalis::Korvalis_Editor mainEditor;
    // Over the content, at the window's own scale.
    korvalis::EditorTooltipWindow tooltipWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvalisTemplateAudioProcessorEditor)
};
