/*
 * Loads the built LV2 bundle through JUCE's LV2 format and checks the plug-in's description,
 * parameters and their declared order, pitch, state round trip, its handling of damaged state, and
 * its factory presets. Each test builds an Lv2Host, whose constructor points the format at the
 * bundle's folder before describe or load can find the plug-in. The helpers reach parameters by
 * display name through parameterNamed, and the layout table supplies ids, names and defaults in
 * declared order. Because changes and restored values travel with processing, tests call settle
 * after each set or restore and before reading values.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "FactorySounds.h"
#include "HostTestSupport.h"

#include <cmath>
#include <functional>

using host_testing::render;

// Loads the built LV2 bundle through JUCE's LV2 hosting (lilv reads the bundle's manifest and
// Turtle files, as every LV2 host does) and checks what an LV2 host sees.
namespace
{
    const char* const korvaneUri = "https://brenn-audio.example/plugins/korvane";
    constexpr int numOwnParameters = 13;

    /** One format object per test: it loads the bundle's folder into its lilv world. */
    struct Lv2Host
    {
        juce::LV2PluginFormat format;

        Lv2Host()
        {
            const auto bundle = juce::File (KORVANE_LV2_BUNDLE);
            format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        }

        std::unique_ptr<juce::PluginDescription> describe()
        {
            juce::OwnedArray<juce::PluginDescription> found;
            // Looks the plug-in up by URI, not by file. Returns null when the constructor's search
            // found nothing under that URI, otherwise a copy of the first match.
            format.findAllTypesForFile (found, korvaneUri);
            if (found.isEmpty())
                return nullptr;
            return std::make_unique<juce::PluginDescription> (*found[0]);
        }

        std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
        {
            auto description = describe();
            if (description == nullptr)
                return nullptr;

            juce::String error;
            // The error text is dropped. Only a created instance is set to zero inputs and two
            // outputs and prepared, so callers can render from it straight away.
            auto plugin = format.createInstanceFromDescription (*description, rate, block, error);
            if (plugin != nullptr)
            {
                plugin->setPlayConfigDetails (0, 2, rate, block);
                plugin->prepareToPlay (rate, block);
            }
            return plugin;
        }
    };

    struct Expected { const char* id; const char* name; float defaultValue; };
    // Rows are in the order the bundle declares its parameters, which the order test checks
    // against dsp.ttl. Ids are the suffixes after plug: in that file, names are what the host
    // shows, and defaults are given before snapping to 0.01 steps.
    const Expected layout[numOwnParameters] = {
        { "osc", "Wave Form", 0.0f }, { "tune", "Tuning", 0.5f }, { "detune", "Detune", 0.0f },
        { "cutoff", "Cutoff", 0.099f }, { "resonance", "Resonance", 0.909f }, { "envMod", "Env Mod", 0.659f },
        { "decay", "Decay", 0.02f }, { "release", "Release", 0.05f }, { "accent", "Accent", 0.0f },
        { "subAmount", "Sub Osc", 0.0f }, { "drive", "Drive", 0.0f }, { "output", "Output", 0.6f },
        { "diablo", "Diablo", 0.0f },
    };

    /** LV2 parameters are an unordered set to the host (JUCE's host lists them by name), so
        the tests find ours by name. */
    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        // Linear search over every host parameter, the wrapper's bypass included. The first exact
        // name match wins, and null means no parameter has that name.
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    void set (juce::AudioPluginInstance& plugin, const char* name, float value)
    {
        auto* parameter = parameterNamed (plugin, name);
        // A missing name records a fatal failure and returns from this helper only, without
        // setting anything. The calling test carries on.
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }

    float valueOf (juce::AudioPluginInstance& plugin, const char* name)
    {
        auto* parameter = parameterNamed (plugin, name);
        // -1 lies outside the 0 to 1 range of every parameter, so a missing name fails any value
        // comparison instead of passing by chance.
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    }

    std::vector<float> ownValues (juce::AudioPluginInstance& plugin)
    {
        std::vector<float> values;
        // Values come back in layout order, which expectSameValues relies on when it labels a
        // mismatch with layout[i].name.
        for (const auto& p : layout)
            values.push_back (valueOf (plugin, p.name));
        return values;
    }

    /** LV2 carries parameter changes as messages inside run(), both ways: a change reaches
        the plug-in, and a restored value the host, with the next block. */
    void settle (juce::AudioPluginInstance& plugin)
    {
        render (plugin, 64);
        render (plugin, 64);
    }

    void expectSameValues (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 1e-6) << layout[i].name;
    }

    juce::MemoryBlock savedState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }
}

