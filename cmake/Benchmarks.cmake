# Benchmarks print figures; they are built with the plug-in but never run as tests.
if(NOT KORVANE_SANITIZE_THREAD AND NOT KORVANE_SANITIZE_ADDRESS)
    find_package(benchmark REQUIRED)
    file(GLOB KORVANE_BENCHMARK_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/*.cpp")
    if(KORVANE_BENCHMARK_SOURCES)
        add_executable(KorvaneBenchmarks ${KORVANE_BENCHMARK_SOURCES})
        korvane_link_shared_code(KorvaneBenchmarks)
        target_link_libraries(KorvaneBenchmarks PRIVATE benchmark::benchmark)
    endif()

    # The shipped VST3 as a host runs it (JUCE's own VST3 hosting), for figures a musician's
    # DAW would see. It links the hosting build of JUCE's modules the host tests link.
    add_executable(KorvaneHostBenchmark "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/host/Vst3HostBenchmark.cpp")
    set_target_properties(KorvaneHostBenchmark PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/KorvaneHostBenchmark_artefacts/${CMAKE_BUILD_TYPE}")
    target_compile_definitions(KorvaneHostBenchmark PRIVATE KORVANE_VST3_BUNDLE="${KORVANE_VST3_BUNDLE}")
    target_compile_options(KorvaneHostBenchmark PRIVATE ${KORVANE_WARNING_FLAGS})
    set_target_properties(KorvaneHostBenchmark PROPERTIES KORVANE_JUCE host)
    target_link_libraries(KorvaneHostBenchmark PRIVATE KorvaneEngine KorvaneHostJuce benchmark::benchmark)
    add_dependencies(KorvaneHostBenchmark Korvane_VST3)
endif()
