# Images and dance data compiled into BinaryData. The files are drawn by tools/ and
# committed, so building the plug-in never runs the generator.
set(KORVANE_RESOURCES
)

if(KORVANE_RESOURCES)
    juce_add_binary_data(KorvaneBinaryData SOURCES ${KORVANE_RESOURCES})
    set_target_properties(KorvaneBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
