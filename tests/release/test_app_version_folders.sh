#!/usr/bin/env bash
# The app-version folders of the release, one per platform, as a grid
# server installs them: every file that version.xml names is there under a
# physical name made of the version, the platform (for the binary) and the
# start of its own SHA-256, so that no name can stand for two contents; the
# main program is executable and fully static (no dynamic section, no
# interpreter, so no shared library or loader is needed on the host), built
# for the folder's processor, and carries the API version the server reads
# from it; the licence notice names GMP's and BOINC's licences, and LICENSE
# is the project's GPL-3.0 text.
set -euo pipefail
. "$(dirname "$0")/packaged.sh"

failures=0
fail() { echo "FAIL ($1): $2"; failures=$((failures + 1)); }

for platform in "${release_platforms[@]}"; do
  folder=$ABUNDIA_RELEASE_FOLDERS/$platform
  if [ ! -f "$folder/version.xml" ]; then
    fail "$platform" "no folder $folder (scripts/release.sh makes it)"; continue
  fi
  version=$(basename "$(dirname "$folder")")
  mains=0
  while read -r phys logical main; do
    file=$folder/$phys
    [ -f "$file" ] || { fail "$platform" "$phys is named in version.xml but missing"; continue; }
    hash=$(sha256sum "$file" | cut -c1-12)
    case "$logical:$main" in
      abundia:1) mains=$((mains + 1)); expected=abundia_${version}_${platform}_$hash ;;
      NOTICE.txt:0) expected=abundia_${version}_NOTICE_$hash.txt ;;
      LICENSE.txt:0) expected=abundia_${version}_LICENSE_$hash.txt ;;
      *) fail "$platform" "unexpected file $phys (logical name '$logical', main $main)"; continue ;;
    esac
    [ "$phys" = "$expected" ] || fail "$platform" "$logical is named $phys, expected $expected"
  done < <(app_version_files "$folder")
  [ "$mains" = 1 ] || fail "$platform" "$mains main programs in version.xml"
  # Nothing in the folder that version.xml leaves out: the server would ship it unnamed.
  listed=$(app_version_files "$folder" | cut -d' ' -f1 | sort)
  # shellcheck disable=SC2010  # the folder holds only names the release made
  present=$(cd "$folder" && ls | grep -vx version.xml | sort)
  [ "$listed" = "$present" ] || fail "$platform" "files present differ from version.xml: ${present//$'\n'/ }"

  bin=$(packaged_binary "$folder") || { fail "$platform" "no main program"; continue; }
  [ -x "$bin" ] || fail "$platform" "the main program is not executable"
  case "$platform" in
    x86_64-*) machine='x86-64' ;;
    aarch64-*) machine='ARM aarch64' ;;
    arm-*) machine='32-bit LSB executable, ARM, EABI5' ;;
  esac
  file -b "$bin" | grep -q "$machine" || fail "$platform" "not a $machine binary: $(file -b "$bin")"
  file -b "$bin" | grep -q 'statically linked' || fail "$platform" "file does not call it statically linked: $(file -b "$bin")"
  readelf -d "$bin" | grep -q 'There is no dynamic section' || fail "$platform" "it has a dynamic section: $(readelf -d "$bin" | grep NEEDED)"
  ! readelf -l "$bin" | grep -q 'INTERP' || fail "$platform" "it asks for a program interpreter"
  grep -aq 'API_VERSION_7\.20\.5' "$bin" || fail "$platform" "no API_VERSION_7.20.5 in the binary"

  notice=$folder/$(app_version_files "$folder" | awk '$2 == "NOTICE.txt" { print $1 }')
  for line in 'GMP 6.2.1' 'LGPL-3.0-or-later' 'GPL-2.0-or-later' 'BOINC 7.20.5' 'GNU C Library' \
      "abundia $version for $platform" 'GNU LESSER GENERAL PUBLIC LICENSE'; do
    grep -q "$line" "$notice" || fail "$platform" "the notice does not mention '$line'"
  done
  licence=$folder/$(app_version_files "$folder" | awk '$2 == "LICENSE.txt" { print $1 }')
  cmp -s "$licence" "$ABUNDIA_SOURCE_DIR/LICENSE" || fail "$platform" "LICENSE.txt is not the project's LICENSE"
  head -3 "$ABUNDIA_SOURCE_DIR/LICENSE" | grep -q 'GNU GENERAL PUBLIC LICENSE' || fail "$platform" "LICENSE is not the GPL"
  echo "checked $folder"
done
[ $failures = 0 ]
