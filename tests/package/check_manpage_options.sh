#!/usr/bin/env bash
# Every option that "kelvaro --help" lists has its entry under OPTIONS in the manual
# page, and the manual page describes no option the program does not have.
#   check_manpage_options.sh KELVARO MANPAGE
set -euo pipefail
kelvaro=$1 manpage=$2

option_names() { grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[^-]*//' | sort -u; }

# "  -h, --help   Displays ..." : the option column ends at the first run of two spaces.
from_help=$("$kelvaro" --help | grep -E '^  -[^ ]' | sed -E 's/^  //; s/  .*//' | option_names)
# The tag line of each top-level .TP paragraph between ".SH OPTIONS" and the next ".SH".
from_manpage=$(awk '
    /^\.SH/ { inside = ($0 ~ /^\.SH OPTIONS/); next }
    !inside { next }
    /^\.RS/ { depth++ } /^\.RE/ { depth-- }
    tag { print; tag = 0; next }
    /^\.TP/ && depth == 0 { tag = 1 }
' "$manpage" | sed 's/\\-/-/g' | option_names)

[ -n "$from_help" ] || { echo "FAIL: no options read from --help" >&2; exit 1; }
if [ "$from_help" != "$from_manpage" ]; then
    echo "FAIL: options in --help (<) and in the manual page (>) differ:" >&2
    diff <(echo "$from_help") <(echo "$from_manpage") >&2 || true
    exit 1
fi
echo "manual page lists every option: $(echo $from_help)"
