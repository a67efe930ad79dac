# retrace_opl_emulators(TARGET SOURCE [NUKED_COMPILER CC]): the static library TARGET of the OPL
# emulators in an unpacked adplug source package (Nuked OPL3 behind CNemuopl, the MAME model
# behind CEmuopl), the files the installed library builds them from; <adplug/...> resolves into
# the package's src/. The caller adds its compile options. With NUKED_COMPILER, Nuked OPL3 is
# compiled by that C compiler at -O3 instead of the target's (see the top-level CMakeLists.txt).
function(retrace_opl_emulators target source)
    cmake_parse_arguments(PARSE_ARGV 2 OPL "" "NUKED_COMPILER" "")
    set(adplug_src ${source}/src)
    if(NOT EXISTS ${adplug_src}/nukedopl.c)
        message(FATAL_ERROR "${adplug_src}/nukedopl.c is missing: not an adplug source package")
    endif()
    set(adplug_include ${CMAKE_CURRENT_BINARY_DIR}/adplug-include)
    file(MAKE_DIRECTORY ${adplug_include})
    file(CREATE_LINK ${adplug_src} ${adplug_include}/adplug SYMBOLIC)
    set(nuked ${adplug_src}/nukedopl.c)
    if(OPL_NUKED_COMPILER)
        # Position-independent, so that it links into the program and a shared library alike;
        # no sanitizer: the package's code is not ours to mend.
        set(nuked ${CMAKE_CURRENT_BINARY_DIR}/nukedopl${CMAKE_C_OUTPUT_EXTENSION})
        add_custom_command(OUTPUT ${nuked}
            COMMAND ${OPL_NUKED_COMPILER} -O3 -fPIC -w -c ${adplug_src}/nukedopl.c -o ${nuked}
            DEPENDS ${adplug_src}/nukedopl.c ${adplug_src}/nukedopl.h
            COMMENT "Compiling Nuked OPL3 with ${OPL_NUKED_COMPILER}"
            VERBATIM)
    endif()
    add_library(${target} STATIC
        ${adplug_src}/nemuopl.cpp ${nuked} ${adplug_src}/emuopl.cpp ${adplug_src}/fmopl.c)
    target_include_directories(${target} SYSTEM PUBLIC ${adplug_include})
endfunction()
