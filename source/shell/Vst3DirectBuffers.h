#pragma once

// The VST 3 wrapper copies every block's input into buffers of its own,
// processes there and copies the result out to the host's output buffers.
// Where the host gives one input and one output bus, both active, with the
// same channels in the processor's own order, the block is processed in the
// host's output buffers instead: the input is copied there once (not at all
// where the host processes in place). The processor sees the same samples
// either way. Any other layout takes the wrapper's own way. Nothing here
// allocates.

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstring>
#include <vector>

namespace korvalis
{
struct Vst3DirectBuffers
{
    static constexpr int maxChannels = 8;

    // The host's output channels with the input copied in, or nullptr where
    // the block must take the wrapper's own way. Mapping is the wrapper's
    // per-bus channel map.
    template <typename Mapping>
    static float** prepare (Steinberg::Vst::ProcessData& data, const std::vector<Mapping>& inputMap,
                            const std::vector<Mapping>& outputMap) noexcept
    {
        if (data.numInputs != 1 || data.numOutputs != 1 || data.inputs == nullptr || data.outputs == nullptr ||
            data.numSamples <= 0 || inputMap.size() != 1 || outputMap.size() != 1)
            return nullptr;

        const auto& inMap = inputMap.front();
        const auto& outMap = outputMap.front();
        const auto& in = data.inputs[0];
        const auto& out = data.outputs[0];
        const auto numChannels = (int) outMap.size();

        if (!inMap.isHostActive() || !inMap.isClientActive() || !outMap.isHostActive() || !outMap.isClientActive() ||
            numChannels <= 0 || numChannels > maxChannels || (int) inMap.size() != numChannels ||
            in.numChannels != numChannels || out.numChannels != numChannels || in.channelBuffers32 == nullptr ||
            out.channelBuffers32 == nullptr)
            return nullptr;

        for (int c = 0; c < numChannels; ++c)
        {
            if (inMap.getJuceChannelForVst3Channel (c) != c || outMap.getJuceChannelForVst3Channel (c) != c ||
                in.channelBuffers32[c] == nullptr || out.channelBuffers32[c] == nullptr)
                return nullptr;

            // An output that is another channel's input would be overwritten
            // before that channel is copied.
            for (int other = 0; other < numChannels; ++other)
                if (other != c && out.channelBuffers32[c] == in.channelBuffers32[other])
                    return nullptr;
        }

        for (int c = 0; c < numChannels; ++c)
            if (out.channelBuffers32[c] != in.channelBuffers32[c])
                std::memmove (out.channelBuffers32[c], in.channelBuffers32[c],
                              (size_t) data.numSamples * sizeof (float));

        return out.channelBuffers32;
    }
};
} // namespace korvalis
