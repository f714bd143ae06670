/*
 * Provides the fixture and helpers that let widget tests run without a window. A global
 * environment redirects HOME before the first test, the fixture attaches a recording listener to
 * its processor, and free functions build mouse events, paint components into images and save or
 * compare the result.
 */
#include "WidgetTestSupport.h"

#include <cstdlib>

namespace rivulen::test
{
namespace
{
    // Processors and presets resolve "~": keep them away from the real user's files.
    class TemporaryHome : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // The random part of the name keeps test runs at the same time out of each other's
            // folders.
            home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("rivulen-widget-tests-" + juce::Uuid().toString());
            home.createDirectory();
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override { home.deleteRecursively(); }

    private:
        juce::File home;
    };

    // Runs before main, so the environment is registered before googletest starts the tests.
    // Googletest owns the object and deletes it; the pointer only gives the call a place to run.
    const auto* const temporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);
} // namespace

WidgetTest::WidgetTest()
{
    processor.addListener (&host);
}

WidgetTest::~WidgetTest()
{
    // The recorder is declared after the processor and so is destroyed first, which is why it has
    // to be detached here.
    processor.removeListener (&host);
}

// The id has to name an existing parameter; the assertion checks this in debug builds only.
juce::RangedAudioParameter& WidgetTest::parameter (const juce::String& id)
{
    auto* p = state().getParameter (id);
    jassert (p != nullptr);
    return *p;
}

// Gives the number under which HostRecorder files this parameter's changes and gestures.
int WidgetTest::indexOf (const juce::String& id)
{
    return parameter (id).getParameterIndex();
}

juce::MouseEvent mouseAt (juce::Component& component, float y, juce::ModifierKeys modifiers, int numberOfClicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The same point is passed as the current and as the press position, so the event reports no
    // drag distance. A widget under test has to remember where its drag began.
    const juce::Point<float> where{(float) component.getWidth() * 0.5f, y};

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, where, now,
                             numberOfClicks, false);
}

juce::ModifierKeys withButton (int modifierFlags)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | modifierFlags);
}

juce::Image render (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    // The second argument ignores the component's own alpha level, so it is painted fully even if
    // it is set to be translucent.
    component.paintEntireComponent (g, true);
    return image;
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (RIVULEN_SCREENSHOT_DIR);
    folder.createDirectory();

    // The assertion needs a function returning void and leaves only this lambda, so the second
    // picture is tried even if the first fails.
    auto write = [&folder] (const juce::Image& picture, const juce::String& fileName)
    {
        auto file = folder.getChildFile (fileName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (picture, out);
    };

    write (image, name + ".png");
    // Low quality resampling keeps hard pixel edges: a 66 by 20 label becomes 264 by 80, each
    // pixel a 4 by 4 block.
    write (image.rescaled (image.getWidth() * 4, image.getHeight() * 4, juce::Graphics::lowResamplingQuality),
           name + "@4x.png");
}

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Alpha is not compared. With a tolerance of 2, a red of 102 matches 100 but 103 does not.
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance &&
           std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance &&
           std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
}
} // namespace rivulen::test
