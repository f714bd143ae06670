/*
 * Loads the built plug-in as a host would and tests its editor in a real X window on a private X
 * server. Clicks are sent by xdotool, travel through the X server to the plug-in's embedded
 * window, and come back as a resize of the host window, a settings file or a parameter change. X
 * events and painting are handled on the test's own thread, so results appear only while messages
 * are pumped, which waitFor does between its checks. The fixture needs a fixed order: display,
 * then HOME, then plug-in, then window, and the reverse when it ends.
 */
#include "BareXServer.h"
#include "XWindowProbe.h"
#include "common/HostHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace rivulen::test;

namespace
{
// A host's plug-in window: a plain top-level window that takes the size the
// plug-in asks for, as a DAW's window does.
class PluginWindow : public juce::Component
{
public:
    // Takes ownership of the editor. The window gets the editor's size before addToDesktop, so the
    // X window is created at that size and needs no resize afterwards.
    explicit PluginWindow (juce::AudioProcessorEditor* pluginEditor)
        : editor (pluginEditor)
    {
        prepareBareXServer();
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setTopLeftPosition (0, 0);
        addToDesktop (0);
        setVisible (true);
    }

    ~PluginWindow() override
    {
        // The editor is deleted while this window is still on the desktop, so its embedded window
        // is taken down before the parent window that contains it.
        editor = nullptr;
        removeFromDesktop();
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // This is how a zoom reaches the host window: the plug-in resizes its editor and the
        // window copies the size. Nothing here resizes the editor in return, so the two can't
        // chase each other.
        if (child == editor.get())
            setSize (child->getWidth(), child->getHeight());
    }

    // JUCE hands out the X window id as a pointer, so it goes through a pointer-sized integer. The
    // id exists only while the component is on the desktop.
    unsigned long xWindow() const { return (unsigned long) (juce::pointer_sized_uint) getWindowHandle(); }
    juce::Point<int> size() const { return {getWidth(), getHeight()}; }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

juce::String runProgram (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    if (!process.start (arguments))
        return "could not start " + arguments[0];

    // Reading runs until the program closes its output, so the wait that follows covers just its
    // exit. No messages are pumped meanwhile; the effect of a click appears in a later waitFor.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output;
}

// A real click through the X server: xdotool moves the pointer into the
// window and presses and releases the first button (XTest).
void clickInWindow (const PluginWindow& window, juce::Point<int> position)
{
    runProgram ({"xdotool", "mousemove", "--window", juce::String (window.xWindow()), juce::String (position.x),
                 juce::String (position.y), "click", "1"});
}

// Polls the condition and pumps messages for 20 ms between checks. Sleeping instead would hang the
// test's own window, since its events are handled on this thread. The last check after the
// deadline catches a change made by the final pump.
bool waitFor (const std::function<bool()>& condition, int milliseconds = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;

        pumpMessages (20);
    }

    return condition();
}

juce::File screenshotFolder()
{
    return juce::File (RIVULEN_SCREENSHOT_DIR);
}

// An ASSERT here leaves this helper, not the calling test, which goes on with the failure
// recorded.
void saveScreenshot (const PluginWindow& window, const juce::String& name)
{
    pumpMessages (400); // let the plug-in finish painting

    const auto image = captureXWindow (window.xWindow());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), window.getWidth());

    screenshotFolder().createDirectory();
    const auto file = screenshotFolder().getChildFile (name);
    // A FileOutputStream on an existing file appends to it, so the old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// The tolerance applies to each channel separately and is inclusive: with 8, a red of 0x52 matches
// from 0x4A to 0x5A.
int countColour (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) <= tolerance &&
                std::abs (p.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }

    return count;
}
} // namespace

