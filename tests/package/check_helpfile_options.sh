#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every option and every command that "kelvaro --help" lists has its row in the help
# file that Help > Contents shows (the first column of the tables under "Command line"
# and "Commands without a window"), and the help file lists none that the program
# does not have.
#   check_helpfile_options.sh KELVARO HELPFILE
set -euo pipefail
kelvaro=$1 helpfile=$2

. "$(dirname "$0")/help_columns.sh"

# The first cells of the table that follows the anchor NAME, tags and entities removed.
first_cells() {
    awk -v anchor="<a name=\"$1\">" 'index($0, anchor) { inside = 1 } inside && /<\/table>/ { exit }
                                      inside && /^<tr><td>/' "$helpfile" |
        sed -E 's|^<tr><td>||; s|</td>.*||; s|<[^>]*>||g; s|&lt;|<|g; s|&gt;|>|g; s|&amp;|\&|g'
}

from_help=$(help_column "Options:" | option_names)
from_helpfile=$(first_cells cmdline | option_names)
[ -n "$from_help" ] || { echo "FAIL: no options read from --help" >&2; exit 1; }
require_same options "the help file" "$from_help" "$from_helpfile"

commands_help=$(help_column "Arguments:" | command_names)
commands_helpfile=$(first_cells commands | command_names)
require_same commands "the help file" "$commands_help" "$commands_helpfile"
echo "help file lists every option: $(echo $from_help); every command: $(echo $commands_help)"
