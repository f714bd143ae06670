/*
 * Presents a stretch of a VST 3 process block as a block of its own, so that a long block can be
 * processed in several calls. makePiece copies the host's block, moves the channel pointers to the
 * stretch's first sample, advances the clock and puts filtering views over the parameter changes
 * and events. The views read the host's lists on each call, so those must outlive the piece.
 * Pieces share the same members: finish with one before asking for the next. Call fits first,
 * because offsetBuses does not check its limits.
 */
#include "shell/Vst3BlockPieces.h"

#include <cmath>
#include <cstring>

using namespace Steinberg;

namespace korvalis
{
namespace
{
    // TUID parameters decay to pointers, so the length is taken from the type, not from a or b.
    bool sameIID (const TUID a, const TUID b)
    {
        return std::memcmp (a, b, sizeof (TUID)) == 0;
    }

    // Answers for the base interface and the object's own one. It takes no reference for the
    // caller.
    template <typename Interface>
    tresult answer (Interface* self, const TUID asked, const TUID own, void** obj)
    {
        if (sameIID (asked, FUnknown_iid) || sameIID (asked, own))
        {
            *obj = self;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    size_t sampleBytes (const Vst::ProcessData& block)
    {
        return block.symbolicSampleSize == Vst::kSample64 ? sizeof (Vst::Sample64) : sizeof (Vst::Sample32);
    }

    // The SDK keeps the 32-bit and 64-bit channel pointers in a union, so this one field serves
    // both sample sizes.
    void** channelsOf (Vst::AudioBusBuffers& bus)
    {
        return reinterpret_cast<void**> (bus.channelBuffers32);
    }
} // namespace

//==============================================================================
tresult PLUGIN_API Vst3BlockPieces::QueuePiece::queryInterface (const TUID asked, void** obj)
{
    return answer (this, asked, Vst::IParamValueQueue_iid, obj);
}

// Counts by the same test that getPoint uses to skip, so indexes from 0 to count - 1 find a point.
// The two conditions must stay alike.
int32 PLUGIN_API Vst3BlockPieces::QueuePiece::getPointCount()
{
    int32 count = 0;
    int32 offset = 0;
    Vst::ParamValue value = 0.0;

    for (int32 i = 0, n = queue->getPointCount(); i < n; ++i)
        if (queue->getPoint (i, offset, value) == kResultTrue && span.holds (offset))
            ++count;

    return count;
}

tresult PLUGIN_API Vst3BlockPieces::QueuePiece::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0)
        return kResultFalse;

    // Points are renumbered within the piece: if only the host's second and third points lie in
    // the span, index 0 gives the second. Each call searches from the start, and the outputs stay
    // untouched unless a point is found.
    for (int32 i = 0, n = queue->getPointCount(), found = 0; i < n; ++i)
    {
        int32 offset = 0;
        Vst::ParamValue pointValue = 0.0;

        if (queue->getPoint (i, offset, pointValue) != kResultTrue || !span.holds (offset))
            continue;

        if (found++ == index)
        {
            sampleOffset = span.inPiece (offset);
            value = pointValue;
            return kResultTrue;
        }
    }

