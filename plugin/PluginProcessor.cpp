#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

//==============================================================================
namespace
{
    constexpr int scopeLength = KorvaneAudioProcessor::displayWidth;

    // Float blocks larger than this are rendered in several passes, so the conversion
    // buffer never has to grow on the audio thread.
    constexpr int minimumConversionCapacity = 8192;

    // Room for the events of one block (host and sequencer) without growing on the audio thread.
}

juce::AudioProcessorValueTreeState::ParameterLayout KorvaneAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Knobs are 0..1 floats; a switch is a bool.
    for (const auto& row : ParameterTable::rows)
    {
        const juce::ParameterID id { row.id, 0 };

        if (ParameterTable::isKnob (row))
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, row.name, 0.0f, 1.0f, row.defaultValue));
        else
            layout.add (std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue >= 0.5f));
    }

    return layout;
}

//==============================================================================
KorvaneAudioProcessor::KorvaneAudioProcessor (EditorFactory editorFactory)
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("Korvane"), createParameterLayout()),
      makeEditor (editorFactory)
{
    for (size_t i = 0; i < parameterIDs.size(); ++i)
        rawParameters[i] = parameters.getRawParameterValue (parameterIDs[i]);

    initialiseMidiLearn();

    // Phrases dragged into a DAW in earlier sessions are no longer needed.
    MidiExport::removeOldDragFiles();

    displaySamples.reset (new std::atomic<double>[(size_t) scopeLength]);
    for (int i = 0; i < scopeLength; ++i)
        displaySamples[(size_t) i].store (0.0, std::memory_order_relaxed);

    scopeRing.reset (new double[(size_t) scopeLength]());

    // The visualiser's image and buffers wait for the first window (prepareVisualiser): an
    // instance whose window is never opened does not pay for them.
}

void KorvaneAudioProcessor::prepareVisualiser()
{
    if (demoGraph.isInitialised())
        return;

    displayImage = juce::Image (juce::Image::ARGB, displayWidth, displayHeight, true);
    demoGraph.initialize (&displayImage, displaySamples.get());
}

KorvaneAudioProcessor::~KorvaneAudioProcessor()
{
    stopTimer();
}

bool KorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==============================================================================
void KorvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    synth.prepare (sampleRate);
    releaseAllKeys();
    knobSmoother.prepare (sampleRate);
    knobsJumpNextBlock = true;
    soundOffSamplesLeft = 0;
    soundOffFadeLength = juce::jmax (1, (int) (sampleRate * soundOffFadeSeconds));

    const int capacity = juce::jmax (maximumExpectedSamplesPerBlock, minimumConversionCapacity);
    doubleBuffer.setSize (juce::jmax (1, getTotalNumOutputChannels()), capacity, false, true, false);
    chunkMidi.ensureSize (midiCapacityBytes);
    blockMidi.ensureSize (midiCapacityBytes);
}

void KorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int capacity = doubleBuffer.getNumSamples();

    if (capacity == 0 || numChannels > doubleBuffer.getNumChannels())
    {
        // Not prepared (or a layout we were never told about): stay silent rather than allocate.
        buffer.clear();
        midi.clear();
        return;
    }

    if (numSamples <= capacity)
    {
        renderFloatChunk (buffer, 0, numSamples, midi);
    }
    else
    {
        // A block larger than announced: render it in prepared-size passes, each with its own events.
        for (int start = 0; start < numSamples; start += capacity)
        {
            const int length = juce::jmin (capacity, numSamples - start);
            chunkMidi.clear();
            for (const auto metadata : midi)
                if (metadata.samplePosition >= start && metadata.samplePosition < start + length)
                    chunkMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - start);

            renderFloatChunk (buffer, start, length, chunkMidi);
        }
    }

    midi.clear();
}

