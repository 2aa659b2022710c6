#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Records SPI frames on the emulated chip through ppdev (run_guest.sh, mode
# record-ppdev) and decodes the recording here, where the decoders are: the bytes
# decoded must be the frames sent, in order, none extra.
#   record_decode.sh GUEST_PROGRAM WORK_DIR PORT KERNEL_DIR KELVARO
# Ends with 77 (skipped) when this machine's decoders have no spi.
# The guest holds each level until the recorder has printed it, so the outcome does not
# hang on the emulation's pace; KELVARO_QEMU_HALF_BIT_MS sets the least a level is held
# (default 5 ms), which only spaces the changes in the recording.
set -u

guest=$1
work=$2
port=$3
kernel_dir=$4
kelvaro=$5
here=$(dirname "$0")
# Each frame its own chip select; the bytes cover every bit either way.
frames="AC,53,00,2A 5A,A5 FF,01,80,7E"

fail() {
    echo "FAIL: $*"
    exit 1
}

if ! "$kelvaro" decode --decode=list 2>/dev/null | grep -q '^spi '; then
    echo "SKIP: no spi decoder on this machine (libsigrokdecode and its decoders)"
    exit 77
fi

KELVARO_QEMU_GUEST_ARGS="${KELVARO_QEMU_HALF_BIT_MS:-5} $frames" \
    sh "$here/run_guest.sh" "$guest" "$work" "$port" "$kernel_dir" record-ppdev "$kelvaro" || exit 1

recording=$work/recording.vcd
sed -n 's/^VCD //p' "$work/report.txt" >"$recording"
"$kelvaro" decode "$recording" --decode=spi:clk=2:mosi=3:cs=4 >"$work/decoded.txt" ||
    fail "kelvaro decode failed on $recording"
sed -n 's/^[^ ]* spi mosi-transfer: //p' "$work/decoded.txt" >"$work/transfers.txt"
sed -n 's/^[^ ]* spi mosi-data: //p' "$work/decoded.txt" | tr '\n' ' ' >"$work/bytes.txt"
echo "decoded transfers:"
cat "$work/transfers.txt"

# The sampler's marked gaps: rises of the sampler_gap wire.
# shellcheck disable=SC2016 # the dollars are the VCD's own
gap=$(sed -n 's/^\$var wire 1 \([^ ]*\) sampler_gap \$end$/\1/p' "$recording")
[ -n "$gap" ] || fail "the recording has no sampler_gap wire"
gaps=$(grep -cxF "1$gap" "$recording")
echo "gaps marked: $gaps"

sent=$(echo "$frames" | tr ' ,' '\n ')
[ -s "$work/transfers.txt" ] || fail "nothing decoded from $recording"
if [ "$gaps" -eq 0 ]; then
    [ "$(cat "$work/transfers.txt")" = "$sent" ] ||
        fail "decoded transfers $(paste -sd '|' "$work/transfers.txt"), sent $(echo "$sent" | paste -sd '|' -)"
    [ "$(cat "$work/bytes.txt")" = "$(echo "$sent" | tr '\n' ' ')" ] || fail "decoded bytes differ from the bytes sent"
else
    # A frame a gap cut is not decoded; every other one must be, whole and in order.
    missing=$(echo "$sent" | awk -v decoded="$work/transfers.txt" '
        BEGIN { while ((getline line < decoded) > 0) got[++n] = line }
        { if (i < n && got[i + 1] == $0) i++; else missed++ }
        END { if (i < n) print "extra"; else print missed + 0 }')
    [ "$missing" != extra ] || fail "a decoded transfer is not among the frames sent, or out of order"
    [ "$missing" -le "$gaps" ] || fail "$missing frames lost to $gaps gaps"
fi
echo "PASS: the frames sent were decoded from the recording through ppdev"
