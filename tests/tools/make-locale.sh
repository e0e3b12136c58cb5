#!/bin/sh
# Makes the Linux locale ja_JP.UTF-8 in folder DIR, for LOCPATH=DIR: with
# it Wine runs with code page 932 and can still store Japanese file names
# (ja_JP.SJIS alone gives code page 932 but no such names).
#   make-locale.sh DIR
set -u
mkdir -p "$1"
[ -f "$1/ja_JP.UTF-8/LC_CTYPE" ] && exit 0
if ! localedef -i ja_JP -f UTF-8 "$1/ja_JP.UTF-8" 2>/dev/null; then
  echo "make-locale.sh: localedef cannot make ja_JP.UTF-8; the code page 932 tests will be skipped"
fi
exit 0
