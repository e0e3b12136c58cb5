#!/bin/bash
# A tree 20,000 folders deep: -r converts every file in it, holding little
# memory and few descriptors however deep it goes; a folder moved away
# while the walk is below it is not walked further by a wrong "..".
# Usage: deep_test.sh CRLF
set -u
CRLF=$(realpath "$1")
# On a tmpfs where there is one: removing so deep a tree from ext4 takes
# half a minute.
base=$(mktemp -d -p /dev/shm 2> /dev/null || mktemp -d)
trap 'for t in "$base/top" "$base/moved"; do [ -d "$t" ] && python3 "$base/tree.py" remove "$t"; done; rm -rf "$base"' EXIT
. "$(dirname "$(readlink -f "$0")")/../support/e2e-lib.sh"

# tree.py make TOP DEPTH EVERY: folders d/d/d/... DEPTH deep, a file
# f.txt ("a\nb\n") in every EVERY-th one and in the lowest. tree.py read
# TOP: the bytes of each f.txt in hex, from the top down, one line each.
# tree.py remove TOP: the tree goes, from the lowest level up (rm -rf takes
# long over such a depth).
cat > "$base/tree.py" << 'END'
import os, shutil, stat, sys
how, top = sys.argv[1], sys.argv[2]
fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
if how == "remove":
    levels = 0
    while "d" in os.listdir(fd):
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd, levels = below, levels + 1
    for level in range(levels, -1, -1):
        for name in os.listdir(fd):
            if stat.S_ISDIR(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode):
                shutil.rmtree(name, dir_fd=fd)
            else:
                os.unlink(name, dir_fd=fd)
        if level > 0:
            up = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = up
    os.rmdir(top)
elif how == "make":
    depth, every = int(sys.argv[3]), int(sys.argv[4])
    for level in range(1, depth + 1):
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
        if level % every == 0 or level == depth:
            f = os.open("f.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(f, b"a\nb\n")
            os.close(f)
else:
    while True:
        try:
            f = os.open("f.txt", os.O_RDONLY, dir_fd=fd)
            print(os.read(f, 100).hex())
            os.close(f)
        except FileNotFoundError:
            pass
        try:
            below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        except FileNotFoundError:
            break
        os.close(fd)
        fd = below
END

depth=20000
mkdir "$base/top"
python3 "$base/tree.py" make "$base/top" $depth 1000 || exit 1
files=$((depth / 1000))
# A limit of open files far below the depth.
(ulimit -n 256 && cd "$base/top" && /usr/bin/time -f '%M' -o "$base/rss" "$CRLF" -r . 2> "$base/err")
expect "deep: status" 0 $?
expect "deep: said nothing" "" "$(cat "$base/err")"
expect "deep: every file converted" "$(yes 610d0a620d0a | head -$files)" \
  "$(python3 "$base/tree.py" read "$base/top")"
# The names of the levels alone take 40 KB at the lowest; a path kept for
# each level would take 400 MB.
if [ -z "${SKIP_MEMORY_LIMIT:-}" ]; then  # not under AddressSanitizer
  check "deep: at most 64 MB ($(cat "$base/rss") KB)" test "$(cat "$base/rss")" -le 65536
fi

# The same, with a work tree at level 1000, whose git (a stand-in) moves
# level 501 away, to the top's side, while the walk is at level 2000, the
# levels above resting. On the way back up, ".." of level 501 is then the
# folder that holds the top, with an f.txt of its own: it is not taken for
# level 500, which is found again by its names, and walked on.
python3 "$base/tree.py" remove "$base/top" && mkdir "$base/top" "$base/bin"
python3 "$base/tree.py" make "$base/top" $depth 100 || exit 1
python3 - "$base/top" << 'END' || exit 1
import os, sys
os.chdir(sys.argv[1])
os.makedirs("d/" * 1000 + ".git")
open("d/" * 1000 + ".git/HEAD", "w").write("ref: refs/heads/main\n")
END
printf 'a\nb\n' > "$base/f.txt"
level501=$base/top/$(printf 'd/%.0s' $(seq 501))
printf '#!/bin/sh\n[ -e "%s/moved" ] || mv "%s" "%s/moved"\nexit 1\n' "$base" "$level501" "$base" \
  > "$base/bin/git"
chmod +x "$base/bin/git"
(ulimit -n 256 && cd "$base/top" && PATH="$base/bin:$PATH" "$CRLF" -r . 2> "$base/err")
expect "moved: status" 0 $?
expect "moved: said nothing" "" "$(cat "$base/err")"
check "moved: level 501 was moved meanwhile" test -d "$base/moved"
expect "moved: the levels above converted" "$(yes 610d0a620d0a | head -5)" \
  "$(python3 "$base/tree.py" read "$base/top")"
expect "moved: the levels moved converted" "$(yes 610d0a620d0a | head -195)" \
  "$(python3 "$base/tree.py" read "$base/moved")"
expect "moved: the folder above the top left alone" 610a620a "$(hex "$base/f.txt")"

summary
