#!/usr/bin/env bash
# Makes a signed Windows release in one command:
#
#   tools/release.sh --version 1.2.0 --key <secret key file> [--password-env <variable> | --password-fd <n>]
#                    [--published <latest.json file or https URL>] [--notes <text>] [--base-url <url>]
#                    [--pubkey <public key file>] [--out <folder>] [--build-dir <win32 build>]
#                    [--native-build <main build>] [--release-build <folder>] [--cmake-arg -D<setting>=<value>]...
#                    [--authenticode-pkcs12 <file> | --authenticode-key <PEM key> --authenticode-certs <PEM chain>]
#                    [--authenticode-password-env <variable>] [--timestamp-url <url>] [--authenticode-ca <PEM>]
#                    [--allow-test-trust]
#
# 1. checks the secret key: outside the repository (symlinks resolved) and readable by its owner only;
#    with --published, checks that the version is newer than the one published there;
# 2. configures the cross build in build/release afresh, from explicit settings only (no value from an
#    old cache or from the environment: CORVAN_VERSION=<version>, the production update settings, and
#    each --cmake-arg), and refuses a build whose trust settings are not the production ones: an extra
#    certificate authority (CORVAN_UPDATE_EXTRA_CA_FILE) or an update endpoint other than the web
#    origin's https://<origin>/downloads/windows/latest.json;
# 3. builds corvan.exe for that version (the compiler cache serves every unit the version does not
#    reach) and packages the NSIS installer Corvan_<version>_x64-setup.exe and the MSI package
#    Corvan_<version>_x64_en-US.msi around it;
# 4. signs both with corvan-sign (trusted comment with version:<version>), which first checks
#    that the secret key belongs to the public key compiled into the program it ships: a release its
#    users could never verify is refused. An encrypted key's password is asked on the terminal, or
#    read from the variable or descriptor named;
#    With a code-signing certificate (PKCS#12, or a PEM key and chain; the password of either in the
#    variable named), corvan.exe, the NSIS uninstaller, the installer and the MSI package are first
#    signed with Authenticode (SHA-256, osslsigncode; with a timestamp from the server named) and
#    checked against --authenticode-ca (default: the system's certificate authorities). Without one
#    the release says plainly that it is not Authenticode-signed;
# 5. writes latest.json in the static form, with the windows-x86_64-nsis and windows-x86_64 entries
#    pointing at <base-url>/Corvan_<version>_x64-setup.exe and windows-x86_64-msi at the MSI package
#    (so a copy the MSI installed updates through the MSI), the notes and the publication time;
# 6. checks the result as the update client will, for each kind of copy, against the compiled-in
#    public key.
# The installer, the MSI package, their .minisig files and latest.json end up in <out> (default
# dist/windows/<version>), ready to be published under <base-url> (default: the build's default web
# origin + /downloads/windows); the symbols of the shipped corvan.exe (stripped, with a debug link to
# them) in <out>/debug, which stays with the publisher.
#
# The signer and the manifest generators come from the main (Linux) build, build/main unless
# --native-build names another. --release-build names the folder of the build it makes (default
# build/release). --pubkey, when given, must be the key the build compiles in. --build-dir packages an
# already configured win32 build instead (its CORVAN_VERSION must be <version>), without configuring or
# compiling anything that build has not already built; the same trust checks apply to it.
# --allow-test-trust lets a test release through with its own certificate authority and update endpoint
# (and says so); such a release is never to be published.
#
# The secret key is read by corvan-sign only; it never enters the repository or the output folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

