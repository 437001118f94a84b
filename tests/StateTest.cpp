/*
 * Tests the saved state format and how restore treats good, old and damaged input. A saved blob is
 * a four-byte magic, a four-byte little-endian length and a zero-terminated single-line XML
 * document. Its root carries one *_midi_cc attribute per parameter, and its PARAM children carry
 * the values; save, restore, wrap and wrapText from state_testing convert between processors,
 * blobs and XML. Most tests compare a Snapshot of values, controller assignments and the pending
 * learn taken before and after a restore, and require either the expected change or none.
 * GuardedBytes and a seeded mutation loop check that restore reads no byte past the given size and
 * never leaves a NaN or out-of-range value.
 */
#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "StateTestSupport.h"
#include "TestHelpers.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <climits>
#include <iostream>
#include <random>

using namespace state_testing;
using namespace testing_helpers;

namespace
{
    // Each entry is the controller number that parameter's attribute must hold in a freshly saved
    // state; later tests rely on 74 for cutoff and 81 for drive.
    const char* const defaultControllerAttributes[][2] = {
        { "osc_midi_cc", "75" },    { "tune_midi_cc", "76" },   { "detune_midi_cc", "77" },  { "cutoff_midi_cc", "74" },
        { "resonance_midi_cc", "71" }, { "envMod_midi_cc", "19" }, { "decay_midi_cc", "16" }, { "release_midi_cc", "72" },
        { "accent_midi_cc", "17" }, { "subAmount_midi_cc", "79" }, { "drive_midi_cc", "81" }, { "output_midi_cc", "85" },
        { "diablo_midi_cc", "83" },
    };

    /** Everything a restore may touch, to compare before and after. */
    struct Snapshot
    {
        // Raw parameter values from getRawParameterValue, one per parameterIDs entry, in that
        // order.
        std::vector<float> values;
        // What midiCCMap.get returns for each parameter, in the same order as values.
        std::vector<int> controllers;
        juce::String learning;

        // Equality covers all three parts, so a restore that changes only the pending learn still
        // counts as a change.
        bool operator== (const Snapshot& o) const { return values == o.values && controllers == o.controllers && learning == o.learning; }
        bool operator!= (const Snapshot& o) const { return ! operator== (o); }
    };

    // Lets gtest print both snapshots in full when a comparison of them fails.
    std::ostream& operator<< (std::ostream& os, const Snapshot& s)
    {
        os << "values";
        for (float v : s.values) os << ' ' << v;
        os << " controllers";
        for (int c : s.controllers) os << ' ' << c;
        return os << " learning '" << s.learning << "'";
    }

    Snapshot snapshot (KorvaneAudioProcessor& p)
    {
        Snapshot s;
        for (auto* id : KorvaneAudioProcessor::parameterIDs)
        {
            s.values.push_back (p.parameters.getRawParameterValue (id)->load());
            s.controllers.push_back (p.midiCCMap.get (id));
        }
        // The pending learn is part of the snapshot, so a restore that cancels or moves it fails
        // the comparisons.
        s.learning = p.learningParamID();
        return s;
    }

    std::unique_ptr<juce::XmlElement> savedXml (KorvaneAudioProcessor& p)
    {
        return xmlOf (save (p));
    }

    // Scans PARAM children by id and returns null when none matches; callers that edit a value
    // dereference the result directly, so they only pass ids the saved state contains.
    juce::XmlElement* paramChild (juce::XmlElement& root, const char* id)
    {
        for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                return child;
        return nullptr;
    }

    /** An instance moved away from every default, so a restore that changes anything shows. */
    void moveAwayFromDefaults (KorvaneAudioProcessor& p)
    {
        // One value per parameter in parameterIDs order; the loop reads numParameters of them,
        // which the format test expects to be 13.
        const float values[] = { 0.3f, 0.7f, 0.2f, 0.45f, 0.15f, 0.25f, 0.6f, 0.35f, 0.8f, 0.55f, 0.65f, 0.4f, 1.0f };
        for (int i = 0; i < KorvaneAudioProcessor::numParameters; ++i)
            setParameter (p, KorvaneAudioProcessor::parameterIDs[(size_t) i], values[i]);
        // Controllers 100 upward are valid numbers, and none of them is among the defaults listed
        // above, so every assignment changes.
        for (int i = 0; i < KorvaneAudioProcessor::numParameters; ++i)
            p.midiCCMap.setAt (i, 100 + i);
    }

