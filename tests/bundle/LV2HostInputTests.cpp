// The LV2 bundle under hosts that give it what JUCE's client does not expect,
// or say what is not so: Audacity 3.2.4's features and options, block-length
// options in every width and none, runs longer than any maximum, and event
// sequences whose sizes lie. Driven through a small host of our own on the
// bare LV2 interfaces.

#include "AudioThreadProbe.h"
#include "LV2Host.h"
#include "common/HermeticEnvironment.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

using namespace rivulen::test;

namespace
{
const std::string bundleFolder = RIVULEN_LV2_BUNDLE;
const std::string pluginUri = "https://korvalis.example/plugins/rivulen-v2";

// The plug-in reads its settings from the HOME it finds: a fresh one for the
// whole process.
class FreshHome : public ::testing::Environment
{
public:
    void SetUp() override { home = std::make_unique<HermeticEnvironment>(); }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<HermeticEnvironment> home;
};
[[maybe_unused]] const auto* const freshHome = ::testing::AddGlobalTestEnvironment (new FreshHome);

// A host that says what JUCE's client asks for: a bounded, 4-byte maximum.
HostOffer plainHost (int maxBlockLength)
{
    HostOffer offer;
    offer.featuresWithoutData = {LV2_BUF_SIZE__boundedBlockLength};
    offer.featuresWithData = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options};
    offer.options = {intOption (LV2_BUF_SIZE__maxBlockLength, maxBlockLength, 4)};
    return offer;
}

// A fresh instance with the line tables a fresh process draws, so renders compare.
std::unique_ptr<LV2Instance> start (const HostOffer& offer, double sampleRate = 48000.0)
{
    std::srand (1);
    return std::make_unique<LV2Instance> (bundleFolder, offer, sampleRate);
}

struct Render
{
    std::vector<float> left, right;
    long long allocations = 0;
};

// A click once the smoothing has settled.
constexpr int clickAt = 40000;

// The click through the instance, in runs of the given length.
Render render (LV2Instance& plugin, int total, int runLength)
{
    std::vector<float> inL ((size_t) total), inR ((size_t) total);
    inL[clickAt] = 0.5f;
    inR[clickAt] = -0.25f;
    Render out{std::vector<float> ((size_t) total), std::vector<float> ((size_t) total)};
    for (int done = 0; done < total; done += runLength)
    {
        const auto n = std::min (runLength, total - done);
        const float* in[] = {inL.data() + done, inR.data() + done};
        float* o[] = {out.left.data() + done, out.right.data() + done};
        if (done != 0)
            arm();
        plugin.run (in, o, (uint32_t) n);
        if (done != 0)
            out.allocations += disarm().allocations;
    }
    return out;
}

TEST (LV2HostInput, AudacityAppliesTheEffect)
{
    constexpr int total = 3 * 44100;
    auto reference = start (plainHost (512), 44100.0);
    ASSERT_NE (reference->instance(), nullptr);
    const auto expected = render (*reference, total, 512);

    auto audacity = start (audacity324(), 44100.0);
    ASSERT_NE (audacity->instance(), nullptr) << "refused Audacity's options";
    const auto applied = render (*audacity, total, 8192);

    EXPECT_EQ (applied.left, expected.left);
    EXPECT_EQ (applied.right, expected.right);
    EXPECT_EQ (applied.allocations, 0);

    // The echoes are there: the dry click at full level, silence, then the
    // first echo no earlier than the 60 ms Range.
    const auto peak = [&] (int from, int to)
    {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max (p, std::abs (applied.left[(size_t) i]));
        return p;
    };
    EXPECT_NEAR (applied.left[clickAt], 0.5f, 1.0e-3f);
    EXPECT_LT (peak (clickAt + 1, clickAt + 44100 * 59 / 1000), 1.0e-6f);
    EXPECT_GT (peak (clickAt + 44100 * 59 / 1000, clickAt + 44100 / 2), 1.0e-3f);
}

