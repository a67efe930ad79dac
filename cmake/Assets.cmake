# The asset catalogue: every asset is a file produced by a tool at build time. Tools register
# their outputs with retrace_asset(); the catalogue source is generated once all are known, in
# the order of content/issue.manifest, which must list every one of them and no other.
#
#   retrace_asset(NAME <AssetName> FILE <path> KIND <text-page|text-block|pcx|hsc|font-set>
#                 DEPENDS <targets or files>)
#
# A text page the manifest marks "header" begins with a TextPageHeader that the program never
# addresses: the catalogue points at the first byte after it, and the size excludes it.
function(retrace_asset)
    cmake_parse_arguments(A "" "NAME;FILE;KIND" "DEPENDS" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY RETRACE_ASSETS "${A_NAME}|${A_KIND}|${A_FILE}")
    set_property(GLOBAL APPEND PROPERTY RETRACE_ASSET_FILES "${A_FILE}")
    set_property(GLOBAL APPEND PROPERTY RETRACE_ASSET_DEPENDS ${A_DEPENDS})
endfunction()

# Tests: one executable per folder of tests, registered with CTest through gtest discovery.
function(retrace_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # Every header of src/ is in reach, the manifest's tables among them.
    target_link_libraries(${name} PRIVATE ${T_LIBS} retrace_issue GTest::gtest
        GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        RETRACE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" RETRACE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
