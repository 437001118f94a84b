/*
 * Screens a host's saved binary state before the XML reader sees it. unwrapBinaryXml checks the
 * eight-byte header (magic number, then a little-endian text length), cuts the text at the counted
 * length or the first zero byte, and requires valid UTF-8. Both scanners below must then pass
 * before juce::parseXML runs. The helpers findFrom and startsWithAt never read past the length
 * they are given. Any failed check yields a null pointer.
 */
#include "XmlScreening.h"

#include <cstring>
#include <string_view>

namespace
{
    // "VC2!" read as a little-endian 32-bit number, as copyXmlToBinary writes it.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    constexpr int binaryXmlHeaderSize = 8;

    // Returns the first position at or after from where literal begins, or length if it fits
    // nowhere, so callers compare against length.
    size_t findFrom (const char* text, size_t length, size_t from, const char* literal)
    {
        const size_t literalLength = std::strlen (literal);

        for (size_t i = from; i + literalLength <= length; ++i)
            if (std::memcmp (text + i, literal, literalLength) == 0)
                return i;

        return length;
    }

    bool startsWithAt (const char* text, size_t length, size_t at, const char* literal)
    {
        const size_t literalLength = std::strlen (literal);
        return at + literalLength <= length && std::memcmp (text + at, literal, literalLength) == 0;
    }
}

//==============================================================================
bool XmlScreening::nestsNoDeeperThan (const char* text, size_t length, int limit)
{
    int depth = 0;
    size_t i = 0;

    auto skipPast = [&] (size_t from, const char* literal)
    {
        const size_t found = findFrom (text, length, from, literal);
        // An unterminated comment, section or tag moves i to the end, which ends the scan.
        return found >= length ? length : found + std::strlen (literal);
    };

    while (i < length)
    {
        if (text[i] != '<')                              { ++i; continue; }
        if (startsWithAt (text, length, i, "<!--"))      { i = skipPast (i + 4, "-->"); continue; }
        if (startsWithAt (text, length, i, "<![CDATA[")) { i = skipPast (i + 9, "]]>"); continue; }
        if (startsWithAt (text, length, i, "<?"))        { i = skipPast (i + 2, "?>"); continue; }
        if (startsWithAt (text, length, i, "<!"))        { i = skipPast (i + 2, ">"); continue; }

        if (startsWithAt (text, length, i, "</"))
        {
            // Clamped at zero so stray closing tags cannot bank depth: "</a></a><b>" leaves depth
            // 1, not 0.
            depth = juce::jmax (0, depth - 1);
            i = skipPast (i + 2, ">");
            continue;
        }

        char quote = 0;
        bool closesItself = false;
        size_t j = i + 1;

        // Finds the tag's '>' outside quotes; if there is none, j reaches length and i becomes
        // length + 1, ending the loop.
        for (; j < length; ++j)
        {
            const char c = text[j];

            if (quote != 0)          { if (c == quote) quote = 0; }
            else if (c == '"' || c == '\'') quote = c;
            else if (c == '>')       { closesItself = text[j - 1] == '/'; break; }
        }

        // With limit 32, the 33rd open, not self-closed tag makes depth 33 and refuses the text.
        if (! closesItself && ++depth > limit)
            return false;

        i = j + 1;
    }

    return true;
}

bool XmlScreening::hasNoProcessingInstructionsBeyondTheDeclaration (const char* text, size_t length)
{
    const std::string_view view (text, length);
    size_t searchFrom = 0;

    // Only a declaration at offset 0 is allowed, and the search resumes after its "?>" so it is
    // not counted.
    if (view.substr (0, 5) == "<?xml")
    {
        const auto end = view.find ("?>");
        if (end == std::string_view::npos)
            return false;
        searchFrom = end + 2;
    }

    return view.find ("<?", searchFrom) == std::string_view::npos;
}

std::unique_ptr<juce::XmlElement> XmlScreening::unwrapBinaryXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= binaryXmlHeaderSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return {};

    const juce::uint32 countedLength = juce::ByteOrder::littleEndianInt (bytes + 4);

    // sizeInBytes is already above 8, so the subtraction stays positive: 20 bytes allow a counted
    // length of at most 12.
    if (countedLength == 0 || countedLength > (juce::uint32) (sizeInBytes - binaryXmlHeaderSize))
        return {};

    // The text ends at the counted length or at an earlier zero byte, whichever comes first.
    const char* text = bytes + binaryXmlHeaderSize;
    size_t textLength = 0;
    while (textLength < countedLength && text[textLength] != 0)
        ++textLength;

    if (textLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
        return {};

    if (! nestsNoDeeperThan (text, textLength, maxElementDepth)
        || ! hasNoProcessingInstructionsBeyondTheDeclaration (text, textLength))
        return {};

    // Built from the exact byte range, so decoding stops at textLength.
    return juce::parseXML (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + textLength)));
}
