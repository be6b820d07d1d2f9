#!/usr/bin/env bash
# Fails, naming them, where the translated manual page lacks an option that the English page
# names.  Usage: man-options.sh <english page> <translated page>
set -euo pipefail
options() { grep -o '\\-\\-[a-z][a-z\\-]*' "$1" | tr -d '\\' | sort -u; }
missing=$(comm -23 <(options "$1") <(options "$2"))
if [[ -n "$missing" ]]; then
  echo "$2 does not name:" $missing
  exit 1
fi
echo "$2 names all $(options "$1" | wc -l) options of $1"
