#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-dev clang-format  # the sanitizer build; the format check
  qt6-base-dev libgl-dev libxcb1-dev
  libxcb-shape0-dev libxcb-xfixes0-dev  # the dashboard's window shaped to its cards; a compositing manager followed
  libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev libre2-dev libicu-dev libssl-dev
  libsecret-1-dev libsystemd-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  rapidjson-dev libsimdjson-dev  # the JSON benchmark's peers
  locales dbus dbus-x11 gnome-keyring iproute2 util-linux desktop-file-utils
  xvfb openbox x11-utils  # windows under a real X server and window manager
  xfwm4 metacity mutter  # the window managers of XFCE, GNOME Flashback and GNOME on X11
  xfdesktop4 pcmanfm  # the desktop programs of XFCE and LXDE, which draw the wallpaper and the icons
  xdotool  # keys typed on a test's X server, as a user's
  wmctrl  # "Show desktop" asked for as a pager asks
  at-spi2-core  # the accessibility bus, through which tests see what a screen reader is told
  orca  # the screen reader itself, whose log says what it speaks (tests/support/OrcaSpeech.h)
  # Two monospaced families: the paint tests measure what "monospace" gives,
  # and Noto Sans Mono does not call itself fixed-pitch though it is.
  fonts-dejavu-core fonts-noto-mono
  xdg-utils  # xdg-mime, which the README's install makes the ovellin: link handler with
  x11-xserver-utils xserver-xorg-video-dummy  # xrandr and xrdb; a screen xrandr resizes (Xorg's dummy driver)
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine may bring its own Node.js; then Debian's is not needed.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
  echo "Installing: ${filtered[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi

# Tests check number formatting under a locale with a decimal comma, and
# the clock of times under a locale of times other than the language's.
for name in de_DE en_GB; do
  if ! locale -a 2>/dev/null | grep -qi "^$name\.utf8\$"; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    if [ -f /etc/locale.gen ]; then
      $SUDO sed -i "s/^# *$name.UTF-8 UTF-8/$name.UTF-8 UTF-8/" /etc/locale.gen
      grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
      $SUDO locale-gen >/dev/null
    else
      $SUDO localedef -i "$name" -f UTF-8 "$name.UTF-8"
    fi
  fi
done
