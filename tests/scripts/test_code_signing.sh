#!/usr/bin/env bash
# Code signing of a release, with stand-ins for BOINC's sign_executable and
# crypt_prog (a signature here is the file's MD5 and the key's text; the
# grid test signs with the real ones): server/sign-release.sh signs every
# file of every platform folder, again over a signature made earlier, and
# server/install-app.sh installs a release only when every file carries a
# signature that the project's public key accepts. A file without one is
# refused, with the reason when the private key sits on the server; so is
# one signed with another key; a refused release leaves nothing installed
# and update_versions, which would sign it with the key on the server,
# never runs.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
tmp=$(mktemp -d /tmp/abundia-code-signing-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export STATE=$tmp/state
mkdir -p "$tmp/path" "$tmp/tools" "$STATE"
export PATH=$tmp/path:$PATH

cat > "$tmp/tools/sign_executable" <<'SH'
#!/usr/bin/env bash
[ $# = 2 ] && [ -r "$2" ] || { echo "add: can't read key" >&2; exit 1; }
printf '%s-%s\n' "$(md5sum < "$1" | cut -c1-32)" "$(cat "$2")"
SH
printf '#!/usr/bin/env bash\nexit 0\n' > "$tmp/path/mariadb"
printf '#!/usr/bin/env bash\necho tool\n' > "$tmp/tool"
chmod 755 "$tmp/tools/sign_executable" "$tmp/path/mariadb" "$tmp/tool"
echo K1 > "$tmp/project-key"   # the project's key pair: private and public alike here
echo K2 > "$tmp/other-key"

# A project as make_project leaves it, with its key pair; "yes" leaves the
# private key on the server.
make_project() {
  local p=$tmp/project
  rm -rf "$p"
  mkdir -p "$p/bin" "$p/keys" "$p/templates" "$p/html/project"
  printf '<boinc>\n  <config>\n    <db_user>u</db_user>\n    <db_passwd>p</db_passwd>\n    <db_host>127.0.0.1</db_host>\n    <db_name>abundia</db_name>\n  </config>\n  <daemons/>\n  <tasks/>\n</boinc>\n' > "$p/config.xml"
  printf '<boinc>\n</boinc>\n' > "$p/project.xml"
  printf '<?php\n?>\n' > "$p/html/project/project.inc"
  printf '#!/usr/bin/env bash\nexit 0\n' > "$p/bin/xadd"
  # shellcheck disable=SC2016  # the stand-in's own text, expanded when it runs
  printf '#!/usr/bin/env bash\necho "$*" >> "$STATE/update_versions"\n' > "$p/bin/update_versions"
  cat > "$p/bin/crypt_prog" <<'SH'
#!/usr/bin/env bash
[ "$1" = -verify ] || exit 2
[ "$(cat "$3")" = "$(md5sum < "$2" | cut -c1-32)-$(cat "$4")" ] && echo "signature is valid" && exit 0
echo "signature is invalid"; exit 1
SH
  chmod 755 "$p/bin/xadd" "$p/bin/update_versions" "$p/bin/crypt_prog"
  cp "$tmp/project-key" "$p/keys/code_sign_public"
  [ "$1" = no ] || cp "$tmp/project-key" "$p/keys/code_sign_private"
  rm -f "$STATE/update_versions"
}

# A release of two platforms, the second with two files.
make_release() {
  local r=$tmp/release/1.00
  rm -rf "$tmp/release"
  mkdir -p "$r/x86_64-pc-linux-gnu" "$r/windows_x86_64"
  echo linux > "$r/x86_64-pc-linux-gnu/abundia_1.00_x86_64-pc-linux-gnu"
  echo windows > "$r/windows_x86_64/abundia_1.00_windows_x86_64.exe"
  echo library > "$r/windows_x86_64/libgmp-10.dll"
  for d in "$r"/*/; do echo '<version/>' > "$d/version.xml"; done
}

# What is signed with which key ("none": nothing) | private key on the
# server | the installer's status | a part of its message.
cases=(
  "none|yes|1|keys/code_sign_private"
  "none|no|1|not signed"
  "other|no|1|refuses"
  "other project|no|0|"
  "project|no|0|"
  "project|yes|0|warning"
)
for c in "${cases[@]}"; do
  IFS='|' read -r keys on_server want message <<< "$c"
  make_project "$on_server"
  make_release
  for k in $keys; do
    [ "$k" = none ] && continue
    bash "$src/server/sign-release.sh" --key "$tmp/$k-key" --signer "$tmp/tools/sign_executable" "$tmp/release/1.00" \
      > "$tmp/sign.log" 2>&1 || fail "case '$c': sign-release.sh failed: $(cat "$tmp/sign.log")"
  done
  if [ "$keys" != none ]; then
    [ "$(find "$tmp/release" -name '*.sig' | wc -l)" = 3 ] || fail "case '$c': not every file of the release was signed"
    [ -z "$(find "$tmp/release" -name 'version.xml.sig')" ] || fail "case '$c': version.xml was signed"
  fi
  bash "$src/server/install-app.sh" --project "$tmp/project" --release "$tmp/release/1.00" --tool "$tmp/tool" \
    > "$tmp/install.log" 2>&1
  got=$?
  [ "$got" = "$want" ] || fail "case '$c': install-app.sh ended with $got, $want expected: $(cat "$tmp/install.log")"
  [ -z "$message" ] || grep -qF -- "$message" "$tmp/install.log" ||
    fail "case '$c': install-app.sh did not say '$message': $(cat "$tmp/install.log")"
  if [ "$want" = 0 ]; then
    [ "$(cat "$STATE/update_versions" 2>/dev/null)" = --noconfirm ] || fail "case '$c': update_versions was not run once"
    [ -f "$tmp/project/apps/abundia/1.00/windows_x86_64/libgmp-10.dll.sig" ] ||
      fail "case '$c': the signatures were not installed with the files"
  else
    [ ! -e "$STATE/update_versions" ] || fail "case '$c': update_versions ran on a refused release"
    [ ! -e "$tmp/project/apps" ] || fail "case '$c': a refused release was installed"
  fi
done

[ $failures = 0 ] && echo PASS
