/*
 * Builds and parses single-chunk VST3 preset files, and separates the plug-in's own state from
 * JUCE's wrapper trailer. write lays out the header, the component state and a one-entry chunk
 * list, computing the list's offset before any chunk data is written. read checks the same layout
 * with overflow-free bounds tests before it copies out the first "Comp" chunk. pluginStateOf reads
 * a block from its end and strips a trailer shaped like the one wrapperTrailer builds.
 */
#include "VstPreset.h"

#include <juce_data_structures/juce_data_structures.h>

namespace VstPreset
{
    namespace
    {
        constexpr int classIdLength = 32;
        // "VST3", the version, the class ID and the list offset: 48 bytes, so chunk data always
        // starts at byte 48.
        constexpr size_t headerSize = 4 + 4 + classIdLength + 8;
        // Chunk ID, offset and size: 20 bytes per list entry.
        constexpr size_t listEntrySize = 4 + 8 + 8;
        // Serves both as the value tree's type and as the closing marker that pluginStateOf looks
        // for.
        const char* const privateDataIdentifier = "JUCEPrivateData";

        juce::uint32 readUInt32 (const char* p) { return juce::ByteOrder::littleEndianInt (p); }
        juce::uint64 readUInt64 (const char* p) { return juce::ByteOrder::littleEndianInt64 (p); }

        /** True if [offset, offset + size) lies inside a block of total bytes (no overflow). */
        bool fits (juce::uint64 offset, juce::uint64 size, size_t total)
        {
            // offset is tested first so that total - offset cannot wrap; with total 48, offset 40
            // and size 8 fit, while offset 41 and size 8 do not.
            return offset <= total && size <= total - offset;
        }
    }

    // toHexString drops leading zeros, so each code is padded to 8 digits; for example, code 0x41
    // becomes "00000041".
    juce::String componentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode)
    {
        // JUCE declares the component's ID as the four words ABCDEF01, 9182FAEB and the two
        // codes; a preset writes each byte, most significant first, as two hex digits.
        return (juce::String::toHexString ((juce::int64) 0xABCDEF01) + juce::String::toHexString ((juce::int64) 0x9182FAEB)
                + juce::String::toHexString ((juce::int64) manufacturerCode).paddedLeft ('0', 8)
                + juce::String::toHexString ((juce::int64) pluginCode).paddedLeft ('0', 8)).toUpperCase();
    }

    juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& componentState)
    {
        // The header has room for exactly 32 ID bytes.
        jassert (classId.length() == classIdLength);

        juce::MemoryOutputStream out;
        out.write ("VST3", 4);
        out.writeInt (1);
        out.write (classId.toRawUTF8(), classIdLength);
        // The chunk directly follows the header, so a 100-byte state puts the list at 148 and
        // makes the file 168 bytes.
        const auto listOffset = (juce::int64) (headerSize + componentState.getSize());
        out.writeInt64 (listOffset);

        out.write (componentState.getData(), componentState.getSize());

        out.write ("List", 4);
        out.writeInt (1);
        out.write ("Comp", 4);
        // The single entry points back at the state written just above.
        out.writeInt64 ((juce::int64) headerSize);
        out.writeInt64 ((juce::int64) componentState.getSize());
        return out.getMemoryBlock();
    }

    std::optional<Contents> read (const juce::MemoryBlock& file, juce::String& whyNot)
    {
        const auto* data = static_cast<const char*> (file.getData());
        const auto size = file.getSize();

        auto fail = [&whyNot] (const char* why) -> std::optional<Contents>
        {
            whyNot = why;
            return std::nullopt;
        };

        if (size < headerSize || std::memcmp (data, "VST3", 4) != 0)
            return fail ("not a VST3 preset");

        // The ID occupies bytes 8 to 39. A zero byte ends the string early, and the length check
        // below catches that.
        const juce::String classId (juce::CharPointer_ASCII (data + 8), (size_t) classIdLength);
        if (! classId.containsOnly ("0123456789ABCDEFabcdef") || classId.length() != classIdLength)
            return fail ("the preset's class ID is damaged");

        // The list must start past the header and leave room for "List" and its count.
        const auto listOffset = readUInt64 (data + 40);
        if (listOffset < headerSize || ! fits (listOffset, 8, size) || std::memcmp (data + listOffset, "List", 4) != 0)
            return fail ("the preset is truncated or its chunk list is damaged");

        const auto count = readUInt32 (data + listOffset + 4);
        // The product is taken in 64 bits, so even a huge count cannot overflow before the bounds
        // test.
        if (! fits (listOffset + 8, (juce::uint64) count * listEntrySize, size))
            return fail ("the preset is truncated or its chunk list is damaged");

        for (juce::uint32 i = 0; i < count; ++i)
        {
            const char* entry = data + listOffset + 8 + i * listEntrySize;
            // Chunks with other IDs are skipped. Only the first "Comp" entry is used.
            if (std::memcmp (entry, "Comp", 4) != 0)
                continue;

            const auto offset = readUInt64 (entry + 4), chunkSize = readUInt64 (entry + 12);
            // The state must be non-empty and must lie between the header and the list, not merely
            // inside the file.
            if (offset < headerSize || chunkSize == 0 || ! fits (offset, chunkSize, (size_t) listOffset))
                return fail ("the preset's component state lies outside the file");

            // The ID is upper-cased to match the form componentClassId produces.
            return Contents { classId.toUpperCase(), juce::MemoryBlock (data + offset, (size_t) chunkSize) };
        }
        return fail ("the preset holds no component state");
    }

    juce::MemoryBlock wrapperTrailer()
    {
        // The tree is serialised first so that its size is known for the field that follows it.
        juce::MemoryOutputStream privateData;
        juce::ValueTree tree (privateDataIdentifier);
        tree.setProperty ("Bypass", false, nullptr);
        tree.writeToStream (privateData);

        juce::MemoryOutputStream out;
        out.writeInt64 (0);
        out.write (privateData.getData(), privateData.getDataSize());
        out.writeInt64 ((juce::int64) privateData.getDataSize());
        out.write (privateDataIdentifier, std::strlen (privateDataIdentifier));
        return out.getMemoryBlock();
    }

    juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& componentState)
    {
        const auto* data = static_cast<const char*> (componentState.getData());
        const auto size = componentState.getSize();
        const auto identifierSize = std::strlen (privateDataIdentifier);
        // The 15-byte identifier, the size field and the leading zero int64 make 31 bytes beyond
        // the private data.
        const auto overhead = identifierSize + 2 * sizeof (juce::uint64);

        if (size < overhead || std::memcmp (data + size - identifierSize, privateDataIdentifier, identifierSize) != 0)
            return componentState;

        const auto privateSize = readUInt64 (data + size - identifierSize - 8);
        // A size larger than what remains means there is no intact trailer.
        if (privateSize > size - overhead)
            return componentState;

        // Example: a 100-byte state with 40 bytes of private data is 171 bytes long; 171 - 40 - 31
        // leaves 100.
        return juce::MemoryBlock (data, size - (size_t) privateSize - overhead);
    }
}