// Whatever a host says of its largest block, the plug-in starts, and a run
// longer than any maximum sounds exactly as the same audio in runs of 512.
TEST (LV2HostInput, EveryMaximumBlockLengthRendersAsShortRuns)
{
    constexpr int total = 60000;
    auto reference = start (plainHost (512));
    const auto expected = render (*reference, total, 512);

    const auto key = LV2_BUF_SIZE__maxBlockLength;
    HostOption noValue = intOption (key, 512, 4);
    noValue.nullValue = true;
    const struct
    {
        const char* what;
        std::vector<HostOption> options;
    } cases[] = {
        {"atom:Int in 4 bytes", {intOption (key, 512, 4)}},
        {"atom:Int in 8 bytes", {intOption (key, 512, 8)}},
        {"atom:Long in 8 bytes", {intOption (key, 512, 8, LV2_ATOM__Long)}},
        {"atom:Long in 4 bytes", {intOption (key, 512, 4, LV2_ATOM__Long)}},
        {"atom:Float", {floatOption (key, 512.0, 4)}},
        {"atom:Double", {floatOption (key, 512.0, 8)}},
        {"a megasample", {intOption (key, 1 << 20, 8)}},
        {"more than 32 bits", {intOption (key, int64_t (1) << 40, 8)}},
        {"the largest Int", {intOption (key, std::numeric_limits<int32_t>::max(), 4)}},
        {"zero", {intOption (key, 0, 4)}},
        {"negative", {intOption (key, -1, 4)}},
        {"2 bytes", {intOption (key, 512, 2)}},
        {"16 bytes", {intOption (key, 512, 16)}},
        {"a string", {intOption (key, 512, 4, LV2_ATOM__String)}},
        {"not a number", {floatOption (key, std::nan (""), 4)}},
        {"no value", {noValue}},
        {"no maximum at all", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostOffer offer = plainHost (512);
        offer.options = c.options;
        auto plugin = start (offer);
        ASSERT_NE (plugin->instance(), nullptr);
        const auto rendered = render (*plugin, total, total / 2);
        EXPECT_EQ (rendered.left, expected.left);
        EXPECT_EQ (rendered.right, expected.right);
        EXPECT_EQ (rendered.allocations, 0);
    }
}

// Atom sequences as a host lays them out, with room to lie.
class Sequence
{
public:
    explicit Sequence (UridMap& m)
        : urids (m)
    {
        put32 (0);
        put32 (urids.map (LV2_ATOM__Sequence));
        put32 (0); // unit
        put32 (0); // pad
    }

    // A patch:Set of a parameter, as one event; bodyPad false leaves the
    // object's last padding out of its size.
    Sequence& set (const std::string& parameter, float value, bool bodyPad = true)
    {
        const auto object = urids.map (LV2_ATOM__Object), urid = urids.map (LV2_ATOM__URID),
                   floatType = urids.map (LV2_ATOM__Float);
        eventHeader (bodyPad ? 56 : 52, object);
        put32 (0);
        put32 (urids.map (LV2_PATCH__Set));
        property (LV2_PATCH__property, 4, urid);
        put32 (urids.map (pluginUri + ":" + parameter));
        put32 (0);
        property (LV2_PATCH__value, 4, floatType);
        uint32_t bits;
        std::memcpy (&bits, &value, 4);
        put32 (bits);
        put32 (0);
        return *this;
    }

    Sequence& eventHeader (uint32_t size, uint32_t type)
    {
        put32 (0);
        put32 (0); // frames
        put32 (size);
        put32 (type);
        return *this;
    }

    Sequence& property (const std::string& key, uint32_t size, uint32_t type)
    {
        put32 (urids.map (key));
        put32 (0);
        put32 (size);
        put32 (type);
        return *this;
    }

    Sequence& put32 (uint32_t v)
    {
        const auto at = bytes.size();
        bytes.resize (at + 4);
        std::memcpy (bytes.data() + at, &v, 4);
        return *this;
    }

    // The bytes, with the sequence's own size counting all but the last
    // shortBy bytes, or the given size.
    std::vector<unsigned char> done (uint32_t shortBy = 0) const
    {
        return withSize ((uint32_t) bytes.size() - 8 - shortBy);
    }

    std::vector<unsigned char> withSize (uint32_t size) const
    {
        auto b = bytes;
        std::memcpy (b.data(), &size, 4);
        return b;
    }

    size_t size() const { return bytes.size(); }

    UridMap& urids;

private:
    std::vector<unsigned char> bytes;
};

// Every lie is sent after a good message (Feedback 20 %) and, where the walk
// can go on, before another (Return 80 %): the plug-in keeps playing, takes
// the good messages whole and nothing of the lie.
TEST (LV2HostInput, LyingEventSizesAreNeverRead)
{
    constexpr double feedbackDefault = 50.0, returnDefault = 25.0;
    struct Case
    {
        const char* what;
        std::function<std::vector<unsigned char> (Sequence&)> build;
        double feedback, ret;
        int sequenceSize = 0; // the host's declared buffer, 0 for none
    };
    const auto object = [] (Sequence& s) { return s.urids.map (LV2_ATOM__Object); };
    const Case cases[] = {
        {"a body of 0xfffffff0 in a 100-byte sequence",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).eventHeader (0xfffffff0u, object (s)).put32 (0);
             return s.done();
         },
         20.0, returnDefault},
        {"a MIDI event of 0xfffffff0",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).eventHeader (0xfffffff0u, s.urids.map (LV2_MIDI__MidiEvent)).put32 (0x90);
             return s.done();
         },
         20.0, returnDefault},
        {"a body of 0xffffffff",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).eventHeader (0xffffffffu, object (s));
             return s.done();
         },
         20.0, returnDefault},
        {"an event one byte past the end",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).set ("Return", 80.0f);
             return s.done (1);
         },
         20.0, returnDefault},
        {"an event header cut short",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).put32 (0).put32 (0);
             return s.done();
         },
         20.0, returnDefault},
        {"a sequence shorter than its own header",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f);
             return s.withSize (4);
         },
         feedbackDefault, returnDefault},
        {"a property past the end of its object",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).eventHeader (56, object (s)).put32 (0).put32 (s.urids.map (LV2_PATCH__Set));
             s.property (LV2_PATCH__property, 4, s.urids.map (LV2_ATOM__URID))
                 .put32 (s.urids.map (pluginUri + ":Depth"))
                 .put32 (0);
             s.property (LV2_PATCH__value, 1000, s.urids.map (LV2_ATOM__Float)).put32 (0).put32 (0);
             s.set ("Return", 80.0f);
             return s.done();
         },
         20.0, 80.0},
        {"a property header cut short",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).eventHeader (40, object (s)).put32 (0).put32 (s.urids.map (LV2_PATCH__Set));
             s.property (LV2_PATCH__property, 4, s.urids.map (LV2_ATOM__URID))
                 .put32 (s.urids.map (pluginUri + ":Depth"))
                 .put32 (0);
             s.put32 (s.urids.map (LV2_PATCH__value)).put32 (0);
             s.set ("Return", 80.0f);
             return s.done();
         },
         20.0, 80.0},
        {"an object shorter than its header",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).eventHeader (4, object (s)).put32 (0).put32 (0);
             s.set ("Return", 80.0f);
             return s.done();
         },
         20.0, 80.0},
        {"a URID without its bytes at the end of the object",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).eventHeader (48, object (s)).put32 (0).put32 (s.urids.map (LV2_PATCH__Set));
             s.property (LV2_PATCH__value, 4, s.urids.map (LV2_ATOM__Float)).put32 (0x42c80000).put32 (0);
             s.property (LV2_PATCH__property, 0, s.urids.map (LV2_ATOM__URID));
             s.set ("Return", 80.0f);
             return s.done();
         },
         20.0, 80.0},
        {"the last event's padding left out of the sizes",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).set ("Return", 80.0f, false);
             return s.done (4);
         },
         20.0, 80.0},
        {"a sequence larger than the buffer the host declared",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).set ("Return", 80.0f);
             return s.withSize (0xffffff00u);
         },
         feedbackDefault, returnDefault, 4096},
        {"a sequence that fills the declared buffer",
         [&] (Sequence& s)
         {
             s.set ("Feedback", 20.0f).set ("Return", 80.0f);
             return s.done();
         },
         20.0, 80.0, 16 + 72 + 72},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto offer = plainHost (512);
        if (c.sequenceSize != 0)
            offer.options.push_back (intOption (LV2_BUF_SIZE__sequenceSize, c.sequenceSize, 4));
        auto plugin = start (offer);
        ASSERT_NE (plugin->instance(), nullptr);

        Sequence s (plugin->urids());
        const auto bytes = c.build (s);
        std::vector<float> in (512, 0.25f), outL (512), outR (512);
        const float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {outL.data(), outR.data()};
        arm();
        plugin->run (inputs, outputs, 512, &bytes);
        const auto counts = disarm();
        plugin->run (inputs, outputs, 512);

        EXPECT_EQ (counts.allocations, 0);
        EXPECT_TRUE (std::isfinite (outL[511]) && std::isfinite (outR[511]));
        const auto state = decodeBase64 (plugin->storeState());
        EXPECT_NEAR (stateValue (state, "Feedback"), c.feedback, 1.0e-4);
        EXPECT_NEAR (stateValue (state, "Return"), c.ret, 1.0e-4);
        EXPECT_NEAR (stateValue (state, "Depth"), 0.0, 1.0e-4);
    }
}

