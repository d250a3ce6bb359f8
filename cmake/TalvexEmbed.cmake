# Files a package carries inside every executable that links it, as RCDATA resources (Windows only).
#
# talvex_embedded_files(<out> <dir>): the files in <dir> but its README, by name.
#
# talvex_embed_files(<package> DIR <dir> FILES <name>... NEEDED <name>... PREFIX <prefix>
#                    DESCRIPTION <text> STANDIN <name> <dll> <target> PLACEHOLDER_HINT <text>
#                    [MISSING_VAR <var>])
# embeds each of FILES from DIR, and for each NEEDED file that FILES lacks a placeholder of ours: the
# stand-in DLL <dll> (built by <target>) for the file named <name>, a small generated text file for
# the others, which says PLACEHOLDER_HINT. Resource names are PREFIX_ and the file name as an
# identifier in capitals (VMGW_WINDIVERT_DLL for WinDivert.dll): windres joins a quoted name to the
# quoted path of the line before. MISSING_VAR receives the NEEDED files that got a placeholder.
function(talvex_embedded_files out dir)
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*)
  list(REMOVE_ITEM files README.md)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Appends one resource line to the caller's rc_lines, and its file to rc_inputs.
macro(_talvex_embed_line prefix name path)
  string(MAKE_C_IDENTIFIER "${name}" id)
  string(TOUPPER "${prefix}_${id}" id)
  string(APPEND rc_lines "${id} RCDATA \"${path}\"\n")
  list(APPEND rc_inputs ${path})
endmacro()

function(talvex_embed_files package)
  cmake_parse_arguments(E "" "DIR;PREFIX;DESCRIPTION;PLACEHOLDER_HINT;MISSING_VAR"
                        "FILES;NEEDED;STANDIN" ${ARGN})
  list(GET E_STANDIN 0 standin_name)
  list(GET E_STANDIN 1 standin_dll)
  list(GET E_STANDIN 2 standin_target)
  file(RELATIVE_PATH generator ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
  set(rc_lines "// Generated from ${generator}: ${E_DESCRIPTION}, by file name.\n")
  set(rc_inputs "")
  foreach(name IN LISTS E_FILES)
    _talvex_embed_line(${E_PREFIX} ${name} ${E_DIR}/${name})
  endforeach()
  set(placeholder_dir ${CMAKE_CURRENT_BINARY_DIR}/placeholders)
  set(missing "")
  foreach(name IN LISTS E_NEEDED)
    if(name IN_LIST E_FILES)
      continue()
    endif()
    list(APPEND missing ${name})
    if(name STREQUAL standin_name)
      set(path ${standin_dll})
    else()
      set(path ${placeholder_dir}/${name})
      file(WRITE ${path}.new "TALVEX placeholder driver file ${name}: not a driver; ${E_PLACEHOLDER_HINT}\n")
      file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
    endif()
    _talvex_embed_line(${E_PREFIX} ${name} ${path})
  endforeach()
  get_filename_component(dir_name ${E_DIR} NAME)
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${package}_${dir_name}.rc)
  file(CONFIGURE OUTPUT ${rc_file} CONTENT "${rc_lines}" @ONLY)
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${rc_inputs}")

  # Resources reach an executable only as an object of its own link line (an archive member without
  # symbols is never pulled in), so every executable that links the package links this object too.
  add_library(talvex_${package}_resources OBJECT ${rc_file})
  add_dependencies(talvex_${package}_resources ${standin_target})
  target_link_libraries(talvex_${package} INTERFACE $<TARGET_OBJECTS:talvex_${package}_resources>)
  add_dependencies(talvex_${package} talvex_${package}_resources)
  if(E_MISSING_VAR)
    set(${E_MISSING_VAR} "${missing}" PARENT_SCOPE)
  endif()
endfunction()
