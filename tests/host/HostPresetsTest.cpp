#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "Vst3HostSupport.h"

#include "FactorySounds.h"
#include "VstPreset.h"

#include <cstring>

// The factory presets as any VST3 host loads them: each committed .vstpreset file goes through
// JUCE's VST3 hosting (the SDK's own preset reader) into the built bundle.
using namespace vst3_host;

namespace
{
    const std::pair<const char*, int> defaultControllers[] = {
        { "osc", 75 }, { "tune", 76 }, { "detune", 77 }, { "cutoff", 74 }, { "resonance", 71 }, { "envMod", 19 }, { "decay", 16 },
        { "release", 72 }, { "accent", 17 }, { "subAmount", 79 }, { "drive", 81 }, { "output", 85 }, { "diablo", 83 },
    };

    /** The state the plug-in itself reports, as XML (values and controller assignments).
        (JUCE's host refreshes its own parameter objects only on a message-thread timer.) */
    std::unique_ptr<juce::XmlElement> savedXml (juce::AudioPluginInstance& plugin)
    {
        const auto state = VstPreset::pluginStateOf (componentState (plugin));
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }

    double valueIn (const juce::XmlElement& xml, const juce::String& id)
    {
        for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                return child->getDoubleAttribute ("value");
        return -1.0;
    }

    juce::MemoryBlock presetFile (const FactorySound& sound)
    {
        juce::MemoryBlock bytes;
        juce::File (KORVANE_FACTORY_PRESETS_DIR).getChildFile (sound.fileName()).loadFileAsData (bytes);
        return bytes;
    }

    /** JUCE's host reaches the SDK's preset reader and writer through the instance's VST3 extensions. */
    struct PresetVisitor : juce::ExtensionsVisitor
    {
        explicit PresetVisitor (const juce::MemoryBlock* toLoad = nullptr) : fileToLoad (toLoad) {}

        void visitVST3Client (const VST3Client& client) override
        {
            if (fileToLoad != nullptr)
                loaded = client.setPreset (*fileToLoad);
            else
                written = client.getPreset();
        }

        const juce::MemoryBlock* fileToLoad;
        bool loaded = false;
        juce::MemoryBlock written;
    };

    /** Loads a .vstpreset file as a host's preset browser does; false if the loader refused it. */
    bool loadPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
    {
        PresetVisitor visitor (&file);
        plugin.getExtensions (visitor);
        return visitor.loaded;
    }

    /** What the bundle itself writes as a preset file (the SDK's writer), for comparison. */
    juce::MemoryBlock presetWrittenByTheHost (juce::AudioPluginInstance& plugin)
    {
        PresetVisitor visitor;
        plugin.getExtensions (visitor);
        return visitor.written;
    }

    /** An instance that is nothing like a factory sound: other values, a learned controller. */
    void moveAwayFromEverySound (juce::AudioPluginInstance& plugin)
    {
        auto xml = savedXml (plugin);
        ASSERT_NE (xml, nullptr);
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            child->setAttribute ("value", 0.37);
        xml->setAttribute ("cutoff_midi_cc", 20);
        xml->setAttribute ("drive_midi_cc", 21);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        restoreComponentState (plugin, blob);
    }
}