void KorvaneAudioProcessor::renderFloatChunk (juce::AudioBuffer<float>& buffer, int start, int length, juce::MidiBuffer& midi)
{
    const int numChannels = buffer.getNumChannels();

    // A view of the preallocated conversion buffer with exactly this chunk's size.
    juce::AudioBuffer<double> view (doubleBuffer.getArrayOfWritePointers(), numChannels, length);

    // Only input channels are converted in: the outputs are rendered afresh, whatever they held.
    for (int ch = 0; ch < juce::jmin (numChannels, getTotalNumInputChannels()); ++ch)
    {
        const float* src = buffer.getReadPointer (ch, start);
        double* dst = view.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
            dst[i] = (double) src[i];
    }

    processBlock (view, midi);

    for (int ch = 0; ch < juce::jmin (numChannels, getTotalNumOutputChannels()); ++ch)
    {
        const double* src = view.getReadPointer (ch);
        float* dst = buffer.getWritePointer (ch, start);
        for (int i = 0; i < length; ++i)
            dst[i] = (float) src[i];
    }
}

void KorvaneAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // No clearing needed: the voice writes every sample of the first channel and the other
    // outputs are copies of it.
    applyPanicRequest();

    // Host events are copied into the preallocated block buffer, where the sequencer adds its
    // own. Controllers stay in it too: each one acts at its own sample (renderVoice).
    blockMidi.clear();
    for (const auto metadata : midi)
        addEventWithoutGrowing (blockMidi, metadata.data, metadata.numBytes, metadata.samplePosition);

    // The sequencer pass reads the host's transport for the whole block.
    generator (buffer, blockMidi);
    releaseKeysWhenTheTransportStops();

    double stepSeconds = 0.1;
    publishHostTempo (stepSeconds);
    updateBeatFlags (transport.hasPpq ? transport.ppq
                                      : (playsWithoutTransport ? sequencer.getLoopPosition() : 0.0));

    if (buffer.getNumChannels() > 0)
    {
        renderVoice (buffer, blockMidi, stepSeconds);

        for (int ch = 1; ch < juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels()); ++ch)
            buffer.copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());
    }
    else
    {
        // Nothing to render into, but the notes and controllers still count.
        applyRemainingEvents (blockMidi.cbegin(), blockMidi.cend());
    }

    blockMidi.clear();
    midi.clear();
}

//==============================================================================
void KorvaneAudioProcessor::applyPanicRequest() noexcept
{
    // The voice must never be re-prepared while it renders, so the panic waits for this point.
    if (panicRequested.exchange (false))
    {
        synth.prepare (getSampleRate() > 0.0 ? getSampleRate() : synth.sampleRate());
        synth.releaseAllKeys();
        knobsJumpNextBlock = true;
    }
}

void KorvaneAudioProcessor::releaseKeysWhenTheTransportStops() noexcept
{
    // A host that stops does not always send a note-off for every key it started; whatever
    // is held when the transport stops is let go.
    const bool playing = transport.hasPosition && transport.isPlaying;
    if (transportWasPlaying && ! playing)
        releaseAllKeys();
    transportWasPlaying = playing;
}

void KorvaneAudioProcessor::publishHostTempo (double& stepSeconds) noexcept
{
    stepSeconds = 0.1;

    if (! transport.hasPosition)
    {
        // No transport at all: RUN is what plays, so the display follows it as it follows a
        // host's play state (tempo and metre stay the last a host reported).
        hostPlaying.store (playsWithoutTransport, std::memory_order_relaxed);
        return;
    }

    const double bpm = transport.hasBpm ? transport.bpm : 120.0;

    hostBpm.store (bpm, std::memory_order_relaxed);
    hostPlaying.store (transport.isPlaying || playsWithoutTransport, std::memory_order_relaxed);

    if (transport.hasTimeSignature && PhraseSequencer::barLengthOf (transport.numerator, transport.denominator) > 0.0)
    {
        hostNumerator.store (transport.numerator, std::memory_order_relaxed);
        hostDenominator.store (transport.denominator, std::memory_order_relaxed);
    }
    stepSeconds = 60.0 / bpm * 0.25;
}

void KorvaneAudioProcessor::updateBeatFlags (double quarterNotes) noexcept
{
    const double eighthPhase = std::fmod (2.0 * quarterNotes, 1.0);
    const double sixteenthPhase = std::fmod (4.0 * quarterNotes, 1.0);

    if (eighthPhase < 0.1)
        eighthToggle.store (! eighthToggle.load (std::memory_order_relaxed), std::memory_order_relaxed);
    if (sixteenthPhase < 0.01)
        sixteenthToggle.store (! sixteenthToggle.load (std::memory_order_relaxed), std::memory_order_relaxed);
    sixteenthPulse.store (sixteenthPhase < 0.25, std::memory_order_relaxed);

    if (! hostPlaying.load (std::memory_order_relaxed))
    {
        eighthToggle.store (false, std::memory_order_relaxed);
        sixteenthToggle.store (false, std::memory_order_relaxed);
        sixteenthPulse.store (false, std::memory_order_relaxed);
    }
}

