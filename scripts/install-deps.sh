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
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
# shellcheck disable=SC2086
$sudo_cmd apt-get install -y -qq --no-install-recommends $missing
