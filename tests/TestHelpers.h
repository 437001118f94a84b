#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <vector>

/** Small helpers shared by the processor-level tests. */
namespace testing_helpers
{
    /** A play head reporting whatever position the test sets. */
    struct FakePlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! hasPosition)
                return {};
            return info;
        }

        bool hasPosition = true;
        PositionInfo info;
    };

    inline juce::MidiMessage noteOn (int note, int velocity)   { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    inline juce::MidiMessage noteOff (int note)                { return juce::MidiMessage::noteOff (1, note, (juce::uint8) 0); }

    /** Renders one float block with the given events and returns channel 0. */
    inline std::vector<float> renderBlock (KorvaneAudioProcessor& p, int numSamples,
                                           const std::vector<std::pair<int, juce::MidiMessage>>& events = {},
                                           int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        for (const auto& [position, message] : events)
            midi.addEvent (message, position);
        p.processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
    }

    /** Sets a parameter by ID to a raw 0..1 value, as the host would. */
    inline void setParameter (KorvaneAudioProcessor& p, const char* id, float value)
    {
        p.parameters.getParameter (id)->setValueNotifyingHost (value);
    }

    /** Frequency estimate from the mean distance between rising zero crossings. */
    inline double estimateFrequency (const std::vector<float>& samples, double sampleRate)
    {
        std::vector<double> crossings;
        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
                crossings.push_back ((double) i - samples[i] / (double) (samples[i] - samples[i - 1]));

        if (crossings.size() < 3)
            return 0.0;
        return sampleRate * (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
    }
}
