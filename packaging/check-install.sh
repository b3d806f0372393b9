#!/usr/bin/env bash
# Installs a built TAV into a temporary folder (DESTDIR) and checks the installed tree: the program
# starts there and, in a folder without lists, fails cleanly with the startup error; the desktop entry
# and the metainfo pass their validators and agree with each other and with the program; the icon is
# there in every size the desktop entry's Icon= needs; the manual page, the copyright file and the
# changelog are there and readable. Then it builds the Debian package with CPack and runs lintian on
# it: any error of lintian's fails the check.
#
#   check-install.sh <cmake> <cpack> <build dir> <prefix> <bindir> <datadir> <mandir> <docdir> <app id>
#
# The four folders as GNUInstallDirs gives them: relative to the prefix, or absolute. Starts a virtual
# display with xvfb-run when there is no display. Needs desktop-file-validate (desktop-file-utils),
# appstreamcli (appstream), xdotool and xprop (x11-utils), dpkg-shlibdeps (dpkg-dev) and lintian.
set -euo pipefail

if [ $# -ne 9 ]; then
  echo "usage: $0 <cmake> <cpack> <build dir> <prefix> <bindir> <datadir> <mandir> <docdir> <app id>" >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

cmake=$1 cpack=$2 build=$3 prefix=$4
full() { case $1 in /*) echo "$1" ;; *) echo "$prefix/$1" ;; esac; }
bindir=$(full "$5") datadir=$(full "$6") mandir=$(full "$7") docdir=$(full "$8")

work=$(mktemp -d)
tav_pid=
cleanup() {
  if [ -n "$tav_pid" ]; then kill "$tav_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

root=$work/root
if ! DESTDIR=$root "$cmake" --install "$build" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAILED: cmake --install $build" >&2
  exit 1
fi

app_id=$9
program=$root$bindir/tav
desktop_entry=$root$datadir/applications/$app_id.desktop
metainfo=$root$datadir/metainfo/$app_id.metainfo.xml
icons=$root$datadir/icons/hicolor
manual=$root$mandir/man1/tav.1.gz
copyright=$root$docdir/copyright
changelog=$root$docdir/changelog.gz

# The value of a key of the desktop entry's main group.
entry_value() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$desktop_entry" | head -n 1; }

# --- The desktop entry and the metainfo.
if [ -f "$desktop_entry" ]; then
  desktop-file-validate "$desktop_entry" || fail "desktop-file-validate $desktop_entry"
  exec_program=$(entry_value Exec | cut -d' ' -f1)
  [ "$exec_program" = tav ] || fail "the desktop entry starts \"$exec_program\", the program installed is tav"
  icon=$(entry_value Icon)
  [ "$icon" = "$app_id" ] || fail "the desktop entry's icon is \"$icon\", not the application id $app_id"
else
  fail "no desktop entry at $desktop_entry"
fi

if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate --no-net $metainfo"
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  grep -q "<binary>tav</binary>" "$metainfo" || fail "the metainfo does not provide the binary tav"
  # The software centre takes the categories from the metainfo, the menu from the desktop entry.
  metainfo_categories=$(sed -n 's|.*<category>\(.*\)</category>.*|\1|p' "$metainfo" | sort | tr '\n' ';')
  entry_categories=$(entry_value Categories | tr ';' '\n' | sed '/^$/d' | sort | tr '\n' ';')
  [ "$metainfo_categories" = "$entry_categories" ] ||
    fail "categories differ: metainfo $metainfo_categories, desktop entry $entry_categories"
else
  fail "no metainfo at $metainfo"
fi

# --- The icon: a PNG of its very size at each hicolor size, and the scalable one.
for size in 16 32 48 256; do
  png=$icons/${size}x${size}/apps/$app_id.png
  if [ ! -f "$png" ]; then
    fail "no icon at $png"
    continue
  fi
  # A PNG starts with its 8-byte signature and the IHDR chunk: width and height at bytes 16 to 23.
  read -r -a header < <(od -An -tu1 -v -w24 -N24 "$png")
  signature="${header[*]:0:8}"
  width=$(((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]))
  height=$(((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]))
  [ "$signature" = "137 80 78 71 13 10 26 10" ] || fail "$png is no PNG"
  if [ "$width" != "$size" ] || [ "$height" != "$size" ]; then
    fail "$png is ${width}x$height, not ${size}x$size"
  fi
done
svg=$icons/scalable/apps/$app_id.svg
if ! grep -qs "<svg" "$svg"; then fail "no SVG icon at $svg"; fi

# --- The manual page.
if [ -f "$manual" ]; then
  gzip -dc "$manual" | grep -q '^\.TH TAV 1 ' || fail "$manual is no compressed manual page for tav(1)"
else
  fail "no manual page at $manual"
fi

# --- The copyright file (Debian's machine-readable format) and the changelog (Debian's format,
# its first entry for the package's version).
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "$copyright is not in Debian's machine-readable format"
else
  fail "no copyright file at $copyright"
fi
if [ -f "$changelog" ]; then
  gzip -dc "$changelog" | head -n 1 | grep -q '^tav (' || fail "$changelog is no compressed changelog of tav"
else
  fail "no changelog at $changelog"
fi

# --- The program, started in a folder without lists: the startup error on stderr, naming web.txt and
# the folder, a dialog that ends the program with status 1 when it is closed.
if [ -x "$program" ]; then
  empty=$work/empty
  mkdir "$empty"
  folder=$(cd "$empty" && pwd -P)
  (cd "$empty" && exec "$program" 2>"$work/stderr") &
  tav_pid=$!
  for _ in $(seq 100); do
    grep -q 'web\.txt' "$work/stderr" 2>/dev/null && break
    kill -0 "$tav_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -F 'web.txt' "$work/stderr" | grep -qF "$folder" ||
    fail "no startup error naming web.txt and $folder on stderr"

  # GTK puts the process id on the unmapped client leader window, not on the dialog: find the dialog
  # by its title.
  if window=$(timeout 20 xdotool search --sync --onlyvisible --name '^TAV cannot start$' | head -n 1) &&
    [ -n "$window" ]; then
    # The desktop matches the window to its entry by the window's class.
    wm_class=$(xprop -id "$window" WM_CLASS)
    startup_class=$(entry_value StartupWMClass)
    case "$wm_class" in
      *"\"$startup_class\""*) ;;
      *) fail "the window's $wm_class does not hold the desktop entry's StartupWMClass $startup_class" ;;
    esac
    # The dialog takes the keyboard focus a moment after it is mapped: press Return until it closes.
    for _ in $(seq 20); do
      kill -0 "$tav_pid" 2>/dev/null || break
      xdotool key Return
      sleep 0.5
    done
  else
    fail "no dialog appeared"
  fi
  status=0
  if kill -0 "$tav_pid" 2>/dev/null; then
    fail "the program did not end when its dialog was closed with Return"
    kill "$tav_pid"
    wait "$tav_pid" || true
  else
    wait "$tav_pid" || status=$?
    [ "$status" = 1 ] || fail "the program ended with status $status after its startup error, not 1"
  fi
  tav_pid=
  if [ "$failures" -ne 0 ]; then
    echo "stderr of the program:" >&2
    cat "$work/stderr" >&2
  fi
else
  fail "no program at $program"
fi

# --- The Debian package, as Debian's own checker sees it.
package=$work/package
if "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$package" >"$work/cpack.log" 2>&1; then
  deb=$(find "$package" -maxdepth 1 -name 'tav_*.deb' | head -n 1)
  if [ -n "$deb" ]; then
    lintian "$deb" >"$work/lintian.log" 2>&1 || true
    if grep -q '^E: ' "$work/lintian.log"; then
      cat "$work/lintian.log" >&2
      fail "lintian reports errors on $(basename "$deb")"
    fi
  else
    fail "cpack wrote no package into $package"
  fi
else
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the installed tree failed" >&2
  exit 1
fi
echo "installed tree in order"
