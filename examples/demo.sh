#!/bin/sh
# Serves the example station in a fresh scratch directory and shows what the
# server printed and the replies it wrote, then decodes the binary file that
# was sent in parts and checks it against the original.
set -e
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp -R "$top/examples/station/." "$demo/"
cd "$demo"

echo "=== Console output of tolbek ==="
status=0
"$top/$build/tolbek" || status=$?
echo
echo "=== Exit status: $status; request file left: $(ls EXPORT.REQ 2>/dev/null || echo none) ==="
echo
echo "=== Reply file IMPORT.MSG (the BBS imports it) ==="
tr -d '\r' < IMPORT.MSG
echo
echo "=== Decoding the binary file at the receiving station ==="
mkdir -p received
"$top/$build/tolbek-decode" -o received IMPORT.MSG || true
if [ -f received/SAMPLE.BIN ] && cmp -s received/SAMPLE.BIN files/bin/sample.bin; then
  echo "SAMPLE.BIN decoded: the same $(wc -c < received/SAMPLE.BIN) bytes as sent"
else
  echo "SAMPLE.BIN was not rebuilt"
fi
