/*
 * Tests a parser that turns a pipe-separated table into FactorySound records: a header naming
 * fifteen columns, then one row per sound with a name, thirteen parameter values and a
 * description. Any refusal yields an empty list and an error starting with "line ". The tests also
 * cover the built-in table and its lookup, and the LV2 manifest rewrite that replaces the unnamed
 * program with one preset per sound, together with the matching presets.ttl entries. Last, every
 * built-in sound is rendered through the processor and its output must have a near-zero mean.
 */
#include <gtest/gtest.h>

#include "FactorySounds.h"
#include "Lv2Presets.h"
#include "TestHelpers.h"

#include <cstdio>

// The factory sound table: what it accepts, and a clear line number for what it does not.
namespace
{
    const juce::String header = "name | osc | tune | detune | cutoff | resonance | envMod | decay | release | accent "
                                "| subAmount | drive | output | diablo | description\n";
    // The thirteen values in column order, so cutoff (0.25) is index 3 and diablo (1) is index 12.
    // Each of "| 0.25 |", "| 1 |" and "| 0.6 " occurs once, which the malformed cases below rely
    // on.
    const juce::String goodRow = "Test Bass | 0.1 | 0.5 | 0 | 0.25 | 0.9 | 0.7 | 0.15 | 0.05 | 0.7 | 0 | 0.1 | 0.6 | 1 | A bass, for tests.\n";
}

TEST (FactorySounds, ReadsNamesValuesAndDescriptions)
{
    juce::String error;
    // A comment line and a blank line before the header are skipped.
    const auto sounds = FactorySounds::parse ("# a comment\n\n" + header + goodRow, error);
    ASSERT_EQ (sounds.size(), 1u) << error;

    const auto& sound = sounds[0];
    EXPECT_EQ (sound.name, "Test Bass");
    EXPECT_EQ (sound.description, "A bass, for tests.");
    EXPECT_EQ (sound.fileName(), "Test Bass.vstpreset");
    ASSERT_EQ (sound.values.size(), 13u);
    EXPECT_EQ (sound.values[3], std::make_pair (juce::String ("cutoff"), 0.25f));
    EXPECT_EQ (sound.values[12], std::make_pair (juce::String ("diablo"), 1.0f));
}