TEST (LV2Host, FindsKorvaneAsAnInstrumentByBrennAudio)
{
    Lv2Host host;
    auto description = host.describe();
    ASSERT_NE (description, nullptr) << "no plug-in " << korvaneUri << " in " << KORVANE_LV2_BUNDLE;

    EXPECT_EQ (description->name, "Korvane");
    EXPECT_EQ (description->manufacturerName, "BRENN-AUDIO");
    EXPECT_EQ (description->pluginFormatName, "LV2");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 0);
    EXPECT_EQ (description->numOutputChannels, 2);

    auto plugin = host.load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Korvane");
    EXPECT_TRUE (plugin->acceptsMidi());
}

TEST (LV2Host, SeesTheThirteenParametersWithDefaultsDeclaredInLayoutOrder)
{
    Lv2Host host;
    auto plugin = host.load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& p : layout)
    {
        // The value snaps to the 0.01 steps of the parameters (0.099 is reported as 0.1).
        const float snapped = std::round (p.defaultValue * 100.0f) / 100.0f;
        // For example, 0.909 becomes round(90.9) = 91, so the check expects 0.91.
        EXPECT_NEAR (valueOf (*plugin, p.name), snapped, 1e-6) << p.name;
    }

    // Besides ours, only the wrapper's own bypass.
    EXPECT_EQ (plugin->getParameters().size(), numOwnParameters + 1);

    // The order hosts may show is the one the bundle declares: the parameter list of dsp.ttl.
    const auto dsp = juce::File (KORVANE_LV2_BUNDLE).getChildFile ("dsp.ttl").loadFileAsString();
    // Takes the text between the first patch:writable and the next semicolon, then splits it on
    // commas and whitespace. For example, "patch:writable plug:osc , plug:tune ;" yields plug:osc
    // and plug:tune. These are compared in order against "plug:" plus each layout id.
    const auto writable = dsp.fromFirstOccurrenceOf ("patch:writable", false, false).upToFirstOccurrenceOf (";", false, false);
    juce::StringArray declared;
    declared.addTokens (writable, ", \t\r\n", {});
    declared.removeEmptyStrings();

    juce::StringArray expected;
    for (const auto& p : layout)
        expected.add (juce::String ("plug:") + p.id);
    EXPECT_EQ (declared, expected);
}

TEST (LV2Host, PlaysANoteAtTheRightPitchAndIsSilentWithout)
{
    Lv2Host host;
    auto plugin = host.load();
    ASSERT_NE (plugin, nullptr);

    float silentPeak = 0.0f;
    for (int b = 0; b < 20; ++b)
        for (float s : render (*plugin, 512))
            silentPeak = std::max (silentPeak, std::abs (s));
    EXPECT_LT (silentPeak, 1e-4f);

    // Square wave, filter wide open, long decay: a clean pitch to count.
    const std::pair<const char*, float> settings[] = { { "Wave Form", 1.0f }, { "Cutoff", 1.0f }, { "Resonance", 0.0f },
                                                       { "Env Mod", 0.0f }, { "Decay", 1.0f } };
    // Sets by name because LV2 gives no fixed index. These are the same five settings the VST3
    // pitch test uses.
    for (auto [name, value] : settings)
        set (*plugin, name, value);

    const double frequency = host_testing::measuredNoteFrequency (*plugin);
    EXPECT_NEAR (frequency, 220.0, 2.5) << "note 69 sounds an octave below concert A";
    plugin->releaseResources();
}

