/*
 * Runs each XmlScreening check on small hand-made inputs and compares the result with an expected
 * verdict, through three wrappers that pass on a pointer and size from a std::string or
 * MemoryBlock. Depth and processing-instruction cases sit in tables, and the case name and text
 * are streamed into each failure so a failing row identifies itself. The unwrap tests build blobs
 * with state_testing::wrap or wrapText, or write a header by hand, and expect either an equivalent
 * element back or nullptr.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "XmlScreening.h"

#include <string>

// The checks that run before a host's saved state reaches JUCE's XML reader. What a refused
// state does to the instrument (nothing) is in StateTest; here, what each check lets through.

namespace
{
    bool nestsNoDeeperThan (const std::string& text, int limit)
    {
        return XmlScreening::nestsNoDeeperThan (text.data(), text.size(), limit);
    }

    bool hasNoStrayProcessingInstruction (const std::string& text)
    {
        return XmlScreening::hasNoProcessingInstructionsBeyondTheDeclaration (text.data(), text.size());
    }

    std::unique_ptr<juce::XmlElement> unwrap (const juce::MemoryBlock& block)
    {
        // The size is cast to int because unwrapBinaryXml takes an int length.
        return XmlScreening::unwrapBinaryXml (block.getData(), (int) block.getSize());
    }
}

TEST (XmlScreening, DepthIsCountedAsTheReaderDescends)
{
    // Two levels allowed: a case passes when the reader would go no deeper than that.
    struct Case { const char* name; std::string text; bool passes; };
    const Case cases[] = {
        { "two levels",                     "<a><b></b></a>",                          true },
        { "three levels",                   "<a><b><c></c></b></a>",                   false },
        { "unclosed elements still count",  "<a><b><c>",                               false },
        { "siblings do not add up",         "<a><b></b><b></b><b></b></a>",            true },
        { "self-closing tags stay level",   "<a><b><c/><c /><c x='1'/></b></a>",       true },
        { "'>' inside a quoted value",      "<a><b x=\"1>2\" y='>'></b></a>",          true },
        { "'/>' inside a quoted value",     "<a><b x=\"/>\"><c></c></b></a>",          false },
        { "tags inside a comment",          "<a><!-- <b><c><d> --></a>",               true },
        { "tags inside CDATA",              "<a><![CDATA[<b><c><d>]]></a>",            true },
        { "tags inside an instruction",     "<?x <b><c><d> ?><a></a>",                 true },
        { "a declaration",                  "<!DOCTYPE a><a><b></b></a>",              true },
        { "closing tags never go below 0",  "</a></a></a><a><b></b></a>",              true },
        { "an unfinished comment",          "<a><!-- <b><c>",                          true },
        { "an unfinished tag still counts", "<a><b><c x=\"",                           false },
        { "plain text",                     "no tags at all",                          true },
    };

    // With a limit of 2, any text that opens a third level fails: "<a><b><c>" fails with no
    // closing tags at all, while the same tags inside a comment, CDATA or an instruction do not
    // count.
    for (const auto& c : cases)
        EXPECT_EQ (nestsNoDeeperThan (c.text, 2), c.passes) << c.name << ": " << c.text;
}

TEST (XmlScreening, DepthLimitIsExact)
{
    // Builds the given number of opening tags and then as many closing ones, so nested (3) gives
    // "<a><a><a></a></a></a>", which reaches depth 3.
    const auto nested = [] (int levels)
    {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "<a>";
        for (int i = 0; i < levels; ++i) text += "</a>";
        return text;
    };

    // Exactly maxElementDepth levels passes and one more fails, so the limit itself is allowed.
    EXPECT_TRUE (nestsNoDeeperThan (nested (XmlScreening::maxElementDepth), XmlScreening::maxElementDepth));
    EXPECT_FALSE (nestsNoDeeperThan (nested (XmlScreening::maxElementDepth + 1), XmlScreening::maxElementDepth));
}

TEST (XmlScreening, OnlyALeadingDeclarationIsAllowedAsAProcessingInstruction)
{
    struct Case { std::string text; bool passes; };
    const Case cases[] = {
        { "<Korvane/>",                                        true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Korvane/>", true },
        { "<Korvane><?x?>a</Korvane>",                         false },
        { "<?xml version=\"1.0\"?><Korvane/><?x?>",            false },
        { "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false },
        { " <?xml version=\"1.0\"?><Korvane/>",                false },   // not at the very start
        { "<?xml version=\"1.0\"",                             false },   // never closed
        { "<?pi?><Korvane/>",                                  false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hasNoStrayProcessingInstruction (c.text), c.passes) << c.text;
}

TEST (XmlScreening, UnwrapsWhatCopyXmlToBinaryWrites)
{
    juce::XmlElement root ("Korvane");
    root.setAttribute ("cutoff_midi_cc", 74);
    // The attribute value holds multibyte UTF-8 sequences, so the round trip also covers bytes
    // above 0x7F.
    root.createNewChildElement ("PARAM")->setAttribute ("id", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")));

    const auto xml = unwrap (state_testing::wrap (root));
    ASSERT_NE (xml, nullptr);
    // Passing false makes attribute order count as well.
    EXPECT_TRUE (xml->isEquivalentTo (&root, false));
}

TEST (XmlScreening, UnwrapStopsAtTheCountedLengthOrAnEarlierZeroByte)
{
    // The counted text is longer than the document, with a zero right after it: the rest is
    // never read. The same document counted short of its end is cut, and so refused.
    const std::string document = "<Korvane a=\"1\"/>";
    auto block = state_testing::wrapText (document + '\0' + "<garbage");
    ASSERT_NE (unwrap (block), nullptr);

    juce::MemoryOutputStream cut;
    cut.write ("VC2!", 4);
    // The counted length is 3 short of the 16-character document, so only the 13 characters
    // "<Korvane a=\"1" are taken, and that cut tag does not parse.
    cut.writeInt ((int) document.size() - 3);
    cut.write (document.data(), document.size());
    cut.writeByte (0);
    EXPECT_EQ (unwrap (cut.getMemoryBlock()), nullptr);
}

TEST (XmlScreening, UnwrapRefusesWhatTheChecksRefuse)
{
    std::string deep;
    // Using <= runs maxElementDepth + 1 times, one level past the limit.
    for (int i = 0; i <= XmlScreening::maxElementDepth; ++i) deep += "<a>";
    for (int i = 0; i <= XmlScreening::maxElementDepth; ++i) deep += "</a>";

    struct Case { const char* name; juce::MemoryBlock blob; };
    // Each blob is refused by a different check: depth, an instruction inside the document, a 0xFF
    // byte that is not valid UTF-8, empty text, a zero byte before any text, and the fourth header
    // byte overwritten.
    const Case cases[] = {
        { "nested too deeply",              state_testing::wrapText (deep) },
        { "an instruction in the document", state_testing::wrapText ("<a><?x?>b</a>") },
        { "invalid UTF-8",                  state_testing::wrapText ("<a x=\"\xff\"/>") },
        { "no text",                        state_testing::wrapText ("") },
        { "zero byte first",                state_testing::wrapText (std::string ("\0<a/>", 5)) },
        { "wrong magic",                    [] { auto b = state_testing::wrapText ("<a/>"); static_cast<char*> (b.getData())[3] = '?'; return b; }() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (unwrap (c.blob), nullptr) << c.name;

    // A null pointer paired with a nonzero size must also come back as nullptr.
    EXPECT_EQ (XmlScreening::unwrapBinaryXml (nullptr, 100), nullptr);
}
