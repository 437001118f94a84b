# korvane-render: the command-line demo renderer, built from the plug-in's shared code.
if(NOT KORVANE_SANITIZE_THREAD)
    add_executable(korvane-render
        render/KorvaneRender.cpp
        render/RenderOptions.cpp)
    target_compile_definitions(korvane-render PRIVATE $<TARGET_PROPERTY:Korvane,COMPILE_DEFINITIONS>)
    target_include_directories(korvane-render PRIVATE $<TARGET_PROPERTY:Korvane,INCLUDE_DIRECTORIES> render)
    target_link_libraries(korvane-render PRIVATE Korvane juce::juce_recommended_config_flags)
    target_compile_options(korvane-render PRIVATE ${KORVANE_WARNING_FLAGS})

    # The end-to-end test runs the real program.
    if(TARGET RendererTest)
        target_sources(RendererTest PRIVATE render/RenderOptions.cpp)
        target_include_directories(RendererTest PRIVATE render)
        target_compile_definitions(RendererTest PRIVATE KORVANE_RENDER_BINARY="$<TARGET_FILE:korvane-render>")
        add_dependencies(RendererTest korvane-render)
    endif()
endif()
