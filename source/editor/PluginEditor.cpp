#include "editor/PluginEditor.h"

#include "editor/Theme.h"
#include "shell/PluginProcessor.h"

// The processor is the shell's; the editor it opens is made here, so that
// the shell never includes the editor.
juce::AudioProcessorEditor* KorvalisTemplateAudioProcessor::createEditor()
{
    try
    {
        return new KorvalisTemplateAudioProcessorEditor (*this);
    }
    catch (...)
    {
        return nullptr;
    }
}

KorvalisTemplateAudioProcessorEditor::KorvalisTemplateAudioProcessorEditor (KorvalisTemplateAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , editorInfo{this, 454, 455, 1.0f, 0.2f, 0.8f, 2.0f}
    , mainEditor (p, editorInfo)
    , tooltipWindow (*this, 700)
{
    mainEditor.setBounds (0, 0, editorInfo.width, editorInfo.height);
    addAndMakeVisible (mainEditor);

    const auto stored = (float) processor.preferenceManager.getPreference ("EditorScale", 1.0);
    editorInfo.scale = korvalis::limitEditorScale (stored, editorInfo);

    // Gives the window its size before the wrapper first asks for it.
    korvalis::applyEditorScale (editorInfo);
}

KorvalisTemplateAudioProcessorEditor::~KorvalisTemplateAudioProcessorEditor() = default;

void KorvalisTemplateAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (korvalis::Colours::background);
}

void KorvalisTemplateAudioProcessorEditor::resized()
{
    mainEditor.setTransform (juce::AffineTransform::scale (editorInfo.scale));
}
