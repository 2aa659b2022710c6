# SPDX-License-Identifier: GPL-3.0-or-later
# Event codes: bytes, pulses, the code sender, the byte watch, the timing test.
kelvaro_add_port_test(tst_eventcodes)
kelvaro_add_test(tst_pulsecommand)
target_compile_definitions(tst_pulsecommand PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>")
add_dependencies(tst_pulsecommand kelvaro)
kelvaro_add_test(tst_codepanel)
# One grammar for every time and byte a person types, in every option and field.
kelvaro_add_test(tst_valuegrammar)
