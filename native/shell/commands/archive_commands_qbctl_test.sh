#!/usr/bin/env bash
# The extraction-cache commands through qbctl, with the real sync-folder check, on archives
# written by Python's zipfile: the cached copy holds the archive's bytes, hostile entry paths get
# their texts and write nothing, and files outside the sync folder are never opened.
#   archive_commands_qbctl_test.sh <qbctl>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/qbctl_test_support.sh"
qbctl=$1
qb_scratch archives
qb_config_for_library
mkdir -p "$library/Prod/Pack" "$scratch/Other"
archive=$library/Prod/Pack/goblins.zip
/usr/bin/python3 - "$archive" <<'PY'
import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("STL/goblin.stl", os.urandom(70000) + b"solid goblin")
    z.writestr("../escape.txt", b"out")
    z.writestr("/abs.txt", b"abs")
PY

request() {
  printf '{"syncDir":"%s","request":{"archivePath":"%s","entryPath":"%s","producer":"Prod","objectName":"Goblins","archiveFilename":"goblins.zip"}}' \
    "${2:-$library}" "$archive" "$1"
}
dir() { printf '{"syncDir":"%s"}' "$1"; }
cached=$library/.qb/extracted/Prod/Goblins/goblins.zip/STL/goblin.stl

expect "ok \"$cached\"" extract_from_archive "$(request STL/goblin.stl)"
if ! /usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).read("STL/goblin.stl") != open(sys.argv[2], "rb").read())' "$archive" "$cached"; then
  echo "the cached copy differs from the archive's entry"
  failures=$((failures + 1))
fi
expect "ok 70012" get_extraction_cache_size "$(dir "$library")"

expect 'error "path traversal in zip entry rejected: ../escape.txt"' extract_from_archive "$(request ../escape.txt)"
expect 'error "absolute zip entry path rejected: /abs.txt"' extract_from_archive "$(request /abs.txt)"
expect 'error "absolute zip entry path rejected: C:\\\\x"' extract_from_archive "$(request 'C:\\x')"
expect "error \"entry not found 'STL/missing.stl': .*\"" extract_from_archive "$(request STL/missing.stl)"
expect 'error "unauthorized_sync_dir"' extract_from_archive "$(request STL/goblin.stl "$scratch/Other")"
if [[ -e $scratch/escape.txt || -e $library/escape.txt || -e /abs.txt ]]; then
  echo "a hostile entry was written"
  failures=$((failures + 1))
fi

echo outside >"$scratch/outside.txt"
expect 'error "unauthorized_path"' open_file "{\"path\":\"$scratch/outside.txt\"}"
expect 'error "unauthorized_sync_dir"' get_extraction_cache_size "$(dir "$scratch/Other")"
expect 'error "unauthorized_sync_dir"' clear_extraction_cache "$(dir "$scratch/Other")"
expect 'ok null' clear_extraction_cache "$(dir "$library")"
expect 'ok 0' get_extraction_cache_size "$(dir "$library")"
[[ -e $archive ]] || { echo "the archive went with the cache"; failures=$((failures + 1)); }

# The synced-file reads answer nothing for another folder and before the first catalog.
expect 'ok \[\]' read_synced_files "$(dir "$library")"
expect 'ok null' read_sync_report "$(dir "$library")"
expect 'ok \[\]' reconcile_synced_files "$(dir "$scratch/Other")"
expect 'ok \[\]' read_synced_files "$(dir "$scratch/Other")"
expect 'ok null' read_sync_report "$(dir "$scratch/Other")"
[[ ! -e $scratch/Other/.qb ]] || { echo "a refused folder got a catalog"; failures=$((failures + 1)); }
# Creating the catalog is announced as an event beside the answer.
reconciled=$("$qbctl" reconcile_synced_files "$(dir "$library")" 2>/dev/null) || true
grep -qx 'ok \[\]' <<<"$reconciled" ||
  { echo "reconcile_synced_files on a new catalog does not answer []"; failures=$((failures + 1)); }
[[ -e $library/.qb/library.db ]] || { echo "reconciliation made no catalog"; failures=$((failures + 1)); }

exit $((failures > 0))