version="" key="" notes="" base_url="" pubkey="" out="" build_dir="" native="$top/build/main"
release_build="$top/build/release" cmake_args=() password_options=() published="" allow_test_trust=0
authenticode=() authenticode_password_env="" authenticode_ca=/etc/ssl/certs/ca-certificates.crt
usage() {
  sed -n '4,10p' "$0" | sed 's/^# *//' >&2
  exit 2
}
refuse() {
  echo "release: $*" >&2
  exit 2
}
while [ "$#" -gt 0 ]; do
  case "$1" in
    --version) version=${2:?}; shift 2 ;;
    --key) key=${2:?}; shift 2 ;;
    --password-env | --password-fd) password_options+=("$1" "${2:?}"); shift 2 ;;
    --published) published=${2:?}; shift 2 ;;
    --notes) notes=${2?}; shift 2 ;;
    --base-url) base_url=${2:?}; shift 2 ;;
    --pubkey) pubkey=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --build-dir) build_dir=${2:?}; shift 2 ;;
    --native-build) native=${2:?}; shift 2 ;;
    --release-build) release_build=${2:?}; shift 2 ;;
    --cmake-arg) cmake_args+=("${2:?}"); shift 2 ;;
    --allow-test-trust) allow_test_trust=1; shift ;;
    --authenticode-pkcs12) authenticode+=(CORVAN_AUTHENTICODE_PKCS12="$(realpath -e -- "${2:?}")"); shift 2 ;;
    --authenticode-key) authenticode+=(CORVAN_AUTHENTICODE_KEY="$(realpath -e -- "${2:?}")"); shift 2 ;;
    --authenticode-certs) authenticode+=(CORVAN_AUTHENTICODE_CERTS="$(realpath -e -- "${2:?}")"); shift 2 ;;
    --authenticode-password-env) authenticode_password_env=${2:?}; shift 2 ;;
    --timestamp-url) authenticode+=(CORVAN_AUTHENTICODE_TIMESTAMP="${2:?}"); shift 2 ;;
    --authenticode-ca) authenticode_ca=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$version" ] && [ -n "$key" ] || usage
if ! [[ "$version" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]]; then
  refuse "the version must be major.minor.patch, not '$version'"
fi

