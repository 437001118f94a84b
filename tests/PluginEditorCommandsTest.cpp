// What the panel's controls do: DIABLO as one host gesture, RUN/STOP, GENERATE, the panic
// panel, the display click and the notice.

#include "PluginEditorTestSupport.h"

using namespace editortest;

namespace
{
    /** Everything the host hears about one parameter. */
    struct HostLog : public juce::AudioProcessorListener
    {
        // Index of the one parameter being recorded. At -1 no index matches, so events stays empty
        // until a test sets it.
        int parameterIndex = -1;
        // Every notification for that parameter, in arrival order, so a test can compare a whole
        // gesture's sequence in one check.
        juce::StringArray events;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // Other parameters are filtered out, so the log holds only what the host hears about
            // the watched one.
            if (index == parameterIndex)
                events.add ("value " + juce::String (value));
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (index == parameterIndex)
                events.add ("begin");
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (index == parameterIndex)
                events.add ("end");
        }

        // Only parameter notifications are recorded here.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    // One note-on on channel 1 with velocity 100 at sample offset 0, so the note starts at the
    // first sample of the block it is rendered with.
    juce::MidiBuffer noteOn (int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        return midi;
    }
}

// The refresh timer mirrors the processor into the controls; it is kept still here so each
// test sees exactly what its clicks did (the timer has its own tests).
struct EditorCommands : public EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Stopped straight after the base set-up, so no tick runs between opening the editor and a
        // test's first click.
        editor->stopTimer();
    }
};

// A click must reach the host as begin, the new value and end, in that order, with the toggle
// agreeing with the parameter. The second click walks the same gesture back to 0.
TEST_F (EditorCommands, DiabloClickIsOneCompleteHostGesture)
{
    HostLog log;
    auto* diablo = processor->parameters.getParameter ("diablo");
    log.parameterIndex = diablo->getParameterIndex();
    // log is a local object, so it is removed from the processor before the test returns.
    processor->addListener (&log);

    click (*editor->diabloButton);
    EXPECT_EQ (log.events, juce::StringArray ({ "begin", "value 1", "end" }));
    EXPECT_EQ (diablo->getValue(), 1.0f);
    EXPECT_TRUE (editor->diabloButton->getToggleState());

    log.events.clear();
    click (*editor->diabloButton);
    EXPECT_EQ (log.events, juce::StringArray ({ "begin", "value 0", "end" }));
    EXPECT_EQ (diablo->getValue(), 0.0f);
    EXPECT_FALSE (editor->diabloButton->getToggleState());

    processor->removeListener (&log);
}

TEST_F (EditorCommands, DiabloClickWhileOutOfStepFollowsTheParameter)
{
    // The parameter went on on another thread (host automation) and the window has not shown
    // it yet: the click turns it off, and the toggle shows off although the click itself had
    // switched it on.
    std::thread ([this] { setParameter ("diablo", 1.0f); }).join();
    // The window still shows off here, because the timer that would mirror the parameter is
    // stopped.
    ASSERT_FALSE (editor->diabloButton->getToggleState());

    // The click inverts the parameter's own value (1 becomes 0), not the button's stale state, and
    // the toggle then follows the parameter.
    click (*editor->diabloButton);
    EXPECT_EQ (parameter ("diablo"), 0.0f);
    EXPECT_FALSE (editor->diabloButton->getToggleState());
}

// setState sets hover and press states directly, with no completed click, so none of them may
// start, stop or generate anything. This holds both while stopped and while running.
TEST_F (EditorCommands, HoverAndPressOnRunStopChangeNothing)
{
    auto& button = editor->runStopButton;

    for (auto state : { juce::Button::buttonOver, juce::Button::buttonDown, juce::Button::buttonOver,
                        juce::Button::buttonNormal })
    {
        button.setState (state);
        EXPECT_FALSE (processor->sequencerRunning.load()) << "state " << (int) state;
        EXPECT_TRUE (processor->phrase.empty()) << "state " << (int) state;
    }

    // The same while running: hovering a lit RUN does not stop it.
    click (button);
    ASSERT_TRUE (processor->sequencerRunning.load());
    // Copied so that a hover which regenerated would show up; only the size is compared.
    const auto phrase = processor->phrase;

    for (auto state : { juce::Button::buttonOver, juce::Button::buttonDown, juce::Button::buttonNormal })
    {
        button.setState (state);
        EXPECT_TRUE (processor->sequencerRunning.load());
        EXPECT_EQ (processor->phrase.size(), phrase.size());
    }
}

