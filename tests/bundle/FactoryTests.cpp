// What a host reads from the module before it creates anything: the entry
// points, the factory information and the class list with their IDs.

#include "common/ExpectedIdentity.h"
#include "common/HostHarness.h"
#include "common/TemporaryHome.h"
#include "bundle/Vst3Module.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <dlfcn.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
using rivulen::test::fromUnicode;
using rivulen::test::hex;

// The base class takes a library path, and this one always passes the path of the bundle under
// test, so a test only has to declare a Module. Each test opens its own and checks factory for
// null before using it.
class Module : public rivulen::test::Vst3Module
{
public:
    Module()
        : Vst3Module (rivulen::test::bundleLibrary().getFullPathName().toStdString())
    {
    }
};

// Checks run from the outside in: the folder, the library file, the loaded handle, the exported
// symbols, then the factory. The ASSERT lines stop the test where later steps would have nothing
// to work on, while the EXPECT lines let it report several failures in one run.
TEST (HostFactory, BundleLayoutAndEntryPoints)
{
    ASSERT_TRUE (rivulen::test::bundle().isDirectory());
    EXPECT_EQ (rivulen::test::bundle().getFileName(), "Rivulen v2.vst3");
    ASSERT_TRUE (rivulen::test::bundleLibrary().existsAsFile());

    Module module;
    // This has to come before the dlsym calls. On Linux a null handle equals RTLD_DEFAULT, so
    // dlsym would search the whole process and could find a symbol that is not the bundle's.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    EXPECT_NE (dlsym (module.handle, "GetPluginFactory"), nullptr);
    EXPECT_NE (dlsym (module.handle, "ModuleEntry"), nullptr);
    EXPECT_NE (dlsym (module.handle, "ModuleExit"), nullptr);
    EXPECT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);
}

TEST (HostFactory, FactoryInformation)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info{};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, rivulen::test::expected::manufacturer);
    EXPECT_STREQ (info.email, "");
    EXPECT_GT (std::strlen (info.url), 0u);
    EXPECT_EQ (info.flags, 16);
    std::printf ("factory: vendor \"%s\", url \"%s\", flags %d\n", info.vendor, info.url, info.flags);
}

