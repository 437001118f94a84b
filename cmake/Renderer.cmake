# korvane-render: the command-line renderer (one phrase, loop packs, MIDI files), built from
# the plug-in's shared code. Its command line is read with CLI11 (Debian's libcli11-dev).
find_package(CLI11 CONFIG REQUIRED)

set(KORVANE_RENDER_SOURCES
    render/RenderOptions.cpp
    render/RenderSupport.cpp
    render/OutputFiles.cpp
    render/FloatWavWriter.cpp
    render/LoopPack.cpp
    render/MidiFileRender.cpp
    presets/src/FactoryPresets.cpp
    ${KORVANE_PRESET_FILE_SOURCES})

if(NOT KORVANE_SANITIZE_THREAD)
    add_executable(korvane-render render/KorvaneRender.cpp ${KORVANE_RENDER_SOURCES})
    target_compile_definitions(korvane-render PRIVATE $<TARGET_PROPERTY:Korvane,COMPILE_DEFINITIONS>)
    target_include_directories(korvane-render PRIVATE $<TARGET_PROPERTY:Korvane,INCLUDE_DIRECTORIES> render presets/src)
    target_link_libraries(korvane-render PRIVATE Korvane CLI11::CLI11 juce::juce_recommended_config_flags)
    target_compile_options(korvane-render PRIVATE ${KORVANE_WARNING_FLAGS})

    # The end-to-end test runs the real program; its option and file checks are linked in too.
    # The tests of what it does to files sit in a file of their own.
    if(TARGET RendererTest)
        target_sources(RendererTest PRIVATE ${KORVANE_RENDER_SOURCES} tests/RendererOutputs.cpp)
        target_include_directories(RendererTest PRIVATE render presets/src)
        target_link_libraries(RendererTest PRIVATE CLI11::CLI11)
        target_compile_definitions(RendererTest PRIVATE
            KORVANE_RENDER_BINARY="$<TARGET_FILE:korvane-render>"
            KORVANE_FACTORY_PRESETS_DIR="${KORVANE_FACTORY_PRESETS_DIR}")
        add_dependencies(RendererTest korvane-render)
    endif()
endif()
