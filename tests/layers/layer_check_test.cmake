# Writes a scratch project with one small target in each of several layers,
# linked in the order, then configures it once as it is and once with each
# planted link against the order, and once with a system header included
# above platform/. Each plant must fail the configuration with a message
# naming it.
#
#   cmake -DGLOWCAM_CMAKE_DIR=<cmake/> -DSCRATCH_DIR=<folder> -DGENERATOR=<gen> -P this file
foreach(v GLOWCAM_CMAKE_DIR SCRATCH_DIR GENERATOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

set(src ${SCRATCH_DIR}/src)
file(REMOVE_RECURSE ${SCRATCH_DIR})
file(WRITE ${src}/one.c "int scratch_one;\n")
file(WRITE ${src}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(layers_scratch LANGUAGES C)
list(APPEND CMAKE_MODULE_PATH ${GLOWCAM_CMAKE_DIR})
foreach(folder include platform params gl engine face filter tools tests)
  add_subdirectory(${folder})
endforeach()
if(PLANT STREQUAL "interface")
  target_link_libraries(scratch_table INTERFACE scratch_store)
elseif(PLANT STREQUAL "private")
  target_link_libraries(scratch_window PRIVATE scratch_store)
elseif(PLANT STREQUAL "link_only")
  set_property(TARGET scratch_pin APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               "$<LINK_ONLY:scratch_table>")
elseif(PLANT STREQUAL "from_elsewhere")
  target_link_libraries(scratch_backend PRIVATE scratch_host)
elseif(PLANT STREQUAL "diagnosis_up")
  target_link_libraries(scratch_diagnosis PRIVATE scratch_store)
elseif(PLANT STREQUAL "filter_engine")
  target_link_libraries(scratch_filter PRIVATE scratch_store)
elseif(PLANT STREQUAL "alias")
  target_link_libraries(scratch_backend PRIVATE scratch::store)
endif()
# A system header in a source of a layer above platform/.
if(PLANT STREQUAL "system_header")
  file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/engine/planted.cpp "#include <unistd.h>\n")
else()
  file(REMOVE ${CMAKE_CURRENT_SOURCE_DIR}/engine/planted.cpp)
endif()
include(GlowcamLayers)
set(GLOWCAM_LAYER_OF_TARGET_scratch_formats params)
glowcam_check_layers()
glowcam_check_system_headers()
]=])
# The platform layer and the Windows build's own tests may include them.
file(WRITE ${src}/platform/pin_posix.cpp "#include <sys/mman.h>\n#include <unistd.h>\n")
file(WRITE ${src}/tests/windows/host_win.cpp "#include <windows.h>\n")
# Not a system header of an operating system: passes anywhere.
file(WRITE ${src}/gl/window.cpp "#include <pthread.h>\n#include <cstdio>\n")
file(WRITE ${src}/include/CMakeLists.txt "add_library(scratch_boundary INTERFACE)\n")
file(WRITE ${src}/platform/CMakeLists.txt [=[
add_library(scratch_pin STATIC ../one.c)
target_link_libraries(scratch_pin PUBLIC scratch_boundary)
]=])
file(WRITE ${src}/params/CMakeLists.txt [=[
add_library(scratch_table INTERFACE)
target_link_libraries(scratch_table INTERFACE scratch_boundary scratch_pin)
]=])
# scratch_formats lies in engine/ but stands in params/.
file(WRITE ${src}/gl/CMakeLists.txt [=[
add_library(scratch_window STATIC ../one.c)
target_link_libraries(scratch_window PRIVATE scratch_pin scratch_table scratch_formats)
]=])
file(WRITE ${src}/engine/CMakeLists.txt [=[
add_library(scratch_formats STATIC ../one.c)
add_library(scratch_store STATIC ../one.c)
target_link_libraries(scratch_store PUBLIC scratch_table PRIVATE scratch_window)
add_library(scratch::store ALIAS scratch_store)
add_subdirectory(diagnosis)
]=])
# engine/diagnosis/ is a layer of its own, below the filter.
file(WRITE ${src}/engine/diagnosis/CMakeLists.txt [=[
add_library(scratch_diagnosis STATIC ../../one.c)
target_link_libraries(scratch_diagnosis PUBLIC scratch_pin scratch_table)
]=])
file(WRITE ${src}/filter/CMakeLists.txt [=[
add_library(scratch_filter SHARED ../one.c)
target_link_libraries(scratch_filter PRIVATE scratch_boundary scratch_table scratch_diagnosis)
]=])
file(WRITE ${src}/face/CMakeLists.txt [=[
add_library(scratch_backend SHARED ../one.c)
target_link_libraries(scratch_backend PRIVATE scratch_table scratch_pin)
]=])
file(WRITE ${src}/tools/CMakeLists.txt [=[
add_library(scratch_host STATIC ../one.c)
target_link_libraries(scratch_host PUBLIC scratch_store scratch_backend)
]=])
file(WRITE ${src}/tests/CMakeLists.txt [=[
add_executable(scratch_test ../one.c)
target_link_libraries(scratch_test PRIVATE scratch_host scratch_store)
]=])

# plant   the line the check must print ("" when it must pass)
set(cases
  "none|"
  "interface|scratch_table (layer params) links scratch_store (layer engine)"
  "private|scratch_window (layer gl) links scratch_store (layer engine)"
  "link_only|scratch_pin (layer platform) links scratch_table (layer params)"
  "from_elsewhere|scratch_backend (layer face) links scratch_host (layer tools)"
  "alias|scratch_backend (layer face) links scratch_store (layer engine)"
  "diagnosis_up|scratch_diagnosis (layer diagnosis) links scratch_store (layer engine)"
  "filter_engine|scratch_filter (layer filter) links scratch_store (layer engine)"
  "system_header|engine/planted.cpp: #include <unistd.h>")
set(failures 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 plant)
  list(LENGTH fields n)
  set(expected "")
  if(n GREATER 1)
    list(GET fields 1 expected)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${src} -B ${SCRATCH_DIR}/build-${plant} -G ${GENERATOR}
            -DGLOWCAM_CMAKE_DIR=${GLOWCAM_CMAKE_DIR} -DPLANT=${plant}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${plant}: the order as it is failed the configuration:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "${plant}: configured in spite of the plant")
    math(EXPR failures "${failures} + 1")
  else()
    string(FIND "${said}" "${expected}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${plant}: the failure does not name \"${expected}\":\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "every case as expected")
endif()
