#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What the VST3 and LV2 host tests both do with a loaded instance.
namespace host_testing
{
    /** One stereo block from silence; the left channel's samples. */
    inline std::vector<float> render (juce::AudioPluginInstance& plugin, int numSamples, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
    }

    /** Plays MIDI note 69 on an instance prepared at 48 kHz in blocks of 512, lets it settle,
        and measures the pitch of about a second of it from its upward zero crossings. Returns
        0 when too few crossings came to count (no sound, or no clean wave). */
    inline double measuredNoteFrequency (juce::AudioPluginInstance& plugin)
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        render (plugin, blockSize, midi);
        for (int b = 0; b < 10; ++b)
            render (plugin, blockSize);

        std::vector<float> steady;
        for (int b = 0; b < 94; ++b)
        {
            const auto block = render (plugin, blockSize);
            steady.insert (steady.end(), block.begin(), block.end());
        }

        std::vector<double> crossings;
        for (size_t i = 1; i < steady.size(); ++i)
            if (steady[i - 1] < 0.0f && steady[i] >= 0.0f)
                crossings.push_back ((double) i);

        if (crossings.size() <= 100)
            return 0.0;

        return sampleRate * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
    }
}
