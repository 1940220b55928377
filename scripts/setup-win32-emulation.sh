#!/bin/sh
# Lets a host whose kernel cannot run 32-bit code run 32-bit Windows programs
# under Wine, through user-mode emulation. This changes the host: it adds the
# i386 architecture and Wine's 32-bit packages, and registers the i386 ELF
# format with qemu in binfmt_misc (the "F" flag keeps the emulator usable
# inside any file-system namespace). Needs root (or sudo). Does nothing that
# is already done; fails when any step fails.
set -eu

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

# qemu-user-static and wine32:i386, with the i386 architecture, in the one
# apt transaction that installs whatever else is missing.
"$(dirname "$0")/install-deps.sh" --win32-emulation

binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  $sudo mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-i386" ]; then
  # 32-bit little-endian ELF executables and shared objects for i386.
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf ':qemu-i386:M::%s:%s:/usr/bin/qemu-i386-static:F\n' "$magic" "$mask" |
    $sudo tee "$binfmt/register" >/dev/null
fi
grep -q '^enabled' "$binfmt/qemu-i386" || {
  echo "binfmt_misc: qemu-i386 is registered but not enabled" >&2
  exit 1
}

# The proof: Wine's 32-bit loader starts.
if ! timeout 300 /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "the 32-bit Wine loader does not start under emulation" >&2
  exit 1
fi
echo "32-bit Windows programs run here under emulation ($(/usr/lib/wine/wine --version))"
