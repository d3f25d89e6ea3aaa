#!/usr/bin/env bash
# The second workstation's tests with the share mounted twice through netfs (each mount a network
# client with a page cache of its own): the first workstation works through one mount, the second
# through the other.
#   run_two_desks.sh <shared-dir> <work-dir> <app-tests>
# Exits 77 (skipped) when FUSE cannot run here.
set -uo pipefail
shared=$1 work=$2 tests=$3
skip() {
  echo "netfs: skipped: $*"
  exit 77
}
source="$shared/tools/netfs/netfs.c"
[ -e /dev/fuse ] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3 (Debian package fuse3)"
[ -f "$source" ] || skip "no $source"
pkg-config --exists fuse3 2>/dev/null || skip "no fuse3 headers (Debian package libfuse3-dev)"

mkdir -p "$work"
netfs="$work/netfs"
if [ ! -x "$netfs" ] || [ "$source" -nt "$netfs" ]; then
  # shellcheck disable=SC2046
  cc -O2 -Wall "$source" -o "$netfs" $(pkg-config fuse3 --cflags --libs) -lpthread || skip "netfs does not build"
fi
root="$(cd "$work" && pwd)/desks"
share="$root/share" first="$root/wsA" second="$root/wsB"
unmount() {
  for m in "$first" "$second"; do
    mountpoint -q "$m" && { fusermount3 -u "$m" 2>/dev/null || fusermount3 -u -z "$m"; }
  done
}
unmount
rm -rf "$share"
mkdir -p "$share" "$first" "$second"
trap unmount EXIT
trap 'exit 1' INT TERM
env NETFS_OPEN=auto NETFS_LOCKINVAL=1 "$netfs" "$share" "$first" || skip "netfs cannot mount here"
env NETFS_OPEN=auto NETFS_LOCKINVAL=1 "$netfs" "$share" "$second" || skip "netfs cannot mount here"
echo "netfs: $share on $first and $second"
NORAVIK_TEST_SECOND_MOUNT="$first:$second" "$tests" --gtest_filter='SecondDesk.*'
