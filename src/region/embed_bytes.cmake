# talvex_embed_bytes(<target> <symbol> <file>): links the bytes of <file> into <target> between the
# symbols <symbol>_begin and <symbol>_end (declare them with asm labels of those exact names).
#
# An assembler .incbin instead of a generated C++ array: a database of several megabytes as an
# array literal takes the compilers minutes and gigabytes. The caller's directory must have called
# enable_language(ASM). <file> may be the output of a custom command of the same directory.
set(TALVEX_EMBED_BYTES_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/embed_bytes.S.in CACHE INTERNAL "")

function(talvex_embed_bytes target symbol file)
  if(WIN32)
    set(EMBED_SECTION ".section .rdata,\"dr\"")
    set(EMBED_TRAILER "")
  else()
    set(EMBED_SECTION ".section .rodata")
    # Marks the object as not needing an executable stack, which ld otherwise warns about.
    set(EMBED_TRAILER ".section .note.GNU-stack,\"\",@progbits")
  endif()
  set(EMBED_SYMBOL ${symbol})
  set(EMBED_FILE ${file})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.S)
  configure_file(${TALVEX_EMBED_BYTES_TEMPLATE} ${source} @ONLY)
  # .incbin is invisible to dependency scanning: name the file so a new one relinks the bytes.
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${source} ${file})
endfunction()
