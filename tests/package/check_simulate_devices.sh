#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The devices that --simulate plugs in (+loopback, +clock=, ...) are the ones that
# --help, the manual page, the help file and the README name: none left out, none
# that the program does not know.
#   check_simulate_devices.sh KELVARO MANPAGE HELPFILE README
set -euo pipefail
kelvaro=$1 manpage=$2 helpfile=$3 readme=$4

# The program's own list, from its refusal of a device it does not know.
known=$({ "$kelvaro" --simulate=378+no-such-device get 2>&1 >/dev/null || true; } |
    sed -n 's/.*(known: \(.*\))$/\1/p' | tr -d ' ' | tr ',' '\n' | sort -u)
[ -n "$known" ] || { echo "FAIL: the program named no device" >&2; exit 1; }

# --simulate's entry in --help, up to the next option.
help=$("$kelvaro" --help)
from_help=$(awk '/^  --simulate/ { on = 1; print; next } on && /^  -/ { exit } on' <<<"$help" |
    grep -o '+[a-z]\+' | tr -d '+' | sort -u)
# The tags of the list of devices under --simulate in the manual page.
from_manpage=$(awk '/^\.BR \\-\\-simulate / { on = 1 } on && /^\.RE/ { exit }
                    on && tag { print; tag = 0; next } on && /^\.TP/ { tag = 1 }' "$manpage" |
    sed -E 's/^\.[BIR]+ *//; s/[= ].*//' | sort -u)
# --simulate's row in the help file's table of options.
from_helpfile=$(awk '/<tr><td><tt>--simulate/ { on = 1 } on { print } on && /<\/td><\/tr>/ { exit }' "$helpfile" |
    grep -o '<tt>+[a-z]*' | sed 's/<tt>+//' | sort -u)
# --simulate's row in the README's table of options.
from_readme=$(grep -E '^\| `--simulate' "$readme" | grep -o '`+[a-z]*' | tr -d '`+' | sort -u)

status=0
for document in help manpage helpfile readme; do
    var=from_$document
    if [ "${!var}" != "$known" ]; then
        echo "FAIL: devices the program knows (<) and those $document names (>) differ:" >&2
        diff <(echo "$known") <(echo "${!var}") >&2 || true
        status=1
    fi
done
[ $status -eq 0 ] && echo "every document names the devices of --simulate: $(echo $known)"
exit $status
