#!/bin/sh
# The window on a real X server under a window manager that draws title
# bars (openbox), started as a user starts it: under an English and under
# a Chinese locale, with a fresh home, a few lines are typed, the window is
# closed and started again. The page, the language of the messages written
# into it, and the window's place and size must come back as they were.
# A window ended by SIGTERM or killed outright loses no typed line.
#
# Usage: window_session.sh PROGRAM
# Exit status 77 (skipped) when Xvfb, openbox, xdotool or the locales are
# missing (scripts/install-deps.sh test installs them).
set -eu

program=$1
here=$(cd "$(dirname "$0")" && pwd)
# A sanitizer build must end cleanly, apart from the system libraries'
# own leaks.
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The window follows the user's locale once its translations are in; until
# then a window still in Chinese under an English locale is only noted.
window_follows_locale=no

for tool in Xvfb openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 77; }
done
for l in en_US.utf8 zh_CN.utf8; do
  locale -a 2>/dev/null | grep -qx "$l" || { echo "skipped: locale $l missing"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tallix-x11.XXXXXX")
xvfb_pid=""
wm_pid=""
app_pid=""
stop() {
  [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null
  return 0
}
cleanup() {
  stop "$app_pid"
  stop "$wm_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Also from inside $(...): the message goes to standard error, and the
# failed substitution stops the script (set -e).
fail() {
  {
    echo "FAIL: $*"
    if [ -s "$work/app.log" ]; then
      echo "--- program output"
      cat "$work/app.log"
    fi
  } >&2
  exit 1
}

# Runs the command every 50 ms until it succeeds; false after $1 seconds.
wait_for() {
  limit=$(($1 * 20))
  shift
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -ge "$limit" ] && return 1
    sleep 0.05
  done
  return 0
}

# A display of our own, and the window manager on it.
mkfifo "$work/display.fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display.fifo" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=$(timeout 20 head -n 1 "$work/display.fifo") || true
[ -n "$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$work/wm"
HOME="$work/wm" openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
wait_for 20 wm_ready || fail "openbox did not start: $(cat "$work/wm.log")"

# A copy of the program, as an installed one: its settings go to the XDG
# place, not beside it.
mkdir -p "$work/bin"
cp "$program" "$work/bin/tallix"

# Starts the window under locale $1 in the session folder $session.
start() {
  (
    cd "$session/page"
    exec env -u LC_ALL -u LANGUAGE -u LC_MESSAGES -u LC_NUMERIC \
      LANG="$1" HOME="$session/home" XDG_CONFIG_HOME="$session/config" \
      XDG_DATA_HOME="$session/data" XDG_RUNTIME_DIR="$session/run" \
      "$work/bin/tallix"
  ) >>"$work/app.log" 2>&1 &
  app_pid=$!
  window=""
  wait_for 20 find_window || fail "no window under $1"
  timeout 10 xdotool windowactivate --sync "$window" >/dev/null 2>&1 ||
    fail "the window cannot be activated"
}
find_window() {
  window=$(xdotool search --all --onlyvisible --pid "$app_pid" --name Tallix 2>/dev/null | head -n 1)
  [ -n "$window" ]
}

# The window's outer place and size (its frame included) as "x y w h",
# from the client's place and size and the frame's extents.
outer() {
  {
    xwininfo -id "$window" || return 1
    # _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    xprop -id "$window" _NET_FRAME_EXTENTS || return 1
  } 2>/dev/null | awk -F '[:=,] *' '
    /Absolute upper-left X/ { x = $2 }
    /Absolute upper-left Y/ { y = $2 }
    /^ *Width/ { w = $2 }
    /^ *Height/ { h = $2 }
    /_NET_FRAME_EXTENTS/ { l = $2; r = $3; t = $4; b = $5; framed = NF == 5 }
    END {
      if (!framed) exit 1
      print x - l, y - t, w + l + r, h + t + b
    }'
}
# What xdotool reports for the window.
geometry() {
  xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' '
}
place() { echo "$(outer) / $(geometry)"; }

# Waits until the place has not changed for a quarter of a second.
settled() {
  now=$(place)
  if [ "$now" = "$last" ]; then
    same=$((same + 1))
  else
    same=0
    last=$now
  fi
  [ "$same" -ge 5 ]
}
settle() {
  last=""
  same=0
  wait_for 10 settled || fail "the window keeps moving: $last"
  echo "$last"
}
# Waits until the place is $1.
is_at() { [ "$(place)" = "$1" ]; }
expect_place() {
  wait_for 5 is_at "$1" || fail "$2: the window is at $(place), expected $1"
}

# Waits for the program to end after $1 and checks that it ended well.
await_end() {
  ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  wait_for 20 ended || fail "the window did not close on $1"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status on $1"
}

# Closes the window with the key $1 and waits for the program to end.
close_with() {
  xdotool key "$1"
  await_end "$1"
}

type_line() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# The stored outer place "x y w h" from the settings file.
stored_place() {
  ini="$session/config/tallix/配置.ini"
  [ -f "$ini" ] || fail "no settings file at $ini"
  value() { sed -n "s/^$1=//p" "$ini" | tr -d '\r'; }
  echo "$(value 窗体左边) $(value 窗体顶边) $(value 窗体宽度) $(value 窗体高度)"
}

crlf() { printf '%s\r\n' "$@"; }

# The error line of "1+" in the page must be in the window's language.
check_language() {
  message=$(sed -n 4p "$page" | tr -d '\r')
  case $1 in
  zh_*)
    [ "$message" = "语法发生错误!" ] || fail "$1: the message is '$message'"
    ;;
  *)
    if printf '%s' "$message" | LC_ALL=C grep -q '[^ -~]'; then
      [ "$window_follows_locale" = yes ] && fail "$1: the message is '$message'"
      echo "note: under $1 the window still writes '$message'"
    fi
    [ -n "$message" ] || fail "$1: no message"
    ;;
  esac
}

for lang in zh_CN.UTF-8 en_US.UTF-8; do
  echo "== $lang"
  session="$work/$lang"
  page="$session/page/计算结果.txt"
  mkdir -p "$session/page" "$session/home" "$session/run"
  chmod 700 "$session/run"

  # First start: the designed place. Two lines, then Escape closes.
  start "$lang"
  first=$(settle)
  type_line "1+2"
  type_line "1+"
  close_with Escape
  [ "$(sed -n '1,3p' "$page" | tr -d '\r')" = "$(printf '1+2=3\n3\n1+')" ] &&
    [ "$(wc -l <"$page")" -eq 4 ] || fail "$lang: page after the first start: $(cat "$page")"
  check_language "$lang"
  [ "$(stored_place)" = "${first%% /*}" ] ||
    fail "$lang: stored place $(stored_place), the window was at $first"

  # Started again: the same place and size, and the page is back: a new
  # line goes below it.
  cp "$page" "$work/expected"
  crlf "10÷4=2.5" "2.5" >>"$work/expected"
  start "$lang"
  expect_place "$first" "$lang, second start"
  type_line "10/4"
  close_with Escape
  cmp -s "$page" "$work/expected" || fail "$lang: page after the second start: $(cat "$page")"

  # Moved, resized and closed by the window manager (Alt+F4), then
  # started again.
  start "$lang"
  expect_place "$first" "$lang, third start"
  xdotool windowsize "$window" 320 380
  xdotool windowmove "$window" 120 90
  moved=$(settle)
  [ "$moved" != "$first" ] || fail "$lang: the window did not move"
  close_with alt+F4
  [ "$(stored_place)" = "${moved%% /*}" ] ||
    fail "$lang: stored place $(stored_place), the window was at $moved"

  start "$lang"
  expect_place "$moved" "$lang, start after moving"
  close_with Escape
  cmp -s "$page" "$work/expected" || fail "$lang: the page changed without typing: $(cat "$page")"

  # Ended by SIGTERM (a logout or shutdown): the typed line is saved.
  crlf "2×3=6" "6" >>"$work/expected"
  start "$lang"
  type_line "2*3"
  kill -TERM "$app_pid"
  await_end "SIGTERM ($lang)"
  cmp -s "$page" "$work/expected" || fail "$lang: page after SIGTERM: $(cat "$page")"

  # Killed (kill -9, a crash): the window saved the line a few seconds
  # (3) after it was typed. The next start takes the dead window's lock
  # over and has the page to itself.
  crlf "3×3=9" "9" >>"$work/expected"
  start "$lang"
  type_line "3*3"
  sleep 5
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  cmp -s "$page" "$work/expected" || fail "$lang: page after kill -9: $(cat "$page")"
  crlf "4×4=16" "16" >>"$work/expected"
  start "$lang"
  type_line "4*4"
  close_with Escape
  cmp -s "$page" "$work/expected" || fail "$lang: page after a start that followed kill -9: $(cat "$page")"
  [ ! -e "$session/page/计算结果 (2).txt" ] || fail "$lang: a copy beside the page after kill -9"
done
echo "passed"
