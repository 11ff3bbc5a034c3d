#!/usr/bin/env bash
# qsr-remote --screenshot DIR renders the main window with each of its ten
# pages, the preset submenus and the secondary windows to PNG files, then exits.
set -euo pipefail
remote="$(realpath "$2")"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen
# Never the real user's configuration.
export XDG_CONFIG_HOME="$out/config"

# Run from a scratch folder: the communication log is written to the working folder.
(cd "$out" && timeout 60 "$remote" --screenshot "$out/shots" >"$out/stdout.txt" 2>"$out/stderr.txt") || {
  echo "qsr-remote --screenshot failed"; cat "$out/stderr.txt"; exit 1; }

expected=(
  main-01-display main-02-sum-setup main-03-routing main-04-x-over main-05-eq
  main-06-dyn-1 main-07-dyn-2 main-08-limiter main-09-long-delay main-10-short-delay
  menu-file1 menu-edit1 menu-options1 menu-measurement1 menu-help1
  menu-storetoint menu-storetocard menu-recallfromint menu-recallfromcard
  dialog-progressform dialog-aboutbox dialog-formfiler dialog-errorpopup
  dialog-storeform dialog-stlinkform dialog-outstlinkform dialog-eqimportdialog
  scaled-200-main-01-display scaled-200-main-02-sum-setup scaled-200-main-03-routing
  scaled-200-main-04-x-over scaled-200-main-05-eq scaled-200-main-06-dyn-1 scaled-200-main-07-dyn-2
  scaled-200-main-08-limiter scaled-200-main-09-long-delay scaled-200-main-10-short-delay
  dialog-networkportdialog
  dialog-helpwindow
  dialog-remotecontroldialog
)
fail=0
for name in "${expected[@]}"; do
  f="$out/shots/$name.png"
  if [ ! -s "$f" ]; then
    echo "missing or empty: $name.png"; fail=1; continue
  fi
  # A real PNG: the signature, then an IHDR with a sensible size.
  if [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "not a PNG: $name.png"; fail=1; continue
  fi
  w=$((16#$(dd if="$f" bs=1 skip=16 count=4 2>/dev/null | od -An -tx1 | tr -d ' \n')))
  h=$((16#$(dd if="$f" bs=1 skip=20 count=4 2>/dev/null | od -An -tx1 | tr -d ' \n')))
  if [ "$w" -lt 60 ] || [ "$h" -lt 30 ]; then
    echo "too small: $name.png (${w}x${h})"; fail=1
  fi
  case "$name" in
    main-*) if [ "$w" -lt 632 ] || [ "$h" -lt 420 ]; then echo "main window too small: ${w}x${h}"; fail=1; fi ;;
  esac
  # The window at 200 %: twice the pixels of the design size in each direction.
  case "$name" in
    scaled-200-main-*)
      m="$out/shots/main-${name#scaled-200-main-}.png"
      mw=$((16#$(dd if="$m" bs=1 skip=16 count=4 2>/dev/null | od -An -tx1 | tr -d ' \n')))
      mh=$((16#$(dd if="$m" bs=1 skip=20 count=4 2>/dev/null | od -An -tx1 | tr -d ' \n')))
      if [ "$w" -ne $((2 * mw)) ] || [ "$h" -ne $((2 * mh)) ]; then
        echo "$name.png is ${w}x${h}, not twice ${mw}x${mh}"; fail=1
      fi ;;
  esac
done
# The program lists what it wrote.
count=$(grep -c '\.png$' "$out/stdout.txt" || true)
if [ "$count" -ne "${#expected[@]}" ]; then
  echo "listed $count files, expected ${#expected[@]}"; fail=1
fi
# A folder that cannot be created is an error, not a success.
if (cd "$out" && "$remote" --screenshot /proc/no-such-place/shots >/dev/null 2>&1); then
  echo "an unwritable folder was reported as success"; fail=1
fi
# --set FILE: the pages show a set's settings; a file that cannot be loaded
# stops the program with the reason.
tool="$(realpath "$1")"
(cd "$out" && "$tool" new-set show.xpc >/dev/null && "$tool" set show.xpc 5:21=+6 5:7=3 5:26=-6 >/dev/null) || {
  echo "cannot make a set with qsr-tool"; fail=1; }
if ! (cd "$out" && timeout 60 "$remote" --set "$out/show.xpc" --screenshot "$out/set-shots" >/dev/null 2>&1) \
   || [ ! -s "$out/set-shots/main-05-eq.png" ]; then
  echo "--set with a set file failed"; fail=1
fi
if (cd "$out" && timeout 60 "$remote" --set "$out/missing.xpc" --screenshot "$out/none" >/dev/null 2>"$out/err.txt"); then
  echo "a missing set file was reported as success"; fail=1
elif ! grep -q 'Cannot load' "$out/err.txt"; then
  echo "a missing set file gave no reason"; fail=1
fi
# A measurement for the pictures: a readable one is drawn, a bad one stops
# the program with the line at fault.
printf '* test\n20 -3\n20000 -3\n' >"$out/flat.txt"
printf '100 0\n90 0\n' >"$out/backwards.txt"
if ! (cd "$out" && timeout 60 "$remote" --measurement "$out/flat.txt" --screenshot "$out/m-shots" >/dev/null 2>&1) \
   || [ ! -s "$out/m-shots/main-05-eq.png" ]; then
  echo "--measurement with a good file failed"; fail=1
fi
if (cd "$out" && timeout 60 "$remote" --measurement "$out/backwards.txt" --screenshot "$out/none" >/dev/null 2>"$out/merr.txt"); then
  echo "a bad measurement file was reported as success"; fail=1
elif ! grep -q 'Line 2:' "$out/merr.txt"; then
  echo "a bad measurement file gave no line"; fail=1
fi
if [ "$fail" -ne 0 ]; then exit 1; fi
echo "1 passed, 0 failed"
