#!/bin/bash
# The pack tool end to end: build, list and extract, and its refusals.
set -u
VYRPACK="$1"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$WORK/src/Games" "$WORK/src/music/deep" "$WORK/packs"
printf 'game' > "$WORK/src/Games/Demo.gam"
head -c 10000 /dev/urandom > "$WORK/src/music/deep/theme.ogg"
: > "$WORK/src/empty.txt"
seq 1 20000 > "$WORK/src/numbers.txt"
cp "$WORK/src/numbers.txt" "$WORK/src/copy.txt"

for scramble in "" "--scramble"; do
    "$VYRPACK" build "$WORK/src" "$WORK/packs/game.zvk" --raw '*.ogg' --label demo $scramble || fail "build $scramble"
    [ "$(ls -A "$WORK/packs")" = "game.zvk" ] || fail "leftovers beside the pack"
    "$VYRPACK" list "$WORK/packs/game.zvk" | sort > "$WORK/list" || fail "list"
    grep -q $'^music/deep/theme.ogg\t10000\t10000\traw$' "$WORK/list" || fail "raw entry listed"
    grep -q $'^empty.txt\t0\t[0-9]*\t-$' "$WORK/list" || fail "empty entry listed"
    grep -q $'\tmerged$' "$WORK/list" || fail "twin merged"
    [ "$(wc -l < "$WORK/list")" -eq 5 ] || fail "one line per entry"
    for name in Games/Demo.gam music/deep/theme.ogg empty.txt numbers.txt copy.txt; do
        "$VYRPACK" extract "$WORK/packs/game.zvk" "$name" | cmp -s - "$WORK/src/$name" || fail "extract $name to stdout"
    done
    "$VYRPACK" extract "$WORK/packs/game.zvk" numbers.txt "$WORK/out.txt" && cmp -s "$WORK/out.txt" "$WORK/src/numbers.txt" ||
        fail "extract to a file"
    rm -f "$WORK/out.txt"
done

# A label longer than any file name: the header keeps its first eight characters, no name takes any of it.
"$VYRPACK" build "$WORK/src" "$WORK/packs/long.zvk" --label "$(printf '%0300d' 7)" || fail "a 300-character label"
[ "$(head -c 13 "$WORK/packs/long.zvk" | tail -c 8)" = "00000000" ] || fail "the label's first eight characters"
rm -f "$WORK/packs/long.zvk"
[ "$(ls -A "$WORK/packs")" = "game.zvk" ] || fail "leftovers beside a pack with a long label"

# Names holding the escape character, a tab or a line break are listed escaped, one line each.
mkdir -p "$WORK/odd"
printf 'a' > "$WORK/odd/tab"$'\t'"name"
printf 'b' > "$WORK/odd/line"$'\n'"break"
printf 'c' > "$WORK/odd/back\\slash\\t"
"$VYRPACK" build "$WORK/odd" "$WORK/odd.zvk" || fail "build names with tabs and line breaks"
"$VYRPACK" list "$WORK/odd.zvk" | cut -f 1 | LC_ALL=C sort > "$WORK/list" || fail "list odd names"
printf '%s\n' 'back\\slash\\t' 'line\nbreak' 'tab\tname' | cmp -s - "$WORK/list" ||
    fail "odd names listed as $(cat "$WORK/list")"

# A hostile pack: an escape sequence in one name, a control of the second range (as UTF-8 encodes it) in another,
# and a NUL byte in a third. Control bytes are listed escaped, so that no name acts on the terminal, and the name
# with a NUL is reported as damaged rather than listed cut short at it.
mkdir -p "$WORK/hostile"
escape=$'\e]2;owned\a\e[2Jx'
printf 'e' > "$WORK/hostile/$escape"
printf 'c' > "$WORK/hostile/"$'\xc2\x9b'"31m"
# The same control as one byte, and as an overlong form, are no UTF-8: their bytes are escaped; a printable
# character of UTF-8 is listed as it is.
printf 'l' > "$WORK/hostile/"$'\x9b'"2J"
printf 'o' > "$WORK/hostile/"$'\xc0\x9b'
printf 'u' > "$WORK/hostile/caf"$'\xc3\xa9'
printf 'n' > "$WORK/hostile/nulXname"
printf 'k' > "$WORK/hostile/kept"
"$VYRPACK" build "$WORK/hostile" "$WORK/hostile.zvk" || fail "build hostile names"
# The NUL goes in by hand, in place of the name's X, and the plain table's CRC (at 13) is made again: gzip's trailer
# begins with the CRC-32 of what it compressed.
at=$(LC_ALL=C grep -obUa nulXname "$WORK/hostile.zvk" | cut -d: -f1)
printf '\0' | dd of="$WORK/hostile.zvk" bs=1 seek=$((at + 3)) conv=notrunc 2> /dev/null
table_end=$(od -An -tu4 -j21 -N4 "$WORK/hostile.zvk" | tr -d ' ')
tail -c +26 "$WORK/hostile.zvk" | head -c $((table_end - 25)) | gzip -c | tail -c 8 | head -c 4 |
    dd of="$WORK/hostile.zvk" bs=1 seek=13 conv=notrunc 2> /dev/null
"$VYRPACK" list "$WORK/hostile.zvk" > "$WORK/list" 2> "$WORK/err"
status=$?
[ $status -eq 1 ] || fail "a pack with a damaged name lists with status $status"
printf '%s\n' 'vyrpack: entry '\''nul\x00name'\'' is damaged: its name holds a NUL byte' | cmp -s - "$WORK/err" ||
    fail "the damaged name is reported as $(cat -v "$WORK/err")"