class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Before the plug-in's copy of JUCE connects to the display and looks the atoms up.
        ASSERT_TRUE (startPrivateXServer());
        prepareBareXServer();

        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("rivulen-window-home-" + juce::Uuid().toString());
        home.createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // HOME is changed before the plug-in is loaded, so that it finds its settings and presets
        // in the temporary folder from the start.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override
    {
        // The window owns the editor, so it has to go before the plug-in instance. HOME is
        // restored once the plug-in is gone, so nothing it does while closing reaches the real
        // home.
        closeWindow();
        plugin.reset();
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    // JUCE 7.0.5's XEmbedComponent answers X configure events with an
    // asynchronous call on its raw this: those must run before the window goes.
    void closeWindow()
    {
        pumpMessages (200);
        window.reset();
        pumpMessages (50);
    }

    void openWindow()
    {
        // createEditorIfNeeded returns the current editor if there is one, so an earlier window
        // must be closed first; otherwise two windows would own the same editor.
        auto* editor = plugin->createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<PluginWindow> (editor);
        // Clicks and captures need a mapped window, and mapping is finished by the X server some
        // time after the constructor returns.
        ASSERT_TRUE (waitFor ([this] { return queryXWindow (window->xWindow()).mapped; }));
        pumpMessages (200);
    }

    // The window's size as JUCE, the X server and the plug-in's own embedded
    // X window see it; all three must agree.
    void expectWindowSize (int width, int height)
    {
        const juce::Point<int> expected{width, height};
        const auto matches = [&]
        {
            const auto top = queryXWindow (window->xWindow()).bounds;
            return window->size() == expected && top.getWidth() == width && top.getHeight() == height;
        };

        EXPECT_TRUE (waitFor (matches)) << "window " << window->getWidth() << " x " << window->getHeight()
                                        << ", expected " << width << " x " << height;

        // The embedded window is looked up at the centre of the expected size, so this comes after
        // the outer window has settled. Its own size may follow later and is waited for
        // separately.
        const auto inner = deepestChildAt (window->xWindow(), {width / 2, height / 2});
        ASSERT_NE (inner, 0u) << "no plug-in window embedded";
        EXPECT_TRUE (waitFor (
            [&] {
                return queryXWindow (inner).bounds.getWidth() == width &&
                       queryXWindow (inner).bounds.getHeight() == height;
            }))
            << "plug-in window " << queryXWindow (inner).bounds.toString();
    }

    // Six pixels from the corner hits the button at all scales: it is 20 pixels wide at 1.0 and
    // still 16 at 0.8.
    void clickScaleDown() { clickInWindow (*window, {6, 6}); }
    // The button moves with the bottom right corner, so the position comes from the current size.
    // A resize still under way must be awaited first, or the click misses.
    void clickScaleUp() { clickInWindow (*window, {window->getWidth() - 6, window->getHeight() - 6}); }

    juce::File settingsFile() const { return home.getChildFile ("Korvalis/Rivulen v2/Rivulen v2.settings"); }

    juce::File home;
    juce::String previousHome;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<PluginWindow> window;
};

TEST_F (EditorWindow, ZoomButtonsResizeTheHostWindowThroughTheWholeTable)
{
    openWindow();
    expectWindowSize (454, 455);
    EXPECT_FALSE (settingsFile().exists()) << "opening alone writes no settings";
    saveScreenshot (*window, "editor-scale-1.0.png");

    // The steps build on each other, starting from 1.0. The second 908 and the second 363 are
    // clicks at a limit. The last step goes from the lower limit back to exactly 1.0, so it gives
    // 454 x 455 and not the 453 x 454 reached on the way down.
    const struct
    {
        bool up;
        int width, height;
    } steps[] = {{true, 544, 546},  {true, 635, 637},  {true, 726, 728},  {true, 817, 819},  {true, 908, 910},
                 {true, 908, 910},  {false, 817, 819}, {false, 726, 727}, {false, 635, 636}, {false, 544, 545},
                 {false, 453, 454}, {false, 363, 364}, {false, 363, 364}, {true, 454, 455}};

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.width) + " x " + juce::String (step.height));

        if (step.up)
            clickScaleUp();
        else
            clickScaleDown();

        expectWindowSize (step.width, step.height);

        if (step.width == 908)
            saveScreenshot (*window, "editor-scale-2.0.png");
    }

    EXPECT_TRUE (settingsFile().existsAsFile());
}

