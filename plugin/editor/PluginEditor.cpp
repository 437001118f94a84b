#include "PluginEditor.h"

#include "ParameterTable.h"
#include "StandaloneStatus.h"
#include "SystemLanguage.h"

juce::AudioProcessorEditor* KorvaneAudioProcessorEditor::create (KorvaneAudioProcessor& processor)
{
    return new KorvaneAudioProcessorEditor (processor);
}

namespace
{
    using DesignRect = KorvaneAudioProcessorEditor::DesignRect;

    DesignRect designRect (const ParameterTable::PanelRect& r) noexcept
    {
        return DesignRect::of (r.x, r.y, r.w, r.h);
    }

    /** The table row of a knob's parameter. */
    const ParameterTable::Row* findRow (const juce::String& paramID)
    {
        const int index = ParameterTable::indexOf (paramID.toRawUTF8());
        return index >= 0 ? &ParameterTable::rows[index] : nullptr;
    }

    const auto diabloRect   = designRect (ParameterTable::rows[ParameterTable::diablo].place);
    const auto noticeRect   = DesignRect::of (770, 6, 24, 24);
    const auto keyRect      = DesignRect::of (43, 448, 69, 69);
    const auto runStopRect  = DesignRect::of (494, 473, 66, 44);
    const auto generateRect = DesignRect::of (344, 453, 92, 44);
    const auto panicRect    = DesignRect::of (722, 424, 42, 101);
    const auto accentRect   = DesignRect::of (128, 487, 48, 31);
    const auto slideRect    = DesignRect::of (193, 487, 48, 31);
    const auto restRect     = DesignRect::of (258, 487, 48, 31);
    const auto dragRect     = DesignRect::of (603, 424, 106, 101);
    const auto logoRect     = DesignRect::of (500, 8, 294, 78);
    const auto cornerStripRect = DesignRect::of (740, 0, 60, 35);   // the notice and the sparkle

    constexpr int displayX = 32, displayY = 256;

    // Lamps painted over the art, in design pixels.
    const juce::Point<int> accentLamp { 146, 451 }, slideLamp { 211, 451 }, restLamp { 276, 451 };
    const juce::Point<int> runLamp { 520, 453 }, stopSymbol { 511, 480 }, generateLamps { 342, 468 };
    const juce::Point<int> sparklePosition { 740, 0 };
    constexpr int sparkleSize = 32;

    juce::Image resourceImage (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }
}

//==============================================================================
juce::String KorvaneAudioProcessorEditor::interfaceTypefaceFor (const juce::String& languageCode,
                                                               const juce::StringArray& installedFaces)
{
    // Faces that cover Chinese or Japanese text, in order of preference for each language.
    static const char* const chineseFaces[] { "PingFang SC", "Noto Sans CJK SC", "Source Han Sans SC",
                                              "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback",
                                              "Noto Sans CJK JP", "Arial Unicode MS" };
    static const char* const japaneseFaces[] { "Arial Unicode MS", "Noto Sans CJK JP", "Source Han Sans JP",
                                               "IPAGothic", "IPAexGothic", "TakaoGothic", "VL Gothic",
                                               "Droid Sans Fallback", "Noto Sans CJK SC" };

    const auto pick = [&installedFaces] (const auto& candidates) -> juce::String
    {
        for (const auto* face : candidates)
            if (installedFaces.contains (face))
                return face;

        return {};
    };

    if (languageCode == "zh") return pick (chineseFaces);
    if (languageCode == "ja") return pick (japaneseFaces);
    return {};
}

