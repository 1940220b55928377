#!/bin/sh
# Succeeds when this host runs 32-bit Windows programs natively: wine32 is
# installed and the kernel runs its 32-bit loader without an emulator.
[ -x /usr/lib/wine/wine ] || exit 1
for f in /proc/sys/fs/binfmt_misc/qemu-i386 /proc/sys/fs/binfmt_misc/i386; do
  [ -e "$f" ] && exit 1  # would run, but emulated and far too slowly
done
timeout 60 /usr/lib/wine/wine --version >/dev/null 2>&1
