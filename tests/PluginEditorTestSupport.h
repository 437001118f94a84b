#pragma once

// Shared pieces of the editor tests: a prepared processor with its window, a real click, the
// message loop, and a recorder of the areas the editor asks to repaint.

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
    // JUCE's own message-loop step on Linux (what its plug-in wrappers call); the tests run
    // without a modal loop, so they drive the queue with it.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace editortest
{
    /** Delivers posted messages and timer callbacks for a while, as the host's message loop would. */
    inline void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    /** A click as the button receives it from the mouse: posted, then delivered by the message loop. */
    inline void click (juce::Button& button)
    {
        button.triggerClick();
        pumpMessages (30);
    }

    /** A fresh instance, prepared for audio, and its window. */
    struct EditorFixture : public ::testing::Test
    {
        static constexpr double sampleRate = 44100.0;
        static constexpr int blockSize = 512;

        std::unique_ptr<KorvaneAudioProcessor> processor;
        std::unique_ptr<KorvaneAudioProcessorEditor> editor;

        void SetUp() override
        {
            processor = std::make_unique<KorvaneAudioProcessor> (&KorvaneAudioProcessorEditor::create);
            processor->setPlayConfigDetails (0, 2, sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
            openEditor();
        }

        void TearDown() override
        {
            closeEditor();
            processor.reset();
        }

        void openEditor()
        {
            editor.reset (dynamic_cast<KorvaneAudioProcessorEditor*> (processor->createEditorIfNeeded()));
            ASSERT_NE (editor, nullptr);
            editor->setVisible (true);   // as a host shows it (invisible components ignore repaints)
        }

        void closeEditor()
        {
            editor.reset();   // the editor tells the processor it is going
        }

        /** Renders one block with the given MIDI and returns the largest absolute sample. */
        float renderBlock (juce::MidiBuffer midi = {})
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            buffer.clear();
            processor->processBlock (buffer, midi);
            return buffer.getMagnitude (0, 0, blockSize);
        }

        float renderWithController (int controller, int value)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
            return renderBlock (midi);
        }

        float parameter (const char* id) const
        {
            return processor->parameters.getParameter (id)->getValue();
        }

        void setParameter (const char* id, float value)
        {
            processor->parameters.getParameter (id)->setValueNotifyingHost (value);
        }

        juce::ToggleButton& learnButtonFor (const juce::String& id)
        {
            for (size_t i = 0; i < editor->paramIDs.size(); ++i)
                if (editor->paramIDs[i] == id)
                    return *editor->learnButtons[(int) i];

            ADD_FAILURE() << "no LEARN toggle for " << id;
            return *editor->learnButtons[0];
        }

        juce::Slider& knobFor (const juce::String& id)
        {
            for (size_t i = 0; i < editor->paramIDs.size(); ++i)
                if (editor->paramIDs[i] == id)
                    return *editor->sliders[(int) i];

            ADD_FAILURE() << "no knob for " << id;
            return *editor->sliders[0];
        }

        /** The whole window as it would appear on screen. */
        juce::Image snapshot()
        {
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        }
    };

    /** An embedded picture by resource name. */
    inline juce::Image resource (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    /** The background art with sprites drawn over it at design positions: what the panel should show. */
    inline juce::Image backgroundWith (std::initializer_list<std::pair<juce::Image, juce::Point<int>>> sprites)
    {
        // Where the art is transparent, the window's background colour shows through.
        juce::Image picture (juce::Image::ARGB, 800, 560, true);
        juce::Graphics g (picture);
        g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.drawImageAt (resource (BinaryData::editorBackground_png, BinaryData::editorBackground_pngSize), 0, 0);

        for (const auto& [sprite, position] : sprites)
            g.drawImageAt (sprite, position.x, position.y);

        return picture;
    }

    /** Number of pixels in area (design coordinates) where the two pictures differ. */
    inline int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area,
                                juce::Point<int> offsetInA = {})
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x + offsetInA.x, y + offsetInA.y).getARGB() != b.getPixelAt (x, y).getARGB())
                    ++count;

        return count;
    }

    /** Records the areas a component asks to have repainted, instead of passing them on. */
    struct RepaintRecorder : public juce::CachedComponentImage
    {
        std::vector<juce::Rectangle<int>> areas;
        bool everything = false;

        /** Installs a recorder, owned by the component from then on (setCachedComponentImage (nullptr)
            removes and deletes it). The repaint that installing causes is not counted. */
        static RepaintRecorder& attachTo (juce::Component& component)
        {
            auto* recorder = new RepaintRecorder();
            component.setCachedComponentImage (recorder);
            recorder->areas.clear();
            recorder->everything = false;
            return *recorder;
        }

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { everything = true; return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return false; }
        void releaseResources() override {}
    };

    /** Counts what a button tells its listeners, to see whether a change fired the handlers. */
    struct ButtonEvents : public juce::Button::Listener
    {
        int clicks = 0, stateChanges = 0;
        void buttonClicked (juce::Button*) override { ++clicks; }
        void buttonStateChanged (juce::Button*) override { ++stateChanges; }
    };
}
