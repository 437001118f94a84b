# korvane-render: the command-line renderer (one phrase, loop packs, MIDI files), built from
# the plug-in's shared code. Its command line is read with CLI11 (Debian's libcli11-dev).
find_package(CLI11 CONFIG REQUIRED)

if(NOT KORVANE_SANITIZE_THREAD)
    # Everything of the renderer but its main(), compiled once for the program, its tests and
    # the fuzz target of its MIDI input.
    add_library(KorvaneRenderer STATIC
        render/RenderOptions.cpp
        render/RenderSupport.cpp
        render/OutputFiles.cpp
        render/FloatWavWriter.cpp
        render/LoopPack.cpp
        render/MidiFileRender.cpp)
    target_include_directories(KorvaneRenderer PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/render")
    target_link_libraries(KorvaneRenderer PUBLIC KorvaneFactoryPresets PRIVATE CLI11::CLI11)
    korvane_link_shared_code(KorvaneRenderer)

    add_executable(korvane-render render/KorvaneRender.cpp)
    target_link_libraries(korvane-render PRIVATE KorvaneRenderer)
    korvane_link_shared_code(korvane-render)

    # The end-to-end test runs the real program; its option and file checks are linked in too.
    # The tests of what it does to files sit in a file of their own.
    if(TARGET RendererTest)
        target_sources(RendererTest PRIVATE tests/RendererOutputs.cpp)
        target_link_libraries(RendererTest PRIVATE KorvaneRenderer)
        target_compile_definitions(RendererTest PRIVATE
            KORVANE_RENDER_BINARY="$<TARGET_FILE:korvane-render>"
            KORVANE_FACTORY_PRESETS_DIR="${KORVANE_FACTORY_PRESETS_DIR}")
        add_dependencies(RendererTest korvane-render)
    endif()
endif()
