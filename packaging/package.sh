# shellcheck shell=bash
# The app-version folder that a grid server installs, and the anonymous-
# platform description (app_info.xml) that lets a stock client run such a
# folder without a server. Shared by every platform: scripts/release.sh makes the folders,
# scripts/run-under-client.sh and scripts/local-grid.sh run them. The one
# writer of version.xml and app_info.xml. Sourced, not run.
#
# A folder apps/abundia/VERSION/PLATFORM/ holds
#   - the binary under a physical name made of the version, the platform and
#     the start of the binary's SHA-256, so that a name never stands for two
#     different files (the server refuses to replace a file it has sent out);
#   - the licence notice and the project's LICENSE, named the same way;
#   - version.xml: which file is the main program and the logical names the
#     files have in the task's slot directory.

packaging_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$packaging_dir")

# physical_name STEM FILE [SUFFIX] -> STEM_<first 12 hex digits of FILE's SHA-256>SUFFIX
physical_name() {
  local hash
  hash=$(sha256sum "$2" | cut -c1-12)
  printf '%s_%s%s\n' "$1" "$hash" "${3:-}"
}

# write_notice FILE VERSION PLATFORM RUNTIME_TEXT [GMP_BUILD_TEXT]: the licence
# notice of a binary. RUNTIME_TEXT describes the platform's C and C++ runtime
# libraries built into it; GMP_BUILD_TEXT, if any, says which build of GMP.
write_notice() {
  local file=$1 version=$2 platform=$3 runtime=$4 gmp_build=${5:-} commit
  commit=$(git -C "$repo_dir" rev-parse HEAD 2>/dev/null || echo unknown)
  if [ "$commit" != unknown ] && [ -n "$(git -C "$repo_dir" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    commit="$commit with local changes"
  fi
  awk -v version="$version" -v platform="$platform" -v commit="$commit" \
      -v runtime="$runtime" -v gmp_build="$gmp_build" '
    {
      gsub(/@VERSION@/, version); gsub(/@PLATFORM@/, platform); gsub(/@COMMIT@/, commit)
      if ($0 == "@RUNTIME@") { print runtime; next }
      if (index($0, "@GMP_BUILD@")) { sub(/@GMP_BUILD@/, ""); print; if (gmp_build != "") print gmp_build; next }
      print
    }' "$packaging_dir/NOTICE.in" > "$file"
  local licence
  for licence in LGPL-3 LGPL-2.1; do
    printf '\n\n========================================================================\n\n' >> "$file"
    cat "/usr/share/common-licenses/$licence" >> "$file"
  done
}

# make_app_version APPS_DIR VERSION PLATFORM BINARY NOTICE [EXE_SUFFIX]
# Makes APPS_DIR/abundia/VERSION/PLATFORM from the binary and its licence
# notice (written by write_notice) and prints the folder's path. The folder
# is made anew; an existing one is replaced.
make_app_version() {
  local apps=$1 version=$2 platform=$3 binary=$4 notice=$5 suffix=${6:-}
  local dir=$apps/abundia/$version/$platform
  rm -rf "$dir"
  mkdir -p "$dir"
  local exe notice_name licence_name
  exe=$(physical_name "abundia_${version}_${platform}" "$binary" "$suffix")
  notice_name=$(physical_name "abundia_${version}_NOTICE" "$notice" .txt)
  licence_name=$(physical_name "abundia_${version}_LICENSE" "$repo_dir/LICENSE" .txt)
  install -m 755 "$binary" "$dir/$exe"
  install -m 644 "$notice" "$dir/$notice_name"
  install -m 644 "$repo_dir/LICENSE" "$dir/$licence_name"
  write_version_xml "$dir" "$exe" "abundia$suffix" "$notice_name" NOTICE.txt "$licence_name" LICENSE.txt
  printf '%s\n' "$dir"
}

# binary_app_version APPS_DIR BINARY: a folder apps/abundia/1.00/x86_64-pc-linux-gnu
# of the one Linux binary, without notice (a local build run by a test client
# or a scratch grid, never a release), and prints its path.
binary_app_version() {
  local apps=$1 binary=$2 version=1.00 platform=x86_64-pc-linux-gnu
  local dir=$apps/abundia/$version/$platform exe
  rm -rf "$dir"
  mkdir -p "$dir"
  exe=$(physical_name "abundia_${version}_${platform}" "$binary")
  install -m 755 "$binary" "$dir/$exe"
  write_version_xml "$dir" "$exe" abundia
  printf '%s\n' "$dir"
}

# write_version_xml DIR MAIN_PHYSICAL MAIN_LOGICAL [PHYSICAL LOGICAL ...]:
# the folder's version.xml, the first file being the main program.
write_version_xml() {
  local dir=$1 main=main_program; shift
  {
    echo "<version>"
    while [ $# -ge 2 ]; do
      echo "  <file>"
      echo "    <physical_name>$1</physical_name>"
      [ -z "$main" ] || echo "    <$main/>"
      echo "    <logical_name>$2</logical_name>"
      echo "  </file>"
      main=; shift 2
    done
    echo "</version>"
  } > "$dir/version.xml"
}

# app_version_files DIR: one line per file of the folder's version.xml,
# "physical_name logical_name main" (main is 1 for the main program).
app_version_files() {
  awk '
    /<file>/ { phys = ""; logical = ""; main = 0 }
    /<physical_name>/ { gsub(/.*<physical_name>|<\/physical_name>.*/, ""); phys = $0 }
    /<logical_name>/ { gsub(/.*<logical_name>|<\/logical_name>.*/, ""); logical = $0 }
    /<main_program\/>/ { main = 1 }
    /<\/file>/ { print phys, logical, main }' "$1/version.xml"
}

# write_app_info DIR: prints the app_info.xml with which a client runs the
# folder DIR (apps/abundia/VERSION/PLATFORM, whose files are copied into the
# client's project directory) as the application's only version.
write_app_info() {
  local dir platform version version_num
  dir=$(cd "$1" && pwd)
  platform=$(basename "$dir")
  version=$(basename "$(dirname "$dir")")
  version_num=$(app_version_num "$version")
  local files
  files=$(app_version_files "$dir")
  echo "<app_info>"
  echo "  <app><name>abundia</name><user_friendly_name>abundia</user_friendly_name></app>"
  local phys logical main
  while read -r phys logical main; do
    if [ "$main" = 1 ]; then
      echo "  <file_info><name>$phys</name><executable/></file_info>"
    else
      echo "  <file_info><name>$phys</name></file_info>"
    fi
  done <<< "$files"
  echo "  <app_version>"
  echo "    <app_name>abundia</app_name>"
  echo "    <version_num>$version_num</version_num>"
  echo "    <platform>$platform</platform>"
  echo "    <avg_ncpus>1</avg_ncpus>"
  echo "    <flops>1e9</flops>"
  while read -r phys logical main; do
    printf '    <file_ref><file_name>%s</file_name><open_name>%s</open_name>%s</file_ref>\n' \
      "$phys" "$logical" "$([ "$main" = 1 ] && echo '<main_program/>')"
  done <<< "$files"
  echo "  </app_version>"
  echo "</app_info>"
}

# install_for_client DIR DEST: the files of the folder DIR and their
# app_info.xml in DEST, a client's project directory (or what is to become
# one), so that a stock client runs them without a server.
install_for_client() {
  local phys
  mkdir -p "$2"
  app_version_files "$1" | while read -r phys _; do
    cp "$1/$phys" "$2/$phys"
  done
  write_app_info "$1" > "$2/app_info.xml"
}

# app_version_num VERSION: the grid's integer version number (1.00 -> 100).
app_version_num() {
  local major=${1%%.*} minor=${1#*.}
  echo $((10#$major * 100 + 10#$minor))
}
