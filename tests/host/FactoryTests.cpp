// What a host reads from the module before it creates anything: the entry
// points, the factory information and the class list with their IDs.

#include "common/HostHarness.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// Loads the library the way a host does and keeps it loaded for the lifetime of the object. It
// owns the library handle and one reference to the factory. A failed step leaves its member null
// or false, so each test checks what it needs.
class Module
{
public:
    Module()
    {
        // RTLD_NOW resolves the symbols at once, so a missing one fails here and not later in a
        // call. RTLD_LOCAL keeps the library's symbols from serving other libraries.
        handle = dlopen (rivulen::test::bundleLibrary().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;

        // ModuleEntry receives the library handle and has to run before the factory is requested.
        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        entered = entry != nullptr && entry (handle);

        auto get = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        factory = get != nullptr ? get() : nullptr;
    }

    ~Module()
    {
        // The order matters: the factory's code lives in the library, so its reference goes first,
        // then ModuleExit runs, and only then is the library closed.
        if (factory != nullptr)
            factory->release();

        if (handle != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
            dlclose (handle);
        }
    }

    // A successful query adds a reference that the caller must release while the module is still
    // loaded. It returns null if there is no factory or the interface is not supported.
    template <typename Interface>
    Interface* query (const TUID iid)
    {
        void* result = nullptr;
        if (factory == nullptr || factory->queryInterface (iid, &result) != kResultOk)
            return nullptr;
        return static_cast<Interface*> (result);
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};

std::string hex (const TUID id)
{
    std::string s;
    char byte[4];
    for (int i = 0; i < 16; ++i)
    {
        // The cast keeps bytes from 0x80 up from being sign-extended: 0xAB would otherwise expand
        // to FFFFFFAB and be cut to fit the buffer. Sixteen bytes give 32 digits.
        std::snprintf (byte, sizeof (byte), "%02X", (unsigned char) id[i]);
        s += byte;
    }
    return s;
}

// Keeps the low byte of each character, which is exact for plain ASCII such as the names expected
// here. The text must end with a zero.
std::string fromUnicode (const char16* text)
{
    std::string s;
    for (; *text != 0; ++text)
        s += (char) *text;
    return s;
}

TEST (HostFactory, BundleLayoutAndEntryPoints)
{
    ASSERT_TRUE (rivulen::test::bundle().isDirectory());
    EXPECT_EQ (rivulen::test::bundle().getFileName(), "Rivulen v2.vst3");
    ASSERT_TRUE (rivulen::test::bundleLibrary().existsAsFile());

    Module module;
    // Stops the test on a failed load, before the symbol lookups below use the handle, and prints
    // the loader's own reason.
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

    // Starting from zeros, a field the factory leaves unfilled reads as empty and not as leftover
    // memory.
    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Korvalis");
    EXPECT_STREQ (info.email, "");
    EXPECT_GT (std::strlen (info.url), 0u);
    EXPECT_EQ (info.flags, 16);
    std::printf ("factory: vendor \"%s\", url \"%s\", flags %d\n", info.vendor, info.url, info.flags);
}

TEST (HostFactory, ClassesInOrderWithTheirIDs)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);
    // Newer factory generations are separate interfaces, reached by a query on the basic one.
    auto* factory2 = module.query<IPluginFactory2> (IPluginFactory2_iid);
    auto* factory3 = module.query<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    // The component and the controller. The compatibility class of later
    // framework releases is not published by this wrapper.
    const struct
    {
        const char* category;
        const char* idHex;
    } expected[] = {
        { "Audio Module Class", "ABCDEF019182FAEB4B52564C72697632" },
        { "Component Controller Class", "ABCDEF011234ABCD4B52564C72697632" },
    };

    // A fatal check, because the loop and the table of expected values rely on exactly two
    // classes.
    ASSERT_EQ (module.factory->countClasses(), 2);

    for (int i = 0; i < 2; ++i)
    {
        // The same class is read through all three generations of the interface, which must agree
        // on ID, category and name. The index also fixes the order: component first, controller
        // second.
        PClassInfo plain {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        ASSERT_EQ (module.factory->getClassInfo (i, &plain), kResultOk);
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);

        EXPECT_STREQ (plain.category, expected[i].category);
        EXPECT_EQ (hex (plain.cid), expected[i].idHex);
        // The second half of both IDs is readable text, bytes 4B 52 56 4C 72 69 76 32; the two
        // classes differ only in the first half.
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (plain.cid) + 8, 8), "KRVLriv2");
        EXPECT_STREQ (plain.name, "Rivulen v2");
        EXPECT_EQ (plain.cardinality, PClassInfo::kManyInstances);

        EXPECT_EQ (hex (info2.cid), expected[i].idHex);
        EXPECT_STREQ (info2.category, expected[i].category);
        EXPECT_STREQ (info2.name, "Rivulen v2");
        EXPECT_STREQ (info2.vendor, "Korvalis");
        EXPECT_STREQ (info2.version, "2.0.4");
        EXPECT_STREQ (info2.subCategories, "Fx|Delay");
        EXPECT_EQ (info2.classFlags, 0u);
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the minor version open.
        EXPECT_EQ (std::string (info2.sdkVersion).rfind ("VST 3.", 0), 0u);

        EXPECT_EQ (hex (infoW.cid), expected[i].idHex);
        EXPECT_EQ (fromUnicode (infoW.name), "Rivulen v2");
        EXPECT_EQ (fromUnicode (infoW.vendor), "Korvalis");
        EXPECT_EQ (fromUnicode (infoW.version), "2.0.4");
        EXPECT_STREQ (infoW.subCategories, "Fx|Delay");

        std::printf ("class %d: %-28s %s  name \"%s\" vendor \"%s\" version \"%s\" sub \"%s\" sdk \"%s\"\n",
                     i, info2.category, hex (info2.cid).c_str(), info2.name, info2.vendor, info2.version,
                     info2.subCategories, info2.sdkVersion);
    }

    // Both references must go before module is destroyed at the end of the scope, since that
    // unloads the library.
    factory2->release();
    factory3->release();
}

TEST (HostFactory, RefusesUnknownClassIDs)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    // Differs from the two real class IDs only in its second group of digits, so a factory that
    // compared just the beginning or the end would be caught.
    const TUID unknown = INLINE_UID (0xABCDEF01, 0xC0DEF00D, 0x4B52564C, 0x72697632);
    const TUID unknownInterface = INLINE_UID (1, 2, 3, 4);
    // Starting from null lets the last check show that a refused request hands out no object.
    void* object = nullptr;
    EXPECT_NE (module.factory->createInstance (unknown, unknownInterface, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
}
} // namespace
