#!/usr/bin/env bash
# A small file system for the settings test's full disk:
#   full_disk.sh mount DIR     mounts a 64 KiB tmpfs on DIR (root only)
#   full_disk.sh unmount DIR   unmounts it and removes DIR
# Without the right to mount, DIR is not left behind and the test that needs
# it skips (declared in tests/declared_skips.txt); neither step fails.
set -u
action=${1:-}
dir=${2:-}
[ -n "$dir" ] || { echo "usage: $0 mount|unmount DIR" >&2; exit 2; }
case $action in
mount)
  mountpoint -q "$dir" 2>/dev/null && umount "$dir"
  mkdir -p "$dir"
  if ! mount -t tmpfs -o size=64k,mode=0777 tmpfs "$dir" 2>/dev/null; then
    rmdir "$dir" 2>/dev/null
    echo "no tmpfs mounted on $dir (not allowed here): the full-disk case will skip"
  fi
  ;;
unmount)
  mountpoint -q "$dir" 2>/dev/null && umount "$dir"
  rmdir "$dir" 2>/dev/null
  ;;
*)
  echo "usage: $0 mount|unmount DIR" >&2
  exit 2
  ;;
esac
exit 0