// The plug-in's own messages stay inside the sequence buffer the host
// declared, whatever capacity the output's atom claims. (The parameters reach
// the host through their control ports, so a restored state announces no
// values on the atom port any more; what is written is the sequence itself.)
TEST (LV2HostInput, OutputStaysInsideTheDeclaredBuffer)
{
    auto source = start (plainHost (512));
    const auto changedState = [&]
    {
        Sequence s (source->urids());
        const auto bytes = s.set ("Feedback", 20.0f).set ("Return", 80.0f).done();
        std::vector<float> in (64), out (64);
        const float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {out.data(), out.data()};
        source->run (inputs, outputs, 64, &bytes);
        return source->storeState();
    }();

    for (const int declared : {0, 64})
    {
        SCOPED_TRACE (declared);
        auto offer = plainHost (512);
        if (declared != 0)
            offer.options.push_back (intOption (LV2_BUF_SIZE__sequenceSize, declared, 4));
        auto plugin = start (offer);
        ASSERT_TRUE (plugin->restoreState (changedState));

        auto& out = plugin->outputSequence();
        std::fill (out.begin(), out.end(), (unsigned char) 0xab);
        std::vector<float> in (64), audio (64);
        const float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {audio.data(), audio.data()};
        plugin->run (inputs, outputs, 64);

        size_t written = 0;
        for (size_t i = 8; i < out.size(); ++i)
            if (out[i] != 0xab)
                written = i + 1;
        EXPECT_LE (written, declared != 0 ? (size_t) declared : out.size());
    }
}
} // namespace
