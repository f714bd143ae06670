#pragma once

#include "BareXServer.h"
#include "presets/DesktopTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace rivulen::test
{
// A fresh, empty home folder for the life of a test, so that "~" never
// reaches the real user's presets or settings.
class TemporaryHome
{
public:
    TemporaryHome()
        : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
        , folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("rivulen-home-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    const juce::File& get() const noexcept { return folder; }

private:
    juce::String previous;
    juce::File folder;
};

// A top-level window on the display for components under test. Mouse events
// are injected through its peer, so they take the framework's whole route
// (mouse source, hit testing, button state), as a real pointer does.
class TestWindow : public juce::Component
{
public:
    TestWindow (int width, int height)
    {
        setSize (width, height);
        prepareBareXServer();
        addToDesktop (0);
        setVisible (true);
    }

    ~TestWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF2A2A2A)); }

    void press (juce::Point<float> position, juce::ModifierKeys modifiers = {})
    {
        send (position, modifiers.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    void move (juce::Point<float> position, juce::ModifierKeys modifiers = {}) { send (position, modifiers); }
    void release (juce::Point<float> position) { send (position, {}); }

    void click (juce::Point<float> position, juce::ModifierKeys modifiers = {})
    {
        move (position, modifiers);
        press (position, modifiers);
        release (position);
    }

private:
    void send (juce::Point<float> position, juce::ModifierKeys modifiers)
    {
        // Keyboard modifiers reach mouse events through the global modifier state.
        juce::ModifierKeys::currentModifiers = modifiers;

        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    ++time);
    }

    juce::int64 time = juce::Time::currentTimeMillis();
};

inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The colours a component paints, for checks of what it draws.
inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

inline int countPixels (const juce::Image& image, juce::Colour colour, int tolerance = 0)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (std::abs (pixel.getRed() - colour.getRed()) <= tolerance &&
                std::abs (pixel.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs (pixel.getBlue() - colour.getBlue()) <= tolerance && pixel.getAlpha() > 0)
                ++count;
        }
    }

    return count;
}
} // namespace rivulen::test
