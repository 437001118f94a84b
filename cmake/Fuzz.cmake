# libFuzzer targets (tests/fuzz/*Fuzzer.cpp), built only in the sanitizer build: each links the
# plug-in's shared code, instrumented for coverage, with ASan and UBSan watching. scripts/test.sh
# runs each for a bounded time from its committed seed corpus in tests/fuzz/corpus/<name>/.
# The same build runs every unit test under the sanitizers (the host tests, which load the
# uninstrumented bundles of the normal build, stay out of it).
if(KORVANE_SANITIZE_ADDRESS)
    file(GLOB KORVANE_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/*Fuzzer.cpp")
    set(KORVANE_FUZZ_TARGETS "")

    foreach(fuzz_source ${KORVANE_FUZZ_SOURCES})
        get_filename_component(fuzz_name "${fuzz_source}" NAME_WE)
        add_executable(${fuzz_name} "${fuzz_source}")
        korvane_link_shared_code(${fuzz_name})
        target_include_directories(${fuzz_name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
        target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
        list(APPEND KORVANE_FUZZ_TARGETS ${fuzz_name})
    endforeach()

    # The renderer's input is read by the renderer's own code, outside the shared code.
    if(TARGET RenderMidiInputFuzzer)
        target_link_libraries(RenderMidiInputFuzzer PRIVATE KorvaneRenderer)
    endif()

    # Every unit test runs with the sanitizer options (halt on the first report, suppressions).
    get_property(korvane_all_tests DIRECTORY PROPERTY TESTS)
    foreach(test_name ${korvane_all_tests})
        set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${KORVANE_SANITIZER_ENVIRONMENT}")
    endforeach()

    # What scripts/test.sh builds here: the unit tests and the fuzzers, not the plug-in formats.
    add_custom_target(KorvaneSanitizerChecks)
    add_dependencies(KorvaneSanitizerChecks ${korvane_all_tests} ${KORVANE_FUZZ_TARGETS})

    # For the fuzz stage of scripts/test.sh: the same options as the tests.
    string(REPLACE ";" "\n" korvane_env_lines "${KORVANE_SANITIZER_ENVIRONMENT}")
    file(WRITE "${CMAKE_BINARY_DIR}/sanitizer.env" "${korvane_env_lines}\n")
endif()