TEST_F (EditorWindow, ReopenedWindowRestoresTheZoomFromTheSettingsFile)
{
    openWindow();

    for (const auto& size : {juce::Point<int> (544, 546), {635, 637}, {726, 728}, {817, 819}, {908, 910}})
    {
        clickScaleUp();
        expectWindowSize (size.x, size.y);
    }

    clickScaleDown();
    expectWindowSize (817, 819);

    closeWindow();

    ASSERT_TRUE (settingsFile().existsAsFile());
    const auto settings = juce::parseXML (settingsFile());
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getTagName(), "PROPERTIES");
    // The stored number is a single-precision 1.8 written as a double, slightly off 1.8, hence the
    // tolerance.
    EXPECT_NEAR (settings->getChildByAttribute ("name", "EditorScale")->getDoubleAttribute ("val"), 1.8, 1.0e-6);

    // The same plug-in instance opens a second editor here, so this covers reopening without a
    // reload.
    openWindow();
    expectWindowSize (817, 819);

    // A new instance reads the settings file afresh.
    closeWindow();
    // The window is already closed because its editor belongs to the old instance, which is
    // released by this assignment after the new one has been created.
    plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    openWindow();
    expectWindowSize (817, 819);
}

TEST_F (EditorWindow, EveryKnobAtItsMaximumShowsInTheWindow)
{
    openWindow();
    expectWindowSize (454, 455);
    const auto before = captureXWindow (window->xWindow());

    for (auto* parameter : plugin->getParameters())
        parameter->setValueNotifyingHost (1.0f);

    pumpMessages (300);
    saveScreenshot (*window, "editor-maximum.png");
    const auto after = captureXWindow (window->xWindow());

    // The background and the group colours are on screen, and the picture changed.
    EXPECT_GT (countColour (after, juce::Colour (0xFF2A2A2A), 2), 454 * 455 / 2);
    // Blue has the highest bound of the three because five of the ten controls use it. The bounds
    // are well under a full count, as they are meant to show presence, not an exact picture.
    EXPECT_GT (countColour (after, juce::Colour (0xFF52B4EB), 8), 1000);
    EXPECT_GT (countColour (after, juce::Colour (0xFFD9E360), 8), 400);
    EXPECT_GT (countColour (after, juce::Colour (0xFFE65758), 8), 600);

    int differing = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 500);
}

TEST_F (EditorWindow, ClickOnNextLoadsTheNeighbourPresetThroughTheBundle)
{
    // The presets are written after SetUp has loaded the plug-in but before the editor opens, so
    // they are in place for the first click on next.
    const auto factory = home.getChildFile (".local/share/Korvalis/Rivulen v2/Presets/Factory");
    ASSERT_TRUE (factory.createDirectory());

    const auto writePreset = [&factory] (const juce::String& name, float feedback)
    {
        factory.getChildFile (name).replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Korvalis product=\"Rivulen v2\" version=\"2.0.4\">\n"
            "  <Parameters>\n    <PARAM id=\"Feedback\" value=\"" +
            juce::String (feedback) + "\"/>\n  </Parameters>\n</Korvalis>\n");
    };

    writePreset ("Default.kp", 50.0f);
    writePreset ("Echoes.kp", 80.0f);

    openWindow();
    expectWindowSize (454, 455);
    // Default is current; next is Echoes, and next again wraps to Default.
    // Feedback runs from 0 to 100 %, so the host sees the presets' values as 0.8 and 0.5.
    const struct
    {
        const char* file;
        float feedback;
    } steps[] = {{"Echoes.kp", 0.8f}, {"Default.kp", 0.5f}};

    auto* feedback = findParameter (*plugin, "Feedback");
    ASSERT_NE (feedback, nullptr);

    for (const auto& step : steps)
    {
        // This is a position at scale 1.0, which is why the window size is checked first. The
        // target value differs from the current one in both steps, 0.5 to 0.8 and back, so waitFor
        // can't succeed before the click has worked.
        clickInWindow (*window, {378, 26});
        EXPECT_TRUE (waitFor ([&] { return std::abs (feedback->getValue() - step.feedback) < 1.0e-4f; }))
            << step.file << ": host sees Feedback at " << feedback->getValue();
    }
}
