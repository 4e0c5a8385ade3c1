#!/usr/bin/env bash
# Builds the Debian package and tries it as a new user would: installs it on
# this machine, starts tellurivane-check and the window from their installed
# places (the window under the test's display, with a fresh home), opens the
# desktop entry with gtk-launch, starts minimised to the tray, removes the
# package and checks that none of its files is left. Prints the figures.
# Needs root and a display; skips (77) without them or when the package is
# already installed. Usage: install_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?source directory}" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
[ -n "${DISPLAY:-}" ] || skip "no display"
if dpkg-query -W -f='${Status}' tellurivane 2>/dev/null | grep -q 'ok installed'; then
  skip "tellurivane is installed on this machine already; not touching it"
fi

work=$(mktemp -d)
pids=()
installed=0
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  if [ "$installed" -eq 1 ]; then dpkg --purge tellurivane >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- build -------------------------------------------------------------------
deb=$(bash "$src/scripts/package.sh" "$work/dist" | tail -n 1) || fail "the package did not build"
[ -f "$deb" ] || fail "no package at '$deb'"
version=$(dpkg-deb -f "$deb" Version)
installed_kib=$(dpkg-deb -f "$deb" Installed-Size)
echo "package: $(basename "$deb"), $(( $(stat -c %s "$deb") / 1024 )) KiB, installed $installed_kib KiB"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# What the package may touch, listed before it comes and after it has gone.
places=(/usr/bin /usr/share/tellurivane /usr/share/applications /usr/share/metainfo
        /usr/share/icons/hicolor /usr/share/man/man1 /usr/share/doc/tellurivane
        /lib/systemd/system /usr/lib/systemd/user)
snapshot() { # caches rebuilt by other packages' triggers are not ours
  find "${places[@]}" -xdev 2>/dev/null | grep -v -E '\.cache$' | sort
}
snapshot > "$work/before"

