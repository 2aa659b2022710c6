#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots the guest check program as init of an emulated PC with the given ISA
# parallel ports and passes when it reports RESULT PASS.
#   run_guest.sh GUEST_PROGRAM WORK_DIR PORTS [KERNEL_DIR] [MODE [KELVARO]]
# PORTS is a comma-separated list of hexadecimal bases ("378,278", "D000") or "none".
# MODE is "direct" (the default), "ppdev" (the kernel's parport, parport_pc and ppdev
# modules go into the initrd and the guest loads them), "lockdown" (the same, booted
# with lockdown=integrity), "card" (the modules too: one chip found by --port, then by
# the kernel's list), "app" (the modules, and the program KELVARO itself runs in the
# guest with its shared libraries and Qt's offscreen platform), "watch" (the program,
# no modules: its watch command beside a bare loop), "watch-ppdev" (the same through
# ppdev, with the modules), "pulse" (the program, no modules: its pulse command) or
# "record-ppdev" (the program and the modules: watch records SPI frames through ppdev;
# record_decode.sh decodes the recording).
# The kernel is KERNEL_DIR/vmlinux when prepare_kernel.sh left one there, else the
# newest /boot/vmlinuz. KELVARO_QEMU and KELVARO_QEMU_KERNEL override the emulator and
# the kernel; KELVARO_QEMU_TIMEOUT the limit in seconds; KELVARO_QEMU_GUEST_ARGS goes to
# the guest after the mode.
set -u

guest=$1
work=$2
ports=$3
unpacked=${4:+$4/vmlinux}
mode=${5:-direct}
limit=${KELVARO_QEMU_TIMEOUT:-120}

fail() {
    echo "FAIL: $*"
    exit 1
}

qemu=${KELVARO_QEMU:-$(command -v qemu-system-x86_64)}
if [ -n "${KELVARO_QEMU_KERNEL:-}" ]; then
    kernel=$KELVARO_QEMU_KERNEL
elif [ -n "$unpacked" ] && [ -r "$unpacked" ]; then
    kernel=$unpacked
else
    kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
fi
hint="install qemu-system-x86, linux-image-amd64 and cpio (./test.sh does), or configure with -DKELVARO_QEMU_TEST=OFF"
[ -x "$qemu" ] || fail "no qemu-system-x86_64: $hint"
[ -r "$kernel" ] || fail "no readable kernel in /boot: $hint"
command -v cpio >/dev/null || fail "no cpio: $hint"
command -v timeout >/dev/null || fail "no timeout (coreutils)"

rm -rf "$work"
mkdir -p "$work/root" || fail "cannot create $work"
cp "$guest" "$work/root/init" || fail "cannot copy $guest"

# The modules must be those of the kernel that boots: its version is in the name of
# the /boot/vmlinuz file (the unpacked vmlinux comes from the newest one).
cmdline="console=ttyS0 quiet panic=-1"
case $mode in direct | watch | pulse) with_modules=no ;; *) with_modules=yes ;; esac
if [ $with_modules = yes ]; then
    source=${KELVARO_QEMU_KERNEL:-$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)}
    version=${source##*/vmlinuz-}
    modules=/lib/modules/$version/kernel/drivers
    mkdir -p "$work/root/modules"
    for module in parport/parport.ko parport/parport_pc.ko char/ppdev.ko; do
        cp "$modules/$module" "$work/root/modules/" ||
            fail "no $modules/$module: install linux-image-amd64 matching $source"
    done
    [ "$mode" = lockdown ] && cmdline="$cmdline lockdown=integrity"
fi
case $mode in app | watch | watch-ppdev | pulse | record-ppdev) with_program=yes ;; *) with_program=no ;; esac
if [ $with_program = yes ]; then
    program=${6:?the $mode mode needs the kelvaro program}
    cp "$program" "$work/root/kelvaro" || fail "cannot copy $program"
    plugins=$(dirname "$(ldd "$program" | awk '/libQt6Gui/ {print $3}')")/qt6/plugins
    mkdir -p "$work/root/plugins/platforms"
    cp "$plugins/platforms/libqoffscreen.so" "$work/root/plugins/platforms/" || fail "no Qt offscreen platform plugin"
    # Every shared library the program and the plugin need, at the path the loader looks
    # for; ldd heads each file's list with its name and a colon, which is no library.
    for library in $(ldd "$program" "$plugins/platforms/libqoffscreen.so" | grep -v ':$' | grep -o '/[^ ]*' | sort -u); do
        mkdir -p "$work/root$(dirname "$library")"
        cp -L "$library" "$work/root$library"
    done
fi
(cd "$work/root" && find . -mindepth 1 | sed 's|^\./||' | cpio --quiet -o -H newc -R 0:0) >"$work/initrd.cpio" ||
    fail "cpio could not build the initrd"

# Legacy IRQs: 7 for 0x378, 5 for any other. Never a chip at 0x3BC: QEMU 7.2 would
# decode it at 0x3C0 to 0x3C2 (see guest_port_check.cpp).
devices=
index=0
for base in $(echo "$ports" | tr ',' ' '); do
    case $base in
    none) continue ;;
    3BC | 3bc) fail "no chip at 3BC: QEMU decodes it elsewhere" ;;
    378) irq=7 ;;
    *[!0-9A-Fa-f]*) fail "unknown port $base" ;;
    *) irq=5 ;;
    esac
    devices="$devices -chardev null,id=lpt$index -device isa-parallel,chardev=lpt$index,iobase=0x$base,irq=$irq,index=$index"
    index=$((index + 1))
done

echo "kernel $kernel, ports $ports, access $mode"
# shellcheck disable=SC2086 # $devices is a list of options
memory=256
[ $with_program = yes ] && memory=768 # the program and its libraries live in the initrd
timeout -k 5 "$limit" "$qemu" -accel tcg -m $memory -nodefaults -display none -no-reboot \
    -kernel "$kernel" -initrd "$work/initrd.cpio" \
    -append "$cmdline -- $ports $mode ${KELVARO_QEMU_GUEST_ARGS:-}" \
    -chardev "file,id=console,path=$work/console.log" -serial chardev:console \
    $devices
status=$?

tr -d '\r' <"$work/console.log" 2>/dev/null | tee "$work/report.txt"
[ $status -eq 124 ] && fail "the emulated PC did not power off within $limit s"
[ $status -ne 0 ] && fail "qemu exited with status $status"
grep -q '^CHECK ' "$work/report.txt" || fail "the guest reported no checks"
grep -q '^CHECK .* FAIL' "$work/report.txt" && fail "checks failed in the guest"
grep -q '^RESULT PASS' "$work/report.txt" || fail "no RESULT PASS from the guest"
exit 0
