# SPDX-License-Identifier: GPL-3.0-or-later
# Protocol decoders: against sigrok-cli on the same files, bad requests, a clean end.
kelvaro_add_test(tst_decoding)
# The channel groups a decoder needs one of: no library, no GUI.
kelvaro_add_port_test(tst_channelgroups)
target_link_libraries(tst_channelgroups PRIVATE kelvaro_decode)
target_compile_definitions(tst_decoding PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
add_dependencies(tst_decoding kelvaro)
# The gap limit the decoders need, and watch saying it.
kelvaro_add_port_test(tst_gaplimit)
target_link_libraries(tst_gaplimit PRIVATE kelvaro_decode Qt6::Core)
target_compile_definitions(tst_gaplimit PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
add_dependencies(tst_gaplimit kelvaro)
# The decoders' feed with a stand-in for the library.
kelvaro_add_port_test(tst_livedecoder)
target_link_libraries(tst_livedecoder PRIVATE kelvaro_decode)
# Under the sanitizers: Python, never shut down, is not a leak of ours.
if(KELVARO_SANITIZE)
    # The install test runs the installed program's decoder list too. The list of
    # suppressions used is not printed: the tests read standard error.
    foreach(test IN ITEMS tst_decoding tst_timelinetools tst_gaplimit tst_recordingwindow tst_userfiles package_install)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                     "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-decoders.supp:print_suppressions=0")
    endforeach()
endif()
