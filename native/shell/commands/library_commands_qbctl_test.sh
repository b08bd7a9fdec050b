#!/usr/bin/env bash
# The library commands through qbctl, with the real sync-folder check, on a catalog written by
# the fixture tool: each command answers, a refused folder and a missing catalog get their errors.
#   library_commands_qbctl_test.sh <qbctl> <qb_make_library_fixture>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/qbctl_test_support.sh"
qbctl=$1
make_fixture=$2
qb_scratch library
qb_config_for_library
mkdir -p "$scratch/Other"

# expect_lines <line>... -- <qbctl arguments...>: exactly these output lines, in any order (an event
# of the change forwarder may print before or after the answer).
expect_lines() {
  local want=() got
  while [[ $1 != -- ]]; do want+=("$1"); shift; done
  shift
  got=$("$qbctl" "$@" 2>/dev/null | sort) || true
  if [[ $got != "$(printf '%s\n' "${want[@]}" | sort)" ]]; then
    printf 'qbctl %s\n  want: %s\n  got:  %s\n' "$*" "${want[*]}" "$got"
    failures=$((failures + 1))
  fi
}
filter() { printf '{"syncDir":"%s","filter":{"search":"%s","tags":[%s],"sort":"name-asc","showHidden":null}}' "$1" "$2" "${3:-}"; }
dir() { printf '{"syncDir":"%s"}' "$1"; }

# Before the first refresh there is no catalog.
expect 'error \{"Database":"no_catalog"\}' filtered_producers "$(filter "$library" "")"
expect 'error \{"Database":"no_catalog"\}' filtered_tags "$(filter "$library" "")"
expect 'error "no_catalog"' library_stats "$(dir "$library")"
expect 'error "no_catalog"' search_misses "$(dir "$library")"
expect 'error \{"InvalidFilter":"unauthorized_sync_dir"\}' filtered_producers "$(filter "$scratch/Other" "")"
expect 'error "unauthorized_sync_dir"' library_stats "$(dir "$scratch/Other")"

"$make_fixture" "$library"

expect 'ok \{"totalObjects":6,"totalFiles":7,"totalSize":1172,"producerCount":4,"syncedCount":2,"generatedAt":"2024-07-01T10:00:00.000Z"\}' \
  library_stats "$(dir "$library")"
expect 'ok \[\{"name":"Alpha","matchingObjectCount":2,"totalObjectCount":3,"downloadableCount":4,"syncedCount":2,"totalSize":167,"thumbnailUrls":\[[^]]*\],"tags":\[[^]]*\],"latestUpdatedAt":"2024-02-01T00:00:00Z","hidden":false\},\{"name":"beta",.*\},\{"name":"delta",.*"latestUpdatedAt":null,"hidden":false\}\]' \
  filtered_producers "$(filter "$library" "")"
expect 'ok \[\{"name":"beta","matchingObjectCount":1,"totalObjectCount":1,"downloadableCount":1,"syncedCount":0,"totalSize":1000,.*\}\]' \
  filtered_producers "$(filter "$library" "lair")"
expect 'ok \[\]' filtered_producers "$(filter "$library" "  wyvern ")"
expect 'ok \[\{"term":"wyvern","missCount":1,"lastMissedAt":"[0-9-]{10}T[0-9:.]{12}Z"\}\]' search_misses "$(dir "$library")"
expect 'ok \[\{"displayName":"[a-z]+","normalized":"dragon","objectCount":2,"selected":true\},\{"displayName":"red","normalized":"red","objectCount":1,"selected":false\},\{"displayName":"terrain","normalized":"terrain","objectCount":1,"selected":false\}\]' \
  filtered_tags "$(filter "$library" "" '"Dragons"')"
expect 'ok \[\{"objectId":"1","name":"Red Dragon","pack":"Dragons","thumbnailUrl":"https://img/1.jpg","totalSize":150,"fileCount":2,"syncedCount":1,"hidden":false,"tags":\["dragons","red"\],"files":\[\{"fileName":"a.zip","size":100,"updatedAt":"2024-01-05T00:00:00Z","kind":\{"type":"file"\},"download":\{"id":1,"scheme":"file_id"\},"synced":true,"localPath":"[^"]+/a.zip","objectId":"1","numericObjectId":1,"producer":"Alpha","pack":"Dragons"\},\{"fileName":"b.zip",.*"synced":false,"localPath":null,.*\}\]\}\]' \
  producer_detail "{\"syncDir\":\"$library\",\"producer\":\"Alpha\",\"showHidden\":null,\"filter\":{\"search\":\"red\",\"tags\":[]},\"syncFilter\":\"unsynced\"}"

# Hiding is announced at once, naming the producer.
expect_lines 'ok null' 'event query-invalidation {"targets":[{"kind":"library"},{"kind":"producer","producer":"beta"}]}' -- \
  set_producer_hidden "{\"syncDir\":\"$library\",\"producer\":\"beta\",\"hidden\":true}"
expect_lines 'ok null' 'event query-invalidation {"targets":[{"kind":"library"},{"kind":"producer","producer":"Alpha"}]}' -- \
  set_object_hidden "{\"syncDir\":\"$library\",\"objectId\":2,\"hidden\":true}"
expect 'ok \[\{"name":"Alpha","matchingObjectCount":1,.*\},\{"name":"delta",.*\}\]' filtered_producers "$(filter "$library" "")"
expect 'error "unauthorized_sync_dir"' set_object_hidden "{\"syncDir\":\"$scratch/Other\",\"objectId\":2,\"hidden\":false}"

exit $((failures > 0))
