#!/usr/bin/env bash
# Builds the libraries the Windows program links statically (libsodium, the brotli decoder, libspng,
# libzip) from Debian's own source packages with the mingw-w64 toolchain, into a folder keyed by the
# source package versions. zlib comes from libz-mingw-w64-dev; nlohmann-json and Asio are header-only
# and taken from the Debian headers. A second run with the same versions does nothing.
#
# Prints the prefix (lib/, include/, lib/pkgconfig/) on its last line; pass it to CMake as
# CORVAN_WINDOWS_DEPS.
#   tools/windows-deps.sh [cache folder]      default: ~/.cache/corvan/windows-deps
set -euo pipefail

cache_root=${1:-${CORVAN_WINDOWS_DEPS_CACHE:-$HOME/.cache/corvan/windows-deps}}
triple=x86_64-w64-mingw32
sources=(libsodium brotli libspng libzip)
jobs=$(nproc)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Source packages need deb-src entries; they mirror the binary entries of the system's sources.
src_list=/etc/apt/sources.list.d/corvan-deb-src.sources
if ! apt-cache showsrc libspng 2>/dev/null | grep -q '^Version:'; then
  if [ ! -f "$src_list" ]; then
    # The main archive's suites: the security archive serves no source packages through our mirror.
    "${sudo_cmd[@]}" tee "$src_list" >/dev/null <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
  fi
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
fi

# The newest version apt offers of each source package, the compiler's and zlib's versions, and this
# script's own text make the cache key: a change to any of them builds everything again.
source_version() {
  apt-cache showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -V | tail -1
}
declare -A version
key_text=""
for name in "${sources[@]}"; do
  version[$name]=$(source_version "$name")
  if [ -z "${version[$name]}" ]; then
    echo "windows-deps: no source package $name" >&2
    exit 1
  fi
  key_text+="$name=${version[$name]}"$'\n'
done
key_text+="gcc=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"$'\n'
key_text+="zlib=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"$'\n'
key_text+="nlohmann-json=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"$'\n'
key_text+="asio=$(dpkg-query -W -f='${Version}' libasio-dev)"$'\n'
key_text+="script=$(sha256sum "$0" | cut -c1-64)"$'\n'
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix="$cache_root/$key"

if [ -f "$prefix/.complete" ]; then
  echo "windows-deps: cached ($(tr '\n' ' ' <"$prefix/versions.txt"))" >&2
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvan-windows-deps.XXXXXX")
# A run that fails leaves no half-built prefix behind; older keys' folders are removed once this one is
# complete.
trap 'rm -rf "$work"; [ -f "$prefix/.complete" ] || rm -rf "$prefix"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"

export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-gcc-ar-posix RANLIB=$triple-gcc-ranlib-posix
cflags="-O2 -D_WIN32_WINNT=0x0A00"

fetch() {
  (cd "$work" && apt-get source -q --only-source --download-only "$1=${version[$1]}" >/dev/null 2>&1 &&
   dpkg-source --no-check -x "$(ls "$1"_*.dsc | head -1)" "src-$1" >/dev/null)
  echo "$work/src-$1"
}

# A static library's pkg-config file; Cflags and Libs.private as the consumer needs them.
write_pc() { # name version libs cflags [private libs]
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for Windows (static, built by tools/windows-deps.sh)
Version: $2
Cflags: -I\${includedir} $4
Libs: -L\${libdir} $3 ${5:-}
PC
}

cmake_build() { # source folder, extra arguments...
  local source=$1
  shift
  cmake -S "$source" -B "$source/build-win" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_RC_COMPILER=$triple-windres -DCMAKE_AR="$(command -v "$AR")" \
    -DCMAKE_RANLIB="$(command -v "$RANLIB")" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="/usr/$triple" \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DBUILD_SHARED_LIBS=OFF "$@" >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log" >&2; exit 1; }
  cmake --build "$source/build-win" -j"$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
}

# libsodium: autotools (the source package carries no generated configure script), static only.
src=$(fetch libsodium)
(cd "$src" && autoreconf -fi >"$work/autoreconf.log" 2>&1 && ./configure --host=$triple --prefix="$prefix" --disable-shared --enable-static --disable-pie --disable-dependency-tracking \
   CFLAGS="$cflags" >"$work/configure.log" 2>&1 && make -j"$jobs" >"$work/make.log" 2>&1 && make install >/dev/null) ||
  { tail -50 "$work"/*.log >&2; exit 1; }
rm -f "$prefix"/lib/*.la
# A static libsodium on Windows: its headers must not declare the functions as DLL imports.
write_pc libsodium "${version[libsodium]}" "-lsodium" "-DSODIUM_STATIC" "-ladvapi32"

# brotli: the program uses only the decoder (and the common part it needs); the encoder is for the unit
# tests that pack the launcher page's assets as the build does, and is never linked into corvan.exe.
src=$(fetch brotli)
mkdir -p "$work/brotli-obj"
for file in "$src"/c/common/*.c "$src"/c/dec/*.c "$src"/c/enc/*.c; do
  $CC $cflags -I"$src/c/include" -c "$file" -o "$work/brotli-obj/$(basename "$(dirname "$file")")_$(basename "$file" .c).o"
done
$AR rcs "$prefix/lib/libbrotlicommon.a" "$work"/brotli-obj/common_*.o
$AR rcs "$prefix/lib/libbrotlidec.a" "$work"/brotli-obj/dec_*.o
$AR rcs "$prefix/lib/libbrotlienc.a" "$work"/brotli-obj/enc_*.o
cp -r "$src/c/include/brotli" "$prefix/include/"
brotli_version=${version[brotli]%%-*}
brotli_version=${brotli_version#*:}
write_pc libbrotlicommon "$brotli_version" "-lbrotlicommon" ""
write_pc libbrotlidec "$brotli_version" "-lbrotlidec -lbrotlicommon" ""
write_pc libbrotlienc "$brotli_version" "-lbrotlienc -lbrotlicommon" ""

# libspng: one C file over zlib.
src=$(fetch libspng)
$CC $cflags -DSPNG_STATIC -I"$src/spng" -c "$src/spng/spng.c" -o "$work/spng.o"
$AR rcs "$prefix/lib/libspng.a" "$work/spng.o"
cp "$src/spng/spng.h" "$prefix/include/"
write_pc spng "${version[libspng]%%-*}" "-lspng -lz" "-DSPNG_STATIC"

# libzip: CMake, deflate through zlib only, Windows' own cryptography for encrypted entries.
src=$(fetch libzip)
cmake_build "$src" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
cmake --install "$src/build-win" >/dev/null
rm -f "$prefix/lib/pkgconfig/libzip.pc"
write_pc libzip "${version[libzip]%%-*}" "-lzip -lz -lbcrypt -ladvapi32" "-DZIP_STATIC"
rm -rf "$prefix/bin" "$prefix/share" "$prefix/lib/cmake"

# The header-only libraries, copied so that the Windows build never puts the build machine's /usr/include
# on its include path. nlohmann-json's CMake package finds its headers relative to its own folder.
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
cp -r /usr/include/asio /usr/include/asio.hpp "$prefix/include/"

printf '%s' "$key_text" >"$prefix/versions.txt"
touch "$prefix/.complete"
for old in "$cache_root"/*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
echo "windows-deps: built into $prefix" >&2
echo "$prefix"
