# retrace_opl_emulators(TARGET SOURCE): the static library TARGET of the OPL emulators in an
# unpacked adplug source package (Nuked OPL3 behind CNemuopl, the MAME model behind CEmuopl), the
# files the installed library builds them from; <adplug/...> resolves into the package's src/.
# The caller adds its compile options.
function(retrace_opl_emulators target source)
    set(adplug_src ${source}/src)
    if(NOT EXISTS ${adplug_src}/nukedopl.c)
        message(FATAL_ERROR "${adplug_src}/nukedopl.c is missing: not an adplug source package")
    endif()
    set(adplug_include ${CMAKE_CURRENT_BINARY_DIR}/adplug-include)
    file(MAKE_DIRECTORY ${adplug_include})
    file(CREATE_LINK ${adplug_src} ${adplug_include}/adplug SYMBOLIC)
    add_library(${target} STATIC
        ${adplug_src}/nemuopl.cpp ${adplug_src}/nukedopl.c ${adplug_src}/emuopl.cpp
        ${adplug_src}/fmopl.c)
    target_include_directories(${target} SYSTEM PUBLIC ${adplug_include})
endfunction()
