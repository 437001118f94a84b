#include "PluginProcessor.h"
#include "PhraseGenerator.h"
#include "PhraseSwing.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The sequencer's notes go out on channel 1, like the exported MIDI file's.
    constexpr int sequencerChannel = 1;
    constexpr int defaultKey = 48;

    PhraseGenerator::Options currentOptions (const KorvaneAudioProcessor& p)
    {
        PhraseGenerator::Options options;
        options.accent = p.accentEnabled.load();
        options.slide = p.slideEnabled.load();
        options.rest = p.restEnabled.load();
        return options;
    }

    void generateInto (KorvaneAudioProcessor& p, int key, juce::Random& random)
    {
        PhraseGenerator::generate (p.phrase, key, currentOptions (p), random, p.lastStepWasRest);
    }

    bool samePhrase (const std::vector<Note>& a, const std::vector<Note>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Note& x, const Note& y)
        {
            return x.pitch == y.pitch && x.start == y.start && x.length == y.length && x.velocity == y.velocity;
        });
    }
}

//==============================================================================
// Message thread: building phrases and switching RUN.

void KorvaneAudioProcessor::generatePhrase (int newKey)
{
    // Seeded from the clock, so every press of GENERATE gives a different line.
    juce::Random random;
    rememberCurrentPhrase();
    key.store (newKey);
    phraseKey = newKey;
    generateInto (*this, newKey, random);
    publishPhrase();
    recordNewPhrase();
}

void KorvaneAudioProcessor::setKey (int newKey)
{
    // Before the first setting KEY shows its lowest note; being told that same note changes
    // nothing, so an untouched instance keeps saving no key, as it always did.
    if (newKey < 0 || newKey > 127 || (key.load() < 0 && newKey == defaultKey))
        return;
    key.store (newKey);
}

void KorvaneAudioProcessor::generatePhrase (int newKey, juce::int64 seed)
{
    juce::Random random (seed);
    rememberCurrentPhrase();
    key.store (newKey);
    phraseKey = newKey;
    generateInto (*this, newKey, random);
    publishPhrase();
    recordNewPhrase();
}

//==============================================================================
// History, mutation and swing.

bool KorvaneAudioProcessor::currentPhraseIsRecorded() const
{
    const auto* current = phraseHistory.currentEntry();
    return current != nullptr && samePhrase (current->notes, phrase) && current->key == phraseKey;
}

void KorvaneAudioProcessor::rememberCurrentPhrase()
{
    // A phrase that came from elsewhere (a restored project, a ready-made line) is not in the
    // history yet: keep it, so that the next change can be undone back to it.
    if (! phrase.empty() && ! currentPhraseIsRecorded())
        phraseHistory.record ({ phrase, phraseKey });
}

bool KorvaneAudioProcessor::canStepBack() const
{
    // A phrase from elsewhere goes into the history on the way back, so any recorded phrase
    // is one step behind it.
    if (! phrase.empty() && ! currentPhraseIsRecorded())
        return phraseHistory.size() > 0;
    return phraseHistory.canGoBack();
}

bool KorvaneAudioProcessor::canStepForward() const
{
    // A phrase from elsewhere replaced the one we stepped back to: like a new phrase, it ends
    // the way forward.
    return (phrase.empty() || currentPhraseIsRecorded()) && phraseHistory.canGoForward();
}

void KorvaneAudioProcessor::recordNewPhrase()
{
    phraseHistory.record ({ phrase, phraseKey });
}

bool KorvaneAudioProcessor::takePhraseFromHistory (const PhraseHistory::Entry* entry)
{
    if (entry == nullptr)
        return false;

    // The phrase comes back in its own key; the KEY control keeps whatever the user set.
    phraseKey = entry->key;
    phrase = entry->notes;
    publishPhrase();
    return true;
}

bool KorvaneAudioProcessor::previousPhrase()
{
    rememberCurrentPhrase();
    return takePhraseFromHistory (phraseHistory.back());
}

bool KorvaneAudioProcessor::nextPhrase()
{
    return canStepForward() && takePhraseFromHistory (phraseHistory.forward());
}

PhraseMutation::Result KorvaneAudioProcessor::mutateWith (juce::Random& random)
{
    if (phrase.empty())
        return {};

    rememberCurrentPhrase();
    // New notes come from the scale the phrase was made in, wherever KEY stands now.
    const int scaleKey = phraseKey >= 0 ? phraseKey : (key.load() >= 0 ? key.load() : defaultKey);
    const auto result = PhraseMutation::mutate (phrase, scaleKey, currentOptions (*this), random);
    if (result.changed)
    {
        publishPhrase();
        recordNewPhrase();
    }
    return result;
}

PhraseMutation::Result KorvaneAudioProcessor::mutatePhrase()
{
    juce::Random random;
    return mutateWith (random);
}

PhraseMutation::Result KorvaneAudioProcessor::mutatePhrase (juce::int64 seed)
{
    juce::Random random (seed);
    return mutateWith (random);
}

