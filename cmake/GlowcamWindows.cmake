# The libraries the Windows build links, in the same target names as the
# Linux build's, so that every folder links them alike:
#   yuv::yuv         static libyuv, built from Debian's source package
#   PkgConfig::GLFW  glfw3.dll and its import library, likewise; the DLL is
#                    copied into the plugin's bin folder
#   OBS::libobs      libobs's headers (Debian's libobs-dev, which are the
#                    same on every platform) and an import library for
#                    obs.dll made from libobs-imports.def, the libobs
#                    functions the modules call, the way a plugin links
#                    against OBS's obs.lib
# scripts/build-windows-deps.sh builds the first two into GLOWCAM_WINDOWS_DEPS.
set(GLOWCAM_WINDOWS_DEPS ${PROJECT_SOURCE_DIR}/build-windows/deps/${CMAKE_SYSTEM_PROCESSOR}
    CACHE PATH "libyuv and GLFW built for this target by scripts/build-windows-deps.sh")
if(NOT EXISTS ${GLOWCAM_WINDOWS_DEPS}/lib/libyuv.a)
  message(FATAL_ERROR "${GLOWCAM_WINDOWS_DEPS} has no libyuv and GLFW: run "
                      "scripts/build-windows-deps.sh ${CMAKE_SYSTEM_PROCESSOR}")
endif()

# Headers of the host's packages that the Windows build may see, each in a
# folder of its own so that no other host header is found.
set(host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(entry obs simde)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing (scripts/install-deps.sh)")
  endif()
  if(NOT EXISTS ${host_headers}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${host_headers}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(yuv::yuv STATIC IMPORTED)
set_target_properties(yuv::yuv PROPERTIES
  IMPORTED_LOCATION ${GLOWCAM_WINDOWS_DEPS}/lib/libyuv.a
  INTERFACE_INCLUDE_DIRECTORIES ${GLOWCAM_WINDOWS_DEPS}/include)

add_library(PkgConfig::GLFW SHARED IMPORTED)
set_target_properties(PkgConfig::GLFW PROPERTIES
  IMPORTED_LOCATION ${GLOWCAM_WINDOWS_DEPS}/bin/glfw3.dll
  IMPORTED_IMPLIB ${GLOWCAM_WINDOWS_DEPS}/lib/libglfw3dll.a
  INTERFACE_INCLUDE_DIRECTORIES ${GLOWCAM_WINDOWS_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS GLFW_DLL)

# An import library of a DLL we do not build, from a .def file of ours.
function(glowcam_import_library target dll def)
  set(library ${PROJECT_BINARY_DIR}/import/lib${dll}.a)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/import)
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${dll}
                          --output-lib ${library}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make ${library} from ${def}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_IMPLIB ${library})
endfunction()

glowcam_import_library(OBS::libobs obs.dll ${PROJECT_SOURCE_DIR}/cmake/libobs-imports.def)
set_target_properties(OBS::libobs PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${host_headers}/obs;${host_headers}")

find_package(Threads REQUIRED)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN)

# The two plugins are modules: they take the compiler's runtime statically
# like every other DLL (toolchain-mingw.cmake), also in build folders made
# before the toolchain named the modules' flags.
if(NOT CMAKE_MODULE_LINKER_FLAGS MATCHES "-static-libstdc")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${CMAKE_SHARED_LINKER_FLAGS_INIT}")
endif()

# GLFW's DLL lies beside the module in the plugin folder.
add_custom_target(glowcam_glfw_dll ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GLOWCAM_WINDOWS_DEPS}/bin/glfw3.dll
          ${GLOWCAM_PLUGIN_BIN}/glfw3.dll)

# The face model and the files it names are the same on every platform:
# they are taken from a Linux build's plugin data folder.
set(GLOWCAM_WINDOWS_DATA_FROM ${PROJECT_SOURCE_DIR}/build/plugin/${GLOWCAM_MODULE_NAME}/data
    CACHE PATH "A Linux build's plugin data folder, copied into the Windows plugin folder")
add_custom_target(glowcam_face_model ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GLOWCAM_PLUGIN_DATA}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${GLOWCAM_WINDOWS_DATA_FROM} ${GLOWCAM_PLUGIN_DATA}
  COMMENT "Face model and networks from ${GLOWCAM_WINDOWS_DATA_FROM}")

# The licence and the third-party notice go with the plugin folder, and so
# into the archives.
add_custom_target(glowcam_notices ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md ${GLOWCAM_PLUGIN_DIR}/)
