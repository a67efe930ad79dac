# The effects benchmark; bench/CMakeLists.txt includes this file.
if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
endif()
add_executable(effects_bench ${CMAKE_CURRENT_LIST_DIR}/effects_bench.cpp)
target_link_libraries(effects_bench PRIVATE retrace_magazine benchmark::benchmark)
