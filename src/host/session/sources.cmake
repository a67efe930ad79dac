# The run session's sources, named once for the native build (src/CMakeLists.txt) and the web
# page's (web/CMakeLists.txt).
#   RETRACE_SESSION_SOURCES        what every host runs, the page included
#   RETRACE_SESSION_FILE_SOURCES   the files a run writes (PNG, WAV, trace, key record), for the
#                                  hosts that have a file system, and the small files it reads
set(RETRACE_SESSION_DIR ${CMAKE_CURRENT_LIST_DIR})
set(RETRACE_SESSION_SOURCES
    ${RETRACE_SESSION_DIR}/key_script.cpp
    ${RETRACE_SESSION_DIR}/keys.cpp
    ${RETRACE_SESSION_DIR}/options.cpp
    ${RETRACE_SESSION_DIR}/pacer.cpp
    ${RETRACE_SESSION_DIR}/place_watch.cpp
    ${RETRACE_SESSION_DIR}/places.cpp
    ${RETRACE_SESSION_DIR}/run.cpp
    ${RETRACE_SESSION_DIR}/screen_text.cpp
    ${RETRACE_SESSION_DIR}/session.cpp
    ${RETRACE_SESSION_DIR}/text_feed.cpp)
set(RETRACE_SESSION_FILE_SOURCES
    ${RETRACE_SESSION_DIR}/frame_checksum.cpp
    ${RETRACE_SESSION_DIR}/key_recorder.cpp
    ${RETRACE_SESSION_DIR}/output_files.cpp
    ${RETRACE_SESSION_DIR}/resume.cpp
    ${RETRACE_SESSION_DIR}/run_files.cpp
    ${RETRACE_SESSION_DIR}/shot.cpp
    ${RETRACE_SESSION_DIR}/small_file.cpp)
