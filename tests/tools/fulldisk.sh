#!/bin/sh
# A tiny disk for the tests of a full disk: a 64 KiB tmpfs.
#   fulldisk.sh mount DIR | fulldisk.sh umount DIR
# Mounting needs root; where it is refused the folder stays a plain folder
# and the tests that need it say that they were skipped.
set -u
dir=$2
case $1 in
  mount)
    mkdir -p "$dir"
    if mountpoint -q "$dir"; then umount "$dir"; fi
    if ! mount -t tmpfs -o size=64k,mode=0777 tmpfs "$dir" 2>/dev/null; then
      echo "fulldisk.sh: cannot mount a tmpfs at $dir (needs root); its tests will be skipped"
    fi
    ;;
  umount)
    if mountpoint -q "$dir"; then umount "$dir"; fi
    rmdir "$dir" 2>/dev/null
    ;;
esac
exit 0
