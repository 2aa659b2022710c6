# SPDX-License-Identifier: GPL-3.0-or-later
kelvaro_add_test(tst_tickcost)
