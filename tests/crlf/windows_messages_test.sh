#!/bin/sh
# crlf.exe's German messages under Wine: UTF-8 when standard error is
# redirected (ö is C3 B6), whatever the code page; the right characters in
# a console (which Wine shows on a terminal in UTF-8 too); a full standard
# output.
#   windows_messages_test.sh WINE-ENV CRLF.EXE
set -u
wine_env=$1 crlf=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
hex() { od -An -tx1 -v | tr -d ' \n'; }

"$wine_env" "$crlf" 'Z:\nonexistent\missing.txt' 2>"$dir/err" >"$dir/out"
status=$?
printf 'Datei Z:\\nonexistent\\missing.txt kann nicht ge\303\266ffnet werden.\r\n' >"$dir/want"
if [ $status -ne 1 ]; then
  echo "FAIL: exit status $status, expected 1"
  failed=1
fi
if ! cmp -s "$dir/err" "$dir/want"; then
  echo "FAIL: standard error, redirected"
  echo "  expected: $(hex <"$dir/want")"
  echo "  actual:   $(hex <"$dir/err")"
  failed=1
fi

# Standard output that cannot take a line (a full disk) is a failure.
printf 'x\n' >"$dir/lf.txt"
for args in --help --version "--check Z:$(echo "$dir/lf.txt" | tr / '\\')"; do
  "$wine_env" "$crlf" $args >/dev/full 2>"$dir/err"
  status=$?
  if [ "$status $(tr -d '\r' <"$dir/err")" != "1 Stream-Write-Fehler." ]; then
    echo "FAIL: $args >/dev/full: status $status, standard error: $(cat "$dir/err")"
    failed=1
  fi
done

if command -v script >/dev/null; then
  script -qec "'$wine_env' '$crlf' 'Z:\\nonexistent\\missing.txt'" /dev/null </dev/null \
    >"$dir/tty"
  case "$(hex <"$dir/tty")" in
    *"$(printf 'kann nicht ge\303\266ffnet werden.' | hex)"*) ;;
    *)
      echo "FAIL: standard error, a console"
      echo "  actual: $(hex <"$dir/tty")"
      failed=1
      ;;
  esac
else
  echo "no 'script' command: the console is not checked"
fi
[ $failed -eq 0 ] && echo "crlf.exe: messages right, redirected and in a console"
exit $failed
