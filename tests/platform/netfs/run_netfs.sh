#!/usr/bin/env bash
# The table engine's process, kill and torture tests as two workstations on one share see them: the
# folder is mounted twice through netfs (each mount a network client with a page cache of its own,
# looked at again only on a lock or a reopen; locks shared), the tests' own process works through the
# first mount and their children through whichever mount has fewer of them.
#   run_netfs.sh strict|nfs <shared-dir> <work-dir> <dbf-tests> <dbf-process-tests> <index-tests> <stations-tests>
#   run_netfs.sh forced     <shared-dir> <work-dir> <dbf-tests> <dbf-process-tests> <index-tests> <stations-tests>
# "strict" looks again only on a lock or a reopen; "nfs" also when the attributes it keeps for 3 s
# expire. "forced" runs every engine test on a local folder with the network path forced.
# Exits 77 (skipped) when FUSE cannot run here: no /dev/fuse, fusermount3, netfs source, fuse3
# headers or mount namespaces.
set -uo pipefail
mode=$1 shared=$2 work=$3 dbf=$4 dbfProcesses=$5 index=$6 stations=$7
skip() {
  echo "netfs: skipped: $*"
  exit 77
}

kills='DbfFaults.KilledAtEveryCall*:DbfFaults.PackKilled*'
processes='IndexProcesses.*:SharedAppend.*:IndexTorture.*'

if [ "$mode" = forced ]; then
  export NORAVIK_ACCESO_DATOS=red
  failed=0
  "$dbf" || failed=1
  "$dbfProcesses" || failed=1
  "$index" || failed=1
  "$stations" || failed=1
  exit $failed
fi

source="$shared/tools/netfs/netfs.c"
[ -e /dev/fuse ] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3 (Debian package fuse3)"
[ -f "$source" ] || skip "no $source"
pkg-config --exists fuse3 2>/dev/null || skip "no fuse3 headers (Debian package libfuse3-dev)"
unshare -m true 2>/dev/null || skip "mount namespaces are not allowed here"

mkdir -p "$work"
netfs="$work/netfs"
if [ ! -x "$netfs" ] || [ "$source" -nt "$netfs" ]; then
  # shellcheck disable=SC2046
  cc -O2 -Wall "$source" -o "$netfs" $(pkg-config fuse3 --cflags --libs) -lpthread || skip "netfs does not build"
fi

root="$work/$mode"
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
vars=(NETFS_OPEN=auto NETFS_LOCKINVAL=1)
[ "$mode" = nfs ] && vars+=(NETFS_AUTOINVAL=1 NETFS_ATTR=3)
env "${vars[@]}" "$netfs" "$share" "$first" || skip "netfs cannot mount here"
env "${vars[@]}" "$netfs" "$share" "$second" || skip "netfs cannot mount here"
# The children reach the second mount through a bind mount in a namespace of their own.
unshare -m sh -c "mount --make-rprivate / && mount --bind '$second' '$first'" 2>/dev/null ||
  skip "a mount namespace cannot bind the second mount here"
echo "netfs ($mode): $share on $first and $second ($(stat -f -c %T "$first"))"

export TMPDIR="$first" NORAVIK_TEST_SECOND_MOUNT="$first:$second"
export NORAVIK_TORTURE_SECONDS="${NORAVIK_TORTURE_SECONDS:-5}"
# Four stations appending with memos while a fifth opens, twenty times over the two mounts (unless
# NORAVIK_APPEND_RUNS says otherwise): every row and memo must be there.
export NORAVIK_APPEND_RUNS="${NORAVIK_APPEND_RUNS:-20}"
failed=0
"$dbfProcesses" || failed=1
"$dbf" --gtest_filter="$kills" || failed=1
"$index" --gtest_filter="$processes" || failed=1
"$stations" || failed=1
exit $failed
