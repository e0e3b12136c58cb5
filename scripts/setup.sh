#!/bin/bash
# Installs from Debian's packages what Brantel needs for a purpose (Debian
# 12, as root):
#   setup.sh native    build, run and install the native strip and crlf
#   setup.sh demo      show the strip on a virtual display (no DISPLAY)
#   setup.sh windows   build the Windows programs and run them under Wine:
#                      the i686 product under the 32-bit Wine (wine32:i386,
#                      after dpkg --add-architecture i386), the x86_64 build
#                      under wine64
#   setup.sh package   make the Debian package (cpack -G DEB)
#   setup.sh test      all of these, and what every build and test needs
# Several purposes may be named at once. Safe to run again: apt is asked
# only for what is missing, and its lists are updated only then.
set -euo pipefail

native=(cmake ninja-build g++ pkg-config qt6-base-dev libxcb1-dev libeditorconfig-dev librsvg2-bin help2man)
demo=(xvfb xdotool imagemagick)
# The Windows builds configure their tests (the run uses their probe), and
# GoogleTest is built from Debian's source with the same compiler.
windows=(cmake ninja-build g++-mingw-w64-i686-posix binutils-mingw-w64-i686
         g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest
         wine wine64 wine32:i386 fonts-wine "${demo[@]}" x11-utils)
package=(dpkg-dev file)
test=("${native[@]}" "${windows[@]}" "${package[@]}"
      clang libclang-rt-14-dev libgtest-dev libbenchmark-dev unzip
      openbox xauth dos2unix editorconfig hyperfine time locales python3 python3-xlib procps
      bsdextrautils strace lintian desktop-file-utils git pre-commit man-db
      util-linux mount e2fsprogs xfsprogs btrfs-progs  # other users, loop devices
      acl attr bindfs)  # ACLs, extended attributes; a FUSE file system without
                        # RENAME_EXCHANGE and RENAME_NOREPLACE

[ $# -gt 0 ] || set -- test
packages=()
for purpose in "$@"; do
  case $purpose in
    native) packages+=("${native[@]}") ;;
    demo) packages+=("${demo[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    package) packages+=("${package[@]}") ;;
    test) packages+=("${test[@]}") ;;
    *)
      echo "usage: setup.sh [native|demo|windows|package|test]..." >&2
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Packages of another architecture (name:i386) need it known to dpkg first.
for p in "${missing[@]}"; do
  arch=${p#*:}
  if [ "$arch" != "$p" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update
  apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
