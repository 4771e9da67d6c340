#!/bin/sh
# Serves the example station in a fresh scratch directory: shows its
# configuration and the request file the BBS exported, what the server printed,
# and every reply it wrote with a caption naming the request it answers; then
# decodes the files that were sent in parts and checks the binary one against
# the original.
set -e
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp -R "$top/examples/station/." "$demo/"
cd "$demo"

echo "=== Configuration TOLBEK.CNF (line number, value ; comment) ==="
tr -d '\r' < TOLBEK.CNF | awk '{ printf "%d  %s\n", NR, $0 }'
echo
# The run deletes the request file: a copy of it ties the replies to requests.
cp EXPORT.REQ "$demo.requests"
echo "=== Request file EXPORT.REQ (the BBS exported it; [n] marks request n) ==="
tr -d '\r' < "$demo.requests" | awk '
  /TOLBEK|REQDIR|REQFIL/ { printf "[%d] %s\n", ++n, $0; next }
  { print "    " $0 }'
echo

echo "=== Console output of tolbek ==="
status=0
"$top/$build/tolbek" || status=$?
echo
echo "=== Exit status: $status; request file left: $(ls EXPORT.REQ 2>/dev/null || echo none) ==="
echo
echo "=== Reply file IMPORT.MSG (the BBS imports it; each reply under a caption) ==="
tr -d '\r' < IMPORT.MSG | awk -v requests="$demo.requests" '
  BEGIN {
    # Each request: its sender (after the header line'"'"'s "<") and its title.
    while ((getline line < requests) > 0) {
      sub(/\r$/, "", line)
      if (wantTitle) { title[count] = line; wantTitle = 0; continue }
      if (line ~ /TOLBEK|REQDIR|REQFIL/) {
        from = line; sub(/.*< */, "", from); sub(/ .*/, "", from)
        sender[++count] = from; wantTitle = 1
      }
    }
  }
  function what(head, body,    name, part) {
    part = ""
    if (match(head, / <[0-9]+\/[0-9]+>$/)) {
      part = substr(head, RSTART + 2, RLENGTH - 3); head = substr(head, 1, RSTART - 1)
      sub(/\//, " of ", part); part = ", part " part
    }
    name = head; sub(/^[A-Z]+ [A-Z]+ => /, "", name)
    if (head == "COMMAND ERROR !") return "a command error, with the help text of TOLBEK.HLP"
    if (head == "OUT OF MAX. SIZE") return "refused, larger than the largest file (TOLBEK.CNF line 7)"
    if (body ~ /NONE FOUND !/) return "no such file in the area"
    if (head ~ /^TXT DIR => /) return "listing of the text area, names matching " name
    if (head ~ /^BIN DIR => /) return "listing of the binary area, names matching " name
    if (head ~ /^TXT XFR => /) return "the text file " name (part == "" ? ", whole" : part)
    if (head ~ /^BIN XFR => /) return "the binary file " name " as radix-95 text" (part == "" ? ", whole" : part)
    return head
  }
  function flush() {
    if (lines == 0) return
    # Parts after the first answer the same request as the part before.
    if (messageTitle !~ / <[0-9]+\/[0-9]+>$/ || messageTitle ~ / <1\/[0-9]+>$/) ++request
    printf "--- reply to [%d] %s, %s: %s\n", request, sender[request], title[request], what(messageTitle, body)
    printf "%s", text
    lines = 0; text = ""; body = ""
  }
  /^S[PB] / && (lines == 0 || ended) { flush(); ended = 0 }
  {
    ++lines; text = text $0 "\n"
    if (lines == 2) messageTitle = $0; else if (lines > 2) body = body $0 "\n"
    ended = ($0 == "/EX")
  }
  END { flush() }'
rm -f "$demo.requests"
echo
echo "=== Decoding the files sent in parts, at the receiving station ==="
mkdir -p received
"$top/$build/tolbek-decode" -o received IMPORT.MSG || true
if [ -f received/SAMPLE.BIN ] && cmp -s received/SAMPLE.BIN files/bin/sample.bin; then
  echo "SAMPLE.BIN decoded: the same $(wc -c < received/SAMPLE.BIN) bytes as sent"
else
  echo "SAMPLE.BIN was not rebuilt"
fi
