# cmake -DLIBRARY=… -DROUTES=file -DPROGRAM=probe -DEXPECT_WIDGETS=ON|OFF -P check_widgets.cmake
file(READ "${ROUTES}" routes)
string(STRIP "${routes}" routes)

execute_process(COMMAND ldd "${PROGRAM}" OUTPUT_VARIABLE loaded ERROR_VARIABLE ldd_error
                RESULT_VARIABLE ldd_status)
if(NOT ldd_status EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed (${ldd_status}): ${ldd_error}")
endif()
# The name each line of ldd starts with, not the file it resolves to.
string(REGEX MATCHALL "(^|\n)[ \t]*libQt[0-9]*Widgets[^ \t\n]*" loaded_widgets "${loaded}")
string(STRIP "${loaded_widgets}" loaded_widgets)
string(REGEX REPLACE "[ \t\n]+" "" loaded_widgets "${loaded_widgets}")

if(EXPECT_WIDGETS)
  if(routes STREQUAL "" OR NOT loaded_widgets)
    message(FATAL_ERROR "${LIBRARY} shows widgets, yet the check does not see Qt Widgets in it "
                        "(routes: '${routes}'; loaded: '${loaded_widgets}'): it cannot be trusted")
  endif()
  return()
endif()

set(faults)
if(NOT routes STREQUAL "")
  string(APPEND faults "its link interface reaches Qt Widgets:\n${routes}\n")
endif()
if(loaded_widgets)
  string(APPEND faults "a program linking only ${LIBRARY} loads ${loaded_widgets}\n")
endif()
if(faults)
  message(FATAL_ERROR "${LIBRARY} has no widgets and must not link Qt Widgets; ${faults}"
                      "Move what shows a widget to keltavo_platform_widgets, dialogs or app.")
endif()
