/*
 * Writes the Turtle text that publishes the factory sounds as LV2 presets. presetsTtl gives one
 * preset per sound, carrying its state as base64 under the wrapper's state property.
 * manifestWithPresets rewrites a plug-in manifest so that it lists those presets. Both build each
 * preset's URI from the plug-in URI and the escaped sound name, so the two texts name the same
 * presets.
 */
#include "Lv2Presets.h"

namespace Lv2Presets
{
    namespace
    {
        // The property JUCE's LV2 wrapper stores its state under and restores it from.
        juce::String statePropertyUri (const juce::String& pluginUri) { return pluginUri + ":StateString"; }

        juce::String quoted (const juce::String& text)
        {
            // Backslashes are escaped before quotes, because doing it the other way round would
            // double the backslash just added before each quote; a"b\c becomes "a\"b\\c".
            return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
        }

        const char* const prefixes =
            "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

        /** The manifest's statements, one per paragraph (JUCE's helper ends each with a blank line). */
        juce::StringArray paragraphsOf (const juce::String& text)
        {
            juce::StringArray paragraphs;
            // Line endings are normalised first, then each blank line becomes a \x01 separator for
            // addTokens to split on; pieces left empty by runs of blank lines are removed.
            paragraphs.addTokens (text.replace ("\r\n", "\n").replace ("\n\n", "\x01"), "\x01", {});
            paragraphs.trim();
            paragraphs.removeEmptyStrings();
            return paragraphs;
        }
    }

    juce::String presetUri (const juce::String& pluginUri, const FactorySound& sound)
    {
        // The name is escaped, so characters that cannot appear in a URI are encoded instead of
        // breaking it.
        return pluginUri + "/presets/" + juce::URL::addEscapeChars (sound.name, false);
    }

    juce::String presetsTtl (const juce::String& pluginUri, const std::vector<FactorySound>& sounds,
                             const std::function<juce::MemoryBlock (const FactorySound&)>& stateFor)
    {
        juce::String ttl;
        ttl << "# Korvane's factory sounds, written at build time from presets/FactorySounds.txt.\n"
            << prefixes << "\n";

        for (const auto& sound : sounds)
        {
            // stateFor is called once per sound, and its blob goes in as base64 text.
            ttl << "<" << presetUri (pluginUri, sound) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << quoted (sound.name) << " ;\n"
                << "\trdfs:comment " << quoted (sound.description) << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << statePropertyUri (pluginUri) << "> " << quoted (stateFor (sound).toBase64Encoding()) << "\n"
                << "\t] .\n\n";
        }
        return ttl;
    }

    juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri,
                                      const std::vector<FactorySound>& sounds)
    {
        juce::String result;
        // Preset statements already in the manifest are dropped, so running this over its own
        // output does not list a sound twice.
        for (const auto& paragraph : paragraphsOf (manifest))
            if (! paragraph.contains ("a pset:Preset"))
                result << paragraph << "\n\n";

        // JUCE's helper declares these prefixes; a manifest without them gets them.
        if (! result.contains ("@prefix pset:"))
            result = juce::String (prefixes) + "\n" + result;

        for (const auto& sound : sounds)
            result << "<" << presetUri (pluginUri, sound) << ">\n"
                   << "\ta pset:Preset ;\n"
                   << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                   << "\trdfs:seeAlso <" << fileName << "> .\n\n";
        return result;
    }
}
