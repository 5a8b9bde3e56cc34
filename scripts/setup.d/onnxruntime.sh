#!/usr/bin/env bash
# ONNX Runtime for the built-in voice, fetched into third_party/onnxruntime (git-ignored), never installed
# system-wide: the shared library from the npm package onnxruntime-node (its install script is never run)
# and the C API headers from Debian trixie's libonnxruntime-dev, read through a private apt configuration.
# Idempotent: each half is skipped when it is already present.
set -euo pipefail
cd "$(dirname "$0")/../.."

ort_version=1.30.0
dest=third_party/onnxruntime
mkdir -p "$dest/lib" "$dest/include" "$dest/cache"
dest_abs=$(cd "$dest" && pwd)

fetch_library() {
  [ -f "$dest/lib/libonnxruntime.so.1" ] && return
  local work="$dest_abs/cache/npm"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null)
  tar -xzf "$work"/onnxruntime-node-*.tgz -C "$work" package/bin/napi-v6/linux/x64
  local so
  so=$(find "$work/package/bin/napi-v6/linux/x64" -name 'libonnxruntime.so*' -type f | sort | head -n1)
  [ -n "$so" ] || { echo "onnxruntime-node $ort_version has no Linux x64 runtime library" >&2; exit 1; }
  cp "$so" "$dest/lib/libonnxruntime.so.1"
  ln -sf libonnxruntime.so.1 "$dest/lib/libonnxruntime.so"
  rm -rf "$work"
}

# The Debian mirror that this machine's own apt sources name (the main archive, not the security one).
debian_mirror() {
  local files=() uri
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  uri=$( ( [ ${#files[@]} -gt 0 ] && cat "${files[@]}" ) | awk '
    /^[[:space:]]*#/ { next }
    $1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|ftp):/) { print $i; break } }
    $1 == "URIs:" { for (i = 2; i <= NF; i++) print $i }' |
    grep -E '/debian/?$' | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

fetch_headers() {
  [ -f "$dest/include/onnxruntime_c_api.h" ] && return
  local apt_dir="$dest_abs/cache/apt" mirror
  mirror=$(debian_mirror)
  rm -rf "$apt_dir" && mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/pkg"
  cat >"$apt_dir/trixie.sources" <<SOURCES
Types: deb
URIs: ${mirror%/}
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local opts=(-o "Dir::Etc::sourcelist=$apt_dir/trixie.sources" -o Dir::Etc::sourceparts=/nonexistent
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Cache::archives=$apt_dir/archives" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" -qq update
  (cd "$apt_dir/pkg" && apt-get "${opts[@]}" -qq download libonnxruntime-dev)
  local deb
  deb=$(find "$apt_dir/pkg" -name 'libonnxruntime-dev_*.deb' | head -n1)
  [ -n "$deb" ] || { echo "libonnxruntime-dev could not be downloaded from trixie" >&2; exit 1; }
  dpkg -x "$deb" "$apt_dir/root"
  local hdr
  hdr=$(find "$apt_dir/root" -name onnxruntime_c_api.h | head -n1)
  [ -n "$hdr" ] || { echo "libonnxruntime-dev holds no onnxruntime_c_api.h" >&2; exit 1; }
  cp "$(dirname "$hdr")"/*.h "$dest/include/"
  rm -rf "$apt_dir"
}

fetch_library
fetch_headers
