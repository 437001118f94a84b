#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "Vst3HostSupport.h"

#include <cmath>
#include <cstring>

// Saved state and MIDI controllers as a real VST3 host sees them: the built bundle is loaded
// through JUCE's VST3 hosting, whose state wraps the plug-in component's own bytes (our XML
// blob followed by the VST3 wrapper's private-data trailer) in base64.
using namespace vst3_host;

namespace
{
    constexpr int numOwnParameters = 13;
    constexpr int cutoffIndex = 3, decayIndex = 6, diabloIndex = 12;
    const char* const trailerIdentifier = "JUCEPrivateData";

    std::vector<float> ownValues (juce::AudioPluginInstance& plugin)
    {
        std::vector<float> values;
        for (int i = 0; i < numOwnParameters; ++i)
            values.push_back (plugin.getParameters()[i]->getValue());
        return values;
    }

    /** Sends one controller through the host's MIDI input (the host turns it into the VST3
        wrapper's MIDI-controller parameter, the wrapper back into a controller message). */
    void sendController (juce::AudioPluginInstance& plugin, int controller, int value, int channel = 1)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, value), 0);
        plugin.processBlock (buffer, midi);
    }

    /** Peak of one held note, to hear what the parameters do. */
    float notePeak (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            midi.clear();
            peak = std::max (peak, buffer.getMagnitude (0, 0, 512));
        }
        midi.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
        for (int block = 0; block < 40; ++block)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            midi.clear();
        }
        return peak;
    }

    /** Our own blob ("VC2!", count, text, zero) and the wrapper's trailer after it. */
    struct SplitState { juce::MemoryBlock blob, trailer; };

    SplitState split (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        const size_t blobSize = juce::ByteOrder::littleEndianInt (data + 4) + 9;
        return { juce::MemoryBlock (data, blobSize), juce::MemoryBlock (data + blobSize, bytes.getSize() - blobSize) };
    }

    juce::MemoryBlock join (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        juce::MemoryBlock result (a);
        result.append (b.getData(), b.getSize());
        return result;
    }

    /** The trailer the wrapper writes: a zero int64, the private data, its size as int64 and
        the identifier, with the size field replaced. */
    juce::MemoryBlock trailerWith (const juce::MemoryBlock& privateData, juce::uint64 sizeField)
    {
        juce::MemoryOutputStream out;
        out.writeInt64 (0);
        out.write (privateData.getData(), privateData.getSize());
        out.writeInt64 ((juce::int64) sizeField);
        out << trailerIdentifier;
        return out.getMemoryBlock();
    }

    juce::MemoryBlock privateDataOf (const juce::MemoryBlock& trailer)
    {
        const size_t size = trailer.getSize() - 8 - 8 - std::strlen (trailerIdentifier);
        return juce::MemoryBlock (static_cast<const char*> (trailer.getData()) + 8, size);
    }

    /** A private-data block that is a well-formed start of a value tree whose single property
        claims an array of two billion entries: a reader that trusts the count runs out of memory. */
    juce::MemoryBlock hostilePrivateData()
    {
        juce::MemoryOutputStream out;
        out.writeString (trailerIdentifier);
        out.writeCompressedInt (1);     // one property
        out.writeString ("Bypass");
        out.writeCompressedInt (5);     // the property's byte count
        out.writeByte (7);              // an array
        out.writeCompressedInt (0x7fffffff);
        return out.getMemoryBlock();
    }

    /** A parameter's value as the plug-in itself holds it, read from the state it saves.
        (JUCE's host only refreshes its own parameter objects from the plug-in's reports on a
        message-thread timer, which a test without a message loop never runs.) */
    double savedValue (juce::AudioPluginInstance& plugin, const char* id)
    {
        const auto parts = split (componentState (plugin));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), (int) parts.blob.getSize());
        if (xml != nullptr)
            for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                if (child->getStringAttribute ("id") == id)
                    return child->getDoubleAttribute ("value");
        return -1.0;
    }

    juce::MemoryBlock replaceAttribute (const juce::MemoryBlock& blob, const char* name, const juce::String& value)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        xml->setAttribute (name, value);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
}

