# What an install puts where. The same files go into one of two layouts:
#
#   the standard layout, relative to the prefix (`cmake --install build [--prefix P]`, the Debian
#   package): P/lib/vst3, P/lib/lv2, P/bin, P/share/... With the prefix /usr these are the folders
#   hosts and desktops search for every user; /usr/local (CMake's default prefix) is searched too.
#
#   the user's layout, component "user", relative to the home folder and installed only when named
#   (`cmake --install build --component user --prefix ~`, which `tools/build.sh install` runs):
#   ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share/...
#
# Plug-in bundles are folders the framework lays out; they are copied whole. Their binaries, and the
# Standalone renamed to a command name, are stripped on `--strip` and in the package, as
# install(TARGETS) strips the tools.

set(ORELLIN_VST3_BUNDLES Orellin OrellinAutomix OrellinViewer)
set(ORELLIN_LV2_BUNDLES Orellin OrellinMono OrellinAutomix OrellinAutomixMono OrellinViewer)
set(ORELLIN_INSTALLED_TOOLS orellin-render orellin-tables orellin-quality orellin-viewer)
set(ORELLIN_STANDALONE_COMMAND tv-orellin)
# Where VST3 hosts look for presets: <presets>/<vendor>/<plug-in>/.
set(ORELLIN_VST3_PRESET_FOLDER "${ORELLIN_COMPANY_NAME}/TV Orellin")

# The desktop entries: the Standalone and the viewer program, both with the product's icon.
set(ORELLIN_DESKTOP_DIR "${CMAKE_BINARY_DIR}/desktop")
function(orellin_desktop_entry file name comment command)
    file(WRITE "${ORELLIN_DESKTOP_DIR}/${file}"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=${name}\n"
        "Comment=${comment}\n"
        "Exec=${command}\n"
        "Icon=tv-orellin\n"
        "Terminal=false\n"
        "Categories=AudioVideo;Audio;\n"
        "Keywords=voice;dialogue;noise;lavalier;\n")
endfunction()
orellin_desktop_entry(tv-orellin.desktop "TV Orellin" "Voice clean-up and shaping for body-worn microphones"
    ${ORELLIN_STANDALONE_COMMAND})
orellin_desktop_entry(tv-orellin-viewer.desktop "TV Orellin Viewer"
    "Every TV Orellin instance's spectrum in one window" orellin-viewer)

# A manual page for every installed program: what it says to --help, and for the Standalone, which
# opens its window instead, a text of its own.
set(ORELLIN_MAN_DIR "${CMAKE_BINARY_DIR}/man")
set(ORELLIN_MAN_PAGES)
function(orellin_man_page name summary)
    cmake_parse_arguments(ARG "" "PROGRAM;TEXT" "" ${ARGN})
    set(page "${ORELLIN_MAN_DIR}/${name}.1.gz")
    set(source -DTEXT=${ARG_TEXT})
    set(depends)
    if(ARG_PROGRAM)
        set(source -DPROGRAM=$<TARGET_FILE:${ARG_PROGRAM}>)
        set(depends ${ARG_PROGRAM})
    endif()
    add_custom_command(OUTPUT "${page}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${ORELLIN_MAN_DIR}"
        COMMAND "${CMAKE_COMMAND}" -DNAME=${name} -DSUMMARY=${summary} ${source} -DVERSION=${PROJECT_VERSION}
            -DHOMEPAGE=${ORELLIN_PROJECT_URI} -DOUTPUT=${page} -P "${ORELLIN_CMAKE_DIR}/OrellinManPage.cmake"
        DEPENDS ${depends} "${ORELLIN_CMAKE_DIR}/OrellinManPage.cmake"
        VERBATIM)
    set(ORELLIN_MAN_PAGES ${ORELLIN_MAN_PAGES} "${page}" PARENT_SCOPE)
endfunction()
orellin_man_page(${ORELLIN_STANDALONE_COMMAND} "TV Orellin as an application of its own"
    TEXT "tv-orellin opens TV Orellin, the voice clean-up plug-in, in a window of its own, on an audio device of the Options menu (ALSA, or JACK as the client 'TV Orellin'). It takes no arguments.")
orellin_man_page(orellin-render "render audio files through TV Orellin" PROGRAM orellin-render)
orellin_man_page(orellin-quality "measure TV Orellin's noise reducer on speech" PROGRAM orellin-quality)
orellin_man_page(orellin-tables "show the tables TV Orellin instances share" PROGRAM orellin-tables)
orellin_man_page(orellin-viewer "every TV Orellin instance's spectrum in one window" PROGRAM orellin-viewer)
add_custom_target(orellin-man-pages ALL DEPENDS ${ORELLIN_MAN_PAGES})

# One layout: folders relative to the prefix, then the component's name and whether a full install
# leaves it out.
function(orellin_install_layout)
    cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "VST3;LV2;BIN;SHARE;VST3_PRESETS;COMPONENT" "" ${ARGN})
    set(common COMPONENT ${ARG_COMPONENT})
    if(ARG_EXCLUDE_FROM_ALL)
        list(APPEND common EXCLUDE_FROM_ALL)
    endif()

    foreach(product ${ORELLIN_VST3_BUNDLES})
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:${product}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${ARG_VST3}" USE_SOURCE_PERMISSIONS ${common})
    endforeach()
    foreach(product ${ORELLIN_LV2_BUNDLES})
        install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:${product}_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
            DESTINATION "${ARG_LV2}" USE_SOURCE_PERMISSIONS ${common})
    endforeach()
    install(DIRECTORY "${CMAKE_BINARY_DIR}/vst3-presets/TV Orellin/"
        DESTINATION "${ARG_VST3_PRESETS}/${ORELLIN_VST3_PRESET_FOLDER}" ${common})

    install(PROGRAMS "$<TARGET_FILE:Orellin_Standalone>" DESTINATION "${ARG_BIN}"
        RENAME ${ORELLIN_STANDALONE_COMMAND} ${common})
    install(TARGETS ${ORELLIN_INSTALLED_TOOLS} RUNTIME DESTINATION "${ARG_BIN}" ${common})

    install(FILES "${ORELLIN_DESKTOP_DIR}/tv-orellin.desktop" "${ORELLIN_DESKTOP_DIR}/tv-orellin-viewer.desktop"
        DESTINATION "${ARG_SHARE}/applications" ${common})
    install(FILES ${ORELLIN_MAN_PAGES} DESTINATION "${ARG_SHARE}/man/man1" ${common})
    install(FILES "${PROJECT_SOURCE_DIR}/resources/icon-256.png" DESTINATION "${ARG_SHARE}/icons/hicolor/256x256/apps"
        RENAME tv-orellin.png ${common})

    # Everything this layout installed so far that is a plug-in binary or the Standalone.
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
                if(installed MATCHES \"\\\\.so$|/${ORELLIN_STANDALONE_COMMAND}$\")
                    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${installed}\"
                        RESULT_VARIABLE stripped)
                    if(NOT stripped EQUAL 0)
                        message(FATAL_ERROR \"Could not strip \${installed}\")
                    endif()
                endif()
            endforeach()
        endif()" ${common})
endfunction()

orellin_install_layout(VST3 lib/vst3 LV2 lib/lv2 BIN bin SHARE share VST3_PRESETS share/vst3/presets
    COMPONENT orellin)
orellin_install_layout(VST3 .vst3 LV2 .lv2 BIN .local/bin SHARE .local/share VST3_PRESETS .vst3/presets
    COMPONENT user EXCLUDE_FROM_ALL)