    /** Bytes placed so that the last one sits right before an unreadable page: reading one
        byte beyond the given size faults at once instead of going unnoticed. */
    class GuardedBytes
    {
    public:
        // Whole pages for the data plus one extra page are mapped, the extra page is made
        // unreadable, and the data is copied to end exactly at it. With a 4096-byte page and 5000
        // bytes, dataPages is 2, total is 12288, the guard starts at offset 8192 and the data at
        // 8192 - 5000 = 3192. With size 0 the mapping is one guard page and data() points at its
        // first byte, so any read at all faults.
        explicit GuardedBytes (const void* data, size_t size)
        {
            const size_t page = (size_t) sysconf (_SC_PAGESIZE);
            const size_t dataPages = (size + page - 1) / page;
            total = (dataPages + 1) * page;
            base = static_cast<char*> (mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            mprotect (base + dataPages * page, page, PROT_NONE);
            bytes = base + dataPages * page - size;
            if (size > 0)
                std::memcpy (bytes, data, size);
            // The size is kept as int because setStateInformation takes an int size.
            length = (int) size;
        }

        // Unmaps the data pages and the guard page together.
        ~GuardedBytes() { munmap (base, total); }

        const void* data() const { return bytes; }
        int size() const { return length; }

    private:
        char* base = nullptr;
        char* bytes = nullptr;
        size_t total = 0;
        int length = 0;
    };

