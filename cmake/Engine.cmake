# The engine (plugin/engine/): the voice and its fast maths, notes and held keys, the phrase
# generator, sequencer, history, mutation and swing, knob smoothing, the parameter table and the
# MIDI export. It knows nothing of hosts, windows or AudioProcessor: it is compiled against the
# headers of juce_core and juce_audio_basics only (the MIDI export writes a juce::MidiFile), and
# the program it is linked into brings the one compiled copy of JUCE's modules (the plug-in's
# shared code, or the hosting library of the host tests). The voice and the sequencer use no
# JUCE at all, so a test of them links the engine alone.

# Lets code outside the JUCE targets see the headers of the given JUCE modules, with the module
# settings JUCE gives them, without compiling the modules' sources into it.
function(korvane_use_juce_headers target)
    foreach(module ${ARGN})
        target_include_directories(${target} PRIVATE
            $<TARGET_GENEX_EVAL:${module},$<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>>)
        target_compile_definitions(${target} PRIVATE
            $<TARGET_GENEX_EVAL:${module},$<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>>)
    endforeach()
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
endfunction()

# Which compiled JUCE the engine's code (and the preset files', cmake/Presets.cmake) finds in a
# program: the plug-in's shared code, unless the program sets KORVANE_JUCE to "host" (the host
# tests and benchmark, cmake/Tests.cmake) or to "none" (the engine's tests, which need none).
# Named as a link dependency (for linking only: none of its settings reach the engine), so the
# linker always sees that JUCE after the code that uses it.
add_library(KorvaneJuceForEngine INTERFACE)
target_link_libraries(KorvaneJuceForEngine INTERFACE
    "$<LINK_ONLY:$<$<STREQUAL:$<TARGET_PROPERTY:KORVANE_JUCE>,>:Korvane>>"
    "$<LINK_ONLY:$<$<STREQUAL:$<TARGET_PROPERTY:KORVANE_JUCE>,host>:KorvaneHostJuce>>")

file(GLOB KORVANE_ENGINE_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/plugin/engine/*.cpp")
add_library(KorvaneEngine STATIC ${KORVANE_ENGINE_SOURCES})
target_include_directories(KorvaneEngine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/plugin/engine")
korvane_use_juce_headers(KorvaneEngine juce_core juce_audio_basics)
target_link_libraries(KorvaneEngine PRIVATE KorvaneJuceForEngine)
target_compile_options(KorvaneEngine PRIVATE ${KORVANE_WARNING_FLAGS})
# As the plug-in's own code: nothing of it is exported from the plug-in's shared object.
set_target_properties(KorvaneEngine PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
