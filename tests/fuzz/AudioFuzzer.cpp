// Fuzzes the audio path: the input decides the sample rate, the block sizes, the MIDI bytes of
// every block (notes, pitch wheel, controllers, running status, truncated messages, SysEx),
// what the message thread does between blocks (parameter changes, MIDI learn armed, cancelled
// or timed out, phrases, RUN/STOP, panic), and the host's transport. Invariants: no crash or
// sanitizer report, every output sample finite and within +-2, and no heap call on the audio
// thread (any malloc or free inside processBlock, seen through the sanitizer's allocator hooks).

#include "FuzzSupport.h"
#include "PluginProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <utility>
#include <cstdint>
#include <vector>

namespace
{
    // Only the thread that calls processBlock is watched: JUCE's timer thread may allocate
    // meanwhile, and that is not the audio thread.
    thread_local bool watchingAudioThread = false;

    /** A heap call while processBlock runs stops the run at once, with the call's stack. */
    void countHeapCall()
    {
        if (std::exchange (watchingAudioThread, false))
        {
            std::fprintf (stderr, "heap call inside processBlock:\n");
            __sanitizer_print_stack_trace();
            fuzz_support::fail ("heap call inside processBlock");
        }
    }

    void onMalloc (const volatile void*, size_t) { countHeapCall(); }
    void onFree (const volatile void*) { countHeapCall(); }

