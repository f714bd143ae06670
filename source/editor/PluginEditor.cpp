#include "editor/PluginEditor.h"

#include "shell/PluginProcessor.h"

KorvalisTemplateAudioProcessorEditor::KorvalisTemplateAudioProcessorEditor (KorvalisTemplateAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (454, 455);
}

KorvalisTemplateAudioProcessorEditor::~KorvalisTemplateAudioProcessorEditor() = default;

void KorvalisTemplateAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF2A2A2A));
}

void KorvalisTemplateAudioProcessorEditor::resized()
{
}
