// How the VST 3 wrapper cuts a block longer than the host promised: the
// pieces it hands on, with their channels, parameter points, events and the
// host's clock, as a host that kept its promise would have sent them.

#include "shell/Vst3BlockPieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Steinberg;
using korvalis::Vst3BlockPieces;

namespace
{
// Fills in the reference counting part of a VST 3 interface for objects the test itself owns. The
// count stays at 1 and nothing is deleted on release, so a fake must outlive every call that is
// given a pointer to it.
template <typename Interface>
struct Fake : Interface
{
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        // The pointer is cleared before failing, so a caller never reads a stale one.
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// One parameter's changes within a block, as pairs of sample offset and value. Offsets are handed
// out exactly as stored, even outside the block, so a test can play a careless host.
struct Queue : Fake<Vst::IParamValueQueue>
{
    Vst::ParamID id = 0;
    std::vector<std::pair<int32, double>> points;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }
    // Refuses to write: the host's lists are input, and a cutter that tried to add to them would
    // get a failure.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
};

struct Changes : Fake<Vst::IParameterChanges>
{
    // getParameterData hands out pointers into this vector, so it must not be resized once
    // processing has begun.
    std::vector<Queue> queues;

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
};

struct Events : Fake<Vst::IEventList>
{
    std::vector<Vst::Event> events;

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kResultFalse;
        // Hands out a copy, so changing the offset of a received event leaves the stored one
        // alone.
        e = events[(size_t) index];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Vst::Event&) override { return kResultFalse; }
};

// What the wrapper is handed for one piece.
struct Piece
{
    int32 numSamples = 0, numInputs = 0, numOutputs = 0;
    std::vector<const void*> inputChannels, outputChannels;
    std::vector<std::pair<int32, double>> points; // of the first queue
    std::vector<int32> eventOffsets;
    Vst::ProcessContext context{};
    bool changesGiven = false;
};

// Reads a piece while its call is still running, so nothing depends on the piece's lists or clock
// staying valid afterwards. Channels are kept as addresses, not samples, because the tests ask
// where in the host's buffer a piece starts.
Piece record (Vst::ProcessData& data)
{
    Piece p;
    p.numSamples = data.numSamples;
    p.numInputs = data.numInputs;
    p.numOutputs = data.numOutputs;
    // The bus count is tested first, so the bus array is not touched when a piece comes without
    // buses.
    for (int32 c = 0; data.numInputs > 0 && c < data.inputs[0].numChannels; ++c)
        p.inputChannels.push_back (data.inputs[0].channelBuffers32[c]);
    for (int32 c = 0; data.numOutputs > 0 && c < data.outputs[0].numChannels; ++c)
        p.outputChannels.push_back (data.outputs[0].channelBuffers32[c]);

    // Without a list, changesGiven stays false, which tells a missing list from an empty one.
    if (auto* changes = data.inputParameterChanges)
    {
        p.changesGiven = true;
        if (auto* queue = changes->getParameterData (0))
            for (int32 i = 0; i < queue->getPointCount(); ++i)
            {
                int32 offset = 0;
                Vst::ParamValue value = 0.0;
                EXPECT_EQ (queue->getPoint (i, offset, value), kResultTrue);
                p.points.emplace_back (offset, value);
            }
    }

    if (auto* events = data.inputEvents)
        for (int32 i = 0; i < events->getEventCount(); ++i)
        {
            Vst::Event e{};
            EXPECT_EQ (events->getEvent (i, e), kResultOk);
            p.eventOffsets.push_back (e.sampleOffset);
        }

    // Without a host clock the recorded context stays all zero.
    if (data.processContext != nullptr)
        p.context = *data.processContext;
    return p;
}

// A stereo block of float samples on one bus each way.
struct Block
{
    // A negative length would turn into a huge size_t, so the buffers are clamped to empty while
    // data keeps the length as given.
    explicit Block (int numSamples)
        : left ((size_t) std::max (0, numSamples), 0.5f)
        , right (left)
    {
        channels[0] = left.data();
        channels[1] = right.data();
        in.numChannels = out.numChannels = 2;
        // Input and output share one channel array, as in a host that processes in place. Clearing
        // an entry of channels therefore removes that channel on both sides.
        in.channelBuffers32 = out.channelBuffers32 = channels;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
    }

    // The order matters: members are initialised as declared, and right is copied from left.
    std::vector<float> left, right;
    Vst::Sample32* channels[2]{};
    Vst::AudioBusBuffers in{}, out{};
    // Points at in and out of this same object, so a copied Block would still refer to the buffers
    // of the first.
    Vst::ProcessData data{};
};

// Returns the pieces in the order they were handed on. Each call reports success and the overall
// result is dropped; the tests that need it call process themselves.
std::vector<Piece> cut (Vst3BlockPieces& pieces, Vst::ProcessData& data)
{
    std::vector<Piece> seen;
    pieces.process (data,
                    [&] (Vst::ProcessData& piece)
                    {
                        seen.push_back (record (piece));
                        return kResultTrue;
                    });
    return seen;
}

