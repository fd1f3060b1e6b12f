# libobs as OBS::libobs, through the CMake package that libobs installs
# (Debian's libobs-dev has it), else through pkg-config.
#
# Also where OBS looks for system-wide plugins, relative to the install
# prefix: GLOWCAM_OBS_PLUGIN_SUBDIR (lib/<multiarch>/obs-plugins on Debian)
# and GLOWCAM_OBS_DATA_SUBDIR (share/obs/obs-plugins).
find_package(libobs CONFIG QUIET)
if(libobs_FOUND)
  # The package names its plugin folders below its own prefix.
  file(RELATIVE_PATH GLOWCAM_OBS_PLUGIN_SUBDIR "${PACKAGE_PREFIX_DIR}" "${LIBOBS_PLUGIN_DESTINATION}")
  file(RELATIVE_PATH GLOWCAM_OBS_DATA_SUBDIR "${PACKAGE_PREFIX_DIR}"
       "${LIBOBS_PLUGIN_DATA_DESTINATION}")
  message(STATUS "libobs: CMake package in ${libobs_DIR}")
else()
  pkg_check_modules(LIBOBS REQUIRED IMPORTED_TARGET libobs)
  add_library(OBS::libobs INTERFACE IMPORTED)
  target_link_libraries(OBS::libobs INTERFACE PkgConfig::LIBOBS)
  pkg_get_variable(obs_prefix libobs prefix)
  pkg_get_variable(obs_libdir libobs libdir)
  file(RELATIVE_PATH obs_libdir "${obs_prefix}" "${obs_libdir}")
  set(GLOWCAM_OBS_PLUGIN_SUBDIR "${obs_libdir}/obs-plugins")
  set(GLOWCAM_OBS_DATA_SUBDIR share/obs/obs-plugins)
  message(STATUS "libobs: pkg-config (no CMake package found)")
endif()
