#include "state/PreferenceManager.h"

#include "parameters/Identifiers.h"
#include "state/FileBytes.h"
#include "state/SafeFileWriter.h"
#include "state/XmlReader.h"

namespace korvalis
{
namespace
{
    // The framework's marks of its binary format, plain and compressed.
    constexpr int binaryMagic = (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
    constexpr int compressedMagic = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

    // The framework reads a value as XML again whenever it saves one that
    // starts with a tag, so such a value must pass the hardened reader too.
    bool isSafeValue (const juce::String& value)
    {
        return !value.trimStart().startsWithChar ('<') ||
               readXmlDocument (value.toRawUTF8(), value.getNumBytesAsUTF8()) != nullptr;
    }

    // A count, then pairs of zero-ended texts, read as the framework reads them.
    bool isReadableBinary (juce::InputStream& stream)
    {
        juce::MemoryBlock data;

        // One byte more than the limit tells contents that are too large.
        if (stream.readIntoMemoryBlock (data, (ssize_t) PreferenceManager::maximumFileBytes + 1) >
            (size_t) PreferenceManager::maximumFileBytes)
            return false;

        juce::MemoryInputStream in (data, false);
        auto numValues = in.readInt();

        while (--numValues >= 0 && !in.isExhausted())
        {
            in.readString();

            if (!isSafeValue (in.readString()))
                return false;
        }

        return true;
    }

    bool isReadableXml (const juce::MemoryBlock& data)
    {
        // Decodes a byte-order mark of UTF-16 or UTF-8 as the framework's reader would.
        const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
        const auto root = readXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8());

        if (root == nullptr || !root->hasTagName ("PROPERTIES"))
            return false;

        // A value held as an element was read within the reader's limits;
        // one held as text is read again when saved.
        for (auto* value : root->getChildWithTagNameIterator ("VALUE"))
            if (value->getFirstChildElement() == nullptr && !isSafeValue (value->getStringAttribute ("val")))
                return false;

        return true;
    }

    // The framework's XML properties file, as its own save writes it: a value
    // that reads as XML is kept as an element, any other as the "val" text.
    std::unique_ptr<juce::XmlElement> createSettingsXml (juce::PropertiesFile& settings)
    {
        auto doc = std::make_unique<juce::XmlElement> ("PROPERTIES");
        const auto& properties = settings.getAllProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            auto* entry = doc->createNewChildElement ("VALUE");
            const auto value = properties.getAllValues()[i];
            entry->setAttribute ("name", properties.getAllKeys()[i]);

            if (auto element = readXmlDocument (value.toRawUTF8(), value.getNumBytesAsUTF8()))
                entry->addChildElement (element.release());
            else
                entry->setAttribute ("val", value);
        }

        return doc;
    }
} // namespace

bool PreferenceManager::save (juce::PropertiesFile& settings, bool& pending)
{
    pending = pending || settings.needsToBeSaved();

    // The framework's own save does not notice a disk that takes only part of
    // the file, so it is never left anything to save; what failed here stays
    // pending and is tried again at the next change.
    settings.setNeedsToBeSaved (false);

    if (!pending)
        return true;

    const auto file = settings.getFile();

    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    const auto xml = createSettingsXml (settings);

    pending = !writeFileSafely (file,
                                [&xml] (juce::OutputStream& stream)
                                {
                                    xml->writeTo (stream, {});
                                    return true;
                                });
    return !pending;
}

PreferenceManager::PreferenceManager()
    : makerName (kManufacturer)
    , productName (kProductName)
    , options (makeStorageOptions())
{
}

PreferenceManager::~PreferenceManager()
{
    // The all-users file only after the user file saved, as the framework's
    // application properties do; then both close, the user file first.
    if (userSettings == nullptr || save (*userSettings, userPending))
        if (commonSettings != nullptr)
            save (*commonSettings, commonPending);

    userSettings.reset();
    commonSettings.reset();
}

juce::PropertiesFile::Options PreferenceManager::makeStorageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = kProductName;
    options.filenameSuffix = ".settings";
    options.folderName = kManufacturer + "/" + kProductName + "/";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

bool PreferenceManager::isReadableSettingsFile (const juce::File& file)
{
    const auto bytes = readFileBytes (file, maximumFileBytes);

    if (bytes.status == FileBytes::Status::missing)
        return true;

    if (bytes.status != FileBytes::Status::read)
        return false;

    // The framework tries its binary format first, by its mark, then XML.
    if (bytes.data.getSize() >= 4)
    {
        juce::MemoryInputStream in (bytes.data, false);
        const auto magic = in.readInt();

        if (magic == binaryMagic)
            return isReadableBinary (in);

        if (magic == compressedMagic)
        {
            juce::GZIPDecompressorInputStream contents (in);
            return isReadableBinary (contents);
        }
    }

    return isReadableXml (bytes.data);
}

juce::PropertiesFile* PreferenceManager::getUserSettings()
{
    if (!filesOpened)
    {
        // The user file, then its all-users fallback, as the framework's
        // application properties open them; the framework reads each file
        // only once it has passed the plug-in's own reader.
        filesOpened = true;
        auto o = options;

        o.commonToAllUsers = false;
        if (const auto file = o.getDefaultFile(); isReadableSettingsFile (file))
            userSettings = std::make_unique<juce::PropertiesFile> (file, o);

        o.commonToAllUsers = true;
        if (const auto file = o.getDefaultFile(); isReadableSettingsFile (file))
            commonSettings = std::make_unique<juce::PropertiesFile> (file, o);

        if (userSettings != nullptr)
            userSettings->setFallbackPropertySet (commonSettings.get());
    }

    return userSettings.get();
}

void PreferenceManager::setPreference (juce::String key, double value)
{
    auto* settings = getUserSettings();

    // A file that exists but could not be read is never overwritten.
    if (settings == nullptr || !settings->isValidFile())
        return;

    settings->setValue (key, value);
    save (*settings, userPending);
}

double PreferenceManager::getPreference (juce::String key, double defaultValue)
{
    auto* settings = getUserSettings();

    if (settings == nullptr || !settings->isValidFile())
        return defaultValue;

    return settings->getDoubleValue (key, defaultValue);
}
} // namespace korvalis
