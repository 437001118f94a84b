# Images and dance data compiled into BinaryData. The files are drawn by tools/ and
# committed, so building the plug-in never runs the generator.
# Each file becomes BinaryData::<name>_<ext> (editorBackground.png -> editorBackground_png).
set(KORVANE_RESOURCES
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/editorBackground.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/ledOn.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/generateLeds.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/stopIcon.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/sparkleSheet.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/largeKnobHighlight.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/largeKnobShadow.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/largeKnobLine.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/largeKnobRing.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/largeKnobPointer.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/smallKnobHighlight.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/smallKnobShadow.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/smallKnobLine.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/smallKnobRing.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/smallKnobPointer.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/keyKnobPointer.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key0.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key1.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key2.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key3.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key4.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key5.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key6.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key7.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key8.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key9.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key10.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/key11.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/learnLit.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/diabloLit.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/dragHint.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/makerLogoBanner.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/ringQuarter.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/mascot.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/logoTile.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/letterL.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/letterE.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/letterA.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/letterR.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/letterN.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/letterI.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/letterG.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/smileys.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/danceFrames.bin"
)

if(KORVANE_RESOURCES)
    juce_add_binary_data(KorvaneBinaryData SOURCES ${KORVANE_RESOURCES})
    # Hidden like the rest of the plug-in's code: every JUCE plug-in has a BinaryData, and a host
    # process may load several of them.
    set_target_properties(KorvaneBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endif()
