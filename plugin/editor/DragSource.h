#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KorvaneAudioProcessor;

/**
    The DRAG&DROP area of the window: dragging from it writes the current phrase as a MIDI
    file into the temporary directory and hands that file to the operating system's drag, so
    it can be dropped straight onto a DAW track.

    Every drag event rewrites the file and starts the drag again; the file keeps one name for
    the component's life. It stays on disk after the window closes, since the host may read a
    dropped file later; old ones are cleared away when the plug-in is next loaded.
*/
class DragSource : public juce::Component
{
public:
    explicit DragSource (KorvaneAudioProcessor& processorToExport);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** The export file: empty until the first drag with a phrase, then fixed. */
    const juce::File& getTempFile() const noexcept { return tempFile; }

    /** A new export file name in the user's temporary directory:
        "temp_phrase_<milliseconds since 1970>_<random int>.mid". */
    static juce::File makeTempFile();

    /** The drag hint: the words DRAG&DROP to DAW! in pixel letters, 80 x 48 (invalid if the
        art is missing from the build). */
    static juce::Image hintImage();

    /** Hands the files to the operating system's drag; tests swap in a recorder. */
    std::function<void (const juce::StringArray& files)> startExternalDrag;

private:
    void exportPhrase();

    KorvaneAudioProcessor& processor;
    juce::File tempFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragSource)
};
