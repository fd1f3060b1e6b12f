# glowcam_add_subdirectories(<folder>... [UNLISTED <folder>...])
#
# Adds the named subfolders of the current folder, in that order. The
# folders are listed by hand; so that a new one is not left out unnoticed,
# a subfolder with a CMakeLists.txt that is neither listed nor named after
# UNLISTED stops the configuration. A macro, so that the subfolders see the
# directory's own scope.
macro(glowcam_add_subdirectories)
  cmake_parse_arguments(glowcam_subdirs "" "" "UNLISTED" ${ARGN})
  file(GLOB glowcam_subdirs_present LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(glowcam_subdir ${glowcam_subdirs_present})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${glowcam_subdir}/CMakeLists.txt
       AND NOT glowcam_subdir IN_LIST glowcam_subdirs_UNPARSED_ARGUMENTS
       AND NOT glowcam_subdir IN_LIST glowcam_subdirs_UNLISTED)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${glowcam_subdir} has a CMakeLists.txt "
                          "but is not listed in ${CMAKE_CURRENT_LIST_FILE}: add it there")
    endif()
  endforeach()
  foreach(glowcam_subdir ${glowcam_subdirs_UNPARSED_ARGUMENTS})
    add_subdirectory(${glowcam_subdir})
  endforeach()
endmacro()
