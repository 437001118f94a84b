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
set(KORVANE_PRESET_FILE_SOURCES
    "${CMAKE_CURRENT_SOURCE_DIR}/presets/src/FactorySounds.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/presets/src/VstPreset.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/presets/src/Lv2Presets.cpp"
    "${CMAKE_BINARY_DIR}/generated/FactorySoundsTable.cpp")
set(KORVANE_FACTORY_PRESETS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/presets/factory")

if(NOT KORVANE_SANITIZE_THREAD)
    add_executable(korvane-presets
        presets/src/MakeFactoryPresets.cpp
        presets/src/FactoryPresets.cpp
        ${KORVANE_PRESET_FILE_SOURCES})
    target_compile_definitions(korvane-presets PRIVATE $<TARGET_PROPERTY:Korvane,COMPILE_DEFINITIONS>)
    target_include_directories(korvane-presets PRIVATE $<TARGET_PROPERTY:Korvane,INCLUDE_DIRECTORIES> presets/src)
    target_link_libraries(korvane-presets PRIVATE Korvane juce::juce_recommended_config_flags)
    target_compile_options(korvane-presets PRIVATE ${KORVANE_WARNING_FLAGS})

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
        target_sources(FactorySoundsTest PRIVATE ${KORVANE_PRESET_FILE_SOURCES})
        target_include_directories(FactorySoundsTest PRIVATE presets/src)
    endif()

    # The host tests load every committed preset and compare it with the table.
    if(TARGET KorvaneHostTests)
        target_sources(KorvaneHostTests PRIVATE ${KORVANE_PRESET_FILE_SOURCES})
        target_include_directories(KorvaneHostTests PRIVATE presets/src)
        target_compile_definitions(KorvaneHostTests PRIVATE KORVANE_FACTORY_PRESETS_DIR="${KORVANE_FACTORY_PRESETS_DIR}")
    endif()
endif()
