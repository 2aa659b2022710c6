# SPDX-License-Identifier: GPL-3.0-or-later
# Protocol decoders: against sigrok-cli on the same files, bad requests, a clean end.
kelvaro_add_test(tst_decoding)
target_compile_definitions(tst_decoding PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
add_dependencies(tst_decoding kelvaro)
