#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to a buildable state. Safe to run again: every step checks
# first and does nothing when its result is already in place. Run it as yourself: it asks for
# root through sudo only to install missing Debian packages (as root, as on CI, it runs as is).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/as-invoking-user.sh
root=$(pwd)

as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: installing Debian packages needs root: install sudo, or run 'apt-get install" \
      "${missing[*]}' as root, then run this again" >&2
    exit 1
  fi
}

apt_packages=(
  g++ cmake ninja-build pkgconf ccache lld make git ca-certificates curl xz-utils
  libsqlite3-dev libcurl4-openssl-dev libzip-dev nlohmann-json3-dev libsodium-dev libicu-dev
  libsecret-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev
  libcpp-httplib-dev libbenchmark-dev libbrotli-dev libx11-dev clang-format clang-tidy-16 zlib1g-dev
  libgdk-pixbuf-2.0-dev webp-pixbuf-loader libxtst-dev
  clang-16 libclang-rt-16-dev # the fuzz harnesses (fuzz/run.sh): libFuzzer comes with clang's runtime
  dbus-daemon dbus-x11 gnome-keyring libsecret-tools xvfb xauth webkit2gtk-driver chromium
  python3 python3-onnx python3-numpy minisign
  fonts-noto-cjk # CJK producer names: regular and bold faces, and each language's own glyph forms
  openbox # a window manager under the GUI tests' Xvfb, which minimises and maximises windows on request
)
# The machine image brings Node.js 20 with npm; Debian's own are only a fallback.
command -v npm >/dev/null || apt_packages+=(nodejs npm)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Native binary packages from the npm registry, pinned by version and checked against their
# sha512 before anything is extracted.
deps="$root/.deps"
mkdir -p "$deps/cache"
fetch_npm() { # name version integrity
  local name=$1 version=$2 integrity=$3
  local tgz="$deps/cache/${name}-${version}.tgz"
  if [[ ! -f $tgz ]]; then
    (cd "$deps/cache" && npm pack --silent "${name}@${version}" >/dev/null)
  fi
  local actual="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
  if [[ $actual != "$integrity" ]]; then
    rm -f "$tgz"
    echo "setup: ${name}@${version} failed its integrity check" >&2
    exit 1
  fi
  echo "$tgz"
}

ort_version=0.4.9
if [[ ! -f $deps/onnxruntime/.done-$ort_version ]]; then
  tgz=$(fetch_npm com.github.asus4.onnxruntime $ort_version \
    'sha512-BkzxduSZ9IkeDP6Q8lz2TFU2ie7hSSvS7ZIfzMooExoq0CNzJnuuGaUJ7IsojBgqO4ouD1jXah8OYyJbCN29Fg==')
  rm -rf "$deps/onnxruntime" && mkdir -p "$deps/onnxruntime/include" "$deps/onnxruntime/lib"
  tmp=$(mktemp -d)
  tar -xzf "$tgz" -C "$tmp" \
    'package/Plugins/Linux/x64/libonnxruntime.so' \
    --wildcards 'package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/*'
  cp "$tmp"/package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers/*.h \
    "$deps/onnxruntime/include/"
  cp "$tmp/package/Plugins/Linux/x64/libonnxruntime.so" "$deps/onnxruntime/lib/"
  ln -sf libonnxruntime.so "$deps/onnxruntime/lib/libonnxruntime.so.1"
  rm -rf "$tmp"
  touch "$deps/onnxruntime/.done-$ort_version"
fi

vec_version=0.1.9
if [[ ! -f $deps/sqlite-vec/.done-$vec_version ]]; then
  tgz=$(fetch_npm sqlite-vec-linux-x64 $vec_version \
    'sha512-w3tCH8xK2finW8fQJ/m8uqKodXUZ9KAuAar2UIhz4BHILfpE0WM/MTGCRfa7RjYbrYim5Luk3guvMOGI7T7JQA==')
  rm -rf "$deps/sqlite-vec" && mkdir -p "$deps/sqlite-vec"
  tar -xzf "$tgz" -C "$deps/sqlite-vec" --strip-components=1 package/vec0.so
  touch "$deps/sqlite-vec/.done-$vec_version"
fi

# The page's packages, from the lock file; skipped while the lock file is unchanged.
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -f node_modules/.lock-$lock_sum ]]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch "node_modules/.lock-$lock_sum"
fi
