# The file names the build decides and the code looks for, spelled here
# once. CMake uses the variables; C and C++ read the same names from the
# generated glowcam_build_names.h (include/glowcam_build_names.h.in), which
# every target linking glowcam_boundary can include.
#   GLOWCAM_MODULE_NAME         the engine's OBS module, its library and
#                               plugin folder
#   GLOWCAM_FILTER_MODULE_NAME  the Face Beautify filter's module, likewise
#   GLOWCAM_MODEL_NAME          the face model in the engine's data folder
#   GLOWCAM_CHECKER_NAME        the driver check beside the engine's library;
#                               the engine starts it by this one file name on
#                               every platform, so the Linux program carries
#                               the .exe suffix too
# The generated header also carries the platform's module file ending
# (CMAKE_SHARED_MODULE_SUFFIX), for the hosts that load a plugin folder.
set(GLOWCAM_MODULE_NAME obs-glowcam)
set(GLOWCAM_FILTER_MODULE_NAME obs-glowcam-filter)
set(GLOWCAM_MODEL_NAME M_SenseME_Face_Video_5.3.3.model)
set(GLOWCAM_CHECKER_NAME opengl_check.exe)
#   GLOWCAM_BACKEND_NAME        the face backend's library (face/), whose
#                               file is named as the SDK's: st_mobile.dll on
#                               Windows, libst_mobile.so elsewhere
set(GLOWCAM_BACKEND_NAME st_mobile)
if(WIN32)
  set(GLOWCAM_BACKEND_PREFIX "")
else()
  set(GLOWCAM_BACKEND_PREFIX ${CMAKE_SHARED_LIBRARY_PREFIX})
endif()
set(GLOWCAM_BACKEND_FILE_NAME
    ${GLOWCAM_BACKEND_PREFIX}${GLOWCAM_BACKEND_NAME}${CMAKE_SHARED_LIBRARY_SUFFIX})

set(GLOWCAM_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated/include)
configure_file(${PROJECT_SOURCE_DIR}/include/glowcam_build_names.h.in
               ${GLOWCAM_GENERATED_INCLUDE_DIR}/glowcam_build_names.h @ONLY)
