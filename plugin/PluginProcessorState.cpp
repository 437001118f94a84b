#include "PluginProcessor.h"
#include "DecimalText.h"
#include "PhraseSwing.h"
#include "XmlScreening.h"

#include <cmath>
#include <cstdlib>
#include <optional>

// Saved state: the parameter tree as XML (root "Korvane", one "PARAM" child per parameter)
// with the MIDI-learn assignments as root attributes named <ID>_midi_cc (a controller number, or
// "none" for a parameter that answers none), and the phrase as a
// "PHRASE" child (the key and the three ENABLE options as its attributes "key",
// "accentEnable", "slideEnable" and "restEnable", one "NOTE" child per
// note), wrapped the way copyXmlToBinary does it: "VC2!", a 32-bit little-endian text length,
// the text, a zero byte. A state without a phrase (saved before it was kept, or a preset)
// leaves the current phrase alone.
//
// The host hands back whatever its project file holds, so a restore trusts nothing: every
// length is checked against the bytes given, the text must be well-formed UTF-8 XML of a
// sane depth, values that are not finite numbers keep the parameter's current value and the
// rest are clamped into range. Anything that does not unwrap changes nothing.
//
// Threads: both calls come on a host thread while the audio thread runs. The parameter tree
// is guarded by the value tree state's own lock (copyState, replaceState); the assignments
// are midiCCMap's atomic slots. The learn state is left alone.

namespace
{
    const char* const midiCCSuffix = "_midi_cc";

    // The value of a "_midi_cc" attribute for a parameter that answers no controller.
    const char* const noControllerText = "none";

    // The tree state's type; a constant, so restoring never reads the tree state's own tree
    // outside its lock.
    const char* const stateType = "Korvane";

    const char* const phraseTag = "PHRASE";
    using SavedPhraseDefaults = KorvaneAudioProcessor::SavedPhrase;
    const char* const noteTag = "NOTE";

    // The phrase's attribute names, written and read by the same constants.
    namespace PhraseAttribute
    {
        const char* const key = "key";
        const char* const swing = "swing";
        const char* const pitch = "pitch";
        const char* const start = "start";
        const char* const length = "length";
        const char* const velocity = "velocity";
    }

    /** The three ENABLE options, each a 0/1 attribute of the phrase. */
    struct PhraseOption
    {
        const char* attribute;
        bool KorvaneAudioProcessor::SavedPhrase::* flag;
    };

    constexpr PhraseOption phraseOptions[] {
        { "accentEnable", &KorvaneAudioProcessor::SavedPhrase::accent },
        { "slideEnable",  &KorvaneAudioProcessor::SavedPhrase::slide },
        { "restEnable",   &KorvaneAudioProcessor::SavedPhrase::rest },
    };

    juce::String midiCCAttributeName (const char* paramID)
    {
        return juce::String (paramID) + midiCCSuffix;
    }

    //==============================================================================
    /** A stored parameter value: a finite number, else nothing. */
    std::optional<double> parseParameterValue (const juce::var& stored)
    {
        return DecimalText::parseFinite (stored.toString().trim());
    }

    /** A stored controller number: decimal digits naming 0..127, else nothing. */
    std::optional<int> parseControllerNumber (const juce::String& stored)
    {
        const auto text = stored.trim();

        if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
            return {};

        const int controller = text.getIntValue();
        if (! MidiCCMap::isValidController (controller))
            return {};

        return controller;
    }

    /** Makes every stored value of ours a finite number inside the parameter's range. A value
        that is not a finite number, and a parameter the document does not mention, get the
        parameter's current value: the tree state would otherwise read text as 0, pass NaN on
        to the voice, and reset an unmentioned parameter to its default. */
    void sanitiseParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
    {
        static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");
        const auto& ids = KorvaneAudioProcessor::parameterIDs;
        std::array<bool, KorvaneAudioProcessor::numParameters> mentioned {};

        for (int i = 0; i < state.getNumChildren(); ++i)
        {
            // The tree state takes a value from every child that names one of its parameters,
            // whatever the child's tag, so every such child is screened, not only "PARAM".
            auto child = state.getChild (i);
            const auto id = child.getProperty (idProperty).toString();
            const int row = ParameterTable::indexOf (id.toRawUTF8());

            if (row < 0)
                continue; // not ours: the tree state ignores it

            const auto index = (size_t) row;

            auto* parameter = parameters.getParameter (id);
            const auto stored = child.hasProperty (valueProperty) ? parseParameterValue (child.getProperty (valueProperty))
                                                                  : std::optional<double>();
            const auto& range = parameter->getNormalisableRange();
            const double value = stored.has_value() ? juce::jlimit ((double) range.start, (double) range.end, *stored)
                                                    : (double) parameters.getRawParameterValue (id)->load();

            // Rewritten from scratch: a damaged element can carry an attribute twice, and the tree
            // keeps both, reading the first while the next save writes the last.
            child.removeAllProperties (nullptr);
            child.setProperty (idProperty, ids[index], nullptr);
            child.setProperty (valueProperty, value, nullptr);
            mentioned[index] = true;
        }

        for (size_t i = 0; i < ids.size(); ++i)
        {
            if (mentioned[i])
                continue;

            juce::ValueTree child (paramType);
            child.setProperty (idProperty, ids[i], nullptr);
            child.setProperty (valueProperty, (double) parameters.getRawParameterValue (ids[i])->load(), nullptr);
            state.appendChild (child, nullptr);
        }
    }

