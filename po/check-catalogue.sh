#!/bin/sh
# Fails, naming them, where a text marked with Tr or TrLater in the core or orvilen-run has no
# translation in the catalogue, or a fuzzy one.
#   check-catalogue.sh SOURCE_DIR CATALOGUE.po WORK_DIR
set -eu
source_dir=$1 catalogue=$2 work=$3
pot=$work/orvilen.pot
find "$source_dir/src/core" "$source_dir/src/run" -name '*.cpp' -o -name '*.h' | sort |
  xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=TrLater --no-location \
    --files-from=- -o "$pot"
msgcmp "$catalogue" "$pot"
msgfmt --check -o /dev/null "$catalogue"
echo "every marked text is translated in $(basename "$catalogue")"
