/*
 * Tests a drag-out component that, once dragged, writes the processor's phrase to a MIDI file in
 * the temp folder and passes that path to its startExternalDrag callback. DragAreaUnderTest owns a
 * processor, the component built on it, and a list where the callback records each drag's paths
 * joined by "|". Its drag() sends a press and then a move, so tests can drive the component
 * without a window. Each test sets processor.phrase, drags, and then checks the file's name,
 * contents and lifetime, the cursor, the painted hint, or how MidiExport::removeOldDragFiles
 * clears stale files.
 */
#include <gtest/gtest.h>

#include "DragSource.h"
#include "GuiTestSupport.h"
#include "MidiExport.h"
#include "PluginProcessor.h"

#include <regex>

namespace
{
// The trailing false fills Note's fifth field; the first four follow the parameter order.
Note makeNote (int pitch, double start, double length, int velocity)
{
    return { pitch, start, length, velocity, false };
}

// Start times run 0, 1/16 … 15/16, pitches cycle 36 to 47 and wrap (i = 12 gives 36 again), and
// every fourth note has velocity 120, the rest 90. This is long enough that a later one-note
// phrase must give a smaller file.
std::vector<Note> sixteenSixteenths()
{
    std::vector<Note> phrase;
    for (int i = 0; i < 16; ++i)
        phrase.push_back (makeNote (36 + i % 12, i / 16.0, 0.05, i % 4 == 0 ? 120 : 90));
    return phrase;
}

// Both the event component and the originator are c, the down position is fixed at (10, 10) with
// one click, and dragged marks the event as a drag rather than a press.
juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position, bool dragged)
{
    auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, { 10.0f, 10.0f }, now, 1, dragged);
}

// Loads the whole file so it can be compared byte for byte with MidiExport::phraseMidiBytes.
juce::MemoryBlock contentsOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

/** A drag area for a fresh processor, recording the drags it would hand to the system. */
struct DragAreaUnderTest
{
    // At 106 x 101 the hint test expects a scale of 1. Replacing startExternalDrag means the tests
    // record paths instead of starting a real system drag.
    DragAreaUnderTest()
    {
        area->setBounds (0, 0, 106, 101);
        area->startExternalDrag = [this] (const juce::StringArray& files) { drags.add (files.joinIntoString ("|")); };
    }

    // Each mouseDrag repeats the export (see the third drag in
    // EveryDragRewritesTheSameFileCompletely), so one call to drag() adds one recorded drag
    // whenever the write succeeds.
    void drag()
    {
        area->mouseDown (mouseEventOn (*area, { 10.0f, 10.0f }, false));
        area->mouseDrag (mouseEventOn (*area, { 30.0f, 12.0f }, true));
    }

    // area may already have been reset by a test that checks the file outlives the component,
    // hence the null check.
    ~DragAreaUnderTest()
    {
        // The component leaves its file for the host; the tests tidy up after themselves.
        if (area != nullptr && area->getTempFile().existsAsFile())
            area->getTempFile().deleteFile();
    }

    // The processor is declared before area, so it is built first and destroyed last; DragSource
    // is constructed from it.
    KorvaneAudioProcessor processor;
    std::unique_ptr<DragSource> area = std::make_unique<DragSource> (processor);
    juce::StringArray drags;
};
} // namespace

