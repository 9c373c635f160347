#!/usr/bin/env bash
# Builds the Debian packages of the integrator's kit (libtovixvars1, libtovixvars-dev,
# kpxrun) out of a copy of the tree, so the tree itself stays as it is, and checks them:
# lintian finds no error or warning, each package holds what it should (the library in the
# multiarch folder, its symbols file, the manual pages), and, unpacked into a scratch root,
# the README's exit builds against them through pkg-config and through the CMake package
# and runs under the packaged kpxrun. The packages are never installed on the machine.
#
# Usage: scripts/package.sh [--twice] [OUTPUT]
#   --twice  builds a second time from another folder and compares the packages byte for byte
#   OUTPUT   where the packages are left (default: build-packages/ in the tree)
# Exit status 0 when every check holds, 1 when one fails, 2 on a usage error.
set -Eeuo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# A command that fails unchecked says so before the script ends.
trap 'echo "package: line $LINENO failed: $BASH_COMMAND" >&2' ERR

twice=0
out=$top/build-packages
while [ $# -gt 0 ]; do
  case "$1" in
    --twice) twice=1 ;;
    -*) echo "package: unknown option '$1' (usage: package.sh [--twice] [OUTPUT])" >&2; exit 2 ;;
    *) out=$1 ;;
  esac
  shift
done

fail() {
  echo "package: $*" >&2
  exit 1
}

