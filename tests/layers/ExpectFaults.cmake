# Runs the layer check on the fixture ROOT and passes when the check fails and names every fault
# of ROOT/expected.txt, each a line of its own. Run as:
#   cmake -DCHECK=<CheckLayers.cmake> -DROOT=<fixture> -P ExpectFaults.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
    message(FATAL_ERROR "the layer check passed ${ROOT}:\n${out}")
endif()
string(REPLACE "\n" ";" got "${out}")
file(STRINGS ${ROOT}/expected.txt expected)
foreach(line IN LISTS expected)
    if(NOT line IN_LIST got)
        message(FATAL_ERROR "the layer check did not say\n  ${line}\nit said:\n${out}")
    endif()
endforeach()
