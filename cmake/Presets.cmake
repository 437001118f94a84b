# Factory sounds: the table presets/FactorySounds.txt, the korvane-presets program that turns
# it into .vstpreset files, and the factory-presets target that regenerates the committed
# files in presets/factory:   cmake --build build --target factory-presets
# The same program writes them as LV2 presets into every Korvane.lv2 the build links.

# The table is compiled in, so the renderer knows the sounds by name without any file beside it.
set(KORVANE_FACTORY_TABLE_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/presets/FactorySounds.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KORVANE_FACTORY_TABLE_SOURCE}")
file(READ "${KORVANE_FACTORY_TABLE_SOURCE}" KORVANE_FACTORY_TABLE)
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/presets/src/FactorySoundsTable.cpp.in"
               "${CMAKE_BINARY_DIR}/generated/FactorySoundsTable.cpp" @ONLY)

# Reading the table and preset files needs only JUCE's core, so the host tests use them too.
# Like the engine, this library is compiled against JUCE's headers only: the program it is
# linked into brings the compiled modules (the plug-in's shared code or the hosting library).
add_library(KorvanePresetFiles STATIC
    presets/src/FactorySounds.cpp
    presets/src/VstPreset.cpp
    presets/src/Lv2Presets.cpp
    "${CMAKE_BINARY_DIR}/generated/FactorySoundsTable.cpp")
target_include_directories(KorvanePresetFiles PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/presets/src")
korvane_use_juce_headers(KorvanePresetFiles juce_core juce_events juce_data_structures)
# The parameter table (a header of the engine's) names the values a sound sets.
target_link_libraries(KorvanePresetFiles PRIVATE KorvaneEngine KorvaneJuceForEngine)
target_compile_options(KorvanePresetFiles PRIVATE ${KORVANE_WARNING_FLAGS})
set_target_properties(KorvanePresetFiles PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
set(KORVANE_FACTORY_PRESETS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/presets/factory")

if(NOT KORVANE_SANITIZE_THREAD)
    # A factory sound played through the processor gives the state a preset file holds; the
    # preset program and the renderer share this code.
    add_library(KorvaneFactoryPresets STATIC presets/src/FactoryPresets.cpp)
    target_link_libraries(KorvaneFactoryPresets PUBLIC KorvanePresetFiles)
    korvane_link_shared_code(KorvaneFactoryPresets)

    add_executable(korvane-presets presets/src/MakeFactoryPresets.cpp)
    target_link_libraries(korvane-presets PRIVATE KorvaneFactoryPresets)
    korvane_link_shared_code(korvane-presets)

    add_custom_target(factory-presets
        COMMAND korvane-presets "${KORVANE_FACTORY_PRESETS_DIR}"
        DEPENDS korvane-presets
        COMMENT "Writing the factory presets into presets/factory"
        VERBATIM)

    # JUCE's helper writes the bundle's manifest after each link of the LV2 build; this step,
    # added after it, puts the factory sounds beside it (presets.ttl) and into the manifest.
    if(TARGET Korvane_LV2)
        add_dependencies(Korvane_LV2 korvane-presets)
        add_custom_command(TARGET Korvane_LV2 POST_BUILD
            COMMAND korvane-presets --lv2 "$<TARGET_FILE_DIR:Korvane_LV2>"
            VERBATIM)
    endif()

    if(TARGET FactorySoundsTest)
        target_link_libraries(FactorySoundsTest PRIVATE KorvanePresetFiles)
    endif()

    # The host tests load every committed preset and compare it with the table.
    if(TARGET KorvaneHostTests)
        target_compile_definitions(KorvaneHostTests PRIVATE KORVANE_FACTORY_PRESETS_DIR="${KORVANE_FACTORY_PRESETS_DIR}")
    endif()
endif()