//==============================================================================
KorvaneAudioProcessorEditor::KorvaneAudioProcessorEditor (KorvaneAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p),
      dragSource (p)
{
    // The visualiser's buffers and art are made when the first window opens, not with the instance.
    audioProcessor.prepareVisualiser();
    audioDeviceMissing = standaloneHasNoAudioDevice;

    // Dialog texts in Chinese or Japanese need a face that has the glyphs; the choice is process-wide.
    const auto language = systemLanguageCode();

    if (language == "zh" || language == "ja")
        if (const auto face = interfaceTypefaceFor (language, juce::Font::findAllTypefaceNames()); face.isNotEmpty())
            juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (face);

    for (const auto& row : ParameterTable::rows)
        if (ParameterTable::isKnob (row))
            paramIDs.push_back (row.id);

    createKnobs();
    createButtons();

    // The host may resize; the size last left is restored, and the layout pass that
    // setResizeLimits triggers first must not overwrite it.
    setResizable (true, true);
    setResizeLimits (designWidth, designHeight, 4 * designWidth, 4 * designHeight);

    if (audioProcessor.editorWidth > 0.0f && audioProcessor.editorHeight > 0.0f)
        setSize ((int) audioProcessor.editorWidth, (int) audioProcessor.editorHeight);
    else
        setSize (designWidth, designHeight);

    canvas = juce::Image (juce::Image::RGB, designWidth, designHeight, true);
    audioProcessor.onLearnTimeOut = [this] { stopLearn(); };
    startTimer (refreshIntervalMs);
}

void KorvaneAudioProcessorEditor::createKnobs()
{
    auto& parameters = audioProcessor.parameters;

    for (const auto& id : paramIDs)
    {
        auto* knob = sliders.add (new juce::Slider());
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

        if (const auto* row = findRow (id))
            knob->setLookAndFeel (row->control == ParameterTable::Control::largeKnob
                                      ? static_cast<juce::LookAndFeel*> (&largeKnobLook)
                                      : static_cast<juce::LookAndFeel*> (&smallKnobLook));

        addAndMakeVisible (knob);

        auto* learn = learnButtons.add (new juce::ToggleButton());
        learn->addListener (this);
        learn->setToggleState (false, juce::dontSendNotification);
        learn->setLookAndFeel (&learnLook);
        learn->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (learn);

        if (parameters.getParameter (id) != nullptr)
            sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (parameters, id, *knob));
        else
            sliderAttachments.add (nullptr);

        retuneKnob (*knob, id);
    }
}

void KorvaneAudioProcessorEditor::retuneKnob (juce::Slider& knob, const juce::String& paramID)
{
    // Some knobs get finer steps, a skewed curve and their own double-click value.
    const auto* row = findRow (paramID);
    if (row == nullptr || ! row->response.retuned)
        return;

    auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (audioProcessor.parameters.getParameter (paramID));
    if (parameter == nullptr)
        return;

    const auto midPoint = row->response.midPointFromRange ? (double) parameter->range.convertFrom0to1 (0.4f) : 0.4;

    knob.setRange (0.0, 1.0, 0.001);
    knob.setSkewFactorFromMidPoint (midPoint);
    knob.setDoubleClickReturnValue (true, row->response.doubleClickValue);
    knob.setValue (parameter->get(), juce::dontSendNotification);
}

