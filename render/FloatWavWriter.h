#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A 32-bit float WAV writer that keeps samples beyond full scale as they are. (JUCE 7's WAV
    writer turns floats into clipped integers before it writes them, even at 32 bits.) Files whose
    data passes 4 GB become RF64, as the WAV writers of hosts and JUCE's reader know it. */
class FloatWavWriter : public juce::AudioFormatWriter
{
public:
    /** Takes ownership of out, which must be able to seek back to the header. */
    FloatWavWriter (juce::OutputStream* out, double sampleRate, unsigned int numChannels);
    ~FloatWavWriter() override;

    bool write (const int** samples, int numSamples) override;
    bool flush() override;

private:
    static constexpr juce::int64 headerBytes = 12 + (8 + 28) + (8 + 18) + (8 + 4) + 8;

    bool writeHeader();

    juce::HeapBlock<float> interleaved;
    int interleavedCapacity = 0;
    juce::uint64 frames = 0;
    bool failed = false;
};
