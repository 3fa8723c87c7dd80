# Warnings are errors in the project's own code.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Werror)
# GCC 12 at -O3 reports std::string concatenation inside libstdc++ as an
# overlapping memcpy (GCC bug 105651); the warning says nothing of our code.
target_compile_options(project_warnings INTERFACE
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# The library and the module: plain procedural code with a C interface, no
# exceptions, no RTTI, nothing beyond the language's standard library.
add_library(module_code_options INTERFACE)
target_compile_options(module_code_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
  -fvisibility=hidden)
target_link_libraries(module_code_options INTERFACE project_warnings)