// Reads each class through all three generations of the class information and holds them against
// one table, so the plain, the extended and the Unicode answers must agree with each other as
// well. The index is the position in the factory's list, so a changed order fails too.
TEST (HostFactory, ClassesInOrderWithTheirIDs)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    // Each successful query hands over a reference, which the release calls at the end of the test
    // give back.
    auto* factory2 = module.query<IPluginFactory2> (IPluginFactory2_iid);
    auto* factory3 = module.query<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    // The component, the controller and the plug-in compatibility class.
    const struct
    {
        const char* category;
        // The 16 bytes of the ID as 32 hex digits, in the order INLINE_UID takes its four words:
        // 0xABCDEF01, 0x9182FAEB, 0x4B52564C, 0x72697632 gives the first row.
        const char* idHex;
        const char* subCategories;
    } expected[] = {
        {"Audio Module Class", "ABCDEF019182FAEB4B52564C72697632", "Fx|Delay"},
        {"Component Controller Class", "ABCDEF011234ABCD4B52564C72697632", "Fx|Delay"},
        {"Plugin Compatibility Class", "ABCDEF01C0DEF00D4B52564C72697632", ""},
    };

    // Fatal on a mismatch, because the loop below uses the same index for the factory and for the
    // three rows of the table.
    ASSERT_EQ (module.factory->countClasses(), 3);

    std::string sdkVersionOfFirstClass;

    for (int i = 0; i < 3; ++i)
    {
        // Fresh, zeroed structures in each pass, so a field the factory leaves unset cannot pass
        // with the value of the class before.
        PClassInfo plain{};
        PClassInfo2 info2{};
        PClassInfoW infoW{};
        ASSERT_EQ (module.factory->getClassInfo (i, &plain), kResultOk);
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);

        EXPECT_STREQ (plain.category, expected[i].category);
        EXPECT_EQ (hex (plain.cid), expected[i].idHex);
        // Bytes 8 to 15 are the second half of the ID, the last 16 digits of idHex. The length is
        // given because the ID has no terminating zero.
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (plain.cid) + 8, 8), rivulen::test::expected::classCodes);
        EXPECT_STREQ (plain.name, rivulen::test::expected::productName);
        EXPECT_EQ (plain.cardinality, PClassInfo::kManyInstances);

        EXPECT_EQ (hex (info2.cid), expected[i].idHex);
        EXPECT_STREQ (info2.category, expected[i].category);
        EXPECT_STREQ (info2.name, rivulen::test::expected::productName);
        EXPECT_STREQ (info2.vendor, rivulen::test::expected::manufacturer);
        EXPECT_STREQ (info2.version, rivulen::test::expected::version);
        EXPECT_STREQ (info2.subCategories, expected[i].subCategories);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_EQ (info2.cardinality, PClassInfo::kManyInstances);
        // Searching backwards from position 0 can only match at the very start, so the result is 0
        // for this prefix and npos for anything else.
        EXPECT_EQ (std::string (info2.sdkVersion).rfind ("VST 3.", 0), 0u);

        // All classes are built with the same SDK.
        if (i == 0)
            sdkVersionOfFirstClass = info2.sdkVersion;
        // For the first class this compares the string with itself; it starts to check something
        // from the second class on.
        EXPECT_EQ (info2.sdkVersion, sdkVersionOfFirstClass);

        EXPECT_EQ (hex (infoW.cid), expected[i].idHex);
        EXPECT_STREQ (infoW.category, expected[i].category);
        EXPECT_EQ (infoW.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_EQ (fromUnicode (infoW.name), rivulen::test::expected::productName);
        EXPECT_EQ (fromUnicode (infoW.vendor), rivulen::test::expected::manufacturer);
        EXPECT_EQ (fromUnicode (infoW.version), rivulen::test::expected::version);
        EXPECT_EQ (fromUnicode (infoW.sdkVersion), sdkVersionOfFirstClass);
        EXPECT_STREQ (infoW.subCategories, expected[i].subCategories);

        std::printf ("class %d: %-28s %s  name \"%s\" vendor \"%s\" version \"%s\" sub \"%s\" sdk \"%s\"\n", i,
                     info2.category, hex (info2.cid).c_str(), info2.name, info2.vendor, info2.version,
                     info2.subCategories, info2.sdkVersion);
    }

    factory2->release();
    factory3->release();
}

TEST (HostFactory, RefusesClassInformationBeyondTheList)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    auto* factory2 = module.query<IPluginFactory2> (IPluginFactory2_iid);
    auto* factory3 = module.query<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    // The indices just outside both ends of the list, then two far outside. With three classes,
    // countClasses() gives 3, the first index that is no longer valid.
    for (const int32 index : {-1, module.factory->countClasses(), 1000, std::numeric_limits<int32>::min()})
    {
        PClassInfo plain{};
        PClassInfo2 info2{};
        PClassInfoW infoW{};
        EXPECT_EQ (module.factory->getClassInfo (index, &plain), kInvalidArgument) << index;
        EXPECT_EQ (factory2->getClassInfo2 (index, &info2), kInvalidArgument) << index;
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &infoW), kInvalidArgument) << index;
    }

    factory2->release();
    factory3->release();
}

TEST (HostFactory, RefusesUnknownClassIDs)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    // Differs from the component's ID in the second word only, so a factory that compared just
    // part of the ID would be caught.
    const TUID unknown = INLINE_UID (0xABCDEF01, 0xDEADBEEF, 0x4B52564C, 0x72697632);
    const TUID unknownInterface = INLINE_UID (1, 2, 3, 4);

    // The refusal must not depend on the interface asked for, so an unknown one, the base one and
    // one the module does offer are all tried.
    for (const auto* iid : {unknownInterface, FUnknown_iid, rivulen::test::compatibilityInterfaceID})
    {
        void* object = nullptr;
        EXPECT_NE (module.factory->createInstance (unknown, iid, &object), kResultOk);
        EXPECT_EQ (object, nullptr);
    }
}

