#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DemoGraph.h"
#include "HeldNotes.h"
#include "KnobSmoothing.h"
#include "MidiCCMap.h"
#include "MidiExport.h"
#include "Note.h"
#include "ParameterTable.h"
#include "PhraseHistory.h"
#include "PhraseMutation.h"
#include "PhraseSequencer.h"
#include "TripleBuffer.h"
#include "tb303Synth.h"

/**
    The plug-in instance: owns the parameters, the voice, the phrase and sequencer clock,
    the MIDI-learn assignments and the visualiser, so that all of it outlives the window.

    Threads: processBlock runs on the audio thread; the editor and the learn time-out run on
    the message thread; the host saves and restores state on a thread of its choosing. The
    audio thread never waits for anyone. Every hand-over between threads, in one place:

    | Field                                   | From -> to               | How                                          |
    |-----------------------------------------|--------------------------|----------------------------------------------|
    | parameters (raw values)                 | host, window -> audio    | JUCE's atomics, read at each block's start   |
    |                                         |                          | and after each controller message            |
    | phrase -> phraseSlots                   | message -> audio         | triple buffer, one atomic exchange each side |
    | RUN (sequencerCommands)                 | message -> audio         | one atomic word: RUN plus start/stop marks   |
    | panicRequested                          | message -> audio         | request flag, acted on by the next block     |
    | midiCCMap, learningIndex                | message, host <-> audio  | atomic slots; a capture or a time-out takes  |
    |                                         |                          | the pending learn with one exchange          |
    | hostBpm, hostPlaying, host metre, beat  | audio -> message         | relaxed atomics (only the picture and the    |
    | flags, slide/accent indicators          |                          | drag export read them)                       |
    | displaySamples                          | audio -> message         | relaxed atomics; a torn frame is only seen   |
    | sequencerRunning                        | message -> message, host | atomic, so a host thread may read it         |
    | key, accent/slide/restEnabled           | message, host -> any     | atomics                                      |
    | savedPhrase, restoredPhrase             | message <-> host         | savedPhraseLock (never taken by audio); a    |
    |                                         |                          | restore off the message thread is taken over |
    |                                         |                          | there through the AsyncUpdater               |

    Everything else (the voice, the held keys, the sequencer's clock, the scope ring) belongs
    to the audio thread alone, or to the message thread alone (the editor's size, the
    visualiser's own state).
*/
class KorvaneAudioProcessor : public juce::AudioProcessor,
                              public juce::Timer,
                              private juce::AsyncUpdater
{
public:
    /** Makes the window for an instance; the plug-in's entry point hands in the real one. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (KorvaneAudioProcessor&);

    /** Without a factory the instance has no window: what the renderer and most tests want,
        and the processor's code never needs the window's. */
    explicit KorvaneAudioProcessor (EditorFactory editorFactory = nullptr);
    ~KorvaneAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Korvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    /** A note's release can ring this long after its key goes up (the longest RELEASE, down to -100 dB). */
    double getTailLengthSeconds() const override { return TB303Synth::longestTailSeconds; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return hasEditor() ? makeEditor (*this) : nullptr; }
    bool hasEditor() const override { return makeEditor != nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The MIDI-learn time-out (message thread). */
    void timerCallback() override;

    //==============================================================================
    /** The parameter IDs in layout order (the parameter table's order). */
    static constexpr int numParameters = ParameterTable::size;
    static constexpr std::array<const char*, numParameters> parameterIDs = ParameterTable::ids;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    // Phrase generator and sequencer (PluginProcessorSequencer.cpp).

    /** Replaces the phrase with a new one-bar line rooted on key (message thread). */
    void generatePhrase (int key);
    /** The KEY control's setting, saved with the project; the next phrase is built on it
        (message thread). */
    void setKey (int newKey);
    /** Switches RUN on (message thread). */
    void startSequencer();
    /** Switches RUN off; the voice is silenced by the next block (message thread). */
    void stopSequencer();
    /** The sequencer pass: adds the phrase's notes that fall inside this block (audio thread). */
    void generator (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    //==============================================================================
    // MIDI learn (PluginProcessorLearn.cpp).

    /** Arms learn for a parameter: the next controller message becomes its assignment. */
    void startLearn (const juce::String& paramID);
    /** Ends a pending learn without changing any assignment. */
    void cancelLearn();

    /** The learn time-out: a learn that hears no controller within this removes the
        assignment. The one clock for a learn; the window follows it through onLearnTimeOut. */
    static constexpr int learnTimeoutMs = 5000;

    /** Called on the message thread when a learn's five seconds are over (the window sets
        it while open, to turn its LEARN toggle off). */
    std::function<void()> onLearnTimeOut;
    /** Applies one controller message (learn capture or assignment); other messages are ignored. */
    void handleIncomingMidiMessage (const juce::MidiMessage& message);

    //==============================================================================
    // Requests from the message thread that the audio thread carries out at its next block.

    /** The "!" panic: re-prepares the voice and forgets every held key. */
    void requestPanic() noexcept { panicRequested.store (true); }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Host-position flags and note indicators: written by the audio thread, read by the editor.
    std::atomic<bool> eighthToggle { false }, sixteenthToggle { false }, sixteenthPulse { false }, hostPlaying { false };
    std::atomic<double> hostBpm { 120.0 };
    /** The host's metre as last reported (4/4 until it reports one): the bar the sequencer plays. */
    std::atomic<int> hostNumerator { 4 }, hostDenominator { 4 };

    /** The bar the sequencer plays, for the drag export: the host's metre and tempo. */
    MidiExport::BarFormat currentBarFormat() const noexcept
    {
        return { hostNumerator.load(), hostDenominator.load(), hostBpm.load() };
    }
    std::atomic<bool> slideIndicator { false }, accentIndicator { false };

    static constexpr int displayWidth = DemoGraph::displayWidth, displayHeight = DemoGraph::displayHeight;

    /** Latest 736 output samples mapped to 0..1 (relaxed atomics: a torn snapshot only affects the picture). */
    std::unique_ptr<std::atomic<double>[]> displaySamples;
    /** What the visualiser draws; null until the first window opens (prepareVisualiser). */
    juce::Image displayImage;
    DemoGraph demoGraph;

    /** Makes displayImage and the visualiser's buffers, once, when a window first needs them
        (message thread). They then live as long as the processor, so the animation carries on
        where it was when a window opens again. */
    void prepareVisualiser();

    /** The editor's last size (message thread only); 0 means the default size. */
    float editorWidth = 0.0f, editorHeight = 0.0f;

    /** The KEY control's setting (the root of the latest phrase, or of the next one), -1 while
        it has never been set. */
    std::atomic<int> key { -1 };
    std::atomic<bool> accentEnabled { true }, slideEnabled { true }, restEnabled { false };

    /** The voice; touched by the audio thread only (and by prepareToPlay while audio is stopped). */
    TB303Synth synth;
    /** The keys down: the voice's own table, shared by the host's notes and the sequencer's. */
    const HeldNotes& heldNotes = synth.heldNotes();
    float lastPitchBend = 0.5f;

    //==============================================================================
    // MIDI-learn state (PluginProcessorLearn.cpp).
    /** Parameter ID -> MIDI controller; starts with the default assignments. Safe from any thread. */
    MidiCCMap midiCCMap;
    /** The parameter waiting for a controller; empty when no learn is pending. */
    juce::String learningParamID() const;
    /** Enters the default controller assignments (constructor). */
    void initialiseMidiLearn();

private:
    /** Layout position of the parameter in learn mode, -1 when none. The audio thread takes it
        with an exchange, so a capture and a time-out or cancel can never both act on one learn. */
    std::atomic<int> learningIndex { -1 };
    /** The parameters in layout order, looked up once so the audio thread never searches by ID. */
    std::array<juce::RangedAudioParameter*, numParameters> learnTargets {};
    void applyController (int controller, int value);

public:

    //==============================================================================
    // Phrase and sequencer state (PluginProcessorSequencer.cpp).
    /** The current phrase as the message thread sees it (editor, drag export); the audio
        thread plays its own copy, handed over by publishPhrase. */
    std::vector<Note> phrase;
    /** RUN as the user last set it (message thread writes, the editor reads). */
    std::atomic<bool> sequencerRunning { false };

    /** The same generator with a fixed seed, so a phrase can be reproduced (command-line renderer). */
    void generatePhrase (int key, juce::int64 seed);
    /** Replaces the phrase with ready-made notes (at most 16 are kept) and silences the voice
        at the next block, as a generated phrase does (message thread). */
    void setPhrase (std::vector<Note> notes);

    //==============================================================================
    // Phrase history, mutation and swing (message thread).

    /** Steps back to the phrase before this one (with the key it was made in); false, and
        nothing changes, at the oldest. The KEY control is not touched. */
    bool previousPhrase();
    /** The key the current phrase was made in, -1 when unknown (the KEY control may differ). */
    int getPhraseKey() const noexcept                { return phraseKey; }
    /** Steps forward again after previousPhrase; false, and nothing changes, at the newest. */
    bool nextPhrase();
    /** Where the current phrase stands in the history, for the window's messages. */
    int phraseHistoryPosition() const noexcept       { return phraseHistory.position(); }
    int phraseHistorySize() const noexcept           { return phraseHistory.size(); }
    /** Whether previousPhrase and nextPhrase would change anything. */
    bool canStepBack() const;
    bool canStepForward() const;

    /** Changes exactly one step of the phrase (a new phrase in the history); says what changed.
        Nothing changes while there is no phrase. */
    PhraseMutation::Result mutatePhrase();
    /** The same with a seeded random source, so a render can repeat it. */
    PhraseMutation::Result mutatePhrase (juce::int64 seed);

    /** Swing, 0.5 (straight) to 0.75: off-beat sixteenths play late. Saved with the phrase. */
    void setSwing (double newSwing);
    double getSwing() const noexcept                 { return swing.load(); }

    /** The phrase as it plays, swing applied: what the sequencer and the MIDI export use. */
    std::vector<Note> playedPhrase() const;

    /** The loop RUN plays and its clock; owned by the audio thread (generator), readable by
        tests between blocks. */
    PhraseSequencer sequencer;
    /** The host's transport at the current block's first sample, read once per block. */
    TransportPosition transport;
    /** The sequencer's clean-up after RUN went off has been done (audio thread). */
    bool stopApplied = true;
    /** RUN plays and the host gives no transport at all (the Standalone program, a host
        without a play head): the loop's own clock stands in for the host's (audio thread). */
    bool playsWithoutTransport = false;
    /** The host reports a transport (a tempo, a beat position or a play state), running or not. */
    bool hostHasTransport() const noexcept;

    /** The phrase, the key and the ENABLE options as the saved state holds them. */
    struct SavedPhrase
    {
        static constexpr int maxNotes = PhraseSequencer::maxNotes;
        std::array<Note, maxNotes> notes {};
        int size = 0;
        int key = -1;
        bool accent = true, slide = true, rest = false;
        double swing = 0.5;
    };

    /** What the next save writes: the current phrase, or one restored but not yet taken over
        by the message thread (any thread). */
    SavedPhrase phraseToSave() const;

    /** Generator carry between steps (message thread). */
    bool lastStepWasRest = false;
private:
    static constexpr int maxPhraseNotes = PhraseSequencer::maxNotes;

    /** A phrase in a fixed slot, so handing it to the audio thread never allocates. */
    struct PlayedPhrase
    {
        std::array<Note, maxPhraseNotes> notes {};
        int size = 0;
    };

    /** The message thread writes the phrase, the audio thread plays it. */
    TripleBuffer<PlayedPhrase> phraseSlots;

    // RUN requests for the audio thread: the current RUN state plus whether a start and/or
    // a stop happened since the audio thread last looked, updated together in one word.
    enum SequencerCommand : int { commandRunning = 1, commandStarted = 2, commandStopped = 4 };
    std::atomic<int> sequencerCommands { 0 };

    void publishPhrase();
    void rememberCurrentPhrase();
    bool currentPhraseIsRecorded() const;
    /** The key the current phrase was made in (-1 when unknown); KEY may have moved since. */
    int phraseKey = -1;
    void recordNewPhrase();
    bool takePhraseFromHistory (const PhraseHistory::Entry* entry);
    PhraseMutation::Result mutateWith (juce::Random& random);
    PhraseHistory phraseHistory;
    std::atomic<double> swing { 0.5 };
    void restorePhrase (const SavedPhrase& saved);
    void takeRestoredPhrase();
    void handleAsyncUpdate() override;

    // The phrase for saving: written by the message thread whenever the phrase changes, read
    // by the host's save on any thread; a restore on another thread parks its phrase here until
    // the message thread takes it. Never touched by the audio thread, so a lock is fine.
    mutable std::mutex savedPhraseLock;
    SavedPhrase savedPhrase;
    std::optional<SavedPhrase> restoredPhrase;
    void takeNewPhrase() noexcept;
    int takeSequencerCommands() noexcept;
    void applySequencerCommands (int commands) noexcept;
    void applyStopCleanUp() noexcept;
    void readTransport() noexcept;

public:

private:
    //==============================================================================
    // Block processing (PluginProcessor.cpp).
    void renderFloatChunk (juce::AudioBuffer<float>& buffer, int start, int length, juce::MidiBuffer& midi);
    void applyPanicRequest() noexcept;
    void publishHostTempo (double& stepSeconds) noexcept;
    /** Room for the block's MIDI events, made in prepareToPlay. */
    static constexpr int midiCapacityBytes = 64 * 1024;

    /** Adds an event only while the room lasts (the audio thread never grows a buffer); false
        when it was dropped, which takes thousands of events in one block. */
    static bool addEventWithoutGrowing (juce::MidiBuffer& midi, const juce::uint8* data, int numBytes, int samplePosition) noexcept
    {
        // Each event is stored as its position, its size and its bytes.
        const int needed = (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes;
        if (midi.data.size() + needed > midiCapacityBytes)
            return false;

        midi.addEvent (data, numBytes, samplePosition);
        return true;
    }
    void updateBeatFlags (double quarterNotes) noexcept;
    void renderVoice (juce::AudioBuffer<double>& buffer, const juce::MidiBuffer& midi, double stepSeconds);
    void applyMidiEvent (const juce::uint8* data, int numBytes) noexcept;
    void handleNoteOn (int note, int velocity) noexcept;
    void handleNoteOff (int note) noexcept;
    void applyControllerEvent (const juce::uint8* data) noexcept;
    void handleChannelMode (int controller) noexcept;
    void releaseAllKeys() noexcept;
    void releaseKeysWhenTheTransportStops() noexcept;
    double applySoundOffFade (double sample) noexcept;
    TB303Knobs readKnobs() const noexcept;
    /** What the voice hears: the knobs where the smoother has them, the wheel and the tempo. */
    TB303Inputs voiceInputs (double stepSeconds) const noexcept;
    void moveKnobsTo (const TB303Knobs& knobs) noexcept;
    int renderStretch (double* channel, int start, int end, double stepSeconds) noexcept;
    void applyRemainingEvents (juce::MidiBufferIterator event, juce::MidiBufferIterator end) noexcept;
    void pushScopeSamples (const double* samples, int numSamples) noexcept;

    const EditorFactory makeEditor;
    std::atomic<bool> panicRequested { false };

    // All Notes Off and All Sound Off (controllers 123 and 120, any channel).
    static constexpr int allNotesOff = 123, allSoundOff = 120;
    static constexpr double soundOffFadeSeconds = 0.003;
    int soundOffFadeLength = 144;
    int soundOffSamplesLeft = 0;
    bool transportWasPlaying = false;

    /** The knobs as the voice hears them: every change ramped (audio thread). */
    KnobSmoother knobSmoother;
    /** The next block takes the knobs as they are, without ramps: nothing sounds yet after a
        prepare or a panic, so there is nothing to smooth. */
    bool knobsJumpNextBlock = true;
    /** While a knob moves, the voice's inputs are updated at least this often (in samples),
        so that the times it takes from its inputs (decay, release) follow closely. */
    static constexpr int longestMovingStretch = 32;

    /** Raw parameter values in layout order, looked up once at construction. */
    std::array<std::atomic<float>*, numParameters> rawParameters {};

    std::unique_ptr<double[]> scopeRing;
    int scopeWriteIndex = 0;

    /** Conversion buffer for the single-precision processBlock, sized in prepareToPlay. */
    juce::AudioBuffer<double> doubleBuffer;
    juce::MidiBuffer chunkMidi;
    /** The block's events (host and sequencer), preallocated so adding events never allocates. */
    juce::MidiBuffer blockMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneAudioProcessor)
};
