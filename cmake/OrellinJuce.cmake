# JUCE's modules compile once, into static libraries that every plug-in product, the tests, the tools
# and the benchmark link. juce_audio_processors is the one module compiled in two variants: without
# plug-in hosting for the bundles and tools, with VST3 and LV2 hosting for the tests, which load the
# built bundles. So the bundles carry no hosting code (lilv, serd, a VST3 host) that a host could
# bind to.

# Settings every translation unit that sees JUCE must agree on.
set(ORELLIN_JUCE_SETTINGS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The processors module's sources leave the module's interface, so that each consumer picks a variant.
get_target_property(ORELLIN_PROCESSORS_SOURCES juce_audio_processors INTERFACE_SOURCES)
set_property(TARGET juce_audio_processors PROPERTY INTERFACE_SOURCES "")

# Position-independent (the modules go into plug-in bundles) and hidden: a bundle exports only its
# format's entry points.
function(orellin_hidden_pic target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Every module but juce_audio_processors. The modules are linked privately, so that their sources
# compile here only; orellin_juce below passes on their headers and definitions.
add_library(orellin_juce_modules STATIC)
target_compile_definitions(orellin_juce_modules PUBLIC ${ORELLIN_JUCE_SETTINGS})
target_link_libraries(orellin_juce_modules
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_recommended_config_flags
    PUBLIC
        PkgConfig::FFTW3F
        # The image libraries Debian's JUCE decodes with, which it links only into its own targets.
        $<LINK_ONLY:juce::pkgconfig_JUCE_IMG_LINUX_DEPS>)
orellin_hidden_pic(orellin_juce_modules)
# The Standalone speaks JACK (the library is loaded when the JACK device type is scanned, so nothing
# links it) under the product's name: the device code compiles here, outside any plug-in target, where
# the framework would call the client "JUCEJack".
target_compile_definitions(orellin_juce_modules PRIVATE JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="${ORELLIN_PROJECT_NAME}")

add_library(orellin_juce INTERFACE)
target_link_libraries(orellin_juce INTERFACE orellin_juce_modules)
# JUCE's headers count as system headers, so that our warning flags speak about our code only.
target_include_directories(orellin_juce SYSTEM INTERFACE $<TARGET_PROPERTY:orellin_juce_modules,INCLUDE_DIRECTORIES>)
target_compile_definitions(orellin_juce INTERFACE $<TARGET_PROPERTY:orellin_juce_modules,COMPILE_DEFINITIONS>)

# juce_audio_processors without hosting (orellin_juce_processors) and with it (..._hosting).
foreach(variant IN ITEMS processors processors_hosting)
    add_library(orellin_juce_${variant} STATIC ${ORELLIN_PROCESSORS_SOURCES})
    target_link_libraries(orellin_juce_${variant} PUBLIC orellin_juce PRIVATE juce::juce_recommended_config_flags)
    orellin_hidden_pic(orellin_juce_${variant})
endforeach()
target_compile_definitions(orellin_juce_processors_hosting PUBLIC JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
