# The layer order of the source tree, checked once every target is defined.
# Each top-level folder is one layer; a target may link targets of its own
# layer and of the layers named below for it, never one above:
#
#   include/   the boundaries: the face SDK's calls, the engine interface
#   platform/  one interface header per service over POSIX and Windows sides
#   params/    the vocabulary: the parameter table and the presets
#   gl/        the worker's window and OpenGL context
#   engine/    state, hand-over, worker, parameter store
#   module/    the OBS module over the engine and the backend
#   face/      the backend behind the SDK boundary
#   engine/diagnosis/  why an engine module did not become ready, told
#              from outside it: a layer of its own, shared by the filter
#              and the tools, that links no engine code
#   filter/    the Face Beautify filter, over the engine's interface record
#   tools/     programs and host libraries; nothing of the product links them
#   tests/, bench/  anything
#
# A target may stand in another layer than its folder's: the libobs frame
# formats (glowcam_frame_layout, in engine/) are vocabulary like the
# parameter table, read by the engine, the filter and the hosts alike.
# Linked libraries that are not targets of this project (libobs, GLFW, the
# system's) are outside the order.
set(GLOWCAM_LAYERS include platform params gl engine module face diagnosis filter tools tests bench)
set(GLOWCAM_LAYER_include_MAY_LINK "")
set(GLOWCAM_LAYER_platform_MAY_LINK include)
set(GLOWCAM_LAYER_params_MAY_LINK include platform)
set(GLOWCAM_LAYER_gl_MAY_LINK include platform params)
set(GLOWCAM_LAYER_engine_MAY_LINK include platform params gl)
set(GLOWCAM_LAYER_module_MAY_LINK include platform params gl engine face)
set(GLOWCAM_LAYER_face_MAY_LINK include platform params)
set(GLOWCAM_LAYER_diagnosis_MAY_LINK include platform params)
set(GLOWCAM_LAYER_filter_MAY_LINK include platform params diagnosis)
set(GLOWCAM_LAYER_tools_MAY_LINK include platform params gl engine module face diagnosis filter)
set(GLOWCAM_LAYER_tests_MAY_LINK include platform params gl engine module face diagnosis filter tools)
set(GLOWCAM_LAYER_bench_MAY_LINK ${GLOWCAM_LAYER_tests_MAY_LINK} tests)
set(GLOWCAM_LAYER_OF_TARGET_glowcam_frame_layout params)

# The layer of a folder of the tree, or "" for one outside every layer
# (the top folder's own targets, such as the data copies).
function(glowcam_layer_of_folder folder out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
  string(REGEX MATCH "^[^/]+" top "${rel}")
  if(rel MATCHES "^engine/diagnosis(/|$)")
    set(top diagnosis)
  endif()
  if(NOT top IN_LIST GLOWCAM_LAYERS)
    set(top "")
  endif()
  set(${out} ${top} PARENT_SCOPE)
endfunction()

# The layer of a target: its own when it is given one, else its folder's.
function(glowcam_layer_of_target target out)
  if(DEFINED GLOWCAM_LAYER_OF_TARGET_${target})
    set(${out} ${GLOWCAM_LAYER_OF_TARGET_${target}} PARENT_SCOPE)
    return()
  endif()
  get_target_property(folder ${target} SOURCE_DIR)
  glowcam_layer_of_folder(${folder} layer)
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Every target defined in a folder and the folders below it.
function(glowcam_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subfolders})
    glowcam_targets_below(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The project's targets a target links, directly, privately or for its
# users: link items that are generator expressions other than
# $<LINK_ONLY:...>, imported targets and plain library names are left out.
function(glowcam_linked_targets target out)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND items ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(linked "")
  foreach(item ${items})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^\\$<" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      list(APPEND linked ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES linked)
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

# Fails the configuration, naming every link against the order.
function(glowcam_check_layers)
  glowcam_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(wrong "")
  foreach(target ${targets})
    glowcam_layer_of_target(${target} layer)
    if(NOT layer)
      continue()
    endif()
    glowcam_linked_targets(${target} linked)
    foreach(dependency ${linked})
      glowcam_layer_of_target(${dependency} dependency_layer)
      if(dependency_layer AND NOT dependency_layer STREQUAL layer
         AND NOT dependency_layer IN_LIST GLOWCAM_LAYER_${layer}_MAY_LINK)
        string(APPEND wrong "\n  ${target} (layer ${layer}) links ${dependency} (layer ${dependency_layer})")
      endif()
    endforeach()
  endforeach()
  if(wrong)
    message(FATAL_ERROR "Links against the layer order (cmake/GlowcamLayers.cmake):${wrong}")
  endif()
endfunction()

# Every platform-specific line lies behind platform/: outside it, no source
# of ours includes an operating system's own header. The threads API
# (pthread.h) is not counted: both builds have it (winpthreads under
# mingw-w64). Left out of the check:
#   tests/windows/  the Windows build's own test programs, run under Wine
#   tools/opengl_check/opengl_check_win32.cpp  the driver check's Windows
#                   program (a WGL context), which the build picks there
set(GLOWCAM_SYSTEM_HEADER_PATTERN
    "^[ \t]*#[ \t]*include[ \t]*<(unistd|windows|dlfcn|spawn|fcntl|dirent|ftw|poll|malloc|termios|libgen|psapi|tlhelp32|io|direct|process|sys/[^>]+)\\.h>")
set(GLOWCAM_SYSTEM_HEADER_EXEMPT
  tests/windows/
  tools/opengl_check/opengl_check_win32.cpp
)

# Fails the configuration, naming every source outside platform/ that
# includes a system header.
function(glowcam_check_system_headers)
  set(wrong "")
  foreach(layer ${GLOWCAM_LAYERS})
    if(layer STREQUAL "platform" OR NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${layer})
      continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${layer}/*.c ${PROJECT_SOURCE_DIR}/${layer}/*.cpp
         ${PROJECT_SOURCE_DIR}/${layer}/*.h ${PROJECT_SOURCE_DIR}/${layer}/*.hpp)
    foreach(source ${sources})
      set(exempt FALSE)
      foreach(prefix ${GLOWCAM_SYSTEM_HEADER_EXEMPT})
        string(FIND "${source}" "${prefix}" at)
        if(at EQUAL 0)
          set(exempt TRUE)
        endif()
      endforeach()
      if(exempt)
        continue()
      endif()
      file(STRINGS ${PROJECT_SOURCE_DIR}/${source} includes REGEX "${GLOWCAM_SYSTEM_HEADER_PATTERN}")
      foreach(line ${includes})
        string(STRIP "${line}" line)
        string(APPEND wrong "\n  ${source}: ${line}")
      endforeach()
    endforeach()
  endforeach()
  if(wrong)
    message(FATAL_ERROR "System headers outside platform/ (cmake/GlowcamLayers.cmake):${wrong}")
  endif()
endfunction()
