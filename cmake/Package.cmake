# The Debian package: `cpack -G DEB` in the build folder writes korvane_<version>_<arch>.deb.
# What goes where (under /usr; `cmake --install build` puts the same under /usr/local, where
# hosts look as well):
#   lib/vst3/Korvane.vst3                               the VST3 plug-in
#   lib/lv2/Korvane.lv2                                 the LV2 plug-in, its presets inside
#   share/vst3/presets/BRENN-AUDIO/Korvane/*.vstpreset  the factory presets, flat: VST3 hosts
#                                                       list them as factory presets only there
#   bin/korvane-render                                  the command-line renderer
#   bin/korvane                                         the Standalone program, with a menu
#   share/applications/korvane.desktop                  entry and share/pixmaps/korvane.png
#   share/doc/korvane/                                  the musician's guide and the README
# The sanitizer builds make neither formats nor programs to package.
if(KORVANE_SANITIZE_THREAD OR KORVANE_SANITIZE_ADDRESS)
    return()
endif()

get_target_property(korvane_vst3_bundle Korvane_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(korvane_lv2_bundle Korvane_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

install(DIRECTORY "${korvane_vst3_bundle}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${korvane_lv2_bundle}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(DIRECTORY presets/factory/ DESTINATION share/vst3/presets/BRENN-AUDIO/Korvane
        FILES_MATCHING PATTERN "*.vstpreset")
install(TARGETS korvane-render RUNTIME DESTINATION bin)
install(PROGRAMS "$<TARGET_FILE:Korvane_Standalone>" DESTINATION bin RENAME korvane)
install(FILES packaging/korvane.desktop DESTINATION share/applications)
install(FILES resources/mascot.png DESTINATION share/pixmaps RENAME korvane.png)
install(FILES docs/guide.md docs/korvane-window.png README.md DESTINATION share/doc/korvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "BRENN-AUDIO")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Monophonic acid-bass synthesiser (VST3, LV2, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION "Korvane is a monophonic acid-bass instrument by BRENN-AUDIO: one voice with \
a square/saw oscillator pair, a sub-oscillator, accent build-up and a four-pole diode-ladder filter, \
a phrase generator that invents one-bar bass lines, a step sequencer synced to the host's transport, \
MIDI learn on every knob and drag-and-drop MIDI export. This package holds the VST3 and LV2 plug-ins \
with their factory presets, the Standalone program and the command-line renderer korvane-render.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "BRENN-AUDIO <support@brenn-audio.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brenn-audio.example/")
# korvane_<version>_<architecture>.deb, the architecture as dpkg names it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are the shared libraries the binaries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
