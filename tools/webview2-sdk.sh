#!/usr/bin/env bash
# Fetches the WebView2 SDK, the NuGet package Microsoft.Web.WebView2 at one pinned version, with the
# .NET SDK's NuGet client (a throw-away restore project), checks the package's SHA-512 against the one
# pinned here, and keeps what the Windows build needs in a cache folder: include/WebView2.h,
# x64/WebView2Loader.dll and the package's licence. A second run with the same version does nothing.
#
# Prints the folder on its last line; pass it to CMake as CORVAN_WEBVIEW2_SDK.
#   tools/webview2-sdk.sh [cache folder]      default: ~/.cache/corvan/webview2-sdk
set -euo pipefail

version=1.0.2903.40
# SHA-512 of microsoft.web.webview2.<version>.nupkg, base64 as NuGet writes it.
sha512=pDLSrpyma3xyOGXlw3Aowy7XceBdeJbukZzKLVdPCFvyfnn8PrCLylMn6c456ja0TcOOal8IdQCVONDRU2OGkw==

cache_root=${1:-${CORVAN_WEBVIEW2_SDK_CACHE:-$HOME/.cache/corvan/webview2-sdk}}
prefix="$cache_root/$version"

if [ -f "$prefix/.complete" ]; then
  echo "webview2-sdk: cached ($version)" >&2
  echo "$prefix"
  exit 0
fi

if ! command -v dotnet >/dev/null 2>&1; then
  echo "webview2-sdk: the .NET SDK's dotnet client is needed to fetch Microsoft.Web.WebView2 $version" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvan-webview2-sdk.XXXXXX")
trap 'rm -rf "$work"; [ -f "$prefix/.complete" ] || rm -rf "$prefix"' EXIT

# The restore project exists only to name the package; nothing is built. The exact version range keeps
# NuGet from taking a newer one.
cat >"$work/fetch.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net$(dotnet --version | cut -d. -f1).0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
dotnet restore "$work/fetch.csproj" --packages "$work/packages" </dev/null >"$work/restore.log" 2>&1 ||
  { cat "$work/restore.log" >&2; exit 1; }

package="$work/packages/microsoft.web.webview2/$version"
nupkg="$package/microsoft.web.webview2.$version.nupkg"
actual=$(python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$nupkg")
if [ "$actual" != "$sha512" ]; then
  echo "webview2-sdk: Microsoft.Web.WebView2 $version has SHA-512 $actual, expected $sha512" >&2
  exit 1
fi

rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/x64"
cp "$package/build/native/include/WebView2.h" "$prefix/include/"
cp "$package/build/native/x64/WebView2Loader.dll" "$prefix/x64/"
cp "$package/LICENSE.txt" "$prefix/"
echo "$version" >"$prefix/version.txt"
touch "$prefix/.complete"
echo "webview2-sdk: Microsoft.Web.WebView2 $version" >&2
echo "$prefix"
