#!/usr/bin/env bash
# Makes a signed Windows release in one command:
#
#   tools/release.sh --version 1.2.0 --key <secret key file> [--notes <text>] [--base-url <url>]
#                    [--pubkey <public key file>] [--out <folder>] [--build-dir <win32 build>]
#                    [--native-build <main build>] [--release-build <folder>] [--cmake-arg -D<setting>=<value>]...
#
# 1. builds corvan.exe for that version (the cross build in build/release, configured with
#    CORVAN_VERSION=<version>; the compiler cache serves every unit the version does not reach) and
#    packages the NSIS installer Corvan_<version>_x64-setup.exe around it;
# 2. signs the installer with corvan-sign (trusted comment with version:<version>);
# 3. writes latest.json in the static form, with the windows-x86_64-nsis and windows-x86_64 entries
#    pointing at <base-url>/Corvan_<version>_x64-setup.exe, the notes and the publication time;
# 4. checks the result as the update client will, against the public key (by default keys/update.pub,
#    the one the build compiles in).
# The installer, its .minisig and latest.json end up in <out> (default dist/windows/<version>), ready to
# be published under <base-url> (default: the build's default web origin + /downloads/windows).
#
# The signer and the manifest generators come from the main (Linux) build, build/main unless
# --native-build names another. --release-build names the folder of the build it makes (default
# build/release), and each --cmake-arg is passed to its configuration (a test's update endpoint, its
# certificate authority, its public key, another WebView2 loader to ship). --build-dir packages an
# already configured win32 build instead (its CORVAN_VERSION must be <version>), without configuring or
# compiling anything that build has not already built.
#
# The secret key is read by corvan-sign only; it never enters the repository or the output folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

version="" key="" notes="" base_url="" pubkey="$top/keys/update.pub" out="" build_dir="" native="$top/build/main"
release_build="$top/build/release" cmake_args=()
usage() {
  sed -n '4,6p' "$0" | sed 's/^# *//' >&2
  exit 2
}
while [ "$#" -gt 0 ]; do
  case "$1" in
    --version) version=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --notes) notes=${2?}; shift 2 ;;
    --base-url) base_url=${2:?}; shift 2 ;;
    --pubkey) pubkey=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --build-dir) build_dir=${2:?}; shift 2 ;;
    --native-build) native=${2:?}; shift 2 ;;
    --release-build) release_build=${2:?}; shift 2 ;;
    --cmake-arg) cmake_args+=("${2:?}"); shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$version" ] && [ -n "$key" ] || usage
if ! [[ "$version" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]]; then
  echo "release: the version must be major.minor.patch, not '$version'" >&2
  exit 2
fi
[ -f "$key" ] || { echo "release: no secret key file $key" >&2; exit 2; }
[ -f "$pubkey" ] || { echo "release: no public key file $pubkey" >&2; exit 2; }
case "$(cd "$(dirname "$key")" && pwd)/" in
  "$top"/*) echo "release: the secret key must not be inside the repository ($key)" >&2; exit 2 ;;
esac
out=${out:-$top/dist/windows/$version}
jobs=$(nproc)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The signer and the manifest generators run on this machine.
if [ ! -f "$native/build.ninja" ]; then
  cmake -S "$top" -B "$native" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$native" -j"$jobs" --target corvan-sign corvan_pack_assets corvan_resolve_capabilities >/dev/null
sign="$native/tools/corvan-sign/corvan-sign"

if [ -z "$build_dir" ]; then
  build_dir="$release_build"
  cmake -S "$top" -B "$build_dir" -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-w64.cmake" \
    -DCORVAN_WINDOWS_DEPS="$("$top/tools/windows-deps.sh")" -DCORVAN_WEBVIEW2_SDK="$("$top/tools/webview2-sdk.sh")" \
    -DCORVAN_NATIVE_MANIFEST_TOOLS="$native/tools/manifest_gen" -DCORVAN_BUILD_TESTS=OFF \
    -DCORVAN_VERSION="$version" -DCMAKE_BUILD_TYPE=Release -DCORVAN_WERROR=ON "${cmake_args[@]}" >/dev/null
fi
configured=$(sed -n 's/^CORVAN_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
if [ "$configured" != "$version" ]; then
  echo "release: $build_dir is configured for version $configured, not $version" >&2
  exit 1
fi
cmake --build "$build_dir" -j"$jobs" --target corvan_nsis_installer >/dev/null

installer_name="Corvan_${version}_x64-setup.exe"
if [ -z "$base_url" ]; then
  origin=$(sed -n 's/^CORVAN_DEFAULT_ORIGIN:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
  base_url="${origin%/}/downloads/windows"
fi
mkdir -p "$out"
cp "$build_dir/$installer_name" "$out/$installer_name"
"$sign" sign -s "$key" -m "$out/$installer_name" -v "$version" >/dev/null
manifest_options=(--version "$version" --url "${base_url%/}/$installer_name" --sig "$out/$installer_name.minisig"
  --pub-date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" -o "$out/latest.json")
if [ -n "$notes" ]; then manifest_options+=(--notes "$notes"); fi
"$sign" manifest "${manifest_options[@]}" >/dev/null
"$sign" check -p "$pubkey" -m "$out/latest.json" --package "$out/$installer_name" --version "$version"
echo "release $version: $out/$installer_name ($(stat -c %s "$out/$installer_name") bytes), its .minisig and latest.json"
