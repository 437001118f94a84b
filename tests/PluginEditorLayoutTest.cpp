// The window's layout and picture: where every control lands at several window sizes, the size
// limits and the restored size, the letterbox bands, the lamps and the KEY name.

#include "PluginEditorTestSupport.h"
#include "ParameterTable.h"

#include <map>

using namespace editortest;

namespace
{
    // One control's name and its rectangle on the design panel.
    struct Placement
    {
        const char* name;
        juce::Rectangle<int> design;   // on the 800 x 560 panel
    };

    // Copies the table's x, y, w and h into a Rectangle in the same order.
    juce::Rectangle<int> designOf (const ParameterTable::PanelRect& r) { return { r.x, r.y, r.w, r.h }; }

    // The knobs and their LEARN toggles, from the parameter table the editor reads too.
    std::vector<Placement> placementsOfKnobs (bool learnToggles)
    {
        // Each knob row gives its id and either its knob rectangle or its LEARN rectangle. Both
        // lists therefore come from the same table rows the editor lays out from.
        std::vector<Placement> places;
        for (const auto& row : ParameterTable::rows)
            if (ParameterTable::isKnob (row))
                places.push_back ({ row.id, designOf (learnToggles ? row.learn : row.place) });
        return places;
    }

    // Built once for the whole test program and shared by every window size.
    const auto knobPlacements = placementsOfKnobs (false);
    const auto learnPlacements = placementsOfKnobs (true);

    // Controls placed outside the knob rows. DIABLO's rectangle comes from the table; the others
    // are written out here and must move with the editor's layout.
    std::vector<std::pair<juce::Component*, Placement>> otherPlacements (KorvaneAudioProcessorEditor& e)
    {
        return {
            { e.diabloButton.get(),  { "DIABLO",   designOf (ParameterTable::rows[ParameterTable::diablo].place) } },
            { e.displayButton.get(), { "display",  { 32, 256, 736, 144 } } },
            { &e.noticeButton,       { "notice",   { 770, 6, 24, 24 } } },
            { &e.keySlider,          { "KEY",      { 43, 448, 69, 69 } } },
            { &e.runStopButton,      { "RUN/STOP", { 494, 473, 66, 44 } } },
            { &e.generateButton,     { "GENERATE", { 344, 453, 92, 44 } } },
            { &e.panicButton,        { "panic",    { 722, 424, 42, 101 } } },
            { &e.accentButton,       { "ACCENT",   { 128, 487, 48, 31 } } },
            { &e.slideButton,        { "SLIDE",    { 193, 487, 48, 31 } } },
            { &e.restButton,         { "REST",     { 258, 487, 48, 31 } } },
            { &e.dragSource,         { "drag",     { 603, 424, 106, 101 } } },
            { &e.logoButton,         { "logo",     { 500, 8, 294, 78 } } },
        };
    }

    struct WindowCase
    {
        int width, height;
        // x0 and y0 are where the scaled panel's top-left lands in the window, and scale is its
        // factor. For example, 1000 x 560 gives scale 1 and x0 = (1000 - 800) / 2 = 100.
        int x0, y0, scale;
        int dragWidth;   // 106 / 800 as a float falls just short, so the drag area loses a pixel
    };

    class EditorLayout : public EditorFixture,
                         public ::testing::WithParamInterface<WindowCase> {};

    // The window rectangle is the offset plus the design rectangle times the scale. GENERATE at
    // (344, 453, 92, 44) in a 1600 x 1120 window becomes (688, 906, 184, 88).
    juce::Rectangle<int> expectedBounds (juce::Rectangle<int> design, const WindowCase& c)
    {
        return { c.x0 + design.getX() * c.scale, c.y0 + design.getY() * c.scale,
                 design.getWidth() * c.scale, design.getHeight() * c.scale };
    }
}

TEST_P (EditorLayout, EveryControlLandsOnItsDesignRectangle)
{
    const auto c = GetParam();
    editor->setSize (c.width, c.height);

    // The panel must fill exactly 800 x 560 times the scale at the expected offset before any
    // control is checked.
    EXPECT_EQ (editor->contentArea, juce::Rectangle<int> (c.x0, c.y0, 800 * c.scale, 560 * c.scale));

    for (const auto& p : knobPlacements)
        EXPECT_EQ (knobFor (p.name).getBounds(), expectedBounds (p.design, c)) << "knob " << p.name;

    for (const auto& p : learnPlacements)
        EXPECT_EQ (learnButtonFor (p.name).getBounds(), expectedBounds (p.design, c)) << "LEARN " << p.name;

    for (const auto& [component, p] : otherPlacements (*editor))
    {
        auto expected = expectedBounds (p.design, c);

        // Only the drag area's width differs from the plain formula: 105 instead of 106 at scale
        // 1, and 211 instead of 212 at scale 2.
        if (juce::String (p.name) == "drag")
            expected.setWidth (c.dragWidth);

        EXPECT_EQ (component->getBounds(), expected) << p.name;
    }
}