# The secret key: a regular file, outside the repository wherever its links lead, and private to its
# owner (a key others can read may already be theirs).
[ -f "$key" ] || refuse "no secret key file $key"
key_real=$(realpath -e -- "$key")
top_real=$(realpath -e -- "$top")
case "$key_real/" in
  "$top_real"/*) refuse "the secret key must not be inside the repository ($key is $key_real)" ;;
esac
key_mode=$(stat -L -c %a -- "$key_real")
if (((8#$key_mode & 8#077) != 0)); then
  refuse "the secret key $key is readable or writable by others (mode $key_mode); make it private: chmod 600 $key"
fi
if [ -n "$pubkey" ] && [ ! -f "$pubkey" ]; then refuse "no public key file $pubkey"; fi
out=${out:-$top/dist/windows/$version}
jobs=$(nproc)
# Scratch files (the published manifest, the compiled-in public key) live apart from the output.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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

# Versions only go up: an installed copy of the published version would never take an older or equal one.
if [ -n "$published" ]; then
  published_file="$scratch/published.json"
  case "$published" in
    https://*)
      curl --fail --silent --show-error --location --proto '=https' --max-time 60 --max-filesize 1048576 \
        -o "$published_file" -- "$published" || refuse "the published manifest $published cannot be fetched"
      ;;
    *://*) refuse "the published manifest must be a file or an https URL, not $published" ;;
    *) [ -f "$published" ] || refuse "no published manifest $published"; cp -- "$published" "$published_file" ;;
  esac
  "$sign" newer --version "$version" --than "$published_file" >/dev/null || refuse "version $version is refused"
fi

# The cross build, configured afresh from explicit settings. The environment reaches the configuration
# only as the path, the home folder and the compiler cache's settings: CMake and the build's own
# settings would otherwise take CC, CFLAGS, CORVAN_UPDATE_* and the like from it.
clean_environment=(env -i "PATH=$PATH" "HOME=$HOME" "LC_ALL=C")
for name in "${!CCACHE_@}" TMPDIR; do
  if [ -n "${!name+set}" ]; then clean_environment+=("$name=${!name}"); fi
done
# Authenticode: the signing script reads the certificate from the environment, the password from a
# private scratch file.
authenticode_sign=""
if [ "${#authenticode[@]}" -gt 0 ]; then
  [ -z "$build_dir" ] || refuse "--build-dir cannot be Authenticode-signed: the release build signs as it links"
  if [ -n "$authenticode_password_env" ]; then
    [ -n "${!authenticode_password_env+set}" ] || refuse "the variable $authenticode_password_env holds no password"
    (umask 077 && printf '%s\n' "${!authenticode_password_env}" >"$scratch/authenticode-password")
    authenticode+=(CORVAN_AUTHENTICODE_PASSWORD_FILE="$scratch/authenticode-password")
  fi
  export "${authenticode[@]}"
  authenticode_sign="$top/tools/authenticode-sign.sh"
fi
if [ -z "$authenticode_sign" ]; then
  echo "release: NOT Authenticode-signed (no code-signing certificate given): Windows SmartScreen will warn" \
    "the users who download these files" >&2
fi
if [ -z "$build_dir" ]; then
  build_dir="$release_build"
  windows_deps=$("$top/tools/windows-deps.sh")
  webview2_sdk=$("$top/tools/webview2-sdk.sh")
  "${clean_environment[@]}" cmake --fresh -S "$top" -B "$build_dir" -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-w64.cmake" \
    -DCORVAN_WINDOWS_DEPS="$windows_deps" -DCORVAN_WEBVIEW2_SDK="$webview2_sdk" \
    -DCORVAN_NATIVE_MANIFEST_TOOLS="$native/tools/manifest_gen" -DCORVAN_BUILD_TESTS=OFF \
    -DCORVAN_VERSION="$version" -DCMAKE_BUILD_TYPE=Release -DCORVAN_WERROR=ON \
    -DCORVAN_UPDATE_EXTRA_CA_FILE= -DCORVAN_UPDATE_ENDPOINT= -DCORVAN_UPDATE_PUBKEY= \
    -DCORVAN_UPDATE_PUBKEY_FILE="$top/keys/update.pub" -DCORVAN_AUTHENTICODE_SIGN="$authenticode_sign" \
    "${cmake_args[@]}" >/dev/null
  # What is signed is made again, so that no signature of an earlier build (or none) is taken over.
  rm -f "$build_dir"/installer/windows/{nsis,msi}/corvan.exe "$build_dir"/Corvan_*_x64-setup.exe "$build_dir"/Corvan_*.msi
fi
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
[ -f "$build_dir/CMakeCache.txt" ] || refuse "$build_dir is not a configured build"
configured=$(cache_value CORVAN_VERSION)
if [ "$configured" != "$version" ]; then
  refuse "$build_dir is configured for version $configured, not $version"
fi

# The trust anchors the program will carry: the update endpoint, the certificate authorities and the
# public key, read from the build itself.
origin=$(cache_value CORVAN_DEFAULT_ORIGIN)
origin=${origin%/}
endpoint=$(cache_value CORVAN_UPDATE_ENDPOINT)
extra_ca=$(cache_value CORVAN_UPDATE_EXTRA_CA_FILE)
production_endpoint="$origin/downloads/windows/latest.json"
test_trust=()
[ -z "$extra_ca" ] || test_trust+=("an extra certificate authority (CORVAN_UPDATE_EXTRA_CA_FILE=$extra_ca)")
if [[ "$origin" != https://* ]]; then
  test_trust+=("a web origin that is not https ($origin)")
fi
if [ -n "$endpoint" ] && [ "$endpoint" != "$production_endpoint" ]; then
  test_trust+=("an update endpoint other than $production_endpoint ($endpoint)")
fi
if [ "${#test_trust[@]}" -gt 0 ]; then
  if [ "$allow_test_trust" -ne 1 ]; then
    printf 'release: the build trusts %s; a release carries the production settings only\n' "${test_trust[@]}" >&2
    exit 2
  fi
  printf 'release: TEST RELEASE, not for publication: the build trusts %s\n' "${test_trust[@]}" >&2
fi
build_values=$(find "$build_dir" -path '*/manifest/build_values.h' -print -quit)
[ -n "$build_values" ] || refuse "$build_dir has no generated build_values.h"
compiled_pubkey=$(sed -n 's/.*update_pubkey = "\([A-Za-z0-9+\/=]*\)";.*/\1/p' "$build_values")
[ -n "$compiled_pubkey" ] || refuse "$build_values names no update public key"
if [ -n "$pubkey" ] && [ "$(base64 -w0 <"$pubkey")" != "$compiled_pubkey" ]; then
  refuse "$pubkey is not the public key the build compiles in (see CORVAN_UPDATE_PUBKEY and CORVAN_UPDATE_PUBKEY_FILE)"