// Asks the compatibility class, created as a host does, for its JSON.
struct CompatibilityAnswer
{
    // Starts as a failure, so an object that was never created cannot be taken for a successful
    // answer.
    tresult result = kInternalError;
    std::string json;
};

// Makes a new object for each call and releases it before returning. The default limit of 1 << 20,
// or 1048576 bytes, is far above the two bytes of the expected JSON. The checks are EXPECT because
// GoogleTest allows ASSERT only in functions that return void.
CompatibilityAnswer askForCompatibility (Module& module, size_t writeLimit = 1 << 20)
{
    CompatibilityAnswer answer;
    void* object = nullptr;
    const auto created = module.factory->createInstance (rivulen::test::compatibilityClassID,
                                                         rivulen::test::compatibilityInterfaceID, &object);
    EXPECT_EQ (created, kResultOk);
    if (object == nullptr)
        return answer;

    auto* compatibility = static_cast<rivulen::test::IPluginCompatibility*> (object);
    rivulen::test::MemoryStream stream;
    stream.writeLimit = writeLimit;
    answer.result = compatibility->getCompatibilityJSON (&stream);
    answer.json = stream.data;
    // The stream lives on this function's stack, so a reference kept by the plug-in would point at
    // a dead object after the return.
    EXPECT_EQ (stream.references, 1u) << "the plug-in kept the host's stream";
    // Zero shows that the reference from createInstance was the last one, so the call for the JSON
    // left none behind.
    EXPECT_EQ (compatibility->release(), 0u);
    return answer;
}

TEST (HostFactory, CompatibilityClassDeclaresNoReplacedClasses)
{
    // Declared before the module so that it outlives it: locals are destroyed in reverse order.
    rivulen::test::TemporaryHome home;
    Module module;
    ASSERT_NE (module.factory, nullptr);

    // Asked again and again, the answer stays the same.
    for (int round = 0; round < 3; ++round)
    {
        const auto answer = askForCompatibility (module);
        EXPECT_EQ (answer.result, kResultTrue);
        EXPECT_EQ (answer.json, "[]");
    }
    std::printf ("compatibility JSON: %s\n", askForCompatibility (module).json.c_str());
}

TEST (HostFactory, CompatibilityClassAnswersBesideAPlayingInstance)
{
    rivulen::test::TemporaryHome home;
    auto plugin = rivulen::test::loadPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    // A single sample in the first channel is the only input of the whole test. The output of this
    // first block is not measured, so the direct signal cannot pass for the echo.
    buffer.setSample (0, 0, 1.0f);
    plugin->processBlock (buffer, midi);

    // The same module, so the same factory as the playing instance's.
    Module module;
    ASSERT_NE (module.factory, nullptr);
    const auto answer = askForCompatibility (module);
    EXPECT_EQ (answer.result, kResultTrue);
    EXPECT_EQ (answer.json, "[]");

    // The playing instance goes on: the echo of the impulse arrives.
    float echo = 0.0f;
    // 20 blocks of 512 samples are 10240 samples, about 213 ms at 48000 Hz; the echo has to show
    // up within that time.
    for (int block = 0; block < 20; ++block)
    {
        // processBlock works in place, so without clearing, the last output would be fed back in
        // as new input.
        buffer.clear();
        plugin->processBlock (buffer, midi);
        echo = juce::jmax (echo, buffer.getMagnitude (0, 512));
    }
    EXPECT_GT (echo, 0.0f);
    plugin->releaseResources();
}

TEST (HostFactory, CompatibilityClassReportsAStreamThatCannotTakeTheJSON)
{
    rivulen::test::TemporaryHome home;
    Module module;
    ASSERT_NE (module.factory, nullptr);

    // The JSON is two bytes long, so a limit of 0 takes nothing and a limit of 1 falls one byte
    // short.
    for (const size_t limit : {size_t (0), size_t (1)})
        EXPECT_NE (askForCompatibility (module, limit).result, kResultTrue) << "stream taking " << limit << " bytes";

    void* object = nullptr;
    // Created by hand here, because askForCompatibility always passes a real stream.
    ASSERT_EQ (module.factory->createInstance (rivulen::test::compatibilityClassID,
                                               rivulen::test::compatibilityInterfaceID, &object),
               kResultOk);
    auto* compatibility = static_cast<rivulen::test::IPluginCompatibility*> (object);
    EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), kInvalidArgument);
    compatibility->release();
}