    struct FuzzedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! hasPosition)
                return {};
            return info;
        }

        bool hasPosition = false;
        PositionInfo info;
    };

    constexpr int maxSamplesPerInput = 1 << 15;   // keeps one input short, so many inputs run

    const double commonRates[] { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };

    /** Hosts give 0..1; buggy ones and odd automation curves go beyond it. */
    float fuzzedParameterValue (FuzzedDataProvider& in)
    {
        const float edges[] { 0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 1e30f, -1e30f, 1e-30f };
        if (in.ConsumeBool())
            return in.PickValueInArray (edges);
        return in.ConsumeFloatingPointInRange (-0.25f, 1.25f);
    }

    /** One MIDI event's raw bytes: a well-formed message, any 1..3 bytes (running status and
        truncated messages included), or a SysEx of any length, terminated or not. */
    std::vector<uint8_t> fuzzedMidiBytes (FuzzedDataProvider& in)
    {
        switch (in.ConsumeIntegralInRange (0, 3))
        {
            case 0:
            {
                const uint8_t status = (uint8_t) (in.PickValueInArray ({ 0x80, 0x90, 0xa0, 0xb0, 0xe0 }) | in.ConsumeIntegralInRange (0, 15));
                return { status, (uint8_t) (in.ConsumeIntegral<uint8_t>() & 0x7f), (uint8_t) (in.ConsumeIntegral<uint8_t>() & 0x7f) };
            }
            case 1:
            {
                auto bytes = in.ConsumeBytes<uint8_t> ((size_t) in.ConsumeIntegralInRange (1, 3));
                if (bytes.empty())
                    bytes.push_back (0x90);
                return bytes;
            }
            case 2:
            {
                std::vector<uint8_t> bytes { 0xf0 };
                auto body = in.ConsumeBytes<uint8_t> ((size_t) in.ConsumeIntegralInRange (0, 40));
                bytes.insert (bytes.end(), body.begin(), body.end());
                if (in.ConsumeBool())
                    bytes.push_back (0xf7);
                return bytes;
            }
            default:
            {
                // Controllers are what MIDI learn captures and assignments act on.
                return { (uint8_t) (0xb0 | in.ConsumeIntegralInRange (0, 15)),
                         (uint8_t) (in.ConsumeIntegral<uint8_t>() & 0x7f), (uint8_t) (in.ConsumeIntegral<uint8_t>() & 0x7f) };
            }
        }
    }

    std::vector<Note> fuzzedPhrase (FuzzedDataProvider& in)
    {
        std::vector<Note> notes ((size_t) in.ConsumeIntegralInRange (0, 20));
        for (auto& note : notes)
        {
            note.pitch = in.ConsumeIntegralInRange (0, 127);
            note.start = in.ConsumeIntegralInRange (0, 15) / 16.0;
            note.length = in.ConsumeFloatingPointInRange (0.0, 1.0);
            note.velocity = in.ConsumeIntegralInRange (0, 127);
        }
        return notes;
    }

    struct Session
    {
        KorvaneAudioProcessor processor;
        FuzzedPlayHead playHead;
        double rate = 48000.0;
        int maxBlock = 512;
        int numChannels = 2;

        void prepare (FuzzedDataProvider& in)
        {
            rate = in.ConsumeBool() ? in.PickValueInArray (commonRates) : in.ConsumeFloatingPointInRange (8000.0, 768000.0);
            maxBlock = in.ConsumeIntegralInRange (1, 8192);
            numChannels = in.ConsumeIntegralInRange (1, 2);
            processor.setPlayConfigDetails (0, numChannels, rate, maxBlock);
            processor.prepareToPlay (rate, maxBlock);
        }

        int renderBlock (FuzzedDataProvider& in, bool doublePrecision)
        {
            const int numSamples = in.ConsumeIntegralInRange (1, maxBlock);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);   // the host owns this buffer; only the plug-in is watched

            for (int e = in.ConsumeIntegralInRange (0, 12); e > 0; --e)
            {
                const auto bytes = fuzzedMidiBytes (in);
                midi.addEvent (bytes.data(), (int) bytes.size(), in.ConsumeIntegralInRange (0, numSamples - 1));
            }

            if (doublePrecision)
                process<double> (midi, numSamples);
            else
                process<float> (midi, numSamples);

            return numSamples;
        }

        template <typename Sample>
        void process (juce::MidiBuffer& midi, int numSamples)
        {
            juce::AudioBuffer<Sample> buffer (numChannels, numSamples);
            buffer.clear();

            watchingAudioThread = true;
            processor.processBlock (buffer, midi);
            watchingAudioThread = false;

            fuzz_support::checkOutput (buffer, numSamples);
        }

        void moveTransport (FuzzedDataProvider& in)
        {
            playHead.hasPosition = in.ConsumeBool();
            playHead.info.setIsPlaying (in.ConsumeBool());

            if (in.ConsumeBool())
                playHead.info.setBpm (in.ConsumeBool() ? in.ConsumeFloatingPointInRange (20.0, 999.0)
                                                       : in.PickValueInArray ({ 0.0, -120.0, 1e-9, 1e9 }));
            else
                playHead.info.setBpm ({});

            if (in.ConsumeBool())
                playHead.info.setPpqPosition (in.ConsumeFloatingPointInRange (-16.0, 1e6));
            else
                playHead.info.setPpqPosition ({});

            if (in.ConsumeBool())
                playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { in.ConsumeIntegralInRange (0, 32), in.ConsumeIntegralInRange (0, 32) });
        }

        /** What the message thread does between two blocks. */
        void messageThreadStep (FuzzedDataProvider& in)
        {
            auto& ids = KorvaneAudioProcessor::parameterIDs;

            switch (in.ConsumeIntegralInRange (0, 8))
            {
                case 0: processor.parameters.getParameter (in.PickValueInArray (ids))->setValueNotifyingHost (fuzzedParameterValue (in)); break;
                case 1: processor.startLearn (in.ConsumeBool() ? juce::String (in.PickValueInArray (ids)) : juce::String ("noSuchParameter")); break;
                case 2: processor.cancelLearn(); break;
                case 3: processor.timerCallback(); break;   // the learn time-out firing
                case 4: processor.generatePhrase (in.ConsumeIntegralInRange (0, 127), in.ConsumeIntegral<juce::int64>()); break;
                case 5: processor.setPhrase (fuzzedPhrase (in)); break;
                case 6: in.ConsumeBool() ? processor.startSequencer() : processor.stopSequencer(); break;
                case 7: processor.requestPanic(); break;
                default: prepare (in); break;   // the host changes rate or block size
            }
        }
    };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::initialiseJuce();
    __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);

    {
        Session session;
        session.processor.setPlayHead (&session.playHead);
        session.prepare (in);

        int rendered = 0;
        while (in.remaining_bytes() > 0 && rendered < maxSamplesPerInput)
        {
            switch (in.ConsumeIntegralInRange (0, 3))
            {
                case 0: session.messageThreadStep (in); break;
                case 1: session.moveTransport (in); break;
                default: rendered += session.renderBlock (in, in.ConsumeBool()); break;
            }
        }
    }

    fuzz_support::deliverPendingMessages();
    return 0;
}
