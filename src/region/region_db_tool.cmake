# The host program talvex-region-db (tools/region_db), and talvex_region_convert() to run it.
#
# It is built as a project of its own with the host's compiler, so even the mingw builds, whose
# executables cannot run here, can convert data sets while they build.
include(ExternalProject)

set(TALVEX_REGION_DB_TOOL ${CMAKE_BINARY_DIR}/host/region_db/talvex-region-db CACHE INTERNAL "")
ExternalProject_Add(talvex_region_db_tool
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/region_db
  BINARY_DIR ${CMAKE_BINARY_DIR}/host/region_db
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${TALVEX_REGION_DB_TOOL})

# talvex_region_convert(<output> <mode> <input>): <mode> is from-ip2region or from-text.
function(talvex_region_convert output mode input)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${TALVEX_REGION_DB_TOOL} ${mode} ${input} ${output}
    DEPENDS ${TALVEX_REGION_DB_TOOL} talvex_region_db_tool ${input}
    COMMENT "Converting ${input} into a region database"
    VERBATIM)
endfunction()
