/*
 * Paints a rendered signal's summary onto a fixed 1200 by 760 image and saves such an image as
 * PNG. drawPlot lays out two panels over the same time span, a waveform above and a decibel chart
 * below, and passes the graphics context to helpers together with small axis structs that turn
 * seconds or decibels into pixels. The order of the calls is the stacking order: panels, grids,
 * curves, then labels and markers. Helpers choose their own colours but inherit the font that
 * drawPlot set last.
 */
#include "render/Plot.h"

#include "state/SafeFileWriter.h"
#include <cmath>

namespace korvalis::render
{
namespace
{
    const auto background = juce::Colour (0xff1b2029);
    const auto panel = juce::Colour (0xff232a35);
    const auto grid = juce::Colour (0xff3a4452);
    const auto text = juce::Colour (0xffd8dee9);
    const auto dimText = juce::Colour (0xff8f9bab);
    const auto leftColour = juce::Colour (0xff4fc1c9);
    const auto rightColour = juce::Colour (0xfff0a35e);
    const auto levelColour = juce::Colour (0xffc6d0dc);
    const auto echoColour = juce::Colour (0xffe5566b);

    // Bottom of the level chart, and also the divisor that scales decibels to pixels, so it must
    // not be zero.
    constexpr float kFloorDecibels = -96.0f;

    // Rounds the ideal spacing up to 1, 2, 5 or 10 times a power of ten. For 4.25 s and 10 ticks
    // the ideal is 0.425, the power is 0.1 and the step becomes 0.5. The span must be above zero,
    // because its logarithm is taken.
    double niceStep (double span, int wantedTicks)
    {
        const auto rough = span / wantedTicks;
        const auto power = std::pow (10.0, std::floor (std::log10 (rough)));

        for (auto factor : {1.0, 2.0, 5.0, 10.0})
            if (power * factor >= rough)
                return power * factor;

        // Reached only if rounding in the logarithm or power leaves even ten times the power below
        // the ideal step.
        return power * 10.0;
    }

    juce::String timeLabel (double seconds, bool inMilliseconds)
    {
        if (inMilliseconds)
            return juce::String (juce::roundToInt (seconds * 1000.0)) + " ms";

        // Seconds are used for axes longer than 2 s, where the step is at least 0.5 s, so one
        // decimal is enough to tell the ticks apart.
        return juce::String (seconds, seconds == std::floor (seconds) ? 0 : 1) + " s";
    }

    struct TimeAxis
    {
        juce::Rectangle<float> area;
        double length;

        // Linear map from time to pixels. The length is a divisor, which is why drawPlot keeps it
        // at 1 ms or more.
        float x (double seconds) const { return area.getX() + (float) (seconds / length) * area.getWidth(); }
    };

    void drawTimeGrid (juce::Graphics& g, const TimeAxis& axis, bool withLabels)
    {
        const auto inMilliseconds = axis.length <= 2.0;
        const auto step = niceStep (axis.length, 10);

        // The small allowance keeps the line at the right edge when repeated additions of the step
        // land a hair above the length.
        for (double t = 0.0; t <= axis.length + 1.0e-9; t += step)
        {
            const auto x = axis.x (t);
            g.setColour (grid);
            g.drawVerticalLine (juce::roundToInt (x), axis.area.getY(), axis.area.getBottom());

            if (withLabels)
            {
                g.setColour (dimText);
                g.drawText (timeLabel (t, inMilliseconds),
                            juce::Rectangle<float> (x - 40.0f, axis.area.getBottom() + 4.0f, 80.0f, 16.0f),
                            juce::Justification::centredTop);
            }
        }
    }

    // Squeezes the frames into one vertical bar per pixel column, running from the lowest to the
    // highest sample in that column's share.
    void drawWaveform (juce::Graphics& g, const OutputSummary& summary, const TimeAxis& axis)
    {
        const auto& area = axis.area;
        const auto numFrames = summary.getNumFrames();
        const auto width = juce::roundToInt (area.getWidth());
        const auto middle = area.getCentreY();
        const auto halfHeight = area.getHeight() * 0.48f;

        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (middle), area.getX(), area.getRight());

        // Counts down so that channel 0 is painted last and lies on top; the slight transparency
        // lets the others show through.
        for (int channel = summary.getNumChannels() - 1; channel >= 0; --channel)
        {
            g.setColour ((channel == 0 ? leftColour : rightColour).withAlpha (0.85f));

            for (int column = 0; column < width; ++column)
            {
                // With 2220 frames over 1110 columns, column 5 covers frames 10 and 11. With fewer
                // frames than columns, the forced minimum of one frame repeats frames instead of
                // leaving gaps.
                const auto first = (int) ((juce::int64) column * numFrames / width);
                const auto last = juce::jmax (first + 1, (int) ((juce::int64) (column + 1) * numFrames / width));
                // Starting from zero ties each bar to the centre line, and gives a flat line when
                // the summary has no frames.
                float low = 0.0f, high = 0.0f;

                for (int frame = first; frame < juce::jmin (last, numFrames); ++frame)
                {
                    low = juce::jmin (low, summary.getMinimum (channel, frame));
                    high = juce::jmax (high, summary.getMaximum (channel, frame));
                }

                // Samples beyond full scale are cut off at the bar's limit, 120 pixels from the
                // centre of the 250 pixel panel.
                const auto top = middle - juce::jlimit (-1.0f, 1.0f, high) * halfHeight;
                const auto bottom = middle - juce::jlimit (-1.0f, 1.0f, low) * halfHeight;
                // A bar is at least one pixel high, so silence still shows as a line.
                g.fillRect (area.getX() + (float) column, top, 1.0f, juce::jmax (1.0f, bottom - top));
            }
        }
    }

