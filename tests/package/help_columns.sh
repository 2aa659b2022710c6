# SPDX-License-Identifier: GPL-3.0-or-later
# What "kelvaro --help" lists, for the checks that compare other texts with it.
# Sourced; needs $kelvaro.

# The option names in a text: "--simulate[=PORTS]" -> --simulate, "-h, --help" -> -h --help.
option_names() { grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[^-]*//' | sort -u; }
command_names() { awk '{ print $1 }' | sort -u; }

help=$("$kelvaro" --help)
# The first column of a section of the help ("Options:", "Arguments:"); it ends at
# the first run of two spaces: "  -h, --help   Displays ...".
help_column() {
    awk -v section="$1" '/^[A-Z][a-z]*:$/ { inside = ($0 == section); next }
                         inside && /^  [^ ]/' <<<"$help" | sed -E 's/^  //; s/  .*//'
}

# Ends the check with the difference when the names --help lists and those a document
# lists are not the same.
#   require_same options "the manual page" "$from_help" "$from_manpage"
require_same() {
    if [ "$3" != "$4" ]; then
        echo "FAIL: $1 in --help (<) and in $2 (>) differ:" >&2
        diff <(echo "$3") <(echo "$4") >&2 || true
        exit 1
    fi
}