void KorvaneAudioProcessorEditor::createButtons()
{
    const auto pointingHand = juce::MouseCursor::PointingHandCursor;

    diabloButton = std::make_unique<juce::ToggleButton>();
    diabloButton->setMouseCursor (pointingHand);
    diabloButton->setLookAndFeel (&diabloLook);
    addAndMakeVisible (*diabloButton);

    // The attachment shows the parameter and makes each click one complete gesture, so the
    // host records a single change.
    if (const auto* id = ParameterTable::rows[ParameterTable::diablo].id; audioProcessor.parameters.getParameter (id) != nullptr)
        diabloAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            audioProcessor.parameters, id, *diabloButton);

    displayButton = std::make_unique<juce::ImageButton> ("DemoGraph");
    displayButton->setMouseCursor (pointingHand);
    displayButton->addListener (this);
    addAndMakeVisible (*displayButton);

    addAndMakeVisible (noticeButton);
    noticeButton.setLookAndFeel (&noticeLook);
    noticeButton.setMouseCursor (pointingHand);
    noticeButton.setToggleState (true, juce::dontSendNotification);
    noticeButton.addListener (this);
    noticeButton.setVisible (false);
    const auto noticeImage = resourceImage (BinaryData::diabloLit_png, BinaryData::diabloLit_pngSize);
    noticeButton.setImages (false, false, false,
                            noticeImage, 1.0f, {}, noticeImage, 1.0f, {}, noticeImage, 1.0f, {});

    keySlider.setLookAndFeel (&keyKnobLook);
    keySlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    keySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    keySlider.setRange (48.0, 59.0, 1.0);
    // Before the first phrase key is -1, which the range shows as 48 (C).
    keySlider.setValue (audioProcessor.key.load(), juce::sendNotificationAsync);
    keySlider.onValueChange = [this]
    {
        audioProcessor.setKey ((int) keySlider.getValue());
        repaint();
    };
    keySlider.setMouseCursor (pointingHand);
    addAndMakeVisible (keySlider);

    runStopButton.setClickingTogglesState (true);
    runStopButton.setToggleState (false, juce::dontSendNotification);
    runStopButton.onStateChange = [this] { runStopChanged(); };
    runStopButton.setMouseCursor (pointingHand);
    addAndMakeVisible (runStopButton);

    generateButton.onClick = [this] { generateClicked(); };
    generateButton.onMenuRequest = [this] { showPhraseMenu(); };
    generateButton.onStateChange = [this] { repaint(); };
    generateButton.setMouseCursor (pointingHand);
    addAndMakeVisible (generateButton);

    panicButton.setButtonText ("!");
    panicButton.onClick = [this] { panicClicked(); };
    panicButton.setMouseCursor (pointingHand);
    addAndMakeVisible (panicButton);

    const std::pair<juce::ToggleButton*, std::atomic<bool>*> options[] {
        { &accentButton, &audioProcessor.accentEnabled },
        { &slideButton,  &audioProcessor.slideEnabled },
        { &restButton,   &audioProcessor.restEnabled },
    };

    for (auto [button, flag] : options)
    {
        button->setToggleState (flag->load(), juce::dontSendNotification);
        // Takes effect at the next generated phrase; the lamps in paint() show the state.
        button->onClick = [this, button = button, flag = flag]
        {
            flag->store (button->getToggleState());
            repaint();
        };
        button->setLookAndFeel (&optionLook);
        button->setMouseCursor (pointingHand);
        addAndMakeVisible (*button);
    }

    addAndMakeVisible (dragSource);

    logoButton.setName ("logo");
    addAndMakeVisible (logoButton);
    logoButton.setMouseCursor (pointingHand);
    logoButton.addListener (this);
}

KorvaneAudioProcessorEditor::~KorvaneAudioProcessorEditor()
{
    // A learn left armed would keep the LEARNING banner on in the next window and let the
    // processor's time-out remove an assignment nobody is watching; closing counts as a cancel.
    if (isLearning)
        stopLearn();

    audioProcessor.onLearnTimeOut = nullptr;
    stopTimer();
}

//==============================================================================
juce::Rectangle<int> KorvaneAudioProcessorEditor::scaledBounds (DesignRect r) const noexcept
{
    // Single precision throughout, so every window size lands on the same pixels each time.
    const auto x0 = (float) contentArea.getX(), y0 = (float) contentArea.getY();
    const auto cw = (float) contentArea.getWidth(), ch = (float) contentArea.getHeight();

    return { (int) (x0 + r.fx * cw), (int) (y0 + r.fy * ch), (int) (r.fw * cw), (int) (r.fh * ch) };
}

