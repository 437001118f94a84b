/*
 * Writes 32-bit float WAV data behind a fixed 94-byte header that is rewritten in place. The
 * constructor writes a header for zero frames. Each write appends the raw sample bits and counts
 * frames. writeHeader seeks to 0, rewrites the sizes from that count and seeks back past the data.
 * The JUNK chunk keeps the header the same length when it turns into ds64.
 */
#include "FloatWavWriter.h"

FloatWavWriter::FloatWavWriter (juce::OutputStream* out, double rate, unsigned int channels)
    : AudioFormatWriter (out, "WAV file", rate, channels, 32)
{
    usesFloatingPointData = true;   // writeFromAudioSampleBuffer hands the floats over untouched
    // After any failure, every later write is refused.
    failed = ! writeHeader();
}

FloatWavWriter::~FloatWavWriter()
{
    // The final sizes are written here; the result is ignored.
    writeHeader();
}

bool FloatWavWriter::write (const int** samples, int numSamples)
{
    if (failed)
        return false;

    const int count = numSamples * (int) numChannels;
    // The buffer only grows and is reused across blocks.
    if (count > interleavedCapacity)
    {
        interleaved.realloc ((size_t) count);
        interleavedCapacity = count;
    }

    const auto channels = reinterpret_cast<const float* const*> (samples);
    for (int i = 0; i < numSamples; ++i)
        for (unsigned int c = 0; c < numChannels; ++c)
        {
            // Silent channels come as null pointers.
            const float value = channels[c] != nullptr ? channels[c][i] : 0.0f;
            juce::uint32 bits;
            // The float's bits are copied into an integer and forced to little-endian order on
            // big-endian machines.
            std::memcpy (&bits, &value, sizeof (bits));
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (interleaved + i * (int) numChannels + (int) c, &bits, sizeof (bits));
        }

    // On failure, frames is left uncounted, so the header never claims data that was not written.
    if (! output->write (interleaved, (size_t) count * sizeof (float)))
    {
        failed = true;
        return false;
    }
    frames += (juce::uint64) numSamples;
    return true;
}

bool FloatWavWriter::flush()
{
    // Rewriting the header here leaves a readable file even partway through a render.
    return writeHeader() && ! failed;
}

bool FloatWavWriter::writeHeader()
{
    const juce::uint64 dataBytes = frames * numChannels * sizeof (float);
    // Example: 10 s of stereo at 48 kHz is 3,840,000 data bytes, which gives riffBytes of
    // 3,840,086.
    const juce::uint64 riffBytes = (juce::uint64) headerBytes - 8 + dataBytes;
    const bool rf64 = riffBytes > 0xffffffffull;
    const auto end = (juce::int64) headerBytes + (juce::int64) dataBytes;

    auto& out = *output;
    bool ok = out.setPosition (0);
    // In RF64, the 32-bit size fields hold -1 and the real sizes go into ds64.
    ok = ok && out.write (rf64 ? "RF64" : "RIFF", 4) && out.writeInt (rf64 ? -1 : (int) riffBytes) && out.write ("WAVE", 4);

    // A 28-byte chunk that becomes the RF64 sizes when the file outgrows 32-bit sizes.
    if (rf64)
        ok = ok && out.write ("ds64", 4) && out.writeInt (28) && out.writeInt64 ((juce::int64) riffBytes)
                && out.writeInt64 ((juce::int64) dataBytes) && out.writeInt64 ((juce::int64) frames) && out.writeInt (0);
    else
        ok = ok && out.write ("JUNK", 4) && out.writeInt (28) && out.writeRepeatedByte (0, 28);

    const int blockAlign = (int) numChannels * (int) sizeof (float);
    ok = ok && out.write ("fmt ", 4) && out.writeInt (18) && out.writeShort (3 /* IEEE float */)
            && out.writeShort ((short) numChannels) && out.writeInt ((int) sampleRate)
            && out.writeInt ((int) sampleRate * blockAlign) && out.writeShort ((short) blockAlign)
            && out.writeShort (32) && out.writeShort (0);
    ok = ok && out.write ("fact", 4) && out.writeInt (4) && out.writeInt (rf64 ? -1 : (int) frames);
    ok = ok && out.write ("data", 4) && out.writeInt (rf64 ? -1 : (int) dataBytes);
    // Returning to the end makes the next write append after the data.
    return ok && out.setPosition (end);
}
