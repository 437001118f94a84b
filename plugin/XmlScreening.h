#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/**
    Reading XML that arrives from outside (a host's saved state) without trusting it: the
    checks JUCE's reader needs done first, and the unwrap of copyXmlToBinary's format that
    applies them.

    Message-thread or host-thread code; none of it is meant for the audio thread.
*/
namespace XmlScreening
{
    /** Our documents are a few levels deep. The XML reader recurses once per level and a deeply
        nested damaged file would run the calling thread out of stack, so deeper text is refused. */
    constexpr int maxElementDepth = 32;

    /** True if no element in the text nests deeper than the limit. Counts the way the XML
        reader descends: an opening tag goes down a level unless it closes itself, any closing
        tag comes up one, and comments, CDATA, processing instructions and declarations are
        skipped. Quoted attribute values may hold '>' and "/>", so quotes are honoured. */
    bool nestsNoDeeperThan (const char* text, size_t length, int limit);

    /** True if the text has no processing instruction ("<?") but an XML declaration at its
        very start. JUCE's reader loops for ever on one inside an element that text follows
        ("<a><?x?>b</a>"): it skips the instruction, meets the text, rolls back to before the
        instruction to read the text, and stops at its '<' again. A saved state of ours only
        ever begins with the declaration. */
    bool hasNoProcessingInstructionsBeyondTheDeclaration (const char* text, size_t length);

    /** Our own unwrap of copyXmlToBinary's format. Unlike getXmlFromBinary it refuses a length
        field larger than the data, never decodes past the counted bytes (a truncated UTF-8
        sequence at the end would make the string decoder read on), and refuses text that is
        not valid UTF-8, nests too deeply or holds a processing instruction past the start. */
    std::unique_ptr<juce::XmlElement> unwrapBinaryXml (const void* data, int sizeInBytes);
}