//==============================================================================
TEST (VST3FactoryPresets, TheFolderHoldsOneFilePerSoundOfTheTable)
{
    const auto& sounds = FactorySounds::all();
    ASSERT_GE (sounds.size(), 12u);

    juce::StringArray expected, found;
    for (const auto& sound : sounds)
    {
        expected.add (sound.fileName());
        EXPECT_TRUE (sound.description.isNotEmpty()) << sound.name;
    }
    for (const auto& file : juce::File (KORVANE_FACTORY_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        found.add (file.getFileName());
    expected.sort (true);
    found.sort (true);
    EXPECT_EQ (found, expected) << "regenerate with: cmake --build build --target factory-presets";
}

TEST (VST3FactoryPresets, EveryPresetLoadsWithItsTableValuesAndTheDefaultControllers)
{
    auto plugin = loadInstance();
    ASSERT_NE (plugin, nullptr) << "could not load " << KORVANE_VST3_BUNDLE;

    for (const auto& sound : FactorySounds::all())
    {
        SCOPED_TRACE (sound.name.toStdString());
        moveAwayFromEverySound (*plugin);

        ASSERT_TRUE (loadPresetFile (*plugin, presetFile (sound)));

        const auto xml = savedXml (*plugin);
        ASSERT_NE (xml, nullptr);
        for (const auto& [id, value] : sound.values)
            EXPECT_NEAR (valueIn (*xml, id), value, 1e-6) << id;
        for (const auto& [id, controller] : defaultControllers)
            EXPECT_EQ (xml->getIntAttribute (juce::String (id) + "_midi_cc", -1), controller) << id;
    }
}

TEST (VST3FactoryPresets, ComponentChunkIsLaidOutAsTheBundleSavesItsState)
{
    // After loading a preset, the bundle writes its own preset through the SDK. Ours must carry
    // the same class ID, the wrapper's trailer byte for byte, and our state blob holding the
    // sound as the bundle writes it: every value with the same text, the same assignments, and
    // nothing else (a preset never carries a phrase).
    auto plugin = loadInstance();
    ASSERT_NE (plugin, nullptr);

    for (const auto& sound : FactorySounds::all())
    {
        SCOPED_TRACE (sound.name.toStdString());
        juce::String whyNot;
        const auto ours = VstPreset::read (presetFile (sound), whyNot);
        ASSERT_TRUE (ours.has_value()) << whyNot;

        ASSERT_TRUE (loadPresetFile (*plugin, presetFile (sound)));
        const auto theirs = VstPreset::read (presetWrittenByTheHost (*plugin), whyNot);
        ASSERT_TRUE (theirs.has_value()) << whyNot;
        EXPECT_EQ (ours->classId, theirs->classId);

        const auto ourBlob = VstPreset::pluginStateOf (ours->componentState);
        const auto theirBlob = VstPreset::pluginStateOf (theirs->componentState);
        auto trailerOf = [] (const juce::MemoryBlock& state, const juce::MemoryBlock& blob)
        {
            return juce::MemoryBlock (static_cast<const char*> (state.getData()) + blob.getSize(), state.getSize() - blob.getSize());
        };
        EXPECT_GT (trailerOf (ours->componentState, ourBlob).getSize(), 0u);
        EXPECT_TRUE (trailerOf (ours->componentState, ourBlob) == trailerOf (theirs->componentState, theirBlob));

        const auto ourXml = juce::AudioProcessor::getXmlFromBinary (ourBlob.getData(), (int) ourBlob.getSize());
        const auto theirXml = juce::AudioProcessor::getXmlFromBinary (theirBlob.getData(), (int) theirBlob.getSize());
        ASSERT_NE (ourXml, nullptr);
        ASSERT_NE (theirXml, nullptr);
        EXPECT_EQ (ourXml->getTagName(), theirXml->getTagName());

        int params = 0;
        for (auto* child : ourXml->getChildIterator())
        {
            ASSERT_TRUE (child->hasTagName ("PARAM")) << child->getTagName();
            const auto id = child->getStringAttribute ("id");
            auto* their = theirXml->getChildByAttribute ("id", id);
            ASSERT_NE (their, nullptr) << id;
            EXPECT_EQ (child->getStringAttribute ("value"), their->getStringAttribute ("value")) << id;
            ++params;
        }
        EXPECT_EQ (params, 13);

        for (int i = 0; i < ourXml->getNumAttributes(); ++i)
            EXPECT_TRUE (ourXml->getAttributeName (i).endsWith ("_midi_cc")) << ourXml->getAttributeName (i);
        for (const auto& [id, controller] : defaultControllers)
            EXPECT_EQ (ourXml->getStringAttribute (juce::String (id) + "_midi_cc"),
                       theirXml->getStringAttribute (juce::String (id) + "_midi_cc")) << id;
    }
}

//==============================================================================
namespace
{
    enum class Outcome
    {
        fileRefused,    // the loader refuses the file and the plug-in never sees it
        stateIgnored,   // the file is whole but the state inside is not ours: the plug-in ignores it
        loaded          // the intact file, to show the instance would change
    };

    struct DamagedPreset
    {
        const char* name;
        std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> damage;
        Outcome outcome;
    };

    std::ostream& operator<< (std::ostream& os, const DamagedPreset& c) { return os << c.name; }

    juce::MemoryBlock withBytes (juce::MemoryBlock block, size_t at, const char* bytes)
    {
        block.copyFrom (bytes, (int) at, std::strlen (bytes));
        return block;
    }

    juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
    {
        return juce::MemoryBlock (block.getData(), std::min (count, block.getSize()));
    }

    const DamagedPreset damagedPresets[] = {
        { "Empty", [] (auto&) { return juce::MemoryBlock(); }, Outcome::fileRefused },
        { "NotAPreset", [] (auto& good) { juce::MemoryBlock junk (good.getSize()); juce::Random r (3); for (size_t i = 0; i < junk.getSize(); ++i) junk[i] = (char) r.nextInt (256); return junk; }, Outcome::fileRefused },
        { "HeaderOnly", [] (auto& good) { return firstBytes (good, 48); }, Outcome::fileRefused },
        { "CutInsideTheState", [] (auto& good) { return firstBytes (good, good.getSize() / 2); }, Outcome::fileRefused },
        { "CutInsideTheChunkList", [] (auto& good) { return firstBytes (good, good.getSize() - 10); }, Outcome::fileRefused },
        { "WrongMagic", [] (auto& good) { return withBytes (good, 0, "VST2"); }, Outcome::fileRefused },
        { "AnotherPluginsClassId", [] (auto& good) { return withBytes (good, 8, "0123456789ABCDEF"); }, Outcome::fileRefused },
        { "ListOffsetBeyondTheEnd", [] (auto& good) { return withBytes (good, 44, "\x7f\x7f\x7f"); }, Outcome::fileRefused },
        { "NoComponentChunk", [] (auto& good) { return withBytes (good, good.getSize() - 20, "Cont"); }, Outcome::fileRefused },
        { "StateThatIsNotOurs", [] (auto& good) { return withBytes (good, 48, "XXXX"); }, Outcome::stateIgnored },
        { "Intact", [] (auto& good) { return good; }, Outcome::loaded },
    };

    struct VST3DamagedPreset : ::testing::TestWithParam<DamagedPreset> {};
}

TEST_P (VST3DamagedPreset, IsRefusedWithoutTouchingTheInstance)
{
    auto plugin = loadInstance();
    ASSERT_NE (plugin, nullptr);
    moveAwayFromEverySound (*plugin);
    const auto before = componentState (*plugin);

    const auto& sound = FactorySounds::all().front();
    const auto damaged = GetParam().damage (presetFile (sound));

    const bool loaded = loadPresetFile (*plugin, damaged);
    EXPECT_EQ (loaded, GetParam().outcome != Outcome::fileRefused);
    EXPECT_EQ (componentState (*plugin) == before, GetParam().outcome != Outcome::loaded) << "whether the instance changed";
}

INSTANTIATE_TEST_SUITE_P (Cases, VST3DamagedPreset, ::testing::ValuesIn (damagedPresets),
                          [] (const auto& info) { return std::string (info.param.name); });