TEST_F (EditorCommands, RunWithoutAPhraseGeneratesInTheKnobsKey)
{
    // The knob is set to 52 while no phrase exists, so RUN must first build a phrase in key 52 and
    // then start the sequencer.
    editor->keySlider.setValue (52.0);
    click (editor->runStopButton);

    EXPECT_TRUE (processor->sequencerRunning.load());
    EXPECT_FALSE (processor->phrase.empty());
    EXPECT_EQ (processor->key.load(), 52);
    EXPECT_TRUE (editor->runStopButton.getToggleState());

    click (editor->runStopButton);
    EXPECT_FALSE (processor->sequencerRunning.load());
    EXPECT_FALSE (processor->phrase.empty()) << "stopping keeps the phrase";
}

TEST_F (EditorCommands, RunWhileAlreadyRunningKeepsThePhrase)
{
    processor->generatePhrase (50);
    processor->startSequencer();
    const auto phrase = processor->phrase;
    // The sequencer was started directly on the processor, so the toggle is still unlit when the
    // click arrives.
    ASSERT_FALSE (editor->runStopButton.getToggleState()) << "no tick has shown the running sequencer yet";

    // A click on an unlit RUN while the sequencer already runs must leave it running, in key 50,
    // with the phrase it had.
    click (editor->runStopButton);

    EXPECT_TRUE (processor->sequencerRunning.load());
    EXPECT_EQ (processor->key.load(), 50);
    ASSERT_EQ (processor->phrase.size(), phrase.size());
    // Checked pitch by pitch, since an equal size alone would not reveal a new phrase of the same
    // length.
    for (size_t i = 0; i < phrase.size(); ++i)
        EXPECT_EQ (processor->phrase[i].pitch, phrase[i].pitch);
}

TEST_F (EditorCommands, GenerateUsesTheKnobsKeyAndNeverStopsTheSequencer)
{
    editor->keySlider.setValue (57.0);
    click (editor->runStopButton);

    // Five GENERATE clicks while running, each followed by a rendered block. Every new phrase must
    // be in the knob's key 57, and the sequencer never stops.
    for (int i = 0; i < 5; ++i)
    {
        click (editor->generateButton);
        EXPECT_EQ (processor->key.load(), 57);
        EXPECT_FALSE (processor->phrase.empty());
        EXPECT_TRUE (processor->sequencerRunning.load());
        renderBlock();
    }
}

TEST_F (EditorCommands, RightClickOnGenerateOpensThePhraseMenuInsteadOfGenerating)
{
    int menus = 0;
    // The menu hook is replaced by a counter, so no real popup opens and each request is counted.
    editor->generateButton.onMenuRequest = [&menus] { ++menus; };

    // Builds a mouse event by hand at (4, 4) inside the button, carrying the chosen button flag,
    // and sends the down and the up straight to the button.
    auto press = [this] (juce::ModifierKeys::Flags button)
    {
        auto& target = editor->generateButton;
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 4.0f, 4.0f }, juce::ModifierKeys (button),
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &target, &target, now, { 4.0f, 4.0f }, now, 1, false);
        target.mouseDown (e);
        target.mouseUp (e);
    };

    press (juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus, 1);
    EXPECT_TRUE (processor->phrase.empty()) << "a right-click makes no phrase";

    // The menu's commands reach the processor and the display says what they did.
    click (editor->generateButton);
    click (editor->generateButton);
    editor->phraseMenuChosen (PhraseMenu::previousItem);
    EXPECT_EQ (editor->phraseMessage, "PHRASE 1/2");
    EXPECT_GT (editor->phraseMessageTicks, 0);
    // The seventh swing entry, which the expectations show is 75%, shown both in the message and
    // in the processor's swing.
    editor->phraseMenuChosen (PhraseMenu::firstSwingItem + 6);
    EXPECT_EQ (editor->phraseMessage, "SWING 75%");
    EXPECT_EQ (processor->getSwing(), 0.75);

    // The message is drawn in green over the display's middle for a moment, then goes.
    const auto shown = editor->createComponentSnapshot (editor->getLocalBounds());
    // A 736 x 40 band at design (32, 308), inside the display, scaled to the window like every
    // other control.
    const auto band = editor->scaledBounds (KorvaneAudioProcessorEditor::DesignRect::of (32, 308, 736, 40));
    int greenPixels = 0;
    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
        {
            const auto pixel = shown.getPixelAt (x, y);
            // A pixel counts as green when green is above 200, red below 150 and blue below 100.
            // More than 100 such pixels must appear.
            greenPixels += (pixel.getGreen() > 200 && pixel.getRed() < 150 && pixel.getBlue() < 100) ? 1 : 0;
        }
    EXPECT_GT (greenPixels, 100);

    // The timer is stopped, so its callback is called directly once per shown tick. After
    // phraseMessageTicksShown calls the counter must be back at 0.
    for (int tick = 0; tick < KorvaneAudioProcessorEditor::phraseMessageTicksShown; ++tick)
        editor->timerCallback();
    EXPECT_EQ (editor->phraseMessageTicks, 0);
}