TEST (LV2Host, StateSavedByOneInstanceRestoresInAnother)
{
    Lv2Host host;
    auto first = host.load();
    ASSERT_NE (first, nullptr);
    set (*first, "Cutoff", 0.73f);
    set (*first, "Diablo", 1.0f);
    // Settling before the save means both changes have reached the plug-in when it writes its
    // state.
    settle (*first);
    const auto state = savedState (*first);
    ASSERT_GT (state.getSize(), 0u);

    auto second = host.load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    // Lets the restored values reach the host's parameter objects before they are read.
    settle (*second);
    EXPECT_NEAR (valueOf (*second, "Cutoff"), 0.73f, 1e-6);
    EXPECT_NEAR (valueOf (*second, "Diablo"), 1.0f, 1e-6);
    // All thirteen are compared, so parameters left at their defaults must match too.
    expectSameValues (ownValues (*second), ownValues (*first));
}

namespace
{
    /** The host's state is Turtle text around one string: the plug-in's own state blob, in
        JUCE's size-prefixed base64. These replace that string, so the damage reaches the
        plug-in's restore instead of stopping at the host's Turtle reader. */
    const char* const blobStart = "StateString> \"";

    juce::String withBlob (const juce::String& state, const juce::String& blob)
    {
        // Keeps everything up to and including the opening quote, inserts the new blob, then
        // resumes after the old closing quote. Traced on `StateString> "OLD" ; rest`: the result
        // is `StateString> "NEW" ; rest`.
        return state.upToFirstOccurrenceOf (blobStart, true, false) + blob
             + "\"" + state.fromFirstOccurrenceOf (blobStart, false, false).fromFirstOccurrenceOf ("\"", false, false);
    }

    // MemoryBlock's own base64 text, the same form fromBase64Encoding reads back in ownBlob.
    juce::String encoded (const juce::MemoryBlock& block) { return block.toBase64Encoding(); }

    juce::MemoryBlock ownBlob (const juce::String& state)
    {
        juce::MemoryBlock block;
        block.fromBase64Encoding (state.fromFirstOccurrenceOf (blobStart, false, false).upToFirstOccurrenceOf ("\"", false, false));
        return block;
    }

    /** Our XML with one attribute changed, wrapped again the way the plug-in wraps it. */
    juce::MemoryBlock editedBlob (const juce::MemoryBlock& blob, const std::function<void (juce::XmlElement&)>& edit)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        // Bytes that don't parse as the XML form give an empty block rather than an edited one.
        if (xml == nullptr)
            return {};
        edit (*xml);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // The text's raw UTF-8 bytes without a terminating zero, the form setStateInformation receives
    // in these tests.
    juce::MemoryBlock asBlock (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }
}