// The cases are the design size, double size, a wider window with 100-pixel side bands, and a
// taller one with 70-pixel bands above and below.
INSTANTIATE_TEST_SUITE_P (WindowSizes, EditorLayout,
                          ::testing::Values (WindowCase { 800, 560, 0, 0, 1, 105 },
                                             WindowCase { 1600, 1120, 0, 0, 2, 211 },
                                             WindowCase { 1000, 560, 100, 0, 1, 105 },
                                             WindowCase { 800, 700, 0, 70, 1, 105 }));

//==============================================================================
using EditorWindow = EditorFixture;

TEST_F (EditorWindow, NewInstanceOpensAtTheDesignSize)
{
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 560);
    EXPECT_TRUE (editor->isResizable());
}

TEST_F (EditorWindow, HostCannotLeaveTheSizeLimits)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // Sizes below 800 x 560 clamp up to it, and sizes above 3200 x 2240, four times the design,
    // clamp down to that.
    const struct { int w, h, expectedW, expectedH; } cases[] {
        { 100, 100, 800, 560 },
        { 799, 559, 800, 560 },
        { 5000, 5000, 3200, 2240 },
        { 3201, 2241, 3200, 2240 },
        { 1200, 600, 1200, 600 },   // no fixed aspect ratio: the picture is letterboxed instead
    };

    for (const auto& c : cases)
    {
        // This goes through the constrainer, as a host resize does, so the limits are applied
        // rather than bypassed.
        editor->setBoundsConstrained ({ 0, 0, c.w, c.h });
        EXPECT_EQ (editor->getWidth(), c.expectedW) << c.w << " x " << c.h;
        EXPECT_EQ (editor->getHeight(), c.expectedH) << c.w << " x " << c.h;
    }
}

TEST_F (EditorWindow, SizeSurvivesClosingAndReopening)
{
    editor->setSize (1200, 840);
    closeEditor();
    openEditor();

    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 840);
    // 1200 x 840 is 1.5 times the design in both directions, so the panel fills the whole window
    // with no bands.
    EXPECT_EQ (editor->contentArea, juce::Rectangle<int> (0, 0, 1200, 840));
}

TEST_F (EditorWindow, EverySkinOutlivesTheComponentsWearingIt)
{
    // A skin that dies before a component wearing it trips JUCE's assertion in a debug build
    // (a host's debug build too). Seen from here: at a component's end its skin must still be
    // the one it wore, not the default it falls back to once the skin is gone.
    struct EndWatcher : public juce::ComponentListener
    {
        // The skin each child wore when watching began, compared against its skin at deletion.
        std::map<juce::Component*, juce::LookAndFeel*> woreAtOpening;
        int skinned = 0, endedWithoutTheirSkin = 0;

        void componentBeingDeleted (juce::Component& component) override
        {
            if (&component.getLookAndFeel() != woreAtOpening[&component])
                ++endedWithoutTheirSkin;
        }
    } watcher;

    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    // Only the editor's direct children are watched.
    for (auto* child : editor->getChildren())
    {
        watcher.woreAtOpening[child] = &child->getLookAndFeel();
        watcher.skinned += &child->getLookAndFeel() != &defaultLook ? 1 : 0;
        child->addComponentListener (&watcher);
    }

    // At least 20 children must wear a skin other than the default, otherwise the check at closing
    // would have little to compare.
    ASSERT_GE (watcher.skinned, 20) << "the knobs, LEARN toggles and switches wear skins";
    closeEditor();
    EXPECT_EQ (watcher.endedWithoutTheirSkin, 0);
}

TEST_F (EditorWindow, LetterboxBandsShowTheBackgroundColour)
{
    // At 1000 x 560 the panel sits unscaled from x 100 to 899, leaving bands at 0 to 99 and 900 to
    // 999. These are sampled on the row y 280.
    editor->setSize (1000, 560);
    const auto picture = snapshot();
    const auto band = editor->findColour (juce::ResizableWindow::backgroundColourId);
    const auto art = backgroundWith ({});

    for (auto x : { 0, 50, 99, 900, 999 })
        EXPECT_EQ (picture.getPixelAt (x, 280).getARGB(), band.getARGB()) << "x " << x;

    // The panel itself sits between the bands, unscaled.
    EXPECT_EQ (differingPixels (picture, art, { 0, 0, 30, 30 }, { 100, 0 }), 0);
    EXPECT_EQ (differingPixels (picture, art, { 760, 520, 20, 20 }, { 100, 0 }), 0);
}

//==============================================================================
using EditorPicture = EditorFixture;