    // The level chart's vertical axis, in dBFS down to the floor.
    struct LevelAxis
    {
        juce::Rectangle<float> area;

        float y (float decibels) const
        {
            // Levels below the floor are drawn on the bottom edge and levels above 0 dB on the top
            // edge. In a 330 pixel panel, -48 dB lies 165 pixels down.
            const auto clamped = juce::jlimit (kFloorDecibels, 0.0f, decibels);
            return area.getY() + clamped / kFloorDecibels * area.getHeight();
        }
    };

    void drawLevelGrid (juce::Graphics& g, const LevelAxis& levels)
    {
        const auto& area = levels.area;

        // Steps of 12 hit -96 exactly in floating point, so the lowest of the nine lines is drawn
        // too.
        for (float decibels = 0.0f; decibels >= kFloorDecibels; decibels -= 12.0f)
        {
            g.setColour (grid);
            g.drawHorizontalLine (juce::roundToInt (levels.y (decibels)), area.getX(), area.getRight());
            g.setColour (dimText);
            g.drawText (juce::String (juce::roundToInt (decibels)) + " dB",
                        juce::Rectangle<float> (area.getX() - 58.0f, levels.y (decibels) - 8.0f, 52.0f, 16.0f),
                        juce::Justification::centredRight);
        }

        // The level where the renderer's tail detection counts the echoes as
        // gone, labelled on the axis (and at its end, by labelSilenceLine).
        const auto silence = levels.y ((float) kSilenceDecibels);
        const float dashes[] = {6.0f, 4.0f};
        g.setColour (echoColour.withAlpha (0.5f));
        g.drawDashedLine ({area.getX(), silence, area.getRight(), silence}, dashes, 2, 1.0f);
        g.setColour (echoColour);
        // Uses the same label box as the grid, so this number lines up with the others in the left
        // margin.
        g.drawText (juce::String ((int) kSilenceDecibels) + " dB",
                    juce::Rectangle<float> (area.getX() - 58.0f, silence - 8.0f, 52.0f, 16.0f),
                    juce::Justification::centredRight);
    }

    // Splits the frames over the columns just as drawWaveform does, so a peak here stands under
    // the same spot of the waveform. The maximum of each share is kept, so a single loud frame is
    // not averaged away.
    void drawEnvelope (juce::Graphics& g, const OutputSummary& summary, const LevelAxis& levels)
    {
        const auto& area = levels.area;
        const auto numFrames = summary.getNumFrames();
        const auto width = juce::roundToInt (area.getWidth());
        juce::Path envelope;

        for (int column = 0; column < width; ++column)
        {
            const auto first = (int) ((juce::int64) column * numFrames / width);
            const auto last = juce::jmax (first + 1, (int) ((juce::int64) (column + 1) * numFrames / width));
            float peak = 0.0f;

            for (int frame = first; frame < juce::jmin (last, numFrames); ++frame)
                peak = juce::jmax (peak, summary.getPeak (frame));

            const auto point = juce::Point<float> (area.getX() + (float) column, levels.y (toDecibels (peak)));

            if (column == 0)
                envelope.startNewSubPath (point);
            else
                envelope.lineTo (point);
        }

        g.setColour (levelColour);
        g.strokePath (envelope, juce::PathStrokeType (1.2f));
    }

    // Over the envelope, on a backing that keeps it readable across the echoes.
    void labelSilenceLine (juce::Graphics& g, const LevelAxis& levels)
    {
        const juce::String label ("end of the automatic tail: the echoes stay below " +
                                  juce::String ((int) kSilenceDecibels) + " dBFS");
        // Measured in the font that is current now, which must also be the one the text is drawn
        // in. The extra 12 pixels leave 6 on either side of the centred label.
        const auto labelWidth = g.getCurrentFont().getStringWidthFloat (label) + 12.0f;
        const juce::Rectangle<float> labelArea (levels.area.getRight() - labelWidth - 4.0f,
                                                levels.y ((float) kSilenceDecibels) - 18.0f, labelWidth, 15.0f);
        g.setColour (panel.withAlpha (0.9f));
        g.fillRoundedRectangle (labelArea, 3.0f);
        g.setColour (echoColour);
        g.drawText (label, labelArea, juce::Justification::centred);
    }

