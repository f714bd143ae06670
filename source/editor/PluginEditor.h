#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KorvalisTemplateAudioProcessor;

class KorvalisTemplateAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KorvalisTemplateAudioProcessorEditor (KorvalisTemplateAudioProcessor& processor);
    ~KorvalisTemplateAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KorvalisTemplateAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvalisTemplateAudioProcessorEditor)
};