TEST_F (EditorPicture, OptionLampsFollowTheOptionFlags)
{
    const auto led = resource (BinaryData::ledOn_png, BinaryData::ledOn_pngSize);
    // The top-left corner of each 12 x 12 lamp on the design panel, in the same order as buttons
    // and flags.
    const juce::Point<int> lamps[] { { 146, 451 }, { 211, 451 }, { 276, 451 } };
    juce::ToggleButton* buttons[] { &editor->accentButton, &editor->slideButton, &editor->restButton };
    std::atomic<bool>* flags[] { &processor->accentEnabled, &processor->slideEnabled, &processor->restEnabled };

    // A fresh instance: ACCENT and SLIDE on, REST off.
    const bool fresh[] { true, true, false };

    // For each lamp, the picture must match the art with or without the lamp image, and the toggle
    // and the processor flag must agree with it.
    auto checkLamps = [&] (const bool (&expected)[3], const char* when)
    {
        const auto picture = snapshot();

        for (int i = 0; i < 3; ++i)
        {
            const auto lit = backgroundWith ({ { led, lamps[i] } });
            const auto dark = backgroundWith ({});
            const juce::Rectangle<int> area (lamps[i].x, lamps[i].y, 12, 12);

            EXPECT_EQ (differingPixels (picture, expected[i] ? lit : dark, area), 0) << when << ", lamp " << i;
            EXPECT_EQ (buttons[i]->getToggleState(), expected[i]) << when << ", toggle " << i;
            EXPECT_EQ (flags[i]->load(), expected[i]) << when << ", flag " << i;
        }
    };

    checkLamps (fresh, "fresh instance");

    // Every switch flips by a click, and flips back.
    for (int i = 0; i < 3; ++i)
    {
        // A copy of the fresh state with only switch i flipped. For i = 2 this is { true, true,
        // true }.
        bool expected[3] { fresh[0], fresh[1], fresh[2] };
        expected[i] = ! expected[i];

        click (*buttons[i]);
        checkLamps (expected, "after one click");

        click (*buttons[i]);
        checkLamps (fresh, "after two clicks");
    }
}

TEST_F (EditorPicture, RunLampAndStopSymbolFollowTheSequencer)
{
    const auto led = resource (BinaryData::ledOn_png, BinaryData::ledOn_pngSize);
    const auto stop = resource (BinaryData::stopIcon_png, BinaryData::stopIcon_pngSize);
    const juce::Rectangle<int> lampArea (520, 453, 12, 12), stopArea (511, 480, 32, 32);

    const auto stopped = backgroundWith ({});
    // The running art draws the LED at (520, 453) and the stop symbol at (511, 480) on top of the
    // background.
    const auto running = backgroundWith ({ { led, { 520, 453 } }, { stop, { 511, 480 } } });

    auto picture = snapshot();
    EXPECT_EQ (differingPixels (picture, stopped, lampArea), 0);
    EXPECT_EQ (differingPixels (picture, stopped, stopArea), 0);

    // The sequencer is started on the processor, not by a click, so the picture must follow the
    // processor's state.
    processor->startSequencer();
    picture = snapshot();
    EXPECT_EQ (differingPixels (picture, running, lampArea), 0);
    EXPECT_EQ (differingPixels (picture, running, stopArea), 0);
    // Guards the checks above: if both pictures were the same, every comparison would pass
    // trivially.
    EXPECT_GT (differingPixels (running, stopped, lampArea.getUnion (stopArea)), 0) << "the art must show the change";

    processor->stopSequencer();
    picture = snapshot();
    EXPECT_EQ (differingPixels (picture, stopped, lampArea), 0);
    EXPECT_EQ (differingPixels (picture, stopped, stopArea), 0);
}

TEST_F (EditorPicture, DisplayShowsTheVisualiserImage)
{
    // The whole image is filled with one colour. The display's two opposite corners and a middle
    // point must show it, and a pixel just outside must not.
    processor->displayImage.clear (processor->displayImage.getBounds(), juce::Colour (0xff123456));
    const auto picture = snapshot();

    for (auto [x, y] : { std::pair { 32, 256 }, { 400, 330 }, { 767, 399 } })
        EXPECT_EQ (picture.getPixelAt (x, y).getARGB(), 0xff123456u) << x << ", " << y;

    // Outside the display the art is untouched.
    EXPECT_NE (picture.getPixelAt (31, 255).getARGB(), 0xff123456u);
}