TEST_F (EditorCommands, PanicStopsAHeldNoteAtTheNextBlock)
{
    // The note starts in this block; the loudest of the next eight blocks must pass 0.01, and so
    // must the block right before the panic.
    renderBlock (noteOn (45));
    float loudest = 0.0f;
    for (int i = 0; i < 8; ++i)
        loudest = juce::jmax (loudest, renderBlock());
    ASSERT_GT (loudest, 0.01f) << "the held note must sound before the panic";
    ASSERT_GT (renderBlock(), 0.01f) << "and still sound in the block just before it";

    click (editor->panicButton);
    // Both blocks after the click are below 1e-4, so the note is cut at the very next block rather
    // than dying away over several.
    EXPECT_LT (renderBlock(), 1.0e-4f);
    EXPECT_LT (renderBlock(), 1.0e-4f);

    // The next key plays normally.
    renderBlock (noteOn (48));
    loudest = 0.0f;
    for (int i = 0; i < 8; ++i)
        loudest = juce::jmax (loudest, renderBlock());
    EXPECT_GT (loudest, 0.01f);
}

// Panic only silences the voice: after a block the sequencer still runs, the phrase keeps its
// notes and cutoff stays at 0.8.
TEST_F (EditorCommands, PanicLeavesParametersPhraseAndSequencerAlone)
{
    processor->generatePhrase (48);
    processor->startSequencer();
    setParameter ("cutoff", 0.8f);
    const auto notes = processor->phrase.size();

    click (editor->panicButton);
    renderBlock();

    EXPECT_TRUE (processor->sequencerRunning.load());
    EXPECT_EQ (processor->phrase.size(), notes);
    EXPECT_NEAR (parameter ("cutoff"), 0.8f, 1e-6f);
}

TEST_F (EditorCommands, OptionsChangeOnlyTheNextPhrase)
{
    processor->generatePhrase (48);
    const auto before = processor->phrase;

    // REST is switched on after a phrase exists. The flag changes, but every note of the current
    // phrase keeps its start.
    click (editor->restButton);
    EXPECT_TRUE (processor->restEnabled.load());
    ASSERT_EQ (processor->phrase.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (processor->phrase[i].start, before[i].start);
}

TEST_F (EditorCommands, DisplayClickOnlyActsWhileTheHostPlays)
{
    using Scene = DemoGraph::Scene;
    auto& graph = processor->demoGraph;
    // Starts from the tiles scene with no fade running, so any change comes from the clicks.
    graph.setScene (Scene::tiles);

    // While the host is stopped, a click leaves the scene and the fade counter untouched.
    processor->hostPlaying = false;
    click (*editor->displayButton);
    EXPECT_EQ (graph.scene(), Scene::tiles);
    EXPECT_EQ (graph.frameState().fadeCounter, 0);

    processor->hostPlaying = true;
    click (*editor->displayButton);
    EXPECT_EQ (graph.scene(), Scene::logo) << "a scene gives way to the logo";
    // Switching from a scene to the logo starts a fade whose counter reads 10.
    EXPECT_EQ (graph.frameState().fadeCounter, 10);

    click (*editor->displayButton);
    // The next scene is random, so only its range 0 to 2 is checked.
    EXPECT_GE ((int) graph.scene(), 0) << "the logo gives way to a random scene";
    EXPECT_LE ((int) graph.scene(), 2);
}
