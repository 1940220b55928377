#!/bin/sh
# apt-get as root (through sudo unless root already), waiting while another
# package manager holds apt's or dpkg's lock: on a fresh Ubuntu the system's
# own updates run at boot, and two test runs on one machine may install at
# the same moment. Waits up to 15 minutes; any other failure is passed on at
# once.
set -eu

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
deadline=$(($(date +%s) + 900))
while :; do
  status=0
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=60 "$@" \
    2>"$errors" || status=$?
  cat "$errors" >&2
  [ "$status" -eq 0 ] && exit 0
  grep -qE "Could not get lock|Unable to acquire|Unable to lock" "$errors" || exit "$status"
  [ "$(date +%s)" -lt "$deadline" ] || exit "$status"
  echo "apt-get: another package manager holds its lock; trying again in 5 s" >&2
  sleep 5
done
