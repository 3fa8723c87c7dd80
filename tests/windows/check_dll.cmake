# Checks a built module file the way the host will meet it, from the cross
# toolchain's `objdump -p`: a PE32 DLL whose export table holds exactly one
# name, EXPORT, and which imports from the system's own DLLs only (its runtime
# linked in, no libgcc, libstdc++ or winpthread DLL beside it).
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> [-DEXPORT=_mod_descrip] -P check_dll.cmake
# Prints every problem found and fails when there is any.
cmake_minimum_required(VERSION 3.25)

if(NOT OBJDUMP OR NOT DLL)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DDLL=<file> -P check_dll.cmake")
endif()
if(NOT DEFINED EXPORT)
  set(EXPORT _mod_descrip)
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
                OUTPUT_VARIABLE dump ERROR_VARIABLE dump_error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${dump_error}")
endif()

set(problems "")

if(NOT dump MATCHES "file format pei-i386")
  list(APPEND problems "not an i386 PE file")
endif()
if(NOT dump MATCHES "\nMagic[ \t]+010b[ \t]+\\(PE32\\)")
  list(APPEND problems "optional header is not PE32")
endif()
if(NOT dump MATCHES "\nCharacteristics[ \t]+0x[0-9a-fA-F]+\n([ \t]+[^\n]*\n)*[ \t]+DLL\n")
  list(APPEND problems "the DLL flag is not set")
endif()

# Every exported name: the lines "\t[   0] name" under the name pointer table.
set(names "")
string(FIND "${dump}" "[Ordinal/Name Pointer] Table\n" at)
if(at GREATER_EQUAL 0)
  math(EXPR at "${at} + 29")
  string(SUBSTRING "${dump}" ${at} -1 table)
  string(REGEX MATCH "^(\t\\[ *[0-9]+\\] [^\n]+\n)+" table "${table}")
  # (A list element must not keep the bracket: CMake lists nest on them.)
  string(REGEX REPLACE "\t\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" names "${table}")
  list(REMOVE_ITEM names "")
endif()
if(NOT names STREQUAL EXPORT)
  list(LENGTH names count)
  list(SUBLIST names 0 8 shown)
  list(JOIN shown ", " shown)
  if(count GREATER 8)
    string(APPEND shown ", ...")
  endif()
  list(APPEND problems "exports ${count} names [${shown}] instead of exactly [${EXPORT}]")
endif()
# Exports by ordinal alone have no name: the address table must not be longer.
if(NOT dump MATCHES "\n\tExport Address Table[ \t]+0*1\n")
  list(APPEND problems "the export address table does not hold exactly one entry")
endif()

set(system_dlls kernel32.dll msvcrt.dll ntdll.dll user32.dll advapi32.dll ucrtbase.dll)
string(REGEX MATCHALL "\tDLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^\tDLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" key)
  if(NOT key IN_LIST system_dlls AND NOT key MATCHES "^api-ms-win-")
    list(APPEND problems "imports from ${dll}, which is not a system DLL")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
list(LENGTH imports import_count)
message(STATUS "${DLL}: PE32 DLL, exports ${EXPORT} only, ${import_count} system DLL imports")