"$top/scripts/setup.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovix-package.XXXXXX")
# A long step runs in a session of its own, so that an interrupted run ends it and all it
# started (the compiler, lintian's helpers) before the folder goes.
step=
finish() {
  if [ -n "$step" ]; then
    kill -TERM -- "-$step" 2>/dev/null || true
    wait "$step" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
run() { # run LOG COMMAND...: the command's output goes to LOG
  local log=$1 status=0
  shift
  # exec: the background job itself becomes the session's leader, so $! names the session.
  { exec setsid "$@" >"$log" 2>&1 </dev/null; } &
  step=$!
  wait "$step" || status=$?
  step=
  return "$status"
}

triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(cd "$top" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
# The packages' time stamps come from debian/changelog, whatever the caller's environment
# says; this is a native build, for this machine.
unset SOURCE_DATE_EPOCH PKG_CONFIG_SYSROOT_DIR

# Copies the tree as it stands (changes not yet committed included, build folders and
# other ignored files left out) into FOLDER.
copy_tree() {
  mkdir -p "$1"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
      done | tar --null -T - -cf -) | tar -xf - -C "$1"
  else
    (cd "$top" && tar --exclude='./build*' --exclude='./.cache' -cf - .) | tar -xf - -C "$1"
  fi
}

# Builds the packages from a copy of the tree in FOLDER/SOURCE-NAME; they land in FOLDER.
build_packages() {
  local folder=$1 source=$1/$2
  echo "== packages: building in $source" >&2
  copy_tree "$source"
  if ! run "$folder/build.log" env -C "$source" dpkg-buildpackage -us -uc -b -j"$(nproc)"; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$folder/build.log" | grep -E 'error|Error' | head -n 20 >&2 || true
    tail -n 20 "$folder/build.log" >&2
    fail "dpkg-buildpackage failed in $source (log above)"
  fi
  if [ "${TOVIX_WERROR:-}" = ON ] && grep -E '(: warning:|^CMake Warning \(dev\))' "$folder/build.log" >&2; then
    fail "the package build gave the warnings above"
  fi
}

build_packages "$work/first" tovixvars
packages=(kpxrun libtovixvars1 libtovixvars-dev)
deb() { echo "$work/first/${1}_${version}_${arch}.deb"; }
for package in "${packages[@]}"; do
  [ -f "$(deb "$package")" ] || fail "no package $package was built"
done

echo "== packages: lintian" >&2
changes=$work/first/tovixvars_${version}_${arch}.changes
status=0
run "$work/lintian.log" lintian --fail-on error,warning "$changes" || status=$?
grep -v 'running with root privileges is not recommended' "$work/lintian.log" >&2 || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (above)"

echo "== packages: contents" >&2
lib=usr/lib/$triplet
man3_links=(ProductPaths QueryInstallVar QueryInstalledProduct QueryOwnerWindow SetDisableFlag SetInstallVar)
expected_files() { # the files and links a package holds, one a line, sorted
  local package=$1
  {
    echo "usr/share/doc/$package/changelog.gz"
    echo "usr/share/doc/$package/copyright"
    case "$package" in
      kpxrun)
        echo usr/bin/kpxrun
        echo usr/share/man/man1/kpxrun.1.gz ;;
      libtovixvars1)
        echo "$lib/libtovixvars.so.1.0.0"
        echo "$lib/libtovixvars.so.1 -> libtovixvars.so.1.0.0" ;;
      libtovixvars-dev)
        echo usr/include/tovix/vars.h
        echo "$lib/libtovixvars.a"
        echo "$lib/libtovixvars.so -> libtovixvars.so.1"
        echo "$lib/pkgconfig/tovixvars.pc"
        for file in TovixVarsConfig TovixVarsConfigVersion TovixVarsTargets TovixVarsTargets-none; do
          echo "$lib/cmake/TovixVars/$file.cmake"
        done
        echo usr/share/man/man3/tovixvars.3.gz
        for page in "${man3_links[@]}"; do
          echo "usr/share/man/man3/$page.3.gz -> tovixvars.3.gz"
        done ;;
    esac
  } | LC_ALL=C sort
}
for package in "${packages[@]}"; do
  actual=$(dpkg-deb --fsys-tarfile "$(deb "$package")" | tar -tvf - |
    awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +\.\//, ""); print }' | LC_ALL=C sort)
  if [ "$actual" != "$(expected_files "$package")" ]; then
    diff <(expected_files "$package") <(echo "$actual") >&2 || true
    fail "$package does not hold what it should (expected < > held)"
  fi
done

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
[ "$(field libtovixvars1 Multi-Arch)" = same ] || fail "libtovixvars1 is not Multi-Arch: same"
[ "$(field libtovixvars-dev Multi-Arch)" = same ] || fail "libtovixvars-dev is not Multi-Arch: same"
[ "$(field kpxrun Multi-Arch)" = foreign ] || fail "kpxrun is not Multi-Arch: foreign"
[ "$(field libtovixvars-dev Depends)" = "libtovixvars1 (= $version)" ] ||
  fail "libtovixvars-dev does not depend on libtovixvars1 of its own version"
for package in kpxrun libtovixvars1; do
  field "$package" Depends | grep '^libc6 (>= ' >/dev/null || fail "$package does not depend on libc6"
done

# The symbols file: the library's soname, and each call of the version script under its
# version node, and nothing else.
symbols=$(dpkg-deb --ctrl-tarfile "$(deb libtovixvars1)" | tar -xOf - ./symbols) ||
  fail "libtovixvars1 has no symbols file"
node=$(sed -n 's/^\([A-Z0-9_]*\) {.*/\1/p' "$top/install/pc/tovix/kit/tovixvars.map")
expected_symbols=$(
  echo "libtovixvars.so.1 libtovixvars1 #MINVER#"
  echo "* Build-Depends-Package: libtovixvars-dev"
  { sed -n '/global:/,/local:/s/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' \
      "$top/install/pc/tovix/kit/tovixvars.map"
    echo "$node"; } | LC_ALL=C sort | sed "s/.*/ &@$node 1.0.0/")
if [ "$symbols" != "$expected_symbols" ]; then
  diff <(echo "$expected_symbols") <(echo "$symbols") >&2 || true
  fail "the symbols file of libtovixvars1 does not list the exported calls (expected < > held)"
fi

echo "== packages: unpacked into a scratch root" >&2
root=$work/root
for package in "${packages[@]}"; do
  dpkg -x "$(deb "$package")" "$root"
done
for page in tovixvars.3 kpxrun.1; do
  section=${page##*.}
  file=$root/usr/share/man/man$section/$page.gz
  [ -f "$file" ] || fail "no manual page $page"
  if ! warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1) || [ -n "$warnings" ]; then
    fail "groff complains about $page: $warnings"
  fi
done
for page in "${man3_links[@]}"; do
  [ -f "$root/usr/share/man/man3/$page.3.gz" ] || fail "man $page leads nowhere"
done

# pkg-config names no folder of the system's: the flags are the library alone.
scratch_pkg_config() {
  env -u PKG_CONFIG_PATH -u PKG_CONFIG_ALLOW_SYSTEM_CFLAGS -u PKG_CONFIG_ALLOW_SYSTEM_LIBS \
    PKG_CONFIG_LIBDIR="$root/$lib/pkgconfig" pkg-config "$@"
}
flags=$(scratch_pkg_config --cflags --libs tovixvars | xargs) || fail "pkg-config does not know tovixvars"
[ "$flags" = "-ltovixvars" ] || fail "pkg-config --cflags --libs tovixvars gives '$flags', not -ltovixvars"
# Seen from the scratch root as its system, they reach its folders.
rooted=$(PKG_CONFIG_SYSROOT_DIR=$root scratch_pkg_config --keep-system-cflags --keep-system-libs \
  --cflags --libs tovixvars) || fail "pkg-config does not know tovixvars in the scratch root"
read -r -a flags <<<"$rooted"

exit_dir=$work/exit
mkdir -p "$exit_dir" "$work/shm"
# The README's exit and its CMake project, word for word: the first block of each kind in
# "For integrators".
readme_block() {
  sed -n '/^## For integrators/,/^## /p' "$top/README.md" |
    awk -v fence="\`\`\`$1" '$0 == fence && !done { inside = 1; next } /^```/ { if (inside) done = 1; inside = 0 } inside'
}
readme_block c >"$exit_dir/myexit.c"
readme_block cmake >"$exit_dir/CMakeLists.txt"
for file in myexit.c CMakeLists.txt; do
  [ -s "$exit_dir/$file" ] || fail "no $file in README.md's \"For integrators\""
done

# Runs an exit under the packaged kpxrun and checks the answer it left in the pool.
run_exit() {
  local program=$1 status=0
  env LD_LIBRARY_PATH="$root/$lib" TOVIX_SHM_DIR="$work/shm" \
    "$root/usr/bin/kpxrun" --set 'KPXIWORKDIR=D:\WORK' --dump "$work/pool.blk" -- "$program" \
    >"$work/run.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/run.log" >&2
    fail "$program ended with status $status under kpxrun"
  fi
  tr '\0' '\n' <"$work/pool.blk" | grep -Fx 'MYEXIT_RESULT=checked D:\WORK' >/dev/null ||
    fail "$program left no answer in the pool"
}

echo "== packages: the README's exit through pkg-config" >&2
cc -std=c99 -Wall -Wextra -Werror "$exit_dir/myexit.c" -o "$exit_dir/myexit" "${flags[@]}" ||
  fail "the C exit does not build with: cc myexit.c ${flags[*]}"
if readelf -d "$exit_dir/myexit" | grep -E 'RPATH|RUNPATH' >&2; then
  fail "the C exit carries a library path"
fi
run_exit "$exit_dir/myexit"

echo "== packages: the README's exit through the CMake package" >&2
# The scratch root stands for the system: the package is found where a system's is.
if ! run "$work/cmake.log" cmake -S "$exit_dir" -B "$exit_dir/out" -G Ninja \
       -DCMAKE_FIND_ROOT_PATH="$root" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY ||
   ! run "$work/cmake.log" cmake --build "$exit_dir/out"; then
  cat "$work/cmake.log" >&2
  fail "the CMake exit does not build against the packages"
fi
run_exit "$exit_dir/out/myexit"

if [ "$twice" -eq 1 ]; then
  build_packages "$work/second" tovixvars-from-another-folder
  for file in "$work"/first/*.deb; do
    name=$(basename "$file")
    cmp -s "$file" "$work/second/$name" || fail "$name differs between two builds from two folders"
  done
  echo "== packages: two builds give the same bytes" >&2
fi

mkdir -p "$out"
(cd "$out" && rm -f -- kpxrun*_*.deb libtovixvars*_*.deb tovixvars_*.changes tovixvars_*.buildinfo)
cp "$work"/first/*.deb "$work"/first/*.changes "$work"/first/*.buildinfo "$out/"
echo "== packages: all checks hold; the packages are in $out" >&2
