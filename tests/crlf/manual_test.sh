#!/bin/bash
# crlf(1), made by help2man from crlf --help: groff reads it without a
# warning, and the page shows the usage, every option of the help with its
# text, the examples and the exit status.
# Usage: manual_test.sh CRLF PAGE
set -u
crlf=$1 page=$2
failed=0
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "FAIL groff warns: $warnings"
  failed=1
fi
text=$(MANWIDTH=200 man -l "$page" 2> /dev/null | sed 's/  */ /g')
for want in "crlf -r [OPTION]... FOLDER..." "crlf -o OUT [OPTION]... FILE" "EXAMPLES" \
  "Exit status: 0 all done" "ENVIRONMENT" "CRLF_PROGRESS_DELAY" "SEE ALSO"; do
  grep -qF -- "$want" <<< "$text" || { echo "FAIL the page lacks: $want"; failed=1; }
done
# Each option line of the help: its names and the start of its text.
while IFS= read -r line; do
  names=$(sed -E 's/^ +(-[^ ].*[^ ])  +.*/\1/' <<< "$line")
  says=$(sed -E 's/^ +-[^ ].*[^ ]  +//' <<< "$line" | cut -c1-25)
  grep -qF -- "$names" <<< "$text" || { echo "FAIL the page lacks the option: $names"; failed=1; }
  grep -qF -- "$says" <<< "$text" || { echo "FAIL the page lacks: $says"; failed=1; }
done < <("$crlf" --help | grep -E '^  +-')
[ $failed -eq 0 ] && echo "crlf(1): every option of crlf --help, read by groff without a warning"
exit $failed
