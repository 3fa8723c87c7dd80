# `cmake --install` lays out an SDK: headers, the library archive with a CMake
# package (find_package(modeler_library)), and the module file.
include(CMakePackageConfigHelpers)
install(EXPORT modeler_library_targets
  NAMESPACE modeler::
  FILE modeler_libraryTargets.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/modeler_library)
# Packages the installed archives link (modhost_io's decoders), found again by
# the package's users.
get_property(modeler_library_dependencies GLOBAL PROPERTY MODHOST_IO_DEPENDENCIES)
set(MODELER_LIBRARY_FIND_DEPENDENCIES "")
foreach(dependency IN LISTS modeler_library_dependencies)
  string(APPEND MODELER_LIBRARY_FIND_DEPENDENCIES "find_dependency(${dependency} CONFIG)\n")
endforeach()
configure_package_config_file(cmake/modeler_libraryConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/modeler_libraryConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/modeler_library)
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/modeler_libraryConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/modeler_libraryConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/modeler_libraryConfigVersion.cmake
  cmake/modeler_add_module.cmake
  cmake/toolchain-i686-w64-mingw32.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/modeler_library)
# The licence travels with the headers, and the list of what others wrote.
install(FILES LICENSE THIRD-PARTY-LICENSES.md DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# What each command modhost offers does, for authors whose plug-ins send them.
install(FILES tools/modhost/engine/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME modhost-commands.md)
