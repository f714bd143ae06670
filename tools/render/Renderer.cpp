#include "render/Renderer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvalis::render
{
namespace
{
    juce::AudioChannelSet channelSet (int numChannels)
    {
        return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    }

    // Sets the buses for the input and output channel counts. A plug-in without a
    // mono input (LV2 has fixed ports) gets the mono signal on both sides instead.
    bool setLayout (juce::AudioPluginInstance& plugin, int inputChannels, int outputChannels, bool& duplicateInput,
                    Failure& failure)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet (inputChannels));
        layout.outputBuses.add (channelSet (outputChannels));
        duplicateInput = false;

        // The exact layout is tried first, so the signal is duplicated just where the plug-in
        // refuses a mono input.
        if (plugin.setBusesLayout (layout))
            return true;

        if (inputChannels == 1 && outputChannels == 2)
        {
            // Only the input changes; the output is stereo already. duplicateInput then tells
            // readInputBlock() to fill the second side.
            layout.inputBuses.set (0, juce::AudioChannelSet::stereo());
            duplicateInput = true;

            if (plugin.setBusesLayout (layout))
                return true;
        }

        failure = {"the plug-in does not accept " + juce::String (inputChannels == 1 ? "mono" : "stereo") + " in, " +
                       juce::String (outputChannels == 1 ? "mono" : "stereo") + " out",
                   1};
        return false;
    }

    // Sets the layout and prepares the plug-in for an offline render.
    bool prepareForRender (juce::AudioPluginInstance& plugin, const Source& source, const RenderSettings& settings,
                           bool& duplicateInput, Failure& failure)
    {
        const auto inputChannels = settings.mixToMono ? 1 : source.getNumChannels();

        if (!setLayout (plugin, inputChannels, settings.outputChannels, duplicateInput, failure))
            return false;

        plugin.setNonRealtime (true);

        // The plug-in draws its random tables from the process-wide generator when
        // it is prepared. Start that generator where a fresh process starts it, so
        // that every render of the same settings sounds the same, whichever format
        // or host code path loaded the plug-in and whatever ran before.
        std::srand (1);

        // The framework's LV2 hosting makes a new instance when it is prepared
        // and takes the parameters back from that instance's control ports,
        // losing the values set before: they are set again.
        std::vector<float> values;
        for (auto* parameter : plugin.getParameters())
            values.push_back (parameter->getValue());

        plugin.prepareToPlay (source.getSampleRate(), settings.blockSize);

        for (size_t i = 0; i < values.size(); ++i)
            if (auto* parameter = plugin.getParameters()[(int) i]; parameter->getValue() != values[i])
                parameter->setValue (values[i]);

        return true;
    }

    void processInPlace (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, int processChannels,
                         int numSamples)
    {
        juce::MidiBuffer midi;
        // A view on the block's own memory: the plug-in overwrites the input with its output. It
        // leaves out channels the plug-in does not use, such as the second one of a stereo source
        // mixed to mono.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), processChannels, numSamples);
        plugin.processBlock (view, midi);
    }

    // New parameter values reach the plug-in with its first block and glide
    // there through its smoothing; a second of silence lets them settle, so the
    // render starts with the settings asked for. Silence leaves no echoes.
    void settleParameters (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, int processChannels,
                           int blockSize, double sampleRate)
    {
        // At 48000 Hz and 512 samples a block this makes 94 blocks, 48128 samples, as the second
        // is rounded up to whole blocks. The block size must be above zero for the loop to end.
        for (juce::int64 done = 0; done < (juce::int64) sampleRate; done += blockSize)
        {
            // The plug-in leaves its output in the block, so it has to be silenced again each
            // time.
            block.clear();
            processInPlace (plugin, block, processChannels, blockSize);
        }
    }

    // The next block of input, silence after its end; mixed to mono or copied
    // to both sides as the layout needs.
    void readInputBlock (Source& source, const RenderSettings& settings, bool duplicateInput, juce::int64 position,
                         int numSamples, juce::AudioBuffer<float>& block)
    {
        const auto inputLength = source.getLengthInSamples();
        block.clear();

        if (position < inputLength)
        {
            const auto fromInput = (int) juce::jmin ((juce::int64) numSamples, inputLength - position);
            source.read (block, position, fromInput);

            if (settings.mixToMono && source.getNumChannels() == 2)
            {
                // The mix is the average of both sides: 0.8 and 0.4 give 0.6, and two full-scale
                // sides stay at full scale. The second channel is emptied, since its signal is now
                // in the first.
                block.addFrom (0, 0, block, 1, 0, fromInput);
                block.applyGain (0, 0, fromInput, 0.5f);
                block.clear (1, 0, fromInput);
            }

            if (fromInput < numSamples)
                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    block.clear (channel, fromInput, numSamples - fromInput);
        }

        // Last, so that the copy includes the mix and the silence after the input.
        if (duplicateInput)
            block.copyFrom (1, 0, block, 0, 0, numSamples);
    }

    // Writes the output and keeps its peak and the count of samples beyond full scale.
    class OutputSink
    {
    public:
        OutputSink (juce::AudioFormatWriter& w, OutputSummary* s, int channels, RenderResult& r)
            : writer (w)
            , summary (s)
            , numChannels (channels)
            , result (r)
        {
        }

        bool write (const juce::AudioBuffer<float>& buffer, int numSamples)
        {
            if (summary != nullptr)
                summary->add (buffer, numSamples);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto* samples = buffer.getReadPointer (channel);

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto magnitude = std::abs (samples[i]);
                    result.peak = juce::jmax (result.peak, magnitude);
                    // Channels count separately, so a frame too loud on both sides adds two.
                    // Exactly 1.0 is not beyond.
                    result.samplesBeyondFullScale += magnitude > 1.0f ? 1 : 0;
                }
            }

            result.samplesWritten += numSamples;
            return writer.writeFromAudioSampleBuffer (buffer, 0, numSamples);
        }

    private:
        juce::AudioFormatWriter& writer;
        OutputSummary* summary;
        int numChannels;
        RenderResult& result;
    };

    // Holds back the quiet blocks of the tail: they are written only if
    // something louder follows, so the file ends with the last echo, and the
    // echoes have faded once the quiet has lasted long enough.
    class QuietTail
    {
    public:
        // The buffer has room for one block beyond the fade length, because hold() is called while
        // less than that length is held. At 48000 Hz and 512 samples a block, 140 blocks make
        // 71680, under the 72000 needed; the next makes 72192 and still fits in 72512.
        QuietTail (int channels, int quietSamplesToFade, int blockSize)
            : numChannels (channels)
            , fadeLength (quietSamplesToFade)
            , held (channels, quietSamplesToFade + blockSize)
            , threshold (juce::Decibels::decibelsToGain ((float) kSilenceDecibels))
        {
        }

        // One sample at or above the threshold on any channel makes the whole block loud.
        bool isQuiet (const juce::AudioBuffer<float>& block, int numSamples) const
        {
            for (int channel = 0; channel < numChannels; ++channel)
                if (block.getMagnitude (channel, 0, numSamples) >= threshold)
                    return false;

            return true;
        }

        // Holds a quiet block; true once the echoes have faded.
        bool hold (const juce::AudioBuffer<float>& block, int numSamples)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                held.copyFrom (channel, heldLength, block, channel, 0, numSamples);

            // The loop in render() ends on true, so nothing is appended after that.
            heldLength += numSamples;
            faded = heldLength >= fadeLength;
            return faded;
        }

        // Something louder follows: what was held belongs to the file after all.
        bool writeHeld (OutputSink& sink)
        {
            // The length is reset before writing, so the next quiet stretch starts from nothing.
            // With nothing held this succeeds without a write.
            const auto length = heldLength;
            heldLength = 0;
            return length == 0 || sink.write (held, length);
        }

        bool isHolding() const { return heldLength > 0; }
        bool hasFaded() const { return faded; }

    private:
        int numChannels;
        int fadeLength;
        juce::AudioBuffer<float> held;
        int heldLength = 0;
        bool faded = false;
        float threshold;
    };
} // namespace