//==============================================================================
TEST (VST3HostState, ComponentStateIsOurXmlFollowedByTheWrappersTrailer)
{
    auto plugin = loadInstance();
    ASSERT_NE (plugin, nullptr) << "could not load " << KORVANE_VST3_BUNDLE;

    const auto bytes = componentState (*plugin);
    ASSERT_GT (bytes.getSize(), 40u);
    EXPECT_EQ (std::memcmp (bytes.getData(), "VC2!", 4), 0);

    const auto parts = split (bytes);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), (int) parts.blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Korvane");
    EXPECT_EQ (xml->getStringAttribute ("cutoff_midi_cc"), "74");

    // The trailer as the wrapper writes it, so the damaged ones below are realistic.
    const auto privateData = privateDataOf (parts.trailer);
    EXPECT_EQ (parts.trailer, trailerWith (privateData, privateData.getSize()));
    EXPECT_GT (privateData.getSize(), 0u);
}

TEST (VST3HostState, StateSavedByOneInstanceRestoresInAnother)
{
    auto first = loadInstance();
    auto second = loadInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    first->getParameters()[cutoffIndex]->setValueNotifyingHost (0.33f);
    first->getParameters()[decayIndex]->setValueNotifyingHost (0.77f);
    first->getParameters()[diabloIndex]->setValueNotifyingHost (1.0f);
    const auto expected = ownValues (*first);
    ASSERT_NE (ownValues (*second), expected);

    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    second->setStateInformation (hostState.getData(), (int) hostState.getSize());

    const auto restored = ownValues (*second);
    for (int i = 0; i < numOwnParameters; ++i)
        EXPECT_NEAR (restored[(size_t) i], expected[(size_t) i], 1e-6f) << "parameter " << i;

    // The assignments travel with the state.
    const auto parts = split (componentState (*second));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), (int) parts.blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("decay_midi_cc"), "16");
    EXPECT_EQ (xml->getStringAttribute ("diablo_midi_cc"), "83");
}

TEST (VST3HostState, ControllerSentByTheHostMovesTheAssignedParameter)
{
    auto plugin = loadInstance();
    ASSERT_NE (plugin, nullptr);

    sendController (*plugin, 74, 127);
    EXPECT_NEAR (savedValue (*plugin, "cutoff"), 1.0, 1e-6);
    sendController (*plugin, 74, 0);
    EXPECT_NEAR (savedValue (*plugin, "cutoff"), 0.0, 1e-6);

    sendController (*plugin, 83, 64);
    EXPECT_NEAR (savedValue (*plugin, "diablo"), 1.0, 1e-6) << "DIABLO on at 64";
    sendController (*plugin, 83, 63);
    EXPECT_NEAR (savedValue (*plugin, "diablo"), 0.0, 1e-6) << "DIABLO off at 63";

    // And the sound follows: OUTPUT on controller 85, from any channel.
    const float defaultPeak = notePeak (*plugin);
    sendController (*plugin, 85, 0, 16);
    EXPECT_NEAR (savedValue (*plugin, "output"), 0.0, 1e-6);
    EXPECT_LT (notePeak (*plugin), 1e-4f) << "output at zero is silent";
    sendController (*plugin, 85, 127, 9);
    EXPECT_GT (notePeak (*plugin), defaultPeak * 1.2f) << "full output is louder than the default 0.6";
}

TEST (VST3HostState, RestoredAssignmentAnswersTheHostsController)
{
    auto source = loadInstance();
    auto plugin = loadInstance();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (plugin, nullptr);

    auto parts = split (componentState (*source));
    restoreComponentState (*plugin, join (replaceAttribute (parts.blob, "cutoff_midi_cc", "20"), parts.trailer));

    sendController (*plugin, 20, 127);
    EXPECT_NEAR (savedValue (*plugin, "cutoff"), 1.0, 1e-6);
    sendController (*plugin, 74, 0);
    EXPECT_NEAR (savedValue (*plugin, "cutoff"), 1.0, 1e-6) << "74 no longer moves cutoff";
}

