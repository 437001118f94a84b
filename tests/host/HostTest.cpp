/*
 * Loads the built VST3 bundle through JUCE's VST3 format and checks what a host sees: the
 * description, the parameter names and defaults, the accepted bus layouts, the pitch of a played
 * note, and a state round trip. Each test loads its own instance through the loader below.
 * ownParameters trims the instance's list to its first thirteen entries, so parameters the wrapper
 * adds after them are never checked.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostTestSupport.h"

#include <cmath>

using host_testing::render;

// Loads the built VST3 bundle exactly as a host would and checks what the host sees.
namespace
{
    // Returns null when the bundle yields no description or creation fails. The error text is not
    // passed on. The instance is created for 48 kHz and 512-sample blocks.
    std::unique_ptr<juce::AudioPluginInstance> loadKorvane (juce::PluginDescription* descriptionOut = nullptr)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, KORVANE_VST3_BUNDLE);
        if (found.isEmpty())
            return nullptr;

        if (descriptionOut != nullptr)
            *descriptionOut = *found[0];

        juce::String error;
        return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    }

    /** The parameters the plug-in itself declares (the wrapper may add its own after them). */
    juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
    {
        // Takes parameters in host order until thirteen are held, so index i here is row i of the
        // tables below. With fewer than thirteen, the size assert fails.
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* p : plugin.getParameters())
            if (result.size() < 13)
                result.add (p);
        return result;
    }
}

TEST (VST3Host, ListsKorvaneAsAnInstrumentByBrennAudio)
{
    juce::PluginDescription description;
    auto plugin = loadKorvane (&description);
    ASSERT_NE (plugin, nullptr) << "could not load " << KORVANE_VST3_BUNDLE;

    EXPECT_EQ (description.name, "Korvane");
    EXPECT_EQ (description.manufacturerName, "BRENN-AUDIO");
    EXPECT_EQ (description.version, "1.6.2");
    EXPECT_EQ (description.category, "Instrument|Synth");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (plugin->getName(), "Korvane");
    EXPECT_TRUE (plugin->hasEditor()) << "the bundle's instances must come with their window";
}

TEST (VST3Host, SeesTheThirteenParametersWithNamesAndDefaults)
{
    auto plugin = loadKorvane();
    ASSERT_NE (plugin, nullptr);

    struct Expected { const char* name; float defaultValue; };
    const Expected table[] = {
        { "Wave Form", 0.0f }, { "Tuning", 0.5f }, { "Detune", 0.0f }, { "Cutoff", 0.099f },
        { "Resonance", 0.909f }, { "Env Mod", 0.659f }, { "Decay", 0.02f }, { "Release", 0.05f },
        { "Accent", 0.0f }, { "Sub Osc", 0.0f }, { "Drive", 0.0f }, { "Output", 0.6f }, { "Diablo", 0.0f },
    };

    const auto params = ownParameters (*plugin);
    ASSERT_EQ (params.size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), table[i].name);
        // Defaults snap to the 0.01 steps of the parameters (0.099 is reported as 0.1).
        const float snapped = std::round (table[i].defaultValue * 100.0f) / 100.0f;
        // Worked example: 0.909 times 100 is 90.9, which rounds to 91, giving 0.91. Likewise 0.659
        // becomes 0.66.
        EXPECT_NEAR (params[i]->getDefaultValue(), snapped, 1e-6) << table[i].name;
        EXPECT_NEAR (params[i]->getValue(), snapped, 1e-6) << table[i].name;
    }
}

TEST (VST3Host, AcceptsMonoAndStereoAndRefusesSurround)
{
    auto plugin = loadKorvane();
    ASSERT_NE (plugin, nullptr);

    auto layoutWith = [] (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
}

TEST (VST3Host, PlaysANoteAtTheRightPitchAndIsSilentWithout)
{
    auto plugin = loadKorvane();
    ASSERT_NE (plugin, nullptr);
    // Zero inputs and two outputs at 48 kHz, the rate measuredNoteFrequency assumes when it turns
    // sample counts into hertz.
    plugin->setPlayConfigDetails (0, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);

    float silentPeak = 0.0f;
    for (int b = 0; b < 20; ++b)
        for (float s : render (*plugin, 512))
            silentPeak = std::max (silentPeak, std::abs (s));
    EXPECT_LT (silentPeak, 1e-4f);

    // Square wave, filter wide open, long decay: a clean pitch to count.
    const std::pair<int, float> settings[] = { { 0, 1.0f }, { 3, 1.0f }, { 4, 0.0f }, { 5, 0.0f }, { 6, 1.0f } };
    const auto params = ownParameters (*plugin);
    // The indices follow the table above: 0 Wave Form, 3 Cutoff, 4 Resonance, 5 Env Mod, 6 Decay.
    for (auto [index, value] : settings)
        params[index]->setValueNotifyingHost (value);

    const double frequency = host_testing::measuredNoteFrequency (*plugin);
    // The 0.0 returned for too few zero crossings also fails here, so silence is never taken for a
    // pitch.
    EXPECT_NEAR (frequency, 220.0, 2.5);
    plugin->releaseResources();
}

TEST (VST3Host, StateComesBackAfterGetAndSet)
{
    auto first = loadKorvane();
    ASSERT_NE (first, nullptr);
    ownParameters (*first)[3]->setValueNotifyingHost (0.73f);

    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = loadKorvane();
    ASSERT_NE (second, nullptr);
    // The whole host state goes into a fresh instance. Index 3 is Cutoff.
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (ownParameters (*second)[3]->getValue(), 0.73f, 1e-6);
}
