#pragma once

#include "shell/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace rivulen::test
{
// What the host sees of the processor: value changes and gestures.
struct HostRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({index, value});
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ({index, true});
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ({index, false});
    }

    void clear()
    {
        changes.clear();
        gestures.clear();
    }

    struct Change
    {
        int index;
        float value;
    };

    struct Gesture
    {
        int index;
        bool begin;
    };

    std::vector<Change> changes;
    std::vector<Gesture> gestures;
};

// Counts repaint requests of a visible component that has no window.
struct RepaintProbe : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    int count = 0;
};

// A fresh processor with its parameters at their defaults, per test.
class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest();
    ~WidgetTest() override;

    juce::AudioProcessorValueTreeState& state() { return processor.valueTreeState; }
    juce::RangedAudioParameter& parameter (const juce::String& id);
    int indexOf (const juce::String& id);

    KorvalisTemplateAudioProcessor processor;
    HostRecorder host;
};

juce::MouseEvent mouseAt (juce::Component& component, float y, juce::ModifierKeys modifiers = {},
                          int numberOfClicks = 1);

juce::ModifierKeys withButton (int modifierFlags = 0);

juce::Image render (juce::Component& component, juce::Colour background);

// Saves an enlarged copy too, for people to look at.
void saveScreenshot (const juce::Image& image, const juce::String& name);

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance);
} // namespace rivulen::test
