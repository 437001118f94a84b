#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <optional>
#include <vector>

/** Small helpers shared by the processor-level tests. */
namespace testing_helpers
{
    /** The host's transport as the tests play it: set by hand, moved on block by block.
        Whatever is left empty is not reported (a host that does not know its tempo, say). */
    struct FakePlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! present)
                return {};

            PositionInfo info;
            info.setIsPlaying (playing);
            if (bpm.has_value())      info.setBpm (*bpm);
            if (ppq.has_value())      info.setPpqPosition (*ppq);
            if (barStart.has_value()) info.setPpqPositionOfLastBarStart (*barStart);
            if (reportSignature)      info.setTimeSignature (TimeSignature { numerator, denominator });
            return info;
        }

        /** A playing transport moves on by one block at its tempo. */
        void moveOn (int numSamples, double sampleRate)
        {
            if (playing && ppq.has_value() && bpm.has_value())
                ppq = *ppq + numSamples / sampleRate * *bpm / 60.0;
        }

        bool present = true;                  // false: the host gives no position at all
        bool playing = false;
        std::optional<double> bpm = 120.0;
        std::optional<double> ppq = 0.0;
        std::optional<double> barStart;
        int numerator = 4, denominator = 4;
        bool reportSignature = true;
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
