#pragma once

// The VST 3 wrapper copies every block into buffers sized for the largest
// block the host promised in setupProcessing. A host that sends a longer block
// would make it write past them; such a block is processed as if the host had
// cut it into pieces of the promised size: each piece is one whole process
// call of the wrapper, and the block's parameter points and input events go to
// the piece their sample offset falls in, with offsets from the piece's start.
// Output parameter changes and output events go straight to the host's lists,
// as the wrapper reports them per call. Nothing here allocates.

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <array>

namespace korvalis
{
class Vst3BlockPieces
{
public:
    // A promise of no samples at all is no promise: the wrapper is prepared
    // for its own default instead, and longer blocks are cut to that.
    static constexpr int fallbackMaximum = 1024;

    // Far more than any layout of the plug-in; a block with more is answered
    // with silence.
    static constexpr int maxBuses = 16;
    static constexpr int maxChannels = 64;

    // Parameter queues beyond this many reach the first piece whole.
    static constexpr int maxQueues = 256;

    // A promise far past any host's block (2^31 - 1) would have the wrapper
    // allocate gigabytes of scratch buffers; longer blocks are cut to this.
    static constexpr int largestPiece = 65536;

    // The size the wrapper is to prepare its buffers for.
    int prepare (int promisedMaximum) noexcept
    {
        pieceSize = promisedMaximum > 0 ? std::min (promisedMaximum, largestPiece) : fallbackMaximum;
        return pieceSize;
    }

    int getPieceSize() const noexcept { return pieceSize; }

    bool mustCut (const Steinberg::Vst::ProcessData& data) const noexcept
    {
        return data.numSamples > pieceSize || data.numSamples < 0;
    }

    // Calls processPiece (ProcessData&) once per piece; the result is the
    // first piece's that failed, else kResultTrue.
    template <typename ProcessPiece>
    Steinberg::tresult process (Steinberg::Vst::ProcessData& block, ProcessPiece&& processPiece)
    {
        if (!fits (block))
        {
            silenceOutputs (block);
            return processPiece (parameterFlush (block));
        }

        const auto numSamples = std::max (0, block.numSamples);
        Steinberg::tresult result = Steinberg::kResultTrue;
        auto start = 0;

        do
        {
            const auto length = std::min (pieceSize, numSamples - start);
            const auto pieceResult = processPiece (makePiece (block, start, length));

            if (pieceResult != Steinberg::kResultTrue && result == Steinberg::kResultTrue)
                result = pieceResult;

            start += length;
        } while (start < numSamples);

        return result;
    }

private:
    // Which piece a point or event belongs to: offsets outside the block
    // count as its first or last sample.
    struct Span
    {
        Steinberg::int32 start = 0, end = 0, blockLength = 0;

        bool holds (Steinberg::int32 offset) const noexcept
        {
            const auto clamped = std::clamp (offset, 0, std::max (0, blockLength - 1));
            return clamped >= start && (clamped < end || (start == 0 && end == 0));
        }

        Steinberg::int32 inPiece (Steinberg::int32 offset) const noexcept
        {
            return std::clamp (offset, 0, std::max (0, blockLength - 1)) - start;
        }
    };

    class QueuePiece : public Steinberg::Vst::IParamValueQueue
    {
    public:
        virtual ~QueuePiece() = default;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return queue->getParameterId(); }
        Steinberg::int32 PLUGIN_API getPointCount() override;
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue,
                                                Steinberg::int32& index) override
        {
            index = -1;
            return Steinberg::kResultFalse;
        }

        Steinberg::Vst::IParamValueQueue* queue = nullptr;
        Span span;
    };

    class ChangesPiece : public Steinberg::Vst::IParameterChanges
    {
    public:
        virtual ~ChangesPiece() = default;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::int32 PLUGIN_API getParameterCount() override;
        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&,
                                                                       Steinberg::int32& index) override
        {
            index = -1;
            return nullptr;
        }

        Steinberg::Vst::IParameterChanges* changes = nullptr;
        Span span;
        std::array<QueuePiece, maxQueues> queues;
    };

    class EventsPiece : public Steinberg::Vst::IEventList
    {
    public:
        virtual ~EventsPiece() = default;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::int32 PLUGIN_API getEventCount() override;
        Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& e) override;
        Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event&) override { return Steinberg::kResultFalse; }

        Steinberg::Vst::IEventList* events = nullptr;
        Span span;
    };

    bool fits (const Steinberg::Vst::ProcessData& block) const noexcept;
    void silenceOutputs (const Steinberg::Vst::ProcessData& block) const noexcept;
    Steinberg::Vst::ProcessData& parameterFlush (const Steinberg::Vst::ProcessData& block) noexcept;
    Steinberg::Vst::ProcessData& makePiece (const Steinberg::Vst::ProcessData& block, int start, int length) noexcept;

    void offsetBuses (const Steinberg::Vst::ProcessData& block, bool inputs, int start) noexcept;
    void advanceContext (const Steinberg::Vst::ProcessContext& blockContext, int start) noexcept;

    int pieceSize = fallbackMaximum;

    Steinberg::Vst::ProcessData piece{};
    Steinberg::Vst::ProcessContext context{};
    std::array<Steinberg::Vst::AudioBusBuffers, maxBuses> inputBuses{}, outputBuses{};
    std::array<void*, maxChannels> inputChannels{}, outputChannels{};
    ChangesPiece changes;
    EventsPiece events;
};
} // namespace korvalis