fi
compiled_pubkey_file="$scratch/compiled-update.pub"
base64 -d <<<"$compiled_pubkey" >"$compiled_pubkey_file"

cmake --build "$build_dir" -j"$jobs" --target corvan_nsis_installer corvan_msi_package >/dev/null
installer_name="Corvan_${version}_x64-setup.exe"
msi_name="Corvan_${version}_x64_en-US.msi"
signed_files=("$build_dir/installer/windows/nsis/corvan.exe" "$build_dir/installer/windows/msi/corvan.exe"
  "$build_dir/installer/windows/uninstall.exe" "$build_dir/$installer_name" "$build_dir/$msi_name")
if [ -n "$authenticode_sign" ]; then
  for file in "${signed_files[@]}"; do
    osslsigncode verify -CAfile "$authenticode_ca" -in "$file" >/dev/null 2>&1 ||
      refuse "the Authenticode signature of $file does not verify against $authenticode_ca"
  done
fi
# The programs inside the packages carry the same key as the generated header said.
for kind in nsis msi; do
  packaged_program="$build_dir/installer/windows/$kind/corvan.exe"
  if ! grep -qaF -- "$compiled_pubkey" "$packaged_program"; then
    refuse "$packaged_program does not carry the public key of $build_values"
  fi
done

if [ -z "$base_url" ]; then
  base_url="$origin/downloads/windows"
fi
mkdir -p "$out"
rm -f "$out/$installer_name" "$out/$installer_name.minisig" "$out/$msi_name" "$out/$msi_name.minisig"
rm -rf "$out/debug"
cp "$build_dir/$installer_name" "$out/$installer_name"
cp "$build_dir/$msi_name" "$out/$msi_name"
# The symbols of the shipped programs, for crash analysis; they stay with the publisher.
for kind in nsis msi; do
  mkdir -p "$out/debug/$kind"
  cp "$build_dir/installer/windows/$kind/corvan.exe.debug" "$out/debug/$kind/corvan.exe.debug"
done
"$sign" sign -s "$key" "${password_options[@]}" --expect-pubkey-b64 "$compiled_pubkey" \
  -m "$out/$installer_name" -m "$out/$msi_name" -v "$version" >/dev/null
manifest_options=(--version "$version" --url "${base_url%/}/$installer_name" --sig "$out/$installer_name.minisig"
  --msi-url "${base_url%/}/$msi_name" --msi-sig "$out/$msi_name.minisig"
  --pub-date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" -o "$out/latest.json")
if [ -n "$notes" ]; then manifest_options+=(--notes "$notes"); fi
"$sign" manifest "${manifest_options[@]}" >/dev/null
"$sign" check -p "$compiled_pubkey_file" -m "$out/latest.json" --package "$out/$installer_name" \
  --msi-package "$out/$msi_name" --version "$version"
if [ -z "$authenticode_sign" ]; then
  echo "release: NOT Authenticode-signed (no code-signing certificate given): Windows SmartScreen will warn" \
    "the users who download these files" >&2
fi
echo "release $version in $out: $installer_name ($(stat -c %s "$out/$installer_name") bytes), $msi_name" \
  "($(stat -c %s "$out/$msi_name") bytes), their .minisig files and latest.json; corvan.exe" \
  "$(stat -c %s "$build_dir/installer/windows/nsis/corvan.exe") bytes, its symbols in debug/ (not to be published)"
