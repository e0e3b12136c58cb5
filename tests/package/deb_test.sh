#!/bin/bash
# The Debian package as a user gets it: made by cpack from this build,
# checked for what it declares and holds, unpacked into a scratch root
# (dpkg -x) and both programs run from there: crlf on real files, Brantel
# on an X server of the test's own until its menu's "exit" ends it.
#   deb_test.sh CPACK BUILD_DIR WORK VERSION
# Every wait has a deadline; none is a fixed sleep.
set -u
cpack=$1 build=$2 work=$3 version=$4
failures=0
ok() { echo "ok   $*"; }
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND is
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

xvfb= app=
stop() {
  [ -n "$app" ] && kill "$app" 2> /dev/null && wait "$app" 2> /dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null && wait "$xvfb" 2> /dev/null
  app= xvfb=
}
trap stop EXIT

rm -rf "$work"
mkdir -p "$work/deb" "$work/root" "$work/files" "$work/home/runtime"
chmod 700 "$work/home/runtime"

# The package, from the build's own CPack configuration.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G DEB makes the package"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/deb/brantel_${version}_$arch.deb
check "the package is named $(basename "$deb")" test -f "$deb"
[ -f "$deb" ] || exit 1

field() { dpkg-deb --field "$deb" "$1"; }
check "Package: brantel" test "$(field Package)" = brantel
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Section: text" test "$(field Section)" = text
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libxcb1 libeditorconfig0; do
  check "Depends names $lib (from dpkg-shlibdeps)" grep -qxF $lib <<< "$depends"
done
check "every file lies under /usr" \
  test -z "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -Ev '^\./(usr/.*)?$')"
check "apt accepts it with this machine's packages" \
  sh -c "apt-get install --simulate -o Debug::NoLocking=1 '$deb' 2>&1 | grep -q '^Inst brantel '"

dpkg -x "$deb" "$work/root"
usr=$work/root/usr
for f in bin/Brantel bin/crlf share/man/man1/crlf.1.gz share/man/man1/Brantel.1.gz \
         share/doc/brantel/copyright share/doc/brantel/changelog.gz \
         share/applications/brantel.desktop share/icons/hicolor/scalable/apps/brantel.svg; do
  check "installs /usr/$f" test -s "$usr/$f"
done
for size in 16 24 32 48 64 128 256; do
  check "the icon at $size x $size" \
    sh -c "file -b '$usr/share/icons/hicolor/${size}x$size/apps/brantel.png' | grep -q '^PNG image data, $size x $size,'"
done
check "the desktop entry is valid" desktop-file-validate "$usr/share/applications/brantel.desktop"
for line in Exec=Brantel Icon=brantel; do
  check "the desktop entry says $line" grep -qxF $line "$usr/share/applications/brantel.desktop"
done
check "the copyright is machine-readable and names the licence, Expat (MIT)" \
  sh -c "head -1 '$usr/share/doc/brantel/copyright' | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' &&
    grep -qx 'License: Expat' '$usr/share/doc/brantel/copyright'"
check "the changelog's latest entry is this version" \
  sh -c "zcat '$usr/share/doc/brantel/changelog.gz' | head -1 | grep -q '^brantel ($version) '"

# crlf from the scratch root: a file in place, standard input to output.
crlf=$usr/bin/crlf
check "crlf --version names $version" test "$("$crlf" --version)" = "crlf (Brantel) $version"
printf 'first\nsecond\r\nthird\rlast' > "$work/files/mixed.txt"
check "crlf converts a file in place" "$crlf" "$work/files/mixed.txt"
check "... to CR LF after every line" \
  cmp -s "$work/files/mixed.txt" <(printf 'first\r\nsecond\r\nthird\r\nlast\r\n')
check "crlf converts standard input to standard output" \
  cmp -s <(printf 'a\nb' | "$crlf") <(printf 'a\r\nb\r\n')
# The page is made from --help: every option that --help names is in it.
page=$(zcat "$usr/share/man/man1/crlf.1.gz")
for option in $("$crlf" --help | grep -Eo -- '--[a-z][a-z-]*' | sort -u); do
  check "crlf(1) tells of $option" grep -qF -- "${option//-/\\-}" <<< "$page"
done

# Brantel from the scratch root, on a display of its own.
exec {fd}> "$work/display"
Xvfb -displayfd $fd -screen 0 1280x1024x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec {fd}>&-
if ! wait_for 60 test -s "$work/display"; then
  fail "Xvfb starts"
  exit 1
fi
export DISPLAY=:$(head -1 "$work/display")
visible() { xdotool search --onlyvisible --name "$1" 2> /dev/null; }
# Its whole run has a deadline: timeout ends it with 124.
(
  cd "$work/home"
  exec timeout 180 env -u QT_QPA_PLATFORM HOME="$work/home" XDG_RUNTIME_DIR="$work/home/runtime" \
    XDG_CONFIG_HOME="$work/home/config" "$usr/bin/Brantel" > "$work/brantel.log" 2>&1
) &
app=$!
strip_shown() { [ -n "$(visible '^fmMainBrantel$')" ]; }
if wait_for 60 strip_shown; then
  ok "Brantel shows its strip"
  strip=$(visible '^fmMainBrantel$' | head -1)
  check "... 113 x 17 at (444, 0)" \
    test "$(xdotool getwindowgeometry "$strip" | tr -s ' \n' ' ')" \
    = "Window $strip Position: 444,0 (screen: 0) Geometry: 113x17 "
  painted() { import -window root -crop 113x17+444+0 -depth 8 txt:- 2> /dev/null | grep -q '#BAF0AC'; }
  check "... painted in its green" wait_for 60 painted
  before=$(visible '' | sort)
  xdotool mousemove 480 8 click 3
  menu_shown() { [ "$(visible '' | sort)" != "$before" ]; }
  if wait_for 60 menu_shown; then
    xdotool key e
  else
    fail "a right click opens the strip's menu"
  fi
  wait "$app"
  rc=$?
  app=
  check "Brantel ends with exit code 0 after \"exit\" (it gave $rc)" test $rc = 0
else
  fail "Brantel shows its strip"
  cat "$work/brantel.log"
fi
stop

echo "$failures failed"
[ $failures = 0 ]
