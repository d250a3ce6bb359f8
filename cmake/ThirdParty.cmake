# Third-party libraries, all from Debian packages; nothing third-party lives in this repository.
#   talvex_asio     header-only Asio (sockets, timers, coroutines)
#   talvex_json     header-only nlohmann-json
#   talvex_gcrypt   libgcrypt + libgpg-error (static in the Windows builds)
#   GTest::gtest    built from /usr/src/googletest for the target being built

# The mingw compilers must never see /usr/include, so the two header-only libraries are copied into a
# staging folder of this build and only that folder is put on the include path.
set(TALVEX_STAGING_INCLUDE ${CMAKE_BINARY_DIR}/staging/include)
foreach(item asio asio.hpp nlohmann)
  if(NOT EXISTS /usr/include/${item})
    message(FATAL_ERROR "/usr/include/${item} is missing: run scripts/setup.sh")
  endif()
  if(NOT EXISTS ${TALVEX_STAGING_INCLUDE}/${item})
    file(COPY /usr/include/${item} DESTINATION ${TALVEX_STAGING_INCLUDE})
  endif()
endforeach()

add_library(talvex_asio INTERFACE)
target_include_directories(talvex_asio SYSTEM INTERFACE ${TALVEX_STAGING_INCLUDE})
target_compile_definitions(talvex_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
find_package(Threads REQUIRED)
target_link_libraries(talvex_asio INTERFACE Threads::Threads)
if(WIN32)
  target_link_libraries(talvex_asio INTERFACE ws2_32 mswsock)
endif()

add_library(talvex_json INTERFACE)
target_include_directories(talvex_json SYSTEM INTERFACE ${TALVEX_STAGING_INCLUDE})

if(WIN32)
  find_library(TALVEX_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
  find_library(TALVEX_GPGERROR_LIB NAMES libgpg-error.a REQUIRED)
  find_path(TALVEX_GCRYPT_INCLUDE gcrypt.h REQUIRED)
else()
  find_library(TALVEX_GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_library(TALVEX_GPGERROR_LIB NAMES gpg-error REQUIRED)
  find_path(TALVEX_GCRYPT_INCLUDE gcrypt.h REQUIRED)
endif()
add_library(talvex_gcrypt INTERFACE)
target_include_directories(talvex_gcrypt SYSTEM INTERFACE ${TALVEX_GCRYPT_INCLUDE})
target_link_libraries(talvex_gcrypt INTERFACE ${TALVEX_GCRYPT_LIB} ${TALVEX_GPGERROR_LIB})
if(WIN32)
  target_link_libraries(talvex_gcrypt INTERFACE ws2_32)
endif()

# GoogleTest, compiled for whichever target this build is for.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
