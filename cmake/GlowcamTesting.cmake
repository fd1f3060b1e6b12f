# glowcam_add_test(NAME <name> COMMAND <cmd...> LABELS <labels...> [XVFB] [PHOTOS] [TIMEOUT s])
# XVFB runs the command under a private X server of its own, started and
# stopped by tests/support/run-with-xvfb.sh, so tests need no display and
# can run in parallel. PHOTOS: the test reads photographs from testdata/.
function(glowcam_add_test)
  cmake_parse_arguments(T "XVFB;PHOTOS" "NAME;TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(T_XVFB)
    set(cmd ${PROJECT_SOURCE_DIR}/tests/support/run-with-xvfb.sh ${T_COMMAND})
  else()
    set(cmd ${T_COMMAND})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_PHOTOS)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED glowcam_photos)
  endif()
endfunction()

# ThreadSanitizer suppressions for the libraries that are not built with it
# (GDAL, OpenCV, TBB); tests that set their own TSAN_OPTIONS name this file.
set(GLOWCAM_TSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/tests/support/tsan-third-party.supp)

find_package(GTest REQUIRED)

# The test photographs (testdata/, fetched by scripts/fetch-test-data.sh)
# are checked once, by their SHA-256, before any test that reads them: when
# one is missing or changed, that check fails with the command that fetches
# it and ctest reports the tests that need it as not run, so none of them
# passes on nothing.
add_test(NAME testdata_photos COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-test-data.sh --check)
set_tests_properties(testdata_photos PROPERTIES FIXTURES_SETUP glowcam_photos TIMEOUT 60)

