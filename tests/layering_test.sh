#!/bin/sh
# Fails when a folder includes a project header from a folder it may not
# depend on: dependencies point down only (HACKING.md).
#   layering_test.sh SOURCE_DIR
set -eu
cd "$1"
status=0
check() {  # folder, then the folders it may include
  folder=$1
  shift
  allowed="$folder $*"
  for file in $(find "$folder" -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cc'); do
    extra=""
    # A unit test may also use the shared test helpers and the reference run,
    # and write its matrices as text for the input reader (tests_read_text).
    case "$file" in *_test.cc) extra="tests tests/reference ${tests_read_text:-}" ;; esac
    for included in $(sed -n 's/^#include "\([^"]*\)\/[^"/]*".*/\1/p' "$file"); do
      ok=false
      for a in $allowed $extra; do [ "$included" = "$a" ] && ok=true; done
      if ! $ok; then
        echo "$file includes $included/, which $folder/ may not depend on"
        status=1
      fi
    done
  done
}
check core
check codec core
check input core codec
tests_read_text=input
check triples core
check diversity core
tests_read_text=
check platform core codec
check engine core codec input triples diversity platform
check cli core codec input triples diversity platform engine
check gui core codec input triples diversity platform engine
check mpi core codec input triples diversity platform engine cli
check python/src core codec input triples diversity platform engine
check r/src core codec input triples diversity platform engine
check tests/reference core
exit $status
