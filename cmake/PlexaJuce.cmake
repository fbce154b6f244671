# JUCE is compiled once, into plexa_juce. Its include folders and definitions
# are passed on as INTERFACE properties, so every library, program, test and
# benchmark that links it sees the same configuration.

pkg_check_modules(JUCE_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

# The local-content viewer's web view: the framework's browser component runs
# WebKit2GTK in a child process and loads GTK and WebKit when it first opens
# a page, so only their headers are needed here, not their libraries.
pkg_check_modules(JUCE_WEBKIT REQUIRED webkit2gtk-4.0 gtk+-3.0)

# Flags our own code shares with the JUCE build (the plug-in builds add them
# to their own JUCE compilation too).
set(PLEXA_JUCE_DEFINITIONS
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

add_library(plexa_juce STATIC)
# Every LV2 world the framework's libraries make goes through our own set-up
# (platform/Lv2Worlds.h), and every call its X11 embedding posts is held to
# the life of the embedding (platform/EmbeddingPosts.h), and its plug-in
# message thread sleeps until it has work (platform/MessageThreadSleep.h):
# built into this library, beside what they wrap, so every program that
# links the framework links them too.
target_sources(plexa_juce PRIVATE
    "${CMAKE_SOURCE_DIR}/platform/Lv2Worlds.cpp"
    "${CMAKE_SOURCE_DIR}/platform/EmbeddingPosts.cpp"
    "${CMAKE_SOURCE_DIR}/platform/MessageThreadSleep.cpp")
target_include_directories(plexa_juce PRIVATE "${CMAKE_SOURCE_DIR}")
target_link_options(plexa_juce INTERFACE
    "LINKER:--wrap=lilv_world_new"
    "LINKER:--wrap=lilv_world_load_all"
    "LINKER:--wrap=lilv_world_load_resource"
    "LINKER:--wrap=lilv_world_free"
    "LINKER:--wrap=_ZN4juce22juce_handleXEmbedEventEPNS_13ComponentPeerEPv"
    "LINKER:--wrap=_ZN4juce14MessageManager9callAsyncESt8functionIFvvEE"
    "LINKER:--wrap=_ZN4juce32dispatchNextMessageOnSystemQueueEb")
target_link_libraries(plexa_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_cryptography
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_osc
    PUBLIC
        PkgConfig::JUCE_CODECS)
target_compile_definitions(plexa_juce
    PUBLIC ${PLEXA_JUCE_DEFINITIONS}
    INTERFACE $<TARGET_PROPERTY:plexa_juce,COMPILE_DEFINITIONS>)
target_include_directories(plexa_juce
    PUBLIC "${CMAKE_SOURCE_DIR}/platform/vst2shim"
    PRIVATE ${JUCE_WEBKIT_INCLUDE_DIRS}
    INTERFACE $<TARGET_PROPERTY:plexa_juce,INCLUDE_DIRECTORIES>)
# The framework names the JACK client of a program after a compile-time
# constant ("JUCEJack" unless told otherwise). Only its audio-device module
# reads it, so only that file is told.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Plexa\"")

# Extra compile flags for the framework's own sources only. The sanitizer
# build makes undefined-behaviour checks recoverable there, so a finding
# inside the framework can be suppressed by name while our code still stops
# at its first one.
set(PLEXA_FRAMEWORK_FLAGS "" CACHE STRING "Extra compile flags for the framework's sources only")
separate_arguments(plexa_framework_flags UNIX_COMMAND "${PLEXA_FRAMEWORK_FLAGS}")
target_compile_options(plexa_juce PRIVATE ${plexa_framework_flags})

find_package(Threads REQUIRED)
target_link_libraries(plexa_juce PUBLIC Threads::Threads ${CMAKE_DL_LIBS} rt)
set_target_properties(plexa_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Our libraries: one per subsystem folder.
function(plexa_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# A library that holds built-ins. The registry (builtins/registry), added
# after every such library, links them all: a new built-in's library is
# listed nowhere else.
function(plexa_add_builtin_library name)
    plexa_add_library(${name} ${ARGN})
    set_property(GLOBAL APPEND PROPERTY PLEXA_BUILTIN_LIBRARIES ${name})
endfunction()