//==============================================================================
void KorvaneAudioProcessor::renderVoice (juce::AudioBuffer<double>& buffer, const juce::MidiBuffer& midi, double stepSeconds)
{
    const int numSamples = buffer.getNumSamples();
    double* channel = buffer.getWritePointer (0);

    // Host automation and the window's knobs arrive at the block's start; from there each
    // change ramps (the knob smoother). Events change what the voice hears too (the pitch
    // wheel, a controller's knob), so it is handed its inputs again after every event.
    if (std::exchange (knobsJumpNextBlock, false))
        knobSmoother.jumpTo (readKnobs());
    else
        moveKnobsTo (readKnobs());
    synth.setInputs (voiceInputs (stepSeconds));

    auto event = midi.cbegin();
    const auto end = midi.cend();

    for (int i = 0; i < numSamples;)
    {
        // At most one event per sample, never before its position.
        if (event != end && (*event).samplePosition <= i)
        {
            applyMidiEvent ((*event).data, (*event).numBytes);
            ++event;
            synth.setInputs (voiceInputs (stepSeconds));
        }

        // Nothing changes the voice's inputs before the next event is due, so the samples up to
        // it are rendered in one go (one sample when that event is already due). An All Sound
        // Off fade ends the stretch where it starts the voice afresh.
        int runEnd = numSamples;
        if (event != end)
            runEnd = juce::jlimit (i + 1, numSamples, (*event).samplePosition);
        if (soundOffSamplesLeft > 0)
            runEnd = juce::jmin (runEnd, i + soundOffSamplesLeft);

        i = renderStretch (channel, i, runEnd, stepSeconds);
    }

    pushScopeSamples (channel, numSamples);

    // Events that did not get a sample of their own are applied now, in order, so a late
    // note-off never leaves a note hanging into the next block.
    applyRemainingEvents (event, end);
}

void KorvaneAudioProcessor::moveKnobsTo (const TB303Knobs& knobs) noexcept
{
    // A silent voice has nothing to smooth: the next note starts with the knobs where they
    // were set, not partway along a ramp.
    if (synth.isSilent())
        knobSmoother.jumpTo (knobs);
    else
        knobSmoother.setTargets (knobs);
}

int KorvaneAudioProcessor::renderStretch (double* channel, int start, int end, double stepSeconds) noexcept
{
    if (knobSmoother.isMoving())
    {
        // A moving knob: the stretch ends where a knob arrives (so every knob moves along one
        // straight line in it) and is kept short, and the voice's inputs slide to where the
        // knobs are at its end.
        end = juce::jmin (end, start + juce::jmin (knobSmoother.samplesToNextArrival(), longestMovingStretch));
        knobSmoother.advance (end - start);
        synth.processSamplesTowards (voiceInputs (stepSeconds), channel + start, end - start);
    }
    else
    {
        synth.processSamples (channel + start, end - start);
    }

    for (int i = start; i < end; ++i)
        channel[i] = applySoundOffFade (channel[i]);
    return end;
}

void KorvaneAudioProcessor::applyRemainingEvents (juce::MidiBufferIterator event, juce::MidiBufferIterator end) noexcept
{
    for (; event != end; ++event)
        applyMidiEvent ((*event).data, (*event).numBytes);
}

void KorvaneAudioProcessor::applyMidiEvent (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes < 3)
        return;

    const int status = data[0] & 0xf0;
    const int data1 = data[1] & 0x7f;
    const int data2 = data[2] & 0x7f;

    if (status == 0x90 && data2 > 0)
        handleNoteOn (data1, data2);
    else if (status == 0x80 || status == 0x90)
        handleNoteOff (data1);
    else if (status == 0xb0)
        applyControllerEvent (data);
    else if (status == 0xe0)
    {
        const int value = data1 | (data2 << 7);
        lastPitchBend = TB303Synth::pitchBendFromWheel (value);
    }
}

