# Sanitizer and fuzzing builds of the project's own code.
#   FERROW_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer, every
#                       finding fatal (scripts/test-sanitizers.sh)
#   FERROW_FUZZ=ON      the same plus libFuzzer coverage; needs clang
#                       (scripts/fuzz.sh)
#   FERROW_SANITIZE_THREAD=ON  ThreadSanitizer, every finding fatal, for the
#                       engine's threaded work (scripts/test-tsan.sh)
option(FERROW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(FERROW_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
option(FERROW_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(FERROW_SANITIZE_THREAD AND (FERROW_SANITIZE OR FERROW_FUZZ))
  message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer: build it alone")
endif()
if(FERROW_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(FERROW_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "FERROW_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
endif()

if(FERROW_SANITIZE OR FERROW_FUZZ)
  set(ferrow_sanitizers -fsanitize=address,undefined)
  if(FERROW_FUZZ)
    list(APPEND ferrow_sanitizers -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${ferrow_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(${ferrow_sanitizers})

  # A module file is loaded into a sanitized executable and takes the sanitizer
  # runtime from it: with clang the runtime lives in the executable alone, so a
  # module's references to it stay open until it is loaded. Modules link with
  # --no-undefined, so open that up again for them, after their own options.
  function(ferrow_sanitized_modules dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
        set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS -Wl,-z,undefs)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
      ferrow_sanitized_modules(${subdir})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ferrow_sanitized_modules
                 ${CMAKE_SOURCE_DIR})
endif()