void KorvaneAudioProcessor::setSwing (double newSwing)
{
    const double clamped = PhraseSwing::clamp (newSwing);
    if (clamped == swing.load())
        return;

    swing.store (clamped);

    if (phrase.empty())
    {
        // Nothing plays yet: only the saved state needs to know.
        const std::lock_guard<std::mutex> lock (savedPhraseLock);
        savedPhrase.swing = clamped;
        return;
    }

    // The loop takes the swung notes over at its next block, as it takes a new phrase.
    publishPhrase();
}

std::vector<Note> KorvaneAudioProcessor::playedPhrase() const
{
    return PhraseSwing::apply (phrase, swing.load());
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
    auto& slot = phraseSlots.writeSlot();
    slot.size = juce::jmin ((int) phrase.size(), maxPhraseNotes);

    // The loop plays the notes with swing; the saved state keeps them straight beside the swing.
    const auto played = playedPhrase();
    for (int i = 0; i < slot.size; ++i)
    {
        slot.notes[(size_t) i] = played[(size_t) i];
        slot.notes[(size_t) i].playing = false;
    }

    {
        const std::lock_guard<std::mutex> lock (savedPhraseLock);
        savedPhrase.size = slot.size;
        savedPhrase.swing = swing.load();
        for (int i = 0; i < slot.size; ++i)
        {
            savedPhrase.notes[(size_t) i] = phrase[(size_t) i];
            savedPhrase.notes[(size_t) i].playing = false;
        }
    }

    // Hand the filled slot over and take back whichever slot was waiting in the middle.
    phraseSlots.publish();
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

//==============================================================================
// Audio thread: the sequencer pass.

void KorvaneAudioProcessor::generator (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    readTransport();

    // Commands first: a phrase published before a start is then certain to be taken with it.
    const int commands = takeSequencerCommands();
    takeNewPhrase();
    applySequencerCommands (commands);
    playsWithoutTransport = (commands & commandRunning) != 0 && ! hostHasTransport();

    if ((commands & commandRunning) == 0)
    {
        applyStopCleanUp();
        return;
    }

    double rate = getSampleRate();
    if (! (rate > 0.0))
        rate = synth.sampleRate(); // prepared without the host's rate details: use the voice's

    sequencer.process (transport, rate, buffer.getNumSamples(), [&midi] (int offset, int pitch, int velocity, bool isNoteOn)
    {
        const auto message = isNoteOn ? juce::MidiMessage::noteOn (sequencerChannel, pitch, (juce::uint8) velocity)
                                      : juce::MidiMessage::noteOff (sequencerChannel, pitch, (juce::uint8) 0);
        addEventWithoutGrowing (midi, message.getRawData(), message.getRawDataSize(), offset);
    });
}

void KorvaneAudioProcessor::readTransport() noexcept
{
    transport = {};

    auto* playHead = getPlayHead();
    if (playHead == nullptr)
        return;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return;

    // Only finite values are taken: a broken tempo would stall the clock or divide by zero.
    auto usable = [] (const juce::Optional<double>& value) { return value.hasValue() && std::isfinite (*value); };

    transport.hasPosition = true;
    transport.isPlaying = position->getIsPlaying();

    if (const auto bpm = position->getBpm(); usable (bpm) && *bpm > 0.0)
    {
        transport.hasBpm = true;
        transport.bpm = *bpm;
    }

    if (const auto ppq = position->getPpqPosition(); usable (ppq))
    {
        transport.hasPpq = true;
        transport.ppq = *ppq;
    }

    if (const auto barStart = position->getPpqPositionOfLastBarStart(); usable (barStart))
    {
        transport.hasBarStart = true;
        transport.barStartPpq = *barStart;
    }

    if (const auto signature = position->getTimeSignature())
    {
        transport.hasTimeSignature = true;
        transport.numerator = signature->numerator;
        transport.denominator = signature->denominator;
    }
}

bool KorvaneAudioProcessor::hostHasTransport() const noexcept
{
    // The Standalone's player answers with the time alone: no tempo, no beat position, never
    // playing. A host with a transport reports at least one of them, even while stopped.
    return transport.hasPosition && (transport.isPlaying || transport.hasBpm || transport.hasPpq);
}

void KorvaneAudioProcessor::takeNewPhrase() noexcept
{
    if (! phraseSlots.takeNewest())
        return;

    const auto& played = phraseSlots.readSlot();
    sequencer.setPhrase (played.notes.data(), played.size);

    // The old notes' note-offs will never be sent now: silence the voice and forget the keys,
    // so the new line starts from a closed gate instead of gliding out of a hanging note.
    synth.releaseAllKeys();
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

    // A start plays the loop afresh: from its beginning on our own clock, or from wherever the
    // host is while it plays.
    auto applyStart = [this]
    {
        stopApplied = false;
        sequencer.restart();
    };

    if (started && stopped && running)
    {
        // RUN went off and on again between two blocks: silence the voice as the stop would
        // have, then start afresh.
        applyStopCleanUp();
        applyStart();
    }
    else if (started)
    {
        // Also on and off again: it ends stopped, and the stop path cleans up.
        applyStart();
    }
}

void KorvaneAudioProcessor::applyStopCleanUp() noexcept
{
    if (phraseSlots.readSlot().size == 0 || stopApplied)
        return;

    synth.releaseAllKeys();
    sequencer.forgetSoundingNotes();
    stopApplied = true;
}
