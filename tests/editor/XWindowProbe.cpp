/*
 * Asks the X server for a window's place, its child windows and its pixels over a connection
 * separate from JUCE's. This works because window ids are valid across the whole server. All three
 * queries share that one connection and return an empty or zero result if it could not be opened.
 */
#include "XWindowProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace rivulen::test
{
namespace
{
    Display* connection()
    {
        // Opened on first use and kept for the rest of the process; a failed attempt is remembered
        // too and not repeated.
        static Display* const display = XOpenDisplay (nullptr);
        return display;
    }
} // namespace

XWindowGeometry queryXWindow (unsigned long window)
{
    XWindowGeometry result;
    auto* display = connection();
    XWindowAttributes attributes{};

    if (display == nullptr || XGetWindowAttributes (display, (Window) window, &attributes) == 0)
        return result;

    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent window, so the window's origin is
    // translated to the root instead.
    XTranslateCoordinates (display, (Window) window, attributes.root, 0, 0, &x, &y, &child);
    result.bounds = {x, y, attributes.width, attributes.height};
    // A window that is mapped under an unmapped ancestor is not viewable and counts as not mapped
    // here.
    result.mapped = attributes.map_state == IsViewable;
    return result;
}

unsigned long deepestChildAt (unsigned long window, juce::Point<int> position)
{
    auto* display = connection();

    if (display == nullptr)
        return 0;

    Window current = (Window) window, found = 0;

    // Each round asks which child of the current window holds the point and steps into it. The
    // point is translated from the starting window every time, so no offsets add up.
    for (;;)
    {
        Window child = 0;
        int childX = 0, childY = 0;

        if (!XTranslateCoordinates (display, (Window) window, current, position.x, position.y, &childX, &childY,
                                    &child) ||
            child == 0)
            break;

        found = child;
        current = child;
    }

    return (unsigned long) found;
}

juce::Image captureXWindow (unsigned long window)
{
    auto* display = connection();
    const auto geometry = queryXWindow (window);

    if (display == nullptr || geometry.bounds.isEmpty())
        return {};

    XSync (display, False);
    // Reading from the root window gives what is on the screen there, including anything that
    // covers the window. The area has to lie fully within the screen, or the request fails.
    auto* image = XGetImage (display, DefaultRootWindow (display), geometry.bounds.getX(), geometry.bounds.getY(),
                             (unsigned int) geometry.bounds.getWidth(), (unsigned int) geometry.bounds.getHeight(),
                             AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, geometry.bounds.getWidth(), geometry.bounds.getHeight(), false);
    const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < result.getHeight(); ++y)
    {
        for (int x = 0; x < result.getWidth(); ++x)
        {
            // Expects eight bits per channel with red on top: 0x123456 gives red 0x12, green 0x34
            // and blue 0x56.
            const auto value = XGetPixel (image, x, y);
            pixels.setPixelColour (x, y,
                                   juce::Colour ((juce::uint8) ((value >> 16) & 0xFF),
                                                 (juce::uint8) ((value >> 8) & 0xFF), (juce::uint8) (value & 0xFF)));
        }
    }

    XDestroyImage (image);
    return result;
}
} // namespace rivulen::test