void KorvaneAudioProcessorEditor::resized()
{
    const auto width = getWidth(), height = getHeight();

    if (! skipSizeSave)
    {
        audioProcessor.editorWidth = (float) width;
        audioProcessor.editorHeight = (float) height;
    }

    skipSizeSave = false;

    const auto s = juce::jmin ((float) width / (float) designWidth, (float) height / (float) designHeight);
    const auto cw = (int) ((double) s * designWidth);
    const auto ch = (int) ((double) s * designHeight);
    contentArea = { (width - cw) / 2, (height - ch) / 2, cw, ch };

    for (int i = 0; i < sliders.size(); ++i)
    {
        if (const auto* row = findRow (paramIDs[(size_t) i]))
        {
            sliders[i]->setBounds (scaledBounds (designRect (row->place)));
            learnButtons[i]->setBounds (scaledBounds (designRect (row->learn)));
        }
    }

    diabloButton->setBounds (scaledBounds (diabloRect));
    noticeButton.setBounds (scaledBounds (noticeRect));
    keySlider.setBounds (scaledBounds (keyRect));
    runStopButton.setBounds (scaledBounds (runStopRect));
    generateButton.setBounds (scaledBounds (generateRect));
    panicButton.setBounds (scaledBounds (panicRect));
    accentButton.setBounds (scaledBounds (accentRect));
    slideButton.setBounds (scaledBounds (slideRect));
    restButton.setBounds (scaledBounds (restRect));
    dragSource.setBounds (scaledBounds (dragRect));
    logoButton.setBounds (scaledBounds (logoRect));

    // The display's hit area follows the visualiser image's size (nothing when there is none).
    const auto& display = audioProcessor.displayImage;
    const auto displayOrigin = scaledBounds (DesignRect::of (displayX, displayY, 0, 0));
    const auto displayW = display.isValid() ? (int) ((float) display.getWidth() / (float) designWidth * (float) cw) : 0;
    const auto displayH = display.isValid() ? (int) ((float) display.getHeight() / (float) designHeight * (float) ch) : 0;
    displayButton->setBounds (displayOrigin.getX(), displayOrigin.getY(), displayW, displayH);

    repaint();
}

void KorvaneAudioProcessorEditor::copyDisplay (juce::Rectangle<int> area)
{
    // The art under the display is opaque black, and blending a premultiplied pixel over black
    // gives its own colour channels: copying them is the same picture, without the blending.
    if (area.isEmpty())
        return;

    const juce::Image::BitmapData from (audioProcessor.displayImage, area.getX() - displayX, area.getY() - displayY,
                                        area.getWidth(), area.getHeight(), juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (canvas, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* in = from.getLinePointer (y);
        auto* out = to.getLinePointer (y);
        for (int x = 0; x < area.getWidth(); ++x)
            reinterpret_cast<juce::PixelRGB*> (out + x * to.pixelStride)
                ->set (*reinterpret_cast<const juce::PixelARGB*> (in + x * from.pixelStride));
    }
}

juce::Rectangle<int> KorvaneAudioProcessorEditor::designAreaFor (juce::Rectangle<int> area) const
{
    const auto scale = (float) contentArea.getWidth() / (float) designWidth;
    if (! (scale > 0.0f))
        return canvas.getBounds();

    // Two pixels more on every side for the scaling's neighbours.
    return juce::Rectangle<float> ((float) (area.getX() - contentArea.getX()) / scale,
                                   (float) (area.getY() - contentArea.getY()) / scale,
                                   (float) area.getWidth() / scale, (float) area.getHeight() / scale)
               .getSmallestIntegerContainer().expanded (2).getIntersection (canvas.getBounds());
}

//==============================================================================
void KorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto windowColour = findColour (juce::ResizableWindow::backgroundColourId);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    {
        // Only the part of the panel being repainted is composed (the display, as a rule, and
        // not the whole panel around it). It starts from the window's colour each time, so
        // nothing of an earlier frame survives where the art is transparent, and the finished
        // canvas is opaque: copying it to the window needs no blending.
        const auto dirty = designAreaFor (g.getClipBounds());
        canvas.clear (dirty, windowColour);
        juce::Graphics cg (canvas);
        cg.reduceClipRegion (dirty);

        // The visualiser's frame is copied over the art rather than blended (see copyDisplay).
        const auto& display = audioProcessor.displayImage;
        const bool copiesDisplay = ! showingNoDeviceHint && display.isValid() && display.getFormat() == juce::Image::ARGB;
        const juce::Rectangle<int> displayArea (displayX, displayY, display.getWidth(), display.getHeight());

        if (copiesDisplay)
        {
            cg.saveState();
            cg.excludeClipRegion (displayArea);
        }

        cg.drawImageAt (resourceImage (BinaryData::editorBackground_png, BinaryData::editorBackground_pngSize), 0, 0);

        if (copiesDisplay)
        {
            cg.restoreState();
            copyDisplay (dirty.getIntersection (displayArea));
        }
        else if (showingNoDeviceHint)
        {
            drawNoDeviceHint (cg);
        }
        else if (display.isValid())
        {
            cg.drawImageAt (display, displayX, displayY);
        }

        if (phraseMessageTicks > 0 && ! showingNoDeviceHint)
            drawPhraseMessage (cg);

        const auto led = resourceImage (BinaryData::ledOn_png, BinaryData::ledOn_pngSize);

        if (accentButton.getToggleState()) cg.drawImageAt (led, accentLamp.x, accentLamp.y);
        if (slideButton.getToggleState())  cg.drawImageAt (led, slideLamp.x, slideLamp.y);
        if (restButton.getToggleState())   cg.drawImageAt (led, restLamp.x, restLamp.y);

        if (generateButton.getState() == juce::Button::buttonDown)
            cg.drawImageAt (resourceImage (BinaryData::generateLeds_png, BinaryData::generateLeds_pngSize),
                            generateLamps.x, generateLamps.y);

        if (audioProcessor.sequencerRunning.load())
        {
            cg.drawImageAt (led, runLamp.x, runLamp.y);
            cg.drawImageAt (resourceImage (BinaryData::stopIcon_png, BinaryData::stopIcon_pngSize),
                            stopSymbol.x, stopSymbol.y);
        }

        if (sparkleFrame >= 0)
        {
            // Grows through frames 0..5 and shrinks back through 4..1.
            const auto f = sparkleFrame % 10;
            const auto frame = f < 6 ? f : 10 - f;
            cg.drawImage (resourceImage (BinaryData::sparkleSheet_png, BinaryData::sparkleSheet_pngSize),
                          sparklePosition.x, sparklePosition.y, sparkleSize, sparkleSize,
                          0, sparkleSize * frame, sparkleSize, sparkleSize);
        }
    }

    // The bands around the panel.
    const auto cw = contentArea.getWidth();
    const juce::Rectangle<int> panel (contentArea.getX(), contentArea.getY(), cw,
                                      (int) ((float) cw / ((float) designWidth / (float) designHeight)));
    juce::RectangleList<int> bands (getLocalBounds());
    bands.subtract (panel);
    g.setColour (windowColour);
    g.fillRectList (bands);

    g.drawImage (canvas, panel.getX(), panel.getY(), panel.getWidth(), panel.getHeight(),
                 0, 0, designWidth, designHeight);
}

