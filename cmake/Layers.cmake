# The program's folders as libraries, one per folder of src/, layered as src/layers.txt says.
# Each library's include root holds only its own folder and those it declares: the folders are
# reached as "folder/header.h" (host/session/session.h) through a directory of the build tree that
# links to that folder alone, so an include of an undeclared folder fails to compile.
set(RETRACE_LAYERS_FILE ${PROJECT_SOURCE_DIR}/src/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RETRACE_LAYERS_FILE})

# The declared uses of FOLDER: PUBLIC (its headers') and PRIVATE (its sources' only).
function(retrace_layer_uses folder public_out private_out)
    file(STRINGS ${RETRACE_LAYERS_FILE} lines REGEX "^${folder}:")
    if(NOT lines)
        message(FATAL_ERROR "src/${folder} is not listed in src/layers.txt")
    endif()
    string(REGEX REPLACE "^${folder}:" "" uses "${lines}")
    string(FIND "${uses}" "|" bar)
    if(bar EQUAL -1)
        set(public "${uses}")
        set(private "")
    else()
        string(SUBSTRING "${uses}" 0 ${bar} public)
        math(EXPR after "${bar} + 1")
        string(SUBSTRING "${uses}" ${after} -1 private)
    endif()
    separate_arguments(public)
    separate_arguments(private)
    set(${public_out} ${public} PARENT_SCOPE)
    set(${private_out} ${private} PARENT_SCOPE)
endfunction()

# Makes DIR reachable by TARGET (with SCOPE) as "NAME/header.h" and nothing else: an include root
# of the build tree that holds NAME alone, a link to DIR.
function(retrace_include_root target scope name dir)
    string(REPLACE "/" "_" flat ${name})
    set(root ${PROJECT_BINARY_DIR}/include/${flat})
    get_filename_component(parent ${root}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
    target_include_directories(${target} ${scope} ${root})
endfunction()

# retrace_layer(FOLDER [SOURCES extra...] [EXCLUDE files...] [LISTED files...]): the library
# retrace_FOLDER (host/session: retrace_host_session) of src/FOLDER/*.cpp (not its subfolders,
# which are folders of their own), linked to the libraries of the folders it uses. LISTED gives
# the sources instead, and every .cpp of the folder must be among them.
function(retrace_layer folder)
    cmake_parse_arguments(L "" "" "SOURCES;EXCLUDE;LISTED" ${ARGN})
    set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
    string(REPLACE "/" "_" name ${folder})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(file IN LISTS L_EXCLUDE)
        list(REMOVE_ITEM sources ${dir}/${file})
    endforeach()
    if(L_LISTED)
        set(unlisted ${sources})
        list(REMOVE_ITEM unlisted ${L_LISTED})
        if(unlisted)
            message(FATAL_ERROR "src/${folder}: ${unlisted} in no list of its sources")
        endif()
        set(sources ${L_LISTED})
    endif()
    list(APPEND sources ${L_SOURCES})
    if(sources)
        add_library(retrace_${name} STATIC ${sources})
        set(scope PUBLIC)
    else()
        add_library(retrace_${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    retrace_include_root(retrace_${name} ${scope} ${folder} ${dir})
    retrace_layer_uses(${folder} public private)
    foreach(use IN LISTS public)
        string(REPLACE "/" "_" use ${use})
        target_link_libraries(retrace_${name} ${scope} retrace_${use})
    endforeach()
    foreach(use IN LISTS private)
        if(scope STREQUAL "INTERFACE")
            message(FATAL_ERROR "src/${folder} has no sources to use ${use} in")
        endif()
        string(REPLACE "/" "_" use ${use})
        target_link_libraries(retrace_${name} PRIVATE retrace_${use})
    endforeach()
endfunction()

# The layer check (cmake/CheckLayers.cmake) as a step of the build: an include across the layers
# fails the build, naming the file, whenever a source or a layers.txt changes.
function(retrace_layer_check)
    file(GLOB_RECURSE code CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
        ${PROJECT_SOURCE_DIR}/tools/*.h ${PROJECT_SOURCE_DIR}/tools/*.cpp
        ${PROJECT_SOURCE_DIR}/bench/*.h ${PROJECT_SOURCE_DIR}/bench/*.cpp
        ${PROJECT_SOURCE_DIR}/web/*.h ${PROJECT_SOURCE_DIR}/web/*.cpp)
    set(check ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
    set(stamp ${PROJECT_BINARY_DIR}/layer_check.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${check}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${check} ${RETRACE_LAYERS_FILE} ${PROJECT_SOURCE_DIR}/tools/layers.txt ${code}
        COMMENT "Checking the layers"
        VERBATIM)
    add_custom_target(layer_check ALL DEPENDS ${stamp})
endfunction()
