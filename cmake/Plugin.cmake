# The update check (plugin/UpdateCheck.*): one HTTPS request to the maker's server each time
# the window opens. -DKORVANE_UPDATE_CHECK=OFF builds Korvane without it: nothing is ever
# sent, and neither libcurl nor JUCE's use of it is linked.
option(KORVANE_UPDATE_CHECK "Ask the maker's server for a newer release when the window opens" ON)
if(KORVANE_UPDATE_CHECK)
    set(korvane_use_curl 1)
else()
    set(korvane_use_curl 0)
endif()

# The plug-in: one shared-code target (named Korvane) that the VST3, LV2 and Standalone
# wrappers, the tests, the benchmarks and the command-line renderer all link.
juce_add_plugin(Korvane
    PRODUCT_NAME "Korvane"
    COMPANY_NAME "BRENN-AUDIO"
    COMPANY_WEBSITE "https://brenn-audio.example"
    COMPANY_EMAIL "support@brenn-audio.example"
    BUNDLE_ID "example.brenn-audio.korvane"
    VERSION ${PROJECT_VERSION}   # the version is written once, in the top-level project()
    PLUGIN_MANUFACTURER_CODE Manu
    PLUGIN_CODE Oxnu
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Synth
    LV2URI "https://brenn-audio.example/plugins/korvane"
    # The HTTPS update check uses JUCE's HTTP client, which is libcurl on Linux.
    NEEDS_CURL ${KORVANE_UPDATE_CHECK}
    FORMATS VST3 LV2 Standalone)

# Every plugin/*.cpp is part of the shared code.
file(GLOB KORVANE_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp")

target_sources(Korvane PRIVATE ${KORVANE_SOURCES})
set_source_files_properties(${KORVANE_SOURCES} PROPERTIES COMPILE_OPTIONS "${KORVANE_WARNING_FLAGS}")
target_include_directories(Korvane PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/plugin")

target_compile_definitions(Korvane
    PUBLIC
        # Debian's JUCE ships without the bundled FLAC and Ogg Vorbis codecs.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=${korvane_use_curl}
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # A Debian patch replaces the LV2URI argument by the plug-in name, so it is set here.
        JucePlugin_LV2URI="https://brenn-audio.example/plugins/korvane"
        # Hosts send controllers through the VST3 wrapper's MIDI mapping; MIDI learn needs them.
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=1)

target_link_libraries(Korvane
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_plugin_client
    PUBLIC
        juce::juce_recommended_config_flags)

if(NOT KORVANE_UPDATE_CHECK)
    target_compile_definitions(Korvane PUBLIC KORVANE_UPDATE_CHECK=0)   # see plugin/UpdateCheck.h
endif()

if(TARGET KorvaneBinaryData)
    target_link_libraries(Korvane PRIVATE KorvaneBinaryData)
endif()

# Where the built bundles land, for the host tests and the install step of the main job.
set(KORVANE_VST3_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/Korvane_artefacts/${CMAKE_BUILD_TYPE}/VST3/Korvane.vst3")
