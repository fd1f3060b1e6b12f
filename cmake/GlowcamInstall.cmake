# Installing the plugin.
#
# Windows: `cmake --install <build> --prefix <plugins folder>` writes the
# plugin folders as OBS finds them in its per-user plugins folder
# (%APPDATA%\obs-studio\plugins): obs-glowcam/bin/<32bit|64bit>/ with the
# module, the backend and the driver check, obs-glowcam/data/ with the face
# model, obs-glowcam/LICENSE and THIRD-PARTY.md, and obs-glowcam-filter/
# alike.
#
# Linux: the two modules go where OBS finds its system-wide plugins, and the
# Debian package puts them into /usr (below). The build's own plugin folders,
# build/plugin/obs-glowcam*/, are what a per-user copy takes as they are.
if(WIN32)
  file(RELATIVE_PATH glowcam_install_bin ${PROJECT_BINARY_DIR}/plugin ${GLOWCAM_PLUGIN_BIN})
  set(glowcam_installed_targets obs-glowcam opengl_check)
  foreach(t st_mobile)
    if(TARGET ${t})
      get_target_property(imported ${t} IMPORTED)
      if(NOT imported)
        list(APPEND glowcam_installed_targets ${t})
      endif()
    endif()
  endforeach()
  install(TARGETS ${glowcam_installed_targets}
          LIBRARY DESTINATION ${glowcam_install_bin}
          RUNTIME DESTINATION ${glowcam_install_bin}
          ARCHIVE EXCLUDE_FROM_ALL)
  install(FILES $<TARGET_PROPERTY:PkgConfig::GLFW,IMPORTED_LOCATION>
          DESTINATION ${glowcam_install_bin})
  install(DIRECTORY ${GLOWCAM_PLUGIN_DATA}/ DESTINATION ${GLOWCAM_MODULE_NAME}/data)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md
          DESTINATION ${GLOWCAM_MODULE_NAME})

  # The Face Beautify filter's own folder, obs-glowcam-filter/, laid out alike.
  if(TARGET obs-glowcam-filter)
    file(RELATIVE_PATH filter_install_bin ${PROJECT_BINARY_DIR}/plugin ${GLOWCAM_FILTER_PLUGIN_BIN})
    install(TARGETS obs-glowcam-filter
            LIBRARY DESTINATION ${filter_install_bin}
            RUNTIME DESTINATION ${filter_install_bin}
            ARCHIVE EXCLUDE_FROM_ALL)
    install(DIRECTORY ${GLOWCAM_FILTER_PLUGIN_DATA}/ DESTINATION ${GLOWCAM_FILTER_MODULE_NAME}/data)
  endif()
  return()
endif()

# Installing the two OBS modules where OBS finds its system-wide plugins,
# and the Debian package that puts them into /usr.
#
#   cmake --install build --prefix P     cd build && cpack -G DEB
#
# P/<libdir>/obs-plugins/obs-glowcam.so          the engine module
# P/<libdir>/obs-plugins/obs-glowcam/            its helper folder:
#     libst_mobile.so, opengl_check.exe          (OBS loads every library in
#                                                 obs-plugins/ as a module)
# P/<libdir>/obs-plugins/obs-glowcam-filter.so   the filter module
# P/share/obs/obs-plugins/<module>/              each module's data folder
# P/share/doc/obs-glowcam/                       LICENSE, THIRD-PARTY.md and
#                                                Debian's machine-readable
#                                                copyright (packaging/)
#
# <libdir> is libobs's own library folder below its prefix
# (lib/x86_64-linux-gnu on Debian), so the layout is the one libobs searches
# (cmake/GlowcamLibobs.cmake).
set(GLOWCAM_INSTALL_PLUGIN_DIR "${GLOWCAM_OBS_PLUGIN_SUBDIR}" CACHE STRING
    "Where the module libraries go, below the install prefix")
set(GLOWCAM_INSTALL_DATA_DIR "${GLOWCAM_OBS_DATA_SUBDIR}" CACHE STRING
    "Where the modules' data folders go, below the install prefix")
set(GLOWCAM_INSTALL_DOC_DIR "share/doc/obs-glowcam" CACHE STRING
    "Where the licence and the third-party notice go, below the install prefix")

# The engine module's RUNPATH (module/) and its checker lookup (gl/) both
# look in the helper folder.
install(TARGETS obs-glowcam LIBRARY DESTINATION ${GLOWCAM_INSTALL_PLUGIN_DIR})
install(TARGETS st_mobile LIBRARY DESTINATION ${GLOWCAM_INSTALL_PLUGIN_DIR}/${GLOWCAM_MODULE_NAME})
install(TARGETS opengl_check RUNTIME DESTINATION ${GLOWCAM_INSTALL_PLUGIN_DIR}/${GLOWCAM_MODULE_NAME})
install(DIRECTORY ${GLOWCAM_PLUGIN_DATA}/ DESTINATION ${GLOWCAM_INSTALL_DATA_DIR}/${GLOWCAM_MODULE_NAME})

install(TARGETS obs-glowcam-filter LIBRARY DESTINATION ${GLOWCAM_INSTALL_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md
              ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${GLOWCAM_INSTALL_DOC_DIR})
install(DIRECTORY ${GLOWCAM_FILTER_PLUGIN_DATA}/
        DESTINATION ${GLOWCAM_INSTALL_DATA_DIR}/${GLOWCAM_FILTER_MODULE_NAME})

# The Debian package: the same layout below /usr, its library dependencies
# found by dpkg-shlibdeps (it follows the module's RUNPATH to the backend).
set(CPACK_PACKAGE_NAME obs-glowcam)
set(CPACK_PACKAGE_VENDOR glowcam)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Face Beautify video filter for OBS Studio")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "glowcam developers")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_DEPENDS obs-studio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian ships binaries without their debugging information.
set(CPACK_STRIP_FILES ON)
include(CPack)
