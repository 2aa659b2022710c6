#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every option and every command that "kelvaro --help" lists has its entry in the
# manual page (under OPTIONS, under COMMANDS), and the manual page describes none
# that the program does not have.
#   check_manpage_options.sh KELVARO MANPAGE
set -euo pipefail
kelvaro=$1 manpage=$2

. "$(dirname "$0")/help_columns.sh"

# The tag line of each top-level .TP paragraph of a section of the manual page.
manpage_tags() {
    awk -v section=".SH $1" '
        /^\.SH/ { inside = ($0 == section); next }
        !inside { next }
        /^\.RS/ { depth++ } /^\.RE/ { depth-- }
        tag { print; tag = 0; next }
        /^\.TP/ && depth == 0 { tag = 1 }
    ' "$manpage" | sed 's/\\-/-/g; s/\\f[BIRP]//g; s/^\.[BIR]* *//'
}

from_help=$(help_column "Options:" | option_names)
from_manpage=$(manpage_tags OPTIONS | option_names)

[ -n "$from_help" ] || { echo "FAIL: no options read from --help" >&2; exit 1; }
require_same options "the manual page" "$from_help" "$from_manpage"

commands_help=$(help_column "Arguments:" | command_names)
commands_manpage=$(manpage_tags COMMANDS | command_names)
require_same commands "the manual page" "$commands_help" "$commands_manpage"
echo "manual page lists every option: $(echo $from_help)${commands_help:+; every command: $(echo $commands_help)}"