TEST (HostFactory, CompatibilityClassOffersOnlyItsInterface)
{
    rivulen::test::TemporaryHome home;
    Module module;
    ASSERT_NE (module.factory, nullptr);
    const TUID unknownInterface = INLINE_UID (1, 2, 3, 4);

    // Created for an interface it does not have: refused, nothing handed out.
    for (const auto* iid : {unknownInterface, Vst::IComponent_iid, Vst::IAudioProcessor_iid, Vst::IEditController_iid,
                            IPluginFactory_iid})
    {
        // A non-null marker that is never dereferenced. Finding nullptr afterwards proves that the
        // factory cleared the pointer itself, which a pointer that began as null could not show.
        void* object = reinterpret_cast<void*> (1);
        EXPECT_EQ (module.factory->createInstance (rivulen::test::compatibilityClassID, iid, &object), kNoInterface)
            << hex (iid);
        EXPECT_EQ (object, nullptr);
    }

    // Created as a plain object, it hands out the compatibility interface and
    // refuses the rest.
    void* object = nullptr;
    ASSERT_EQ (module.factory->createInstance (rivulen::test::compatibilityClassID, FUnknown_iid, &object), kResultOk);
    auto* unknown = static_cast<FUnknown*> (object);

    void* compatibility = nullptr;
    EXPECT_EQ (unknown->queryInterface (rivulen::test::compatibilityInterfaceID, &compatibility), kResultOk);
    ASSERT_NE (compatibility, nullptr);
    // Gives back the reference that queryInterface added; the count of 0 expected from the last
    // release below depends on it.
    static_cast<FUnknown*> (compatibility)->release();

    void* other = reinterpret_cast<void*> (1);
    EXPECT_EQ (unknown->queryInterface (unknownInterface, &other), kNoInterface);
    EXPECT_EQ (other, nullptr);
    // Reaches 0 only if the refused query above added no reference.
    EXPECT_EQ (unknown->release(), 0u);

    // And the component is not a compatibility class.
    void* component = reinterpret_cast<void*> (1);
    // The ID in the first row of the table in ClassesInOrderWithTheirIDs. The class exists, so the
    // refusal must come from the interface.
    const TUID componentID = INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x4B52564C, 0x72697632);
    EXPECT_EQ (module.factory->createInstance (componentID, rivulen::test::compatibilityInterfaceID, &component),
               kNoInterface);
    EXPECT_EQ (component, nullptr);
}
// The other maker's plug-in that the tests install beside ours is built here
// from stock JUCE: its factory has the component and the controller only, no
// compatibility class, which only our bundle's patched wrapper adds.
TEST (HostFactory, AnotherMakersPluginIsBuiltFromStockJuce)
{
    rivulen::test::TemporaryHome home;
    // Uses the base class directly, since Module is tied to our own bundle.
    rivulen::test::Vst3Module module (std::string (RIVULEN_FOREIGN_VST3) + "/Contents/x86_64-linux/Plain Gain.so");
    ASSERT_NE (module.factory, nullptr) << dlerror();

    ASSERT_EQ (module.factory->countClasses(), 2);
    const char* categories[] = {"Audio Module Class", "Component Controller Class"};
    for (int i = 0; i < 2; ++i)
    {
        PClassInfo info{};
        ASSERT_EQ (module.factory->getClassInfo (i, &info), kResultOk);
        EXPECT_STREQ (info.category, categories[i]);
        EXPECT_STREQ (info.name, "Plain Gain");
    }

    // The class ID our wrapper would give its compatibility class: unknown.
    void* object = reinterpret_cast<void*> (1);
    // The first two words are those of our compatibility class's ID; only the last two differ.
    const TUID compatibilityID = INLINE_UID (0xABCDEF01, 0xC0DEF00D, 0x456C7377, 0x506C676E); // Elsw, Plgn
    // Asks for the base interface, so that a refusal can only be due to the class ID.
    EXPECT_NE (module.factory->createInstance (compatibilityID, FUnknown_iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
}
} // namespace
