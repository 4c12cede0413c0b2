#!/usr/bin/env bash
# Checks that the C++ lines changed since a base commit follow .clang-format.
# Only changed lines are checked, so a change never has to reformat code it
# did not touch. The base is the first argument, else OVELLIN_FORMAT_BASE,
# else the parent of HEAD (after a merge: everything the merge brought in);
# uncommitted changes count too.
#   scripts/check-format.sh [base]        print what would change; exit 1 if anything
#   scripts/check-format.sh --fix [base]  reformat those lines in place
# Without clang-format (or without a base commit) it says so and passes.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
base="${1:-${OVELLIN_FORMAT_BASE:-HEAD~1}}"

if ! command -v clang-format >/dev/null || ! command -v git-clang-format >/dev/null; then
  echo "check-format: clang-format is not installed; formatting not checked"
  exit 0
fi
if ! git rev-parse --verify --quiet "$base^{commit}" >/dev/null; then
  echo "check-format: no base commit '$base'; formatting not checked"
  exit 0
fi

mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.h' '*.cpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ file changed since $base"
  exit 0
fi

if [ "$fix" = 1 ]; then
  git clang-format --quiet --force "$base" -- "${files[@]}" || true
  exit 0
fi

out="$(git clang-format --diff "$base" -- "${files[@]}" || true)"
if grep -q '^diff ' <<<"$out"; then
  printf '%s\n' "$out"
  echo "check-format: the changes above are not formatted (fix them with scripts/check-format.sh --fix $base)"
  exit 1
fi
echo "check-format: ${#files[@]} changed C++ file(s) formatted"
