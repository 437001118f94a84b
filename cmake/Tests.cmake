# Test executables. Each links the plug-in's shared code (korvane_link_shared_code, in
# cmake/Plugin.cmake), so the tests exercise exactly what ships, and takes over the plug-in's
# compile definitions and include paths. The engine's own tests (tests/engine/) link the engine
# alone, so they build before the plug-in has.
find_package(GTest REQUIRED)

# The shared test main, compiled once.
add_library(KorvaneTestMain OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/tests/main.cpp")
target_compile_definitions(KorvaneTestMain PRIVATE $<TARGET_PROPERTY:Korvane,COMPILE_DEFINITIONS>)
target_include_directories(KorvaneTestMain PRIVATE $<TARGET_PROPERTY:Korvane,INCLUDE_DIRECTORIES>)
target_link_libraries(KorvaneTestMain PRIVATE GTest::gtest juce::juce_recommended_config_flags)

if(NOT KORVANE_SANITIZE_THREAD)
    # One executable per test file (tests/*Test.cpp), so each suite builds and fails on its own.
    file(GLOB KORVANE_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp")
    foreach(test_source ${KORVANE_TEST_SOURCES})
        get_filename_component(test_name "${test_source}" NAME_WE)
        add_executable(${test_name} "${test_source}" $<TARGET_OBJECTS:KorvaneTestMain>)
        korvane_link_shared_code(${test_name})
        target_link_libraries(${test_name} PRIVATE GTest::gtest)
        add_test(NAME ${test_name} COMMAND ${test_name})
        # Where this build puts the Standalone program, for the screenshot command's test.
        target_compile_definitions(${test_name} PRIVATE
            KORVANE_STANDALONE_APP="${CMAKE_CURRENT_BINARY_DIR}/Korvane_artefacts/${CMAKE_BUILD_TYPE}/Standalone/Korvane")
        # Suites that open windows exit with 77 when there is no display (tests/main.cpp).
        set_tests_properties(${test_name} PROPERTIES SKIP_RETURN_CODE 77)
    endforeach()

    # The engine's tests: GoogleTest's own main, no JUCE, no processor.
    file(GLOB KORVANE_ENGINE_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/engine/*Test.cpp")
    foreach(test_source ${KORVANE_ENGINE_TEST_SOURCES})
        get_filename_component(test_name "${test_source}" NAME_WE)
        add_executable(${test_name} "${test_source}")
        korvane_link_shared_code(${test_name} ENGINE_ONLY)
        set_target_properties(${test_name} PROPERTIES KORVANE_JUCE none)
        target_link_libraries(${test_name} PRIVATE GTest::gtest GTest::gtest_main)
        add_test(NAME ${test_name} COMMAND ${test_name})
    endforeach()

    # Built without the update check, nothing is ever sent: the suites that need a request
    # to go out run only their cases that hold without one.
    if(NOT KORVANE_UPDATE_CHECK)
        set_tests_properties(UpdateCheckTest PROPERTIES ENVIRONMENT
            "GTEST_FILTER=UpdateCheck.AddressEndsInTheScriptAndTheUnencodedVersion:UpdateCheck.ABuildWithoutTheCheckNeverSendsARequest")
        set_tests_properties(PluginEditorNoticeTest PROPERTIES ENVIRONMENT
            "GTEST_FILTER=EditorNotice.WithoutAnUpdateTheLogoOpensAbout")
    endif()

    # The screenshot command's test runs the Standalone program this build makes. The sanitizer
    # build makes none (it checks what input can reach); the normal build runs that test.
    if(KORVANE_SANITIZE_ADDRESS)
        set_tests_properties(PluginEditorScreenshotTest PROPERTIES DISABLED TRUE)
    else()
        add_dependencies(PluginEditorScreenshotTest Korvane_Standalone)
    endif()
endif()

if(NOT KORVANE_SANITIZE_THREAD AND NOT KORVANE_SANITIZE_ADDRESS)
    # JUCE's modules with plug-in hosting (VST3 and LV2; the LV2 side brings JUCE's copy of lilv,
    # which reads a bundle's Turtle files), compiled once for the host tests and the host
    # benchmark. A static library of JUCE's modules as JUCE's own CMake documentation shows it:
    # the modules are linked privately, and their settings and include paths are handed on.
    add_library(KorvaneHostJuce STATIC)
    target_link_libraries(KorvaneHostJuce
        PRIVATE
            juce::juce_audio_processors
            juce::juce_audio_utils
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PUBLIC
            juce::juce_recommended_config_flags)
    target_compile_definitions(KorvaneHostJuce
        PUBLIC
            JUCE_STANDALONE_APPLICATION=1
            JUCE_PLUGINHOST_VST3=1
            JUCE_PLUGINHOST_LV2=1
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
        INTERFACE
            $<TARGET_PROPERTY:KorvaneHostJuce,COMPILE_DEFINITIONS>)
    target_include_directories(KorvaneHostJuce INTERFACE $<TARGET_PROPERTY:KorvaneHostJuce,INCLUDE_DIRECTORIES>)

    # What a real host sees: loads the built VST3 and LV2 bundles through JUCE's own VST3 and
    # LV2 hosting.
    set(KORVANE_LV2_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/Korvane_artefacts/${CMAKE_BUILD_TYPE}/LV2/Korvane.lv2")
    file(GLOB KORVANE_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/*.cpp")
    add_executable(KorvaneHostTests ${KORVANE_HOST_TEST_SOURCES})
    set_target_properties(KorvaneHostTests PROPERTIES OUTPUT_NAME KorvaneHostTests
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/KorvaneHostTests_artefacts/${CMAKE_BUILD_TYPE}")
    target_compile_definitions(KorvaneHostTests PRIVATE
        KORVANE_VST3_BUNDLE="${KORVANE_VST3_BUNDLE}"
        KORVANE_LV2_BUNDLE="${KORVANE_LV2_BUNDLE}")
    target_compile_options(KorvaneHostTests PRIVATE ${KORVANE_WARNING_FLAGS})
    # The committed presets are read with the preset files' code (cmake/Presets.cmake) and
    # compared with the parameter table (the engine's); their JUCE is the hosting one.
    set_target_properties(KorvaneHostTests PROPERTIES KORVANE_JUCE host)
    target_link_libraries(KorvaneHostTests PRIVATE KorvanePresetFiles KorvaneEngine KorvaneHostJuce GTest::gtest)
    add_dependencies(KorvaneHostTests Korvane_VST3 Korvane_LV2)
    add_test(NAME KorvaneHostTests COMMAND KorvaneHostTests)
endif()

# Stress tests of the thread hand-overs; in a KORVANE_SANITIZE_THREAD build they run
# under ThreadSanitizer (the whole build, JUCE included, is instrumented there).
file(GLOB KORVANE_CONCURRENCY_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/concurrency/*.cpp")
if(KORVANE_CONCURRENCY_TEST_SOURCES)
    add_executable(KorvaneConcurrencyTests ${KORVANE_CONCURRENCY_TEST_SOURCES} $<TARGET_OBJECTS:KorvaneTestMain>)
    korvane_link_shared_code(KorvaneConcurrencyTests)
    target_link_libraries(KorvaneConcurrencyTests PRIVATE GTest::gtest)
    add_test(NAME KorvaneConcurrencyTests COMMAND KorvaneConcurrencyTests)
    set_tests_properties(KorvaneConcurrencyTests PROPERTIES
        ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/concurrency/tsan.supp")
endif()
