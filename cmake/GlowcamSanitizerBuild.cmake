# What a sanitizer build leaves out of its default target: the programs that
# no test of that build runs (their tests carry the label nosan, or they have
# none). They stay defined, so `cmake --build --target <name>` (or `bench`)
# still builds one there; the plain build builds them all.
#   glowcam_quality_bench    no test; dlib's detector, the slowest to compile
#   glowcam_box_calibration  no test (run by hand); dlib too
#   glowcam_beautify_bench   beautify.bench_smoke
#   beautify_effect_tests    beautify.effects
#   beautify_strength_tests  beautify.strength
#   tracker_start_test       tracker_start
#   restart_cycles_test      restart_cycles (default build only: it measures memory)
#   installed_plugins_test   install.prefix, install.deb, package.build
#   glowcam_windows_reference  scripts/test-windows.sh, from the plain build
set(GLOWCAM_DEFAULT_BUILD_ONLY
    glowcam_quality_bench glowcam_box_calibration glowcam_beautify_bench beautify_effect_tests
    beautify_strength_tests tracker_start_test restart_cycles_test installed_plugins_test
    glowcam_windows_reference)

function(glowcam_leave_default_build_only_out)
  if(NOT GLOWCAM_SANITIZER)
    return()
  endif()
  foreach(target ${GLOWCAM_DEFAULT_BUILD_ONLY})
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()

# Under AddressSanitizer the tests' and benchmarks' own code (every target
# defined below tests/ and bench/) is optimised at -O1, which keeps all of
# the instrumentation and halves its compile time; the plugin, the backend
# and every library they are built from keep the build type's flags.
function(glowcam_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    glowcam_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(glowcam_optimise_test_code_less)
  # Not in the fuzzing build, whose harnesses run as fast as they can.
  if(NOT GLOWCAM_SANITIZER STREQUAL "address" OR GLOWCAM_FUZZ)
    return()
  endif()
  get_property(top_dirs DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
    if(NOT dir IN_LIST top_dirs)
      continue()
    endif()
    glowcam_targets_below(${dir} targets)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_compile_options(${target} PRIVATE -O1)
      endif()
    endforeach()
  endforeach()
endfunction()
