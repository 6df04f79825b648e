#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small client of the
# library with pkg-config, then with CMake's package config; both must run.
set -euo pipefail
src=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

cat > "$prefix/client.cpp" <<'CPP'
#include <pellix/pellix.h>
#include <cstdio>
int main()
{
    CString s("Hello World");
    RegExp re("W.R", 1);
    if (!(s == re) || re.MatchLen() != 3)
        return 1;
    // Every nonzero flags value ignores case; 0 matches exactly.
    for (unsigned long flags : {1UL, 2UL, 0xFFFF0000UL})
        if (!RegExp("ab", flags).match("AB")) {
            std::printf("RegExp(\"ab\", %#lx) does not match \"AB\"\n", flags);
            return 1;
        }
    if (RegExp("ab", 0).match("AB")) {
        std::printf("RegExp(\"ab\", 0) matches \"AB\"\n");
        return 1;
    }
    // The UTF-8 encoding is an argument of its own: "." takes a whole character.
    RegExp wide("^.$", 0, RegExp::Encoding::Utf8);
    if (!wide.match("\xc3\xa9") || RegExp("^.$", 2).match("\xc3\xa9")) {
        std::printf("RegExp's encoding is not what it was given\n");
        return 1;
    }
    std::printf("%s|%d\n", static_cast<const char*>(upperCase(s)), s.pos("World"));
    return 0;
}
CPP
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name pellix.pc)")
g++ -o "$prefix/client" "$prefix/client.cpp" $(pkg-config --cflags --libs pellix)
out=$("$prefix/client") || { echo "pkg-config client failed: $out"; exit 1; }
[ "$out" = "HELLO WORLD|7" ] || { echo "pkg-config client printed: $out"; exit 1; }

mkdir -p "$prefix/cm"
cat > "$prefix/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(client CXX)
find_package(pellix REQUIRED)
add_executable(client ../client.cpp)
target_compile_features(client PRIVATE cxx_std_20)
target_link_libraries(client PRIVATE pellix::pellix)
CM
cmake -S "$prefix/cm" -B "$prefix/cm/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/cm/build" >/dev/null
out=$("$prefix/cm/build/client") || { echo "CMake client failed: $out"; exit 1; }
[ "$out" = "HELLO WORLD|7" ] || { echo "CMake client printed: $out"; exit 1; }
# Programs built against an earlier libpellix.so.2 keep loading this one.
soname=$(readelf -d "$prefix"/lib*/libpellix.so | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = "libpellix.so.2" ] || { echo "the library's SONAME is $soname"; exit 1; }
[ -x "$prefix/bin/vdr" ] || { echo "vdr was not installed"; exit 1; }
for f in share/vdr/vdr.set share/vdr/vdr.hlp share/man/man1/vdr.1; do
    [ -f "$prefix/$f" ] || { echo "$f was not installed"; exit 1; }
done
# The installed program finds its library from where it stands, and needs no
# terminal to say what it is.
out=$("$prefix/bin/vdr" --version </dev/null)
[[ $out == "Vidrel for Linux, v"* ]] || { echo "the installed vdr printed: $out"; exit 1; }
# No RUNPATH, in the build tree or installed, holds an empty entry: the
# dynamic loader would look for libraries in the current directory.
for f in "$build/vdr" "$build/libpellix.so" "$prefix/bin/vdr" "$prefix"/lib*/libpellix.so; do
    runpath=$(readelf -d "$f" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    if [ -n "$runpath" ] && [[ ":$runpath:" == *"::"* ]]; then
        echo "$f: RUNPATH with an empty entry: $runpath"
        exit 1
    fi
done
# The program names its library by a path from where it stands, so that the
# loader searches no folder for it.
for pair in "$build/vdr:\$ORIGIN/libpellix.so.2" "$prefix/bin/vdr:\$ORIGIN/../lib/libpellix.so.2"; do
    f=${pair%%:*} want=${pair#*:}
    needed=$(readelf -d "$f" | sed -n 's/.*NEEDED.*\[\(.*pellix.*\)\]/\1/p')
    [ "$needed" = "$want" ] || { echo "$f needs the library as $needed, not $want"; exit 1; }
done
echo "install check passed"