    struct State : ::testing::Test
    {
        // Every State test starts from an instance prepared at 48 kHz with 512-sample blocks, so
        // renderBlock can run on p directly.
        void SetUp() override { p.prepareToPlay (48000.0, 512); }
        KorvaneAudioProcessor p;
    };
}

//==============================================================================
TEST_F (State, IsWrappedXmlWithParamChildrenAndControllerAttributes)
{
    const auto block = save (p);
    const auto* bytes = static_cast<const char*> (block.getData());

    // At least 9 bytes are needed: eight of header and the terminating zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length field counts the XML text only, that is the total size minus 8 header bytes minus
    // the trailing zero; a 1009-byte blob stores 1000.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_TRUE (juce::String (bytes + 8).startsWith ("<?xml"));
    EXPECT_FALSE (juce::String (bytes + 8).containsChar ('\n')) << "written on a single line";

    const auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Korvane");

    for (const auto& attribute : defaultControllerAttributes)
        EXPECT_EQ (xml->getStringAttribute (attribute[0]), attribute[1]) << attribute[0];

    // Thirteen children means a fresh save holds one PARAM per parameter and nothing else.
    EXPECT_EQ (xml->getNumChildElements(), 13);
    for (auto* id : KorvaneAudioProcessor::parameterIDs)
    {
        auto* child = paramChild (*xml, id);
        ASSERT_NE (child, nullptr) << id;
        // Each saved value is the raw value in use, to within float precision.
        EXPECT_NEAR (child->getDoubleAttribute ("value"), p.parameters.getRawParameterValue (id)->load(), 1e-6) << id;
    }
}

TEST_F (State, FreshStateRestoresEveryDefaultValueAndController)
{
    const auto fresh = snapshot (p);
    // p is untouched, so block holds every default value and controller.
    const auto block = save (p);

    KorvaneAudioProcessor other;
    moveAwayFromDefaults (other);
    // This assertion guards the test itself: if moveAwayFromDefaults left the snapshot unchanged,
    // the restore below would prove nothing.
    ASSERT_NE (snapshot (other), fresh);

    restore (other, block);
    EXPECT_EQ (snapshot (other), fresh);
}

TEST_F (State, LearnedAssignmentAndChangedValuesSurviveSaveAndRestore)
{
    // A controller event that arrives during a pending learn assigns its controller number to the
    // learning parameter; here 20 goes to resonance.
    p.startLearn ("resonance");
    renderBlock (p, 32, { { 0, juce::MidiMessage::controllerEvent (1, 20, 5) } });
    ASSERT_EQ (p.midiCCMap.get ("resonance"), 20);
    setParameter (p, "cutoff", 0.33f);
    setParameter (p, "diablo", 1.0f);

    const auto expected = snapshot (p);
    const auto xml = savedXml (p);
    EXPECT_EQ (xml->getStringAttribute ("resonance_midi_cc"), "20");

    KorvaneAudioProcessor other;
    restore (other, save (p));
    EXPECT_EQ (snapshot (other), expected);
    EXPECT_FLOAT_EQ (other.parameters.getRawParameterValue ("cutoff")->load(), 0.33f);

    // And the restored instance answers the learned controller.
    other.prepareToPlay (48000.0, 512);
    renderBlock (other, 32, { { 0, juce::MidiMessage::controllerEvent (1, 20, 127) } });
    // Controller value 127 drives resonance to raw value 1.0 in the restored instance, so the
    // learned assignment is live, not only stored.
    EXPECT_FLOAT_EQ (other.parameters.getRawParameterValue ("resonance")->load(), 1.0f);
}

TEST_F (State, FreedAssignmentIsSavedAsNoneAndStaysFreeAfterAReopen)
{
    // A learn that times out sets the knob free. Left out of the state, the reopened project
    // gave it its default controller back; it is written as "none" and read back as such.
    p.startLearn ("drive");
    // Calling timerCallback directly ends the pending learn as a timeout would, which frees drive.
    p.timerCallback();
    ASSERT_FALSE (p.midiCCMap.contains ("drive"));
    EXPECT_EQ (savedXml (p)->getStringAttribute ("drive_midi_cc"), "none");

    KorvaneAudioProcessor reopened;
    restore (reopened, save (p));
    EXPECT_FALSE (reopened.midiCCMap.contains ("drive"));
    EXPECT_EQ (savedXml (reopened)->getStringAttribute ("drive_midi_cc"), "none") << "and saved free again";

    reopened.prepareToPlay (48000.0, 512);
    const float before = reopened.parameters.getRawParameterValue ("drive")->load();
    // 81 is drive's default controller from the table, so this shows the freed knob did not get
    // its default back.
    renderBlock (reopened, 32, { { 0, juce::MidiMessage::controllerEvent (1, 81, 127) } });
    EXPECT_EQ (reopened.parameters.getRawParameterValue ("drive")->load(), before) << "controller 81 moves nothing";

    // A controller restored from an earlier state and then freed is saved free, not as the
    // number the restore brought.
    auto xml = savedXml (p);
    // The edited document gives cutoff controller 30 on restore; freeing cutoff afterwards must
    // save "none", not 30.
    xml->setAttribute ("cutoff_midi_cc", 30);
    restore (p, wrap (*xml));
    ASSERT_EQ (p.midiCCMap.get ("cutoff"), 30);
    p.startLearn ("cutoff");
    p.timerCallback();
    EXPECT_EQ (savedXml (p)->getStringAttribute ("cutoff_midi_cc"), "none");
}

TEST_F (State, OldStatesWithoutAnAssignmentOrWithASharedControllerRestoreAsBefore)
{
    // Written before free knobs were saved: a missing attribute means "the default" (or, in an
    // instance that has another number, that number stays).
    auto xml = savedXml (p);
    xml->removeAttribute ("drive_midi_cc");
    KorvaneAudioProcessor reopened;
    restore (reopened, wrap (*xml));
    // A missing attribute falls back to drive's default 81.
    EXPECT_EQ (reopened.midiCCMap.get ("drive"), 81);

    // One controller on two knobs: only the first in layout order answers it, as it always did.
    xml->setAttribute ("drive_midi_cc", 74);
    KorvaneAudioProcessor shared;
    restore (shared, wrap (*xml));
    // Both knobs hold 74 after the restore; the render then shows that controller 74 moves cutoff
    // to 1.0 and leaves drive as it was.
    ASSERT_EQ (shared.midiCCMap.get ("cutoff"), 74);
    ASSERT_EQ (shared.midiCCMap.get ("drive"), 74);
    shared.prepareToPlay (48000.0, 512);
    const float drive = shared.parameters.getRawParameterValue ("drive")->load();
    renderBlock (shared, 32, { { 0, juce::MidiMessage::controllerEvent (1, 74, 127) } });
    EXPECT_FLOAT_EQ (shared.parameters.getRawParameterValue ("cutoff")->load(), 1.0f);
    EXPECT_EQ (shared.parameters.getRawParameterValue ("drive")->load(), drive);
}

TEST_F (State, KeyAndAStolenControllerSurviveSaveAndRestoreInANewInstance)
{
    // KEY turned to E without GENERATE; DRIVE learned onto controller 74, taken from CUTOFF.
    p.setKey (52);
    p.startLearn ("drive");
    renderBlock (p, 32, { { 0, juce::MidiMessage::controllerEvent (1, 74, 5) } });
    ASSERT_EQ (p.midiCCMap.get ("drive"), 74);
    // Learning 74 onto drive removes it from cutoff, which held it by default.
    ASSERT_FALSE (p.midiCCMap.contains ("cutoff"));

    KorvaneAudioProcessor reopened;
    restore (reopened, save (p));
    reopened.prepareToPlay (48000.0, 512);

    EXPECT_EQ (reopened.key.load(), 52);
    EXPECT_EQ (reopened.midiCCMap.get ("drive"), 74);
    EXPECT_FALSE (reopened.midiCCMap.contains ("cutoff"));

    // Controller 74 at 127 must move only drive in the reopened instance.
    const float cutoff = reopened.parameters.getRawParameterValue ("cutoff")->load();
    renderBlock (reopened, 32, { { 0, juce::MidiMessage::controllerEvent (1, 74, 127) } });
    EXPECT_FLOAT_EQ (reopened.parameters.getRawParameterValue ("drive")->load(), 1.0f);
    EXPECT_EQ (reopened.parameters.getRawParameterValue ("cutoff")->load(), cutoff);
}

TEST_F (State, UntouchedKeySavesNoKeyAsBefore)
{
    // Before anyone turns it, KEY shows C; being told so (the window does when it opens) is
    // not a setting, so a fresh instance's state stays as it always was.
    p.setKey (48);
    // setKey (48) on an untouched instance leaves key at -1, and the save then has no PHRASE
    // element.
    EXPECT_EQ (p.key.load(), -1);
    EXPECT_EQ (savedXml (p)->getChildByName ("PHRASE"), nullptr);

    p.setKey (50);
    p.setKey (48);
    // Once the key has been set to another value, 48 is kept as a real setting.
    EXPECT_EQ (p.key.load(), 48) << "turned back to C, it is a setting";
}

TEST_F (State, RootTagIsMatchedWithoutRegardToCase)
{
    // The three tags differ only in case from the one the processor writes; each must restore
    // exactly as that tag would.
    for (const char* tag : { "KORVANE", "korvane", "kOrVaNe" })
    {
        KorvaneAudioProcessor source;
        setParameter (source, "decay", 0.77f);
        // decay gets value 0.77 and controller 3, so the snapshot comparison shows both parts
        // arrived.
        source.midiCCMap.set ("decay", 3);
        auto xml = savedXml (source);
        xml->setTagName (tag);

        KorvaneAudioProcessor target;
        restore (target, wrap (*xml));
        EXPECT_EQ (snapshot (target), snapshot (source)) << tag;
        EXPECT_EQ (savedXml (target)->getTagName(), "Korvane") << "saved again under our own tag, restored from " << tag;
    }
}

TEST_F (State, ForeignRootTagIsIgnored)
{
    moveAwayFromDefaults (p);
    const auto before = snapshot (p);

    KorvaneAudioProcessor source;
    // These tags differ from Korvane by an extra suffix or a missing letter, are another name, or
    // are PARAM, the tag of the value children; each must leave p unchanged.
    for (const char* tag : { "Other", "KorvaneX", "Korvan", "PARAM", "PARAMETERS" })
    {
        auto xml = savedXml (source);
        xml->setTagName (tag);
        restore (p, wrap (*xml));
        EXPECT_EQ (snapshot (p), before) << tag;
    }
}

TEST_F (State, RestoreLeavesAPendingLearnAlone)
{
    KorvaneAudioProcessor source;
    source.midiCCMap.set ("cutoff", 9);
    const auto block = save (source);

    p.startLearn ("cutoff");
    restore (p, block);

    EXPECT_EQ (p.learningParamID(), "cutoff");
    // The learn keeps its timer running through the restore, so it can still time out or capture
    // later.
    EXPECT_TRUE (p.isTimerRunning());
    // The restored assignment 9 applies even while cutoff is learning.
    EXPECT_EQ (p.midiCCMap.get ("cutoff"), 9);

    // The learn still captures afterwards.
    renderBlock (p, 32, { { 0, juce::MidiMessage::controllerEvent (1, 12, 5) } });
    // A controller event after the restore completes the learn and replaces 9 with 12.
    EXPECT_EQ (p.midiCCMap.get ("cutoff"), 12);
}

TEST_F (State, ParameterMissingFromTheDocumentKeepsItsValueAndUnknownIDsAreIgnored)
{
    setParameter (p, "accent", 0.42f);
    setParameter (p, "output", 0.9f);

    KorvaneAudioProcessor source;
    auto xml = savedXml (source);
    // accent's PARAM is removed, and an unknown bypass PARAM and a SOMETHING element are added.
    xml->removeChildElement (paramChild (*xml, "accent"), true);
    auto* unknown = xml->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "bypass");
    unknown->setAttribute ("value", 1.0);
    xml->createNewChildElement ("SOMETHING")->setAttribute ("value", "x");