    return kResultFalse;
}

//==============================================================================
tresult PLUGIN_API Vst3BlockPieces::ChangesPiece::queryInterface (const TUID asked, void** obj)
{
    return answer (this, asked, Vst::IParameterChanges_iid, obj);
}

int32 PLUGIN_API Vst3BlockPieces::ChangesPiece::getParameterCount()
{
    return changes->getParameterCount();
}

Vst::IParamValueQueue* PLUGIN_API Vst3BlockPieces::ChangesPiece::getParameterData (int32 index)
{
    auto* queue = changes->getParameterData (index);

    if (queue == nullptr || index < 0)
        return nullptr;

    // There is no view left for a queue past the limit. The first piece gets the host's queue
    // whole, with its offsets unchanged, and later pieces get nothing, so its changes are not
    // applied again.
    if (index >= maxQueues)
        return span.start == 0 ? queue : nullptr;

    // The view is filled in on each request and reused by index, so a pointer kept from an earlier
    // piece would show the new span once this index is asked for again.
    auto& piece = queues[(size_t) index];
    piece.queue = queue;
    piece.span = span;
    return &piece;
}

//==============================================================================
tresult PLUGIN_API Vst3BlockPieces::EventsPiece::queryInterface (const TUID asked, void** obj)
{
    return answer (this, asked, Vst::IEventList_iid, obj);
}

int32 PLUGIN_API Vst3BlockPieces::EventsPiece::getEventCount()
{
    int32 count = 0;
    Vst::Event e{};

    for (int32 i = 0, n = events->getEventCount(); i < n; ++i)
        if (events->getEvent (i, e) == kResultOk && span.holds (e.sampleOffset))
            ++count;

    return count;
}

tresult PLUGIN_API Vst3BlockPieces::EventsPiece::getEvent (int32 index, Vst::Event& e)
{
    if (index < 0)
        return kResultFalse;

    for (int32 i = 0, n = events->getEventCount(), found = 0; i < n; ++i)
    {
        // The host's events are read straight into the caller's variable, so after a failed call
        // it may hold a skipped event.
        if (events->getEvent (i, e) != kResultOk || !span.holds (e.sampleOffset))
            continue;

        if (found++ == index)
        {
            e.sampleOffset = span.inPiece (e.sampleOffset);
            return kResultOk;
        }
    }

    return kResultFalse;
}

//==============================================================================
bool Vst3BlockPieces::fits (const Vst::ProcessData& block) const noexcept
{
    // Inputs and outputs are tested separately, each against the full limits, as each side has its
    // own arrays.
    const auto fitsSide = [] (const Vst::AudioBusBuffers* buses, int32 numBuses)
    {
        if (numBuses < 0 || numBuses > maxBuses || (numBuses > 0 && buses == nullptr))
            return false;

        int32 channels = 0;

        for (int32 b = 0; b < numBuses; ++b)
        {
            if (buses[b].numChannels < 0)
                return false;

            // Buses without channel pointers take no slots here, just as offsetBuses skips them.
            // The total runs over all buses of the side because their pointers are packed into one
            // array.
            if (buses[b].channelBuffers32 != nullptr)
                channels += buses[b].numChannels;

            if (channels > maxChannels)
                return false;
        }

        return true;
    };

    return fitsSide (block.inputs, block.numInputs) && fitsSide (block.outputs, block.numOutputs);
}

// Writes directly to the host's buffers and uses none of the fixed arrays, so it also works for a
// block that fits rejects.
void Vst3BlockPieces::silenceOutputs (const Vst::ProcessData& block) const noexcept
{
    if (block.outputs == nullptr || block.numSamples <= 0)
        return;

    // All-zero bytes are 0.0 in both sample formats, so only the length differs: 512 samples take
    // 2048 bytes in 32-bit and 4096 in 64-bit.
    const auto bytes = (size_t) block.numSamples * sampleBytes (block);

    for (int32 b = 0; b < block.numOutputs; ++b)
    {
        auto& bus = block.outputs[b];

        if (auto** channels = channelsOf (bus))
            for (int32 c = 0; c < bus.numChannels; ++c)
                if (channels[c] != nullptr)
                    std::memset (channels[c], 0, bytes);
    }
}

// What the wrapper takes for a host that only passes parameter changes.
Vst::ProcessData& Vst3BlockPieces::parameterFlush (const Vst::ProcessData& block) noexcept
{
    piece = block;
    piece.numSamples = 0;
    piece.numInputs = 0;
    piece.numOutputs = 0;
    piece.inputs = nullptr;
    piece.outputs = nullptr;
    return piece;
}

Vst::ProcessData& Vst3BlockPieces::makePiece (const Vst::ProcessData& block, int start, int length) noexcept
{
    // The copy comes first because the steps below overwrite its fields. Lists and a context that
    // the host left null stay null.
    piece = block;
    piece.numSamples = length;

    offsetBuses (block, true, start);
    offsetBuses (block, false, start);

    const Span span{start, start + length, std::max (0, block.numSamples)};

    if (block.inputParameterChanges != nullptr)
    {
        changes.changes = block.inputParameterChanges;
        changes.span = span;
        piece.inputParameterChanges = &changes;
    }

    if (block.inputEvents != nullptr)
    {
        events.events = block.inputEvents;
        events.span = span;
        piece.inputEvents = &events;
    }

    if (block.processContext != nullptr)
    {
        advanceContext (*block.processContext, start);
        piece.processContext = &context;
    }

    return piece;
}

void Vst3BlockPieces::offsetBuses (const Vst::ProcessData& block, bool inputs, int start) noexcept
{
    const auto* source = inputs ? block.inputs : block.outputs;
    const auto numBuses = inputs ? block.numInputs : block.numOutputs;
    auto& buses = inputs ? inputBuses : outputBuses;
    auto& channels = inputs ? inputChannels : outputChannels;
    // The offset is in bytes because the channels are handled untyped: a start of 512 is 2048
    // bytes for 32-bit samples.
    const auto offset = (size_t) start * sampleBytes (block);
    int used = 0;

    for (int32 b = 0; b < numBuses; ++b)
    {
        buses[(size_t) b] = source[b];
        auto** from = channelsOf (buses[(size_t) b]);

        if (from == nullptr)
            continue;

        // Buses follow one another in the channel array: two stereo buses use slots 0 to 1 and 2
        // to 3.
        auto** to = channels.data() + used;

        // A null channel must stay null; adding the offset would turn it into a pointer that looks
        // usable.
        for (int32 c = 0; c < source[b].numChannels; ++c)
            to[c] = from[c] != nullptr ? static_cast<char*> (from[c]) + offset : nullptr;

        buses[(size_t) b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (to);
        used += source[b].numChannels;
    }

    (inputs ? piece.inputs : piece.outputs) = numBuses > 0 ? buses.data() : nullptr;
}

// The host's clock at the piece's first sample.
void Vst3BlockPieces::advanceContext (const Vst::ProcessContext& blockContext, int start) noexcept
{
    using Context = Vst::ProcessContext;
    // Starts from the host's own context each time, so advances don't add up from piece to piece.
    context = blockContext;
    context.projectTimeSamples += start;
    context.continousTimeSamples += start;

    // Without a sample rate, samples can't be turned into time, so only the sample positions move.
    if (context.sampleRate <= 0.0)
        return;

    const auto seconds = (double) start / context.sampleRate;

    // System time is in nanoseconds: 480 samples at 48 kHz add 10,000,000.
    if ((context.state & Context::kSystemTimeValid) != 0)
        context.systemTime += (int64) std::llround (seconds * 1.0e9);

    if ((context.state & Context::kProjectTimeMusicValid) == 0 || (context.state & Context::kTempoValid) == 0)
        return;

    // Musical time is in quarter notes: 24000 samples at 48 kHz are half a second, which at 120
    // beats per minute adds 1.
    context.projectTimeMusic += seconds * context.tempo / 60.0;

    if ((context.state & Context::kBarPositionValid) != 0 && (context.state & Context::kTimeSigValid) != 0 &&
        context.timeSigDenominator > 0 && context.timeSigNumerator > 0)
    {
        // The bar length is in quarter notes too, so 6/8 gives 4 * 6 / 8 = 3.
        const auto barLength = 4.0 * context.timeSigNumerator / context.timeSigDenominator;
        const auto bars = std::floor ((context.projectTimeMusic - context.barPositionMusic) / barLength);

        // The bar start moves by whole bars only. In 4/4, with a bar start of 8 and a position of
        // 12.5, one bar has passed and the start becomes 12; inside the same bar it stays.
        if (bars > 0.0)
            context.barPositionMusic += bars * barLength;
    }
}
} // namespace korvalis