TEST (VST3HostState, WrapperBypassFlagStillRestoresFromAnIntactTrailer)
{
    // The trailer's one use: the bypass switch the wrapper adds for the host.
    auto first = loadInstance();
    auto second = loadInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    auto* bypass = first->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (first->getParameters().indexOf (bypass), numOwnParameters) << "after our thirteen";
    bypass->setValueNotifyingHost (1.0f);

    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    ASSERT_GE (second->getBypassParameter()->getValue(), 0.0f);
    EXPECT_LT (second->getBypassParameter()->getValue(), 0.5f);
    second->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_GE (second->getBypassParameter()->getValue(), 0.5f);

    // And back off, from the component bytes alone: the flag travels in the trailer.
    auto fresh = loadInstance();
    const auto freshParts = split (componentState (*fresh));
    restoreComponentState (*second, join (freshParts.blob, freshParts.trailer));
    EXPECT_LT (second->getBypassParameter()->getValue(), 0.5f);

    // A private-data block that is not one the wrapper writes leaves the switch alone.
    restoreComponentState (*second, componentState (*first));
    ASSERT_GE (second->getBypassParameter()->getValue(), 0.5f);
    auto junk = privateDataOf (freshParts.trailer);
    static_cast<char*> (junk.getData())[junk.getSize() / 2] ^= 0x55;
    restoreComponentState (*second, join (freshParts.blob, trailerWith (junk, junk.getSize())));
    EXPECT_GE (second->getBypassParameter()->getValue(), 0.5f);
}

//==============================================================================
// A project file damaged inside the wrapper's trailer. The installed wrapper trusted the
// trailer's 64-bit size and read far outside the state (or handed us a wrong length) before
// our loader ran, which took the host down; our build compiles a corrected wrapper.
namespace
{
    enum class Outcome { restored, unchanged };

    struct DamagedTrailer
    {
        const char* name;
        std::function<juce::MemoryBlock (const juce::MemoryBlock& blob, const juce::MemoryBlock& privateData)> make;
        Outcome outcome;
    };

    std::ostream& operator<< (std::ostream& os, const DamagedTrailer& c) { return os << c.name; }

    const DamagedTrailer damagedTrailers[] = {
        { "SizeAllOnes", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, ~(juce::uint64) 0)); }, Outcome::restored },
        { "SizeFarBeyondTheData", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, ((juce::uint64) 1 << 40) + priv.getSize())); }, Outcome::restored },
        { "SizeOfTheWholeState", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, blob.getSize() + priv.getSize() + 31)); }, Outcome::restored },
        { "SizeJustTooLarge", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, blob.getSize() + priv.getSize() + 1)); }, Outcome::restored },
        { "SizeReachingIntoOurData", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, priv.getSize() + 40)); }, Outcome::unchanged },
        { "SizeCoveringAllOfOurData", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, blob.getSize() + priv.getSize())); }, Outcome::unchanged },
        { "SizeTooSmall", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, priv.getSize() - 3)); }, Outcome::restored },
        { "SizeZero", [] (auto& blob, auto& priv) { return join (blob, trailerWith (priv, 0)); }, Outcome::restored },
        { "PrivateDataClaimingTwoBillionEntries", [] (auto& blob, auto&) { const auto hostile = hostilePrivateData(); return join (blob, trailerWith (hostile, hostile.getSize())); }, Outcome::restored },
        { "PrivateDataOfRandomBytes", [] (auto& blob, auto& priv) { juce::MemoryBlock junk (priv.getSize()); juce::Random r (7); for (size_t i = 0; i < junk.getSize(); ++i) junk[i] = (char) r.nextInt (256); return join (blob, trailerWith (junk, junk.getSize())); }, Outcome::restored },
        { "OnlyTheSizeAndIdentifier", [] (auto&, auto&) { juce::MemoryOutputStream out; out.writeInt64 (-1); out << trailerIdentifier; return out.getMemoryBlock(); }, Outcome::unchanged },
        { "IdentifierAlone", [] (auto&, auto&) { return juce::MemoryBlock (trailerIdentifier, std::strlen (trailerIdentifier)); }, Outcome::unchanged },
    };

    struct VST3DamagedTrailer : ::testing::TestWithParam<DamagedTrailer> {};
}

