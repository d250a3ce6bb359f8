# Compiler flags shared by every build, and the static linking the Windows builds need.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A unity build includes each .cpp into one generated file, so g++ takes every .cpp for a header
  # and warns about each file-local type kept in a coroutine frame or a template's member. The
  # warning is meant for headers: header_check compiles every real header on its own with it on.
  add_compile_options(-Wno-subobject-linkage)
endif()

if(WIN32)
  # Windows 7 is the oldest system TALVEX runs on.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  # The shipped .exe carries its C++ runtime, winpthreads and libgcrypt inside: no DLL beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(TALVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # With the sanitizers inlining Asio's coroutine frames, g++ 12 pairs the frame's own aligned
    # operator new with its sized delete and warns falsely; AddressSanitizer checks the real pairs.
    add_compile_options(-Wno-mismatched-new-delete)
  endif()
endif()

if(TALVEX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The same false pairing of a coroutine frame's new and delete as under the other sanitizers,
    # once the frames are inlined at -O1.
    add_compile_options(-Wno-mismatched-new-delete)
    # Asio's fences inside its lock-free paths: ThreadSanitizer cannot model them and says so for
    # every file that includes Asio. The relay's own synchronisation is locks and atomics.
    add_compile_options(-Wno-tsan)
  endif()
endif()

if(TALVEX_FUZZ)
  # Every library gets coverage instrumentation; only the fuzz executables link libFuzzer's main.
  # -fsanitize=function cannot describe coroutine frames in clang 14 ("difference across sections").
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=function)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Asio detects clang's coroutines through <experimental/coroutine>, which libstdc++ lacks; its
  # <coroutine> works, so say so.
  add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
endif()
