#!/usr/bin/env bash
# Installs a built tree and removes it again, exactly.
#
#   tools/install.sh install   [--prefix P]   into the user's folders (~/.vst3, ~/.lv2, ~/.local/bin,
#                                             ~/.local/share) or, with a prefix, the standard layout
#                                             under P (/usr: the folders every user's hosts search)
#   tools/install.sh uninstall [--prefix P]   removes what the install to the same place put there
#
# The build folder is ORELLIN_BUILD_DIR or build/ (tools/build.sh install builds it first). Each install
# keeps a record in <build>/installed/: the files it wrote (CMake's install manifest) and the folders
# that did not exist before it, found by a trial install into a scratch folder. Uninstall removes those
# files, then those folders where they are empty, and nothing else.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORELLIN_BUILD_DIR:-$root/build}
unset DESTDIR

usage() {
  echo "usage: tools/install.sh install|uninstall [--prefix DIR]" >&2
  exit 2
}

task=${1:-}
[ "$task" = install ] || [ "$task" = uninstall ] || usage
shift
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] && [ -n "$2" ] || usage
      prefix=$2
      shift 2
      ;;
    --prefix=*)
      prefix=${1#--prefix=}
      [ -n "$prefix" ] || usage
      shift
      ;;
    *) usage ;;
  esac
done

if [ -n "$prefix" ]; then
  dest=$(realpath -m -- "$prefix")
  layout=(--prefix "$dest")
  where="$dest"
else
  [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set; give a --prefix" >&2; exit 2; }
  dest=$(realpath -m -- "$HOME")
  layout=(--component user --prefix "$dest")
  where="your folders under $dest"
fi
[ "$dest" != / ] || { echo "install.sh: refusing / as the place to install into" >&2; exit 2; }

[ -f "$build/cmake_install.cmake" ] || {
  echo "install.sh: no configured build in $build (run tools/build.sh install)" >&2
  exit 1
}
records="$build/installed"
mkdir -p "$records"
record="$records/$(printf '%s\n%s\n' "${layout[@]}" | sha1sum | cut -c1-16)"

# Root's help only where the place is not ours to write.
sudo=""
writable_parent=$dest
while [ ! -e "$writable_parent" ]; do writable_parent=$(dirname "$writable_parent"); done
if [ ! -w "$writable_parent" ] && [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

# One install or uninstall at a time per build: CMake writes its manifest into the build folder.
exec 9>"$records/.lock"
flock 9

if [ "$task" = install ]; then
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  DESTDIR="$stage" cmake --install "$build" "${layout[@]}" --strip >/dev/null
  (cd "$stage" && find . -mindepth 1 -type d -printf '/%P\n') | sort | while IFS= read -r dir; do
    [ -e "$dir" ] || printf '%s\n' "$dir"
  done >"$record.dirs.new"
  # A second install to the same place keeps the folders the first one made.
  [ ! -f "$record.dirs" ] || cat "$record.dirs" >>"$record.dirs.new"
  sort -u "$record.dirs.new" -o "$record.dirs.new"

  $sudo cmake --install "$build" "${layout[@]}" --strip
  manifest="$build/install_manifest.txt"
  [ -n "$prefix" ] || manifest="$build/install_manifest_user.txt"
  # CMake's manifest ends without a newline.
  { cat "$manifest" && echo && { [ ! -f "$record.files" ] || cat "$record.files"; }; } | grep -v '^$' | sort -u \
    >"$record.files.new"
  mv "$record.files.new" "$record.files"
  mv "$record.dirs.new" "$record.dirs"
  printf '%s\n' "$dest" >"$record.where"
  echo "Installed into $where ($(wc -l <"$record.files") files). Remove with: bash tools/build.sh uninstall${prefix:+ --prefix $prefix}"
  exit 0
fi

[ -f "$record.files" ] || {
  echo "install.sh: this build has installed nothing into $where (no record in $records)" >&2
  exit 1
}
removed=0
gone=0
while IFS= read -r file; do
  case "$file" in
    "$dest"/*) ;;
    *)
      echo "install.sh: the record names $file, outside $dest; left alone" >&2
      continue
      ;;
  esac
  if [ -f "$file" ] || [ -L "$file" ]; then
    $sudo rm -f -- "$file"
    removed=$((removed + 1))
  else
    gone=$((gone + 1))
  fi
done <"$record.files"
# Deepest first, so that a folder empties before its parent is tried; one that holds anything else stays.
folders=0
while IFS= read -r dir; do
  if [ -d "$dir" ] && $sudo rmdir -- "$dir" 2>/dev/null; then folders=$((folders + 1)); fi
done < <(awk '{ print length($0) "\t" $0 }' "$record.dirs" | sort -rn | cut -f2-)
rm -f "$record.files" "$record.dirs" "$record.where"
note=""
[ "$gone" -eq 0 ] || note=" ($gone of the installed files were already gone)"
echo "Removed $removed files and $folders folders from $where$note"