    restore (p, wrap (*xml));
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("accent")->load(), 0.42f);
    // output takes the value 0.6 saved by the source instance, while accent, absent from the
    // document, keeps 0.42.
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("output")->load(), 0.6f);
    // The unknown id adds no parameter, so the count stays 13.
    EXPECT_EQ (p.getParameters().size(), 13);
}

//==============================================================================
TEST_F (State, DamagedOrForeignBlobsChangeNothing)
{
    moveAwayFromDefaults (p);
    p.startLearn ("tune");
    // before includes the pending learn on tune as well as the moved values and controllers; every
    // blob below must leave all of it unchanged.
    const auto before = snapshot (p);

    KorvaneAudioProcessor source;
    const auto valid = save (source);
    // validText is the XML text alone: it skips the 8 header bytes and drops the trailing zero.
    const std::string validText (static_cast<const char*> (valid.getData()) + 8, valid.getSize() - 9);

    // Copies the valid blob and overwrites its four length bytes with the given value in host byte
    // order.
    auto withLength = [&] (juce::uint32 length)
    {
        juce::MemoryBlock block (valid);
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    };

    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<Korvane>";

    struct Case { const char* name; juce::MemoryBlock blob; };
    // The cases cover blobs too short for the header, a wrong magic, a length field that is too
    // large, zero or short of the text, text that is not XML or has another root, is unclosed or
    // holds invalid bytes, extreme nesting, and XML with no header at all.
    const Case cases[] = {
        { "empty", {} },
        { "one byte", juce::MemoryBlock ("V", 1) },
        { "header only", juce::MemoryBlock (valid.getData(), 8) },
        { "header and one byte", juce::MemoryBlock (valid.getData(), 9) },
        { "wrong magic", [&] { auto b = valid; static_cast<char*> (b.getData())[0] = 'X'; return b; }() },
        { "length field larger than the data", withLength ((juce::uint32) valid.getSize()) },
        { "length field of 4 GB", withLength (0xffffffffu) },
        { "length field of zero", withLength (0) },
        { "length field cutting the text", withLength ((juce::uint32) validText.size() / 2) },
        { "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "text that is not XML", wrapText ("this is not xml at all") },
        { "empty text", wrapText ("") },
        { "XML with another root", wrapText ("<?xml version=\"1.0\"?><Preset cutoff_midi_cc=\"1\"><PARAM id=\"cutoff\" value=\"1\"/></Preset>") },
        { "unclosed root", wrapText ("<Korvane cutoff_midi_cc=\"1\"><PARAM id=\"cutoff\" value=\"1\"/>") },
        { "invalid UTF-8", wrapText ("<Korvane cutoff_midi_cc=\"1\" x=\"\xff\xfe\"><PARAM id=\"cutoff\" value=\"1\"/></Korvane>") },
        { "elements nested 100000 deep", wrapText (nested) },
        { "raw XML without the wrapping", juce::MemoryBlock (validText.data(), validText.size()) },
    };

    for (const auto& c : cases)
    {
        restore (p, c.blob);
        EXPECT_EQ (snapshot (p), before) << c.name;
    }

    // Null data and zero, positive or negative sizes must be refused without changing anything.
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (nullptr, 100);
    p.setStateInformation (valid.getData(), -1);
    p.setStateInformation (valid.getData(), INT_MIN);
    EXPECT_EQ (snapshot (p), before);
}

TEST_F (State, DeeplyNestedTextIsRefusedOnAHostThreadWithASmallStack)
{
    // A host's worker thread may have far less stack than the main thread; the XML reader
    // recurses once per level, so a few thousand levels would overflow it.
    std::string nested = "<Korvane cutoff_midi_cc=\"1\">";
    // Each PARAM opens a new level and none is closed, giving 5000 levels below the root.
    for (int i = 0; i < 5000; ++i) nested += "<PARAM id=\"cutoff\" value=\"1\">";
    const auto blob = wrapText (nested);
    const auto before = snapshot (p);

    struct Job { KorvaneAudioProcessor* processor; const juce::MemoryBlock* blob; };
    Job job { &p, &blob };

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    // The worker thread gets 256 KB of stack.
    pthread_attr_setstacksize (&attributes, 256 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create needs; Job carries the processor and the blob through the void* argument.
    ASSERT_EQ (pthread_create (&thread, &attributes, [] (void* arg) -> void*
    {
        auto* j = static_cast<Job*> (arg);
        j->processor->setStateInformation (j->blob->getData(), (int) j->blob->getSize());
        return nullptr;
    }, &job), 0);
    // The thread is joined before the snapshot, so the restore has finished.
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);

    EXPECT_EQ (snapshot (p), before);
}

TEST_F (State, ParameterValuesAreClampedOrIgnoredNeverNaN)
{
    struct Case { const char* id; const char* stored; float expected; };   // expected < 0: keeps its value
    // -1 is never an expected raw value here, so it marks cases where the parameter keeps its
    // previous value.
    const float keeps = -1.0f;
    // Finite numbers are clamped into 0 to 1: 1e300 gives 1.0 and -0.5 gives 0.0, and surrounding
    // spaces and exponent form are accepted. Non-finite values, numbers too large for a double
    // such as 1e999, hex floats, trailing text, a comma and empty text all leave the value where
    // it was.
    const Case cases[] = {
        { "cutoff", "0.25", 0.25f },      { "cutoff", " 0.75 ", 0.75f },   { "cutoff", "5e-1", 0.5f },
        { "cutoff", "-0.5", 0.0f },       { "cutoff", "1.5", 1.0f },       { "cutoff", "1e300", 1.0f },
        { "cutoff", "-1e300", 0.0f },     { "cutoff", "abc", keeps },      { "cutoff", "", keeps },
        { "cutoff", "nan", keeps },       { "cutoff", "NaN", keeps },      { "cutoff", "-nan", keeps },
        { "cutoff", "inf", keeps },       { "cutoff", "-inf", keeps },     { "cutoff", "1e999", keeps },
        { "cutoff", "-1e999", keeps },    { "cutoff", "0x1p-1", keeps },   { "cutoff", "0.5abc", keeps },
        { "cutoff", "1,5", keeps },       { "diablo", "1", 1.0f },         { "diablo", "2", 1.0f },
        { "diablo", "-3", 0.0f },         { "diablo", "nan", keeps },      { "diablo", "true", keeps },
        { "output", "0", 0.0f },          { "output", "1", 1.0f },         { "output", "inf", keeps },
    };

    for (const auto& c : cases)
    {
        KorvaneAudioProcessor target;
        // Each target starts from a value set here, so a kept value is this one rather than the
        // source's saved default.
        setParameter (target, c.id, juce::String (c.id) == "diablo" ? 1.0f : 0.33f);
        const float before = target.parameters.getRawParameterValue (c.id)->load();

        KorvaneAudioProcessor source;
        auto xml = savedXml (source);
        paramChild (*xml, c.id)->setAttribute ("value", c.stored);
        restore (target, wrap (*xml));

        const float after = target.parameters.getRawParameterValue (c.id)->load();
        const float normalised = target.parameters.getParameter (c.id)->getValue();
        EXPECT_TRUE (std::isfinite (after) && std::isfinite (normalised)) << c.id << " = '" << c.stored << "'";
        EXPECT_FLOAT_EQ (after, c.expected < 0.0f ? before : c.expected) << c.id << " = '" << c.stored << "'";

        // The other parameters take the stored defaults as usual.
        EXPECT_FLOAT_EQ (target.parameters.getRawParameterValue ("tune")->load(), 0.5f);

        // And what is saved next is clean again.
        const auto resaved = savedXml (target);
        // The next save writes the value actually in use, so refused or clamped input does not
        // reappear when saved again.
        EXPECT_NEAR (paramChild (*resaved, c.id)->getDoubleAttribute ("value"), after, 1e-6) << c.id << " = '" << c.stored << "'";
    }
}

TEST_F (State, ValueUnderAnotherTagIsScreenedToo)
{
    // The tree state reads a value from any child that names one of its parameters, whatever
    // its tag; JUCE's own number reader overflows on a long exponent and reads text as 0.
    for (const char* stored : { "abc", "1e99999999999", "-1e-99999999999x" })
    {
        KorvaneAudioProcessor target;
        setParameter (target, "cutoff", 0.33f);

        KorvaneAudioProcessor source;
        auto xml = savedXml (source);
        // A child tagged NOTPARAM that still carries id cutoff and a value.
        auto* foreign = xml->createNewChildElement ("NOTPARAM");
        foreign->setAttribute ("id", "cutoff");
        foreign->setAttribute ("value", stored);
        restore (target, wrap (*xml));

        const float after = target.parameters.getRawParameterValue ("cutoff")->load();
        EXPECT_TRUE (std::isfinite (after)) << stored;
        // The bound rules out the 0 that text would be read as.
        EXPECT_GT (after, 0.1f) << stored;
    }
}

TEST_F (State, ControllerAttributesMustNameAMidiController)
{
    struct Case { const char* stored; int expected; };   // expected -2: keeps its assignment
    // -2 marks cases where envMod keeps the 44 it was given before the restore.
    const int keeps = -2;
    // Plain decimal numbers from 0 to 127 are accepted, with surrounding spaces or leading zeros,
    // so "074" gives 74. A sign, a fraction, trailing text, hex or a value above 127 is refused,
    // so "+5" keeps 44.
    const Case cases[] = {
        { "20", 20 },   { "0", 0 },       { "127", 127 },   { " 33 ", 33 },  { "074", 74 },
        { "128", keeps }, { "500", keeps }, { "-5", keeps },  { "-1", keeps }, { "abc", keeps },
        { "", keeps },  { "7.5", keeps }, { "74abc", keeps }, { "0x10", keeps }, { "99999999999", keeps },
        { "+5", keeps },
    };

    for (const auto& c : cases)
    {
        KorvaneAudioProcessor target;
        target.midiCCMap.set ("envMod", 44);

        KorvaneAudioProcessor source;
        auto xml = savedXml (source);
        xml->setAttribute ("envMod_midi_cc", c.stored);
        restore (target, wrap (*xml));

        EXPECT_EQ (target.midiCCMap.get ("envMod"), c.expected == keeps ? 44 : c.expected) << "'" << c.stored << "'";
        // cutoff gets 74 from the same document in every case, so one refused attribute does not
        // stop the others.
        EXPECT_EQ (target.midiCCMap.get ("cutoff"), 74);
    }
}

TEST_F (State, UnknownControllerAttributesAreIgnored)
{
    const auto before = snapshot (p);
    auto xml = savedXml (p);
    xml->setAttribute ("bypass_midi_cc", 3);
    // Attribute names match exactly: an unknown id, cutoff in upper case and a bare suffix all
    // change nothing.
    xml->setAttribute ("CUTOFF_midi_cc", 3);
    xml->setAttribute ("_midi_cc", 3);
    restore (p, wrap (*xml));
    EXPECT_EQ (snapshot (p), before);
}

TEST_F (State, AttributeStoredTwiceIsReadAndSavedAsOneValue)
{
    // Found by the mutation loop: the tree kept both attributes, played the first and saved
    // the last, so a save and restore changed the sound.
    const std::string text = "<?xml version=\"1.0\"?><Korvane><PARAM id=\"release\" value=\"0.3\" value=\"0.15\"/>"
                             "<PARAM id=\"decay\" value=\"junk\" value=\"0.7\"/></Korvane>";
    setParameter (p, "decay", 0.4f);
    // The first of each duplicated attribute is the one read: release gets 0.3, and decay's first
    // value "junk" is refused, so decay keeps 0.4 rather than taking the second value 0.7.
    p.setStateInformation (wrapText (text).getData(), (int) wrapText (text).getSize());

    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("release")->load(), 0.3f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("decay")->load(), 0.4f);

    KorvaneAudioProcessor other;
    restore (other, save (p));
    // A save and restore gives the same snapshot, so the saved document holds the value that was
    // applied.
    EXPECT_EQ (snapshot (other), snapshot (p));
}