TEST_P (VST3DamagedTrailer, NeverCrashesTheHostAndRestoresOnlyIntactData)
{
    auto source = loadInstance();
    auto plugin = loadInstance();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (plugin, nullptr);

    source->getParameters()[cutoffIndex]->setValueNotifyingHost (0.42f);
    source->getParameters()[decayIndex]->setValueNotifyingHost (0.9f);
    const auto saved = ownValues (*source);
    const auto before = ownValues (*plugin);
    ASSERT_NE (saved, before);

    const auto parts = split (componentState (*source));
    restoreComponentState (*plugin, GetParam().make (parts.blob, privateDataOf (parts.trailer)));

    const auto after = ownValues (*plugin);
    for (float v : after)
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);

    // Our own data is self-delimiting, so when only the trailer is damaged it still restores;
    // when the damaged size cuts into it, our loader refuses it and nothing changes.
    const auto& expected = GetParam().outcome == Outcome::restored ? saved : before;
    for (int i = 0; i < numOwnParameters; ++i)
        EXPECT_NEAR (after[(size_t) i], expected[(size_t) i], 1e-6f) << "parameter " << i;

    // The instance keeps working.
    sendController (*plugin, 74, 127);
    EXPECT_NEAR (savedValue (*plugin, "cutoff"), 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P (Cases, VST3DamagedTrailer, ::testing::ValuesIn (damagedTrailers),
                          [] (const auto& info) { return std::string (info.param.name); });

// The phrase used to be lost when a project was saved and reopened.
TEST (VST3HostState, APhraseInTheProjectComesBackInTheReopenedInstance)
{
    auto first = loadInstance();
    auto second = loadInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // A project saved with a phrase: the plug-in's own blob with a PHRASE child.
    const auto parts = split (componentState (*first));
    auto xml = juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), (int) parts.blob.getSize());
    ASSERT_NE (xml, nullptr);
    auto* phrase = xml->createNewChildElement ("PHRASE");
    phrase->setAttribute ("key", 52);
    phrase->setAttribute ("accentEnable", 0);
    phrase->setAttribute ("slideEnable", 1);
    phrase->setAttribute ("restEnable", 1);
    const double notes[][4] { { 40, 0.0, 0.15, 120 }, { 52, 0.125, 0.05, 90 }, { 47, 0.9375, 0.05, 90 } };
    for (const auto& n : notes)
    {
        auto* note = phrase->createNewChildElement ("NOTE");
        note->setAttribute ("pitch", (int) n[0]);
        note->setAttribute ("start", n[1]);
        note->setAttribute ("length", n[2]);
        note->setAttribute ("velocity", (int) n[3]);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    restoreComponentState (*second, join (blob, parts.trailer));

    // The reopened instance saves the same phrase again, and only once.
    const auto again = split (componentState (*second));
    const auto saved = juce::AudioProcessor::getXmlFromBinary (again.blob.getData(), (int) again.blob.getSize());
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByName ("PHRASE"), nullptr);
    const auto* back = saved->getChildByName ("PHRASE");
    for (auto* name : { "key", "accentEnable", "slideEnable", "restEnable" })
        EXPECT_EQ (back->getIntAttribute (name), phrase->getIntAttribute (name)) << name;
    ASSERT_EQ (back->getNumChildElements(), phrase->getNumChildElements());
    for (int i = 0; i < phrase->getNumChildElements(); ++i)
        for (auto* name : { "pitch", "start", "length", "velocity" })
            EXPECT_EQ (back->getChildElement (i)->getDoubleAttribute (name),
                       phrase->getChildElement (i)->getDoubleAttribute (name)) << name << " of note " << i;
    int phrases = 0;
    for (auto* child : saved->getChildWithTagNameIterator ("PHRASE"))
        phrases += child != nullptr ? 1 : 0;
    EXPECT_EQ (phrases, 1);
}
