#!/usr/bin/env bash
# The windows_x86_64 app-version folder that scripts/release.sh made: its
# version.xml names the exe as the main program with the logical name
# abundia.exe under a physical name made of the version, the platform and
# the start of its SHA-256; the notice names what MinGW-w64 builds in; and
# the packaged exe, alone in a directory under Wine, writes the Linux
# binary's result and imports only Windows' own DLLs.
source "$(dirname "$0")/support.sh"
source "$ABUNDIA_SOURCE_DIR/packaging/package.sh"
folder=${ABUNDIA_RELEASE_FOLDERS:?}/windows_x86_64
[ -f "$folder/version.xml" ] || { fail "no folder $folder (scripts/release.sh makes it)"; end_test; }
version=$(basename "$(dirname "$folder")")

exe=
while read -r phys logical main; do
  if [ "$main" = 1 ]; then
    exe=$folder/$phys
    [ "$logical" = abundia.exe ] || fail "the main program's logical name is $logical, not abundia.exe"
    [ "$phys" = "abundia_${version}_windows_x86_64_$(sha256sum "$exe" | cut -c1-12).exe" ] ||
      fail "the main program is named $phys"
  fi
done < <(app_version_files "$folder")
{ [ -n "$exe" ] && [ -f "$exe" ]; } || { fail "no main program in $folder/version.xml"; end_test; }

notice=$folder/$(app_version_files "$folder" | awk '$2 == "NOTICE.txt" { print $1 }')
for line in "abundia $version for windows_x86_64" 'GMP 6.2.1' 'BOINC 7.20.5' 'Runtime Library Exception' \
    'MinGW-w64 runtime' 'Zope Public License'; do
  grep -q "$line" "$notice" || fail "the notice does not mention '$line'"
done

bash "$(dirname "$0")/test_imports.sh" "$exe" >/dev/null 2>&1 ||
  fail "the packaged exe imports more than Windows' own DLLs"

unit='1000000000\n0\n100000000000000\n1\n0\n0\n0\n0\n4000000000\n'
linux_dir=$(new_dir linux)
windows_dir=$(new_dir windows)
printf '%b' "$unit" >"$linux_dir/inp.txt"
printf '%b' "$unit" >"$windows_dir/inp.txt"
cp "$exe" "$windows_dir/abundia.exe"
linux_status=$(run_in "$linux_bin" "$linux_dir")
windows_status=$(run_in "$windows_dir/abundia.exe" "$windows_dir")
{ [ "$linux_status" = 0 ] && [ "$windows_status" = 0 ]; } || fail "exit status $windows_status under Wine, $linux_status on Linux"
same_file "packaged exe" result.txt "$linux_dir" "$windows_dir"
end_test
