#include "PluginProcessor.h"
#include "PhraseGenerator.h"

#include <cmath>

namespace
{
    // The sequencer clock counts 960 ticks per quarter note, like the exported MIDI file.
    constexpr double ticksPerQuarter = 960.0;

    // While the host plays, notes are kept silent in the last tenth of each group of four
    // quarter notes, so the line restarts cleanly at the bar line.
    // Notes are cut, and none start, in the last tenth of a quarter note before the host's bar line.
    constexpr double barLineResetLead = 0.1;

    constexpr int sequencerChannel = 1;
    constexpr int defaultKey = 48;
    constexpr int phraseSlotMask = 3;

    void generateInto (KorvaneAudioProcessor& p, int key, juce::Random& random)
    {
        PhraseGenerator::Options options;
        options.accent = p.accentEnabled.load();
        options.slide = p.slideEnabled.load();
        options.rest = p.restEnabled.load();

        PhraseGenerator::generate (p.phrase, key, options, random, p.lastStepWasRest);
    }
}

//==============================================================================
// Message thread: building phrases and switching RUN.

void KorvaneAudioProcessor::generatePhrase (int newKey)
{
    // Seeded from the clock, so every press of GENERATE gives a different line.
    juce::Random random;
    key.store (newKey);
    generateInto (*this, newKey, random);
    publishPhrase();
}

void KorvaneAudioProcessor::generatePhrase (int newKey, juce::int64 seed)
{
    juce::Random random (seed);
    key.store (newKey);
    generateInto (*this, newKey, random);
    publishPhrase();
}

void KorvaneAudioProcessor::setPhrase (std::vector<Note> notes)
{
    if ((int) notes.size() > maxPhraseNotes)
        notes.resize ((size_t) maxPhraseNotes);

    phrase = std::move (notes);
    publishPhrase();
}

void KorvaneAudioProcessor::publishPhrase()
{
    static_assert (maxPhraseNotes == PhraseGenerator::maxNotes, "a slot must hold any generated phrase");

    auto& slot = phraseSlots[(size_t) phraseWriteSlot];
    slot.size = juce::jmin ((int) phrase.size(), maxPhraseNotes);

    for (int i = 0; i < slot.size; ++i)
    {
        slot.notes[(size_t) i] = phrase[(size_t) i];
        slot.notes[(size_t) i].playing = false;
    }

    // Hand the filled slot over and take back whichever slot was waiting in the middle.
    phraseWriteSlot = phraseMiddle.exchange (phraseWriteSlot | phraseFreshBit, std::memory_order_acq_rel) & phraseSlotMask;
}

void KorvaneAudioProcessor::startSequencer()
{
    // Before the first phrase there is no key yet (-1): start from the KEY control's lowest note.
    if (phrase.empty())
        generatePhrase (key.load() >= 0 ? key.load() : defaultKey);

    sequencerRunning.store (true);
    sequencerCommands.fetch_or (commandRunning | commandStarted, std::memory_order_acq_rel);
}