TEST (Vst3BlockPieces, PointsEventsAndTheClockGoToThePieceTheyFallIn)
{
    Vst3BlockPieces pieces;
    ASSERT_EQ (pieces.prepare (512), 512);

    // At most 512 samples a piece, 1300 become 512, 512 and 276, starting at 0, 512 and 1024.
    Block block (1300);
    block.channels[1] = nullptr; // a host may leave a channel out

    Changes changes;
    changes.queues.resize (1);
    // Offsets outside the block count as its first and last sample.
    changes.queues[0].points = {{-5, 0.1}, {0, 0.2}, {511, 0.3}, {512, 0.4}, {1299, 0.5}, {5000, 0.6}};
    block.data.inputParameterChanges = &changes;

    Events events;
    // 600 falls 88 samples into the second piece, and 1299 lands at 275 in the third. 2000 lies
    // past the end, so it counts as sample 1299 and lands at 275 too.
    for (const auto offset : {0, 600, 1299, 2000})
    {
        Vst::Event e{};
        e.sampleOffset = offset;
        events.events.push_back (e);
    }
    block.data.inputEvents = &events;

    Vst::ProcessContext context{};
    // These flags tell which fields of the context hold values; the musical position, tempo, bar
    // position and time signature set below are the ones marked valid.
    context.state = Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kTempoValid |
                    Vst::ProcessContext::kBarPositionValid | Vst::ProcessContext::kTimeSigValid;
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    context.projectTimeSamples = 1000;
    // Just before the bar line at 8. At 120 beats a minute 512 samples last about 0.0213 quarter
    // notes, so the second piece starts near 8.011, in the next bar.
    context.projectTimeMusic = 7.99;
    context.barPositionMusic = 4.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    block.data.processContext = &context;

    ASSERT_TRUE (pieces.mustCut (block.data));
    const auto seen = cut (pieces, block.data);
    ASSERT_EQ (seen.size(), 3u);

    const int32 sizes[] = {512, 512, 276};
    // 511 is the last sample of the first piece and 512 the first of the second, so the cut falls
    // exactly between them. 1299 and the clamped 5000 share offset 275, and both points are kept,
    // in order.
    const std::vector<std::pair<int32, double>> points[] = {
        {{0, 0.1}, {0, 0.2}, {511, 0.3}}, {{0, 0.4}}, {{275, 0.5}, {275, 0.6}}};
    const std::vector<int32> eventOffsets[] = {{0}, {88}, {275, 275}};
    const double bars[] = {4.0, 8.0, 8.0};

    for (size_t i = 0; i < seen.size(); ++i)
    {
        SCOPED_TRACE ("piece " + std::to_string (i));
        const auto start = 512 * (int) i;
        EXPECT_EQ (seen[i].numSamples, sizes[i]);
        ASSERT_EQ (seen[i].inputChannels.size(), 2u);
        EXPECT_EQ (seen[i].inputChannels[0], block.left.data() + start);
        // A missing channel must stay null; adding the piece's start to it would give a pointer
        // that looks usable.
        EXPECT_EQ (seen[i].inputChannels[1], nullptr);
        EXPECT_EQ (seen[i].outputChannels[0], block.left.data() + start);
        EXPECT_EQ (seen[i].points, points[i]);
        EXPECT_EQ (seen[i].eventOffsets, eventOffsets[i]);
        EXPECT_EQ (seen[i].context.projectTimeSamples, 1000 + start);
        // Samples over the rate give seconds, and 120 beats a minute are 2 quarter notes a second.
        EXPECT_DOUBLE_EQ (seen[i].context.projectTimeMusic, 7.99 + start / 48000.0 * 2.0);
        EXPECT_DOUBLE_EQ (seen[i].context.barPositionMusic, bars[i]);
    }

    // The host's own block is left as it was.
    EXPECT_EQ (block.channels[0], block.left.data());
    // The clock is moved on for the pieces without writing to the host's context.
    EXPECT_EQ (context.projectTimeSamples, 1000);
}

TEST (Vst3BlockPieces, PieceSizesForEveryPromise)
{
    const struct
    {
        // An empty list of pieces means the block is not to be cut, which differs from a single
        // piece of 0 samples.
        int promised, numSamples;
        std::vector<int32> pieces;
    } cases[] = {
        {512, 512, {}}, // kept: not cut at all
        {512, 1300, {512, 512, 276}},
        {64, 8192, std::vector<int32> (128, 64)},
        {1, 3, {1, 1, 1}},
        {0, 3000, {1024, 1024, 952}}, // no promise: the wrapper's default
        {-3, 1025, {1024, 1}},
        {512, -7, {0}},                  // a negative length is no samples
        {2147483647, 65537, {65536, 1}}, // a promise past any buffer the wrapper could hold
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.promised) + " promised, " + std::to_string (c.numSamples) + " sent");
        Vst3BlockPieces pieces;
        // A promise of zero or less selects the fallback, and a larger one is capped at
        // largestPiece.
        EXPECT_EQ (pieces.prepare (c.promised), c.promised <= 0 ? Vst3BlockPieces::fallbackMaximum
                                                                : std::min (c.promised, Vst3BlockPieces::largestPiece));
        // At least one sample is allocated and the length under test is set afterwards, so -7
        // arrives with channel pointers to a real buffer.
        Block block (std::max (c.numSamples, 1));
        block.data.numSamples = c.numSamples;

        if (c.pieces.empty())
        {
            EXPECT_FALSE (pieces.mustCut (block.data));
            continue;
        }

        // True for the negative length as well, though it is shorter than the promise: it has to
        // be turned into 0.
        ASSERT_TRUE (pieces.mustCut (block.data));
        std::vector<int32> sizes;
        for (const auto& piece : cut (pieces, block.data))
            sizes.push_back (piece.numSamples);
        EXPECT_EQ (sizes, c.pieces);
    }
}