juce::int64 longestRender (const Source& source, const RenderSettings& settings, double pluginTailSeconds)
{
    const auto sampleRate = source.getSampleRate();
    // A plug-in may report zero, or a tail without end; both, like a length above the maximum,
    // fall back to kMaxTailSeconds.
    const auto longestTail =
        pluginTailSeconds > 0.0 && pluginTailSeconds <= kMaxTailSeconds ? pluginTailSeconds : kMaxTailSeconds;
    const auto tailLimit = (juce::int64) std::llround (
        (settings.tail == TailMode::seconds ? settings.tailSeconds : longestTail) * sampleRate);
    return source.getLengthInSamples() + (settings.tail == TailMode::none ? 0 : tailLimit);
}

bool render (juce::AudioPluginInstance& plugin, Source& source, const RenderSettings& settings,
             juce::AudioFormatWriter& writer, OutputSummary* summary, const ProgressCallback& progress,
             RenderResult& result, Failure& failure)
{
    const auto sampleRate = source.getSampleRate();
    const auto outputChannels = settings.outputChannels;
    const auto blockSize = settings.blockSize;
    bool duplicateInput = false;

    if (!prepareForRender (plugin, source, settings, duplicateInput, failure))
        return false;

    const auto processChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (juce::jmax (processChannels, source.getNumChannels()), blockSize);
    settleParameters (plugin, block, processChannels, blockSize, sampleRate);

    const auto inputLength = source.getLengthInSamples();
    // Until the echoes fade, but never longer than the tail the plug-in reports
    // (an LV2 plug-in reports none: then the longest tail of this product).
    const auto totalLimit = longestRender (source, settings, plugin.getTailLengthSeconds());
    const auto untilSilent = settings.tail == TailMode::untilSilent;

    OutputSink sink (writer, summary, outputChannels, result);
    QuietTail quietTail (outputChannels, (int) std::lround (1.5 * sampleRate), blockSize);
    juce::AudioBuffer<float> output (outputChannels, blockSize);

    for (juce::int64 position = 0; position < totalLimit; position += blockSize)
    {
        if (renderInterrupted.load())
        {
            failure = interruptionFailure();
            return false;
        }

        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, totalLimit - position);
        readInputBlock (source, settings, duplicateInput, position, numSamples, block);
        processInPlace (plugin, block, processChannels, numSamples);

        for (int channel = 0; channel < outputChannels; ++channel)
            output.copyFrom (channel, 0, block, channel, 0, numSamples);

        const auto inTail = position >= inputLength;

        if (inTail && untilSilent && quietTail.isQuiet (output, numSamples))
        {
            if (quietTail.hold (output, numSamples))
                break;
        }
        else if (!quietTail.writeHeld (sink) || !sink.write (output, numSamples))
        {
            failure = {"cannot write the output: the disk refused the data", 1};
            return false;
        }

        if (progress)
            progress ({(double) (position + numSamples) / sampleRate, (double) inputLength / sampleRate,
                       (double) (totalLimit - inputLength) / sampleRate, untilSilent,
                       output.getMagnitude (0, numSamples)});
    }

    if (untilSilent && !quietTail.hasFaded() && !quietTail.isHolding() && totalLimit > inputLength)
    {
        result.tailStoppedAtLimit = true;
        result.tailLimitSeconds = (double) (totalLimit - inputLength) / sampleRate;
    }

    plugin.releaseResources();
    return true;
}
} // namespace korvalis::render
