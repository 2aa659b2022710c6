# SPDX-License-Identifier: GPL-3.0-or-later
# kelvaro serve: its requests, its socket and transport, the command, the Python module.
kelvaro_add_port_test(tst_serverrequests)
target_link_libraries(tst_serverrequests PRIVATE kelvaro_server)
kelvaro_add_port_test(tst_serversocket)
target_link_libraries(tst_serversocket PRIVATE kelvaro_server)
kelvaro_add_test(tst_servecommand)
target_compile_definitions(tst_servecommand PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
add_dependencies(tst_servecommand kelvaro)