    //==============================================================================
    /** A number from a saved phrase: plain decimal text of sane length, read by the same
        checked reader as the parameter values (locale-free and exact). */
    std::optional<double> parseFiniteNumber (const juce::String& stored)
    {
        const auto text = stored.trim();
        if (text.length() > 40)
            return {};
        return DecimalText::parseFinite (text);
    }

    std::optional<int> parseSmallInteger (const juce::String& stored, int lowest, int highest)
    {
        const auto text = stored.trim();
        if (text.isEmpty() || text.length() > 4 || ! text.containsOnly ("0123456789"))
            return {};

        const int value = text.getIntValue();
        if (value < lowest || value > highest)
            return {};
        return value;
    }

    /** The saved phrase, or nothing if any part of it is missing, damaged or out of range:
        a phrase is taken whole or not at all. */
    std::optional<KorvaneAudioProcessor::SavedPhrase> parsePhrase (const juce::XmlElement& element)
    {
        KorvaneAudioProcessor::SavedPhrase saved;

        if (element.hasAttribute (PhraseAttribute::key))
        {
            const auto key = parseSmallInteger (element.getStringAttribute (PhraseAttribute::key), 0, 127);
            if (! key)
                return {};
            saved.key = *key;
        }

        for (const auto& option : phraseOptions)
        {
            const auto flag = parseSmallInteger (element.getStringAttribute (option.attribute), 0, 1);
            if (! flag)
                return {};
            saved.*option.flag = *flag == 1;
        }

        // Swing came later: a phrase saved without it is straight.
        if (element.hasAttribute (PhraseAttribute::swing))
        {
            const auto swing = parseFiniteNumber (element.getStringAttribute (PhraseAttribute::swing));
            if (! swing)
                return {};
            saved.swing = PhraseSwing::clamp (*swing);
        }

        double previousStart = 0.0;
        for (auto* child : element.getChildIterator())
        {
            if (! child->hasTagName (noteTag) || saved.size >= KorvaneAudioProcessor::SavedPhrase::maxNotes)
                return {};

            const auto pitch = parseSmallInteger (child->getStringAttribute (PhraseAttribute::pitch), 0, 127);
            const auto velocity = parseSmallInteger (child->getStringAttribute (PhraseAttribute::velocity), 1, 127);
            const auto start = parseFiniteNumber (child->getStringAttribute (PhraseAttribute::start));
            const auto length = parseFiniteNumber (child->getStringAttribute (PhraseAttribute::length));

            if (! pitch || ! velocity || ! start || ! length
                || *start < 0.0 || *start >= 1.0 || *start < previousStart
                || *length <= 0.0 || *length > 1.0)
                return {};

            saved.notes[(size_t) saved.size++] = { *pitch, *start, *length, *velocity, false };
            previousStart = *start;
        }

        return saved;
    }

    /** The shortest decimal text that reads back as exactly this double, so a saved phrase
        plays on exactly the same samples after reopening. */
    juce::String exactText (double value)
    {
        char text[32] {};
        const auto result = std::to_chars (text, text + sizeof (text) - 1, value);
        return result.ec == std::errc() ? juce::String (text, (size_t) (result.ptr - text)) : juce::String (value);
    }

    std::unique_ptr<juce::XmlElement> makePhraseElement (const KorvaneAudioProcessor::SavedPhrase& saved)
    {
        auto element = std::make_unique<juce::XmlElement> (phraseTag);
        if (saved.key >= 0)
            element->setAttribute (PhraseAttribute::key, saved.key);
        for (const auto& option : phraseOptions)
            element->setAttribute (option.attribute, saved.*option.flag ? 1 : 0);
        if (saved.swing != PhraseSwing::straight)
            element->setAttribute (PhraseAttribute::swing, exactText (saved.swing));

        for (int i = 0; i < saved.size; ++i)
        {
            const auto& note = saved.notes[(size_t) i];
            auto* child = element->createNewChildElement (noteTag);
            child->setAttribute (PhraseAttribute::pitch, note.pitch);
            child->setAttribute (PhraseAttribute::start, exactText (note.start));
            child->setAttribute (PhraseAttribute::length, exactText (note.length));
            child->setAttribute (PhraseAttribute::velocity, note.velocity);
        }
        return element;
    }
}


