#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace korvalis
{
// A preset file read by the rules that the plug-in, the renderer and the
// fuzzers share, so that a preset means the same everywhere.
struct PresetDocument
{
    enum class Status
    {
        missing,        // no file at the path
        notRegularFile, // a folder, a named pipe, a device...
        tooLarge,       // more than maximumFileBytes
        unreadable,     // cannot be opened or read
        notXml,         // refused by the XML reader
        otherMaker,     // root element other than "Korvalis"
        otherProduct,   // "product" other than "Rivulen v2"
        noParameters,   // no "Parameters" child
        valid
    };

    // Far beyond any preset; a larger file is not read at all.
    static constexpr juce::int64 maximumFileBytes = 4 << 20;

    Status status = Status::missing;
    std::unique_ptr<juce::XmlElement> root;       // from notXml on: the document read
    const juce::XmlElement* parameters = nullptr; // valid only: the parameter tree

    bool isValid() const { return status == Status::valid; }
};

// Reads a preset file: a regular file (after symbolic links) of at most
// maximumFileBytes, opened so that it never blocks, decoded from UTF-8 or
// UTF-16 (by byte-order mark) and read with the hardened XML reader. The
// parameter tree is the root's first child tagged parametersType, ignoring
// case as XmlElement::getChildByName does.
PresetDocument readPresetDocument (const juce::File& file, const juce::String& parametersType);
} // namespace korvalis
