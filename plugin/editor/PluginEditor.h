#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AboutDialog.h"
#include "CustomLookAndFeel.h"
#include "DragSource.h"
#include "PhraseMenu.h"
#include "PluginProcessor.h"
#include "UpdateCheck.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


/**
    The Korvane window: one 800 x 560 pixel-art panel scaled uniformly into whatever size the
    host gives the window and centred with dark bands.

    Almost nothing here is a standard widget. Knob caps, switch housings and labels are part of
    the background picture; skinned or invisible components sit over the matching spots of it,
    and paint() adds the lamps, the visualiser frame and the corner sparkle. Every position is
    given in pixels of the 800 x 560 panel and scaled by resized().

    Everything worth keeping lives in the processor (phrase, options, sequencer, animation), so
    the editor is a view with one timer, the 16 ms refresh (timerCallback); a MIDI learn ends on
    the processor's own five-second time-out, which tells the window. All of it runs on the
    message thread.
*/
class KorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Button::Listener,
                                    public juce::Timer,
                                    public juce::DragAndDropContainer
{
public:
    explicit KorvaneAudioProcessorEditor (KorvaneAudioProcessor&);
    /** The processor's editor factory: the plug-in's instances get their window through this. */
    static juce::AudioProcessorEditor* create (KorvaneAudioProcessor&);
    ~KorvaneAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** LEARN toggles, the display, the logo and the update notice. */
    void buttonClicked (juce::Button*) override;
    /** The 16 ms refresh: mirrors processor state, drives the visualiser, runs the sparkle.
        A visualiser frame is rendered and the display repainted only when the picture can
        change, so a still logo costs nothing. */
    void timerCallback() override;

    /** Ends a pending MIDI learn on both sides (cancel click, time-out, window closing). */
    void stopLearn();

    /** The interface face for a language code: a face that covers Chinese or Japanese text,
        picked from the installed ones for "zh" and "ja"; "" to keep the default. */
    static juce::String interfaceTypefaceFor (const juce::String& languageCode, const juce::StringArray& installedFaces);

    /** The logo and the notice: the update notice first when a newer release is known, then About. */
    void showAboutDialog();

    //==============================================================================
    /** Size of the panel in design pixels; every rectangle below is given in these. */
    static constexpr int designWidth = 800, designHeight = 560;
    static constexpr int refreshIntervalMs = 16;

    /** A rectangle of the panel as the fractions the layout scales. */
    struct DesignRect
    {
        float fx, fy, fw, fh;
        static DesignRect of (int x, int y, int w, int h) noexcept
        {
            const auto width = (float) designWidth, height = (float) designHeight;
            return { (float) x / width, (float) y / height, (float) w / width, (float) h / height };
        }
    };

    /** Where a design rectangle lands in the current layout. */
    juce::Rectangle<int> scaledBounds (DesignRect r) const noexcept;
    /** The part of the panel (design pixels) that shows in an area of the window. */
    juce::Rectangle<int> designAreaFor (juce::Rectangle<int> area) const;

    //==============================================================================
    juce::Rectangle<int> contentArea;     ///< the scaled panel inside the window
    juce::Image canvas;                   ///< the panel's size; paint composes the picture here before scaling it
    juce::uint64 tickCount = 0;           ///< refresh ticks since the window opened (at 16 ms, billions of years before it wraps)
    int sparkleFrame = 0;                 ///< step of the corner sparkle, -1 while none shows

    KorvaneAudioProcessor& audioProcessor;

    // The skins come before every component that wears one: members die in reverse order, so
    // each component is gone before its look-and-feel is (JUCE asserts otherwise).
    CustomLookAndFeel_RotarySliderL largeKnobLook;
    CustomLookAndFeel_RotarySliderS smallKnobLook;
    CustomLookAndFeel_LearnBtn learnLook;
    CustomLookAndFeel_DiabloBtn diabloLook;
    CustomLookAndFeel_RotarySliderKEY keyKnobLook;
    CustomLookAndFeel_OptionBtn optionLook;
    CustomLookAndFeel_NotificationBtn noticeLook;

    juce::OwnedArray<juce::Slider> sliders;                 ///< the twelve knobs, in paramIDs order
    juce::OwnedArray<juce::ToggleButton> learnButtons;      ///< LEARN toggle i belongs to sliders[i]
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    std::vector<juce::String> paramIDs;                     ///< parameter of knob i
    std::unique_ptr<juce::ToggleButton> diabloButton;       ///< DIABLO ENABLE
    /** Turns each DIABLO click into one complete host gesture and follows the parameter. */
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> diabloAttachment;
    bool isLearning = false;                                ///< a MIDI learn is armed (LEARNING shown)
    juce::Slider keySlider;                                 ///< KEY: MIDI notes 48 (C) to 59 (B)
    /** GENERATE's hit area: a click makes a new phrase, a right-click opens the phrase menu. */
    struct GenerateButton : public juce::ImageButton
    {
        std::function<void()> onMenuRequest;

        void mouseDown (const juce::MouseEvent& e) override
        {
            if (! e.mods.isPopupMenu())
                juce::ImageButton::mouseDown (e);
            else if (onMenuRequest != nullptr)
                onMenuRequest();
        }

        void mouseUp (const juce::MouseEvent& e) override
        {
            if (! e.mods.isPopupMenu())
                juce::ImageButton::mouseUp (e);
        }
    };

    juce::ImageButton runStopButton, panicButton;           ///< hit areas over the art
    GenerateButton generateButton;
    juce::ToggleButton accentButton, slideButton, restButton;       ///< generator options
    DragSource dragSource;                                  ///< drag the phrase out as a MIDI file
    std::unique_ptr<juce::ImageButton> displayButton;       ///< hit area over the visualiser display
    juce::ImageButton logoButton { "logo" };
    bool skipSizeSave = true;                               ///< the next resized() keeps the stored size
    juce::ImageButton noticeButton;                         ///< red "!" shown once an update is known
    std::unique_ptr<UpdateCheck> updateCheck = std::make_unique<UpdateCheck>();   ///< asks once per opening whether a newer release exists
    AboutDialogs dialogs;                                   ///< the update notice and About windows
    DemoGraph::SceneDirector sceneDirector;                 ///< picks the visualiser's scenes; afresh per window

    /** Whether nothing the instrument plays can be heard because no audio device is open
        (the Standalone program); asked every tick. Tests replace it. */
    std::function<bool()> audioDeviceMissing;
    /** The display shows the hint below instead of the visualiser: RUN is on and no audio device is open. */
    bool showingNoDeviceHint = false;
    static constexpr const char* noDeviceHint = "NO AUDIO DEVICE - SEE OPTIONS";

private:
    void createKnobs();
    void createButtons();
    void retuneKnob (juce::Slider&, const juce::String& paramID);
    void learnClicked (int index);
    void displayClicked();
    void runStopChanged();
    void generateClicked();
public:
    /** Opens the phrase menu under GENERATE (previous, next, mutate, swing). */
    void showPhraseMenu();
    /** Carries out an entry of the phrase menu and says on the display what happened. */
    void phraseMenuChosen (int itemId);
    /** What the display says after a phrase-menu command, and for how many more ticks. */
    juce::String phraseMessage;
    int phraseMessageTicks = 0;
    static constexpr int phraseMessageTicksShown = 90;   // about 1.5 s at the 16 ms refresh
private:
    void panicClicked();
    void repaintCornerStrip();
    void repaintDisplayArea();
    /** Repaints the window's part that shows a rectangle of the panel. */
    void repaintDesignArea (DesignRect);
    void advanceSparkle();
    /** Gathers the visualiser's inputs, runs the scene director and, when the picture can
        change, renders a frame; returns whether it did. */
    bool feedVisualiser();
    /** What the processor and the parameters give the visualiser for this tick. */
    DemoGraph::Inputs visualiserInputs() const;
    void updateNoDeviceHint (bool running);
    void drawNoDeviceHint (juce::Graphics&) const;
    void drawPhraseMessage (juce::Graphics&) const;
    /** Puts the visualiser's frame into the canvas over an area (design pixels inside the display). */
    void copyDisplay (juce::Rectangle<int> area);

    /** What the last frame was rendered from; a frame with the same inputs and trace, when
        the visualiser is not animating, would be the same picture. */
    struct FrameInputs
    {
        DemoGraph::Inputs inputs;
        bool bannerOn;
        DemoGraph::Scene scene;

        static FrameInputs of (const DemoGraph::Inputs&, const DemoGraph&) noexcept;
        bool operator== (const FrameInputs&) const noexcept;
    };
    std::optional<FrameInputs> lastFrameInputs;   ///< empty until this window renders its first frame
    std::array<double, KorvaneAudioProcessor::displayWidth> lastFrameTrace {};   ///< the samples that frame drew
    bool traceChanged() const noexcept;
    void rememberFrame (const DemoGraph::Inputs&);
    /** A parameter's 0..1 value, by its row in the parameter table. */
    float parameterValue (int tableIndex) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneAudioProcessorEditor)
};
