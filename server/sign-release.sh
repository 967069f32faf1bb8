#!/usr/bin/env bash
# Signs a release for the grid, on a machine that is not the project's
# server: every file of every platform folder of a release's version folder
# gets FILE.sig beside it, made with BOINC's sign_executable and the
# project's code-signing private key. A host runs only files whose
# signature the project's public key (keys/code_sign_public, sent to every
# host) accepts, so whoever holds the private key decides what every host
# runs: it belongs on a machine of its own, never on the server, where
# server/install-app.sh refuses to install files without a signature.
#
#   server/sign-release.sh --key PRIVATE_KEY --signer SIGN_EXECUTABLE VERSION_DIR
#
#   --key FILE      the code-signing private key (BOINC's format, as
#                   make_project or "crypt_prog -genkey" writes it)
#   --signer FILE   BOINC's sign_executable, built with the server
#                   (BOINC_BUILD/src/tools/sign_executable)
#   VERSION_DIR     build-release/apps/abundia/VERSION, as scripts/release.sh
#                   makes it
#
# A signature made earlier is made again: a file rebuilt since keeps no
# stale one.
set -euo pipefail
die() { echo "sign-release: $*" >&2; exit 1; }
usage() { sed -n '2,20p' "$0" >&2; exit 2; }

key='' signer='' release=''
while [ $# -gt 0 ]; do
  case $1 in
    --key) key=${2:?}; shift ;;
    --signer) signer=${2:?}; shift ;;
    -*) usage ;;
    *) [ -z "$release" ] || usage; release=$1 ;;
  esac
  shift
done
{ [ -n "$key" ] && [ -n "$signer" ] && [ -n "$release" ]; } || usage
[ -r "$key" ] || die "can't read the private key '$key'"
[ -x "$signer" ] || die "no sign_executable at '$signer' (server/build-server.sh builds BOINC_BUILD/src/tools/sign_executable)"
[ -d "$release" ] || die "no release folder '$release'"

signed=0
for folder in "$release"/*/; do
  [ -f "$folder/version.xml" ] || continue
  for file in "$folder"*; do
    [ -f "$file" ] || continue
    case $file in */version.xml | *.sig) continue ;; esac
    # Written whole or not at all: a signature cut short would be refused
    # by every host.
    "$signer" "$file" "$key" > "$file.sig.new" || { rm -f "$file.sig.new"; die "sign_executable failed on $file"; }
    [ -s "$file.sig.new" ] || { rm -f "$file.sig.new"; die "sign_executable wrote no signature for $file"; }
    mv "$file.sig.new" "$file.sig"
    signed=$((signed + 1))
  done
done
[ "$signed" -gt 0 ] || die "$release holds no platform folder with files to sign"
echo "signed $signed files in $release"
