#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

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
            auto plugin = format.createInstanceFromDescription (*description, rate, block, error);
            if (plugin != nullptr)
            {
                plugin->setPlayConfigDetails (0, 2, rate, block);
                plugin->prepareToPlay (rate, block);
            }
            return plugin;
        }
    };

    std::vector<float> render (juce::AudioPluginInstance& plugin, int numSamples, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
    }

    std::vector<float> ownValues (juce::AudioPluginInstance& plugin)
    {
        std::vector<float> values;
        for (int i = 0; i < numOwnParameters; ++i)
            values.push_back (plugin.getParameters()[i]->getValue());
        return values;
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

TEST (LV2Host, SeesTheThirteenParametersInOrderWithDefaults)
{
    Lv2Host host;
    auto plugin = host.load();
    ASSERT_NE (plugin, nullptr);

    struct Expected { const char* name; float defaultValue; };
    const Expected table[] = {
        { "Wave Form", 0.0f }, { "Tuning", 0.5f }, { "Detune", 0.0f }, { "Cutoff", 0.099f },
        { "Resonance", 0.909f }, { "Env Mod", 0.659f }, { "Decay", 0.02f }, { "Release", 0.05f },
        { "Accent", 0.0f }, { "Sub Osc", 0.0f }, { "Drive", 0.0f }, { "Output", 0.6f }, { "Diablo", 0.0f },
    };

    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), numOwnParameters);
    for (int i = 0; i < numOwnParameters; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), table[i].name);
        // The LV2 port carries the exact default; the value snaps to the 0.01 steps.
        const float snapped = std::round (table[i].defaultValue * 100.0f) / 100.0f;
        EXPECT_NEAR (params[i]->getValue(), snapped, 1e-6) << table[i].name;
    }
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
    const std::pair<int, float> settings[] = { { 0, 1.0f }, { 3, 1.0f }, { 4, 0.0f }, { 5, 0.0f }, { 6, 1.0f } };
    for (auto [index, value] : settings)
        plugin->getParameters()[index]->setValueNotifyingHost (value);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    render (*plugin, 512, midi);
    for (int b = 0; b < 10; ++b)
        render (*plugin, 512);

    std::vector<float> steady;
    for (int b = 0; b < 94; ++b)
    {
        const auto block = render (*plugin, 512);
        steady.insert (steady.end(), block.begin(), block.end());
    }

    std::vector<double> crossings;
    for (size_t i = 1; i < steady.size(); ++i)
        if (steady[i - 1] < 0.0f && steady[i] >= 0.0f)
            crossings.push_back ((double) i);
    ASSERT_GT (crossings.size(), 100u);
    const double frequency = 48000.0 * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_NEAR (frequency, 220.0, 2.5) << "note 69 sounds an octave below concert A";
    plugin->releaseResources();
}

TEST (LV2Host, StateSavedByOneInstanceRestoresInAnother)
{
    Lv2Host host;
    auto first = host.load();
    ASSERT_NE (first, nullptr);
    first->getParameters()[3]->setValueNotifyingHost (0.73f);
    first->getParameters()[12]->setValueNotifyingHost (1.0f);
    const auto state = savedState (*first);
    ASSERT_GT (state.getSize(), 0u);

    auto second = host.load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (second->getParameters()[3]->getValue(), 0.73f, 1e-6);
    EXPECT_NEAR (second->getParameters()[12]->getValue(), 1.0f, 1e-6);
    EXPECT_EQ (ownValues (*second), ownValues (*first));
}

TEST (LV2Host, DamagedStateChangesNothingAndTheNoteStillSounds)
{
    Lv2Host host;
    auto source = host.load();
    ASSERT_NE (source, nullptr);
    const auto good = savedState (*source);

    struct Case { const char* name; juce::MemoryBlock bytes; };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) });
    {
        auto flipped = good;
        for (size_t i = 0; i < flipped.getSize(); i += 7)
            flipped[i] = (char) (flipped[i] ^ 0x5a);
        cases.push_back ({ "bytes flipped", flipped });
    }
    {
        juce::MemoryBlock junk (4096);
        juce::Random random (17);
        random.fillBitsRandomly (junk.getData(), junk.getSize());
        cases.push_back ({ "random bytes", junk });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = host.load();
        ASSERT_NE (plugin, nullptr);
        plugin->getParameters()[3]->setValueNotifyingHost (0.42f);
        const auto before = ownValues (*plugin);

        plugin->setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (ownValues (*plugin), before);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        float peak = 0.0f;
        bool finite = true;
        for (int b = 0; b < 8; ++b)
        {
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