# --- a new user's environment --------------------------------------------------
fresh_home() { # dir -> environment for env(1)
  mkdir -p "$1/home" "$1/run" && chmod 0700 "$1/run"
  echo "HOME=$1/home XDG_CONFIG_HOME=$1/home/.config XDG_DATA_HOME=$1/home/.local/share XDG_RUNTIME_DIR=$1/run NO_AT_BRIDGE=1"
}
# Top-level windows titled "Tellurivane" of a process: "id map-state" lines.
windows_of() { # pid
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Tellurivane".*/\1/p' |
    while read -r w; do
      if xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $1\$"; then
        echo "$w $(xwininfo -id "$w" | sed -n 's/^ *Map State: //p')"
      fi
    done
}
wait_for() { # seconds command...
  local until=$(( $(date +%s) + $1 )); shift
  while [ "$(date +%s)" -lt "$until" ]; do "$@" && return 0; sleep 0.1; done
  return 1
}
viewable() { windows_of "$1" | grep -q IsViewable; }
# The process's icon shown in the tray: an XEmbed client window of it, mapped.
in_tray() { # pid
  for w in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $1\$" || continue
    xprop -id "$w" _XEMBED_INFO 2>/dev/null | grep -q '=' || continue
    xwininfo -id "$w" | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
# The installed program started by someone else (gtk-launch): found by its window.
launched_pid() {
  for w in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Tellurivane".*/\1/p'); do
    p=$(xprop -id "$w" _NET_WM_PID 2>/dev/null | sed -n 's/.*= //p')
    [ -n "$p" ] && [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = /usr/bin/tellurivane ] &&
      grep -qz "^HOME=$1/home\$" "/proc/$p/environ" 2>/dev/null && { echo "$p"; return 0; }
  done
  return 1
}
stop() { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }

# --- install and start -------------------------------------------------------
start=$(date +%s.%N)
if ! dpkg -i "$deb" > "$work/dpkg.out" 2>&1; then
  cat "$work/dpkg.out"
  fail "dpkg -i failed"
fi
installed=1
echo "figure: dpkg -i alone: $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
first="$work/first"
env $(fresh_home "$first") /usr/bin/tellurivane > "$work/first.out" 2>&1 &
pid=$!; pids+=("$pid")
wait_for 60 viewable "$pid" || { cat "$work/first.out"; fail "the installed window did not show"; }
shown=$(date +%s.%N)
echo "figure: dpkg -i to a shown window: $(awk -v a="$start" -v b="$shown" 'BEGIN { printf "%.1f", b - a }') s"
grep -q "Language files from '/usr/share/tellurivane/lang'" "$first/run/tellurivane.log" ||
  { cat "$first/run/tellurivane.log"; fail "the installed program did not find its language files"; }
stop "$pid"

# --- the command-line checker and the man pages -------------------------------
/usr/bin/tellurivane-check --help | grep -q '^Usage: tellurivane-check' || fail "tellurivane-check --help"
[ "$(/usr/bin/tellurivane-check --version)" = "tellurivane-check $version" ] || fail "tellurivane-check --version"
[ "$(env -u DISPLAY /usr/bin/tellurivane --version)" = "tellurivane $version" ] || fail "tellurivane --version"
for page in tellurivane tellurivane-check tellurivaned; do
  [ "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] || fail "no man page for $page"
done

# --- the watcher without a window and its systemd units -------------------------
[ "$(/usr/bin/tellurivaned --version)" = "tellurivaned $version" ] || fail "tellurivaned --version"
system_unit=/lib/systemd/system/tellurivaned.service
user_unit=/usr/lib/systemd/user/tellurivaned.service
dpkg -L tellurivane | grep -qx "$system_unit" || fail "the system's unit is not in the package"
dpkg -L tellurivane | grep -qx "$user_unit" || fail "the user's unit is not in the package"
systemd-analyze verify "$system_unit" || fail "systemd-analyze verify $system_unit"
mkdir -p "$work/verify-run" && chmod 0700 "$work/verify-run"
XDG_RUNTIME_DIR="$work/verify-run" systemd-analyze --user verify "$user_unit" || fail "systemd-analyze --user verify $user_unit"
exposure=$(systemd-analyze security --offline=yes "$system_unit" 2>&1 | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p')
echo "figure: systemd-analyze security tellurivaned.service: $exposure"
case "$exposure" in *" OK"|*" SAFE") ;; *) fail "the system's unit is exposed: '$exposure'";; esac
# What "systemctl --user enable --now tellurivaned" starts, as its manager
# would start it (the directories it makes, the environment it sets), with a
# free port for the metrics: it runs, waits for its file, serves, and stops.
fourth="$work/fourth"
mkdir -p "$fourth/home/.config/tellurivane" "$fourth/home/.local/state/tellurivane"
exec_start=$(sed -n 's/^ExecStart=//p' "$user_unit")
exec_start=${exec_start//'${CONFIGURATION_DIRECTORY}'/$fourth/home/.config/tellurivane}
exec_start=${exec_start//'${STATE_DIRECTORY}'/$fourth/home/.local/state/tellurivane}
# shellcheck disable=SC2086
env $(fresh_home "$fourth") $exec_start --listen 127.0.0.1:0 > "$work/fourth.out" 2>&1 &
pid=$!; pids+=("$pid")
served() { sed -n 's|.*Metrics at \(http://127.0.0.1:[0-9]*/metrics\).*|\1|p' "$work/fourth.out" | head -n 1; }
wait_for 30 grep -q "Metrics at http" "$work/fourth.out" || { cat "$work/fourth.out"; fail "the user's watcher did not start"; }
grep -q "No configuration file" "$work/fourth.out" || { cat "$work/fourth.out"; fail "the missing file was not said"; }
printf '{"version": 1, "targets": [{"hostname": "127.0.0.1", "services": [{"name": "Ping", "protocol": "ICMP", "port": 0}]}]}\n' \
  > "$fourth/home/.config/tellurivane/tellurivaned.json"
wait_for 30 grep -q "1 targets with 1 services watched" "$work/fourth.out" || { cat "$work/fourth.out"; fail "the written file was not taken"; }
wait_for 30 sh -c "curl -s '$(served)' | grep -q 'probe_success{host=\"127.0.0.1\"'" || { cat "$work/fourth.out"; fail "no series served"; }
kill -TERM "$pid"; wait "$pid" || { cat "$work/fourth.out"; fail "the user's watcher did not stop cleanly"; }
[ -s "$fourth/home/.local/state/tellurivane/tellurivane.db" ] || fail "the user's watcher kept no database"

# --- the application menu's entry --------------------------------------------
desktop-file-validate /usr/share/applications/tellurivane.desktop || fail "installed desktop entry"
second="$work/second"
env $(fresh_home "$second") gtk-launch tellurivane > "$work/launch.out" 2>&1 || { cat "$work/launch.out"; fail "gtk-launch"; }
wait_for 60 launched_pid "$second" > /dev/null || fail "gtk-launch tellurivane showed no window"
pid=$(launched_pid "$second"); pids+=("$pid")
stop "$pid"

# --- started minimised to the tray ----------------------------------------------
third="$work/third"
mkdir -p "$third/home/.config"
printf '[General]\nHideToTray=1\n' > "$third/home/.config/tellurivane.conf"
env $(fresh_home "$third") /usr/bin/tellurivane --minimized > "$work/third.out" 2>&1 &
pid=$!; pids+=("$pid")
# Straight into the tray: the icon shows there and the window never does.
wait_for 60 in_tray "$pid" || { cat "$work/third.out"; fail "--minimized put no icon in the tray"; }
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/third.out"; fail "the program started minimised has ended"; }
viewable "$pid" && { windows_of "$pid"; fail "--minimized showed the window"; }
stop "$pid"

# --- remove -----------------------------------------------------------------------
dpkg -L tellurivane | sort > "$work/files"
dpkg --purge tellurivane > "$work/purge.out" 2>&1 || { cat "$work/purge.out"; fail "dpkg --purge failed"; }
installed=0
while read -r f; do
  [ "$f" = /. ] && continue
  # Shared directories (/usr/bin) stay; the package's own files and directories go.
  case "$f" in /usr/share/tellurivane*|/usr/share/doc/tellurivane*|*tellurivane*.*|/usr/bin/tellurivane*)
    [ -e "$f" ] && fail "left behind: $f";;
  esac
done < "$work/files"
snapshot > "$work/after"
diff -u "$work/before" "$work/after" || fail "the package left these changes behind"
ls /var/lib/dpkg/info/tellurivane.* >/dev/null 2>&1 && fail "dpkg still knows files of tellurivane"
echo "installed, started, launched from its desktop entry, minimised to the tray and removed without a trace"
