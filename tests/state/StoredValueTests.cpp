// The readers under every stored value: the bytes of a file from outside, and
// the numbers and entries of a stored "Parameters" element.

#include "StateHost.h"
#include "common/NonRegularFiles.h"
#include "common/TemporaryHome.h"

#include "parameters/ParameterTable.h"
#include "state/FileBytes.h"
#include "state/StoredParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace rivulen::test;

namespace
{
using Status = korvalis::FileBytes::Status;

TEST (FileBytes, ReadsRegularFilesWithinTheLimitAndNothingElse)
{
    TemporaryHome home;
    const auto folder = home.path();
    const auto write = [&folder] (const char* name, const std::string& bytes)
    {
        const auto file = folder.getChildFile (name);
        // The framework deletes a file that it is to replace with no data.
        EXPECT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };

    const std::string limitBytes (100, 'x');
    const auto atLimit = write ("AtLimit.kp", limitBytes);
    const auto empty = write ("Empty.kp", {});
    const auto overLimit = write ("OverLimit.kp", limitBytes + "y");
    const auto link = folder.getChildFile ("Link.kp");
    ASSERT_TRUE (atLimit.createSymbolicLink (link, true));
    const auto dangling = folder.getChildFile ("Dangling.kp");
    ASSERT_TRUE (folder.getChildFile ("Gone.kp").createSymbolicLink (dangling, true));
    NonRegularFiles odd;
    ASSERT_NO_FATAL_FAILURE (makeNonRegularFiles (folder, odd));

    const struct
    {
        const char* name;
        juce::File file;
        Status status;
        size_t bytes;
    } cases[] = {
        {"a file at the limit", atLimit, Status::read, 100},
        {"an empty file", empty, Status::read, 0},
        {"a link to a file", link, Status::read, 100},
        {"a file one byte past the limit", overLimit, Status::tooLarge, 0},
        {"a sparse file far past it", odd.sparse, Status::tooLarge, 0},
        {"no file", folder.getChildFile ("None.kp"), Status::missing, 0},
        {"no path", juce::File(), Status::missing, 0},
        {"a path through a file", atLimit.getChildFile ("Inner.kp"), Status::missing, 0},
        {"a dangling link", dangling, Status::missing, 0},
        {"a folder", odd.directory, Status::notRegularFile, 0},
        {"a named pipe without a writer", odd.fifo, Status::notRegularFile, 0},
        {"a device", odd.zero, Status::notRegularFile, 0},
        {"a loop of links", odd.loopA, Status::unreadable, 0},
    };

    for (const auto& c : cases)
    {
        const auto result = korvalis::readFileBytes (c.file, 100);
        EXPECT_EQ ((int) result.status, (int) c.status) << c.name;
        EXPECT_EQ (result.data.getSize(), c.bytes) << c.name;
    }

    EXPECT_EQ (korvalis::readFileBytes (atLimit, 100).data.toString(), juce::String (limitBytes));
}

bool sameNumber (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}

// As the framework reads a stored value, where the framework has an answer;
// a defined one where its own reader overflows.
TEST (StoredNumber, ReadsAsTheFrameworkReadsWithADefinedResultForEveryText)
{
    for (const char* text : {"60", "-25.5", "  7e2", "+.5", "1.5 kHz", "1,5", "abc", "", "- 25", "0x10", "-0X1p3",
                             "1e-5", "12e", "nan", "inf", "-infinity"})
        EXPECT_PRED2 (sameNumber, korvalis::readStoredNumber (text), juce::String (text).getDoubleValue()) << text;

    constexpr auto infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ (korvalis::readStoredNumber ("1e111111111111"), infinity);
    EXPECT_EQ (korvalis::readStoredNumber ("-1e111111111111"), -infinity);
    EXPECT_EQ (korvalis::readStoredNumber ("1e-111111111111"), 0.0);
}

std::unique_ptr<juce::XmlElement> storedParameters()
{
    return juce::parseXML ("<Parameters>"
                           "<PARAM id=\"Send\" value=\"40\"/>"
                           "<param id=\"Range\" value=\"10\"/>"
                           "<PARAM id=\"Unknown\" value=\"1\"/>"
                           "<PARAM id=\"Range\" value=\"nan\"/>"
                           "<PARAM id=\"Send\" value=\"90\"/>"
                           "<PARAM id=\"Depth\"/>"
                           "<PARAM id=\"Range\" value=\"120\"/>"
                           "</Parameters>");
}

// Entries of known parameters whatever their tag, as the framework finds them
// by "id" alone; the first of each, in stored order; a NaN counts as absent,
// so a later entry stands in for it.
TEST (StoredParameterValues, TakeKnownEntriesOnceInTheirStoredOrder)
{
    const auto xml = storedParameters();
    ASSERT_NE (xml, nullptr);
    const std::set<juce::String> known{"Send", "Range", "Depth"};
    const auto values =
        korvalis::readStoredParameterValues (*xml, [&known] (const juce::String& id) { return known.count (id) > 0; });

    ASSERT_EQ (values.size(), 3u);
    EXPECT_EQ (values[0].id, "Send");
    EXPECT_EQ (values[0].value, 40.0);
    EXPECT_EQ (values[1].id, "Range");
    EXPECT_EQ (values[1].value, 10.0);
    EXPECT_EQ (values[2].id, "Depth");
    EXPECT_FALSE (values[2].value.has_value());
}

// The tree handed to the parameters holds every parameter once: the stored
// entries first, then the current value of each parameter they lack; an entry
// of a parameter this version does not know is kept in its place.
TEST (StoredParameterValues, MakeATreeOfEveryParameterWithTheCurrentValuesForTheMissing)
{
    StateHost host;
    auto* feedback = host.valueTreeState.getParameter ("Feedback");
    feedback->setValueNotifyingHost (0.7f);
    const auto xml = storedParameters();
    ASSERT_NE (xml, nullptr);

    const auto tree = korvalis::makeParameterTree (*xml, host.valueTreeState);

    EXPECT_EQ (tree.getType(), host.valueTreeState.state.getType());
    ASSERT_EQ (tree.getNumChildren(), (int) korvalis::kNumParameters + 1);
    std::multiset<juce::String> ids;
    for (const auto& entry : tree)
        ids.insert (entry["id"].toString());
    for (const auto& definition : korvalis::kParameterDefinitions)
        EXPECT_EQ (ids.count (definition.identifier), 1u) << definition.identifier;
    EXPECT_EQ (ids.count ("Unknown"), 1u);

    EXPECT_EQ (tree.getChild (0)["id"].toString(), "Send");
    EXPECT_EQ ((double) tree.getChild (0)["value"], 40.0);
    EXPECT_EQ (tree.getChild (1)["id"].toString(), "Range");
    EXPECT_EQ ((double) tree.getChild (1)["value"], 10.0);
    EXPECT_EQ (tree.getChild (2)["id"].toString(), "Unknown");
    EXPECT_EQ (tree.getChild (3)["id"].toString(), "Depth");
    EXPECT_FALSE (tree.getChild (3).hasProperty ("value")) << "Depth goes to its default";
    const auto stored = tree.getChildWithProperty ("id", "Feedback");
    EXPECT_FLOAT_EQ ((float) (double) stored["value"], host.valueTreeState.getRawParameterValue ("Feedback")->load());
}
} // namespace
