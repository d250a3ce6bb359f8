# Writes the third-party notices that ship beside TALVEX.exe: the region data's origin and licence
# as docs/region-data.md states them, then the Apache License 2.0 it is under, from Debian's copy.
#   cmake -DDOC=<docs/region-data.md> -DLICENSE=<Apache-2.0 text> -DOUT=<notices file> -P write_notices.cmake
file(READ "${DOC}" doc)
string(REGEX MATCH "## Origin and licence\n+([^#]+)" found "${doc}")
if(NOT found)
  message(FATAL_ERROR "${DOC} has no \"Origin and licence\" section")
endif()
string(STRIP "${CMAKE_MATCH_1}" attribution)
if(NOT EXISTS "${LICENSE}")
  message(FATAL_ERROR "the Apache License 2.0 text is missing: ${LICENSE} (Debian's base-files)")
endif()
file(READ "${LICENSE}" apache)
# CRLF line ends, so that the Notepad of Windows 7 shows the lines.
string(CONCAT text
  "TALVEX third-party notices\n"
  "==========================\n\n"
  "Region data\n"
  "-----------\n\n"
  "${attribution}\n\n"
  "The ip2region data is licensed under the Apache License, Version 2.0, whose text follows.\n\n"
  "----------------------------------------------------------------------\n\n"
  "${apache}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