void KorvaneAudioProcessor::stopSequencer()
{
    sequencerRunning.store (false);

    // Clearing the RUN bit and noting the stop must be one change, so the audio thread never
    // sees RUN off without the stop that explains it.
    int expected = sequencerCommands.load (std::memory_order_relaxed);
    while (! sequencerCommands.compare_exchange_weak (expected, (expected & ~commandRunning) | commandStopped,
                                                      std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
}

void KorvaneAudioProcessor::prepareSequencer()
{
    // Nothing to size: the phrase slots are fixed arrays. The clock, the phrase and RUN
    // deliberately survive a re-prepare, so a sample-rate change does not restart the line.
}

//==============================================================================
// Audio thread: the sequencer pass.

void KorvaneAudioProcessor::generator (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // Commands first: a phrase published before a start is then certain to be taken with it.
    const int commands = takeSequencerCommands();
    takeNewPhrase();
    applySequencerCommands (commands);

    if ((commands & commandRunning) == 0)
    {
        applyStopCleanUp();
        return;
    }

    double rate = getSampleRate();
    if (! (rate > 0.0))
        rate = synth.sampleRate; // prepared without the host's rate details: use the voice's
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;

    const bool barLineResetAllowed = readSequencerHostPosition();
    const int numSamples = buffer.getNumSamples();

    scheduleNotes (midi, numSamples, rate, barLineResetAllowed);

    const double samplesPerBeat = 60.0 / sequencerBpm * rate;
    sequencerTicks += (double) numSamples * ticksPerQuarter / samplesPerBeat;

    if (! (sequencerTicks < (double) beatsPerBar * ticksPerQuarter))
    {
        // The overshoot is dropped; the next whole host beat snaps the clock again.
        sequencerTicks = 0.0;
        syncedOnBeat = false;
    }
}

void KorvaneAudioProcessor::takeNewPhrase() noexcept
{
    if ((phraseMiddle.load (std::memory_order_relaxed) & phraseFreshBit) == 0)
        return;

    phraseReadSlot = phraseMiddle.exchange (phraseReadSlot, std::memory_order_acq_rel) & phraseSlotMask;

    // The old notes' note-offs will never be sent now: silence the voice and forget the keys,
    // so the new line starts from a closed gate instead of gliding out of a hanging note.
    resetHeldNotes();
}

int KorvaneAudioProcessor::takeSequencerCommands() noexcept
{
    // Keeps the RUN bit, clears the start and stop marks, and returns what was there.
    return sequencerCommands.fetch_and (commandRunning, std::memory_order_acq_rel);
}

void KorvaneAudioProcessor::applySequencerCommands (int commands) noexcept
{
    const bool running = (commands & commandRunning) != 0;
    const bool started = (commands & commandStarted) != 0;
    const bool stopped = (commands & commandStopped) != 0;

    auto applyStart = [this]
    {
        stopApplied = false;
        syncedOnBeat = false;
        startSnapPending = true;
        if (! hostWasPlaying)
            sequencerTicks = 0.0;
    };

    if (started && stopped && running)
    {
        // RUN went off and on again between two blocks: silence the voice as the stop would
        // have, then start afresh from the loop's beginning.
        sequencerTicks = 0.0;
        applyStopCleanUp();
        applyStart();
    }
    else if (started && stopped)
    {
        // On and off again: it ends stopped; the stop path cleans up.
        applyStart();
        sequencerTicks = 0.0;
    }
    else if (started)
    {
        applyStart();
    }
    else if (stopped)
    {
        sequencerTicks = 0.0;
    }
}

void KorvaneAudioProcessor::applyStopCleanUp() noexcept
{
    auto& played = phraseSlots[(size_t) phraseReadSlot];

    if (played.size == 0 || stopApplied)
        return;

    resetHeldNotes();
    for (int i = 0; i < played.size; ++i)
        played.notes[(size_t) i].playing = false;

    hostWasPlaying = false;
    stopApplied = true;
}

bool KorvaneAudioProcessor::readSequencerHostPosition() noexcept
{
    const bool wasPlaying = hostWasPlaying;

    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return false;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return false;

    if (const auto bpm = position->getBpm())
        if (std::isfinite (*bpm) && *bpm > 0.0 && *bpm != sequencerBpm)
            sequencerBpm = *bpm; // a zero or broken tempo would stall the clock or divide by zero

    // The metre first: the host's place in the bar below is measured in this block's bars.
    if (const auto signature = position->getTimeSignature())
        if (signature->numerator >= 1)
            beatsPerBar = signature->numerator;

    hostWasPlaying = position->getIsPlaying();
    bool beatInBarIsFresh = false;

    if (hostWasPlaying && ! wasPlaying)
        startSnapPending = true;

    if (hostWasPlaying)
    {
        const auto ppq = position->getPpqPosition();
        if (ppq.hasValue() && std::isfinite (*ppq))
        {
            // Measured in bars of the host's metre (not always four quarter notes), so that in
            // 3/4 or 7/8 the loop snaps to the host's own bar lines.
            const double bar = (double) beatsPerBar;
            double beat = std::fmod (*ppq, bar);
            if (beat < 0.0)
                beat += bar;

            hostBeatInBar = beat;
            beatInBarIsFresh = true;

            const double whole = std::floor (beat);
            const double frac = beat - whole;

            if (frac < 0.01)
            {
                if (! syncedOnBeat)
                {
                    sequencerTicks = whole * ticksPerQuarter;
                    syncedOnBeat = true;
                }
            }
            else if (! syncedOnBeat && ! syncedOffBeat && startSnapPending)
            {
                // Only a start (RUN, or the host's transport) in the middle of a beat takes the
                // exact position. The first block after the loop wraps is usually a little past
                // the beat too; snapping there would jump over the bar's first note.
                sequencerTicks = beat * ticksPerQuarter;
                syncedOffBeat = true;
            }

            startSnapPending = false;
        }

        auto& played = phraseSlots[(size_t) phraseReadSlot];
        if (! wasPlaying && played.size > 0)
        {
            // The host has just started: let the phrase's notes start again from wherever it is.
            heldNotes.clear();
            heldCount = 0;
            for (int i = 0; i < played.size; ++i)
                played.notes[(size_t) i].playing = false;
        }
    }


    // The bar position is only known while the host plays; a value left from before the host
    // stopped must not keep silencing the line.
    return beatInBarIsFresh;
}

void KorvaneAudioProcessor::scheduleNotes (juce::MidiBuffer& midi, int numSamples, double rate,
                                           bool barLineResetAllowed)
{
    const double bar = (double) beatsPerBar;
    const double pos = std::fmod (sequencerTicks / ticksPerQuarter, bar);
    const double blockBeats = (double) numSamples / rate * sequencerBpm / 60.0;
    const double end = pos + blockBeats;
    const double samplesPerBeat = 60.0 / sequencerBpm * rate;

    auto offsetOf = [=] (double beats)
    {
        // Truncated like the sample grid; rounding can never push an event out of the block.
        const double samples = (beats - pos) * samplesPerBeat;
        if (! (samples > 0.0))
            return 0;
        return (int) juce::jmin (samples, (double) juce::jmax (0, numSamples - 1));
    };

    auto& played = phraseSlots[(size_t) phraseReadSlot];

    for (int i = 0; i < played.size; ++i)
    {
        auto& note = played.notes[(size_t) i];

        if (barLineResetAllowed && hostBeatInBar > (double) beatsPerBar - barLineResetLead)
        {
            resetHeldNotes();
            slideIndicator.store (false, std::memory_order_relaxed);
            accentIndicator.store (false, std::memory_order_relaxed);
            note.playing = false;
            continue;
        }

        const int pitch = note.pitch & 0x7f;

        const double on = note.start * bar;
        if (pos <= on && on < end && ! note.playing)
        {
            const auto velocity = (juce::uint8) juce::jlimit (0, 127, note.velocity);
            midi.addEvent (juce::MidiMessage::noteOn (sequencerChannel, pitch, velocity), offsetOf (on));
            note.playing = true;
        }

        // Sent even when the note-on was skipped, so a note started before a jump still ends.
        const double off = (note.start + note.length) * bar;
        if (pos <= off && off < end)
        {
            midi.addEvent (juce::MidiMessage::noteOff (sequencerChannel, pitch, (juce::uint8) 0), offsetOf (off));
            note.playing = false;
        }
    }
}