TEST (LV2Host, DamagedStateChangesNothingAndTheNoteStillSounds)
{
    Lv2Host host;
    auto source = host.load();
    ASSERT_NE (source, nullptr);
    // The host's state is read as text so the blob string can be found and replaced. The assert
    // prints the whole text when the marker is missing.
    const auto good = savedState (*source).toString();
    ASSERT_TRUE (good.contains (blobStart)) << good;
    const auto blob = ownBlob (good);
    ASSERT_GT (blob.getSize(), 8u);

    juce::MemoryBlock randomBytes (2048);
    // Seeded, so the random bytes, and any failure they cause, repeat from run to run.
    juce::Random (17).fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());
    // The encoded text exactly as it sits between the quotes, so it can be cut in half without
    // decoding.
    const auto payload = good.fromFirstOccurrenceOf (blobStart, false, false).upToFirstOccurrenceOf ("\"", false, false);

    // The edited blob does reach the plug-in: an intact edit is restored.
    {
        auto plugin = host.load();
        ASSERT_NE (plugin, nullptr);
        // A working edit shows that a blob put back through withBlob does reach the plug-in. The
        // unchanged results below then come from the plug-in refusing the damage, not from the
        // host dropping the blob.
        const auto edited = asBlock (withBlob (good, encoded (editedBlob (blob, [] (juce::XmlElement& x)
        {
            for (auto* child : x.getChildIterator())
                if (child->getStringAttribute ("id") == "cutoff")
                    child->setAttribute ("value", "0.8");
        }))));
        plugin->setStateInformation (edited.getData(), (int) edited.getSize());
        settle (*plugin);
        EXPECT_NEAR (valueOf (*plugin, "Cutoff"), 0.8f, 1e-6);
    }

    struct Case { const char* name; juce::MemoryBlock bytes; };
    // Damage at each layer: the whole host text (empty, cut, random), the base64 payload (cut,
    // random bytes), and the XML inside an intact wrapper (a foreign root tag, or every value with
    // an exponent of eighty nines).
    const Case cases[] = {
        { "empty", {} },
        { "Turtle cut in half", asBlock (good.substring (0, good.length() / 2)) },
        { "random bytes instead of Turtle", randomBytes },
        { "blob cut in half", asBlock (withBlob (good, payload.substring (0, payload.length() / 2))) },
        { "blob of random bytes", asBlock (withBlob (good, encoded (randomBytes))) },
        { "blob with a foreign root tag", asBlock (withBlob (good, encoded (editedBlob (blob, [] (juce::XmlElement& x) { x.setTagName ("Other"); })))) },
        { "blob with an overlong number", asBlock (withBlob (good, encoded (editedBlob (blob, [] (juce::XmlElement& x)
          {
              for (auto* child : x.getChildIterator())
                  child->setAttribute ("value", "0.5e" + juce::String::repeatedString ("9", 80));
          })))) },
    };

    // Each case gets a fresh instance with Cutoff moved to 0.42, away from the 0.1 the good state
    // holds. Even a partial restore of that state would then show up as a changed value.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = host.load();
        ASSERT_NE (plugin, nullptr);
        set (*plugin, "Cutoff", 0.42f);
        settle (*plugin);
        const auto before = ownValues (*plugin);

        plugin->setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        settle (*plugin);
        expectSameValues (ownValues (*plugin), before);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        float peak = 0.0f;
        bool finite = true;
        for (int b = 0; b < 8; ++b)
        {
            // The note-on goes only into the first of eight 512-sample blocks. Every sample must
            // be finite and the peak above 0.01 for the instance to count as still playing.
            for (float s : render (*plugin, 512, b == 0 ? midi : juce::MidiBuffer()))
            {
                finite = finite && std::isfinite (s);
                peak = std::max (peak, std::abs (s));
            }
        }
        EXPECT_TRUE (finite);
        EXPECT_GT (peak, 0.01f);
    }
}

// The factory sounds as the bundle's own LV2 presets, listed and loaded through lilv as an LV2
// host's preset menu does (JUCE's LV2 host offers a plug-in's presets as its programs).
TEST (LV2Host, ListsEveryFactorySoundByNameAndLoadsItsValues)
{
    Lv2Host host;
    auto plugin = host.load();
    ASSERT_NE (plugin, nullptr);

    juce::StringArray listed, expected;
    // Both name lists are sorted before comparing, so order doesn't matter, but any missing, extra
    // or unnamed preset fails.
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        listed.add (plugin->getProgramName (i));
    for (const auto& sound : FactorySounds::all())
        expected.add (sound.name);
    listed.sort (true);
    expected.sort (true);
    EXPECT_EQ (listed, expected) << "no preset without a label, none missing";

    // Each sound, loaded over an instance that is nothing like it.
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
    {
        const auto* sound = FactorySounds::find (plugin->getProgramName (i));
        ASSERT_NE (sound, nullptr) << plugin->getProgramName (i);
        SCOPED_TRACE (sound->name.toStdString());
        bool diabloOn = false;
        for (const auto& [id, value] : sound->values)
            diabloOn = diabloOn || (id == "diablo" && value != 0.0f);
        for (const auto& p : layout)
            set (*plugin, p.name, juce::String (p.id) == "diablo" ? (diabloOn ? 0.0f : 1.0f) : 0.37f);
        settle (*plugin);

        // Selecting the program loads the preset; settle then carries its values to the host's
        // parameters.
        plugin->setCurrentProgram (i);
        settle (*plugin);

        // Only values the sound lists are checked, each matched to its layout row by id. An id
        // with no row is skipped.
        for (const auto& [id, value] : sound->values)
        {
            for (const auto& p : layout)
            {
                if (id == p.id)
                {
                    EXPECT_NEAR (valueOf (*plugin, p.name), value, 1e-6) << id;
                }
            }
        }
    }
}