//==============================================================================
TEST_F (State, ReadsNoByteBeyondTheGivenSize)
{
    // Every prefix of a valid state, and blobs whose text ends in an unfinished UTF-8
    // sequence with no zero after it, each placed right before an unreadable page.
    moveAwayFromDefaults (p);
    const auto before = snapshot (p);
    const auto valid = save (p);

    // Every strictly shorter prefix of a valid blob, from 0 bytes up to one less than its size,
    // must be refused.
    for (size_t length = 0; length < valid.getSize(); ++length)
    {
        GuardedBytes guarded (valid.getData(), length);
        p.setStateInformation (guarded.data(), guarded.size());
        EXPECT_EQ (snapshot (p), before) << "prefix of " << length << " bytes";
    }

    for (const char* ending : { "\xe2", "\xe2\x82", "\xf0\x9f\x8e", "\xc3" })
    {
        // The root is self-closed, so only the incomplete byte sequence follows it at the very
        // end.
        auto blob = wrapText (std::string ("<Korvane cutoff_midi_cc=\"1\"/>") + ending);
        blob.setSize (blob.getSize() - 1); // no terminating zero: the count runs to the last byte
        GuardedBytes guarded (blob.getData(), blob.getSize());
        p.setStateInformation (guarded.data(), guarded.size());
        EXPECT_EQ (snapshot (p), before);
    }

    // The full state still restores from guarded memory.
    KorvaneAudioProcessor other;
    GuardedBytes guarded (valid.getData(), valid.getSize());
    // The full-length copy in guarded memory restores to the same snapshot, so the guard causes no
    // refusal by itself.
    other.setStateInformation (guarded.data(), guarded.size());
    EXPECT_EQ (snapshot (other), before);
}

