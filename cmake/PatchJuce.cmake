# The VST3 wrapper of Debian's JUCE 7.0.5 appends a private-data trailer to every saved state
# (a zero int64, the data, its size as int64, "JUCEPrivateData") and on restore trusts that
# size: a damaged project file makes it read far outside the state, or parse a block that asks
# for gigabytes, and the host crashes before the plug-in's own checked loader runs. The VST3
# target therefore compiles a corrected copy of the wrapper, made here from the installed one.
#
# The same copy mends a freeze: the installed setComponentState calls the host's
# restartComponent before returning. A host loading a preset or a project calls it while
# holding its own locks, and Ardour 7.3 (Debian 12's) then waits for itself for ever.
#
# Each correction replaces one exact passage. If an installed JUCE no longer has the passage,
# configuring stops: the copy is never built from a wrapper these corrections were not made for.

get_target_property(KORVANE_JUCE_MODULES juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(KORVANE_VST3_WRAPPER "${KORVANE_JUCE_MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(KORVANE_VST3_WRAPPER_CHECKED "${CMAKE_BINARY_DIR}/juce_patched/juce_VST3_Wrapper_checked.cpp")

file(READ "${KORVANE_VST3_WRAPPER}" korvane_wrapper)
# Debian ships the file with CRLF line ends; the passages below are matched with LF.
string(REPLACE "\r\n" "\n" korvane_wrapper "${korvane_wrapper}")

function(korvane_replace_once description old new)
    string(FIND "${korvane_wrapper}" "${old}" first)
    string(FIND "${korvane_wrapper}" "${old}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${KORVANE_VST3_WRAPPER}: the passage for '${description}' was not found exactly once; "
                            "this JUCE differs from 7.0.5 and the wrapper correction must be revised.")
    endif()
    string(REPLACE "${old}" "${new}" replaced "${korvane_wrapper}")
    set(korvane_wrapper "${replaced}" PARENT_SCOPE)
endfunction()

# 1. The identifier at the end is compared byte for byte; decoding the last bytes as UTF-8
#    could read up to three bytes past the state.
korvane_replace_once("identifier comparison" [=[
            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
]=] [=[
            // Korvane: compared byte for byte, so nothing past the state is read.
            if (std::memcmp (buffer + size - jucePrivDataIdentifierSize, kJucePrivateDataIdentifier, jucePrivDataIdentifierSize) == 0)
]=])

# 2. The trailer's size is taken only if it fits the bytes given. A damaged trailer is ignored
#    and the plug-in receives all the data; its own format carries its own checked length.
korvane_replace_once("trailer size" [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
]=] [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Korvane: a size that does not fit the data given means a damaged trailer. It is
                // then ignored, instead of 'size' wrapping round and the private data being read
                // from far outside the buffer.
                const auto trailerOverhead = (uint64) (jucePrivDataIdentifierSize + 2 * sizeof (uint64));

                if (size >= trailerOverhead && privateDataSize <= size - trailerOverhead)
                {
                    size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }
]=])

# 3. The private data holds only the bypass flag this wrapper writes. ValueTree::readFromData
#    trusts the counts inside it (an array "of two billion entries" exhausts memory), so the
#    block is accepted only when it is exactly one of the two blocks the wrapper writes.
korvane_replace_once("private data" [=[
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty ("Bypass", var (false))));
]=] [=[
                // Korvane: matched against the two blocks writeJucePrivateStateInformation makes.
                for (const bool bypassed : { false, true })
                {
                    MemoryOutputStream expected;
                    ValueTree privateData (kJucePrivateDataIdentifier);
                    privateData.setProperty ("Bypass", var (bypassed), nullptr);
                    privateData.writeToStream (expected);

                    if (expected.getDataSize() == static_cast<size_t> (sizeInBytes)
                        && std::memcmp (expected.getData(), data, expected.getDataSize()) == 0)
                    {
                        setBypassed (bypassed);
                        break;
                    }
                }
]=])

# 4. setComponentState calls nothing on the host's component handler: the host is inside its own
#    call and may hold locks that restartComponent needs. The host learns of the new values
#    from the message thread once it has returned (through the wrapper's own restarter, which
#    is what every other restart of the wrapper goes through).
korvane_replace_once("restart inside setComponentState" [=[
        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);
]=] [=[
        // Korvane: never a synchronous call back into the host from inside its own call.
        deferredParamValuesRestart.triggerAsyncUpdate();

        return Vst::EditController::setComponentState (stream);
]=])

korvane_replace_once("deferred restart member" [=[
    ComponentRestarter componentRestarter { *this };
]=] [=[
    ComponentRestarter componentRestarter { *this };

    // Korvane: tells the host, from the message thread and after setComponentState has
    // returned, that the parameter values changed. Declared after the restarter it uses, so
    // it is destroyed (and any pending update cancelled) first.
    struct DeferredParamValuesRestart  : public AsyncUpdater
    {
        explicit DeferredParamValuesRestart (ComponentRestarter& r) : restarter (r) {}
        ~DeferredParamValuesRestart() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { restarter.restart (Vst::kParamValuesChanged); }
        ComponentRestarter& restarter;
    };

    DeferredParamValuesRestart deferredParamValuesRestart { componentRestarter };
]=])

# The copy lives in the build tree, so the wrapper's relative includes point back at the module.
string(REPLACE "#include \"../utility/" "#include \"${KORVANE_JUCE_MODULES}/juce_audio_plugin_client/utility/"
       korvane_wrapper "${korvane_wrapper}")

# Written only when it changes, so configuring again does not rebuild the VST3.
file(WRITE "${KORVANE_VST3_WRAPPER_CHECKED}.new" "${korvane_wrapper}")
configure_file("${KORVANE_VST3_WRAPPER_CHECKED}.new" "${KORVANE_VST3_WRAPPER_CHECKED}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KORVANE_VST3_WRAPPER}")

# The VST3 format's wrapper sources: the installed translation unit (which only includes the
# wrapper) is swapped for the corrected copy. The LV2 and Standalone builds are unaffected.
get_target_property(korvane_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FILTER korvane_vst3_sources EXCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
list(APPEND korvane_vst3_sources "${KORVANE_VST3_WRAPPER_CHECKED}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${korvane_vst3_sources}")