TEST (Vst3BlockPieces, DoublePrecisionChannelsMoveByTheirOwnSize)
{
    Vst3BlockPieces pieces;
    pieces.prepare (100);

    std::vector<double> samples (250);
    Vst::Sample64* channels[] = {samples.data()};
    Vst::AudioBusBuffers bus{};
    bus.numChannels = 1;
    bus.channelBuffers64 = channels;
    Vst::ProcessData data{};
    // Tells which type of channel pointer the bus holds, and so how far one sample is. Moving on
    // by 100 floats instead of 100 doubles would land on sample 50.
    data.symbolicSampleSize = Vst::kSample64;
    data.numSamples = 250;
    data.numInputs = data.numOutputs = 1;
    data.inputs = data.outputs = &bus;

    std::vector<const void*> starts;
    pieces.process (data,
                    [&] (Vst::ProcessData& piece)
                    {
                        starts.push_back (piece.outputs[0].channelBuffers64[0]);
                        return kResultTrue;
                    });
    // 250 samples at 100 a piece start at 0, 100 and 200; the last piece holds 50.
    EXPECT_EQ (starts, (std::vector<const void*>{samples.data(), samples.data() + 100, samples.data() + 200}));
}

// More buses or channels than the wrapper keeps room for: no layout of the
// plug-in has them, so the outputs are silenced, and the parameter changes
// still reach the plug-in, in a call without audio.
TEST (Vst3BlockPieces, MoreBusesThanAnyLayoutGetSilenceAndTheirParameterChanges)
{
    Vst3BlockPieces pieces;
    pieces.prepare (64);

    // One more than there is room for, the smallest count that takes this path.
    constexpr int numBuses = Vst3BlockPieces::maxBuses + 1;
    std::vector<std::vector<float>> samples (numBuses, std::vector<float> (1000, 1.0f));
    std::vector<Vst::Sample32*> channels;
    // Filled completely before the buses take addresses of its entries, since a growing vector may
    // move them.
    for (auto& s : samples)
        channels.push_back (s.data());
    std::vector<Vst::AudioBusBuffers> buses (numBuses);
    for (int b = 0; b < numBuses; ++b)
    {
        buses[(size_t) b].numChannels = 1;
        buses[(size_t) b].channelBuffers32 = &channels[(size_t) b];
    }

    Changes changes;
    changes.queues.resize (1);
    // Offset 900 lies far past the promised 64 samples, yet the point must arrive without any
    // cutting.
    changes.queues[0].points = {{900, 0.7}};

    Vst::ProcessData data{};
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = 1000;
    data.numOutputs = numBuses;
    data.outputs = buses.data();
    data.inputParameterChanges = &changes;

    // Shallow copies are enough here, as only the counts and the address of the changes list are
    // looked at later.
    std::vector<Vst::ProcessData> calls;
    EXPECT_EQ (pieces.process (data,
                               [&] (Vst::ProcessData& piece)
                               {
                                   calls.push_back (piece);
                                   return kResultTrue;
                               }),
               kResultTrue);

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].numSamples, 0);
    EXPECT_EQ (calls[0].numInputs, 0);
    EXPECT_EQ (calls[0].numOutputs, 0);
    // The very list the host sent, not a rewritten one.
    EXPECT_EQ (calls[0].inputParameterChanges, &changes);

    // All 1000 samples started as 1, so the count shows that the whole host block was silenced,
    // not just the first 64.
    for (const auto& s : samples)
        EXPECT_EQ (std::count (s.begin(), s.end(), 0.0f), 1000);
}

TEST (Vst3BlockPieces, AFailingPieceIsReportedAndTheRestStillRun)
{
    Vst3BlockPieces pieces;
    pieces.prepare (10);
    Block block (35);

    int calls = 0;
    // 35 samples at 10 a piece make four calls, of 10, 10, 10 and 5. Only the second fails, so its
    // result has to survive the two successes that follow.
    const auto result =
        pieces.process (block.data, [&] (Vst::ProcessData&) { return ++calls == 2 ? kResultFalse : kResultTrue; });
    EXPECT_EQ (result, kResultFalse);
    EXPECT_EQ (calls, 4);
}
} // namespace
