# `cmake --install <build> --prefix <plugins folder>` writes the plugin
# folder as OBS finds it in its per-user plugins folder
# (~/.config/obs-studio/plugins on Linux, %APPDATA%\obs-studio\plugins on
# Windows): obs-glowcam/bin/<32bit|64bit>/ with the module, the backend and
# the driver check, and obs-glowcam/data/ with the face model.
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
if(WIN32)
  install(FILES $<TARGET_PROPERTY:PkgConfig::GLFW,IMPORTED_LOCATION>
          DESTINATION ${glowcam_install_bin})
endif()
install(DIRECTORY ${GLOWCAM_PLUGIN_DATA}/ DESTINATION obs-glowcam/data)

# The Face Beautify filter's own folder, obs-glowcam-filter/, laid out alike.
if(TARGET obs-glowcam-filter)
  file(RELATIVE_PATH filter_install_bin ${PROJECT_BINARY_DIR}/plugin ${GLOWCAM_FILTER_PLUGIN_BIN})
  install(TARGETS obs-glowcam-filter
          LIBRARY DESTINATION ${filter_install_bin}
          RUNTIME DESTINATION ${filter_install_bin}
          ARCHIVE EXCLUDE_FROM_ALL)
  install(DIRECTORY ${GLOWCAM_FILTER_PLUGIN_DATA}/ DESTINATION obs-glowcam-filter/data)
endif()
