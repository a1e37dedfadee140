#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/install-deps.sh [run|test]
set -eu

# Without a CJK font the window's Chinese texts show as empty boxes.
# WenQuanYi Micro Hei holds all unified CJK ideographs of
# Unicode 5.1 (the whole GBK set) and Latin in 5 MB installed; Noto CJK
# would take 90 MB for Japanese and Korean glyph forms and weights that
# Tallix never shows.
# Qt's Linguist tools build the translations; Qt's own translations
# translate its dialogs (font, colour, message-box buttons).
packages="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev \
qt6-tools-dev qt6-l10n-tools qt6-translations-l10n fonts-wqy-microhei"
if [ "${1:-run}" = test ]; then
  packages="$packages libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev desktop-file-utils appstream"
  # The window test on a real X server: a virtual display, a window
  # manager with title bars, key and window control, and its locales.
  packages="$packages xvfb openbox xdotool x11-utils locales"
fi

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  # shellcheck disable=SC2086
  $sudo_cmd apt-get install -y -qq --no-install-recommends $missing
fi

# The window test starts the program under an English and a Chinese
# locale; the result texts are tested under a locale with a decimal comma.
if [ "${1:-run}" = test ]; then
  generate=""
  for l in en_US.UTF-8 zh_CN.UTF-8 de_DE.UTF-8; do
    locale -a 2>/dev/null | grep -qx "$(echo "$l" | sed 's/UTF-8/utf8/')" && continue
    generate="$generate $l"
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      $sudo_cmd sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | $sudo_cmd tee -a /etc/locale.gen >/dev/null
    fi
  done
  if [ -n "$generate" ]; then
    echo "Generating locales:$generate"
    $sudo_cmd locale-gen >/dev/null
  fi
fi
