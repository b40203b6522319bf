#!/usr/bin/env bash
# The native lint gates: clang-format over the whole native tree, and clang-tidy on the source
# files the change touches. The change is measured against HALVEX_LINT_BASE when set, else the
# merge-base with main, else (a clean clone of main itself) the last commit.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${HALVEX_BUILD_DIR:-build}"
FORMAT=clang-format-14
TIDY=clang-tidy-19

base="${HALVEX_LINT_BASE:-}"
if [ -z "$base" ]; then
  head=$(git rev-parse HEAD)
  if git rev-parse -q --verify main >/dev/null && [ "$(git merge-base HEAD main)" != "$head" ]; then
    base=$(git merge-base HEAD main)
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    base=HEAD~1
  else
    base=$(git hash-object -t tree /dev/null)
  fi
fi
echo "lint: changes since $(git rev-parse --short "$base" 2>/dev/null || echo "$base")"

status=0

# Formatting of the whole native tree, so that nothing unformatted gets in by any route.
mapfile -t native < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'src/*.hpp' 'tests/*.cpp' 'tests/*.h' 'tests/*.hpp' \
                        'bench/*.cpp' 'bench/*.h' | grep -v '/node_modules/')
format_out=$(printf '%s\n' "${native[@]}" | xargs -P "$(nproc)" -n 32 "$FORMAT" --dry-run --Werror 2>&1)
if [ -n "$format_out" ]; then
  printf '%s\n' "$format_out" | grep -oE '^[^: ]+:[0-9]+:[0-9]+: (warning|error):' | cut -d: -f1 | sort -u
  echo "lint: the files above are not formatted (run: $FORMAT -i <file>)"
  status=1
else
  echo "lint: format clean (${#native[@]} files)"
fi

# Changed source files that still exist, checked with the build's compile commands.
mapfile -t sources < <({
  git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp'
  git ls-files --others --exclude-standard -- 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp'
} | sort -u)
if [ "${#sources[@]}" -gt 0 ]; then
  if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
    echo "lint: $BUILD_DIR/compile_commands.json is missing (build first)"
    exit 1
  fi
  # A plain tree configured without the unit tests (scripts/test.sh) has no compile commands for
  # them: those files are checked with the sanitizer tree's, which builds them.
  sanitize_dir="${HALVEX_SANITIZE_BUILD_DIR:-build-sanitize}"
  mapfile -t elsewhere < <(python3 - "$BUILD_DIR" "$sanitize_dir" "${sources[@]}" <<'PY'
import json, os, sys
def files(tree):
    try:
        with open(os.path.join(tree, "compile_commands.json")) as f:
            return {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(f)}
    except OSError:
        return set()
plain, sanitized = files(sys.argv[1]), files(sys.argv[2])
for source in sys.argv[3:]:
    path = os.path.realpath(source)
    if path not in plain and path in sanitized:
        print(source)
PY
  )
  mapfile -t here < <(printf '%s\n' "${sources[@]}" | grep -vxF -f <(printf '%s\n' "${elsewhere[@]}" | sed '/^$/d') || true)
  # clang reads GCC 12's own std::stable_sort as calling a deprecated function, and a build
  # configured with warnings as errors would make that an error of ours: the standard library's
  # deprecations are the compiler's business, not the lint's.
  tidy() {
    local tree="$1"
    shift
    [ "$#" -gt 0 ] || return 0
    printf '%s\n' "$@" | xargs -P "$(nproc)" -n 4 "$TIDY" -p "$tree" --quiet --extra-arg=-Wno-deprecated-declarations 2>&1
  }
  tidy_out=$(tidy "$BUILD_DIR" "${here[@]}"; tidy "$sanitize_dir" "${elsewhere[@]}")
  if printf '%s\n' "$tidy_out" | grep -E '(error|warning):'; then
    echo "lint: clang-tidy found the faults above"
    status=1
  else
    echo "lint: clang-tidy clean on ${#sources[@]} changed file(s)"
  fi
fi
exit $status
