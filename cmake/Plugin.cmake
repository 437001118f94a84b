# The update check (plugin/editor/UpdateCheck.*): one HTTPS request to the maker's server each time
# the window opens. -DKORVANE_UPDATE_CHECK=OFF builds Korvane without it: nothing is ever
# sent, and neither libcurl nor JUCE's use of it is linked.
option(KORVANE_UPDATE_CHECK "Ask the maker's server for a newer release when the window opens" ON)
if(KORVANE_UPDATE_CHECK)
    set(korvane_use_curl 1)
else()
    set(korvane_use_curl 0)
endif()

# The plug-in: one shared-code target (named Korvane) that the VST3, LV2 and Standalone
# wrappers, the tests, the benchmarks and the command-line renderer all link. It holds the
# processor (plugin/), the visualiser (plugin/visualiser/) and the window (plugin/editor/), and
# JUCE's modules, compiled once here for all of them; the engine is a library of its own
# (cmake/Engine.cmake) that it links.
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

# Every .cpp of plugin/, plugin/visualiser/ and plugin/editor/ is part of the shared code.
file(GLOB KORVANE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/plugin/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/plugin/visualiser/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/plugin/editor/*.cpp")

target_sources(Korvane PRIVATE ${KORVANE_SOURCES})
set_source_files_properties(${KORVANE_SOURCES} PROPERTIES COMPILE_OPTIONS "${KORVANE_WARNING_FLAGS}")
# Each folder is on the include path, so a header is included by its name alone.
target_include_directories(Korvane PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}/plugin"
    "${CMAKE_CURRENT_SOURCE_DIR}/plugin/visualiser"
    "${CMAKE_CURRENT_SOURCE_DIR}/plugin/editor")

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
        KorvaneEngine
        juce::juce_recommended_config_flags)

if(NOT KORVANE_UPDATE_CHECK)
    target_compile_definitions(Korvane PUBLIC KORVANE_UPDATE_CHECK=0)   # see plugin/editor/UpdateCheck.h
endif()

if(TARGET KorvaneBinaryData)
    target_link_libraries(Korvane PRIVATE KorvaneBinaryData)
endif()

# Where the built bundles land, for the host tests and the install step of the main job.
set(KORVANE_VST3_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/Korvane_artefacts/${CMAKE_BUILD_TYPE}/VST3/Korvane.vst3")

# Links a program or library to the project's shared code and gives it the same JUCE settings
# and include paths: the plug-in's shared code (processor, window, visualiser and the engine,
# with the one compiled copy of JUCE's modules), or with ENGINE_ONLY the engine alone (for what
# needs neither JUCE nor a processor, such as the voice's tests).
function(korvane_link_shared_code target)
    cmake_parse_arguments(arg "ENGINE_ONLY" "" "" ${ARGN})
    if(arg_ENGINE_ONLY)
        target_link_libraries(${target} PRIVATE KorvaneEngine)
    else()
        target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Korvane,COMPILE_DEFINITIONS>)
        target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Korvane,INCLUDE_DIRECTORIES>)
        target_link_libraries(${target} PRIVATE Korvane juce::juce_recommended_config_flags)
    endif()
    target_compile_options(${target} PRIVATE ${KORVANE_WARNING_FLAGS})
endfunction()