cut -f 1 "$WORK/list" | LC_ALL=C sort > "$WORK/names"
printf '%s\n' '\x1b]2;owned\x07\x1b[2Jx' '\xc2\x9b31m' '\x9b2J' '\xc0\x9b' $'caf\xc3\xa9' kept | LC_ALL=C sort |
    cmp -s - "$WORK/names" ||
    fail "hostile names listed as $(cat -v "$WORK/names")"
[ "$("$VYRPACK" extract "$WORK/hostile.zvk" "$escape")" = e ] || fail "an escaped name extracts by its own bytes"

# A FIFO as the pack is no pack: list ends with its line rather than waiting for a writer that never comes (60 s
# only catch a hang).
mkfifo "$WORK/fifo.zvk"
"$VYRPACK" list "$WORK/fifo.zvk" > /dev/null 2> "$WORK/err" &
pid=$!
for i in $(seq 1 1200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
if kill -0 $pid 2> /dev/null; then
    kill -KILL $pid
    wait $pid
    fail "a FIFO as the pack holds list"
else
    wait $pid
    status=$?
    [ $status -eq 1 ] || fail "a FIFO as the pack lists with status $status"
    [ "$(cat "$WORK/err")" = "vyrpack: Cannot open pack '$WORK/fifo.zvk'" ] ||
        fail "a FIFO as the pack is reported as $(cat "$WORK/err")"
fi
rm "$WORK/fifo.zvk"

# Extracting to OUT writes beside it and renames: a failed write leaves what stood there, and only a regular file
# is ever replaced.
printf 'old' > "$WORK/kept.txt"
(trap '' XFSZ; ulimit -f 4; "$VYRPACK" extract "$WORK/packs/game.zvk" numbers.txt "$WORK/kept.txt") 2> /dev/null &&
    fail "a write beyond the file size limit succeeded"
[ "$(cat "$WORK/kept.txt")" = old ] || fail "a failed write changed the file at OUT"
"$VYRPACK" extract "$WORK/packs/game.zvk" Games/Demo.gam "$WORK/kept.txt" && [ "$(cat "$WORK/kept.txt")" = game ] ||
    fail "an existing file replaced"
mkdir "$WORK/folder"
ln -s /dev/full "$WORK/full"
for out in "$WORK/folder" "$WORK/full" "$WORK/none/out.txt"; do
    if "$VYRPACK" extract "$WORK/packs/game.zvk" numbers.txt "$out" 2> /dev/null; then fail "extract to $out"; fi
done
[ -d "$WORK/folder" ] && [ -z "$(ls -A "$WORK/folder")" ] || fail "the folder at OUT was changed"
[ "$(readlink "$WORK/full")" = /dev/full ] || fail "the link at OUT was changed"
[ -z "$(ls -A "$WORK" | grep -E 'vyrpack|^kept\.txt\.')" ] || fail "a partial file was left beside OUT"

# Refusals: one line on standard error, a non-zero status, no pack under the name.
expect_refusal() {
    if "$@" > /dev/null 2> "$WORK/err"; then fail "accepted: $*"; fi
    [ "$(wc -l < "$WORK/err")" -eq 1 ] || fail "not one line: $*"
}
expect_refusal "$VYRPACK" build "$WORK/none" "$WORK/packs/new.zvk"
chmod 000 "$WORK/src/numbers.txt"
if [ ! -r "$WORK/src/numbers.txt" ]; then
    expect_refusal "$VYRPACK" build "$WORK/src" "$WORK/packs/new.zvk"
fi
chmod 644 "$WORK/src/numbers.txt"
[ ! -e "$WORK/packs/new.zvk" ] || fail "a pack was left by a failed build"
expect_refusal "$VYRPACK" extract "$WORK/packs/game.zvk" missing.txt
expect_refusal "$VYRPACK" list "$WORK/src"
expect_refusal "$VYRPACK" list
head -c 30 "$WORK/packs/game.zvk" > "$WORK/short.zvk"
expect_refusal "$VYRPACK" list "$WORK/short.zvk"
# A raw entry with one byte flipped past its scrambled head (its first 4096 bytes), where the pack holds its bytes
# as they are: extract refuses it, in a plain and in a scrambled pack, and writes nothing.
mkdir -p "$WORK/raw"
{ head -c 6000 /dev/zero | tr '\0' a; printf 'MARK'; head -c 2000 /dev/zero | tr '\0' b; } > "$WORK/raw/voice.ogg"
for scramble in "" "--scramble"; do
    "$VYRPACK" build "$WORK/raw" "$WORK/raw.zvk" --raw '*.ogg' $scramble || fail "build a raw entry $scramble"
    "$VYRPACK" extract "$WORK/raw.zvk" voice.ogg | cmp -s - "$WORK/raw/voice.ogg" ||
        fail "extract a sound raw entry $scramble"
    at=$(LC_ALL=C grep -obUa MARK "$WORK/raw.zvk" | cut -d: -f1)
    [ -n "$at" ] || fail "a raw entry's bytes past its head are not in the pack as they are $scramble"
    printf 'N' | dd of="$WORK/raw.zvk" bs=1 seek="$at" conv=notrunc 2> /dev/null
    expect_refusal "$VYRPACK" extract "$WORK/raw.zvk" voice.ogg
    expect_refusal "$VYRPACK" extract "$WORK/raw.zvk" voice.ogg "$WORK/voice.out"
    [ ! -e "$WORK/voice.out" ] || fail "a damaged raw entry was written out $scramble"
    rm -f "$WORK/raw.zvk"
done
echo "vyrpack: all cases passed"