TEST_F (EditorPicture, GenerateLampsLightOnlyWhilePressed)
{
    const auto leds = resource (BinaryData::generateLeds_png, BinaryData::generateLeds_pngSize);
    const juce::Rectangle<int> area (342, 468, 96, 16);

    EXPECT_EQ (differingPixels (snapshot(), backgroundWith ({}), area), 0);

    // Only the pressed state lights the GENERATE LEDs; hover is not tested here.
    editor->generateButton.setState (juce::Button::buttonDown);
    EXPECT_EQ (differingPixels (snapshot(), backgroundWith ({ { leds, { 342, 468 } } }), area), 0);

    editor->generateButton.setState (juce::Button::buttonNormal);
    EXPECT_EQ (differingPixels (snapshot(), backgroundWith ({}), area), 0);
}

TEST_F (EditorPicture, KeyKnobShowsCBeforeTheFirstPhrase)
{
    // key at -1 means no phrase has been made yet.
    ASSERT_EQ (processor->key.load(), -1);
    pumpMessages (20);   // the knob's value notification is asynchronous

    EXPECT_EQ (editor->keySlider.getValue(), 48.0);

    // The knob's picture carries the name of C, not of any other key.
    auto knobPicture = [this] (double value)
    {
        juce::Slider reference;
        reference.setLookAndFeel (&editor->keyKnobLook);
        reference.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        reference.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        reference.setRange (48.0, 59.0, 1.0);
        reference.setValue (value);
        reference.setSize (69, 69);
        auto picture = reference.createComponentSnapshot (reference.getLocalBounds());
        reference.setLookAndFeel (nullptr);
        return picture;
    };

    const auto shown = editor->keySlider.createComponentSnapshot (editor->keySlider.getLocalBounds());
    EXPECT_EQ (differingPixels (shown, knobPicture (48.0), { 0, 0, 69, 69 }), 0);
    // The neighbouring key 49 must differ, so the comparison can really tell C apart.
    EXPECT_GT (differingPixels (shown, knobPicture (49.0), { 0, 0, 69, 69 }), 0);
}

TEST_F (EditorPicture, ReopenedWindowShowsThePhraseKeyAndOptions)
{
    // This state is set on the processor before the window is closed and reopened, so the new
    // window has to read it back.
    processor->generatePhrase (55);
    processor->restEnabled = true;
    processor->startSequencer();

    closeEditor();
    openEditor();
    pumpMessages (20);

    EXPECT_EQ (editor->keySlider.getValue(), 55.0);
    EXPECT_TRUE (editor->restButton.getToggleState());
    EXPECT_FALSE (editor->noticeButton.isVisible());
    // A reopened window starts with no LEARN toggle armed.
    for (auto* learn : editor->learnButtons)
        EXPECT_FALSE (learn->getToggleState());
}

//==============================================================================
using EditorKnobs = EditorFixture;

TEST_F (EditorKnobs, RetunedKnobsHaveFinerStepsCurvesAndDoubleClickValues)
{
    // The other knobs return to their parameter's default and keep its steps.
    const struct { const char* id; double doubleClick; bool retuned; } cases[] {
        { "cutoff", 0.4, true },
        { "decay",  0.4, true },
        { "accent", 0.3, true },
        { "tune",   0.5, false },
        { "output", 0.6, false },
        { "osc",    0.0, false },
    };

    for (const auto& c : cases)
    {
        auto& knob = knobFor (c.id);
        EXPECT_NEAR (knob.getDoubleClickReturnValue(), c.doubleClick, 1e-6) << c.id;
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled()) << c.id;

        if (c.retuned)
        {
            // Retuned knobs move in steps of 0.001; the other knobs keep their parameter's own
            // steps, which are not checked here.
            EXPECT_NEAR (knob.getInterval(), 0.001, 1e-9) << c.id;
        }
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << c.id;
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox) << c.id;
    }

    // The cutoff's curve puts 0.4 at the middle of the knob's travel.
    EXPECT_NEAR (knobFor ("cutoff").valueToProportionOfLength (0.4), 0.5, 1e-6);
    EXPECT_NEAR (knobFor ("resonance").valueToProportionOfLength (0.4), 0.4, 1e-6);
}

TEST_F (EditorKnobs, KnobsShowAndMoveTheirParameters)
{
    // Every knob must start within 0.0051 of its parameter's value.
    for (const auto* id : { "osc", "tune", "cutoff", "resonance", "decay", "accent", "output" })
        EXPECT_NEAR (knobFor (id).getValue(), processor->parameters.getRawParameterValue (id)->load(), 0.0051) << id;

    // The synchronous notification means the parameter is already written when it is read on the
    // next line.
    knobFor ("cutoff").setValue (0.75, juce::sendNotificationSync);
    EXPECT_NEAR (parameter ("cutoff"), 0.75f, 1e-6f);

    setParameter ("release", 0.25f);
    // A host-side change reaches the knob through the message loop, so messages are pumped before
    // reading it.
    pumpMessages (30);
    EXPECT_NEAR (knobFor ("release").getValue(), 0.25, 1e-6);
}