    // The number of peaks decides the detail: up to 40 get dots and the first eight of them a
    // text, 41 to 150 get dots alone, and above 150 nothing is marked.
    void drawEchoes (juce::Graphics& g, const OutputSummary& summary, const TimeAxis& axis, const LevelAxis& levels)
    {
        const auto& area = levels.area;
        auto echoes = summary.findEchoes (-80.0f, 0.003);
        const auto dense = echoes.size() > 150;

        // In a dense signal every ripple is a peak: marking them says nothing.
        if (dense)
            echoes.clear();

        int labelled = 0;

        for (const auto& echo : echoes)
        {
            const auto centre = juce::Point<float> (axis.x (echo.seconds), levels.y (echo.decibels));
            g.setColour (echoColour);
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (centre));

            // A text goes above its dot unless it would run into the caption in the top 20 pixels
            // of the panel; then it goes below. Levels above -0.05 dB are written as 0.0, so -0.03
            // does not appear as "-0.0".
            if (labelled < 8 && echoes.size() <= 40)
            {
                g.setColour (text);
                g.drawText (
                    juce::String (juce::roundToInt (echo.seconds * 1000.0)) + " ms  " +
                        juce::String (echo.decibels > -0.05f ? 0.0f : echo.decibels, 1) + " dB",
                    juce::Rectangle<float> (centre.x + 6.0f,
                                            centre.y - 18.0f < area.getY() + 20.0f ? centre.y + 4.0f : centre.y - 18.0f,
                                            130.0f, 14.0f),
                    juce::Justification::left);
                ++labelled;
            }
        }

        g.setColour (dimText);
        // The list was emptied for a dense signal, so the flag picks the caption; the count alone
        // would read 0.
        g.drawText (dense ? juce::String ("too many peaks to mark single echoes")
                          : juce::String ((int) echoes.size()) + " peaks above -80 dBFS marked",
                    juce::Rectangle<float> (area.getRight() - 300.0f, area.getY() + 4.0f, 294.0f, 16.0f),
                    juce::Justification::right);
    }

    void drawLevels (juce::Graphics& g, const OutputSummary& summary, const TimeAxis& axis)
    {
        const LevelAxis levels{axis.area};
        // Grid first, so the curve covers it; the silence label then covers the curve, and the
        // echo markers come last so that nothing hides them.
        drawLevelGrid (g, levels);
        drawEnvelope (g, summary, levels);
        labelSilenceLine (g, levels);
        drawEchoes (g, summary, axis, levels);
    }
} // namespace

juce::Image drawPlot (const OutputSummary& summary, const juce::String& title, const juce::String& subtitle)
{
    constexpr int width = 1200;
    constexpr int height = 760;
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    g.fillAll (background);

    g.setColour (text);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText (title, 70, 12, width - 90, 26, juce::Justification::left);
    g.setColour (dimText);
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (subtitle, 70, 40, width - 90, 32, juce::Justification::topLeft, 2);

    // An empty summary has length zero, which would break the time axis and the tick spacing.
    const auto length = juce::jmax (summary.getLengthSeconds(), 1.0e-3);
    // Both axes share the left edge, width and length, so one moment has the same x in both
    // panels. The lower panel ends at 710, which leaves room for the time labels below it.
    const TimeAxis wave{{70.0f, 90.0f, (float) width - 90.0f, 250.0f}, length};
    const TimeAxis levels{{70.0f, 380.0f, (float) width - 90.0f, 330.0f}, length};

    for (const auto* axis : {&wave, &levels})
    {
        g.setColour (panel);
        g.fillRect (axis->area);
    }

    // This font serves all the helpers below, including the label that labelSilenceLine measures.
    g.setFont (juce::Font (12.0f));
    drawTimeGrid (g, wave, false);
    drawWaveform (g, summary, wave);
    drawTimeGrid (g, levels, true);
    drawLevels (g, summary, levels);

    g.setColour (text);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText ("Waveform", 70, 70, 200, 18, juce::Justification::left);
    g.drawText ("Peak level (dBFS) and echoes", 70, 360, 400, 18, juce::Justification::left);

    if (summary.getNumChannels() > 1)
    {
        g.setFont (juce::Font (12.0f));
        g.setColour (leftColour);
        g.drawText ("left", width - 120, 70, 40, 18, juce::Justification::right);
        g.setColour (rightColour);
        g.drawText ("right", width - 70, 70, 50, 18, juce::Justification::right);
    }

    return image;
}

bool writePng (const juce::Image& image, const juce::File& file, Failure& failure)
{
    juce::String error;
    // The encoder writes to whatever stream it is given, and its result is passed back, so a
    // failed encoding can be told from a finished one.
    const auto written = writeFileSafely (
        file,
        [&image] (juce::OutputStream& stream) { return juce::PNGImageFormat().writeImageToStream (image, stream); },
        &error);

    if (!written)
        failure = {"cannot write plot " + file.getFullPathName() + ": " + error, 1};

    return written;
}
} // namespace korvalis::render
