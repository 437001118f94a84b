// korvane-presets: writes the factory sounds of the table as presets.
//
//   korvane-presets FOLDER          one .vstpreset file per sound into FOLDER (the build's
//                                   factory-presets target runs it on presets/factory)
//   korvane-presets --lv2 BUNDLE    presets.ttl into the built Korvane.lv2 bundle, and the
//                                   bundle's manifest pointing to it (run after every LV2 link)
//
// Files of sounds no longer in the table are removed, so the folder always matches the table.

#include "FactoryPresets.h"
#include "Lv2Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    int fail (const juce::String& message, int status = 1)
    {
        std::cerr << "korvane-presets: error: " << message << std::endl;
        return status;
    }

    int writeVstPresets (const juce::File& folder, const std::vector<FactorySound>& sounds)
    {
        if (! folder.createDirectory())
            return fail ("cannot create " + folder.getFullPathName(), 2);

        for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
            old.deleteFile();

        for (const auto& sound : sounds)
        {
            const auto file = folder.getChildFile (sound.fileName());
            const auto bytes = FactoryPresets::presetFileFor (sound);
            if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
                return fail ("cannot write " + file.getFullPathName());
            std::cout << "  " << file.getFileName() << std::endl;
        }

        std::cout << "korvane-presets: " << sounds.size() << " presets in " << folder.getFullPathName() << std::endl;
        return 0;
    }

    int writeLv2Presets (const juce::File& bundle, const std::vector<FactorySound>& sounds)
    {
        // JUCE's manifest helper has just written the manifest; without it there is no bundle.
        const auto manifestFile = bundle.getChildFile ("manifest.ttl");
        if (! manifestFile.existsAsFile())
            return fail ("no manifest.ttl in " + bundle.getFullPathName(), 2);

        const juce::String pluginUri (JucePlugin_LV2URI);
        const auto presets = Lv2Presets::presetsTtl (pluginUri, sounds, FactoryPresets::pluginStateFor);
        const auto manifest = Lv2Presets::manifestWithPresets (manifestFile.loadFileAsString(), pluginUri, sounds);

        const auto presetsFile = bundle.getChildFile (Lv2Presets::fileName);
        if (! presetsFile.replaceWithText (presets, false, false, "\n"))
            return fail ("cannot write " + presetsFile.getFullPathName());
        if (! manifestFile.replaceWithText (manifest, false, false, "\n"))
            return fail ("cannot write " + manifestFile.getFullPathName());

        std::cout << "korvane-presets: " << sounds.size() << " LV2 presets in " << presetsFile.getFullPathName() << std::endl;
        return 0;
    }
}

int main (int argc, char** argv)
{
    const bool lv2 = argc == 3 && juce::String (argv[1]) == "--lv2";
    if (argc != 2 && ! lv2)
    {
        std::cerr << "usage: korvane-presets FOLDER\n"
                     "       korvane-presets --lv2 BUNDLE" << std::endl;
        return 2;
    }

    const auto& sounds = FactorySounds::all();
    if (sounds.empty())
        return fail ("the factory sound table is malformed", 2);

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[argc - 1]));

    // The processor owns a window image and a visualiser, which want the GUI runtime.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    return lv2 ? writeLv2Presets (target, sounds) : writeVstPresets (target, sounds);
}
