# One plug-in product on top of the shared code: its own name, codes, LV2 URI, formats and entry
# source. The product's own target compiles only its SOURCES and JUCE's plug-in client code; JUCE's
# modules and our shared code come compiled from orellin_core.
#
#   orellin_add_plugin(<target>
#       NAME <plug-in name> CODE <4 characters> LV2URI <uri> DESCRIPTION <text>
#       [LV2_CLASS <class of LV2 core, lv2:UtilityPlugin ...>]
#       FORMATS <VST3 LV2 Standalone ...> SOURCES <entry source ...>
#       [DEFINITIONS <definitions for SOURCES ...>] [LINK <libraries ...>]
#       [VST3_CATEGORIES <categories ...>] [FACTORY_PRESETS])
#
# FACTORY_PRESETS puts the repository's presets into the product's LV2 bundle (listed in its
# manifest) and writes them as .vstpreset files for its VST3 into vst3-presets/<plug-in name>.
#
# The main buses are whatever the processor made by the entry's createPluginFilter declares by
# default: LV2 fixes its ports from them, so a mono LV2 is a product of its own.
function(orellin_add_plugin target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "FACTORY_PRESETS" "NAME;CODE;LV2URI;DESCRIPTION;LV2_CLASS"
        "FORMATS;SOURCES;DEFINITIONS;LINK;VST3_CATEGORIES")
    if(NOT ARG_VST3_CATEGORIES)
        set(ARG_VST3_CATEGORIES Fx)
    endif()
    string(TOLOWER "${target}" lower)

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_NAME}"
        PLUGIN_NAME "${ARG_NAME}"
        VERSION "${PROJECT_VERSION}"
        COMPANY_NAME "${ORELLIN_COMPANY_NAME}"
        COMPANY_WEBSITE "${ORELLIN_COMPANY_WEBSITE}"
        COMPANY_EMAIL "${ORELLIN_COMPANY_EMAIL}"
        DESCRIPTION "${ARG_DESCRIPTION}"
        PLUGIN_MANUFACTURER_CODE Tvau
        PLUGIN_CODE ${ARG_CODE}
        BUNDLE_ID "example.tv-audio.${lower}"
        FORMATS ${ARG_FORMATS}
        LV2URI "${ARG_LV2URI}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    # Public, so that every wrapper sees it: Debian's JUCE otherwise takes the plug-in's name as the
    # LV2 URI before the generated header could define it.
    target_compile_definitions(${target} PUBLIC JucePlugin_LV2URI="${ARG_LV2URI}" PRIVATE ${ARG_DEFINITIONS})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} orellin_core juce::juce_recommended_config_flags)
    set_source_files_properties(${ARG_SOURCES} PROPERTIES COMPILE_OPTIONS "${ORELLIN_WARNINGS}")

    # Each bundle exports its format's entry points and nothing else.
    foreach(format IN ITEMS VST3 LV2)
        if(TARGET ${target}_${format})
            set(map "${ORELLIN_CMAKE_DIR}/exports/${format}.map")
            target_link_options(${target}_${format} PRIVATE "LINKER:--version-script=${map}")
            set_property(TARGET ${target}_${format} APPEND PROPERTY LINK_DEPENDS "${map}")
        endif()
    endforeach()

    # JUCE writes the LV2 metadata after linking; the correction runs right after it. The description
    # doubles as the rdfs:comment that hosts show.
    if(TARGET ${target}_LV2)
        if(NOT ARG_LV2_CLASS)
            message(FATAL_ERROR "orellin_add_plugin(${target}): an LV2 bundle needs an LV2_CLASS")
        endif()
        add_custom_command(TARGET ${target}_LV2 POST_BUILD
            COMMAND orellin-lv2-ttl
                --class "${ARG_LV2_CLASS}"
                --license "${ORELLIN_LICENSE_URI}"
                --project "${ORELLIN_PROJECT_URI}"
                --project-name "${ORELLIN_PROJECT_NAME}"
                --comment "${ARG_DESCRIPTION}"
                --version "${PROJECT_VERSION}"
                "$<TARGET_FILE_DIR:${target}_LV2>/dsp.ttl"
            VERBATIM)
    endif()

    # The presets are made from the plug-in's state as each sets it. JUCE rewrites the LV2 manifest
    # whenever the bundle links, so the presets follow every link (and every change to a preset,
    # which rebuilds orellin-presets).
    if(ARG_FACTORY_PRESETS AND TARGET ${target}_LV2)
        set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_LV2_presets.stamp")
        add_custom_command(OUTPUT "${stamp}"
            COMMAND orellin-presets lv2 "${ARG_LV2URI}" "$<TARGET_FILE_DIR:${target}_LV2>"
            COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
            DEPENDS orellin-presets ${target}_LV2
            VERBATIM)
        add_custom_target(${target}_LV2_presets ALL DEPENDS "${stamp}")
    endif()
    if(ARG_FACTORY_PRESETS AND TARGET ${target}_VST3)
        set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_VST3_presets.stamp")
        list(JOIN ARG_VST3_CATEGORIES "|" category)
        add_custom_command(OUTPUT "${stamp}"
            COMMAND orellin-presets vst3 Tvau ${ARG_CODE} "${ARG_NAME}" "${category}"
                "${CMAKE_BINARY_DIR}/vst3-presets/${ARG_NAME}"
            COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
            DEPENDS orellin-presets
            VERBATIM)
        add_custom_target(${target}_VST3_presets ALL DEPENDS "${stamp}")
    endif()
endfunction()
