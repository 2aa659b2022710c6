# SPDX-License-Identifier: GPL-3.0-or-later
# kelvaro serve: its requests, its socket and transport, the command, the Python module.
kelvaro_add_port_test(tst_linereader)
target_link_libraries(tst_linereader PRIVATE kelvaro_server)
kelvaro_add_port_test(tst_serverrequests)
target_link_libraries(tst_serverrequests PRIVATE kelvaro_server)
kelvaro_add_port_test(tst_serversocket)
target_link_libraries(tst_serversocket PRIVATE kelvaro_server)
kelvaro_add_test(tst_servecommand)
target_compile_definitions(tst_servecommand PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
add_dependencies(tst_servecommand kelvaro)

# The Python module, with the system's python3 (Debian's, not one a user put first
# on the PATH) against the real program on a simulated port.
find_program(KELVARO_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KELVARO_SYSTEM_PYTHON3)
    # Each against kelvaro serve and against the window that accepts codes.
    foreach(name IN ITEMS parallelport thousand_codes)
        foreach(server IN ITEMS serve window)
            set(test python_${name})
            if(server STREQUAL "window")
                string(APPEND test "_window")
            endif()
            add_test(NAME ${test}
                     COMMAND ${KELVARO_SYSTEM_PYTHON3} -B ${CMAKE_CURRENT_SOURCE_DIR}/python/test_${name}.py)
            set_tests_properties(${test} PROPERTIES TIMEOUT 180
                ENVIRONMENT "KELVARO_PROGRAM=$<TARGET_FILE:kelvaro>;KELVARO_SERVER=${server};PYTHONPATH=${PROJECT_SOURCE_DIR}/python:${CMAKE_CURRENT_SOURCE_DIR}/python;PYTHONDONTWRITEBYTECODE=1")
        endforeach()
    endforeach()
else()
    message(STATUS "No python3 in /usr/bin: the tests of the Python module are left out (Debian package python3)")
endif()

# The window as the server: its menu item, a program's codes in it, and the two never
# writing over each other.
kelvaro_add_test(tst_windowserver)