//==============================================================================
void KorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = parameters.copyState().createXml();

    if (xml == nullptr)
        return;

    // A parameter without an assignment (a learn that timed out) says so: a missing attribute
    // would mean "the default" when the project is reopened.
    for (int i = 0; i < midiCCMap.size(); ++i)
    {
        const int controller = midiCCMap.getAt (i);
        const auto name = midiCCAttributeName (midiCCMap.getParameterID (i));

        if (controller == MidiCCMap::noController)
            xml->setAttribute (name, noControllerText);
        else
            xml->setAttribute (name, controller);
    }

    // An instance that never had a phrase writes none, so its state (a preset, say) leaves the
    // phrase of whichever instance loads it alone.
    xml->deleteAllChildElementsWithTagName (phraseTag);
    const auto saved = phraseToSave();
    const SavedPhraseDefaults defaults;
    if (saved.size > 0 || saved.key >= 0 || saved.accent != defaults.accent
        || saved.slide != defaults.slide || saved.rest != defaults.rest || saved.swing != defaults.swing)
        xml->addChildElement (makePhraseElement (saved).release());

    copyXmlToBinary (*xml, destData);
}

void KorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = XmlScreening::unwrapBinaryXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    const auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;

    // Whatever case the stored root tag had, the tree keeps our own type, so the next save
    // writes "Korvane" again.
    juce::ValueTree state { juce::Identifier (stateType) };
    state.copyPropertiesAndChildrenFrom (restored, nullptr);

    // The phrase is ours, not the parameter tree's: a copy left in the tree would be written
    // out again by the next save, long after the phrase has changed.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (phraseTag))
            state.removeChild (i, nullptr);

    sanitiseParameterValues (state, parameters);

    parameters.replaceState (state);

    // Stored numbers that name a controller are taken, and "none" frees the parameter; a
    // missing or damaged attribute keeps the assignment the parameter has. Two parameters on
    // one controller stay so: the first in layout order answers it, as it always did.
    for (int i = 0; i < midiCCMap.size(); ++i)
    {
        const auto name = midiCCAttributeName (midiCCMap.getParameterID (i));

        if (! xml->hasAttribute (name))
            continue;

        const auto stored = xml->getStringAttribute (name);
        if (stored.trim() == noControllerText)
            midiCCMap.removeAt (i);
        else if (const auto controller = parseControllerNumber (stored))
            midiCCMap.setAt (i, *controller);
    }

    if (const auto* element = xml->getChildByName (phraseTag))
        if (const auto saved = parsePhrase (*element))
            restorePhrase (*saved);
}

//==============================================================================
KorvaneAudioProcessor::SavedPhrase KorvaneAudioProcessor::phraseToSave() const
{
    SavedPhrase saved;
    {
        const std::lock_guard<std::mutex> lock (savedPhraseLock);
        saved = restoredPhrase.has_value() ? *restoredPhrase : savedPhrase;
        if (restoredPhrase.has_value())
            return saved;
    }

    saved.key = key.load();
    saved.accent = accentEnabled.load();
    saved.slide = slideEnabled.load();
    saved.rest = restEnabled.load();
    return saved;
}

void KorvaneAudioProcessor::restorePhrase (const SavedPhrase& saved)
{
    {
        const std::lock_guard<std::mutex> lock (savedPhraseLock);
        restoredPhrase = saved;
    }

    // The phrase belongs to the message thread (the window and the drag export read it there);
    // a host that restores on another thread has it handed over by the next message loop turn.
    if (juce::MessageManager::existsAndIsCurrentThread())
        takeRestoredPhrase();
    else
        triggerAsyncUpdate();
}

void KorvaneAudioProcessor::handleAsyncUpdate()
{
    takeRestoredPhrase();
}

void KorvaneAudioProcessor::takeRestoredPhrase()
{
    std::optional<SavedPhrase> saved;
    {
        const std::lock_guard<std::mutex> lock (savedPhraseLock);
        saved.swap (restoredPhrase);
    }

    if (! saved.has_value())
        return;

    key.store (saved->key);
    // The state keeps the KEY setting, which is the phrase's key unless KEY moved after GENERATE.
    phraseKey = saved->key;
    accentEnabled.store (saved->accent);
    slideEnabled.store (saved->slide);
    restEnabled.store (saved->rest);
    swing.store (saved->swing);
    lastStepWasRest = false;
    setPhrase (std::vector<Note> (saved->notes.begin(), saved->notes.begin() + saved->size));
}
