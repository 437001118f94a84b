// korvane-presets: writes one .vstpreset file per factory sound of the table into a folder.
//
//   korvane-presets FOLDER        (the build's factory-presets target runs it on presets/factory)
//
// Files of sounds no longer in the table are removed, so the folder always matches the table.

#include "FactoryPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: korvane-presets FOLDER" << std::endl;
        return 2;
    }

    const auto& sounds = FactorySounds::all();
    if (sounds.empty())
    {
        std::cerr << "korvane-presets: error: the factory sound table is malformed" << std::endl;
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "korvane-presets: error: cannot create " << folder.getFullPathName() << std::endl;
        return 2;
    }

    // The processor owns a window image and a visualiser, which want the GUI runtime.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    for (const auto& sound : sounds)
    {
        const auto file = folder.getChildFile (sound.fileName());
        const auto bytes = FactoryPresets::presetFileFor (sound);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::cerr << "korvane-presets: error: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
        std::cout << "  " << file.getFileName() << std::endl;
    }

    std::cout << "korvane-presets: " << sounds.size() << " presets in " << folder.getFullPathName() << std::endl;
    return 0;
}
