#include "DragSource.h"

#include "MidiExport.h"
#include "PluginProcessor.h"

#include "BinaryData.h"

juce::Image DragSource::hintImage()
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource ("dragHint_png", size))
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

DragSource::DragSource (KorvaneAudioProcessor& processorToExport)
    : startExternalDrag ([this] (const juce::StringArray& files)
      {
          // Copy, not move: the file stays where it is for the host to read.
          juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this, nullptr);
      }),
      processor (processorToExport)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::File DragSource::makeTempFile()
{
    return MidiExport::makeDragFile();
}

void DragSource::paint (juce::Graphics& g)
{
    // The art is drawn for the 106-pixel-wide area of the unscaled panel.
    const float s = (float) getWidth() / 106.0f;
    auto image = hintImage();

    if (image.isValid())
        g.drawImage (image, (int) (10.0f * s), (int) (27.0f * s), (int) (s * 80.0f), (int) (s * 48.0f),
                     0, 0, image.getWidth(), image.getHeight());
}

void DragSource::mouseDown (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void DragSource::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DragSource::mouseDrag (const juce::MouseEvent&)
{
    if (! processor.phrase.empty())
        exportPhrase();

    repaint();
}

void DragSource::exportPhrase()
{
    if (tempFile == juce::File())
        tempFile = makeTempFile();

    juce::FileOutputStream stream (tempFile, 32768);

    if (! stream.openedOk())
        return;

    // The same name is written on every drag: rewind and cut, so a shorter phrase leaves no
    // tail of the previous one behind.
    stream.setPosition (0);
    stream.truncate();
    MidiExport::writePhraseMidi (processor.playedPhrase(), stream, processor.currentBarFormat());
    stream.flush();

    startExternalDrag (juce::StringArray { tempFile.getFullPathName() });
}
