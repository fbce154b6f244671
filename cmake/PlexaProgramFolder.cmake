# The program folder holds what the program finds beside itself at run time:
# the factory files (the plug-in list of the program's own "VST" folder and
# the "Plexa Standard" subsets), the scanner in "HelperApps" and the product's
# own VST plug-ins in "VST". A build tree's program folder is its output
# folder; an installed program's lies under the prefix at
# PLEXA_INSTALL_PROGRAM_DIR (the platform layer's folder rule looks there);
# the VST3 bundle carries one of its own in Contents/Resources.

set(PLEXA_FACTORY_DIR "${CMAKE_SOURCE_DIR}/hosting/factory")
set(PLEXA_INSTALL_PROGRAM_DIR "lib/plexa")
file(GLOB_RECURSE PLEXA_FACTORY_FILES CONFIGURE_DEPENDS
    RELATIVE "${PLEXA_FACTORY_DIR}" "${PLEXA_FACTORY_DIR}/*")

# A target (built by default) that keeps the factory files in destination up
# to date; WITH_PROGRAMS adds copies of the scanner, the product's VST
# plug-ins and the factory content package, for a program folder that is not
# the build's output folder.
function(plexa_add_program_folder target destination)
    cmake_parse_arguments(ARG "WITH_PROGRAMS" "" "" ${ARGN})
    set(outputs "")

    foreach(file IN LISTS PLEXA_FACTORY_FILES)
        add_custom_command(OUTPUT "${destination}/${file}"
            COMMAND "${CMAKE_COMMAND}" -E copy "${PLEXA_FACTORY_DIR}/${file}" "${destination}/${file}"
            DEPENDS "${PLEXA_FACTORY_DIR}/${file}"
            VERBATIM)
        list(APPEND outputs "${destination}/${file}")
    endforeach()

    if(ARG_WITH_PROGRAMS)
        foreach(program IN ITEMS "Veltrop;HelperApps/Veltrop" "Vendrix;VST/Vendrix64.so")
            list(GET program 0 programTarget)
            list(GET program 1 path)
            add_custom_command(OUTPUT "${destination}/${path}"
                COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${programTarget}>" "${destination}/${path}"
                DEPENDS ${programTarget}
                VERBATIM)
            list(APPEND outputs "${destination}/${path}")
        endforeach()

        # A plug-in's first start offers the factory library from its own
        # program folder, so the bundle carries the package as well.
        get_filename_component(packageName "${PLEXA_FACTORY_CONTENT_PACKAGE}" NAME)
        add_custom_command(OUTPUT "${destination}/${packageName}"
            COMMAND "${CMAKE_COMMAND}" -E copy "${PLEXA_FACTORY_CONTENT_PACKAGE}" "${destination}/${packageName}"
            DEPENDS "${PLEXA_FACTORY_CONTENT_PACKAGE}" PlexaFactoryContentPackage
            VERBATIM)
        list(APPEND outputs "${destination}/${packageName}")
    endif()

    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
