# header_check: every header under src/ compiles on its own. One generated translation unit per
# header, holding nothing but its #include, compiled with the usage requirements of the library the
# header belongs to (its own and those of everything it links, public and private).
#
# Which library a header belongs to, as tests/build/check_includes.py decides it: the library that
# lists it as a source, else the one that lists a source of the same name beside it (x.hpp with
# x.cpp), else the package (talvex_package) declared by the nearest CMakeLists.txt at or above its
# folder. A header whose library is not part of this build is left to the build that has it.
# Builds for Windows compile the headers in win/ folders; the others every header but those, so each
# header is compiled alone once, by the build that has its platform.

function(talvex_header_check_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    talvex_header_check_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(talvex_header_check)
  set(src_root ${PROJECT_SOURCE_DIR}/src)
  talvex_header_check_targets(${src_root} targets)
  get_property(packages GLOBAL PROPERTY TALVEX_PACKAGES)

  # Sources, and source names without their suffix, to the targets that list them.
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(interface_sources ${target} INTERFACE_SOURCES)
    foreach(source IN LISTS sources interface_sources)
      if(source MATCHES "^\\$<" OR source MATCHES "NOTFOUND$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(REMOVE_EXTENSION path LAST_ONLY OUTPUT_VARIABLE stem)
      string(MAKE_C_IDENTIFIER "${path}" path_key)
      string(MAKE_C_IDENTIFIER "${stem}" stem_key)
      set_property(GLOBAL APPEND PROPERTY TALVEX_HC_SOURCE_${path_key} ${target})
      set_property(GLOBAL APPEND PROPERTY TALVEX_HC_STEM_${stem_key} ${target})
    endforeach()
  endforeach()
  foreach(package IN LISTS packages)
    get_target_property(dir ${package} SOURCE_DIR)
    string(MAKE_C_IDENTIFIER "${dir}" dir_key)
    set_property(GLOBAL APPEND PROPERTY TALVEX_HC_PACKAGE_${dir_key} ${package})
  endforeach()

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${src_root}/*.hpp ${src_root}/*.h)
  set(owners "")
  foreach(header IN LISTS headers)
    cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${src_root} OUTPUT_VARIABLE rel)
    string(REGEX MATCH "/win/" in_win_folder "/${rel}")
    if(WIN32 AND NOT in_win_folder OR NOT WIN32 AND in_win_folder)
      continue()
    endif()

    string(MAKE_C_IDENTIFIER "${header}" path_key)
    get_property(owner GLOBAL PROPERTY TALVEX_HC_SOURCE_${path_key})
    if(NOT owner)
      cmake_path(REMOVE_EXTENSION header LAST_ONLY OUTPUT_VARIABLE stem)
      string(MAKE_C_IDENTIFIER "${stem}" stem_key)
      get_property(owner GLOBAL PROPERTY TALVEX_HC_STEM_${stem_key})
    endif()
    cmake_path(GET header PARENT_PATH dir)
    while(NOT owner)
      string(MAKE_C_IDENTIFIER "${dir}" dir_key)
      get_property(owner GLOBAL PROPERTY TALVEX_HC_PACKAGE_${dir_key})
      if(dir STREQUAL src_root)
        break()
      endif()
      cmake_path(GET dir PARENT_PATH dir)
    endwhile()
    if(NOT owner)
      continue()
    endif()
    list(GET owner 0 owner)

    set(unit ${CMAKE_CURRENT_BINARY_DIR}/header_check/${rel}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${rel}\"\n")
    list(APPEND owners ${owner})
    list(APPEND units_${owner} ${unit})
  endforeach()

  list(REMOVE_DUPLICATES owners)
  add_custom_target(header_check ALL)
  foreach(owner IN LISTS owners)
    add_library(header_check_${owner} OBJECT ${units_${owner}})
    # The owner's direct dependencies, for their include folders and definitions: targets only
    # (system libraries carry none), and of those the ones visible here (an imported target of a
    # package's own find_package is not).
    get_target_property(links ${owner} LINK_LIBRARIES)
    set(usage ${owner})
    foreach(link IN LISTS links)
      if(TARGET ${link})
        list(APPEND usage ${link})
      endif()
    endforeach()
    target_link_libraries(header_check_${owner} PRIVATE ${usage})
    # Only whether each header compiles on its own matters, not the code it makes; a unity batch
    # would compile headers together and hide what one of them lacks.
    target_compile_options(header_check_${owner} PRIVATE -O0 -g0)
    set_target_properties(header_check_${owner} PROPERTIES UNITY_BUILD OFF)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(header_check_${owner} PRIVATE -Wsubobject-linkage)
    endif()
    add_dependencies(header_check header_check_${owner})
  endforeach()
endfunction()

talvex_header_check()
