# `cmake --install <build> --prefix <plugins folder>` writes the plugin
# folder as OBS finds it in its per-user plugins folder
# (~/.config/obs-studio/plugins on Linux, %APPDATA%\obs-studio\plugins on
# Windows): obs-glowcam/bin/<32bit|64bit>/ with the module, the backend and
# the driver check, and obs-glowcam/data/ with the face model.
file(RELATIVE_PATH glowcam_install_bin ${PROJECT_BINARY_DIR}/plugin ${GLOWCAM_PLUGIN_BIN})
set(glowcam_installed_targets obs-glowcam st_mobile opengl_check)
foreach(t obs-glowcam-filter)
  if(TARGET ${t})
    list(APPEND glowcam_installed_targets ${t})
  endif()
endforeach()
install(TARGETS ${glowcam_installed_targets}
        LIBRARY DESTINATION ${glowcam_install_bin}
        RUNTIME DESTINATION ${glowcam_install_bin}
        ARCHIVE EXCLUDE_FROM_ALL)
install(DIRECTORY ${GLOWCAM_PLUGIN_DATA}/ DESTINATION obs-glowcam/data)