TEST_F (State, ThousandsOfRandomMutationsNeverCrashOrYieldNaN)
{
    moveAwayFromDefaults (p);
    p.startLearn ("detune");
    const auto valid = save (p);
    // The learn on detune stays pending throughout; no restore may end or change it.
    const juce::String learning = p.learningParamID();
    // The XML text without header or trailing zero, used by the text-only mutations.
    const std::string validText (static_cast<const char*> (valid.getData()) + 8, valid.getSize() - 9);

    // A fixed seed applies the same mutations on every run, so a failing iteration number can be
    // run again.
    std::mt19937 rng (20240611);
    // Returns a uniform index from 0 to n - 1; for n of 0 it returns 0 without building a
    // distribution, whose upper bound n - 1 would wrap around.
    auto pick = [&] (size_t n) { return n == 0 ? (size_t) 0 : std::uniform_int_distribution<size_t> (0, n - 1) (rng); };
    const char* const tokens[] = { "nan", "inf", "-1", "1e999", "\"", "<", ">", "/>", "&", "&amp;", "PARAM", "value",
                                   "_midi_cc", "999", "\xff", "<![CDATA[", "<!--", "Korvane", "=" };

    int taken = 0;
    for (int iteration = 0; iteration < 5000; ++iteration)
    {
        // Even iterations damage the blob as stored; odd ones damage only the text and frame
        // it again with a correct length, so the damage reaches the XML and its values.
        const bool textOnly = iteration % 2 == 1;
        std::string bytes = textOnly ? validText : std::string (static_cast<const char*> (valid.getData()), valid.getSize());
        // Each iteration applies 1 to 5 edits.
        const int edits = 1 + (int) pick (4);

        for (int e = 0; e < edits; ++e)
        {
            // In text mode, one edit in three picks a position and replaces it with a random digit
            // if it holds a digit; any other byte is left as it is.
            if (textOnly && pick (3) == 0)
            {
                // A digit swapped for another keeps the document well-formed.
                const size_t at = pick (bytes.size());
                if (bytes[at] >= '0' && bytes[at] <= '9')
                    bytes[at] = (char) ('0' + pick (10));
                continue;
            }

            // Seven edits are possible: flip one bit, set a byte to a random value, truncate,
            // insert a token, erase 1 to 16 bytes, or copy up to 64 bytes to another place. For
            // raw blobs of at least 8 bytes, the last one writes a random length below twice the
            // blob's size into the length field.
            switch (pick (7))
            {
                case 0: if (! bytes.empty()) bytes[pick (bytes.size())] ^= (char) (1 << pick (8)); break;
                case 1: if (! bytes.empty()) bytes[pick (bytes.size())] = (char) pick (256); break;
                case 2: bytes.resize (pick (bytes.size() + 1)); break;
                case 3: bytes.insert (pick (bytes.size() + 1), tokens[pick (std::size (tokens))]); break;
                case 4: if (! bytes.empty()) { const size_t at = pick (bytes.size()); bytes.erase (at, 1 + pick (16)); } break;
                case 5: { const size_t at = pick (bytes.size() + 1); bytes.insert (at, bytes.substr (pick (bytes.size() + 1), 1 + pick (64))); } break;
                default: if (! textOnly && bytes.size() >= 8) { const juce::uint32 length = (juce::uint32) (rng() % (bytes.size() * 2)); std::memcpy (&bytes[4], &length, 4); } break;
            }
        }

        if (textOnly)
        {
            // Text-only results are framed again, so the header and trailing zero are correct and
            // only the XML is damaged.
            const auto framed = wrapText (bytes);
            bytes.assign (static_cast<const char*> (framed.getData()), framed.getSize());
        }

        const auto treeBefore = p.parameters.state;
        // Each mutated blob is read from guarded memory, so any read past its size faults here as
        // well.
        GuardedBytes guarded (bytes.data(), bytes.size());
        p.setStateInformation (guarded.data(), guarded.size());

        // A restore that is taken replaces the tree state's tree.
        const auto now = snapshot (p);
        // Comparing ValueTrees tests whether both refer to the same shared tree, so a taken
        // restore that installs a new tree counts even if its values are equal.
        if (p.parameters.state != treeBefore)
            ++taken;
        for (size_t i = 0; i < now.values.size(); ++i)
        {
            // Whatever was taken, every raw value must be finite and within 0 to 1, and every
            // controller must be either noController or valid.
            ASSERT_TRUE (std::isfinite (now.values[i]) && now.values[i] >= 0.0f && now.values[i] <= 1.0f)
                << "iteration " << iteration << " parameter " << KorvaneAudioProcessor::parameterIDs[i] << " = " << now.values[i];
            ASSERT_TRUE (now.controllers[i] == MidiCCMap::noController || MidiCCMap::isValidController (now.controllers[i]))
                << "iteration " << iteration;
        }
        ASSERT_EQ (now.learning, learning) << "iteration " << iteration;

        // Whatever was taken saves and restores cleanly into a fresh instance.
        if (iteration % 25 == 0)
        {
            // Every 25th iteration, 200 in all, the accepted state is saved and restored into a
            // fresh instance.
            KorvaneAudioProcessor other;
            restore (other, save (p));
            auto expected = now;
            // The fresh instance has no pending learn, so learning is cleared from the expected
            // snapshot.
            expected.learning = {};
            ASSERT_EQ (snapshot (other), expected) << "iteration " << iteration;

            // Rendering 64 samples from p checks that the accepted values give finite audio.
            for (float s : renderBlock (p, 64))
                ASSERT_TRUE (std::isfinite (s)) << "iteration " << iteration;
        }
    }

    // Many mutations still unwrap (a changed digit, say), so the loop reaches the value
    // and controller checks, not only the outer refusals.
    EXPECT_GT (taken, 500);
    // The count is printed so the share of accepted mutations shows in the test log.
    std::cout << "[          ] " << taken << " of 5000 mutated states were taken\n";
}

// Found by fuzzing: JUCE's XML reader loops for ever on a processing instruction inside an
// element that text follows, so a damaged project hung the host thread that restored it.
TEST_F (State, ProcessingInstructionInsideTheDocumentIsRefusedInsteadOfHangingTheReader)
{
    // Each text holds a processing instruction after the opening root element; the third also
    // mixes control bytes with unbalanced tags.
    const std::string cases[] = {
        "<Korvane><?x?>a</Korvane>",
        "<?xml version=\"1.0\"?><Korvane><PARAM id=\"cutoff\" value=\"0.8\"/><?pi data?>text</Korvane>",
        "<Korvane><a><a><a><a\x01<?xml version\x01<?xml</a></a></a></a></a></a></a></a>?>a></a></Korvane>",
    };

    for (const auto& text : cases)
    {
        KorvaneAudioProcessor processor;
        setParameter (processor, "cutoff", 0.33f);
        restore (processor, wrapText (text));
        // cutoff stays at 0.33 in every case, including the second, whose PARAM sets cutoff to
        // 0.8; the whole document is refused, not applied in part.
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("cutoff")->load(), 0.33f) << text;
    }
}
