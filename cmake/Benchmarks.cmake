# Benchmarks print figures; they are built with the plug-in but never run as tests.
if(NOT KORVANE_SANITIZE_THREAD AND NOT KORVANE_SANITIZE_ADDRESS)
    find_package(benchmark REQUIRED)
    file(GLOB KORVANE_BENCHMARK_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/*.cpp")
    if(KORVANE_BENCHMARK_SOURCES)
        add_executable(KorvaneBenchmarks ${KORVANE_BENCHMARK_SOURCES})
        target_compile_definitions(KorvaneBenchmarks PRIVATE $<TARGET_PROPERTY:Korvane,COMPILE_DEFINITIONS>)
        target_include_directories(KorvaneBenchmarks PRIVATE $<TARGET_PROPERTY:Korvane,INCLUDE_DIRECTORIES>)
        target_link_libraries(KorvaneBenchmarks PRIVATE Korvane benchmark::benchmark juce::juce_recommended_config_flags)
    endif()

    # The shipped VST3 as a host runs it (JUCE's own VST3 hosting), for figures a musician's
    # DAW would see.
    juce_add_console_app(KorvaneHostBenchmark PRODUCT_NAME "KorvaneHostBenchmark")
    target_sources(KorvaneHostBenchmark PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/host/Vst3HostBenchmark.cpp")
    target_include_directories(KorvaneHostBenchmark PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/plugin")
    target_compile_definitions(KorvaneHostBenchmark PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        KORVANE_VST3_BUNDLE="${KORVANE_VST3_BUNDLE}")
    target_link_libraries(KorvaneHostBenchmark PRIVATE
        juce::juce_audio_processors juce::juce_recommended_config_flags benchmark::benchmark)
    add_dependencies(KorvaneHostBenchmark Korvane_VST3)
endif()
