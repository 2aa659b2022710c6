# SPDX-License-Identifier: GPL-3.0-or-later
# The capture layer, without a window: the store, the sampler's loop, the capture session.
kelvaro_add_port_test(tst_capturestore)
kelvaro_add_port_test(tst_capturesession)
kelvaro_add_port_test(tst_capturecheck)
kelvaro_add_port_test(tst_recordingloader)
set_tests_properties(tst_recordingloader PROPERTIES TIMEOUT 300)
