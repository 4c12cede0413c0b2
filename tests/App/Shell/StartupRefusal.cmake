# Runs the program with GitHub addresses it must not send a token to and
# expects it to stop at once, non-zero, naming the variable.
foreach(case
    "OVELLIN_GITHUB_API_URL=http://example.com/api"
    "OVELLIN_GITHUB_WEB_URL=ftp://127.0.0.1"
    "OVELLIN_GITHUB_API_URL=api.github.com")
  string(REGEX REPLACE "=.*" "" variable "${case}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "${case}" "${PROGRAM}"
                  RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET TIMEOUT 20)
  if(status EQUAL 0 OR NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${case}: the program did not stop with an error (status ${status})")
  endif()
  if(NOT errors MATCHES "${variable}")
    message(FATAL_ERROR "${case}: the message does not name ${variable}: ${errors}")
  endif()
endforeach()