//==============================================================================
void KorvaneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < learnButtons.size(); ++i)
    {
        if (button == learnButtons[i])
        {
            learnClicked (i);
            return;
        }
    }

    if (button == displayButton.get())
        displayClicked();
    else if (button == &logoButton || button == &noticeButton)
        showAboutDialog();
}

void KorvaneAudioProcessorEditor::displayClicked()
{
    // Only while the host plays: the logo and a random scene take turns.
    audioProcessor.demoGraph.handleDisplayClick (audioProcessor.hostPlaying.load());
}

void KorvaneAudioProcessorEditor::runStopChanged()
{
    // Also called on hover, press and release: it only acts where the toggle and the sequencer disagree.
    if (runStopButton.getToggleState())
    {
        if (audioProcessor.phrase.empty())
            audioProcessor.generatePhrase ((int) keySlider.getValue());

        if (! audioProcessor.sequencerRunning.load())
            audioProcessor.startSequencer();
    }
    else if (audioProcessor.sequencerRunning.load())
    {
        audioProcessor.stopSequencer();
    }

    repaint();
}

void KorvaneAudioProcessorEditor::generateClicked()
{
    audioProcessor.generatePhrase ((int) keySlider.getValue());
    repaint();
}

void KorvaneAudioProcessorEditor::showPhraseMenu()
{
    PhraseMenu::build (audioProcessor).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&generateButton),
                                                      [safeThis = juce::Component::SafePointer<KorvaneAudioProcessorEditor> (this)] (int itemId)
    {
        if (safeThis != nullptr && itemId != 0)
            safeThis->phraseMenuChosen (itemId);
    });
}

void KorvaneAudioProcessorEditor::phraseMenuChosen (int itemId)
{
    const auto message = PhraseMenu::apply (audioProcessor, itemId);
    if (message.isNotEmpty())
    {
        phraseMessage = message;
        phraseMessageTicks = phraseMessageTicksShown;
        repaintDisplayArea();
    }
}