TEST (DragSource, CursorFollowsThePress)
{
    DragAreaUnderTest t;
    EXPECT_EQ (t.area->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    t.area->mouseDown (mouseEventOn (*t.area, { 5.0f, 5.0f }, false));
    EXPECT_EQ (t.area->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    t.area->mouseUp (mouseEventOn (*t.area, { 5.0f, 5.0f }, false));
    EXPECT_EQ (t.area->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// With nothing to write, getTempFile stays the default File, so no path is chosen and no drag is
// reported.
TEST (DragSource, EmptyPhraseWritesNothingAndStartsNoDrag)
{
    DragAreaUnderTest t;
    t.processor.phrase.clear();
    t.drag();

    EXPECT_EQ (t.area->getTempFile(), juce::File());
    EXPECT_TRUE (t.drags.isEmpty());
}

TEST (DragSource, DragWritesThePhraseAndHandsTheFileToTheSystem)
{
    DragAreaUnderTest t;
    t.processor.phrase = sixteenSixteenths();
    t.drag();

    auto file = t.area->getTempFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    // The name must be temp_phrase_, digits, an underscore, an integer that may be negative, and
    // .mid.
    EXPECT_TRUE (std::regex_match (file.getFileName().toStdString(), std::regex ("temp_phrase_[0-9]+_-?[0-9]+\\.mid")))
        << file.getFileName();

    // The digits between the prefix and the next underscore are read as milliseconds and must lie
    // within a minute of now.
    auto millis = file.getFileName().fromFirstOccurrenceOf ("temp_phrase_", false, false)
                      .upToFirstOccurrenceOf ("_", false, false).getLargeIntValue();
    EXPECT_LE (std::abs (millis - juce::Time::currentTimeMillis()), 60000) << "the name carries the export time";

    EXPECT_EQ (contentsOf (file), MidiExport::phraseMidiBytes (t.processor.phrase));
    EXPECT_EQ (t.drags, juce::StringArray { file.getFullPathName() });
}

TEST (DragSource, EveryDragRewritesTheSameFileCompletely)
{
    DragAreaUnderTest t;
    t.processor.phrase = sixteenSixteenths();
    t.drag();
    auto first = t.area->getTempFile();
    auto longSize = first.getSize();

    // A shorter phrase: the second file must not keep the first one's tail.
    t.processor.phrase = { makeNote (48, 0.0, 0.05, 90) };
    // The one-note phrase is written to the same path; the smaller size and exact contents show
    // the file is truncated, not overwritten in place.
    t.drag();

    EXPECT_EQ (t.area->getTempFile(), first);
    EXPECT_LT (first.getSize(), longSize);
    EXPECT_EQ (contentsOf (first), MidiExport::phraseMidiBytes (t.processor.phrase));
    EXPECT_EQ (t.drags.size(), 2);
    EXPECT_EQ (t.drags[1], first.getFullPathName());

    // Each drag event repeats the export; no threshold, no suppression.
    t.area->mouseDrag (mouseEventOn (*t.area, { 40.0f, 12.0f }, true));
    EXPECT_EQ (t.drags.size(), 3);
}

// The file used to be deleted when the window closed, though a host may still read a dropped
// file after that.
TEST (DragSource, FileOutlivesTheWindowAndOldOnesGoWhenThePluginIsNextLoaded)
{
    DragAreaUnderTest t;
    t.processor.phrase = sixteenSixteenths();
    t.drag();
    auto file = t.area->getTempFile();
    ASSERT_TRUE (file.existsAsFile());

    // Destroying the component must leave the file for whoever received the drop.
    t.area.reset();
    EXPECT_TRUE (file.existsAsFile());

    // A folder with a dropped file from two days ago, a fresh one, and files that are not ours.
    juce::TemporaryFile folderName;
    // TemporaryFile only provides an unused path; a directory is created there and removed at the
    // end.
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    auto make = [&] (const char* name, int hoursOld)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText ("x");
        f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hoursOld));
        return f;
    };
    // Only this file both matches the full name pattern and is 48 hours old. fresh matches but is
    // an hour old, notOurs lacks the numeric parts, and song.mid has another name, so removal
    // needs both the pattern and enough age.
    const auto old = make ("temp_phrase_1700000000000_-12345.mid", 48);
    const auto fresh = make ("temp_phrase_1700000000001_678.mid", 1);
    const auto notOurs = make ("temp_phrase_notes.mid", 48);
    const auto otherKind = make ("song.mid", 48);

    MidiExport::removeOldDragFiles (folder);
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (fresh.exists());
    EXPECT_TRUE (notOurs.exists());
    EXPECT_TRUE (otherKind.exists());
    folder.deleteRecursively();
    file.deleteFile();
}

TEST (DragSource, EachComponentGetsItsOwnFile)
{
    // Two components dragged straight after each other must still get different paths.
    DragAreaUnderTest a, b;
    a.processor.phrase = b.processor.phrase = sixteenSixteenths();
    a.drag();
    b.drag();
    EXPECT_NE (a.area->getTempFile(), b.area->getTempFile());
}

TEST (DragSource, UnwritableFileStartsNoDragAndSurvivesTheComponent)
{
    DragAreaUnderTest t;
    t.processor.phrase = sixteenSixteenths();
    t.drag();
    auto path = t.area->getTempFile();

    // Something else now sits under that name: a directory cannot be opened for writing.
    ASSERT_TRUE (path.deleteFile());
    // A directory at the path makes the write fail, and the recorded drags must stay at one.
    ASSERT_TRUE (path.createDirectory());
    t.drag();
    EXPECT_EQ (t.drags.size(), 1);

    t.area.reset();
    EXPECT_TRUE (path.isDirectory()) << "the component deletes nothing";
    path.deleteRecursively();
}

TEST (DragSource, HintIsDrawnAtItsPlaceAndScaledWithTheArea)
{
    // The hint must load at 80 x 48.
    auto hint = DragSource::hintImage();
    ASSERT_TRUE (hint.isValid()) << "dragHint_png is part of the build";
    EXPECT_EQ (hint.getWidth(), 80);
    EXPECT_EQ (hint.getHeight(), 48);

    struct Case { int width, height; float scale; };
    // The last case scales by the width ratio 105/106, about 0.9906; the height ratio 100/101 is
    // not used.
    for (const auto& c : { Case { 106, 101, 1.0f }, Case { 212, 202, 2.0f }, Case { 105, 100, 105.0f / 106.0f } })
    {
        SCOPED_TRACE (c.width);
        DragAreaUnderTest t;
        t.area->setBounds (0, 0, c.width, c.height);
        // The shot starts fully transparent, so any pixel with alpha above zero was painted by the
        // component.
        t.area->setOpaque (false);

        juce::Image shot (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (shot);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            t.area->paintEntireComponent (g, false);
        }

        // Where the hint's painted pixels land must be the scaled 80 x 48 rectangle at (10, 27).
        const juce::Rectangle<int> expected ((int) (10.0f * c.scale), (int) (27.0f * c.scale),
                                             (int) (c.scale * 80.0f), (int) (c.scale * 48.0f));
        juce::Rectangle<int> painted;
        bool any = false;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (shot.getPixelAt (x, y).getAlpha() > 0)
                {
                    painted = any ? painted.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                    any = true;
                }

        ASSERT_TRUE (any);
        // Only containment is checked, so the truncated rectangle allows edges lost to rounding at
        // non-integer scales.
        EXPECT_TRUE (expected.contains (painted)) << painted.toString() << " outside " << expected.toString();

        // At scale 1 the hint must appear pixel for pixel at (10, 27), with no resampling.
        if (c.scale == 1.0f)
        {
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 80; ++x)
                {
                    ASSERT_EQ (shot.getPixelAt (10 + x, 27 + y), hint.getPixelAt (x, y)) << x << "," << y;
                }
        }
    }
}