TEST (FactorySounds, MalformedTablesAreRefusedWithTheLine)
{
    struct Case { const char* name; juce::String table; const char* mentions; };
    const Case cases[] = {
        { "no sounds", header, "no sounds" },
        { "columns out of order", header.replace ("osc | tune", "tune | osc") + goodRow, "line 1" },
        { "a value above 1", header + goodRow.replace ("| 0.25 |", "| 1.25 |"), "cutoff" },
        { "a value that is not a number", header + goodRow.replace ("| 0.25 |", "| high |"), "cutoff" },
        { "diablo half on", header + goodRow.replace ("| 1 |", "| 0.5 |"), "diablo" },
        { "a missing column", header + goodRow.replace ("| 0.6 ", ""), "15 columns" },
        { "no description", header + goodRow.replace ("A bass, for tests.", ""), "description" },
        { "the same name twice", header + goodRow + goodRow.replace ("Test Bass", "TEST BASS"), "twice" },
        { "a name that cannot be a file", header + goodRow.replace ("Test Bass", "Bass/Lead"), "file name" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        // Any error must discard the whole table, not return the rows read so far.
        EXPECT_TRUE (FactorySounds::parse (c.table, error).empty()) << c.name;
        EXPECT_TRUE (error.contains (c.mentions)) << c.name << ": " << error;
        EXPECT_TRUE (error.startsWith ("line ")) << c.name << ": " << error;
    }
}

TEST (FactorySounds, TheBuiltInTableHasTheFactorySounds)
{
    const auto& sounds = FactorySounds::all();
    ASSERT_GE (sounds.size(), 12u);
    // Lookup is given a lower-case name.
    EXPECT_NE (FactorySounds::find ("classic squelch"), nullptr);
    EXPECT_EQ (FactorySounds::find ("No Such Sound"), nullptr);
}

// The LV2 bundle's manifest, as JUCE's helper writes it, with the factory sounds put in. The
// build runs this after every link of the LV2 bundle, so it must also survive a second run.
TEST (FactorySounds, Lv2ManifestDeclaresEachSoundInsteadOfTheUnnamedProgram)
{
    const juce::String plugin = "https://example.test/synth";
    const juce::String fromJuce =
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        "<https://example.test/synth>\n\ta lv2:Plugin ;\n\tlv2:binary <Synth.so> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
        "<https://example.test/synth:UI>\n\ta ui:X11UI ;\n\tlv2:binary <Synth.so> ;\n\trdfs:seeAlso <ui.ttl> .\n\n"
        "<https://example.test/synth:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <https://example.test/synth> ;\n"
        "\trdfs:label \"\" ;\n\tstate:state [ <https://example.test/synth:Program> \"0\"^^xsd:int ; ] .\n\n";

    juce::String error;
    // "Acid & Co" checks that the preset URI escapes a space as %20 and an ampersand as %26.
    const auto sounds = FactorySounds::parse (header + goodRow + goodRow.replace ("Test Bass", "Acid & Co"), error);
    ASSERT_EQ (sounds.size(), 2u) << error;

    const auto manifest = Lv2Presets::manifestWithPresets (fromJuce, plugin, sounds);
    EXPECT_FALSE (manifest.contains ("synth:preset1")) << manifest;
    EXPECT_TRUE (manifest.contains ("rdfs:seeAlso <dsp.ttl>")) << manifest;
    EXPECT_TRUE (manifest.contains ("rdfs:seeAlso <ui.ttl>")) << manifest;
    // If the declaration is missing, indexOf gives -1 and the check fails; if found, nothing may
    // mention that URI after it.
    for (const auto& sound : sounds)
        EXPECT_EQ (manifest.indexOf ("<" + Lv2Presets::presetUri (plugin, sound) + ">\n\ta pset:Preset ;\n"
                                     "\tlv2:appliesTo <https://example.test/synth> ;\n\trdfs:seeAlso <presets.ttl> ."),
                   manifest.lastIndexOf ("<" + Lv2Presets::presetUri (plugin, sound) + ">")) << manifest;
    EXPECT_EQ (Lv2Presets::presetUri (plugin, sounds[1]), "https://example.test/synth/presets/Acid%20%26%20Co");

    // Rerunning on its own output must change nothing, because the build rewrites the manifest
    // after every link.
    EXPECT_EQ (Lv2Presets::manifestWithPresets (manifest, plugin, sounds), manifest) << "a second run changes nothing";

    // The state callback returns the name's UTF-8 bytes, so the expected base64 text can be worked
    // out from the name.
    const auto presets = Lv2Presets::presetsTtl (plugin, sounds, [] (const FactorySound& sound)
    {
        return juce::MemoryBlock (sound.name.toRawUTF8(), sound.name.getNumBytesAsUTF8());
    });
    for (const auto& sound : sounds)
    {
        // Takes the text from the preset's URI up to the first "] ." that closes its state block.
        const auto entry = presets.fromFirstOccurrenceOf ("<" + Lv2Presets::presetUri (plugin, sound) + ">", false, false)
                                  .upToFirstOccurrenceOf ("] .", false, false);
        EXPECT_TRUE (entry.contains ("\trdfs:label \"" + sound.name + "\" ;")) << entry;
        juce::MemoryBlock state (sound.name.toRawUTF8(), sound.name.getNumBytesAsUTF8());
        EXPECT_TRUE (entry.contains ("<https://example.test/synth:StateString> \"" + state.toBase64Encoding() + "\"")) << entry;
    }
}

TEST (FactorySounds, EverySoundIsFreeOfDcOffset)
{
    // Each sound plays the line of seed 42 for 4 bars at 135 bpm, as the command-line renderer
    // plays it (48 kHz, blocks of 512). The limiters used to leave up to a tenth of full scale
    // of offset on the driven sounds; the voice's DC blocker takes it out.
    constexpr double sampleRate = 48000.0, bpm = 135.0;
    constexpr int blockSize = 512;
    // 16 beats at 135 bpm last 7.11 s, so 341333 samples: 666 full blocks and a last block of 341.
    const int totalSamples = (int) (4 * 4 * 60.0 / bpm * sampleRate);

    std::printf ("%-22s %10s %10s\n", "sound", "mean", "peak");
    for (const auto& sound : FactorySounds::all())
    {
        testing_helpers::FakePlayHead playHead;
        playHead.playing = true;
        playHead.bpm = bpm;

        KorvaneAudioProcessor processor;
        processor.setPlayHead (&playHead);
        // No inputs, two outputs, at the rate and block size of the command-line renderer.
        processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        for (const auto& [id, value] : sound.values)
            testing_helpers::setParameter (processor, id.toRawUTF8(), value);
        processor.generatePhrase (57, 42);
        processor.startSequencer();

        double sum = 0.0, peak = 0.0;
        for (int done = 0; done < totalSamples; done += blockSize)
        {
            const int n = std::min (blockSize, totalSamples - done);
            for (float sample : testing_helpers::renderBlock (processor, n))
            {
                sum += sample;
                peak = std::max (peak, (double) std::fabs (sample));
            }
            // Moves the fake play head on by the samples just rendered, so the next block
            // continues from there.
            playHead.moveOn (n, sampleRate);
        }
        processor.setPlayHead (nullptr);

        const double mean = sum / totalSamples;
        std::printf ("%-22s %10.6f %10.4f\n", sound.name.toRawUTF8(), mean, peak);
        // Without a real signal, a near-zero mean would prove nothing.
        EXPECT_GT (peak, 0.05) << sound.name << " must sound for the check to mean anything";
        EXPECT_LT (std::fabs (mean), 0.002) << sound.name;
    }
}