void KorvaneAudioProcessorEditor::panicClicked()
{
    // The voice and the held keys belong to the audio thread: the next block resets them.
    audioProcessor.requestPanic();
    repaint();
}

//==============================================================================
void KorvaneAudioProcessorEditor::learnClicked (int index)
{
    // While armed any LEARN click cancels, so only one learn is ever pending.
    if (isLearning)
    {
        stopLearn();
        return;
    }

    // The processor's time-out is the learn's only clock; when it runs out it calls back here.
    audioProcessor.startLearn (paramIDs[(size_t) index]);
    isLearning = true;
    learnButtons[index]->setToggleState (true, juce::dontSendNotification);

    audioProcessor.demoGraph.startBanner();
}

void KorvaneAudioProcessorEditor::stopLearn()
{
    audioProcessor.cancelLearn();
    isLearning = false;
    audioProcessor.demoGraph.stopBanner();

    for (auto* learn : learnButtons)
        if (learn->getToggleState())
            learn->setToggleState (false, juce::dontSendNotification);
}

void KorvaneAudioProcessorEditor::showAboutDialog()
{
    dialogs.show (updateCheck->isUpdateAvailable(), systemLanguageCode());
}

//==============================================================================
float KorvaneAudioProcessorEditor::parameterValue (int tableIndex) const
{
    if (auto* parameter = audioProcessor.parameters.getParameter (ParameterTable::rows[tableIndex].id))
        return parameter->getValue();

    return 0.0f;
}

void KorvaneAudioProcessorEditor::timerCallback()
{
    // The update request goes out once the window is really on screen. Tools that only
    // construct an editor to read its size (a plug-in scanner, the LV2 manifest helper) then
    // never start a network thread that could outlive them.
    if (isShowing())
        updateCheck->start();

    const auto updateKnown = updateCheck->isUpdateAvailable();
    noticeButton.setVisible (updateKnown);

    if (updateKnown || sparkleFrame >= 0)
        repaintCornerStrip();

    const auto running = audioProcessor.sequencerRunning.load();

    if (runStopButton.getToggleState() != running)
    {
        runStopButton.setToggleState (running, juce::dontSendNotification);
        runStopButton.setButtonText (running ? "Stop" : "Play");
    }

    updateNoDeviceHint (running);

    // A phrase-menu message stays about a second and a half, then the display is itself again.
    if (phraseMessageTicks > 0 && --phraseMessageTicks == 0)
        repaintDisplayArea();

    if (feedVisualiser() && ! showingNoDeviceHint)
        repaintDisplayArea();

    advanceSparkle();
}

void KorvaneAudioProcessorEditor::updateNoDeviceHint (bool running)
{
    // RUN with nothing to play through: say so rather than pretend to play.
    const bool show = running && audioDeviceMissing != nullptr && audioDeviceMissing();

    if (show != showingNoDeviceHint)
    {
        showingNoDeviceHint = show;
        repaintDisplayArea();
    }
}

void KorvaneAudioProcessorEditor::drawPhraseMessage (juce::Graphics& g) const
{
    // A dark band across the middle of the display, in the trace's green, over whatever plays.
    constexpr int bandHeight = 40;
    const juce::Rectangle<int> band (displayX, displayY + (KorvaneAudioProcessor::displayHeight - bandHeight) / 2,
                                     KorvaneAudioProcessor::displayWidth, bandHeight);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.fillRect (band);
    g.setColour (juce::Colour (0xff4cff00));
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 26.0f, juce::Font::bold));
    g.drawText (phraseMessage, band, juce::Justification::centred, false);
}

void KorvaneAudioProcessorEditor::drawNoDeviceHint (juce::Graphics& g) const
{
    const juce::Rectangle<int> area (displayX, displayY, KorvaneAudioProcessor::displayWidth, KorvaneAudioProcessor::displayHeight);
    g.setColour (juce::Colours::black);
    g.fillRect (area);
    g.setColour (juce::Colour (0xff4cff00));   // the trace's green
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 26.0f, juce::Font::bold));
    g.drawText (noDeviceHint, area, juce::Justification::centred, false);
}

