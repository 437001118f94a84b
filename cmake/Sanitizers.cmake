# KORVANE_SANITIZE_ADDRESS: the whole build (JUCE's modules included) with AddressSanitizer and
# UndefinedBehaviorSanitizer, plus libFuzzer's coverage hooks so the fuzz targets (cmake/Fuzz.cmake)
# can link against the same objects as the unit tests. Needs clang; scripts/test.sh configures it
# in build-asan/. Included before any target is made, so every target takes these flags.
option(KORVANE_SANITIZE_ADDRESS "Build everything with AddressSanitizer, UBSan and fuzzer coverage (clang)" OFF)

if(KORVANE_SANITIZE_ADDRESS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KORVANE_SANITIZE_ADDRESS needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()

    # UBSan checks stay recoverable so that the runtime's suppression file applies; the tests
    # and fuzzers run with halt_on_error=1, so the first report still stops them.
    set(KORVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
    add_compile_options(${KORVANE_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
    add_link_options(${KORVANE_SANITIZER_FLAGS})

    set(KORVANE_SANITIZER_ENVIRONMENT
        "ASAN_OPTIONS=halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/ubsan.supp")
endif()

# KORVANE_SANITIZE_THREAD: the whole build with ThreadSanitizer, for the concurrency stress tests
# (scripts/test.sh configures it in build-tsan/). JUCE's modules are instrumented too, so a race
# through JUCE code is seen as well.
if(KORVANE_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
endif()