void KorvaneAudioProcessor::applyControllerEvent (const juce::uint8* data) noexcept
{
    // Learn capture or an assigned knob, at this very sample: the knob starts its ramp here.
    // The raw bytes go on, so that a data byte with its top bit set neither learns nor moves.
    handleIncomingMidiMessage (juce::MidiMessage (data[0], data[1], data[2]));
    moveKnobsTo (readKnobs());
    handleChannelMode (data[1] & 0x7f);
}

void KorvaneAudioProcessor::handleNoteOn (int note, int velocity) noexcept
{
    // The lamps of the display: a legato note lights the slide, a hard one the accent.
    const bool legato = synth.noteOn (note, velocity);
    slideIndicator.store (legato, std::memory_order_relaxed);
    accentIndicator.store (velocity >= 110, std::memory_order_relaxed);
}

void KorvaneAudioProcessor::handleNoteOff (int note) noexcept
{
    switch (synth.noteOff (note))
    {
        case TB303Synth::KeyUp::released:
            slideIndicator.store (false, std::memory_order_relaxed);
            accentIndicator.store (false, std::memory_order_relaxed);
            break;
        case TB303Synth::KeyUp::glidedToLowest:
            accentIndicator.store (false, std::memory_order_relaxed);
            break;
        case TB303Synth::KeyUp::wasNotDown:
            break;
    }
}

void KorvaneAudioProcessor::releaseAllKeys() noexcept
{
    synth.releaseAllKeys();
    slideIndicator.store (false, std::memory_order_relaxed);
    accentIndicator.store (false, std::memory_order_relaxed);
}

void KorvaneAudioProcessor::handleChannelMode (int controller) noexcept
{
    // Hosts send these on every channel when the transport stops and on panic.
    if (controller == allNotesOff || controller == allSoundOff)
        releaseAllKeys();

    // All Sound Off also silences the release tail: a short fade, then a fresh voice.
    if (controller == allSoundOff)
        soundOffSamplesLeft = soundOffFadeLength;
}

double KorvaneAudioProcessor::applySoundOffFade (double sample) noexcept
{
    if (soundOffSamplesLeft <= 0)
        return sample;

    // A linear fade over a few milliseconds: fast enough to count as "at once", slow enough
    // not to click. At its end the voice starts afresh, so no tail comes back.
    const double gain = (double) --soundOffSamplesLeft / (double) soundOffFadeLength;
    if (soundOffSamplesLeft == 0)
        synth.prepare (synth.sampleRate());
    return sample * gain;
}

TB303Knobs KorvaneAudioProcessor::readKnobs() const noexcept
{
    auto raw = [this] (int row) { return rawParameters[(size_t) row]->load (std::memory_order_relaxed); };

    TB303Knobs knobs;
    for (int row = 0; row < TB303Knobs::numKnobs; ++row)
        knobs.*TB303Knobs::knobAt (row) = raw (row);
    knobs.diablo = raw (ParameterTable::diablo) != 0.0f;
    return knobs;
}

TB303Inputs KorvaneAudioProcessor::voiceInputs (double stepSeconds) const noexcept
{
    return { knobSmoother.current(), lastPitchBend, stepSeconds };
}

void KorvaneAudioProcessor::pushScopeSamples (const double* samples, int numSamples) noexcept
{
    // The ring keeps the samples already mapped for the display (+1 to 0, 0 to 0.5, -1 to 1).
    while (numSamples > 0)
    {
        const int chunk = juce::jmin (numSamples, scopeLength - scopeWriteIndex);
        double* ring = scopeRing.get() + scopeWriteIndex;
        for (int i = 0; i < chunk; ++i)
            ring[i] = 0.5 - 0.5 * samples[i];

        samples += chunk;
        numSamples -= chunk;
        scopeWriteIndex += chunk;

        // Every time the ring is full, the display gets the whole of it.
        if (scopeWriteIndex == scopeLength)
        {
            scopeWriteIndex = 0;
            for (int i = 0; i < scopeLength; ++i)
                displaySamples[(size_t) i].store (scopeRing[(size_t) i], std::memory_order_relaxed);
        }
    }
}