DemoGraph::Inputs KorvaneAudioProcessorEditor::visualiserInputs() const
{
    DemoGraph::Inputs inputs;
    inputs.playing = audioProcessor.hostPlaying.load();
    inputs.slideNote = audioProcessor.slideIndicator.load();
    inputs.accentNote = audioProcessor.accentIndicator.load();
    inputs.diabloOn = parameterValue (ParameterTable::diablo) != 0.0f;
    inputs.cutoffLevel = parameterValue (ParameterTable::cutoff);
    inputs.resonanceLevel = parameterValue (ParameterTable::resonance);
    inputs.decayLevel = parameterValue (ParameterTable::decay);
    inputs.accentLevel = juce::jmax (0.5f, parameterValue (ParameterTable::accent));
    inputs.bpm = audioProcessor.hostBpm.load();
    inputs.eighthToggle = audioProcessor.eighthToggle.load();
    inputs.sixteenthToggle = audioProcessor.sixteenthToggle.load();
    inputs.sixteenthPulse = audioProcessor.sixteenthPulse.load();
    return inputs;
}

bool KorvaneAudioProcessorEditor::feedVisualiser()
{
    auto& graph = audioProcessor.demoGraph;
    const auto inputs = visualiserInputs();

    sceneDirector.run (inputs, graph);

    // A still picture is not drawn again: the same inputs and trace give the same frame.
    const bool needed = ! lastFrameInputs.has_value() || ! (*lastFrameInputs == FrameInputs::of (inputs, graph))
                        || graph.isAnimating (inputs) || traceChanged();
    if (! needed)
        return false;

    graph.renderFrame (inputs);
    rememberFrame (inputs);
    return true;
}

KorvaneAudioProcessorEditor::FrameInputs KorvaneAudioProcessorEditor::FrameInputs::of (const DemoGraph::Inputs& inputs,
                                                                                       const DemoGraph& graph) noexcept
{
    return { inputs, graph.banner().on, graph.scene() };
}

bool KorvaneAudioProcessorEditor::FrameInputs::operator== (const FrameInputs& other) const noexcept
{
    return inputs == other.inputs && bannerOn == other.bannerOn && scene == other.scene;
}

bool KorvaneAudioProcessorEditor::traceChanged() const noexcept
{
    const auto* samples = audioProcessor.displaySamples.get();
    for (size_t i = 0; i < lastFrameTrace.size(); ++i)
        if (samples[i].load (std::memory_order_relaxed) != lastFrameTrace[i])
            return true;
    return false;
}

void KorvaneAudioProcessorEditor::rememberFrame (const DemoGraph::Inputs& inputs)
{
    // Taken after the frame: its scene is the one the pause or resume left.
    lastFrameInputs = FrameInputs::of (inputs, audioProcessor.demoGraph);

    // A sample the audio thread rewrites in between only makes the next tick draw once more.
    const auto* samples = audioProcessor.displaySamples.get();
    for (size_t i = 0; i < lastFrameTrace.size(); ++i)
        lastFrameTrace[i] = samples[i].load (std::memory_order_relaxed);
}

void KorvaneAudioProcessorEditor::repaintDesignArea (DesignRect r)
{
    const auto area = scaledBounds (r).getIntersection (getLocalBounds());

    if (! area.isEmpty())
        repaint (area);
}

void KorvaneAudioProcessorEditor::repaintCornerStrip()
{
    repaintDesignArea (cornerStripRect);
}

void KorvaneAudioProcessorEditor::repaintDisplayArea()
{
    const auto& image = audioProcessor.displayImage;
    const auto imageW = image.isValid() ? image.getWidth() : 0;
    const auto imageH = image.isValid() ? image.getHeight() : 0;

    repaintDesignArea (DesignRect::of (displayX, displayY, imageW, imageH));
}

void KorvaneAudioProcessorEditor::advanceSparkle()
{
    ++tickCount;

    if (tickCount > 100 && sparkleFrame >= 0)
    {
        if (tickCount % 3 == 0)
        {
            ++sparkleFrame;

            if (sparkleFrame == 10)
                sparkleFrame = -1;
        }
    }
    else if (tickCount % 600 == 0)
    {
        sparkleFrame = 0;
    }
}
