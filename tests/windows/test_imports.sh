#!/usr/bin/env bash
# The Windows exes are fully static: every DLL they import is one that comes
# with Windows itself, never a MinGW runtime (libstdc++, libgcc, winpthread)
# nor a GMP DLL. Read from the import table with objdump -p.
#   test_imports.sh [EXE ...]   (default: the exes of the cross build)
set -u
status=0
exes=("$@")
[ $# -gt 0 ] || exes=("$ABUNDIA_WINDOWS_BUILD/abundia.exe" "$ABUNDIA_WINDOWS_BUILD/abundia_checkpoint_always.exe")
for exe in "${exes[@]}"; do
  if ! table=$(x86_64-w64-mingw32-objdump -p "$exe" 2>&1); then
    echo "FAIL: objdump -p $exe: $table" >&2
    status=1
    continue
  fi
  bad=0
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table")
  # Without KERNEL32 the table was not read at all.
  if ! grep -qix 'kernel32.dll' <<<"$dlls"; then
    echo "FAIL: $exe: no KERNEL32.dll among the imports, so the list cannot be trusted: $dlls" >&2
    bad=1
  fi
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | advapi32.dll | user32.dll | shell32.dll | psapi.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll | ws2_32.dll | ole32.dll | shlwapi.dll | version.dll | winmm.dll) ;;
      *)
        echo "FAIL: $exe imports $dll, which Windows does not ship" >&2
        bad=1
        ;;
    esac
  done <<<"$dlls"
  if [ "$bad" -eq 0 ]; then
    echo "ok: $(basename "$exe") imports only $(tr '\n' ' ' <<<"$dlls")"
  else
    status=1
  fi
done
exit "$status"
