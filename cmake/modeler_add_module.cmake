# modeler_add_module(<target> [OUTPUT_NAME <name>] [SOURCES] <source>...)
#
# Builds a Halvane module file from the sources, linked on the modeler library:
# `<name>.p` (default: the target's name) with no `lib` prefix, every symbol
# hidden but the descriptor the sources mark with HALVANE_EXPORT, every symbol
# resolved inside the file, and on Windows a self-contained DLL (the C and C++
# runtime linked in statically, `_mod_descrip` its only export by a module
# definition). Shipped with the modeler_library package; Ferrow builds with it.
include_guard(GLOBAL)

set(_modeler_add_module_dir ${CMAKE_CURRENT_LIST_DIR})

function(modeler_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME" "SOURCES")
  set(sources ${arg_SOURCES} ${arg_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "modeler_add_module(${target}): no sources given")
  endif()
  if(NOT arg_OUTPUT_NAME)
    set(arg_OUTPUT_NAME ${target})
  endif()
  if(NOT TARGET modeler::modeler_library)
    message(FATAL_ERROR "modeler_add_module(${target}): find_package(modeler_library) first")
  endif()

  add_library(${target} MODULE ${sources})
  target_link_libraries(${target} PRIVATE modeler::modeler_library)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    SUFFIX ".p"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  if(WIN32)
    # The host loads one file: no runtime DLL may be needed beside it, and the
    # descriptor is exported under its plain name whatever the sources mark.
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.def)
    file(WRITE ${def} "EXPORTS\n    _mod_descrip DATA\n")
    target_sources(${target} PRIVATE ${def})
    if(MSVC)
      set_target_properties(${target} PROPERTIES
        MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    else()
      target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
  elseif(NOT APPLE)
    # Resolve the library inside the module; export nothing of the archives.
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
  endif()
endfunction()
