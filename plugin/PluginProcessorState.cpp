#include "PluginProcessor.h"
#include "DecimalText.h"
#include "PhraseSwing.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string_view>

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
    // "VC2!" read as a little-endian 32-bit number, as copyXmlToBinary writes it.
    constexpr juce::uint32 stateMagic = 0x21324356;
    constexpr int stateHeaderSize = 8;

    // Our document is two levels deep. The XML reader recurses once per level and a deeply
    // nested damaged file would run the host thread out of stack, so deeper text is refused.
    constexpr int maxElementDepth = 32;

    const char* const midiCCSuffix = "_midi_cc";

    // The value of a "_midi_cc" attribute for a parameter that answers no controller.
    const char* const noControllerText = "none";

    // The tree state's type; a constant, so restoring never reads the tree state's own tree
    // outside its lock.
    const char* const stateType = "Korvane";

    const char* const phraseTag = "PHRASE";
    using SavedPhraseDefaults = KorvaneAudioProcessor::SavedPhrase;
    const char* const noteTag = "NOTE";

    juce::String midiCCAttributeName (const char* paramID)
    {
        return juce::String (paramID) + midiCCSuffix;
    }

    //==============================================================================
    size_t findFrom (const char* text, size_t length, size_t from, const char* literal)
    {
        const size_t literalLength = std::strlen (literal);

        for (size_t i = from; i + literalLength <= length; ++i)
            if (std::memcmp (text + i, literal, literalLength) == 0)
                return i;

        return length;
    }

    bool startsWithAt (const char* text, size_t length, size_t at, const char* literal)
    {
        const size_t literalLength = std::strlen (literal);
        return at + literalLength <= length && std::memcmp (text + at, literal, literalLength) == 0;
    }

    /** True if no element in the text nests deeper than the limit. Counts the way the XML
        reader descends: an opening tag goes down a level unless it closes itself, any closing
        tag comes up one, and comments, CDATA, processing instructions and declarations are
        skipped. Quoted attribute values may hold '>' and "/>", so quotes are honoured. */
    bool nestsNoDeeperThan (const char* text, size_t length, int limit)
    {
        int depth = 0;
        size_t i = 0;

        auto skipPast = [&] (size_t from, const char* literal)
        {
            const size_t found = findFrom (text, length, from, literal);
            return found >= length ? length : found + std::strlen (literal);
        };

        while (i < length)
        {
            if (text[i] != '<')                              { ++i; continue; }
            if (startsWithAt (text, length, i, "<!--"))      { i = skipPast (i + 4, "-->"); continue; }
            if (startsWithAt (text, length, i, "<![CDATA[")) { i = skipPast (i + 9, "]]>"); continue; }
            if (startsWithAt (text, length, i, "<?"))        { i = skipPast (i + 2, "?>"); continue; }
            if (startsWithAt (text, length, i, "<!"))        { i = skipPast (i + 2, ">"); continue; }

            if (startsWithAt (text, length, i, "</"))
            {
                depth = juce::jmax (0, depth - 1);
                i = skipPast (i + 2, ">");
                continue;
            }

            char quote = 0;
            bool closesItself = false;
            size_t j = i + 1;

            for (; j < length; ++j)
            {
                const char c = text[j];

                if (quote != 0)          { if (c == quote) quote = 0; }
                else if (c == '"' || c == '\'') quote = c;
                else if (c == '>')       { closesItself = text[j - 1] == '/'; break; }
            }

            if (! closesItself && ++depth > limit)
                return false;

            i = j + 1;
        }

        return true;
    }

    /** True if the text has no processing instruction ("<?") but an XML declaration at its
        very start. JUCE's reader loops for ever on one inside an element that text follows
        ("<a><?x?>b</a>"): it skips the instruction, meets the text, rolls back to before the
        instruction to read the text, and stops at its '<' again. A saved state of ours only
        ever begins with the declaration. */
    bool hasNoProcessingInstructionsBeyondTheDeclaration (const char* text, size_t length)
    {
        const std::string_view view (text, length);
        size_t searchFrom = 0;

        if (view.substr (0, 5) == "<?xml")
        {
            const auto end = view.find ("?>");
            if (end == std::string_view::npos)
                return false;
            searchFrom = end + 2;
        }

        return view.find ("<?", searchFrom) == std::string_view::npos;
    }

    /** Our own unwrap of copyXmlToBinary's format. Unlike getXmlFromBinary it refuses a length
        field larger than the data, never decodes past the counted bytes (a truncated UTF-8
        sequence at the end would make the string decoder read on), and refuses text that is
        not valid UTF-8, nests too deeply or holds a processing instruction past the start. */
    std::unique_ptr<juce::XmlElement> unwrapState (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= stateHeaderSize)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
            return {};

        const juce::uint32 countedLength = juce::ByteOrder::littleEndianInt (bytes + 4);

        if (countedLength == 0 || countedLength > (juce::uint32) (sizeInBytes - stateHeaderSize))
            return {};

        // The text ends at the counted length or at an earlier zero byte, whichever comes first.
        const char* text = bytes + stateHeaderSize;
        size_t textLength = 0;
        while (textLength < countedLength && text[textLength] != 0)
            ++textLength;

        if (textLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
            return {};

        if (! nestsNoDeeperThan (text, textLength, maxElementDepth)
            || ! hasNoProcessingInstructionsBeyondTheDeclaration (text, textLength))
            return {};

        return juce::parseXML (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + textLength)));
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

    /** Makes every "PARAM" value of ours a finite number inside the parameter's range. A value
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
            auto child = state.getChild (i);

            if (! child.hasType (paramType))
                continue;

            const auto id = child.getProperty (idProperty).toString();
            size_t index = 0;
            while (index < ids.size() && id != ids[index])
                ++index;

            if (index == ids.size())
                continue; // not ours: the tree state ignores it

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

        if (element.hasAttribute ("key"))
        {
            const auto key = parseSmallInteger (element.getStringAttribute ("key"), 0, 127);
            if (! key)
                return {};
            saved.key = *key;
        }

        bool* const options[] = { &saved.accent, &saved.slide, &saved.rest };
        const char* const optionNames[] = { "accentEnable", "slideEnable", "restEnable" };
        for (size_t i = 0; i < 3; ++i)
        {
            const auto flag = parseSmallInteger (element.getStringAttribute (optionNames[i]), 0, 1);
            if (! flag)
                return {};
            *options[i] = *flag == 1;
        }

        // Swing came later: a phrase saved without it is straight.
        if (element.hasAttribute ("swing"))
        {
            const auto swing = parseFiniteNumber (element.getStringAttribute ("swing"));
            if (! swing)
                return {};
            saved.swing = PhraseSwing::clamp (*swing);
        }

        double previousStart = 0.0;
        for (auto* child : element.getChildIterator())
        {
            if (! child->hasTagName (noteTag) || saved.size >= KorvaneAudioProcessor::SavedPhrase::maxNotes)
                return {};

            const auto pitch = parseSmallInteger (child->getStringAttribute ("pitch"), 0, 127);
            const auto velocity = parseSmallInteger (child->getStringAttribute ("velocity"), 1, 127);
            const auto start = parseFiniteNumber (child->getStringAttribute ("start"));
            const auto length = parseFiniteNumber (child->getStringAttribute ("length"));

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
            element->setAttribute ("key", saved.key);
        element->setAttribute ("accentEnable", saved.accent ? 1 : 0);
        element->setAttribute ("slideEnable", saved.slide ? 1 : 0);
        element->setAttribute ("restEnable", saved.rest ? 1 : 0);
        if (saved.swing != PhraseSwing::straight)
            element->setAttribute ("swing", exactText (saved.swing));

        for (int i = 0; i < saved.size; ++i)
        {
            const auto& note = saved.notes[(size_t) i];
            auto* child = element->createNewChildElement (noteTag);
            child->setAttribute ("pitch", note.pitch);
            child->setAttribute ("start", exactText (note.start));
            child->setAttribute ("length", exactText (note.length));
            child->setAttribute ("velocity", note.velocity);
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
    const auto xml = unwrapState (data, sizeInBytes);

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
