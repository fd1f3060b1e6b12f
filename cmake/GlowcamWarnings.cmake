# -Wconversion and -Wshadow on every target of ours, so that the code stays
# clean of them. With GLOWCAM_WARNINGS_AS_ERRORS (on in the presets, so in
# every developer and CI build) each is an error on Linux, so that a new one
# fails the build; a packager's build, with other compilers and flags, only
# warns. The Windows build warns only: its Windows-only sources are compiled
# nowhere else before it runs. GCC only: clang's -Wconversion takes in sign
# conversions as well.
function(glowcam_add_strict_warnings)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  glowcam_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE -Wconversion -Wshadow)
      if(GLOWCAM_WARNINGS_AS_ERRORS AND NOT WIN32)
        target_compile_options(${target} PRIVATE -Werror=conversion -Werror=shadow)
      endif()
    endif()
  endforeach()
endfunction()
