#!/usr/bin/env bash
# The docs name what is there and give commands that run as written:
#   - every file or directory of the tree that README.md, a page of docs/
#     or the notes beside the benches name exists (a renamed or deleted script leaves no stale command);
#   - every link between the pages (and the notes beside the benches) leads
#     to a file and a section that are there;
#   - the README's two commands are the sample run and what CI runs;
#   - the operators' server steps (the "```sh NAME" blocks of
#     docs/operators.md) and the steps the local grid runs are the same set,
#     so every step is run as written whenever the grid test runs;
#   - every usage of abundia-grid that the docs quote is one that
#     `abundia-grid --help` prints, and docs/operators.md quotes them all.
# Running the sample command itself is tests/scripts/test_readme_sample.sh.
set -u
src=${ABUNDIA_SOURCE_DIR:?}
cd "$src" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The pages: the README, docs/ and the notes beside the benches.
mapfile -t pages < <(ls README.md docs/*.md; find bench -name '*.md' | sort)

# Paths into the tree: a top directory of it, a slash and a name, not inside
# a longer path (build/bench/... is a build output, not bench/...).
top='scripts|server|bench|tests|examples|packaging|cmake|fuzz|docs|base|platform|primes|state|weird|search|app|tools|\.ci'
mapfile -t named < <(grep -ohE "(^|[^/A-Za-z0-9_.-])($top)/[A-Za-z0-9_./*-]*[A-Za-z0-9_*]" "${pages[@]}" |
  sed -E 's/^[^A-Za-z.]//' | sort -u)
[ ${#named[@]} -gt 20 ] || fail "only ${#named[@]} paths found in the docs; is the pattern still right?"
for path in "${named[@]}"; do
  # A pattern such as server/bin/abundia_* must match something.
  compgen -G "$path" > /dev/null || fail "the docs name $path, which is not in the tree"
done

# Links between the pages: every relative link of the README, the pages and
# the notes beside the benches leads to a file of the tree, and a link to a
# section (#anchor) of a page to one of its headings, the anchor made as the
# pages' viewer makes it (lower case, punctuation dropped, spaces as hyphens).
# A page split or a section renamed leaves no link into nothing.
anchors() {  # the anchors of the headings of FILE, code blocks left out
  LC_ALL=C awk '/^```/ { code = !code; next }
    !code && /^#+ / { h = tolower($0); sub(/^#+ /, "", h); gsub(/[^a-z0-9 _-]/, "", h); gsub(/ /, "-", h); print h }' "$1"
}
sections=0
for page in "${pages[@]}"; do
  while IFS= read -r link; do
    case "$link" in http://* | https://* | mailto:*) continue ;; esac
    target=${link%%#*} anchor=
    [ "$target" = "$link" ] || anchor=${link#*#}
    file=$page
    [ -z "$target" ] || file=$(dirname "$page")/$target
    [ -e "$file" ] || { fail "$page links to $link, which is not in the tree"; continue; }
    if [ -z "$anchor" ] || [[ "$file" != *.md ]]; then continue; fi
    sections=$((sections + 1))
    anchors "$file" | grep -qxF "$anchor" || fail "$page links to $link, a section $file does not have"
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
done
[ $sections -gt 5 ] || fail "only $sections links to sections found in the docs; is the pattern still right?"

# The README's two commands, and CI running the second.
for command in 'bash scripts/run-sample.sh' 'bash scripts/test.sh'; do
  grep -qxF "    $command" README.md || fail "README.md does not give the command '$command' on a line of its own"
done
grep -qxF 'bash scripts/test.sh' .ci/run || fail ".ci/run does not run 'bash scripts/test.sh' as the README says"

# The operators' steps and the grid's.
fence='```'
doc_steps=$(sed -nE "s/^ *${fence}sh ([a-z-]+)\$/\\1/p" docs/operators.md | sort)
grid_steps=$(grep -oE 'run_doc_step [a-z-]+' scripts/local-grid/lib.sh | cut -d' ' -f2 | sort -u)
[ -n "$doc_steps" ] || fail "docs/operators.md has no server steps"
[ "$doc_steps" = "$grid_steps" ] ||
  fail "the operators' steps (${doc_steps//$'\n'/ }) are not the ones the local grid runs (${grid_steps//$'\n'/ })"
[ "$(echo "$doc_steps" | uniq -d)" = "" ] || fail "a step name appears twice in docs/operators.md"

# The usages of abundia-grid: an indented line "abundia-grid COMMAND ..."
# with the more indented lines that continue it, spaces made single. A line
# with a path, a variable or a quote is an example, not a usage.
usages() {
  awk '
    function flush() { if (entry != "") print entry; entry = "" }
    /^ +abundia-grid / && !/[\/$"]/ { flush(); entry = $0; indent = match($0, /[^ ]/); next }
    entry != "" && match($0, /[^ ]/) > indent && $0 !~ /^ *abundia-grid / { entry = entry " " $0; next }
    { flush() }
    END { flush() }' "$@" | tr -s ' ' | sed 's/^ //; s/ $//'
}
grid=${ABUNDIA_GRID:-}
if [ -z "$grid" ]; then
  fail "no ABUNDIA_GRID to compare the docs' usages with"
else
  program=$("$grid" --help | usages)
  [ "$(echo "$program" | wc -l)" -ge 8 ] || fail "abundia-grid --help gives only: $program"
  for doc in README.md docs/*.md; do
    while IFS= read -r u; do
      [ -n "$u" ] || continue
      grep -qxF "$u" <<< "$program" || fail "$doc quotes a usage that abundia-grid --help does not print: $u"
    done < <(usages "$doc")
  done
  quoted=$(usages docs/operators.md)
  while IFS= read -r u; do
    grep -qxF "$u" <<< "$quoted" || fail "docs/operators.md does not quote the usage: $u"
  done <<< "$program"
fi

[ $failures = 0 ] && echo PASS
