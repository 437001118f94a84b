/*
 * Checks DecimalText::parseFinite on short strings and on digit runs hundreds long. Any text that
 * is not a plain signed decimal, or whose value is beyond the double range, must give an empty
 * optional; a value below that range reads as zero. The last test saves a processor's state,
 * rewrites the stored cutoff value in the XML and loads it back. An overlong exponent must then
 * either be read as its value or leave the earlier value in place.
 */
#include <gtest/gtest.h>

#include "DecimalText.h"
#include "PluginProcessor.h"

#include <optional>
#include <string>

namespace
{
    std::string repeat (char c, int count) { return std::string ((size_t) count, c); }

    // An empty expected value means the text must be refused.
    struct Case { std::string text; std::optional<double> expected; };
}

TEST (DecimalText, ReadsPlainDecimalsAndRefusesEverythingElse)
{
    // Underflow and overflow differ: 1e-999 reads as 0, while 1e999 and -1e999 are refused like
    // the non-numeric cases.
    const Case cases[] = {
        { "0.25", 0.25 }, { "+0.5", 0.5 }, { "-0.5", -0.5 }, { "5e-1", 0.5 }, { ".5", 0.5 }, { "5.", 5.0 },
        { "1E2", 100.0 }, { "-0", 0.0 }, { "1e-999", 0.0 },
        { "", {} }, { "+", {} }, { ".", {} }, { "e5", {} }, { "1e", {} }, { "1e+", {} }, { "nan", {} },
        { "inf", {} }, { "-inf", {} }, { "0x10", {} }, { "1,5", {} }, { " 1", {} }, { "1 ", {} },
        { "1e999", {} }, { "-1e999", {} }, { "1..2", {} }, { "--1", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DecimalText::parseFinite (juce::String (c.text)), c.expected) << "'" << c.text << "'";
}

// Found by the sanitizer build: JUCE's reader summed a long exponent into an int (signed overflow).
TEST (DecimalText, OverlongDigitRunsAreReadWithoutOverflow)
{
    // The eighth case is 1e-21 scaled by 1e20, so it reads as 0.1 despite the zeros on both sides.
    const Case cases[] = {
        { "1e" + repeat ('0', 40) + "1", 10.0 },                 // zeros before the exponent's digit
        { "0.5e" + repeat ('9', 40), {} },                       // far too large
        { "0.5e-" + repeat ('9', 40), 0.0 },                     // far too small: zero
        { "0." + repeat ('0', 400) + "5", 0.0 },                 // below the smallest double
        { "1" + repeat ('0', 400), {} },                         // above the largest double
        { repeat ('0', 500) + "0.75", 0.75 },                    // leading zeros are no magnitude
        { "0.75" + repeat ('0', 500), 0.75 },
        { "0." + repeat ('0', 20) + "1e" + repeat ('0', 30) + "20", 1e-1 },
        { "0e" + repeat ('9', 40), 0.0 },                        // zero stays zero at any exponent
    };

    for (const auto& c : cases)
        EXPECT_EQ (DecimalText::parseFinite (juce::String (c.text)), c.expected) << c.text.substr (0, 60);
}

TEST (SavedState, OverlongExponentInAParameterValueIsReadWithoutOverflow)
{
    struct StateCase { std::string stored; float expected; };
    // The unreadable third case expects 0.4, the value set just before the state is saved.
    const StateCase cases[] = {
        { "0.25e" + repeat ('0', 60), 0.25f },                   // exponent zero, written long
        { "2.5e-" + repeat ('0', 60) + "1", 0.25f },
        { "0.25e" + repeat ('7', 60), 0.4f },                    // unreadable: keeps its value
    };

    for (const auto& c : cases)
    {
        // A fresh processor for each case keeps a value from carrying over into the next case.
        KorvaneAudioProcessor processor;
        processor.parameters.getParameter ("cutoff")->setValueNotifyingHost (0.4f);

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        // Only the PARAM child whose id is cutoff gets the rewritten value.
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == "cutoff")
                child->setAttribute ("value", juce::String (c.stored));

        juce::MemoryBlock damaged;
        juce::AudioProcessor::copyXmlToBinary (*xml, damaged);
        processor.setStateInformation (damaged.getData(), (int) damaged.getSize());

        EXPECT_NEAR (processor.parameters.getRawParameterValue ("cutoff")->load(), c.expected, 1e-6) << c.stored.substr (0, 20);
    }
}
